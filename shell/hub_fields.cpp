/*
 * Reduces hub values of uncertain type to a text, an int or a borrowed reference: hub_field yields
 * the value or a null, hub_text decides what has a text, and hub_field_text chains the two, so a
 * missing field and an array both end as an empty text.
 */
#include "shell/hub_fields.h"

#include <cmath>

#include "engine/io/json_util.h"

namespace qavrin {

std::optional<std::string> hub_text(const qv::Json& value) {
  switch (value.type()) {
    case qv::Json::value_t::string:
      return value.get<std::string>();
    case qv::Json::value_t::number_integer:
    case qv::Json::value_t::number_unsigned:
    case qv::Json::value_t::boolean:
      return qv::io::to_text(value);
    case qv::Json::value_t::number_float:
      if (!std::isfinite(value.get<double>())) return std::nullopt;
      return qv::io::to_text(value);
    default:
      return std::nullopt;
  }
}

int hub_int(const qv::Json& value, int fallback) {
  // NOTE: to_int clamps before it converts and gives the fallback for NaN; texts are no integers here.
  if (!value.is_number()) return fallback;
  return qv::io::to_int(value, fallback);
}

const qv::Json& hub_field(const qv::Json& object, std::string_view key) {
  // One shared null that lives as long as the program, so the returned reference stays valid when
  // nothing was found.
  static const qv::Json none;
  if (!object.is_object()) return none;
  auto it = object.find(key);
  return it == object.end() ? none : *it;
}

std::string hub_field_text(const qv::Json& object, std::string_view key) {
  return hub_text(hub_field(object, key)).value_or("");
}

// An entry without a text never matches, not even an empty `text`: the list [12, null] has "12"
// but not "".
bool hub_has_text(const qv::Json& list, std::string_view text) {
  if (!list.is_array()) return false;
  for (const qv::Json& entry : list)
    if (hub_text(entry) == text) return true;
  return false;
}

}  // namespace qavrin
