// The fixed world a run of the server starts from, and the values that the app's self-check signs in with.
//
// The values sit here, header-only, so that the self-check reads the very same names, passwords and codes
// the server checks against; change one and both sides follow.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "engine/core/json.h"

namespace qavrin::server {

class Store;

namespace fixtures {

// How the parents' approval of a device goes for an account's password sign-in.
enum class Approval {
  // Asked on a device ("dv") where it was never granted: the first poll answers "pending", the second grants
  // it, and from then on that device is granted at once for the rest of the run.
  OncePerDevice,
  AtOnce,
  // Asked at every password sign-in; only the parents' code grants it, polls stay "pending".
  ParentsCode,
  // The app server's accounts: asked on a device not granted yet, until the parents approve or refuse it on
  // their page or the child types the request's parent code.
  ByParents,
};

struct Kid {
  std::string_view pid;
  std::string_view tok;       // 48 characters, like every token the server hands out
  std::string_view name;      // what the child types to sign in; empty for an account without a password
  std::string_view password;  // 4 digits; empty: no password sign-in
  std::string_view ch;        // character id
  std::string_view fam;
  std::string_view ace;  // the e-mail entry
  Approval approval;
  bool gombi;  // the developer flag
};

inline constexpr std::size_t TOKEN_LENGTH = 48;
inline constexpr std::size_t REQUEST_ID_LENGTH = 24;
inline constexpr std::size_t GUEST_ID_LENGTH = 10;

inline constexpr Kid FIRST_KID{"kn0000000001",
                               "c3j27xdcg2lMLzgeonyLGcTJFiz4soCmZ9cpvnpKnA1hEDCM",
                               "נועה",
                               "1357",
                               "unicorn",
                               "fam-n",
                               "noa@example.com",
                               Approval::OncePerDevice,
                               true};
inline constexpr Kid SECOND_KID{"ki0000000002",
                                "4PmBxdUcl1MhOoSfAqFdpRaj71FtQUwOgSBEkxGZG2SYE9B2",
                                "איתי",
                                "2468",
                                "fox",
                                "fam-i",
                                "",
                                Approval::AtOnce,
                                false};
// Signs in with "rem" false in the self-check; its first name is also the user name the friend search finds.
inline constexpr Kid THIRD_KID{"km0000000003",
                               "rANN76DeYtZaEkoMxrRVFTVA9aw7HIPtGADdzfLrjMcgMuxI",
                               "מאיה",
                               "3579",
                               "",
                               "fam-m",
                               "",
                               Approval::ParentsCode,
                               false};
// Signs in only with the website code; its sign-in reply carries no name.
inline constexpr Kid WEBSITE_KID{"kw0000000004",
                                 "apYHZaNAR3zlT4BNLZ2mpkGCJNcQAxnV1SYEEFNloPAmXXnd",
                                 "",
                                 "",
                                 "cat",
                                 "fam-w",
                                 "web@example.com",
                                 Approval::AtOnce,
                                 true};
inline constexpr Kid KIDS[] = {FIRST_KID, SECOND_KID, THIRD_KID, WEBSITE_KID};

// The parents' code that grants a waiting approval request.
inline constexpr std::string_view PARENTS_CODE = "482913";
// The website sign-in code (one use per run), as the server receives it and as a child types it.
inline constexpr std::string_view WEBSITE_CODE = "DGKMPRTW4826";
inline constexpr std::string_view WEBSITE_CODE_AS_TYPED = "dgkm prtw-4826";
// A code the server never knows: 12 characters of one repeated letter.
inline constexpr std::string_view UNKNOWN_WEBSITE_CODE = "qqqqqqqqqqqq";
// The sign-in code for another device ("/api/kid/webcode" with "typed" 1); it signs in to the account that
// asked for it, once, and each new ask arms it again. Its lifetime in seconds.
inline constexpr std::string_view TYPED_CODE = "TPCD7K2M9Q4X";
inline constexpr int TYPED_CODE_TTL_S = 120;
// The app code for opening the website signed in ("/api/kid/webcode" without "typed").
inline constexpr std::string_view APP_CODE = "apapapapapapapapapapapapapapapap";

// The account opened from a guest identity: the first kid's name with "7" appended, and its password.
inline constexpr std::string_view NEW_KID_NAME = "נועה7";
inline constexpr std::string_view GUEST_OPENING_PASSWORD = "5831";
// A name the name check refuses.
inline constexpr std::string_view BAD_NAME = "xx";

// Wrong passwords in a row before an account is locked, and for how long.
inline constexpr int WRONG_TRIES = 5;
inline constexpr int LOCK_S = 60;
// How long an approval request waits for the parents.
inline constexpr int APPROVAL_TTL_S = 600;

// The social world of the website-code account on the family hub. Each role has a letter of its own; ids are
// 12 characters, search references 16.
inline constexpr std::string_view FRIEND_ONE = "f10000000000";  // a friend, online
inline constexpr std::string_view FRIEND_TWO = "f20000000000";  // a friend, offline
inline constexpr std::string_view REQUESTER = "rrrrrrrrrrrr";   // asks me for friendship
inline constexpr int REQUESTER_PHRASE = 3;
inline constexpr std::string_view INVITEE = "iiiiiiiiiiii";       // my friend request waits for it
inline constexpr std::string_view OTHER_MEMBER = "mmmmmmmmmmmm";  // no friend, no request, online
inline constexpr std::string_view MEMBER_GROUP = "abcde";         // I am in it, not its admin
inline constexpr int MEMBER_GROUP_KIND = 2;
inline constexpr std::string_view OWN_GROUP = "fghij";           // I am its admin
inline constexpr std::string_view GROUP_ASKER = "jjjjjjjjjjjj";  // asks to join my group
inline constexpr int GROUP_ASKER_PHRASE = 4;
inline constexpr int REJECT_NOTICE_ID = 7;
inline constexpr int WALLET_BALANCE = 42;
inline constexpr std::string_view FRIEND_CODE = "314159";
// The friend search finds THIRD_KID's full name only.
inline constexpr std::string_view FRIEND_SEARCH_REF = "ssssssssssssssss";
// The group search finds this join code only.
inline constexpr std::string_view GROUP_SEARCH_CODE = "cdefg";
inline constexpr std::string_view GROUP_SEARCH_REF = "hhhhhhhhhhhhhhhh";
inline constexpr int GROUP_SEARCH_KIND = 1;
// Who invites me through the control routes, and to which group.
inline constexpr std::string_view CLAN_LEADER = "llllllllllll";
inline constexpr std::string_view GROUP_INVITER = "gggggggggggg";
inline constexpr std::string_view INVITED_GROUP = "zzzzz";
inline constexpr int INVITED_GROUP_KIND = 1;
// The party ticket of an accepted game invitation.
inline constexpr std::string_view PARTY_TICKET = "kkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkk";
// The game of the control routes' game invitations.
inline constexpr std::string_view INVITE_GAME = "lava";

}  // namespace fixtures

// Fills a fresh store: the test-server record with each of its fields present and empty, so that a reader
// finds every list even before anything was recorded in it, and the account book with the kids above and
// the website code.
void seed_fixtures(Store& store);

// The website-code account's social world as the hub starts it: {"me": the me record, "members", "groups",
// "info": the friends info without its "t", "bal", "hd"}.
qv::Json website_social_world();

}  // namespace qavrin::server
