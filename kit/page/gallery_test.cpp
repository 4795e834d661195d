// The UI gallery: every pictogram, tile, avatar dot, label, button and field of the kit on one page frame,
// drawn offscreen in both orientations and saved as gallery-portrait.png and gallery-landscape.png in the
// build folder. It is the living example of the kit; the checks below hold what a glance at the pictures
// shows.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "engine/audio/audio_server.h"
#include "engine/ui/flow_container.h"
#include "engine/ui/grid_container.h"
#include "kit/avatar_dot.h"
#include "kit/icons.h"
#include "kit/page/frame.h"
#include "kit/page/glyphs.h"
#include "kit/page/tile.h"
#include "kit/palette.h"
#include "kit/sfx.h"
#include "kit/test_canvas.h"
#include "kit/test_screen.h"
#include "kit/ui.h"

namespace qavrin {
namespace {

using qv::render::Canvas;
using qv::render::Color;
using qv::render::Vec2;
using qv::ui::SizeFlags;

using Painter = std::function<void(Canvas&, Vec2, float)>;

constexpr Color INK = palette::INK;
constexpr Color PINK = palette::BUTTON_PINK;

// Every pictogram of Icons and Glyphs, as tiles and switches paint them: ink on pink.
std::vector<std::pair<const char*, Painter>> pictograms() {
  // The names serve as node names for the swatches in the gallery. The painters hold no state, so
  // one can be copied and called on each redraw.
  return {
      {"home",
       [](Canvas& ci, Vec2 c, float r) {
         // The door goes on after the house, in the colour of the swatch face, so it reads as an
         // opening; in the other order the house would cover it.
         Icons::home(ci, c, r, INK);
         Icons::home_door(ci, c, r, PINK);
       }},
      {"check", [](Canvas& ci, Vec2 c, float r) { Icons::check(ci, c, r, palette::TICK_GREEN); }},
      {"close", [](Canvas& ci, Vec2 c, float r) { Icons::close(ci, c, r, palette::CROSS_RED); }},
      {"plus", [](Canvas& ci, Vec2 c, float r) { Icons::plus(ci, c, r, INK); }},
      {"lock", [](Canvas& ci, Vec2 c, float r) { Icons::lock(ci, c, r, INK); }},
      {"play", [](Canvas& ci, Vec2 c, float r) { Icons::play(ci, c, r, INK); }},
      {"arrow_up", [](Canvas& ci, Vec2 c, float r) { Icons::arrow_up(ci, c, r, INK); }},
      {"coin", [](Canvas& ci, Vec2 c, float r) { Icons::coin(ci, c, r); }},
      {"star", [](Canvas& ci, Vec2 c, float r) { Icons::star(ci, c, r, palette::TITLE_GOLD); }},
      {"star outline", [](Canvas& ci, Vec2 c, float r) { Icons::star(ci, c, r, INK, Icons::Filled::No); }},
      {"person", [](Canvas& ci, Vec2 c, float r) { Icons::person(ci, c, r, INK); }},
      {"bot", [](Canvas& ci, Vec2 c, float r) { Icons::bot(ci, c, r, INK, palette::MINT); }},
      {"block", [](Canvas& ci, Vec2 c, float r) { Icons::block(ci, c, r, palette::CROSS_RED); }},
      {"gear", [](Canvas& ci, Vec2 c, float r) { Glyphs::gear(ci, c, r, INK, PINK); }},
      {"speaker", [](Canvas& ci, Vec2 c, float r) { Glyphs::speaker(ci, c, r, INK); }},
      {"speaker off",
       [](Canvas& ci, Vec2 c, float r) { Glyphs::speaker(ci, c, r, INK, Glyphs::Sound::Off); }},
      {"note", [](Canvas& ci, Vec2 c, float r) { Glyphs::note(ci, c, r, INK); }},
      {"bubble", [](Canvas& ci, Vec2 c, float r) { Glyphs::bubble(ci, c, r, INK); }},
      {"captions", [](Canvas& ci, Vec2 c, float r) { Glyphs::captions(ci, c, r, INK, PINK); }},
      {"logout", [](Canvas& ci, Vec2 c, float r) { Glyphs::logout(ci, c, r, INK); }},
      {"key", [](Canvas& ci, Vec2 c, float r) { Glyphs::key(ci, c, r, INK); }},
      {"parents", [](Canvas& ci, Vec2 c, float r) { Glyphs::parents(ci, c, r, INK); }},
      {"friends", [](Canvas& ci, Vec2 c, float r) { Glyphs::friends(ci, c, r, INK); }},
      {"back", [](Canvas& ci, Vec2 c, float r) { Glyphs::back(ci, c, r, INK); }},
  };
}

// A small pink square with one pictogram on it.
std::unique_ptr<qv::ui::Control> swatch(Painter painter) {
  // The cell is drawn wholly by its own `on_draw`: first the face, then the pictogram over it. The
  // minimum size and the drawn square both come from SIDE, so change them together through it.
  auto cell = std::make_unique<qv::ui::Control>("Swatch");
  constexpr float SIDE = 52;
  cell->set_custom_minimum_size({SIDE, SIDE});
  cell->set_mouse_filter(qv::ui::MouseFilter::Ignore);
  // The painter is moved into the closure, which the cell holds, so it lives as long as the cell.
  // SIDE needs no capture because it is a constant and only its value is used.
  cell->on_draw = [painter = std::move(painter)](Canvas& ci) {
    qv::ui::StyleBox face = Ui::box(PINK, palette::WHITE);
    face.corner_radius = qv::render::CornerRadii::all(12);
    face.border_width = qv::render::BorderWidths::all(2);
    face.shadow_size = 0;
    face.draw(ci, {0, 0, SIDE, SIDE});
    // The radius is 52 * 0.36 = 18.72 about (26, 26), which leaves some 7 pixels between the
    // circle and the cell's edge, clear of the 2-pixel border.
    painter(ci, {SIDE / 2, SIDE / 2}, SIDE * 0.36f);
  };
  return cell;
}

std::unique_ptr<qv::ui::FlowContainer> flow(float h_sep, float v_sep) {
  auto f = std::make_unique<qv::ui::FlowContainer>();
  f->set_h_separation(h_sep);
  f->set_v_separation(v_sep);
  f->set_layout_direction(qv::ui::LayoutDirection::Rtl);
  return f;
}

// What a test needs once the page stands: the frame's parts and the three controls it puts into a
// live state. The pointers own nothing; the controls belong to the page and the pointers are good
// only while it lives.
struct Gallery {
  FrameParts frame;
  qv::ui::Button* pressed_button = nullptr;
  qv::ui::Button* hovered_tile = nullptr;
  qv::ui::LineEdit* focused_field = nullptr;
};

// Builds the frame first, since everything else goes into its body, then a grid with two sections.
// With one column the sections stand one above the other; with two they stand side by side. It
// only builds: sizes and positions mean nothing until the caller has run the layout.
Gallery build_gallery(qv::ui::Control& page, int columns) {
  Gallery g;
  g.frame = Frame::build(page, "גלריה של הערכה");
  auto* grid = g.frame.body->add_child(std::make_unique<qv::ui::GridContainer>(columns));
  grid->set_layout_direction(qv::ui::LayoutDirection::Rtl);
  grid->set_h_separation(24);
  grid->set_v_separation(16);
  // Each call adds the next cell to the grid, so the order of the calls is the order of the
  // sections, and right to left the first one stands at the right.
  auto section = [&] {
    auto* v = grid->add_child(std::make_unique<qv::ui::VBox>("Section"));
    v->set_separation(12);
    v->set_h_size_flags(SizeFlags::ExpandFill);
    return v;
  };

  // --- pictograms, tiles, avatar dots, labels ---
  qv::ui::VBox* a = section();
  // Side by side in landscape: wide enough for the four tiles in one row.
  if (columns > 1) a->set_custom_minimum_size({640, 0});
  auto* icons = a->add_child(flow(5, 5));
  // `painter` refers to an element of the temporary list, which lives until the loop ends;
  // `swatch` takes it by value, so each cell keeps a copy of its own.
  for (auto& [name, painter] : pictograms())
    icons->add_child(swatch(painter))->set_name(name);

  auto* tiles = a->add_child(flow(10, 10));
  // Four tiles and their three gaps take 4 * 146 + 3 * 10 = 614, within the 640 set for the
  // side-by-side section. Check that sum when changing the width, the gap or the number of tiles.
  const Vec2 tile_size{146, 130};
  tiles->add_child(Tile::make(
      "הגדרות", [](Canvas& ci, Vec2 c, float r) { Glyphs::gear(ci, c, r, INK, palette::BUTTON_PINK); },
      tile_size, 26));
  // A word on two lines. Its top margin is 0.52 * 130 = 67.6 and its bottom margin 10, so 52.4
  // pixels of height remain for both lines at font size 22.
  g.hovered_tile = tiles->add_child(Tile::make(
      "צלילים\nפועלים", [](Canvas& ci, Vec2 c, float r) { Glyphs::speaker(ci, c, r, INK); }, tile_size, 22));
  tiles->add_child(Tile::make(
      "חברים", [](Canvas& ci, Vec2 c, float r) { Glyphs::friends(ci, c, r, INK); }, tile_size, 26));
  auto* off = tiles->add_child(Tile::make(
      "הורים", [](Canvas& ci, Vec2 c, float r) { Glyphs::parents(ci, c, r, INK); }, tile_size, 26));
  // Shows the tile's fourth look; the other three tiles start out enabled, and one of them is
  // hovered later.
  off->set_disabled(true);

  auto* dots = a->add_child(flow(12, 8));
  dots->add_child(AvatarDot::make("k7q2m9x0ab"));
  dots->add_child(AvatarDot::make("qv9df9actn"));
  dots->add_child(AvatarDot::make("1024", 64, palette::TITLE_GOLD));
  dots->add_child(AvatarDot::make("דנה", 64, palette::WHITE, AvatarDot::Faded::Yes));
  dots->add_child(AvatarDot::make("a", 48));
  dots->add_child(AvatarDot::make("b", 48, palette::MINT, AvatarDot::Faded::Yes));

  // The lines mix Hebrew with digits, Latin letters and brackets, so the pictures also show how
  // text of both directions is ordered.
  a->add_child(Ui::label("גרסה 0.9 · kit", 28));
  a->add_child(Ui::label("יש לך 120 לומי, כל הכבוד!", 32, palette::TITLE_GOLD));
  a->add_child(Ui::label("אין חיבור לשרת (שגיאה 503)", 26, palette::MESSAGE_PINK));

  // --- buttons and fields ---
  qv::ui::VBox* b = section();
  auto* buttons = b->add_child(flow(12, 12));
  buttons->add_child(Ui::button("אישור"));
  g.pressed_button = buttons->add_child(Ui::button("ביטול"));
  auto* disabled = buttons->add_child(Ui::button("לא זמין"));
  disabled->set_disabled(true);
  buttons->add_child(Ui::button("שלב 2 מתוך 3", 30));

  // Keeps a field at its own width in the middle of the column instead of stretching it across. It
  // is applied to each of the three fields.
  auto center = [](qv::ui::Control* c) { c->set_h_size_flags(SizeFlags::ShrinkCenter); };
  center(b->add_child(Ui::line_edit("השם שלך")));
  // The same field as above but with text, so the pictures show the placeholder and a filled field
  // together.
  auto* filled = b->add_child(Ui::line_edit("השם שלך"));
  filled->set_text("נועה 2015 · Kit");
  center(filled);
  g.focused_field = b->add_child(Ui::line_edit("סיסמה", qv::ui::Secret::On));
  g.focused_field->set_text("kit0.9");
  center(g.focused_field);
  return g;
}

// Draws the gallery once per orientation. The drawing canvas is shared by the suite, while the
// screen, the page and the sound events belong to one test.
class GalleryTest : public ScreenTest {
 protected:
  static void SetUpTestSuite() { _oc.open(); }
  static void TearDownTestSuite() { _oc.close(); }
  // A failed ASSERT here keeps the test body from running, so `shoot` can count on an open
  // context.
  void SetUp() override { ASSERT_TRUE(_oc.is_open()) << "no GL context"; }

  // Runs in a fixed order: sizes, page, layout, input, drawing, reading back, checks. It returns
  // void because the ASSERT macros leave the function with a plain return.
  void shoot(qv::render::Vec2i design, const char* file) {
    // The same size is used for the design, the target and the canvas bound below, so a picture
    // has as many pixels as the design.
    ui.set_design_size(design);
    ui.set_target(design);
    auto* page = add(std::make_unique<qv::ui::Control>("Gallery"));
    Gallery g = build_gallery(*page, design.x > design.y ? 2 : 1);
    // The touch and the hover below aim at the centres of laid-out controls, so the layout must
    // run before them.
    ui.layout();
    ui.layout();
    EXPECT_EQ(Frame::columns(*page), design.x > design.y ? 4 : 2);

    // Show the live looks too: a button held down, a tile under the mouse, a focused field with its caret.
    touch(g.pressed_button->global_rect().center(), true);
    // The touch above is a press with no release, so the button is still held when the frame is
    // drawn.
    qv::InputEvent hover;
    hover.type = qv::InputEvent::Type::MouseMotion;
    const Vec2 over = g.hovered_tile->global_rect().center();
    hover.x = over.x;
    hover.y = over.y;
    ui.handle_input(hover);
    g.focused_field->grab_focus();
    // One press gives one "tap"; the hover and the focus must add none.
    EXPECT_EQ(std::count(sfx->events().begin(), sfx->events().end(), "tap"), 1) << "the held button tapped";

    // The target must be bound before the drawing, and the pixels are read from it afterwards.
    _oc.bind(design, qv::render::colors::BLACK);
    ui.draw(_oc.canvas());
    auto image = _oc.target().read_pixels();
    ASSERT_TRUE(image.has_value());
    const auto path = testing_canvas::output_path(file);
    // Written before the last checks, so a gallery that overflows its page still leaves a picture
    // to look at.
    ASSERT_TRUE(write_png(*image, path).has_value()) << path;

    // Everything sits on the page: the body fits without scrolling, and the background is the page colour.
    EXPECT_EQ(g.frame.scroll->max_scroll(), 0) << "the gallery overflows its page";
    // The pixel at x 4 in the fourth row from the end, at 4 bytes a pixel. It lies inside the
    // insets, which are at least 16 wide and 12 high, so no content covers the background there.
    // Only the first three bytes are compared.
    const uint8_t* corner = image->row(image->height - 4) + 4 * 4;
    EXPECT_EQ((std::array<int, 3>{corner[0], corner[1], corner[2]}), (std::array<int, 3>{0x2a, 0x14, 0x48}));
  }

  // Declared before `sfx` because members are built in this order: the audio server, which has no
  // output device, is there when the Sfx node joins the tree.
  qv::audio::AudioServer audio{tree, qv::audio::AudioOutput::None};
  // The tree owns the node; this pointer only serves to read its events.
  Sfx* sfx = tree.root()->add_child(std::make_unique<Sfx>());
  static inline testing_canvas::OffscreenCanvas _oc;
};

TEST_F(GalleryTest, Portrait) {
  shoot(qv::render::DESIGN_PORTRAIT, "gallery-portrait.png");
}
TEST_F(GalleryTest, Landscape) {
  shoot(qv::render::DESIGN_LANDSCAPE, "gallery-landscape.png");
}

}  // namespace
}  // namespace qavrin
