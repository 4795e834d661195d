// The family hub protocol, shared by the app's hub client (shell/hub.h) and the server's hub (server/
// hub_world.h, hub_socket.h), so that what one side writes the other reads under the same names.
//
// The hub is one WebSocket at PATH. Every message is one JSON object in one text frame, whose "t" names its
// type; besides those, the bare texts PING (the app's keep-alive) and PONG (the hub's answer) travel as they
// are. The constants are named for what they mean and hold the name on the wire; where one wire name means
// different things in messages of different types ("s" is an intro phrase in "fnq" but a party room in "gvy")
// each meaning has a constant of its own.
//
// Header only: the server uses it without linking the app's kit.
#pragma once

#include <string_view>

#include "engine/core/json.h"

namespace qavrin::hub_protocol {

inline constexpr std::string_view PATH = "/api/family/ws";
inline constexpr std::string_view PING = "ping";
inline constexpr std::string_view PONG = "pong";

// Message types: the value of key::TYPE.
namespace msg {

// Sent by the app.
inline constexpr std::string_view JOIN = "join";
inline constexpr std::string_view WALLET_ASK = "walq";
inline constexpr std::string_view FRIENDS_SYNC = "fns";
inline constexpr std::string_view CODE_ASK = "fcg";
inline constexpr std::string_view FRIEND_SEARCH = "fnr";
inline constexpr std::string_view FRIEND_ASK = "fnq";
inline constexpr std::string_view FRIEND_ACCEPT = "fra";
inline constexpr std::string_view FRIEND_DECLINE = "frd";
inline constexpr std::string_view FRIEND_REMOVE = "frm";
inline constexpr std::string_view PRIVATE_NAME = "fnp";
inline constexpr std::string_view GROUP_CREATE = "gcreate";
inline constexpr std::string_view GROUP_SEARCH = "gfs";
inline constexpr std::string_view GROUP_ASK = "gfq";
inline constexpr std::string_view GROUP_ACCEPT = "gja";
inline constexpr std::string_view GROUP_DECLINE = "gjd";
inline constexpr std::string_view GROUP_INVITE = "gin";
inline constexpr std::string_view GROUP_INVITE_ANSWER = "gia";
inline constexpr std::string_view GROUP_INVITE_CANCEL = "gic";
inline constexpr std::string_view GROUP_LEAVE = "gleave";
inline constexpr std::string_view GROUP_DELETE = "gdelete";
inline constexpr std::string_view BLOCK = "blk";
inline constexpr std::string_view UNBLOCK = "ublk";
inline constexpr std::string_view REPORT = "rpt";
inline constexpr std::string_view REJECTS_SEEN = "fnv";
inline constexpr std::string_view REJECT_DISMISS = "fnd";
inline constexpr std::string_view CLAN_INVITE = "cnv";
inline constexpr std::string_view CLAN_ANSWER = "cna";
inline constexpr std::string_view CLAN_LEAVE = "cnl";
inline constexpr std::string_view CLAN_KICK = "cnk";
inline constexpr std::string_view INVITE_REPLY = "gvy";
inline constexpr std::string_view PARTY_OPEN = "gvo";
inline constexpr std::string_view PARTY_FRIENDS = "gvf";
inline constexpr std::string_view PARTY_SKIP = "gvn";
inline constexpr std::string_view PARTY_CANCEL = "gvc";

// Both ways: the avatar editor's saves, and the hub's acknowledgements of them.
inline constexpr std::string_view LOOK = "look";
inline constexpr std::string_view OUTFIT = "ofs";

// Sent by the hub.
inline constexpr std::string_view ME = "me";
inline constexpr std::string_view ROSTER = "roster";
inline constexpr std::string_view WALLET = "wal";
inline constexpr std::string_view FRIENDS_INFO = "fni";
inline constexpr std::string_view FRIEND_FOUND = "fnf";
inline constexpr std::string_view GROUP_FOUND = "gfr";
inline constexpr std::string_view FRIEND_ASKED = "fcsent";
inline constexpr std::string_view FRIEND_CODE = "fcode";
inline constexpr std::string_view REPORT_OK = "rptok";
inline constexpr std::string_view GROUP_OK = "gok";
inline constexpr std::string_view GROUP_JOIN_RESULT = "gjres";
inline constexpr std::string_view GROUP_INVITED = "gii";
inline constexpr std::string_view GROUP_INVITE_GONE = "gix";
inline constexpr std::string_view GROUP_INVITE_SENT = "gis";
inline constexpr std::string_view GROUP_INVITE_RESULT = "gir";
inline constexpr std::string_view CLAN = "cns";
inline constexpr std::string_view CLAN_INVITED = "cni";
inline constexpr std::string_view CLAN_INVITE_GONE = "cnx";
inline constexpr std::string_view PARTY_SESSION = "gvs";
inline constexpr std::string_view PARTY_FRIENDS_SENT = "gvl";
inline constexpr std::string_view PARTY_RESULT = "gvr";
inline constexpr std::string_view GAME_INVITE = "gvi";
inline constexpr std::string_view GAME_INVITE_GONE = "gvx";
inline constexpr std::string_view TICKET = "gvt";
inline constexpr std::string_view ERROR = "err";
// The answer to a guest creation (a join with key::GUEST 1): the new guest's token.
inline constexpr std::string_view GUEST_TOKEN = "dtok";

}  // namespace msg

// Field names.
namespace key {

inline constexpr std::string_view TYPE = "t";
inline constexpr std::string_view ID = "id";

// The join. NK, LK, KEEP and APP go with fixed values that only the hub reads.
inline constexpr std::string_view CHARACTER = "ch";
inline constexpr std::string_view NK = "nk";
inline constexpr std::string_view LK = "lk";
inline constexpr std::string_view KEEP = "keep";
inline constexpr std::string_view APP = "app";
inline constexpr std::string_view TOKEN = "tok";
// 1: the join asks for a new guest identity instead of joining.
inline constexpr std::string_view GUEST = "tk";

// Requests and their answers.
inline constexpr std::string_view QUERY = "q";
inline constexpr std::string_view RESULTS = "res";
inline constexpr std::string_view REF = "r";     // a search result's reference
inline constexpr std::string_view PHRASE = "s";  // an intro phrase index
inline constexpr std::string_view REASON = "r";  // a report reason index
inline constexpr std::string_view NAME = "name";
inline constexpr std::string_view PIN = "pin";
inline constexpr std::string_view PRIVATE_KIND = "k";  // private_kind::FRIEND or private_kind::GROUP
inline constexpr std::string_view KIND = "kind";       // a group kind, 0 to 4
inline constexpr std::string_view EMOJI = "emoji";
inline constexpr std::string_view CODE = "code";  // a group code, or the friend code of msg::FRIEND_CODE
inline constexpr std::string_view OK = "ok";
inline constexpr std::string_view OP = "op";  // an op:: word
inline constexpr std::string_view ERROR_CODE = "c";

// Invitations and party rooms.
inline constexpr std::string_view ROOM = "s";
inline constexpr std::string_view GAME = "g";
inline constexpr std::string_view TICKET_KEY = "k";
inline constexpr std::string_view GROUP_KIND = "k";
inline constexpr std::string_view SOFT = "soft";
inline constexpr std::string_view ANSWER_MS = "ms";
inline constexpr std::string_view INVITEES = "inv";
inline constexpr std::string_view ALL_FRIENDS = "fr";
inline constexpr std::string_view WITH_CLAN = "clan";

// The roster, and its member and group records.
inline constexpr std::string_view MEMBERS = "members";
inline constexpr std::string_view GROUPS = "groups";
inline constexpr std::string_view FRIEND = "friend";
inline constexpr std::string_view ONLINE = "on";
inline constexpr std::string_view FRIEND_REQUEST = "fr";  // 1: the child asked; 2: the child is asked
inline constexpr std::string_view REQUEST_PHRASE = "fi";
inline constexpr std::string_view BLOCKED = "blk";
inline constexpr std::string_view ADMIN = "admin";
inline constexpr std::string_view GROUP_MEMBERS = "members";
inline constexpr std::string_view PENDING = "pending";
inline constexpr std::string_view PENDING_PHRASES = "pi";
inline constexpr std::string_view JOIN_CODE = "jcode";

// The wallet.
inline constexpr std::string_view BALANCE = "bal";
inline constexpr std::string_view HOLD = "hd";

// The friends info.
inline constexpr std::string_view NAMES = "nm";
inline constexpr std::string_view PLAYER_NAME = "nm";  // of a search result or a declined-request notice
inline constexpr std::string_view USERNAME = "un";
inline constexpr std::string_view PRIVATE_NAMES = "pn";
inline constexpr std::string_view PINS = "pins";
inline constexpr std::string_view REJECTS = "rj";

// The clan record.
inline constexpr std::string_view LEAD = "lead";
inline constexpr std::string_view CLAN_MEMBERS = "ms";
inline constexpr std::string_view CLAN_INVITED = "inv";
inline constexpr std::string_view CLAN_MAX = "max";

// The me record and the avatar editor's saves.
inline constexpr std::string_view CHARACTER_CODE = "kc";  // the account's character
inline constexpr std::string_view HAIR_STYLE = "hs";
inline constexpr std::string_view PROFILE = "prof";
inline constexpr std::string_view HUMAN = "human";
inline constexpr std::string_view OUTFIT_RECORD = "of";
inline constexpr std::string_view OUTFIT = "o";
inline constexpr std::string_view BASE = "base";
inline constexpr std::string_view REVISION = "rev";

}  // namespace key

// The values of key::PRIVATE_KIND, and the parts of the friends info's private names and pins.
namespace private_kind {
inline constexpr std::string_view FRIEND = "f";
inline constexpr std::string_view GROUP = "g";
}  // namespace private_kind

// The values of key::OP.
namespace op {
inline constexpr std::string_view CREATE = "create";
inline constexpr std::string_view REQUEST = "request";
}  // namespace op

// The values of key::ERROR_CODE.
namespace err {
// The same identity joined elsewhere; the link is over.
inline constexpr std::string_view REPLACED = "replaced";
// The hub refused the identity; the link is over.
inline constexpr std::string_view AUTH = "auth";
inline constexpr std::string_view OFFLINE = "offline";
inline constexpr std::string_view PARTY_FULL = "party_full";
inline constexpr std::string_view PARTY_BUSY = "party_busy";
inline constexpr std::string_view FORBIDDEN = "forbidden";
inline constexpr std::string_view NOT_FRIENDS = "not_friends";
inline constexpr std::string_view BLOCKED = "blocked";
inline constexpr std::string_view RATE = "rate";
inline constexpr std::string_view NO_GROUP = "no_group";
inline constexpr std::string_view GROUP_FULL = "group_full";
// A guest's outfit is not stored by the hub.
inline constexpr std::string_view NEED_PASS = "need_pass";
// A guest creation with a malformed id or one in use.
inline constexpr std::string_view BAD_ID = "bad";
// A guest creation the hub turned down.
inline constexpr std::string_view GUEST_REFUSED = "guest";
}  // namespace err

// A group join code (key::JOIN_CODE, and the query of msg::GROUP_SEARCH): GROUP_CODE_LENGTH letters of
// GROUP_CODE_ALPHABET, each standing for one of its sixteen picture symbols.
inline constexpr std::string_view GROUP_CODE_ALPHABET = "abcdefghijklmnop";
inline constexpr int GROUP_CODE_LENGTH = 5;

// The size limit of a clan when the clan record names none.
inline constexpr int CLAN_MAX_DEFAULT = 8;

// The clan record of a child in no clan.
inline qv::Json no_clan() {
  return {{key::LEAD, ""},
          {key::CLAN_MEMBERS, qv::Json::array()},
          {key::CLAN_INVITED, qv::Json::array()},
          {key::CLAN_MAX, CLAN_MAX_DEFAULT}};
}

}  // namespace qavrin::hub_protocol
