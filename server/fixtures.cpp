#include "server/fixtures.h"

#include <string>
#include <string_view>

#include "server/store.h"

namespace qavrin::server {

namespace {

constexpr bool all_tokens_have_the_token_length() {
  for (const fixtures::Kid& kid : fixtures::KIDS) {
    if (kid.tok.size() != fixtures::TOKEN_LENGTH) return false;
  }
  return true;
}
static_assert(all_tokens_have_the_token_length(), "every fixture token is 48 characters long");
static_assert(fixtures::WEBSITE_CODE.size() == 12 && fixtures::TYPED_CODE.size() == 12);
static_assert(fixtures::APP_CODE.size() == 32);

KidAccount account_of(const fixtures::Kid& kid) {
  KidAccount a;
  a.pid = kid.pid;
  a.tok = kid.tok;
  a.name = kid.name;
  a.password = kid.password;
  a.ch = kid.ch;
  a.fam = kid.fam;
  a.ace = kid.ace;
  a.approval = kid.approval;
  a.gombi = kid.gombi;
  return a;
}

}  // namespace

void seed_fixtures(Store& store) {
  // The test-server record's fields, in the order the record shows them; "wsOrigin" is a single text.
  constexpr std::string_view FIELDS[] = {"redeem", "joins",   "wsOrigin", "soc",  "avatar",
                                         "tts",    "textfix", "gvy",      "party"};
  for (std::string_view field : FIELDS)
    store.set_stat(field, field == "wsOrigin" ? qv::Json("") : qv::Json::array());

  AccountBook& book = store.accounts();
  for (const fixtures::Kid& kid : fixtures::KIDS)
    book.put_account(account_of(kid));
  book.put_sign_in_code(std::string(fixtures::WEBSITE_CODE), std::string(fixtures::WEBSITE_KID.pid));
}

}  // namespace qavrin::server
