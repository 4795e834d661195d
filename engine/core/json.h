// qv::Json is the one dictionary type of the engine and the app: nlohmann's ordered JSON keeps key order, so
// what we write reads back in the order it was built. Parsing and coercion helpers live in io/json_util.h.
#pragma once

#include <nlohmann/json.hpp>

namespace qv {

using Json = nlohmann::ordered_json;

// The value types a handler of Json::sax_parse's events names in its callbacks; handlers derive from it.
struct JsonEventTypes {
  using number_integer_t = Json::number_integer_t;
  using number_unsigned_t = Json::number_unsigned_t;
  using number_float_t = Json::number_float_t;
  using string_t = Json::string_t;
  using binary_t = Json::binary_t;
};

}  // namespace qv
