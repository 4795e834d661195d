/*
 * Shows the avatar editor, a doll preview beside tabbed controls, and carries each choice to the
 * hub. A press calls a setter of the model; if it accepts, _changed() restarts the save countdown,
 * rebuilds the preview and repaints. process() runs the countdown down to _flush(), which sends
 * the model's messages and hands the refused ones back to it. The panel is rebuilt from the model
 * at each _paint(), so its tiles and swatches hold no state of their own. A sent outfit counts as
 * unconfirmed until the hub answers it, and goes again once the link is back.
 */
#include "shell/avatar/avatar_screen.h"

#include <algorithm>
#include <memory>
#include <utility>
#include <vector>

#include "engine/render/canvas.h"
#include "engine/ui/container.h"
#include "engine/ui/flow_container.h"
#include "engine/ui/scroll_container.h"
#include "kit/doll/doll.h"
#include "kit/doll/doll_skin.h"
#include "kit/hub_protocol.h"
#include "kit/icons.h"
#include "kit/live.h"
#include "kit/page/frame.h"
#include "kit/page/tile.h"
#include "kit/palette.h"
#include "kit/ui.h"
#include "shell/avatar/preview.h"
#include "shell/hub.h"
#include "shell/word_rule.h"

namespace qavrin {
namespace {

using qv::render::Canvas;
using qv::render::Color;
using qv::render::Vec2;
using qv::ui::ButtonState;
using qv::ui::SizeFlags;

constexpr float SPLIT_GAP = 12;
constexpr Vec2 PREVIEW_MIN{300, 300};
constexpr float PREVIEW_SHARE = 1.0f;
// The two shares matter only as a ratio: a row 872 wide leaves 860 beside the gap, of which the
// preview gets 860 * 1 / 2.15 = 400 and the controls 460.
constexpr float CONTROLS_SHARE = 1.15f;
constexpr int TAB_FONT = 30;
constexpr Vec2 TAB_MIN{120, 64};
constexpr int NOTE_FONT = 24;
constexpr int SECTION_FONT = 30;
constexpr float ROW_GAP = 10;
constexpr float LAYER_GAP = 8;
constexpr Vec2 HAIR_TILE{150, 150};
constexpr int HAIR_TILE_FONT = 24;
constexpr Vec2 ITEM_TILE{150, 140};
constexpr int NONE_TILE_FONT = 24;
constexpr int ITEM_TILE_FONT = 22;
constexpr int LAYER_FONT = 26;
constexpr Vec2 LAYER_MIN{130, 56};
constexpr int VISIBLE_FONT = 28;
constexpr Vec2 VISIBLE_MIN{200, 60};
constexpr float SWATCH_SIDE = 72;
constexpr float SWATCH_RADIUS = 18;
constexpr float SWATCH_PICKED_BORDER = 6;
constexpr float SWATCH_BORDER = 3;
constexpr float MARK_RADIUS = 17;
// Measured to the centre of the mark: with a radius of 17 it stays 7 clear of the tile's top and
// right edges.
constexpr float MARK_INSET = 24;
constexpr Color PICKED_GOLD = palette::TITLE_GOLD;
constexpr Color RING_DARK{0.1f, 0.06f, 0.16f, 0.85f};

// Paired with TABS by index in ready(), so both lists need the same order and length.
constexpr std::string_view TAB_WORDS[] = {"שיער", "עור", "בגדים"};

// Lays its two children (the preview, then the controls) out along one axis: a column while it is at least
// as high as wide, else a row, the preview taking PREVIEW_SHARE of the room and the controls CONTROLS_SHARE,
// neither less than its minimum.
class SplitBox : public qv::ui::Container {
 public:
  SplitBox() : qv::ui::Container("Split") {}
  // Read from the present size, so the answer can change with each resize; a square box counts as
  // stacked.
  bool is_stacked() const { return size().y >= size().x; }

 protected:
  // Takes the larger of the children's minimums on each axis, without summing them or adding the
  // gap, as the axis they share depends on the size the box ends up with. layout_children()
  // therefore has to cope with a box too short for both.
  Vec2 content_minimum_size() const override {
    std::vector<Vec2> mins;
    for_each_visible([&](const qv::ui::Control& c) { mins.push_back(c.minimum_size()); });
    Vec2 m{0, 0};
    for (Vec2 v : mins)
      m = {std::max(m.x, v.x), std::max(m.y, v.y)};
    return m;
  }
  void layout_children() override {
    std::vector<qv::ui::Control*> parts;
    for_each_visible([&](qv::ui::Control& c) { parts.push_back(&c); });
    // While one of the two is hidden or not yet added, nothing is placed.
    if (parts.size() != 2) return;
    const bool stacked = is_stacked();
    const float length = (stacked ? size().y : size().x) - SPLIT_GAP;
    const float first_min = stacked ? parts[0]->minimum_size().y : parts[0]->minimum_size().x;
    const float second_min = stacked ? parts[1]->minimum_size().y : parts[1]->minimum_size().x;
    float first = std::max(first_min, length * PREVIEW_SHARE / (PREVIEW_SHARE + CONTROLS_SHARE));
    // Gives up preview room for the controls, but never below the preview's own minimum. With 860
    // to share, a first guess of 400 and a preview minimum of 300, controls that need 500 push the
    // preview to 360. If they need 600, the preview stops at 300 and the controls get 560.
    first = std::min(first, std::max(first_min, length - second_min));
    // The floor of 0 covers a box smaller than the preview's minimum, where the rest would be
    // negative.
    const float second = std::max(0.0f, length - first);
    if (stacked) {
      fit_child_in_rect(*parts[0], {0, 0, size().x, first});
      fit_child_in_rect(*parts[1], {0, first + SPLIT_GAP, size().x, second});
    } else {
      // Right to left: the preview on the right, the controls on the left.
      fit_child_in_rect(*parts[0], {size().x - first, 0, first, size().y});
      fit_child_in_rect(*parts[1], {0, 0, second, size().y});
    }
  }
};

// Works in both directions because the tab buttons outlive a repaint: the one that was held must
// get its plain face back when another tab opens.
void show_held(qv::ui::Button& button, bool held) {
  if (!held) {
    for (ButtonState state : {ButtonState::Normal, ButtonState::Hover, ButtonState::Pressed})
      button.clear_style(state);
    for (ButtonState state : {ButtonState::Normal, ButtonState::Hover})
      button.set_font_color(state, palette::INK);
    return;
  }
  const qv::ui::StyleBox face = Ui::box(palette::PRESSED_PINK, palette::WHITE);
  for (ButtonState state : {ButtonState::Normal, ButtonState::Hover, ButtonState::Pressed})
    button.set_style(state, face);
  for (ButtonState state : {ButtonState::Normal, ButtonState::Hover})
    button.set_font_color(state, palette::WHITE);
}

// The tick of a tile that shows the current choice, near its top right corner. The painter's centre lies
// at half the tile's width, so the width is twice its x.
void selected_mark(Canvas& ci, Vec2 c) {
  // For a tile 150 wide the centre is at x = 75, so the mark lands at 150 - 24 = 126, 24 below the
  // top.
  const Vec2 at{2 * c.x - MARK_INSET, MARK_INSET};
  ci.draw_circle(at, MARK_RADIUS, palette::WHITE);
  Icons::check(ci, at, 0.7f * MARK_RADIUS, palette::TICK_GREEN);
}

// The returned painter owns the glyph, since it runs long after this function has returned.
// `selected` is fixed at the time of the call, so a new choice shows only once the tile is built
// again. The mark is drawn second to lie over the glyph.
Tile::Painter marked(Tile::Painter glyph, bool selected) {
  return [glyph = std::move(glyph), selected](Canvas& ci, Vec2 c, float r) {
    glyph(ci, c, r);
    if (selected) selected_mark(ci, c);
  };
}

// The row belongs to `into`; the pointer is only for filling it and must not be kept past the next
// _paint(), which clears the panel.
qv::ui::FlowContainer* wrapping_row(qv::ui::VBox& into, float gap, std::string name) {
  auto row = std::make_unique<qv::ui::FlowContainer>(std::move(name));
  row->set_h_separation(gap);
  row->set_v_separation(gap);
  row->set_alignment(qv::ui::BoxAlignment::Center);
  row->set_layout_direction(qv::ui::LayoutDirection::Rtl);
  row->set_h_size_flags(SizeFlags::Fill);
  return into.add_child(std::move(row));
}

// Only the border tells the current colour from the others, since the face is the colour itself.
// The caller connects the button and adds it to a row.
std::unique_ptr<qv::ui::Button> swatch(std::uint32_t rgb, bool picked, std::string name) {
  auto button = std::make_unique<qv::ui::Button>("", std::move(name));
  button->set_custom_minimum_size({SWATCH_SIDE, SWATCH_SIDE});
  qv::ui::StyleBox face = qv::ui::StyleBox::flat(palette::rgb(rgb));
  face.corner_radius = qv::render::CornerRadii::all(SWATCH_RADIUS);
  face.border_width = qv::render::BorderWidths::all(picked ? SWATCH_PICKED_BORDER : SWATCH_BORDER);
  face.border_color = picked ? PICKED_GOLD : palette::WHITE;
  button->set_styles(face);
  button->set_press_feedback(qv::ui::PressFeedback::On);
  WordRule::mark_titled(*button);
  return button;
}

}  // namespace

AvatarScreen::AvatarScreen() : qv::ui::Control("AvatarScreen") {}

AvatarScreen::~AvatarScreen() = default;

// Must come before ready(), which loads the model, connects the hub's signals and hands the live
// service to the preview once; a later call repeats none of that.
void AvatarScreen::set_services(const Services& services) {
  _hub = services.hub;
  _live = services.live;
}

Hub* AvatarScreen::hub() const {
  return _hub.get();
}

Live* AvatarScreen::live() const {
  return _live.get();
}

// Empty until ready() has made the label.
std::string AvatarScreen::note() const {
  return _note ? _note->text() : std::string();
}

bool AvatarScreen::is_stacked() const {
  // SplitBox is known only in this file, so the member has to be cast back to it. Before ready()
  // there is no box and the answer is false.
  const auto* split = dynamic_cast<const SplitBox*>(_split);
  return split && split->is_stacked();
}

void AvatarScreen::ready() {
  set_name("AvatarScreen");
  if (Hub* hub = _hub.get()) {
    // Loaded before anything is painted, because the widgets below take their first state from the
    // model.
    _model.load_me(hub->me_data());
    hub->message.connect(*this, [this](const qv::Json& m) { _on_hub_message(m); });
    hub->status_changed.connect(*this, [this](HubStatus) { _on_hub_status(); });
    hub->social_error.connect(*this, [this](const std::string& code) {
      // A guest's outfit is never stored: waiting for its answer would only send it again.
      if (code == hub_protocol::err::NEED_PASS) _outfit_unacked = false;
    });
  } else {
    // An empty record gives the device copy if there is a usable one, else the defaults, so the
    // editor also works without a hub.
    _model.load_me(qv::Json::object());
  }

  FrameParts frame = Frame::build(*this, std::string(TITLE), std::string(CLOSE_WORD));
  frame.close->pressed.connect(*this, [this] { _close(); });
  // The frame's own scroll area is not used: the controls bring one of their own, so that the
  // preview stays in place while they scroll. Only its parent column is needed, to hold the split.
  frame.scroll->hide();
  auto* column = dynamic_cast<qv::ui::Control*>(frame.scroll->parent());
  auto split = std::make_unique<SplitBox>();
  split->set_v_size_flags(SizeFlags::ExpandFill);
  split->set_h_size_flags(SizeFlags::Fill);
  _split = column->add_child(std::move(split));

  auto preview = std::make_unique<Preview>();
  preview->set_live(_live.get());
  preview->set_custom_minimum_size(PREVIEW_MIN);
  // Has to be added before the controls: SplitBox takes its first child for the preview, both for
  // its share of the room and for its side.
  _preview = _split->add_child(std::move(preview));

  auto* controls = _split->add_child(std::make_unique<qv::ui::VBox>("Controls"));
  controls->set_separation(Frame::COLUMN_SEPARATION);
  _tabs = controls->add_child(std::make_unique<qv::ui::HBox>("Tabs"));
  _tabs->set_layout_direction(qv::ui::LayoutDirection::Rtl);
  _tabs->set_separation(Frame::TOP_SEPARATION);
  for (std::size_t i = 0; i < std::size(TABS); ++i) {
    auto tab = Ui::button(std::string(TAB_WORDS[i]), TAB_FONT);
    // _paint() finds the open tab by this name, so the prefix must stay the same in both places.
    tab->set_name("Tab_" + std::string(TABS[i]));
    tab->set_custom_minimum_size(TAB_MIN);
    tab->set_h_size_flags(SizeFlags::ExpandFill);
    const std::string id(TABS[i]);
    // Switching tabs only repaints; it changes no choice and so starts no save.
    tab->pressed.connect(*this, [this, id] {
      _tab = id;
      _paint();
    });
    _tabs->add_child(std::move(tab));
  }
  _note = controls->add_child(Ui::label("", NOTE_FONT, palette::MINT));
  _note->set_name("Note");
  // Holds 32 of height while the note is empty, so the panel below does not jump when the text
  // comes and goes.
  _note->set_custom_minimum_size({0, NOTE_FONT + 8});
  auto* panel = controls->add_child(std::make_unique<qv::ui::ScrollContainer>("Panel"));
  panel->set_v_size_flags(SizeFlags::ExpandFill);
  _panel_body = panel->add_child(std::make_unique<qv::ui::VBox>("PanelBody"));
  _panel_body->set_separation(Frame::BODY_SEPARATION);
  _panel_body->set_h_size_flags(SizeFlags::Fill);

  // Called directly and not through _changed(), so opening the screen starts no countdown. An
  // outfit taken from the device copy is pending all the same and leaves with the next _flush().
  _paint();
  _preview->build_look(_model.look());
}

void AvatarScreen::process(double dt_s) {
  // A negative countdown means that no save is waiting. With 0.010 left, a frame of 0.016 takes it
  // to -0.006 and the save goes out in that frame.
  if (_countdown_s < 0) return;
  _countdown_s -= dt_s;
  if (_countdown_s < 0) _flush();
}

void AvatarScreen::_on_hub_message(const qv::Json& m) {
  const std::string t = m.value("t", "");
  if (t != "ofs" && t != "look") return;
  _model.on_server(m);
  // Only an outfit is tracked as unconfirmed, so the answer to a "look" leaves the mark alone.
  if (t == "ofs") _outfit_unacked = false;
}

void AvatarScreen::_on_hub_status() {
  const Hub* hub = _hub.get();
  if (!hub || hub->status() != HubStatus::Online) return;
  // Back online: what the old link may have swallowed goes again, with what never left.
  if (_outfit_unacked) _model.mark_outfit_pending();
  // This also takes changes whose countdown is still running; _flush() stops it, so they are not
  // sent a second time when it would have ended.
  if (_model.has_pending()) _flush();
}

void AvatarScreen::_flush() {
  // Stopped before the hub is looked up, so that process() does not come back here while there is
  // none.
  _countdown_s = -1;
  Hub* hub = _hub.get();
  // Leaves before _model.flush(), which would clear the pending marks with nobody to send to.
  if (!hub) return;
  std::vector<qv::Json> messages = _model.flush();
  std::vector<qv::Json> unsent;
  bool any_sent = false;
  for (qv::Json& m : messages) {
    // Each message is tried on its own, in the order flush() gave, so a refused one does not hold
    // back those after it.
    if (hub->send_msg(m)) {
      any_sent = true;
      const std::string t = m.value("t", "");
      // Set on sending and cleared by the hub's answer: a link can accept a message and still drop
      // before it arrives.
      if (t == "ofs") _outfit_unacked = true;
      // Only a look that left is handed over; a refused one passes here again when it is retried.
      if (t == "look") hub->take_own_look(m);
    } else {
      unsent.push_back(std::move(m));
    }
  }
  // No new countdown starts for these. They wait for the next change, for the link to come back or
  // for the screen to close.
  _model.keep_pending(unsent);
  // "Saved" only for what left; a save the link refused shows nothing.
  if (_note && !messages.empty()) _note->set_text(any_sent ? std::string(SAVED) : std::string());
}

void AvatarScreen::_close() {
  // Lets a second press of the close button pass without another save or another `closed`.
  if (_closing) return;
  _closing = true;
  // Sends what the countdown was still holding back, since nothing may call process() once the
  // screen is closed.
  _flush();
  if (_preview) _preview->abandon();
  // Comes last because whoever listens may remove the screen; nothing here should touch its
  // members afterwards.
  closed.emit();
}

// The one way from a model setter to the screen. A refused value, such as a press on the tile
// already chosen, neither restarts the countdown nor repaints.
void AvatarScreen::_changed(bool accepted) {
  if (!accepted) return;
  // Each accepted change starts the full wait anew, so a quick run of presses ends in one save.
  _countdown_s = SAVE_AFTER_S;
  // An earlier "saved" no longer holds for the choice now shown.
  if (_note) _note->set_text("");
  if (_preview) _preview->build_look(_model.look());
  _paint();
}

// Restyles the tabs in place but builds the panel anew, so each mark and border matches the model
// after a change.
void AvatarScreen::_paint() {
  if (!_panel_body) return;
  for (const auto& node : _tabs->children()) {
    if (auto* tab = dynamic_cast<qv::ui::Button*>(node.get())) show_held(*tab, tab->name() == "Tab_" + _tab);
  }
  // Queued and not deleted on the spot, because _paint() also runs from the pressed handler of a
  // button among these children.
  _panel_body->queue_free_children();
  if (_tab == "skin") {
    _paint_skin();
  } else if (_tab == "clothes") {
    _paint_clothes();
  } else {
    // Any value of _tab other than the two above shows the hair.
    _paint_hair();
  }
}

void AvatarScreen::_section(std::string_view title) {
  _panel_body->add_child(Ui::label(std::string(title), SECTION_FONT, palette::LILAC));
}

void AvatarScreen::_paint_hair() {
  _section("תסרוקת");
  auto* styles = wrapping_row(*_panel_body, ROW_GAP, "HairStyles");
  for (const AvatarModel::Choice& style : AvatarModel::HAIR_STYLES) {
    const bool none = style.id.empty();
    auto glyph = [none](Canvas& ci, Vec2 c, float r) {
      if (none) {
        ci.draw_ring({c.x, c.y + 0.25f * r}, 0.55f * r, 0.75f * r, palette::INK);
      } else {
        ci.draw_circle({c.x, c.y + 0.25f * r}, 0.75f * r, palette::INK);
      }
      // With y pointing down, 3.4 to 6.02 radians runs over the top of the circle. The middle is
      // 4.71, straight up, so the band lies evenly on both sides.
      ci.draw_arc({c.x, c.y + 0.25f * r}, 1.05f * r, 3.4f, 6.02f, 0.32f * r, palette::PRESSED_PINK,
                  qv::render::LineCap::Round);
    };
    auto tile = Tile::make(std::string(style.word), marked(glyph, _model.hs() == style.id), HAIR_TILE,
                           HAIR_TILE_FONT);
    // The id of no hair is empty and would leave the name as a bare "Hair_".
    tile->set_name("Hair_" + std::string(none ? "none" : style.id));
    const std::string id(style.id);
    tile->pressed.connect(*this, [this, id] { _changed(_model.set_hair(id)); });
    styles->add_child(std::move(tile));
  }
  // Without hair there is nothing to colour. The model keeps its hair colour, so the same swatch
  // is picked when hair returns.
  if (_model.hs().empty()) return;
  _section("צבע שיער");
  auto* colours = wrapping_row(*_panel_body, ROW_GAP, "HairColors");
  for (int i = 0; i < AvatarModel::HAIR_COLOR_COUNT; ++i) {
    // The index is what the model stores, so Doll::HAIR_COLORS needs at least HAIR_COLOR_COUNT
    // entries, and reordering them would recolour saved avatars.
    auto button = swatch(doll::Doll::HAIR_COLORS[i], i == _model.hair_c(), "HairC_" + std::to_string(i));
    button->pressed.connect(*this, [this, i] { _changed(_model.set_hair_color(i)); });
    colours->add_child(std::move(button));
  }
}

void AvatarScreen::_paint_skin() {
  _section("גוון עור");
  auto* tones = wrapping_row(*_panel_body, ROW_GAP, "SkinTones");
  for (int i = 0; i < AvatarModel::SKIN_COUNT; ++i) {
    // As with the hair, the saved value is the position in SKIN_TONES, which must hold at least
    // SKIN_COUNT tones.
    auto button = swatch(doll::SKIN_TONES[i], i == _model.skin(), "Skin_" + std::to_string(i));
    button->pressed.connect(*this, [this, i] { _changed(_model.set_skin(i)); });
    tones->add_child(std::move(button));
  }
}

// Goes from the layers to the open layer's items and then, only if it wears one, to the visibility
// button and the colours.
void AvatarScreen::_paint_clothes() {
  _section("שכבה");
  auto* layers = wrapping_row(*_panel_body, LAYER_GAP, "Layers");
  for (std::string_view layer : AvatarModel::LAYERS) {
    auto button = Ui::button(std::string(AvatarModel::layer_word(layer)), LAYER_FONT);
    button->set_name("Layer_" + std::string(layer));
    button->set_custom_minimum_size(LAYER_MIN);
    show_held(*button, layer == _open_layer);
    const std::string id(layer);
    // Opening a layer changes nothing in the outfit, so it repaints without going through
    // _changed().
    button->pressed.connect(*this, [this, id] {
      _open_layer = id;
      _paint();
    });
    layers->add_child(std::move(button));
  }

  const std::string worn = _model.worn_on(_open_layer);
  _section(AvatarModel::layer_word(_open_layer));
  auto* items = wrapping_row(*_panel_body, ROW_GAP, "Items");
  auto cross = [](Canvas& ci, Vec2 c, float r) { Icons::close(ci, c, 0.8f * r, palette::CROSS_RED); };
  auto none = Tile::make("בלי", marked(cross, worn.empty()), ITEM_TILE, NONE_TILE_FONT);
  none->set_name("Item_none");
  // An empty item takes the garment off. On a layer that is already bare the model refuses it, and
  // the press does nothing.
  none->pressed.connect(*this, [this] { _changed(_model.wear(_open_layer, "")); });
  items->add_child(std::move(none));
  for (std::string_view item : AvatarModel::layer_items(_open_layer)) {
    // The disc shows the colour the item would have when worn, whether or not it is on now.
    const Color colour = palette::rgb(_model.color_of(item));
    auto disc = [colour](Canvas& ci, Vec2 c, float r) {
      ci.draw_circle(c, 0.85f * r, colour);
      ci.draw_ring(c, 0.85f * r, r, RING_DARK);
    };
    auto tile = Tile::make(std::string(AvatarModel::item_word(item)), marked(disc, worn == item), ITEM_TILE,
                           ITEM_TILE_FONT);
    tile->set_name("Item_" + std::string(item));
    const std::string id(item);
    tile->pressed.connect(*this, [this, id] { _changed(_model.wear(_open_layer, id)); });
    items->add_child(std::move(tile));
  }
  // Visibility and colour both concern the garment on the layer, so a bare layer ends here.
  if (worn.empty()) return;

  const bool shown = _model.is_visible(_open_layer);
  auto visible = Ui::button(shown ? "מוצג" : "מוסתר", VISIBLE_FONT);
  visible->set_name("Visible");
  visible->set_custom_minimum_size(VISIBLE_MIN);
  visible->set_h_size_flags(SizeFlags::ShrinkCenter);
  // Asks for the opposite of what was painted; the repaint after an accepted press makes a new
  // button with the new state.
  visible->pressed.connect(*this, [this, shown] { _changed(_model.set_visible(_open_layer, !shown)); });
  _panel_body->add_child(std::move(visible));

  _section("צבע");
  auto* colours = wrapping_row(*_panel_body, ROW_GAP, "Colors");
  const std::uint32_t current = _model.color_of(worn);
  // Stays -1 when the garment's colour is not in the palette, such as 0x123456 from a loaded
  // outfit: any 24-bit colour is accepted there. No swatch is then marked.
  int picked = -1;
  for (std::size_t i = 0; i < AvatarModel::PALETTE.size(); ++i) {
    if (AvatarModel::PALETTE[i] == current) picked = static_cast<int>(i);
  }
  for (std::size_t i = 0; i < AvatarModel::PALETTE.size(); ++i) {
    const std::uint32_t rgb = AvatarModel::PALETTE[i];
    auto button = swatch(rgb, static_cast<int>(i) == picked, "Col_" + std::to_string(i));
    // The item and the colour are copied into the handler, which runs after this function's locals
    // are gone. Only the main colour changes; the model keeps the trim.
    button->pressed.connect(*this, [this, worn, rgb] { _changed(_model.set_color(worn, rgb)); });
    colours->add_child(std::move(button));
  }
}

}  // namespace qavrin
