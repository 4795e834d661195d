// Controls drawn offscreen: a gallery saved as PNGs in the build folder to look at, and the pixels that show
// the states, the right-to-left order, clipping and opacity came out as laid out.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdlib>
#include <filesystem>

#include "engine/os/test_home.h"
#include "engine/render/canvas.h"
#include "engine/render/render_target.h"
#include "engine/render/window.h"
#include "engine/ui/box_container.h"
#include "engine/ui/button.h"
#include "engine/ui/check_box.h"
#include "engine/ui/color_rect.h"
#include "engine/ui/grid_container.h"
#include "engine/ui/label.h"
#include "engine/ui/line_edit.h"
#include "engine/ui/margin_container.h"
#include "engine/ui/panel.h"
#include "engine/ui/scroll_container.h"
#include "engine/ui/test_alloc_count.h"
#include "engine/ui/test_ui.h"
#include "engine/ui/text_edit.h"
#include "engine/ui/texture_rect.h"

namespace qv::ui {
namespace {

using Rgba = std::array<int, 4>;

Color hex(const char* h) {
  return Color::from_hex(h);
}

// Rounds to the nearest step, so 0.5 becomes 128. Alpha is fixed at 255, as expect_color() leaves
// it out.
Rgba rgba(Color c) {
  return {static_cast<int>(std::lround(c.r * 255)), static_cast<int>(std::lround(c.g * 255)),
          static_cast<int>(std::lround(c.b * 255)), 255};
}

// Reads four bytes per pixel and cuts the point down to whole coordinates: {3.9, 3.2} reads row 3
// at byte 12. The point must lie inside the image.
Rgba pixel(const render::Image& image, Vec2 p) {
  const uint8_t* px = image.row(static_cast<int>(p.y)) + 4 * static_cast<int>(p.x);
  return {px[0], px[1], px[2], px[3]};
}

// Checks red, green and blue only. With the default tolerance a wanted 100 passes from 97 to 103.
void expect_color(const render::Image& image, Vec2 p, Rgba want, const char* what, int tolerance = 3) {
  const Rgba got = pixel(image, p);
  for (int i = 0; i < 3; ++i)
    EXPECT_NEAR(got[i], want[i], tolerance)
        << what << " at " << p.x << "," << p.y << ": " << got[0] << "," << got[1] << "," << got[2];
}

// The builders' numbers: a rounded panel box with a border and a soft shadow.
StyleBox panel_box(Color bg, Color border) {
  StyleBox s = StyleBox::flat(bg);
  s.border_color = border;
  // Gallery samples a button's face 8 pixels in from its left edge, so this border has to stay
  // thinner than that.
  s.border_width = render::BorderWidths::all(4);
  s.corner_radius = render::CornerRadii::all(26);
  s.content_margin = {30, 14, 30, 16};
  s.shadow_color = {0.4f, 0.1f, 0.2f, 0.35f};
  s.shadow_size = 6;
  s.shadow_offset = {0, 5};
  return s;
}

// Shares one hidden window and one canvas among the suite's tests through static members, while
// googletest builds a new fixture, and so new fonts, for each test. The window comes first,
// because the canvas needs its GL context.
class UiScreenTest : public UiTest {
 protected:
  static void SetUpTestSuite() {
    auto window = render::Window::create(
        {.size = {64, 64}, .vsync = render::Vsync::Off, .visibility = render::WindowVisibility::Hidden});
    ASSERT_TRUE(window.has_value()) << window.error().message;
    _window = std::move(*window);
    auto canvas = render::Canvas::create();
    ASSERT_TRUE(canvas.has_value()) << canvas.error().message;
    _canvas = std::move(*canvas);
  }
  static void TearDownTestSuite() {
    // Released in the reverse order of creation, so the canvas goes while the window still exists.
    _canvas.reset();
    _window.reset();
  }

  // A failed suite setup leaves _canvas null. Failing here keeps the test body from running and
  // dereferencing it.
  void SetUp() override { ASSERT_TRUE(_canvas) << "no GL context"; }

  std::unique_ptr<Theme> app_theme() {
    auto t = std::make_unique<Theme>();
    t->font = fonts.font(30);
    t->font_size = 30;
    // The order is that of ButtonState: normal, hover, pressed, disabled. Gallery looks for the
    // first, third and fourth of these colours in its pixels, so change them together.
    t->button.styles = {
        panel_box(hex("ff9ec7"), render::colors::WHITE), panel_box(hex("ffb3d4"), render::colors::WHITE),
        panel_box(hex("e0538f"), render::colors::WHITE), panel_box(hex("d9c3d1"), hex("f2e8ee"))};
    t->button.font_colors = {hex("5a2d6e"), hex("5a2d6e"), render::colors::WHITE, hex("8a7a85")};
    t->line_edit.normal = panel_box(hex("fff8e6"), hex("c9a8e8"));
    t->line_edit.normal.corner_radius = render::CornerRadii::all(18);
    t->line_edit.normal.content_margin.top = 10;
    t->line_edit.normal.content_margin.bottom = 10;
    t->line_edit.focus = panel_box(render::colors::WHITE, hex("7a4fd6"));
    t->line_edit.font_color = hex("3a2a6b");
    t->line_edit.font_placeholder_color = hex("9a88b8");
    t->line_edit.caret_color = hex("7a4fd6");
    // Copied after the line edit's entries are complete; a change made to line_edit below this
    // line would not reach the text edits.
    t->text_edit = t->line_edit;
    t->panel = panel_box(Color{0.2f, 0.08f, 0.35f, 0.85f}, hex("c9a8e8"));
    return t;
  }

  // The parent takes ownership and the caller gets a plain pointer, valid as long as the label
  // stays in the tree.
  Label* label(Node* parent, std::string text, int size, Color color) {
    auto* l = add(std::make_unique<Label>(std::move(text)), parent);
    l->set_font_size(size);
    l->set_font_color(color);
    // By Theme::outline_radius() a stroke of 8 means a glyph outline radius of (8 + 1) / 2 = 4.
    l->set_outline_size(8);
    l->set_outline_color({0.15f, 0.04f, 0.12f, 0.9f});
    l->set_h_align(HAlign::Center);
    l->set_v_align(VAlign::Center);
    l->set_text_direction(text::Direction::Rtl);
    return l;
  }
  Button* button(Node* parent, std::string text) {
    auto* b = add(std::make_unique<Button>(std::move(text)), parent);
    b->set_font_size(36);
    // A height of 84 leaves 84 - 2 * 26 = 32 pixels of straight edge between the rounded corners,
    // where Gallery samples the face.
    b->set_custom_minimum_size({200, 84});
    b->set_text_direction(text::Direction::Rtl);
    return b;
  }

  // Draws the tree into a target of exactly the design size, so a control's global_rect() can be
  // used directly as image coordinates. It returns a value, which rules out the ASSERT macros;
  // failures are recorded with EXPECT and an empty image tells the caller to stop.
  render::Image render(const char* file) {
    const render::Vec2i size = ui.design_size();
    auto target = render::RenderTarget::create(size, render::DepthBuffer::No);
    EXPECT_TRUE(target.has_value());
    if (!target) return {};
    target->bind();
    // Clearing comes after the bind, so that it acts on this target and the frame starts from a
    // known colour.
    render::clear(render::colors::BLACK);
    ui.set_target(size);
    ui.draw(*_canvas);
    const auto path = qv::os::test_output_path(file);
    // The PNG is written before any pixel is checked, so there is a picture to look at when a
    // colour check fails.
    EXPECT_TRUE(target->save_png(path).has_value()) << path;
    auto image = target->read_pixels();
    EXPECT_TRUE(image.has_value());
    return image ? std::move(*image) : render::Image{};
  }

  UiFonts fonts;
  static inline std::unique_ptr<render::Window> _window;
  static inline std::unique_ptr<render::Canvas> _canvas;
};

// Builds a page from top to bottom, lays it out, applies scroll, touch and caret, and only then
// draws and samples it. Most sample points come from the controls' own rectangles, so the layout
// can shift without new numbers here. The second half draws the same tree in landscape.
TEST_F(UiScreenTest, Gallery) {
  const Color page = hex("2a1448");
  auto* screen = add_full(std::make_unique<Control>("Screen"));
  // Set on the root, so the controls below, which have no theme of their own, draw with it.
  screen->set_theme(app_theme());
  screen->set_layout_direction(LayoutDirection::Rtl);
  // Added before the margin container, so the rest of the page is drawn over it.
  add_full(std::make_unique<ColorRect>(page, "Background"), screen);
  auto* margin = add_full(std::make_unique<MarginContainer>(), screen);
  margin->set_margins({16, 12, 16, 12});
  auto* column = add(std::make_unique<VBox>("Column"), margin);
  column->set_separation(14);

  label(column, "גרסה 0.9 · kit", 44, hex("ffd36a"));
  Label* shadowed = label(column, "צל ומתאר: 3 חברים", 36, render::colors::WHITE);
  // The default shadow colour has alpha 0 and draws nothing, so the offset below shows only with a
  // colour set here.
  shadowed->set_shadow_color({0, 0, 0, 0.6f});
  shadowed->set_shadow_offset({3, 4});

  auto* row = add(std::make_unique<HBox>("Buttons"), column);
  row->set_separation(16);
  row->set_alignment(BoxAlignment::Center);
  // The order in which these three are added matters: the position checks further down expect the
  // first to be the rightmost.
  Button* normal = button(row, "רגיל");
  Button* held = button(row, "לחוץ");
  Button* off = button(row, "כבוי");
  off->set_disabled(true);

  auto* name = add(std::make_unique<LineEdit>("Name"), column);
  // This field gets no text, so the placeholder shows; the next one shows typed text.
  name->set_placeholder("שם משתמש");
  name->set_font_size(38);
  name->set_h_align(HAlign::Center);
  name->set_custom_minimum_size({520, 84});
  name->set_h_size_flags(SizeFlags::ShrinkCenter);
  auto* typed = add(std::make_unique<LineEdit>("Typed"), column);
  typed->set_font_size(38);
  typed->set_h_align(HAlign::Center);
  typed->set_custom_minimum_size({520, 84});
  typed->set_h_size_flags(SizeFlags::ShrinkCenter);
  typed->set_text("קבוצה 12 abc");
  auto* secret = add(std::make_unique<LineEdit>("Secret"), column);
  secret->set_font_size(38);
  secret->set_h_align(HAlign::Center);
  secret->set_custom_minimum_size({520, 84});
  secret->set_h_size_flags(SizeFlags::ShrinkCenter);
  secret->set_secret(Secret::On);
  secret->set_text("1234");

  auto* checks = add(std::make_unique<HBox>("Checks"), column);
  checks->set_separation(40);
  checks->set_alignment(BoxAlignment::Center);
  auto* sound = add(std::make_unique<CheckBox>("צלילים"), checks);
  sound->set_checked(true);
  add(std::make_unique<CheckBox>("מוזיקה"), checks);

  // Six swatches in four columns make a full row and a row of two, so the picture also shows how
  // an unfinished row is placed.
  auto* swatches = add(std::make_unique<GridContainer>(4, "Swatches"), column);
  swatches->set_h_separation(10);
  swatches->set_v_separation(10);
  swatches->set_h_size_flags(SizeFlags::ShrinkCenter);
  const char* colors[] = {"e53935", "1f9d55", "7a4fd6", "ffd36a", "c9f0d0", "ffb3b3"};
  std::vector<ColorRect*> swatch;
  for (const char* c : colors) {
    swatch.push_back(add(std::make_unique<ColorRect>(hex(c)), swatches));
    swatch.back()->set_custom_minimum_size({60, 40});
  }

  auto* panel = add(std::make_unique<Panel>("Card"), column);
  Label* wrapped =
      label(panel, "טקסט ארוך שנשבר לכמה שורות בתוך הכרטיס, עם מספרים כמו 2024 ומילה באנגלית: Heebo.", 28,
            render::colors::WHITE);
  wrapped->set_autowrap(Autowrap::Word);

  auto* lower = add(std::make_unique<HBox>("Lower"), column);
  lower->set_separation(16);
  lower->set_v_size_flags(SizeFlags::ExpandFill);
  auto* scroll = add(std::make_unique<ScrollContainer>("List"), lower);
  scroll->set_h_size_flags(SizeFlags::ExpandFill);
  auto* list = add(std::make_unique<VBox>(), scroll);
  list->set_separation(8);
  // Eight buttons at least 84 high with gaps of 8 need 8 * 84 + 7 * 8 = 728 pixels, more than the
  // whole landscape page, so the list can scroll.
  for (int i = 1; i <= 8; ++i)
    button(list, "שורה " + std::to_string(i));

  auto* side = add(std::make_unique<VBox>("Side"), lower);
  side->set_separation(12);
  auto* picture = add(std::make_unique<TextureRect>(), side);
  render::Image checker(96, 96, render::PixelFormat::Rgba8);
  for (int y = 0; y < 96; ++y) {
    for (int x = 0; x < 96; ++x) {
      uint8_t* p = checker.row(y) + 4 * x;
      // Integer division groups pixels into squares of 12, eight along each side. Pixel {12, 0}
      // sums to 1 and is dark, {12, 12} sums to 2 and is light.
      const bool on = ((x / 12) + (y / 12)) % 2 == 0;
      p[0] = on ? 255 : 90, p[1] = on ? 211 : 40, p[2] = on ? 106 : 110, p[3] = 255;
    }
  }
  // The rect owns the pixels from here on, and its minimum size becomes 96 x 96 under the default
  // expand mode.
  picture->set_image(std::move(checker));
  picture->set_stretch_mode(StretchMode::KeepAspectCentered);
  auto* drawn = add(std::make_unique<Control>("Drawn"), side);
  drawn->set_custom_minimum_size({140, 140});
  // Capturing the plain pointer works because the callback is stored in the control it points to.
  // The centre is computed on each draw, so it follows the landscape layout too.
  drawn->on_draw = [drawn](render::Canvas& c) {
    const Vec2 mid = drawn->size() * 0.5f;
    c.draw_circle(mid, 60, hex("ff9ec7"));
    c.draw_ring(mid, 48, 54, render::colors::WHITE);
    c.draw_arc(mid, 30, -2.5f, -0.6f, 8, hex("5a2d6e"), render::LineCap::Round);
  };
  auto* faded = add(std::make_unique<ColorRect>(render::colors::WHITE, "Faded"), side);
  faded->set_custom_minimum_size({140, 40});
  faded->set_opacity(0.5f);
  auto* notes = add(std::make_unique<TextEdit>("Notes"), side);
  notes->set_custom_minimum_size({140, 120});
  notes->set_font_size(26);
  notes->set_text("שורה\nשנייה");

  // Has to run before the scroll and the touches below: they depend on the content's size and on
  // rectangles that layout sets.
  ui.layout();
  scroll->set_scroll(60);
  // Hold the middle button down, and focus the typed field so its caret shows.
  touch(held->global_rect().center(), true);
  tap(typed->global_rect().center(), 1);
  typed->set_caret_column(5);

  const render::Image shot = render("ui_gallery_portrait.png");
  // Stops here on a failed render, since pixel() would otherwise read rows of an empty image.
  ASSERT_FALSE(shot.is_empty());

  // The page margins of 16 and 12 keep every other control away from {3, 3}, so only the
  // background can colour it.
  expect_color(shot, {3, 3}, rgba(page), "the page background");
  // A face is sampled just inside its left border, half way down: clear of text and rounded corners.
  auto face = [](const Button* b) { return Vec2(b->global_rect().x + 8, b->global_rect().center().y); };
  expect_color(shot, face(normal), rgba(hex("ff9ec7")), "a button at rest");
  expect_color(shot, face(held), rgba(hex("e0538f")), "a held button");
  expect_color(shot, face(off), rgba(hex("d9c3d1")), "a disabled button");
  // Right to left: the first button of the row is the rightmost.
  EXPECT_GT(normal->global_rect().x, held->global_rect().x);
  EXPECT_GT(held->global_rect().x, off->global_rect().x);
  // The first two swatches share the grid's top row, so this shows that the grid also fills from
  // the right.
  EXPECT_GT(swatch[0]->global_rect().x, swatch[1]->global_rect().x);
  expect_color(shot, swatch[0]->global_rect().center(), rgba(hex("e53935")), "the first swatch");
  // The list scrolled by 60 and is clipped to its view: below the view lies the page.
  const Rect view = scroll->global_rect();
  // The bottom page margin of 12 leaves bare page 2 pixels under the view. A button drawn past the
  // clip would colour this point.
  expect_color(shot, {view.x + 20, view.bottom() + 2}, rgba(page), "below the list");
  // Half a white rect over the page.
  const Rgba half{(255 + rgba(page)[0]) / 2, (255 + rgba(page)[1]) / 2, (255 + rgba(page)[2]) / 2, 255};
  // The page colour is 42, 20, 72, so the halves are 148, 137 and 163 after integer division drops
  // the fractions. The tolerance is one step wider here than elsewhere.
  expect_color(shot, faded->global_rect().center(), half, "a half-opaque rect", 4);

  // The same tree in landscape: the page is laid out again at 1280 x 720.
  ui.set_design_size(render::DESIGN_LANDSCAPE);
  // No layout() call precedes this one: the checks after it rely on the new design size and the
  // draw inside render() to lay the tree out again.
  const render::Image wide = render("ui_gallery_landscape.png");
  ASSERT_EQ(wide.width, 1280);
  EXPECT_EQ(screen->size(), Vec2(1280, 720));
  // face() reads the rectangle anew, so the sample point moves with the button to its landscape
  // place.
  expect_color(wide, face(normal), rgba(hex("ff9ec7")), "a button at rest, landscape");
}

// Guards the caches behind drawing: once warm, two draws with a tree step between them must not
// touch the heap. The tree mixes labels, buttons, line edits, a check box and a text edit, so a
// temporary string or vector in one of their per-frame paths makes the count differ from 0.
TEST_F(UiScreenTest, AnIdleFrameAllocatesNothing) {
  // Without a working counter a count of 0 would prove nothing, so the test is skipped rather than
  // passed.
  if (!AllocationCount::is_available()) GTEST_SKIP() << "allocations are not counted in a sanitizer build";
  auto* screen = add_full(std::make_unique<Control>("Screen"));
  screen->set_theme(app_theme());
  screen->set_layout_direction(LayoutDirection::Rtl);
  add_full(std::make_unique<ColorRect>(hex("2a1448")), screen);
  auto* scroll = add_full(std::make_unique<ScrollContainer>(), screen);
  auto* column = add(std::make_unique<VBox>(), scroll);
  for (int i = 0; i < 20; ++i) {
    label(column, "שורה ארוכה מספר " + std::to_string(i), 30, render::colors::WHITE);
    button(column, "כפתור " + std::to_string(i));
  }
  auto* field = add(std::make_unique<LineEdit>(), column);
  field->set_text("שם ארוך של ילד");
  auto* secret = add(std::make_unique<LineEdit>(), column);
  secret->set_secret(Secret::On);
  // Twenty characters exceed the 15 bytes a libstdc++ string holds inline, so a masked copy built
  // on every frame would show up as an allocation there.
  secret->set_text("12345678901234567890");
  add(std::make_unique<CheckBox>("צלילים"), column);
  auto* notes = add(std::make_unique<TextEdit>(), column);
  notes->set_text("שורה ראשונה\nשורה שנייה");
  notes->set_custom_minimum_size({300, 120});
  tap(field->global_rect().center());

  auto target = render::RenderTarget::create(ui.design_size(), render::DepthBuffer::No);
  ASSERT_TRUE(target.has_value());
  // Stays bound for the rest of the test, so the warm-up frames and the counted ones draw into the
  // same target.
  target->bind();
  // The first frames shape, rasterise and upload, and the tree sizes its lists.
  for (int i = 0; i < 3; ++i) {
    tree.step(1.0 / 60);
    ui.draw(*_canvas);
  }
  // Counting starts with this object, so it must come after the warm-up loop, whose allocations
  // are expected.
  AllocationCount count;
  // The first draw repeats a frame with nothing changed; the step and second draw then cover the
  // work of advancing time, such as the blink clock.
  ui.draw(*_canvas);
  tree.step(1.0 / 60);
  ui.draw(*_canvas);
  EXPECT_EQ(count.allocations(), 0);
}

}  // namespace
}  // namespace qv::ui
