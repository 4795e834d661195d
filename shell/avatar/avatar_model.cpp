/*
 * Keeps a player's hair, skin and clothes, takes changes to them and turns the changes into
 * messages for the server. load_me fills the state from the player's record, or from the device
 * copy when the record has no outfit. Each setter returns true and raises a pending flag only for
 * a real change; flush turns the flags into messages and clears them, keep_pending raises them
 * again for messages that did not go out, and on_server takes in the answers. _base and _human
 * hold the records as received, so that fields unknown here go back with the next message.
 */
#include "shell/avatar/avatar_model.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "engine/io/files.h"
#include "engine/io/json_util.h"
#include "engine/io/user_data.h"
#include "kit/doll/doll.h"
#include "kit/doll/doll_skin.h"

namespace qavrin {
namespace {

using qv::Json;

constexpr std::string_view TOP_ITEMS[] = {"tee", "teet", "sweater", "rash", "rashs", "vest", "vestw"};
constexpr std::string_view UNDER_ITEMS[] = {"tank"};
constexpr std::string_view OUTER_ITEMS[] = {"jacket"};
constexpr std::string_view BOTTOM_ITEMS[] = {"pants"};
constexpr std::string_view SOCKS_ITEMS[] = {"socks"};
constexpr std::string_view SHOES_ITEMS[] = {"shoes"};
constexpr std::string_view GLOVES_ITEMS[] = {"gloves"};
constexpr std::string_view SWIM_ITEMS[] = {"swims", "trunks", "wetsuit", "hero"};
// In the order of AvatarModel::LAYERS, because layer_index gives one index for both; the assertion
// below checks the number of entries but not their order.
constexpr std::span<const std::string_view> LAYER_ITEMS[] = {
    TOP_ITEMS, UNDER_ITEMS, OUTER_ITEMS, BOTTOM_ITEMS, SOCKS_ITEMS, SHOES_ITEMS, GLOVES_ITEMS, SWIM_ITEMS};
static_assert(std::size(LAYER_ITEMS) == AvatarModel::LAYERS.size());

constexpr AvatarModel::Choice ITEM_WORDS[] = {
    {"tee", "חולצת טי"},        {"teet", "חולצה צמודה"},       {"sweater", "סריג צמוד"},
    {"rash", "חולצת גלישה"},    {"rashs", "גלישה קצרה"},       {"vest", "גופייה"},
    {"vestw", "גופייה רחבה"},   {"tank", "גופייה תחתונה"},     {"jacket", "מעיל"},
    {"pants", "טייץ"},          {"socks", "גרביים"},           {"shoes", "נעליים"},
    {"gloves", "כפפות"},        {"swims", "בגד ים עם כתפיות"}, {"trunks", "מכנס ים"},
    {"wetsuit", "חליפת צלילה"}, {"hero", "חליפת גיבורי-על"},
};

constexpr std::pair<std::string_view, std::string_view> DEFAULT_WORN[] = {
    {"top", "tee"}, {"bottom", "pants"}, {"shoes", "shoes"}};

int layer_index(std::string_view layer) {
  const auto& layers = AvatarModel::LAYERS;
  const auto it = std::ranges::find(layers, layer);
  return it == layers.end() ? -1 : static_cast<int>(it - layers.begin());
}

// The integer of a number that lies in [lo, hi]; nothing for any other value (texts, bools, NaN, fractions
// outside the range, numbers too large for the type).
std::optional<std::int64_t> integer_in(const Json& value, std::int64_t lo, std::int64_t hi) {
  if (!value.is_number()) return std::nullopt;
  const double d = value.get<double>();
  if (!std::isfinite(d)) return std::nullopt;
  // Fractions are cut toward zero before the range check: with [0, 6], 6.9 gives 6 and -0.5 gives
  // 0, while 7.0 is refused.
  const double t = std::trunc(d);
  if (t < static_cast<double>(lo) || t > static_cast<double>(hi)) return std::nullopt;
  if (value.is_number_integer()) {
    // A double cannot hold every 64-bit integer, so the check above may have seen a rounded value;
    // an integer is read again and compared exactly.
    const std::int64_t i = qv::io::to_int64(value);
    if (i < lo || i > hi) return std::nullopt;
    return i;
  }
  return static_cast<std::int64_t>(t);
}

std::optional<std::int64_t> revision_of(const Json& value) {
  return integer_in(value, 0, AvatarModel::MAX_REV);
}

}  // namespace

std::span<const std::string_view> AvatarModel::layer_items(std::string_view layer) {
  const int i = layer_index(layer);
  return i < 0 ? std::span<const std::string_view>() : LAYER_ITEMS[i];
}

bool AvatarModel::is_layer(std::string_view layer) {
  return layer_index(layer) >= 0;
}

bool AvatarModel::is_item(std::string_view item) {
  return std::ranges::any_of(LAYER_ITEMS,
                             [&](auto items) { return std::ranges::find(items, item) != items.end(); });
}

std::string_view AvatarModel::layer_word(std::string_view layer) {
  const int i = layer_index(layer);
  return i < 0 ? layer : LAYER_WORD[i];
}

std::string_view AvatarModel::item_word(std::string_view item) {
  for (const Choice& c : ITEM_WORDS) {
    if (c.id == item) return c.word;
  }
  return item;
}

bool AvatarModel::is_hair_style(std::string_view id) {
  return std::ranges::any_of(HAIR_STYLES, [&](const Choice& c) { return c.id == id; });
}

AvatarModel::AvatarModel() {
  reset_defaults();
}

void AvatarModel::reset_defaults() {
  _hs = DEFAULT_HAIR;
  _hair_c = DEFAULT_HAIR_COLOR;
  _skin = doll::DEFAULT_SKIN;
  _worn.clear();
  for (const auto& [layer, item] : DEFAULT_WORN)
    _worn.emplace(layer, item);
  _vis.clear();
  _col.clear();
}

void AvatarModel::load_me(const Json& me) {
  reset_defaults();
  static const Json EMPTY = Json::object();
  const Json& record = me.is_object() ? me : EMPTY;
  const Json& human = qv::io::get_path(record, "prof", "human");
  _human = human.is_object() ? human : Json::object();

  // The human record's style goes before the one beside it. A style not in HAIR_STYLES is passed
  // over, so an unknown first value still lets the second count.
  for (const Json* hs : {&qv::io::get_path(_human, "hs"), &qv::io::get_path(record, "hs")}) {
    if (hs->is_string() && is_hair_style(hs->get<std::string>())) {
      _hs = hs->get<std::string>();
      break;
    }
  }
  if (auto c = integer_in(qv::io::get_path(_human, "hairC"), 0, HAIR_COLOR_COUNT - 1))
    _hair_c = static_cast<int>(*c);
  if (auto s = integer_in(qv::io::get_path(_human, "skin"), 0, SKIN_COUNT - 1)) _skin = static_cast<int>(*s);

  const Json& of = qv::io::get_path(record, "of");
  // Without a stored outfit the device copy stands in for it. With one, its skin is applied after
  // the human record's and wins when the two differ.
  if (!of.is_object() || of.empty()) {
    _read_device_copy();
  } else {
    _rev = revision_of(qv::io::get_path(of, "rev")).value_or(0);
    const Json& o = qv::io::get_path(of, "o");
    if (o.is_object()) {
      _base = o;
      _apply_outfit(o);
    }
  }
  _pending_look = false;
  _pending_human = false;
}

void AvatarModel::_apply_outfit(const Json& o) {
  if (o.contains("skin")) {
    if (auto s = integer_in(o["skin"], 0, SKIN_COUNT - 1)) _skin = static_cast<int>(*s);
  }
  const Json& wd = qv::io::get_path(o, "wd");
  if (!wd.is_object()) return;
  const Json& worn = qv::io::get_path(wd, "worn");
  // An absent or empty map keeps the clothes already set. Otherwise the map replaces them whole,
  // and a layer it does not name ends up bare.
  if (worn.is_object() && !worn.empty()) {
    _worn.clear();
    for (const auto& [layer, item] : worn.items()) {
      if (!item.is_string() || !is_layer(layer)) continue;
      const std::string id = item.get<std::string>();
      const auto items = layer_items(layer);
      // An empty id is kept, as it means a bare layer. An item that belongs to another layer is
      // dropped.
      if (id.empty() || std::ranges::find(items, id) != items.end()) _worn[layer] = id;
    }
  }
  const Json& vis = qv::io::get_path(wd, "vis");
  if (vis.is_object()) {
    for (const auto& [layer, on] : vis.items()) {
      if (!is_layer(layer) || !on.is_number()) continue;
      _vis[layer] = qv::io::to_int(on, 1) == 0 ? 0 : 1;
    }
  }
  const Json& col = qv::io::get_path(wd, "col");
  if (col.is_object()) {
    for (const auto& [item, pair] : col.items()) {
      // A pair is [main, trim], where trim may be null or missing: [255, null] sets main to 255
      // and no trim. A trim out of range drops the whole pair, main included.
      if (!is_item(item) || !pair.is_array() || pair.empty() || pair.size() > 2) continue;
      const auto main = integer_in(pair[0], 0, MAX_COLOR);
      if (!main) continue;
      Colors colors{static_cast<std::uint32_t>(*main), std::nullopt};
      if (pair.size() == 2 && !pair[1].is_null()) {
        const auto trim = integer_in(pair[1], 0, MAX_COLOR);
        if (!trim) continue;
        colors.trim = static_cast<std::uint32_t>(*trim);
      }
      _col[item] = colors;
    }
  }
}

// A file that cannot be read or parsed leaves the state as it was. One that can is marked pending,
// so the next flush offers it to the server.
void AvatarModel::_read_device_copy() {
  auto text = qv::io::read_file(qv::io::user_path(FILE_NAME), MAX_FILE_BYTES);
  if (!text) return;
  auto parsed = qv::io::parse_json(*text, {.max_bytes = MAX_FILE_BYTES, .max_depth = 16});
  if (!parsed || !parsed->is_object()) return;
  _base = std::move(*parsed);
  _apply_outfit(_base);
  _pending_outfit = true;
}

bool AvatarModel::set_hair(std::string_view id) {
  if (!is_hair_style(id) || id == _hs) return false;
  _hs = id;
  _pending_look = true;
  return true;
}

bool AvatarModel::set_hair_color(int index) {
  if (index < 0 || index >= HAIR_COLOR_COUNT || index == _hair_c) return false;
  _hair_c = index;
  _pending_human = true;
  return true;
}

bool AvatarModel::set_skin(int index) {
  if (index < 0 || index >= SKIN_COUNT || index == _skin) return false;
  _skin = index;
  // The skin tone is part of both the human record and the outfit, so both messages are due.
  _pending_human = true;
  _pending_outfit = true;
  return true;
}

bool AvatarModel::wear(std::string_view layer, std::string_view item) {
  if (!is_layer(layer)) return false;
  const auto items = layer_items(layer);
  if (!item.empty() && std::ranges::find(items, item) == items.end()) return false;
  // An empty item takes the clothes off. On a layer that is already bare this is no change, as
  // worn_on gives an empty string for a missing entry.
  if (worn_on(layer) == item) return false;
  _worn[std::string(layer)] = item;
  _pending_outfit = true;
  return true;
}

bool AvatarModel::set_visible(std::string_view layer, bool on) {
  if (!is_layer(layer) || is_visible(layer) == on) return false;
  _vis[std::string(layer)] = on ? 1 : 0;
  _pending_outfit = true;
  return true;
}

bool AvatarModel::set_color(std::string_view item, std::int64_t main) {
  if (main < 0 || main > MAX_COLOR) return false;
  const auto it = _col.find(std::string(item));
  if (it != _col.end() && it->second.main == main) return false;
  // An existing entry keeps its trim, as only main is written. An item without an entry gets one
  // even when main equals its default colour.
  Colors& colors = _col[std::string(item)];
  colors.main = static_cast<std::uint32_t>(main);
  _pending_outfit = true;
  return true;
}

std::string AvatarModel::worn_on(std::string_view layer) const {
  const auto it = _worn.find(std::string(layer));
  return it == _worn.end() ? std::string() : it->second;
}

bool AvatarModel::is_visible(std::string_view layer) const {
  const auto it = _vis.find(std::string(layer));
  return it == _vis.end() || it->second != 0;
}

std::uint32_t AvatarModel::color_of(std::string_view item) const {
  if (const auto it = _col.find(std::string(item)); it != _col.end()) return it->second.main;
  return doll::Doll::default_color(item).value_or(FALLBACK_COLOR);
}

Json AvatarModel::look() const {
  Json items = Json::array();
  Json colors = Json::object();
  for (std::string_view layer : LAYERS) {
    const std::string item = worn_on(layer);
    if (item.empty() || !is_visible(layer) || colors.contains(item)) continue;
    items.push_back(item);
    colors[item] = color_of(item);
  }
  return {{"body", BODY},     {"items", std::move(items)}, {"colors", std::move(colors)},
          {"hair", _hs},      {"hair_c", _hair_c},         {"skin", _skin},
          {"hair_base", true}};
}

Json AvatarModel::outfit() const {
  // Starts from the record last received or read, so its other keys survive; worn, vis and col are
  // written anew in full.
  Json o = _base.is_object() ? _base : Json::object();
  o["v"] = 1;
  Json wd = o.contains("wd") && o["wd"].is_object() ? o["wd"] : Json::object();
  Json worn = Json::object();
  Json vis = Json::object();
  for (std::string_view layer : LAYERS) {
    worn[std::string(layer)] = worn_on(layer);
    vis[std::string(layer)] = is_visible(layer) ? 1 : 0;
  }
  Json col = Json::object();
  for (const auto& [item, colors] : _col)
    col[item] = Json::array({colors.main, colors.trim ? Json(*colors.trim) : Json(nullptr)});
  wd["worn"] = std::move(worn);
  wd["vis"] = std::move(vis);
  wd["col"] = std::move(col);
  for (const char* kept : {"fab", "th"}) {
    if (!wd.contains(kept)) wd[kept] = Json::object();
  }
  o["wd"] = std::move(wd);
  o["skin"] = _skin;
  return o;
}

// The flags are cleared before anything is known to have arrived, so the caller must hand what it
// could not send to keep_pending, or those changes are not sent again.
std::vector<Json> AvatarModel::flush() {
  std::vector<Json> out;
  if (_pending_look) {
    _pending_look = false;
    out.push_back({{"t", "look"}, {"hs", _hs}});
  }
  if (_pending_human) {
    _pending_human = false;
    // A player whose me record has no human record has nowhere to keep a hair colour.
    if (!_human.empty()) {
      Json human = _human;
      human["hairC"] = _hair_c;
      human["skin"] = _skin;
      // The style travels in its own message, so an older one inside the human record is not sent
      // along.
      human.erase("hs");
      out.push_back({{"t", "look"}, {"human", std::move(human)}});
    }
  }
  if (_pending_outfit) {
    _pending_outfit = false;
    out.push_back({{"t", "ofs"}, {"o", outfit()}, {"base", _rev}});
    // Written at once, without waiting for the answer, so that the device copy does not depend on
    // the message arriving.
    save_local();
  }
  return out;
}

// Only the flags come back, not the messages: the next flush builds new ones from the current
// state, so edits made in between are included.
void AvatarModel::keep_pending(const std::vector<Json>& unsent) {
  for (const Json& m : unsent) {
    const std::string t = qv::io::to_text(qv::io::get_path(m, "t"));
    if (t == "ofs") _pending_outfit = true;
    if (t == "look" && m.contains("hs")) _pending_look = true;
    if (t == "look" && m.contains("human")) _pending_human = true;
  }
}

// Takes over the revision and the records but not the player's current choices, so an edit made
// while the answer was on its way is not undone. The next outfit is laid over the new _base.
void AvatarModel::on_server(const Json& m) {
  const std::string t = qv::io::to_text(qv::io::get_path(m, "t"));
  if (t == "ofs") {
    if (auto rev = revision_of(qv::io::get_path(m, "rev"))) _rev = *rev;
    const Json& o = qv::io::get_path(m, "o");
    if (o.is_object()) _base = o;
  } else if (t == "look") {
    const Json& human = qv::io::get_path(m, "human");
    if (human.is_object()) _human = human;
  }
}

// Stores what outfit() gives, the form _read_device_copy reads back; the chosen hair style and
// colour are not added to it. A failed write is ignored.
void AvatarModel::save_local() const {
  (void)qv::io::make_folders(qv::io::user_path(""));
  (void)qv::io::write_file_atomic(qv::io::user_path(FILE_NAME), qv::io::dump_json(outfit()));
}

}  // namespace qavrin
