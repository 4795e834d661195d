/*
 * Builds the home screen in code: a centred column with the title, status lines, tiles and account
 * buttons, plus corner and banner controls laid over it and a busy overlay on top. It decides
 * nothing itself: taps leave as signals, and its owner pushes texts and counts in through the
 * setters. A change between portrait and landscape resizes the existing controls in place, using
 * the one flag _wide that tile building also reads.
 */
#include "shell/home.h"

#include <array>
#include <cmath>
#include <memory>
#include <string>

#include "engine/render/canvas.h"
#include "engine/ui/color_rect.h"
#include "engine/ui/panel.h"
#include "kit/page/tile.h"
#include "kit/palette.h"
#include "kit/pictogram.h"
#include "kit/text_sizes.h"
#include "kit/ui.h"

namespace qavrin {
namespace {

using qv::render::Canvas;
using qv::render::Color;
using qv::render::Vec2;
using qv::ui::Preset;

// Portrait and landscape sizes: a wide screen is 720 high and must hold the banner above the column.
constexpr Vec2 TILE_SIZE{212, 220};
// Lower by 40 than the portrait tile, which frees height on the short side of a wide screen.
constexpr Vec2 TILE_SIZE_WIDE{200, 180};
// Three portrait tiles of 212 and two gaps of 18 take 672 across, which fits a width of 720 with
// 24 left on each side.
constexpr float TILE_SEPARATION = 18;
constexpr float EDGE = 20;
constexpr Vec2 FRIENDS_BUTTON_SIZE{170, 72};
constexpr float BADGE_OVERLAP = 18;  // how far the badge reaches over the friends button's corner
constexpr float BANNER_TOP_WIDE = 12;
constexpr float BANNER_HEIGHT_WIDE = 70;
// The friends button spans 20 to 92 from the top, so 112 leaves a gap of 20 under it.
constexpr float BANNER_TOP = 112;  // below the friends button: a narrow screen leaves no room beside it

constexpr Color FAINT{1, 1, 1, 0.45f};
constexpr Color SEA = palette::rgb(0x4fb3e8);
constexpr Color SAND = palette::rgb(0xf2d48a);
constexpr Color PALM = palette::rgb(0x2e9e5b);
constexpr Color LAVA_RED = palette::rgb(0xe8452c);
constexpr Color LAVA_ORANGE = palette::rgb(0xff9a2e);

using Pictogram::at;
using Pictogram::box_at;
using Pictogram::PI;
using Pictogram::rounded;

// An open book: two pages on a spine.
void paint_school(Canvas& ci, Vec2 c, float r) {
  const Color ink = palette::INK;
  // The side mirrors the horizontal coordinates, so one outline serves the left page and the right
  // one. Coordinates are in units of r around the centre c, with y pointing down.
  for (float side : {-1.0f, 1.0f}) {
    const std::array page{at(c, r, 0, -0.55f), at(c, r, side * 0.95f, -0.75f), at(c, r, side * 0.95f, 0.6f),
                          at(c, r, 0, 0.8f)};
    ci.draw_polygon(page, palette::WHITE);
    ci.draw_polyline(page, 0.1f * r, ink, qv::render::LineCap::Round, qv::render::PathEnds::Closed);
    for (float y : {-0.3f, 0.0f, 0.3f})
      ci.draw_line(at(c, r, side * 0.2f, y - 0.02f), at(c, r, side * 0.75f, y - 0.12f), 0.07f * r, ink,
                   qv::render::LineCap::Round);
  }
}

// An island: a sand hill on the sea with a palm.
void paint_island(Canvas& ci, Vec2 c, float r) {
  // 16 steps need 17 points, as both ends of the arc are included.
  constexpr int STEPS = 16;
  std::array<Vec2, STEPS + 1> hill;  // on the stack: tiles repaint every frame
  for (int i = 0; i <= STEPS; ++i) {
    const float a = PI * static_cast<float>(i) / STEPS;
    // Half an ellipse from left to right: i = 0 gives (-0.9, 0.55), i = 8 the top at (0, 0.1), and
    // i = 16 gives (0.9, 0.55).
    hill[i] = at(c, r, -std::cos(a) * 0.9f, 0.55f - std::sin(a) * 0.45f);
  }
  ci.draw_polygon(hill, SAND);
  // The sea starts at 0.55, exactly the foot of the hill, and is wider than it by 0.15 on each
  // side.
  ci.draw_rect({c.x - 1.05f * r, c.y + 0.55f * r, 2.1f * r, 0.3f * r}, SEA);
  ci.draw_line(at(c, r, 0.05f, 0.15f), at(c, r, 0.15f, -0.55f), 0.14f * r, palette::rgb(0x9a6b3f),
               qv::render::LineCap::Round);
  // Four leaves from the top of the trunk. Negative angles point up, and the added 0.15 makes the
  // outer ones droop: at -1.9 the tip ends about 0.18 above the trunk's top, at -2.6 just 0.03
  // above it.
  for (float a : {-2.6f, -1.9f, -1.2f, -0.5f}) {
    const Vec2 top = at(c, r, 0.15f, -0.55f);
    ci.draw_line(top, {top.x + std::cos(a) * 0.6f * r, top.y + std::sin(a) * 0.35f * r + 0.15f * r},
                 0.14f * r, PALM, qv::render::LineCap::Round);
  }
}

// A flame over a lava pool.
void paint_lava(Canvas& ci, Vec2 c, float r) {
  // One outline at several scales. Each inner flame shrinks around y = 0.25 and also moves up a
  // little: at scale 0.6 the shift is 0.2 * 0.4 = 0.08.
  auto flame = [&](float scale, Color col) {
    constexpr int STEPS = 24;
    std::array<Vec2, STEPS> pts;
    for (int i = 0; i < STEPS; ++i) {
      const float t = 2 * PI * static_cast<float>(i) / STEPS;
      // A drop with its point up: round at the bottom, pulled to a tip at the top.
      const float x = std::sin(t) * 0.55f * (1 - 0.5f * (1 - std::cos(t)) * 0.5f);
      // The upper half is stretched from 0.75 to 1, so at full scale the flame reaches from y =
      // 1.0 at the bottom up to -0.75.
      const float y = std::cos(t) * 0.75f + (std::cos(t) < 0 ? std::cos(t) * 0.25f : 0);
      pts[i] = at(c, r, x * scale, 0.25f + y * scale - 0.2f * (1 - scale));
    }
    ci.draw_polygon(pts, col);
  };
  // Largest first, since each later flame is painted over the one before.
  flame(1.0f, LAVA_RED);
  flame(0.6f, LAVA_ORANGE);
  flame(0.28f, palette::rgb(0xffe08a));
  // Painted last to cover the foot of the flame: the pool spans 0.78 to 1.06 and the flame ends at
  // 1.0. The radius is half the height, which makes round ends.
  rounded(ci, box_at(c, r, -1.0f, 0.78f, 2.0f, 0.28f), 0.14f * r, LAVA_RED);
}

// One row per tile: the id goes out with tile_pressed, while the node name is how the tile is
// found in the tree. The painter is a plain function, so the table can be constexpr.
struct TileSpec {
  std::string_view id;
  const char* node_name;
  const char* word;
  void (*paint)(Canvas&, Vec2, float);
};
// Kept in reading order: the row is laid out right to left, so the first entry stands at the right
// edge.
constexpr std::array<TileSpec, 3> TILES{{
    {Home::TILE_SCHOOL, "Web_school", "בית הספר", paint_school},
    {Home::TILE_ISLAND, "Tile_island", "אי החיות", paint_island},
    {Home::TILE_LAVA, "Tile_lava", "הרצפה היא לבה", paint_lava},
}};

std::unique_ptr<qv::ui::Button> small_button(std::string word, const char* name) {
  auto b = Ui::button(std::move(word), text_size::SMALL_BUTTON);
  b->set_name(name);
  return b;
}

}  // namespace

// The screen comes first because the later calls write to controls it creates. The busy overlay is
// added after it and so lies on top. The last two calls give a valid signed-out state before the
// owner has set anything.
Home::Home() : qv::ui::Control("Home") {
  set_anchors_and_offsets_preset(Preset::FullRect);
  set_theme(Ui::theme());
  // This control fills the whole window, so it must not take taps itself.
  set_mouse_filter(qv::ui::MouseFilter::Ignore);
  _build_screen();
  _build_busy();
  rebuild_tiles();
  set_who("", Account::SignedOut);
  set_friends("", 0);
}

void Home::_build_screen() {
  auto [root, column] = Ui::screen(palette::PAGE_BG);
  root->set_name("HomeScreen");
  // The tree takes ownership of root here; column points to a node inside it and stays usable.
  _screen = add_child(std::move(root));

  _title = column->add_child(Ui::label(std::string(TITLE), text_size::home::TITLE, palette::TITLE_GOLD));
  _title->set_name("Title");
  _who = column->add_child(Ui::label("", text_size::home::WHO));
  _who->set_name("Who");
  _friends = column->add_child(Ui::label("", text_size::home::FRIENDS, palette::MINT));
  _friends->set_name("FriendsLine");

  _tiles = column->add_child(std::make_unique<qv::ui::HBox>("Tiles"));
  _tiles->set_layout_direction(qv::ui::LayoutDirection::Rtl);
  _tiles->set_separation(TILE_SEPARATION);
  _tiles->set_alignment(qv::ui::BoxAlignment::Center);

  auto* row = column->add_child(std::make_unique<qv::ui::HBox>("AccountRow"));
  row->set_layout_direction(qv::ui::LayoutDirection::Rtl);
  row->set_separation(TILE_SEPARATION);
  row->set_alignment(qv::ui::BoxAlignment::Center);
  _account = row->add_child(small_button("", "Account"));
  // Inner buttons are relayed as signals of Home, so the owner need not know the controls.
  // Connecting with *this ties the handler to Home's lifetime.
  _account->pressed.connect(*this, [this] { account_pressed.emit(); });
  _parents = row->add_child(small_button("הורים", "Parents"));
  _parents->pressed.connect(*this, [this] { parents_pressed.emit(); });

  // A child of the screen and not of the column, so the corner position does not depend on what
  // the column holds.
  _friends_btn = _screen->add_child(small_button("חברים", "FriendsBtn"));
  _friends_btn->set_custom_minimum_size(FRIENDS_BUTTON_SIZE);
  _friends_btn->set_anchors_and_offsets_preset(Preset::TopRight, EDGE);
  _friends_btn->pressed.connect(*this, [this] { friends_pressed.emit(); });

  auto badge = std::make_unique<qv::ui::Panel>("FriendsBadge");
  qv::ui::StyleBox face = Ui::box(palette::BADGE_RED, palette::WHITE);
  face.border_width = qv::render::BorderWidths::all(3);
  face.corner_radius = qv::render::CornerRadii::all(20);
  face.content_margin = {.left = 12, .top = 2, .right = 12, .bottom = 4};
  face.shadow_size = 0;
  badge->set_style(face);
  // The badge overlaps the friends button and would otherwise swallow taps meant for it.
  badge->set_mouse_filter(qv::ui::MouseFilter::Ignore);
  badge->set_custom_minimum_size({40, 40});
  _badge_count = badge->add_child(Ui::label("", text_size::home::BADGE));
  _badge_count->set_outline_size(0);
  _badge = _screen->add_child(std::move(badge));
  _badge->set_anchors_preset(Preset::TopRight);
  _badge->set_h_grow_direction(qv::ui::GrowDirection::Begin);
  // -(20 + 170 - 18) = -172 from the right edge. The button's left edge lies at -190, so the badge
  // covers 18 of it.
  const float badge_right = -(EDGE + FRIENDS_BUTTON_SIZE.x - BADGE_OVERLAP);
  _badge->set_offset(qv::ui::Side::Right, badge_right);
  // Equal left and right offsets ask for zero width, so the content and the minimum of 40 decide
  // it. Growing towards the beginning keeps the right edge fixed when the count gets longer.
  _badge->set_offset(qv::ui::Side::Left, badge_right);
  _badge->set_offset(qv::ui::Side::Top, EDGE - 10);
  _badge->hide();

  _version = _screen->add_child(Ui::label("", text_size::home::VERSION, FAINT));
  _version->set_name("VersionLabel");
  _version->set_h_align(qv::ui::HAlign::Left);
  _version->set_outline_size(0);
  _version->set_anchors_and_offsets_preset(Preset::BottomLeft, EDGE);

  _banner = _screen->add_child(Ui::button(std::string(BANNER_TEXT), text_size::home::BANNER));
  _banner->set_name("UpdateBanner");
  _banner->set_anchors_preset(Preset::CenterTop);
  _banner->set_h_grow_direction(qv::ui::GrowDirection::Both);
  _banner->hide();
  _banner->pressed.connect(*this, [this] { banner_pressed.emit(); });
  // Applies sizes to the title and banner at once. There are no tiles yet, so its loop finds
  // nothing, and rebuild_tiles() picks the right size by itself.
  _fit_shape();
}

void Home::_build_busy() {
  auto [root, column] = Ui::screen(palette::SCREEN_DIM);
  root->set_name("Busy");
  // Looks up the dimming layer by name to give it the busy overlay's own opacity; if it is not
  // found, the colour from Ui::screen() stays.
  if (auto* dim = dynamic_cast<qv::ui::ColorRect*>(root->get_node("Dim"))) {
    Color c = palette::SCREEN_DIM;
    c.a = palette::BUSY_DIM_ALPHA;
    dim->set_color(c);
  }
  _busy_message = column->add_child(Ui::label("", text_size::home::BUSY));
  _busy_message->set_name("Message");
  auto* back = column->add_child(small_button(std::string(BUSY_BACK), "Back"));
  // Only hides the overlay: the work that showed it goes on.
  back->pressed.connect(*this, [this] { hide_busy(); });
  _busy = add_child(std::move(root));
  _busy->hide();
}

// Old tiles are queued for freeing and not destroyed at once, so a rebuild can be started from a
// tile's own handler.
void Home::rebuild_tiles() {
  _tiles->queue_free_children();
  for (const TileSpec& spec : TILES) {
    auto* tile = _tiles->add_child(
        Tile::make(spec.word, spec.paint, _wide ? TILE_SIZE_WIDE : TILE_SIZE, text_size::home::TILE));
    tile->set_name(spec.node_name);
    // The id is copied into the closure as a string, so the handler does not depend on the loop
    // variable.
    tile->pressed.connect(*this, [this, id = std::string(spec.id)] { tile_pressed.emit(id); });
  }
}

// A square window counts as portrait because the comparison is strict. Resizes that keep the
// orientation return early and touch no control.
void Home::size_changed() {
  const bool wide = size().x > size().y;
  if (wide == _wide) return;
  _wide = wide;
  _fit_shape();
}

// Changes the existing controls and does not rebuild them, so tile nodes and their connections
// survive a rotation. What depends on the orientation has to be set here, as size_changed() calls
// nothing else.
void Home::_fit_shape() {
  _title->set_font_size(_wide ? text_size::home::TITLE_WIDE : text_size::home::TITLE);
  _banner->set_offset(qv::ui::Side::Top, _wide ? BANNER_TOP_WIDE : BANNER_TOP);
  _banner->set_custom_minimum_size(
      {Ui::BUTTON_MIN_WIDTH, _wide ? BANNER_HEIGHT_WIDE : Ui::BUTTON_MIN_HEIGHT});
  const Vec2 tile_size = _wide ? TILE_SIZE_WIDE : TILE_SIZE;
  for (const auto& child : _tiles->children()) {
    auto* tile = dynamic_cast<qv::ui::Button*>(child.get());
    // A child that is not a button is left alone.
    if (!tile) continue;
    tile->set_custom_minimum_size(tile_size);
    // The word keeps to the lower part of the tile, as Tile lays it out for its size.
    for (qv::ui::ButtonState state : {qv::ui::ButtonState::Normal, qv::ui::ButtonState::Hover,
                                      qv::ui::ButtonState::Pressed, qv::ui::ButtonState::Disabled}) {
      // Each state has a style of its own, so all four are copied, changed and set back. Missing
      // one would make the word jump when the tile is hovered or pressed.
      qv::ui::StyleBox style = tile->style(state);
      // The margin is a share of the tile's height, so it must follow the change between 220 and
      // 180.
      style.content_margin.top = Tile::WORD_TOP * tile_size.y;
      tile->set_style(state, style);
    }
  }
}

// The line is shown as given; the account state decides just the button's word, and the owner has
// to keep the two in step.
void Home::set_who(std::string line, Account account) {
  _who->set_text(std::move(line));
  _account->set_text(account == Account::SignedIn ? "התפריט שלי" : "התחברות");
}

void Home::set_friends(std::string line, int badge) {
  // An empty line takes no room, so the column stays clear of the banner on a wide screen.
  _friends->set_visible(!line.empty());
  // Moved after the emptiness test above, as the string must not be read once it has been given
  // away.
  _friends->set_text(std::move(line));
  // Zero and negative counts clear the text and hide the badge.
  _badge_count->set_text(badge > 0 ? std::to_string(badge) : "");
  _badge->set_visible(badge > 0);
}

void Home::set_version(std::string text) {
  _version->set_text(std::move(text));
}

// The text replaces the default one given when the banner was built.
void Home::show_banner(std::string text) {
  _banner->set_text(std::move(text));
  _banner->show();
}

void Home::show_busy(std::string message) {
  // The text is set before the overlay appears, so an old message is not shown with it.
  set_busy_message(std::move(message));
  _busy->show();
}

// Changes the text without showing the overlay, so progress reported after the player pressed back
// does not bring it up again.
void Home::set_busy_message(std::string message) {
  _busy_message->set_text(std::move(message));
}

void Home::hide_busy() {
  _busy->hide();
}

bool Home::is_busy_shown() const {
  return _busy->is_visible();
}

}  // namespace qavrin
