/*
 * Draws small scenes through one shared Canvas into an offscreen target, reads the target back and
 * compares single pixels, batch counts and return values with what the scene must give. The hidden
 * window and the canvas live for the whole suite, while each test gets a fresh 200 by 200 target.
 * Most tests open a frame with the fixture's begin(), draw, and call finish(), which ends the
 * frame before reading. The view is one design pixel per target pixel, so expected positions
 * follow directly from the coordinates in the draw calls. Whatever a test leaves set on the
 * canvas, such as a clear colour, carries over to later tests.
 */
#include "engine/render/canvas.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <functional>
#include <numbers>

#include "engine/io/files.h"
#include "engine/io/user_data.h"
#include "engine/os/test_home.h"
#include "engine/render/render_target.h"
#include "engine/render/window.h"

namespace qv::render {
namespace {

using Rgba = std::array<int, 4>;

// Steps four bytes per pixel, so the image must be Rgba8 and (x, y) must lie inside it. Widening
// to int makes failure messages print numbers, where uint8_t would stream as characters.
Rgba pixel(const Image& image, int x, int y) {
  const uint8_t* p = image.row(y) + 4 * x;
  return {p[0], p[1], p[2], p[3]};
}

// The checks are non-fatal, so one call reports every channel that is off, and each message
// carries the whole pixel. A tolerance of 0 demands exact bytes; callers allow 1 or 2 where
// blending or rounding enters.
void expect_near(Rgba actual, Rgba expected, int tolerance, const char* what) {
  for (int i = 0; i < 4; ++i)
    EXPECT_NEAR(actual[i], expected[i], tolerance) << what << " channel " << i << " is " << actual[0] << ","
                                                   << actual[1] << "," << actual[2] << "," << actual[3];
}

// Opaque, so a full-strength red rectangle over the black background must match it in alpha as
// well.
constexpr Rgba RED{255, 0, 0, 255};
// The untouched background left by begin()'s default black. It is opaque, not transparent.
constexpr Rgba CLEAR{0, 0, 0, 255};

// One hidden window for the context, one offscreen target per test.
class CanvasTest : public testing::Test {
 protected:
  // A failed ASSERT returns from here with _canvas still null, which is why SetUp() checks it
  // before anything uses it.
  static void SetUpTestSuite() {
    auto window =
        Window::create({.size = {64, 64}, .vsync = Vsync::Off, .visibility = WindowVisibility::Hidden});
    ASSERT_TRUE(window.has_value()) << window.error().message;
    _window = std::move(*window);
    auto canvas = Canvas::create();
    ASSERT_TRUE(canvas.has_value()) << canvas.error().message;
    _canvas = std::move(*canvas);
  }
  // The canvas goes first: it needs its GL context current until it is destroyed, and that context
  // belongs to the window.
  static void TearDownTestSuite() {
    _canvas.reset();
    _window.reset();
  }

  void SetUp() override {
    ASSERT_TRUE(_canvas) << "no GL context";
    auto target = RenderTarget::create({200, 200});
    ASSERT_TRUE(target.has_value()) << target.error().message;
    _target = std::move(*target);
  }

  // Binding comes first because clear() acts on the bound target. The background is cleared here
  // and not through set_clear_color(), so the canvas must hold no clear colour of its own, or the
  // frame's end would wipe `background` with it.
  Canvas& begin(Color background = colors::BLACK) {
    _target.bind();
    clear(background);
    _canvas->begin(CanvasView::whole(_target.size()));
    return *_canvas;
  }
  // Draw calls only gather vertices; nothing reaches the target until end(), so the pixels can be
  // read only after it.
  Image finish() {
    _canvas->end();
    auto image = _target.read_pixels();
    EXPECT_TRUE(image.has_value());
    return image ? std::move(*image) : Image{};
  }

  static inline std::unique_ptr<Window> _window;
  static inline std::unique_ptr<Canvas> _canvas;
  RenderTarget _target;
};

TEST_F(CanvasTest, CircleFillsItsCentreAndNothingOutside) {
  begin().draw_circle({100, 100}, 40.5f, {1, 0, 0, 1});
  Image image = finish();
  expect_near(pixel(image, 100, 100), RED, 0, "centre");
  expect_near(pixel(image, 100, 62), RED, 0, "just inside the top");
  expect_near(pixel(image, 100, 57), CLEAR, 0, "just outside the top");
  expect_near(pixel(image, 135, 135), CLEAR, 0, "outside the diagonal");
  // The edge is anti-aliased: a pixel straddling it is partly covered.
  Rgba edge = pixel(image, 140, 100);
  // The right edge lies at 100 + 40.5 = 140.5, through the middle of pixel 140, so about half of
  // it is covered and red should come out near 128. The wide bounds reject a hard edge (0 or 255)
  // without fixing the exact fringe.
  EXPECT_GT(edge[0], 40);
  EXPECT_LT(edge[0], 215);
}

TEST_F(CanvasTest, LaterCanvasesLoadTheKeptProgramAndARefusedOneIsCompiledOver) {
  // Each step makes a canvas of its own and checks that it draws, whether its program was compiled, loaded
  // from the kept binary, or compiled again over a file the driver refused.
  const auto folder = io::user_path("gl-programs");
  // A folder that can't be listed counts as empty, which leads to the skip below.
  auto kept = [&] { return io::list_folder(folder).value_or(std::vector<std::string>{}); };
  // An ASSERT in here leaves only the lambda, so the test itself carries on with the next step.
  // The canvas made for the step is destroyed on return, while the suite's window still holds the
  // context.
  auto draws = [&](const char* step) {
    auto canvas = Canvas::create();
    ASSERT_TRUE(canvas) << step << ": " << canvas.error().message;
    _target.bind();
    clear(colors::BLACK);
    (*canvas)->begin(CanvasView::whole(_target.size()));
    (*canvas)->draw_rect({10, 10, 50, 50}, {1, 0, 0, 1});
    (*canvas)->end();
    auto image = _target.read_pixels();
    ASSERT_TRUE(image);
    expect_near(pixel(*image, 30, 30), RED, 0, step);
    expect_near(pixel(*image, 100, 100), CLEAR, 0, step);
  };
  draws("compiled");
  const auto names = kept();
  if (names.empty()) GTEST_SKIP() << "this driver gives no program binaries";
  // Several canvases have been created by now, so a single file shows that they share one kept
  // program and don't add a file each.
  ASSERT_EQ(names.size(), 1u);
  const auto file = folder / names[0];
  const std::string binary = io::read_file(file).value();
  draws("loaded");
  EXPECT_EQ(io::read_file(file).value(), binary) << "a loaded program is not written again";
  // The last entry is the first nine bytes of the real file: its start is right but the rest is
  // cut off.
  for (const std::string& bad :
       {std::string("QVPB"), std::string("QVPB\x01\0\0\0garbage"), binary.substr(0, 9)}) {
    ASSERT_TRUE(io::write_file_atomic(file, bad));
    draws("compiled over a refused file");
    // Compares whole contents, so it also relies on the driver giving the same bytes each time it
    // compiles this program.
    EXPECT_EQ(io::read_file(file).value(), binary) << "the refused file is replaced";
  }
}

TEST_F(CanvasTest, ClipsNestAndFollowTheTransform) {
  Canvas& canvas = begin();
  canvas.push_clip({20, 20, 100, 100});
  canvas.push_clip({60, 60, 100, 100});  // intersects to 60..120
  canvas.draw_rect({0, 0, 200, 200}, {1, 0, 0, 1});
  canvas.pop_clip();
  canvas.pop_clip();
  canvas.push_transform(Transform2D::translation({100, 150}));
  canvas.push_clip({0, 0, 20, 20});  // 100..120 x 150..170 on the target
  // Under the translation this covers 50..250 by 100..300, far more than the clip. The pixel at
  // (95, 160) is therefore inside the rectangle, and only the clip keeps it black.
  canvas.draw_rect({-50, -50, 200, 200}, {0, 1, 0, 1});
  canvas.pop_clip();
  canvas.pop_transform();
  Image image = finish();
  expect_near(pixel(image, 90, 90), RED, 0, "inside both clips");
  expect_near(pixel(image, 40, 40), CLEAR, 0, "inside the outer clip only");
  expect_near(pixel(image, 140, 90), CLEAR, 0, "inside the inner clip only");
  // Clips are half open: 60..120 includes pixel 119 and leaves out pixel 120.
  expect_near(pixel(image, 119, 119), RED, 0, "last pixel row and column of the intersection");
  expect_near(pixel(image, 120, 120), CLEAR, 0, "first pixel past the intersection");
  expect_near(pixel(image, 110, 160), {0, 255, 0, 255}, 0, "inside the translated clip");
  expect_near(pixel(image, 95, 160), CLEAR, 0, "left of the translated clip");
}

// The border lies inside the box, which spans 20..180 by 20..120: the left band is x 20..26 and
// the bottom one y 114..120. The corner pixel's centre (21.5, 21.5) is about 20.5 from the arc's
// centre (36, 36), beyond the radius of 16, so it stays background.
TEST_F(CanvasTest, RoundedBoxHasBorderColourAtItsEdge) {
  BoxStyle style{.fill = Color::from_hex("2040ff"),
                 .corner_radius = CornerRadii::all(16),
                 .border_width = BorderWidths::all(6),
                 .border_color = Color::from_hex("00ff00")};
  begin().draw_box({20, 20, 160, 100}, style);
  Image image = finish();
  expect_near(pixel(image, 22, 70), {0, 255, 0, 255}, 2, "left border");
  expect_near(pixel(image, 100, 117), {0, 255, 0, 255}, 2, "bottom border");
  expect_near(pixel(image, 100, 70), {0x20, 0x40, 0xff, 255}, 2, "centre");
  expect_near(pixel(image, 17, 70), CLEAR, 0, "outside");
  expect_near(pixel(image, 21, 21), CLEAR, 0, "the rounded-off corner");
}

TEST_F(CanvasTest, OpacityMultipliesAlpha) {
  // A transparent background is needed here: over opaque black the target's alpha would stay 255
  // and hide the opacity.
  Canvas& canvas = begin(colors::TRANSPARENT);
  canvas.push_opacity(0.5f);
  canvas.draw_rect({0, 0, 100, 200}, colors::WHITE);
  canvas.push_opacity(0.5f);
  canvas.draw_rect({100, 0, 100, 200}, colors::WHITE);
  canvas.pop_opacity();
  canvas.pop_opacity();
  Image image = finish();
  // 0.5 * 255 rounds to 128, and the nested 0.25 * 255 to 64. Colour stays 255 at both, so the
  // image read back holds straight colour although blending is premultiplied.
  expect_near(pixel(image, 50, 100), {255, 255, 255, 128}, 1, "half");
  expect_near(pixel(image, 150, 100), {255, 255, 255, 64}, 1, "nested quarter");
}

TEST_F(CanvasTest, GainScalesWhatLiesBeneath) {
  Canvas& canvas = begin();
  // Must come before the gains, which scale what is already beneath them. It stores 102, 51, 204;
  // a gain of 1.35 gives 138, 69 and 275, the last cut to 255.
  canvas.draw_rect({0, 0, 200, 200}, Color{0.4f, 0.2f, 0.8f, 1});
  canvas.draw_gain({0, 0, 100, 100}, 1.35f);
  canvas.draw_gain({100, 0, 100, 100}, 0.5f);
  canvas.draw_gain({0, 100, 100, 100}, 1.0f);
  canvas.draw_gain({100, 100, 100, 100}, 9.0f);  // clamped to 2
  Image image = finish();
  expect_near(pixel(image, 50, 50), {138, 69, 255, 255}, 2, "brightened, the blue clipped");
  expect_near(pixel(image, 150, 50), {51, 26, 102, 255}, 2, "darkened");
  expect_near(pixel(image, 50, 150), {102, 51, 204, 255}, 1, "a gain of 1 changes nothing");
  expect_near(pixel(image, 150, 150), {204, 102, 255, 255}, 2, "at most doubled");
}

TEST_F(CanvasTest, TransformStackMovesRotatesAndScales) {
  Canvas& canvas = begin();
  // The right-hand factor applies first: the rectangle turns about its own origin and is then
  // moved to (100, 100). With y down, a quarter turn clockwise sends (x, y) to (-y, x).
  canvas.push_transform(Transform2D::translation({100, 100}) *
                        Transform2D::rotation(std::numbers::pi_v<float> / 2));
  canvas.draw_rect({0, 0, 40, 10}, {1, 0, 0, 1});  // turned clockwise: x 90..100, y 100..140
  canvas.pop_transform();
  canvas.push_transform(Transform2D::translation({20, 20}));
  // Applies inside the translation, so 10 becomes 10 * 3 + 20 = 50. In the other order the square
  // would span 60..90.
  canvas.push_transform(Transform2D::scaling({3, 3}));
  canvas.draw_rect({0, 0, 10, 10}, {0, 0, 1, 1});  // 20..50
  canvas.pop_transform();
  canvas.pop_transform();
  Image image = finish();
  expect_near(pixel(image, 95, 130), RED, 0, "rotated rect");
  expect_near(pixel(image, 120, 105), CLEAR, 0, "where the unrotated rect would be");
  expect_near(pixel(image, 48, 48), {0, 0, 255, 255}, 0, "scaled rect");
  expect_near(pixel(image, 52, 35), CLEAR, 0, "past the scaled rect");
}

TEST_F(CanvasTest, ImagesAndGlyphsFollowTheirGeneration) {
  Image picture(2, 1, PixelFormat::Rgba8);
  picture.pixels = {255, 0, 0, 255, 0, 0, 255, 255};
  Image atlas(4, 4, PixelFormat::Alpha8);
  for (int y = 0; y < 4; ++y)
    atlas.row(y)[0] = atlas.row(y)[1] = 255;  // left half covered
  // Stretches the 4 by 4 atlas over 100 pixels, 25 per texel: columns 0 and 1 cover x 0..50,
  // column 3 covers 75..100. That is why x = 10 reads covered and x = 90 doesn't until column 3 is
  // filled.
  const GlyphQuad quads[] = {{{0, 100, 100, 100}, {0, 0, 1, 1}}};

  Canvas& canvas = begin();
  canvas.draw_image(picture, {0, 0, 200, 100});
  canvas.draw_glyph_quads(atlas, quads, {1, 1, 0, 1});
  Image first = finish();
  expect_near(pixel(first, 20, 50), RED, 0, "left texel");
  expect_near(pixel(first, 180, 50), {0, 0, 255, 255}, 0, "right texel");
  expect_near(pixel(first, 10, 150), {255, 255, 0, 255}, 0, "covered glyph half");
  expect_near(pixel(first, 90, 150), CLEAR, 0, "uncovered glyph half");
  EXPECT_EQ(canvas.last_frame_stats().texture_uploads, 2);

  // Only the changed part is uploaded again; an untouched image is not.
  for (int y = 0; y < 4; ++y)
    atlas.row(y)[3] = 255;
  // Writing pixels alone goes unnoticed; touch() raises the generation that makes the canvas
  // upload again. The rectangle names just the changed column.
  atlas.touch({3, 0, 1, 4});
  begin();
  canvas.draw_image(picture, {0, 0, 200, 100});
  canvas.draw_glyph_quads(atlas, quads, {1, 1, 0, 1});
  Image second = finish();
  EXPECT_EQ(canvas.last_frame_stats().texture_uploads, 1);
  expect_near(pixel(second, 90, 150), {255, 255, 0, 255}, 0, "newly covered column");
  expect_near(pixel(second, 62, 150), CLEAR, 0, "still uncovered column");  // texel 2's centre
}

TEST_F(CanvasTest, BatchesBreakOnlyOnTextureOrClipChange) {
  // Same size and same white pixels, so only their being different images can split a batch.
  Image a(1, 1, PixelFormat::Rgba8), b(1, 1, PixelFormat::Rgba8);
  a.pixels = {255, 255, 255, 255};
  b.pixels = {255, 255, 255, 255};
  Canvas& canvas = begin();
  for (int i = 0; i < 10; ++i)
    canvas.draw_rect({i * 10.0f, 0, 8, 8}, colors::WHITE);
  canvas.draw_image(a, {0, 20, 10, 10});
  canvas.draw_circle({50, 50}, 5, colors::WHITE);  // colour-only geometry joins the textured batch
  canvas.draw_image(a, {20, 20, 10, 10});
  canvas.draw_image(b, {40, 20, 10, 10});  // new texture
  canvas.push_clip({0, 0, 100, 100});      // new clip
  canvas.draw_rect({0, 40, 10, 10}, colors::WHITE);
  canvas.pop_clip();
  // Read before finish(), since stats() counts the frame only until end().
  const int vertices = canvas.stats().vertices;
  finish();
  // One run for the rectangles, both draws of `a` and the circle, one for `b`, and one for the
  // rectangle under the new clip.
  EXPECT_EQ(canvas.last_frame_stats().draw_calls, 3);
  EXPECT_EQ(canvas.last_frame_stats().vertices, vertices);
  EXPECT_GT(vertices, 10 * 8);
}

TEST_F(CanvasTest, OffscreenTargetDrawsRightSideUp) {
  auto small = RenderTarget::create({20, 20}, DepthBuffer::No);
  ASSERT_TRUE(small.has_value());
  small->bind();
  clear(colors::BLACK);
  // The same canvas builds both frames, so this one must end before begin() opens the next.
  _canvas->begin(CanvasView::whole(small->size()));
  _canvas->draw_rect({0, 0, 20, 10}, {1, 0, 0, 1});  // top half
  _canvas->end();

  Canvas& canvas = begin();
  canvas.draw_render_target(*small, {0, 0, 200, 200});
  Image image = finish();
  expect_near(pixel(image, 100, 40), RED, 0, "top");
  expect_near(pixel(image, 100, 160), CLEAR, 0, "bottom");
}

// A still picture is drawn once: the same frame again draws nothing and leaves the target as it is, and any
// difference, however small, draws the whole frame.
TEST_F(CanvasTest, EndIfChangedDrawsOnlyAFrameThatDiffers) {
  Image picture(1, 1, PixelFormat::Rgba8);
  picture.pixels = {0, 0, 255, 255};
  // As large as the test's target, so the view stays equal and only the bound framebuffer tells
  // the two frames apart.
  auto other = RenderTarget::create({200, 200}, DepthBuffer::No);
  ASSERT_TRUE(other.has_value());
  auto live = RenderTarget::create({4, 4}, DepthBuffer::No);
  ASSERT_TRUE(live.has_value());

  struct Frame {
    float x = 20;
    Color clear_color = colors::BLACK;
    bool with_live_target = false;
  };
  // Draws `f` into the bound target; true when it drew.
  auto draw = [&](const Frame& f) {
    _canvas->set_clear_color(f.clear_color);
    _canvas->begin(CanvasView::whole(_target.size()));
    _canvas->draw_rect({f.x, 20, 50, 50}, {1, 0, 0, 1});
    _canvas->draw_image(picture, {100, 100, 40, 40});
    if (f.with_live_target) _canvas->draw_render_target(*live, {150, 0, 20, 20});
    return _canvas->end_if_changed();
  };
  constexpr Rgba GREEN{0, 255, 0, 255}, BLACK{0, 0, 0, 255}, WHITE{255, 255, 255, 255};
  struct Case {
    const char* what;
    std::function<void()> between;  // runs after the first frame, the target bound
    Frame second;
    bool drawn;
    Rgba corner;  // of the test's target afterwards: green where nothing drew over it
  };
  const Case cases[] = {
      {"the same frame", [] {}, {}, false, GREEN},
      {"a rectangle one pixel over", [] {}, {.x = 21}, true, BLACK},
      {"another clear colour", [] {}, {.clear_color = colors::WHITE}, true, WHITE},
      {"an image with new pixels", [&] { picture.touch(); }, {}, true, BLACK},
      {"the last frame forgotten", [&] { _canvas->forget_last_frame(); }, {}, true, BLACK},
      {"another target", [&] { other->bind(); }, {}, true, GREEN},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    _target.bind();
    // Drops what the previous case left, so the first draw is sure to happen and becomes the frame
    // to compare against.
    _canvas->forget_last_frame();
    ASSERT_TRUE(draw({}));
    // Paints the target green behind the canvas's back, to see whether the next frame draws over it.
    clear({0, 1, 0, 1});
    // Runs after the green clear, so a case that binds another target leaves the test's own one
    // green even though the second frame is drawn.
    c.between();
    EXPECT_EQ(draw(c.second), c.drawn);
    _target.bind();
    Image image = _target.read_pixels().value_or(Image{});
    // A failed read gives an empty image; stopping here keeps pixel() from reading it.
    ASSERT_EQ(image.width, 200);
    // (5, 5) lies outside the rectangle and the image, so it shows the clear colour if the frame
    // was drawn here and green if not.
    expect_near(pixel(image, 5, 5), c.corner, 0, "a corner");
  }
  // An offscreen target's content may change without the canvas seeing it: a frame showing one always draws.
  _target.bind();
  ASSERT_TRUE(draw({.with_live_target = true}));
  EXPECT_TRUE(draw({.with_live_target = true}));
  // The canvas is shared: a clear colour left set would wipe the background of every later test
  // that uses begin().
  _canvas->set_clear_color(std::nullopt);
}

// The app's first frames may draw nothing at all: a new canvas has never held a vertex, and comparing two
// empty frames must not read through their (null) buffers.
TEST_F(CanvasTest, AnEmptyFrameOfANewCanvasIsDrawnOnceAndThenKept) {
  // The shared canvas may already have held vertices, so only a new one is sure to start with
  // empty buffers.
  auto fresh = Canvas::create();
  ASSERT_TRUE(fresh.has_value()) << fresh.error().message;
  _target.bind();
  // The first frame is empty but has no predecessor, so it counts as drawn; the second equals it
  // and is skipped.
  for (bool drawn : {true, false}) {
    (*fresh)->begin(CanvasView::whole(_target.size()));
    EXPECT_EQ((*fresh)->end_if_changed(), drawn);
  }
}

// Every primitive in one picture, for a person to look at: build/render/canvas_gallery.png.
TEST_F(CanvasTest, GalleryPicture) {
  auto target = RenderTarget::create({720, 960});
  ASSERT_TRUE(target.has_value());
  target->bind();
  clear(Color::from_hex("f4f1ea"));
  Canvas& c = *_canvas;
  c.begin(CanvasView::whole(target->size()));
  const Color pink = Color::from_hex("ff9ec7"), ink = Color::from_hex("2b2d42"),
              teal = Color::from_hex("2a9d8f");
  const Color gold = Color::from_hex("e9c46a");

  // Row 1: boxes.
  c.draw_box({30, 30, 200, 120}, {.fill = pink, .corner_radius = CornerRadii::all(24)});
  c.draw_box({260, 30, 200, 120}, {.fill = colors::WHITE,
                                   .corner_radius = {0, 30, 8, 50},
                                   .border_width = BorderWidths::all(6),
                                   .border_color = ink});
  c.draw_box({490, 30, 200, 120}, {.fill = colors::WHITE,
                                   .corner_radius = CornerRadii::all(18),
                                   .shadow_color = Color{0, 0, 0, 0.45f},
                                   .shadow_size = 18,
                                   .shadow_offset = {0, 8}});
  // Row 2: polygons.
  const float pi = std::numbers::pi_v<float>;
  std::vector<Vec2> star;
  for (int i = 0; i < 10; ++i) {
    // Ten points, 36 degrees apart, alternate between radius 70 and 30. Starting at -pi / 2 puts
    // the first tip straight up, at (130, 200), because y points down.
    float r = i % 2 ? 30 : 70, t = pi * i / 5 - pi / 2;
    star.push_back({130 + r * std::cos(t), 270 + r * std::sin(t)});
  }
  c.draw_polygon(star, gold);
  const Vec2 arrow[] = {{260, 250}, {380, 250}, {380, 210}, {450, 275}, {380, 340}, {380, 300}, {260, 300}};
  c.draw_polygon(arrow, teal);
  c.draw_circle({600, 270}, 70, pink);
  c.draw_ring({600, 270}, 40, 55, colors::WHITE);
  // Row 3: lines and arcs.
  const Vec2 zigzag[] = {{40, 450}, {100, 390}, {160, 450}, {220, 390}, {280, 450}};
  c.draw_polyline(zigzag, 12, ink, LineCap::Round);
  c.draw_line({40, 480}, {280, 480}, 1, ink);
  c.draw_line({40, 495}, {280, 505}, 3, ink, LineCap::Square);
  const Vec2 hairpin[] = {{320, 390}, {450, 420}, {320, 450}};
  c.draw_polyline(hairpin, 10, teal);
  c.draw_arc({600, 450}, 55, -pi / 2, pi * 0.9f, 14, teal, LineCap::Round);
  c.draw_arc({600, 450}, 30, 0, 2 * pi, 4, gold);
  // Row 4: textures and glyphs, transforms, opacity, clip.
  Image checker(8, 8, PixelFormat::Rgba8);
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 8; ++x) {
      uint8_t* p = checker.row(y) + 4 * x;
      bool on = (x + y) % 2;
      p[0] = on ? 0x2a : 0xff;
      p[1] = on ? 0x9d : 0xff;
      p[2] = on ? 0x8f : 0xff;
      p[3] = 255;
    }
  c.draw_image(checker, {40, 560, 120, 120});
  // A quarter of the image, its top-left 4 by 4 texels. The modulate colour multiplies, so white
  // cells turn pink and teal ones darken.
  c.draw_image_region(checker, {180, 560, 120, 120}, {0, 0, 0.5f, 0.5f}, pink);
  Image atlas(16, 16, PixelFormat::Alpha8);
  for (int y = 0; y < 16; ++y)
    for (int x = 0; x < 16; ++x) {
      float d = std::hypot(x - 7.5f, y - 7.5f);
      // A disc with a one-texel soft rim: full coverage up to 6.5 from the centre, none from 7.5.
      // Texel (1, 7), about 6.52 away, gets roughly 250.
      atlas.row(y)[x] = static_cast<uint8_t>(std::clamp((7.5f - d) * 255.0f, 0.0f, 255.0f));
    }
  std::vector<GlyphQuad> dots;
  for (int i = 0; i < 6; ++i)
    dots.push_back({{330.0f + i * 40, 580, 32, 32}, {0, 0, 1, 1}});
  c.draw_glyph_quads(atlas, dots, ink);
  c.push_transform(Transform2D::translation({420, 700}) * Transform2D::rotation(pi / 8));
  c.push_opacity(0.5f);
  c.draw_box({0, 0, 220, 60}, {.fill = teal, .corner_radius = CornerRadii::all(12)});
  c.pop_opacity();
  c.pop_transform();
  c.push_clip({40, 760, 300, 160});
  c.draw_box({40, 760, 300, 160},
             {.fill = Color::from_hex("ffffff"), .border_width = BorderWidths::all(2), .border_color = ink});
  // The circles run past the clip on both sides: the first spans x 10..70 and is cut at 40, the
  // last spans 325..385 and is cut at 340.
  for (int i = 0; i < 8; ++i)
    c.draw_circle({40.0f + i * 45, 840}, 30, i % 2 ? pink : gold);
  c.pop_clip();
  c.draw_box({380, 800, 300, 100}, {.fill = colors::TRANSPARENT,
                                    .corner_radius = CornerRadii::all(50),
                                    .border_width = {2, 8, 2, 8},
                                    .border_color = pink});
  c.end();

  auto path = qv::os::test_output_path("render/canvas_gallery.png");
  auto saved = target->save_png(path);
  ASSERT_TRUE(saved.has_value()) << saved.error().message;
  // Colour-only shapes join textured runs, so only the two images and the one clip should split
  // the picture. The limit leaves some slack but fails if shapes stop batching.
  EXPECT_LT(c.last_frame_stats().draw_calls, 12);
}

}  // namespace
}  // namespace qv::render
