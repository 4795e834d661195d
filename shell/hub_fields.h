// Reading the fields of family hub messages. The hub is an outside server, so every field may come with
// another type than the protocol names; these are the only readers the hub client and the social screens use,
// so that one value reads the same everywhere.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "engine/core/json.h"

namespace qavrin {

// An id, code or other text field: a text as it is, a number in its text form (12 and 12.0 give "12"), a flag
// as "true" or "false". Null, a missing field, arrays, objects and non-finite numbers have no text: nullopt.
std::optional<std::string> hub_text(const qv::Json& value);

// An integer field: numbers only, clamped to the int range before they are truncated toward zero (1e300 gives
// INT_MAX); anything else, NaN included, gives `fallback`.
int hub_int(const qv::Json& value, int fallback);

// A flag counts only when it is the JSON value true.
inline bool hub_flag(const qv::Json& value) {
  return value.is_boolean() && value.get<bool>();
}

// The field `key` of an object, or a null value when `object` is no object or lacks it. NOTE: the result
// borrows from `object`.
const qv::Json& hub_field(const qv::Json& object, std::string_view key);

// The text of the field `key` of an object as hub_text reads it; empty when it has none.
std::string hub_field_text(const qv::Json& object, std::string_view key);

// Whether `list` is an array with an entry whose text (as hub_text reads it) is `text`.
bool hub_has_text(const qv::Json& list, std::string_view text);

}  // namespace qavrin
