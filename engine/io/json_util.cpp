#include "engine/io/json_util.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include <fmt/format.h>

namespace qv::io {
namespace {

// nlohmann's messages start with "[json.exception.parse_error.101] parse error at ..."; keep what follows.
std::string parse_error_reason(const char* what) {
  std::string_view text(what);
  if (auto close = text.find("] "); text.starts_with("[json.exception.") && close != std::string_view::npos) {
    text.remove_prefix(close + 2);
  }
  if (text.starts_with("parse error ")) text.remove_prefix(12);
  return std::string(text);
}

// Builds the tree from the parser's events. The library's own builder inserts every key through the ordered
// object's lookup, a scan of the keys so far, which makes an object of n keys cost n²/2 comparisons; here a
// key is appended to the object directly and duplicates are found through a hash index of the object's keys,
// made once the object is big enough for a scan to cost more than the index. Each event checks the limits,
// so hostile text stops as soon as it crosses one.
class TreeBuilder : public JsonEventTypes {
 public:
  explicit TreeBuilder(const JsonLimits& limits) : _limits(limits) {}

  bool null() { return add(Json(nullptr)) != nullptr; }
  bool boolean(bool value) { return add(Json(value)) != nullptr; }
  bool number_integer(number_integer_t value) { return add(Json(value)) != nullptr; }
  bool number_unsigned(number_unsigned_t value) { return add(Json(value)) != nullptr; }
  bool number_float(number_float_t value, const string_t&) { return add(Json(value)) != nullptr; }
  bool string(string_t& value) { return add(Json(std::move(value))) != nullptr; }
  bool binary(binary_t& value) { return add(Json::binary(std::move(value))) != nullptr; }

  bool start_object(std::size_t) { return open(Json::object()); }
  bool start_array(std::size_t) { return open(Json::array()); }
  bool end_object() { return close(); }
  bool end_array() { return close(); }

  bool key(string_t& key) {
    Level& level = _open.back();
    auto& members = members_of(level);
    if (members.size() >= _limits.max_keys && !find_key(level, key)) {
      return refuse(fmt::format("JSON object has more than {} keys", _limits.max_keys));
    }
    _key = std::move(key);
    return true;
  }

  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& e) {
    return refuse(parse_error_reason(e.what()));
  }

  Json& root() { return _root; }
  const std::string& error() const { return _error; }

 private:
  // Objects up to this size are searched by a scan, which is faster than hashing for them.
  static constexpr std::size_t SCAN_KEYS = 16;

  struct Level {
    Json* node;
    // Once the object outgrows a scan: the hash of each member's key, in member order, and an open-addressing
    // table of member places plus one (0: an empty slot), a power of two in size and at most half full.
    // Places rather than keys: the members' strings move whenever the object grows.
    std::vector<std::size_t> hashes;
    std::vector<std::size_t> slots;
  };

  // The vector under the ordered object: its own emplace() and operator[] would scan it for every key.
  static Json::object_t::Container& members_of(Level& level) {
    return level.node->get_ref<Json::object_t&>();
  }

  bool refuse(std::string reason) {
    if (_error.empty()) _error = std::move(reason);
    return false;
  }

  static std::size_t hash_of(std::string_view key) { return std::hash<std::string_view>{}(key); }

  // The place of `key` in the open object, if it holds it already.
  static std::optional<std::size_t> find_key(Level& level, const std::string& key) {
    auto& members = members_of(level);
    if (members.size() <= SCAN_KEYS) {
      for (std::size_t i = 0; i < members.size(); ++i) {
        if (members[i].first == key) return i;
      }
      return std::nullopt;
    }
    if (level.slots.empty()) {
      for (const auto& member : members)
        level.hashes.push_back(hash_of(member.first));
      fill_slots(level, 4 * SCAN_KEYS);
    }
    const std::size_t hash = hash_of(key);
    const std::size_t mask = level.slots.size() - 1;
    for (std::size_t at = hash & mask;; at = (at + 1) & mask) {
      const std::size_t slot = level.slots[at];
      if (slot == 0) return std::nullopt;
      if (level.hashes[slot - 1] == hash && members[slot - 1].first == key) return slot - 1;
    }
  }

  static void put_slot(Level& level, std::size_t place) {
    const std::size_t mask = level.slots.size() - 1;
    std::size_t at = level.hashes[place] & mask;
    while (level.slots[at] != 0)
      at = (at + 1) & mask;
    level.slots[at] = place + 1;
  }

  static void fill_slots(Level& level, std::size_t size) {
    while (size < 2 * level.hashes.size())
      size *= 2;
    level.slots.assign(size, 0);
    for (std::size_t place = 0; place < level.hashes.size(); ++place)
      put_slot(level, place);
  }

  // Indexes the member just appended, when the object is indexed already.
  static void index_last(Level& level) {
    if (level.slots.empty()) return;
    const auto& members = members_of(level);
    level.hashes.push_back(hash_of(members.back().first));
    if (2 * level.hashes.size() > level.slots.size()) {
      fill_slots(level, 2 * level.slots.size());
    } else {
      put_slot(level, level.hashes.size() - 1);
    }
  }

  // Puts a value where the parser is and gives its place, or nullptr when a limit refuses it.
  Json* add(Json value) {
    if (++_values > _limits.max_values) {
      refuse(fmt::format("JSON text has more than {} values", _limits.max_values));
      return nullptr;
    }
    if (_open.empty()) {
      _root = std::move(value);
      return &_root;
    }
    Level& level = _open.back();
    if (level.node->is_array()) {
      auto& items = level.node->get_ref<Json::array_t&>();
      items.push_back(std::move(value));
      return &items.back();
    }
    auto& members = members_of(level);
    if (auto place = find_key(level, _key)) {
      members[*place].second = std::move(value);
      return &members[*place].second;
    }
    members.emplace_back(std::move(_key), std::move(value));
    index_last(level);
    return &members.back().second;
  }

  bool open(Json container) {
    if (_open.size() >= static_cast<std::size_t>(std::max(_limits.max_depth, 0))) {
      return refuse(fmt::format("JSON nests deeper than {} levels", _limits.max_depth));
    }
    // A container inside another stays where it is until it closes: its parent grows only afterwards.
    Json* node = add(std::move(container));
    if (!node) return false;
    _open.push_back(Level{node, {}, {}});
    return true;
  }

  bool close() {
    _open.pop_back();
    return true;
  }

  const JsonLimits& _limits;
  Json _root;
  std::vector<Level> _open;
  std::string _key;
  std::size_t _values = 0;
  std::string _error;
};

std::string_view trim(std::string_view text) {
  constexpr std::string_view SPACE = " \t\r\n";
  auto first = text.find_first_not_of(SPACE);
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(SPACE) - first + 1);
}

// A text that is a whole integer, exactly; out-of-range integers clamp.
std::optional<std::int64_t> text_as_int64(std::string_view text) {
  std::int64_t value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (end != text.data() + text.size()) return std::nullopt;
  if (ec == std::errc::result_out_of_range) {
    return text.starts_with('-') ? std::numeric_limits<std::int64_t>::min()
                                 : std::numeric_limits<std::int64_t>::max();
  }
  if (ec != std::errc()) return std::nullopt;
  return value;
}

// A text that is a whole finite number in JSON-like notation. Beyond double's range it reads as an infinity
// (or zero for a tiny one), like the same digits would inside parsed JSON.
std::optional<double> text_as_double(std::string_view text) {
  double value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value, std::chars_format::general);
  if (text.empty() || end != text.data() + text.size()) return std::nullopt;
  if (ec == std::errc::result_out_of_range) {
    bool negative = text.starts_with('-');
    auto exponent = text.find_first_of("eE");
    bool tiny = exponent != std::string_view::npos && exponent + 1 < text.size() && text[exponent + 1] == '-';
    if (tiny) return negative ? -0.0 : 0.0;
    return negative ? -std::numeric_limits<double>::infinity() : std::numeric_limits<double>::infinity();
  }
  if (ec != std::errc() || !std::isfinite(value)) return std::nullopt;  // "nan", "inf" are not numbers here
  return value;
}

std::int64_t clamp_double_to_int64(double value, std::int64_t fallback) {
  if (std::isnan(value)) return fallback;
  // 2^63 is exact as a double; every double below it (and at or above -2^63) converts without overflow.
  constexpr double LIMIT = 9223372036854775808.0;
  if (value >= LIMIT) return std::numeric_limits<std::int64_t>::max();
  if (value <= -LIMIT) return std::numeric_limits<std::int64_t>::min();
  return static_cast<std::int64_t>(value);
}

}  // namespace

Result<Json> parse_json(std::string_view text, const JsonLimits& limits) {
  if (text.size() > limits.max_bytes) {
    return fail(
        fmt::format("JSON text is {} bytes, more than the {} allowed", text.size(), limits.max_bytes));
  }
  try {
    TreeBuilder builder(limits);
    if (!Json::sax_parse(text.begin(), text.end(), &builder)) {
      return fail(builder.error().empty() ? std::string("cannot parse JSON") : builder.error());
    }
    return std::move(builder.root());
  } catch (const Json::exception& e) {
    return fail(parse_error_reason(e.what()));
  } catch (const std::exception& e) {
    return fail(fmt::format("cannot parse JSON: {}", e.what()));
  }
}

void merge_object(Json& into, const Json& from) {
  if (!from.is_object()) return;
  if (!into.is_object()) into = Json::object();
  // The ordered object is a vector of pairs underneath: index its keys once, then place or append each.
  // NOTE: the index holds views of the keys, so the vector grows to its final size before any view is taken.
  using Pairs = Json::object_t::Container;
  auto& pairs = static_cast<Pairs&>(into.get_ref<Json::object_t&>());
  pairs.reserve(pairs.size() + from.size());
  std::unordered_map<std::string_view, std::size_t> place;
  place.reserve(pairs.size() + from.size());
  for (std::size_t i = 0; i < pairs.size(); ++i)
    place.emplace(pairs[i].first, i);
  for (const auto& [key, value] : from.items()) {
    if (auto it = place.find(key); it != place.end()) {
      pairs[it->second].second = value;
      continue;
    }
    pairs.emplace_back(key, value);
    place.emplace(pairs.back().first, pairs.size() - 1);
  }
}

std::string dump_json(const Json& json, int indent) {
  try {
    return json.dump(indent, ' ', false, Json::error_handler_t::replace);
  } catch (...) {
    // Only running out of memory gets here.
    return "null";
  }
}

std::int64_t to_int64(const Json& json, std::int64_t fallback) {
  switch (json.type()) {
    case Json::value_t::number_integer:
      return json.get<std::int64_t>();
    case Json::value_t::number_unsigned: {
      auto value = json.get<std::uint64_t>();
      constexpr auto MAX = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
      return value > MAX ? std::numeric_limits<std::int64_t>::max() : static_cast<std::int64_t>(value);
    }
    case Json::value_t::number_float:
      return clamp_double_to_int64(json.get<double>(), fallback);
    case Json::value_t::boolean:
      return json.get<bool>() ? 1 : 0;
    case Json::value_t::string: {
      std::string_view text = trim(json.get_ref<const std::string&>());
      if (auto whole = text_as_int64(text)) return *whole;
      if (auto number = text_as_double(text)) return clamp_double_to_int64(*number, fallback);
      return fallback;
    }
    default:
      return fallback;
  }
}

int to_int(const Json& json, int fallback) {
  std::int64_t value = to_int64(json, fallback);
  if (value > std::numeric_limits<int>::max()) return std::numeric_limits<int>::max();
  if (value < std::numeric_limits<int>::min()) return std::numeric_limits<int>::min();
  return static_cast<int>(value);
}

double to_double(const Json& json, double fallback) {
  switch (json.type()) {
    case Json::value_t::number_integer:
    case Json::value_t::number_unsigned:
    case Json::value_t::number_float:
      return json.get<double>();
    case Json::value_t::boolean:
      return json.get<bool>() ? 1.0 : 0.0;
    case Json::value_t::string:
      return text_as_double(trim(json.get_ref<const std::string&>())).value_or(fallback);
    default:
      return fallback;
  }
}

std::string to_text(const Json& json, std::string_view fallback) {
  switch (json.type()) {
    case Json::value_t::string:
      return json.get<std::string>();
    case Json::value_t::number_integer:
      return fmt::format("{}", json.get<std::int64_t>());
    case Json::value_t::number_unsigned:
      return fmt::format("{}", json.get<std::uint64_t>());
    case Json::value_t::number_float: {
      double value = json.get<double>();
      if (!std::isfinite(value)) return std::string(fallback);
      // Integral values print as integers while every integer near them is exact in a double (below 2^53).
      if (value == std::trunc(value) && std::fabs(value) < 9007199254740992.0) {
        return fmt::format("{}", static_cast<std::int64_t>(value));
      }
      return fmt::format("{}", value);  // shortest text that reads back as the same double
    }
    case Json::value_t::boolean:
      return json.get<bool>() ? "true" : "false";
    default:
      return std::string(fallback);
  }
}

bool to_bool(const Json& json, bool fallback) {
  switch (json.type()) {
    case Json::value_t::boolean:
      return json.get<bool>();
    case Json::value_t::number_integer:
    case Json::value_t::number_unsigned:
      return json.get<std::int64_t>() != 0;
    case Json::value_t::number_float: {
      double value = json.get<double>();
      return std::isnan(value) ? fallback : value != 0.0;
    }
    case Json::value_t::string: {
      const auto& text = json.get_ref<const std::string&>();
      if (text == "true") return true;
      if (text == "false") return false;
      return fallback;
    }
    default:
      return fallback;
  }
}

const Json* JsonKey::step(const Json& json) const {
  if (_is_index) {
    if (!json.is_array() || _index >= json.size()) return nullptr;
    return &json[_index];
  }
  if (!json.is_object()) return nullptr;
  auto it = json.find(_key);
  return it == json.end() ? nullptr : &*it;
}

const Json& get_path(const Json& json, std::initializer_list<JsonKey> path) {
  static const Json NULL_JSON;
  const Json* at = &json;
  for (const auto& key : path) {
    at = key.step(*at);
    if (!at) return NULL_JSON;
  }
  return *at;
}

}  // namespace qv::io
