// qv::Json is the one dictionary type of the engine and the app: nlohmann's ordered JSON keeps key order, so
// what we write reads back in the order it was built. Parsing and coercion helpers live in io/json_util.h.
#pragma once

#include <nlohmann/json.hpp>

namespace qv {

using Json = nlohmann::ordered_json;

}  // namespace qv
