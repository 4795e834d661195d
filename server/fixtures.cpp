#include "server/fixtures.h"

#include <string_view>

namespace qavrin::server {

void seed_fixtures(Store& store) {
  // The test-server record's fields, in the order the record shows them; "wsOrigin" is a single text.
  constexpr std::string_view FIELDS[] = {"redeem", "joins", "wsOrigin", "soc", "avatar",
                                         "tts",    "textfix", "gvy",    "party"};
  for (std::string_view field : FIELDS)
    store.set_stat(field, field == "wsOrigin" ? qv::Json("") : qv::Json::array());
}

}  // namespace qavrin::server
