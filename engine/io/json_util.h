// JSON at the edges: parsing outside text and dumping without exceptions, and coercions that read a value of
// whatever type arrived (a server reply, a config file) as the type the caller needs, with a default.
//
// Coercion rules, the same for every to_*():
// - null, arrays and objects give the default (to_text too: it is not a serializer; use dump_json).
// - Numbers convert; out-of-range values clamp to the target's range, NaN gives the default, and doubles
//   truncate toward zero when an integer is wanted (2.9 -> 2, -2.9 -> -2).
// - Bools read as 1/0 for numbers, "true"/"false" for text.
// - Texts that hold a whole number ("42", " -7 ", "2.5", "1e3") read as that number; any other text ("",
//   "42abc", "0x10", "nan") gives the default. to_bool accepts only "true" and "false".
#pragma once

#include <concepts>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>

#include "engine/core/error.h"
#include "engine/core/json.h"

namespace qv::io {

// The defaults suit what a peer sends us (a request body, a hub frame, a server reply): our own messages hold
// a few dozen keys and a few hundred values, so the caps leave a wide margin while bounding the work one
// hostile text can cause. Manifests pass MANIFEST_JSON_LIMITS.
struct JsonLimits {
  std::size_t max_bytes = 64u << 20;  // longer text is refused before it is parsed
  int max_depth = 256;                // arrays and objects nested deeper than this are refused
  std::size_t max_keys = 4096;        // an object with more keys than this is refused
  std::size_t max_values = 65536;     // a text with more values (of any kind, at any depth) is refused
};

// For the live manifests and the tool that writes them: their asset tables are objects keyed by id with
// thousands of entries. Their byte caps (4 MiB) bound them first: no text that short holds 2^20 keys or 2^23
// values, so these caps only keep the parse from being the limit.
inline constexpr JsonLimits MANIFEST_JSON_LIMITS = {
    .max_bytes = 64u << 20, .max_keys = 1u << 20, .max_values = 1u << 23};

// Never throws, and costs time linear in the text's length whatever its shape (duplicate keys are found
// through a hash index, not by scanning the object). Broken text gives an error that says where and why
// ("line 1, column 5: ..."); so does text beyond the limits, found before any more of it is built. A key
// given twice keeps its first place and its last value.
Result<Json> parse_json(std::string_view text, const JsonLimits& limits = {});

// Copies every key of the object `from` into `into` (made an object when it is not one): a key `into` holds
// already takes the new value in its old place, a new key goes last. Linear in the two sizes, where key by
// key assignment into an ordered object scans it for every key. Nothing happens when `from` is not an object.
void merge_object(Json& into, const Json& from);

// Compact when indent < 0. Never throws: invalid UTF-8 in strings becomes U+FFFD, non-finite numbers "null".
// Non-ASCII text is written as UTF-8, not escaped.
std::string dump_json(const Json& json, int indent = -1);

std::int64_t to_int64(const Json& json, std::int64_t fallback = 0);
int to_int(const Json& json, int fallback = 0);
// Numbers as they are (a NaN stays NaN); numeric texts parsed; see the rules above.
double to_double(const Json& json, double fallback = 0.0);
// Texts as they are; numbers in their shortest exact form, integral values without ".0" (3.0 -> "3");
// bools "true"/"false"; non-finite numbers, null, arrays and objects give the default.
std::string to_text(const Json& json, std::string_view fallback = "");
// Bools as they are; numbers are true when nonzero (NaN gives the default); texts "true"/"false".
bool to_bool(const Json& json, bool fallback = false);

// One step of a get_path(): an object key or an array index.
class JsonKey {
 public:
  JsonKey(std::string_view key) : _key(key) {}
  JsonKey(const char* key) : _key(key) {}
  JsonKey(const std::string& key) : _key(key) {}
  template <std::integral I>
  requires(!std::same_as<I, bool>) JsonKey(I index)
      : _index(index < 0 ? NOT_AN_INDEX : static_cast<std::size_t>(index)), _is_index(true) {}

  const Json* step(const Json& json) const;

 private:
  static constexpr std::size_t NOT_AN_INDEX = static_cast<std::size_t>(-1);
  std::string_view _key;
  std::size_t _index = 0;
  bool _is_index = false;
};

// The value at the end of a path of keys and indexes, or a null value when any step is missing or meets the
// wrong type, so that `to_int(get_path(reply, "user", "age"), 0)` never throws.
// NOTE: the result borrows from json (or from a static null); keep json alive while you use it.
const Json& get_path(const Json& json, std::initializer_list<JsonKey> path);
template <class... K>
const Json& get_path(const Json& json, const K&... keys) {
  return get_path(json, {JsonKey(keys)...});
}

}  // namespace qv::io
