/*
 * Builds the client's requests to the hub: each method makes one JSON message, mostly through the
 * small helpers below, and passes it to send_msg. Nothing is stored, checked against the social
 * state or queued here. The returned bool is send_msg's own, so true speaks of the sending and not
 * of the hub's consent; what the hub decides comes back later as separate messages.
 */
#include "shell/hub_requests.h"

#include <algorithm>
#include <string_view>

#include "kit/hub_protocol.h"

namespace qavrin {

namespace msg = hub_protocol::msg;
namespace key = hub_protocol::key;

namespace {

// The outer braces are the object and the inner pair is its one field; with a single pair of
// braces the JSON value would be an array of two texts.
qv::Json of_type(std::string_view type) {
  return {{key::TYPE, type}};
}

qv::Json with_id(std::string_view type, const std::string& id) {
  return {{key::TYPE, type}, {key::ID, id}};
}

qv::Json with_code(std::string_view type, const std::string& code) {
  return {{key::TYPE, type}, {key::CODE, code}};
}

qv::Json with_room(std::string_view type, const std::string& s) {
  return {{key::TYPE, type}, {key::ROOM, s}};
}

qv::Json with_code_and_id(std::string_view type, const std::string& code, const std::string& id) {
  return {{key::TYPE, type}, {key::CODE, code}, {key::ID, id}};
}

}  // namespace

// The same request that the hub client sends by itself after each "me"; this one is for asking
// again in between.
bool HubRequests::friends_sync() {
  return send_msg(of_type(msg::FRIENDS_SYNC));
}

bool HubRequests::request_code() {
  return send_msg(of_type(msg::CODE_ASK));
}

bool HubRequests::find_friend(const std::string& q) {
  return send_msg({{key::TYPE, msg::FRIEND_SEARCH}, {key::QUERY, q}});
}

// `s` is the number of a phrase here and in group_ask, while in the party methods `s` is the room.
bool HubRequests::invite_friend(const std::string& r, int s) {
  return send_msg({{key::TYPE, msg::FRIEND_ASK}, {key::REF, r}, {key::PHRASE, s}});
}

// Yes and No are two message types here and in group_answer; the invitation answers use one type
// with an OK flag instead.
bool HubRequests::answer_friend_request(const std::string& id, Answer answer) {
  return send_msg(with_id(answer == Answer::Yes ? msg::FRIEND_ACCEPT : msg::FRIEND_DECLINE, id));
}

bool HubRequests::remove_friend(const std::string& id) {
  return send_msg(with_id(msg::FRIEND_REMOVE, id));
}

// The name and the pin both go out on every call, so a caller that means to change one must supply
// the other too.
bool HubRequests::set_private(PrivateKind kind, const std::string& id, const std::string& display_name,
                              bool pin) {
  const std::string_view k =
      kind == PrivateKind::Friend ? hub_protocol::private_kind::FRIEND : hub_protocol::private_kind::GROUP;
  return send_msg({{key::TYPE, msg::PRIVATE_NAME},
                   {key::PRIVATE_KIND, k},
                   {key::ID, id},
                   {key::NAME, display_name},
                   {key::PIN, pin}});
}

bool HubRequests::group_create(int kind) {
  // The emoji field is sent as an explicit JSON null, not left out.
  return send_msg({{key::TYPE, msg::GROUP_CREATE}, {key::KIND, kind}, {key::EMOJI, nullptr}});
}

// The code travels as the search query, not in the code field.
bool HubRequests::group_find(const std::string& code) {
  return send_msg({{key::TYPE, msg::GROUP_SEARCH}, {key::QUERY, code}});
}

bool HubRequests::group_ask(const std::string& r, int s) {
  return send_msg({{key::TYPE, msg::GROUP_ASK}, {key::REF, r}, {key::PHRASE, s}});
}

bool HubRequests::group_answer(const std::string& code, const std::string& id, Answer answer) {
  return send_msg(with_code_and_id(answer == Answer::Yes ? msg::GROUP_ACCEPT : msg::GROUP_DECLINE, code, id));
}

bool HubRequests::group_invite(const std::string& code, const std::string& id) {
  return send_msg(with_code_and_id(msg::GROUP_INVITE, code, id));
}

bool HubRequests::group_invite_answer(const std::string& code, const std::string& id, Answer answer) {
  qv::Json m = with_code_and_id(msg::GROUP_INVITE_ANSWER, code, id);
  // A No is sent too, as false: declining is a message of its own, not silence.
  m[key::OK] = answer == Answer::Yes;
  return send_msg(m);
}

bool HubRequests::group_invite_cancel(const std::string& code, const std::string& id) {
  return send_msg(with_code_and_id(msg::GROUP_INVITE_CANCEL, code, id));
}

bool HubRequests::group_leave(const std::string& code) {
  return send_msg(with_code(msg::GROUP_LEAVE, code));
}

bool HubRequests::group_delete(const std::string& code) {
  return send_msg(with_code(msg::GROUP_DELETE, code));
}

bool HubRequests::block(const std::string& id) {
  return send_msg(with_id(msg::BLOCK, id));
}

bool HubRequests::unblock(const std::string& id) {
  return send_msg(with_id(msg::UNBLOCK, id));
}

bool HubRequests::report(const std::string& id, int r) {
  return send_msg({{key::TYPE, msg::REPORT}, {key::ID, id}, {key::REASON, r}});
}

bool HubRequests::rejects_seen() {
  return send_msg(of_type(msg::REJECTS_SEEN));
}

// The id is an int here and goes out as a JSON number, unlike the text ids of the other requests.
bool HubRequests::reject_dismiss(int id) {
  return send_msg({{key::TYPE, msg::REJECT_DISMISS}, {key::ID, id}});
}

bool HubRequests::clan_invite(const std::string& id) {
  return send_msg(with_id(msg::CLAN_INVITE, id));
}

// `lead` goes out in the plain id field; the flag beside it is a JSON boolean.
bool HubRequests::clan_answer(const std::string& lead, Answer answer) {
  return send_msg({{key::TYPE, msg::CLAN_ANSWER}, {key::ID, lead}, {key::OK, answer == Answer::Yes}});
}

bool HubRequests::clan_leave() {
  return send_msg(of_type(msg::CLAN_LEAVE));
}

bool HubRequests::clan_kick(const std::string& id) {
  return send_msg(with_id(msg::CLAN_KICK, id));
}

bool HubRequests::reply_invite(const std::string& s, Answer answer) {
  qv::Json m = with_room(msg::INVITE_REPLY, s);
  m[key::OK] = answer == Answer::Yes;
  return send_msg(m);
}

// Starts from the type and the game and adds a field only for an option that is set. The two flags
// are the number 1 when set and absent otherwise, never 0 or false, so a call with default-like
// options sends just the two fields.
bool HubRequests::party_open(const std::string& game, const PartyOpen& options) {
  qv::Json m = {{key::TYPE, msg::PARTY_OPEN}, {key::GAME, game}};
  if (!options.code.empty()) m[key::CODE] = options.code;
  if (options.with_clan) m[key::WITH_CLAN] = 1;
  if (!options.inv.empty()) {
    // Keeps the first MAX_PARTY_INVITEES entries in the caller's order and drops the rest without
    // telling the caller: two invitees over the limit means the last two are not asked. Taking the
    // smaller count also keeps the end iterator inside a shorter list.
    const std::size_t n = std::min(options.inv.size(), MAX_PARTY_INVITEES);
    m[key::INVITEES] =
        std::vector<std::string>(options.inv.begin(), options.inv.begin() + static_cast<long>(n));
  }
  if (options.all_friends) m[key::ALL_FRIENDS] = 1;
  return send_msg(m);
}

bool HubRequests::party_friends(const std::string& s) {
  return send_msg(with_room(msg::PARTY_FRIENDS, s));
}

bool HubRequests::party_skip(const std::string& s) {
  return send_msg(with_room(msg::PARTY_SKIP, s));
}

// Differs from party_skip only in the message type; both name the room by `s`.
bool HubRequests::party_cancel(const std::string& s) {
  return send_msg(with_room(msg::PARTY_CANCEL, s));
}

}  // namespace qavrin
