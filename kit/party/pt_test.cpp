// The party widgets, drawn offscreen on the party background and saved as party-widgets.png in the build
// folder; the checks hold their input rules and the faults of their painter.
#include "kit/party/pt.h"

#include <gtest/gtest.h>

#include "engine/ui/box_container.h"
#include "kit/party/pt_draw.h"
#include "kit/test_canvas.h"
#include "kit/test_screen.h"
#include "kit/ui.h"

namespace qavrin {
namespace {

using qv::render::Color;
using qv::render::Vec2;

// The size unit handed to each widget below; heights and sampled pixels are worked out from it.
constexpr float EM = 20;

// Holds one offscreen canvas for the whole suite, opened once and closed after the last test,
// while each test gets a fresh root. Tests put widgets under the root with place, then either send
// touches or call shoot and read pixels back.
class PtTest : public ScreenTest {
 protected:
  static void SetUpTestSuite() { _oc.open(); }
  static void TearDownTestSuite() { _oc.close(); }
  void SetUp() override {
    ASSERT_TRUE(_oc.is_open()) << "no GL context";
    // Design and target sizes match, so one canvas unit is one pixel and a widget's position can
    // be used directly to sample the image.
    ui.set_design_size({720, 1280});
    ui.set_target({720, 1280});
    root = add(std::make_unique<qv::ui::Control>("Root"));
    root->set_theme(Ui::theme());
    root->set_anchors_and_offsets_preset(qv::ui::Preset::FullRect);
  }

  template <class W>
  W* place(std::unique_ptr<W> w, Vec2 at, Vec2 size) {
    // The tree takes ownership here; the pointer returned is only for use while the widget stays
    // in it.
    W* p = root->add_child(std::move(w));
    p->set_position(at);
    p->set_size(size);
    p->set_custom_minimum_size(size);
    return p;
  }

  // Draws the current tree over black and reads it back, so places nothing painted on come out as
  // 0, 0, 0, 255. A failed read is recorded as a test failure and gives an empty image; the file
  // is written only when a name is passed.
  qv::render::Image shoot(const char* file = nullptr) {
    ui.layout();
    ui.layout();
    _oc.bind({720, 1280}, qv::render::colors::BLACK);
    ui.draw(_oc.canvas());
    auto image = _oc.target().read_pixels();
    EXPECT_TRUE(image.has_value());
    if (image && file) {
      EXPECT_TRUE(write_png(*image, testing_canvas::output_path(file)).has_value());
    }
    return image ? std::move(*image) : qv::render::Image{};
  }

  // Four bytes per pixel, with fractions cut: y = 21.12 reads row 21. The point must lie inside
  // the image, as nothing here checks it.
  static std::array<int, 4> pixel(const qv::render::Image& image, Vec2 p) {
    const uint8_t* px = image.row(static_cast<int>(p.y)) + 4 * static_cast<int>(p.x);
    return {px[0], px[1], px[2], px[3]};
  }

  qv::ui::Control* root = nullptr;
  static inline testing_canvas::OffscreenCanvas _oc;
};

// Squares of 8 pixels, the top left one dark, so 32 x 32 gives 4 x 4 squares. Blue is 220 in both
// shades, which lets a test look for the picture by its blue without knowing which square it hits.
std::shared_ptr<const qv::render::Image> checker(int w, int h) {
  auto image = std::make_shared<qv::render::Image>();
  image->width = w;
  image->height = h;
  // A negative side counts as 0, giving an empty buffer that the loops below never touch.
  image->pixels.resize(static_cast<std::size_t>(std::max(w, 0) * std::max(h, 0) * 4));
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      uint8_t* p = image->pixels.data() + 4 * (y * w + x);
      const bool dark = ((x / 8) + (y / 8)) % 2 == 0;
      p[0] = dark ? 40 : 80;
      p[1] = dark ? 120 : 200;
      p[2] = 220;
      p[3] = 255;
    }
  }
  image->touch();
  return image;
}

// Mostly makes a picture to look at: the widgets are stacked in their various states, and the few
// checks cover only the button text and the background.
TEST_F(PtTest, GalleryOfTheWidgets) {
  place(std::make_unique<Pt::Bg>(), {0, 0}, {720, 1280});
  const struct {
    Pt::Btn::Kind kind;
    const char* title;
    const char* sub;
    Pt::Glyph glyph;
    bool round_chip;
    bool locked;
  } buttons[] = {
      {Pt::Btn::Kind::Main, "לפתוח משחק", "לבד או עם חברים", Pt::Glyph::Chev, false, false},
      {Pt::Btn::Kind::Alt, "להצטרף למשחק", "לחפש משחק פתוח", Pt::Glyph::None, true, false},
      {Pt::Btn::Kind::Main, "להתחיל", "מחכים לחברים", Pt::Glyph::Lock, false, true},
      {Pt::Btn::Kind::Main, "להתחיל", "", Pt::Glyph::Play, false, false},
      {Pt::Btn::Kind::Back, "חזרה", "", Pt::Glyph::None, false, false},
  };
  // The running top of the next row. Buttons take it from 20 to 572, switches to 776, levels to
  // 864 and seats to 1134, so the note ends at 1194, inside the 1280 high target.
  float y = 20;
  for (const auto& b : buttons) {
    auto btn = std::make_unique<Pt::Btn>(EM, "Btn");
    btn->configure(b.kind);
    btn->title = b.title;
    btn->sub = b.sub;
    btn->glyph = b.glyph;
    btn->chip_round = b.round_chip;
    btn->locked = b.locked;
    // Only the first button gets a picture, so the others show what a chip looks like without one.
    if (b.kind == Pt::Btn::Kind::Main && b.glyph == Pt::Glyph::Chev) btn->chip_tex = checker(32, 32);
    const float h = b.kind == Pt::Btn::Kind::Back ? 3.2f * EM : 4.6f * EM;
    Pt::Btn* p = place(std::move(btn), {40, y}, {b.kind == Pt::Btn::Kind::Back ? 200.0f : 560.0f, h});
    EXPECT_TRUE(p->text().empty()) << "the word lives in title, not in the engine text";
    y += h + 20;
  }
  for (int i = 0; i < 3; ++i) {
    auto sw = std::make_unique<Pt::Switch>(EM, "Switch");
    sw->label = i == 0 ? "להזמין חברים" : i == 1 ? "לחפש עוד שחקנים" : "להוסיף בוטים";
    // The three rows cover on, off, and on while locked.
    sw->chip_warm = i != 1;
    sw->set_on(i != 1);
    sw->locked = i == 2;
    if (i == 0) sw->chip_tex = checker(16, 16);
    place(std::move(sw), {40, y}, {560, 2.8f * EM});
    y += 2.8f * EM + 12;
  }
  for (int i = 0; i < 4; ++i) {
    auto lv = std::make_unique<Pt::LevelBtn>(EM, "Level");
    lv->word = i == 0 ? "קל" : i == 1 ? "בינוני" : i == 2 ? "קשה" : "ארוך";
    // One to three stars, then none for the last. The second is on and the third is locked while
    // off.
    lv->stars = i < 3 ? i + 1 : 0;
    lv->set_on(i == 1);
    lv->locked = i == 2;
    place(std::move(lv), {40.0f + i * 140, y}, {128, 3.4f * EM});
  }
  y += 3.4f * EM + 20;
  const struct {
    const char* kind;
    const char* name;
    const char* state;
    bool picture;
  } seats[] = {
      {"me", "אני", "מחובר", true},      {"human", "דנה", "ממתין...", false},
      {"guest", "שחקן", "מחובר", false}, {"bot", "בוט", "משחק איתנו", true},
      {"blocked", "חסום", "", false},    {"empty", "מקום פנוי", "", false},
  };
  for (int i = 0; i < 6; ++i) {
    auto seat = std::make_unique<Pt::Seat>(EM, i);
    seat->set_seat(seats[i].kind, seats[i].name, seats[i].state, seats[i].picture ? checker(64, 64) : nullptr,
                   false);
    // Three columns 120 apart and two rows 130 apart: seat 4 falls in the second column of the
    // second row.
    place(std::move(seat), {40.0f + (i % 3) * 120, y + (i / 3) * 130.0f}, {110, 120});
  }
  y += 270;
  auto note = std::make_unique<Pt::Note>(EM, "Note");
  note->text = "ממתינים שמי שפתח יתחיל";
  place(std::move(note), {40, y}, {560, 3 * EM});

  const auto image = shoot("party-widgets.png");
  // The background's top is its first stop (f1e8ff) under the white blob: light lilac, not black.
  const auto top = pixel(image, {700, 1270});
  EXPECT_GT(top[0], 200);
  EXPECT_GT(top[2], 200);
}

// Takes one seat through both states with the same touches. The index 5 given at construction must
// come back through the signal, and the last release shows that a finished tap leaves no press
// behind.
TEST_F(PtTest, SeatsTapOnlyWhenTouchableAndOnTheRelease) {
  auto* seat = place(std::make_unique<Pt::Seat>(EM, 5), {100, 100}, {110, 120});
  Count taps(seat->tapped);
  int got = -1;
  seat->tapped.connect(*seat, [&](int i) { got = i; });
  const Vec2 at{150, 150};

  seat->set_seat("empty", "מקום פנוי", "", nullptr, false);
  ui.layout();
  EXPECT_TRUE(touch(at, true)) << "an untouchable seat still keeps the touch from what lies under it";
  touch(at, false);
  EXPECT_EQ(taps.n, 0);

  // The last argument is what makes the seat touchable; everything else is as before, so it alone
  // accounts for the tap.
  seat->set_seat("empty", "מקום פנוי", "", nullptr, true);
  touch(at, true);
  EXPECT_EQ(taps.n, 0) << "not on the press";
  touch(at, false);
  EXPECT_EQ(taps.n, 1);
  EXPECT_EQ(got, 5);
  touch(at, false);
  EXPECT_EQ(taps.n, 1) << "a release without a press";
}

// Reuses one seat for all rows, so a face left over from the row before would show. Empty and
// blocked seats both count as empty; of the kinds tried, only a human who is still waiting is a
// ghost, not a guest in the same state.
TEST_F(PtTest, SeatFaceFollowsTheKind) {
  auto* seat = place(std::make_unique<Pt::Seat>(EM, 0), {0, 0}, {110, 120});
  const struct {
    const char* kind;
    const char* state;
    bool empty;
    bool ghost;
  } cases[] = {
      {"empty", "", true, false},          {"blocked", "", true, false},
      {"human", "ממתין...", false, true},  {"human", "מחובר", false, false},
      {"guest", "ממתין...", false, false}, {"me", "מחובר", false, false},
  };
  for (const auto& c : cases) {
    seat->set_seat(c.kind, "x", c.state, nullptr, false);
    EXPECT_EQ(seat->face().empty, c.empty) << c.kind;
    EXPECT_EQ(seat->face().ghost, c.ghost) << c.kind << " " << c.state;
  }
}

TEST_F(PtTest, SwitchTogglesOnACompletedPressUnlessDisabled) {
  auto* sw = place(std::make_unique<Pt::Switch>(EM, "Sw"), {100, 100}, {400, 56});
  std::vector<bool> seen;
  sw->toggled.connect(*sw, [&](bool on) { seen.push_back(on); });
  ui.layout();
  // The middle of the switch, which spans 100 to 500 across and 100 to 156 down. Starting off, two
  // taps report on and then off.
  tap({300, 128});
  tap({300, 128});
  EXPECT_EQ(seen, (std::vector<bool>{true, false}));
  // Turned on before disabling, so a tap that got through would show both as a change to off and
  // as a third report.
  sw->set_on(true);
  EXPECT_EQ(seen.size(), 2u) << "set_on is quiet";
  sw->set_disabled(true);
  tap({300, 128});
  EXPECT_TRUE(sw->is_on());
  EXPECT_EQ(seen.size(), 2u);
}

TEST_F(PtTest, LevelBtnDimsOnlyWhenLockedAndOff) {
  // Drawn alone over black: the star's gold shows its alpha.
  auto* on = place(std::make_unique<Pt::LevelBtn>(EM, "On"), {0, 0}, {120, 70});
  auto* off = place(std::make_unique<Pt::LevelBtn>(EM, "Off"), {200, 0}, {120, 70});
  on->stars = off->stars = 1;
  // Both are locked, so any difference in the stars comes from being on or off.
  on->locked = off->locked = true;
  on->set_on(true);
  off->set_on(false);
  const auto image = shoot();
  // The height without the lip: 70 - 4 = 66, so the star is sampled at 0.32 of that, row 21, at
  // the middle of each button.
  const float body = 70 - 0.2f * EM;
  const auto star_on = pixel(image, {60, 0.32f * body});
  const auto star_off = pixel(image, {260, 0.32f * body});
  // ffb02e at full strength over the gold box, at 0.62 over the soft one: the dimmed star is paler.
  EXPECT_NEAR(star_on[0], 0xff, 3);
  EXPECT_NEAR(star_on[2], 0x2e, 12);
  // Blue tells the two apart: the gold has little of it (0x2e is 46), so a faded star lets the
  // box's paler colour raise it. Red is already full in the gold and would hardly move.
  EXPECT_GT(star_off[2], star_on[2] + 40);
}

TEST_F(PtTest, PainterEdgeCases) {
  auto* item = place(std::make_unique<qv::ui::Control>("Item"), {0, 0}, {720, 1280});
  const auto flat = checker(32, 32);
  // A full copy of the picture with its pixels intact, so a refusal can rest only on the height.
  auto no_height = std::make_shared<qv::render::Image>(*flat);
  no_height->height = 0;
  // Starts true so that the false expected below also proves the callback ran.
  bool drew_flat = true;
  // Captures the test's locals by reference, so the drawing must happen while they are alive,
  // inside shoot.
  item->on_draw = [&](qv::render::Canvas& canvas) {
    PtDraw::BoxOptions box;
    box.stops = {{0, {1, 0, 0, 1}}, {1, {1, 0, 0, 1}}};
    box.shadow_size = 10;
    box.edge_h = 10;
    box.radius = 4;
    PtDraw::paint_box(canvas, {200, 13.5f}, box);  // body 3.5 high: nothing, shadow and lip included
    // Moves the second box to y 200 to 260. Less the lip of 10 its body is 50 high, so the sample
    // at y 220 falls on its red.
    canvas.push_transform(qv::render::Transform2D::translation({0, 200}));
    PtDraw::paint_box(canvas, {200, 60}, box);
    canvas.pop_transform();
    drew_flat = PtDraw::draw_portrait_circle(canvas, {400, 400}, 60, no_height.get(), EM);
    PtDraw::draw_portrait_circle(canvas, {400, 600}, 60, nullptr, EM, 0.6f);
    PtDraw::draw_portrait_circle(canvas, {400, 800}, 60, flat.get(), EM);
  };
  const auto image = shoot("party-painter.png");
  EXPECT_EQ(pixel(image, {100, 6}), (std::array<int, 4>{0, 0, 0, 255})) << "a box too low to paint";
  // Just below the low box, where its shadow of 10 would reach if it were painted.
  EXPECT_EQ(pixel(image, {100, 20}), (std::array<int, 4>{0, 0, 0, 255}));
  EXPECT_GT(pixel(image, {100, 220})[0], 240) << "a box tall enough paints";
  EXPECT_FALSE(drew_flat) << "a picture of height 0 is refused";
  // Refused, the circle shows the silhouette: its head colour c99a6a above the centre.
  const auto head = pixel(image, {400, 400 - 0.18f * (60 - 0.16f * EM)});
  EXPECT_NEAR(head[0], 0xc9, 3);
  EXPECT_NEAR(head[1], 0x9a, 3);
  // At alpha 0.6 over black every part is at 0.6: white ring disc, then the backdrop, then the head.
  const auto faint = pixel(image, {400, 600 - 0.18f * (60 - 0.16f * EM)});
  // Each part blends over the one below it: the ring gives 153, the backdrop 153 + 61.2 = 214.2,
  // and the head 120.6 + 85.7 = 206.3. Fading the finished picture as a whole would give 120.6
  // instead.
  const double ring = 0.6 * 255, backdrop = 0.6 * 0xff + 0.4 * ring, head_red = 0.6 * 0xc9 + 0.4 * backdrop;
  EXPECT_NEAR(faint[0], head_red, 4);
  // A usable picture fills the circle with its blue.
  EXPECT_GT(pixel(image, {400, 800})[2], 200);
}

}  // namespace
}  // namespace qavrin
