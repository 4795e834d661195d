/*
 * Turns the fixture constants into data in two independent ways. seed_fixtures writes to the store
 * it is given: first the empty record fields, then the accounts, then the sign-in code, which
 * points to one of those accounts by its pid. website_social_world touches no store and builds a
 * new JSON value at each call, in which people and groups refer to each other by id. Length checks
 * on tokens and codes run at compile time, so a constant of the wrong length stops the build.
 */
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
// The stored form has no separators: "dgkm prtw-4826" is 14 characters as typed and 12 without the
// space and the hyphen.
static_assert(fixtures::WEBSITE_CODE.size() == 12 && fixtures::TYPED_CODE.size() == 12);
static_assert(fixtures::APP_CODE.size() == 32);

// A field added to Kid reaches the store only if it is copied here too.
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

  // The fixture world lives in the memory store, whose writes cannot fail.
  AccountBook& book = store.accounts();
  for (const fixtures::Kid& kid : fixtures::KIDS)
    (void)book.put_account(account_of(kid));
  (void)book.put_sign_in_code(std::string(fixtures::WEBSITE_CODE), std::string(fixtures::WEBSITE_KID.pid), 0);
}

}  // namespace qavrin::server

namespace qavrin::server {

namespace {

std::string str(std::string_view text) {
  return std::string(text);
}

// What the child wears at first: the three default items, all shown, none with colours of its own.
qv::Json default_outfit() {
  constexpr std::string_view LAYERS[] = {"top",   "under", "outer",  "bottom",
                                         "socks", "shoes", "gloves", "swim"};
  qv::Json worn = qv::Json::object();
  qv::Json vis = qv::Json::object();
  for (std::string_view layer : LAYERS) {
    // A layer without a default item gets an empty text, not a missing key: "gloves" becomes ""
    // here and still 1 in `vis`.
    worn[str(layer)] = layer == "top" ? "tee" : layer == "bottom" ? "pants" : layer == "shoes" ? "shoes" : "";
    vis[str(layer)] = 1;
  }
  return {{"v", 1},
          {"wd",
           {{"worn", worn},
            {"vis", vis},
            {"col", qv::Json::object()},
            {"fab", qv::Json::object()},
            {"th", qv::Json::object()}}},
          {"skin", 2}};
}

}  // namespace

qv::Json website_social_world() {
  using namespace fixtures;
  const std::string me = str(WEBSITE_KID.pid);
  qv::Json members = qv::Json::array({
      {{"id", str(FRIEND_ONE)},
       {"friend", true},
       {"on", true},
       {"fr", 0},
       {"blk", false},
       {"gs", {str(MEMBER_GROUP)}}},
      {{"id", str(FRIEND_TWO)},
       {"friend", true},
       {"on", false},
       {"fr", 0},
       {"blk", false},
       {"gs", {str(OWN_GROUP)}}},
      {{"id", str(REQUESTER)},
       {"friend", false},
       {"on", false},
       {"fr", 2},
       {"fi", REQUESTER_PHRASE},
       {"blk", false}},
      {{"id", str(INVITEE)}, {"friend", false}, {"on", false}, {"fr", 1}, {"blk", false}},
      {{"id", str(OTHER_MEMBER)}, {"friend", false}, {"on", true}, {"fr", 0}, {"blk", false}},
  });
  // Someone who asks to join stands in "pending", with the phrase under the same id in "pi", and
  // not yet in "members". The "jcode" texts equal the group codes but are written out, so a
  // changed constant does not carry over to them.
  qv::Json groups = qv::Json::array({
      {{"code", str(MEMBER_GROUP)},
       {"kind", MEMBER_GROUP_KIND},
       {"admin", str(FRIEND_ONE)},
       {"members", {str(FRIEND_ONE), me}},
       {"pending", qv::Json::array()},
       {"pi", qv::Json::object()},
       {"jcode", "abcde"}},
      {{"code", str(OWN_GROUP)},
       {"kind", 0},
       {"admin", me},
       {"members", {me, str(FRIEND_TWO)}},
       {"pending", {str(GROUP_ASKER)}},
       {"pi", {{str(GROUP_ASKER), GROUP_ASKER_PHRASE}}},
       {"jcode", "fghij"}},
  });
  // "nm" has a name for each id in the members list; the reject notice brings its own.
  qv::Json info = {
      {"un", "כוכב"},
      {"nm",
       {{str(FRIEND_ONE), "דנה"},
        {str(FRIEND_TWO), "יואב"},
        {str(REQUESTER), "רוני"},
        {str(INVITEE), "עמית"},
        {str(OTHER_MEMBER), "שחר"}}},
      {"pn", {{"f", qv::Json::object()}, {"g", qv::Json::object()}}},
      {"pins", {{"f", qv::Json::array()}, {"g", qv::Json::array()}}},
      {"rj", qv::Json::array({{{"id", REJECT_NOTICE_ID}, {"nm", "נגה"}}})},
  };
  qv::Json me_record = {{"t", "me"},
                        {"id", me},
                        {"kc", str(WEBSITE_KID.ch)},
                        {"hs", "bob"},
                        {"prof", {{"human", {{"hs", "bob"}, {"hairC", 2}, {"skin", 2}}}}},
                        {"of", {{"rev", 1}, {"o", default_outfit()}}}};
  return {{"me", std::move(me_record)}, {"members", std::move(members)}, {"groups", std::move(groups)},
          {"info", std::move(info)},    {"bal", WALLET_BALANCE},         {"hd", 0}};
}

}  // namespace qavrin::server
