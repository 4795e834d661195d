// Hub: the messages that the family hub sends, each turned into a change of the state and a signal.
#include "engine/io/json_util.h"
#include "engine/net/socket_limits.h"
#include "kit/hub_protocol.h"
#include "shell/hub.h"
#include "shell/hub_fields.h"

namespace qavrin {

namespace msg = hub_protocol::msg;
namespace key = hub_protocol::key;
namespace err = hub_protocol::err;

namespace {

// Stricter than hub_text: a number 12 has a text there but fails here. It guards signals that hand
// the whole message on, where a listener gets the raw field.
bool is_text(const qv::Json& m, std::string_view field) {
  return hub_field(m, field).is_string();
}

// Returns a copy, so the list does not depend on the message; a missing or mistyped field gives an
// empty array, never null.
qv::Json list_or_empty(const qv::Json& m, std::string_view field) {
  const qv::Json& value = hub_field(m, field);
  return value.is_array() ? value : qv::Json::array();
}

}  // namespace

// Searched in order by exact type. A type listed here goes to its handler alone and never reaches
// the `message` signal, so adding a row takes that type away from the listeners of `message`.
const Hub::HandlerEntry Hub::HANDLERS[] = {
    {msg::ME, &Hub::_on_me},
    {msg::ROSTER, &Hub::_on_roster},
    {msg::WALLET, &Hub::_on_wal},
    {msg::FRIENDS_INFO, &Hub::_on_fni},
    {msg::FRIEND_FOUND, &Hub::_on_fnf},
    {msg::GROUP_FOUND, &Hub::_on_gfr},
    {msg::FRIEND_ASKED, &Hub::_on_fcsent},
    {msg::FRIEND_CODE, &Hub::_on_fcode},
    {msg::REPORT_OK, &Hub::_on_rptok},
    {msg::GROUP_OK, &Hub::_on_gok},
    {msg::GROUP_JOIN_RESULT, &Hub::_on_gjres},
    {msg::GROUP_INVITED, &Hub::_on_gii},
    {msg::GROUP_INVITE_GONE, &Hub::_on_gix},
    {msg::GROUP_INVITE_SENT, &Hub::_on_gis},
    {msg::GROUP_INVITE_RESULT, &Hub::_on_gir},
    {msg::CLAN, &Hub::_on_cns},
    {msg::CLAN_INVITED, &Hub::_on_cni},
    {msg::CLAN_INVITE_GONE, &Hub::_on_cnx},
    {msg::PARTY_SESSION, &Hub::_on_gvs},
    {msg::PARTY_FRIENDS_SENT, &Hub::_on_gvl},
    {msg::PARTY_RESULT, &Hub::_on_gvr},
    {msg::GAME_INVITE, &Hub::_on_gvi},
    {msg::GAME_INVITE_GONE, &Hub::_on_gvx},
    {msg::TICKET, &Hub::_on_gvt},
    {msg::ERROR, &Hub::_on_err},
};

// Parses one frame within the size and depth limits and dispatches it by its type. Broken JSON, a
// frame that is no object and a type that is no string are dropped without a signal, and the link
// stays up.
void Hub::handle_frame(std::string_view text) {
  auto parsed = qv::io::parse_json(
      text, {.max_bytes = qv::net::MAX_SOCKET_MESSAGE_BYTES, .max_depth = MAX_FRAME_DEPTH});
  if (!parsed || !parsed->is_object()) return;
  qv::Json& m = *parsed;
  const qv::Json& type = hub_field(m, key::TYPE);
  if (!type.is_string()) return;
  const std::string& t = type.get_ref<const std::string&>();
  // `t` borrows from `m`, and a handler may move `m` away (_on_me and _on_fni do), so nothing may
  // read `t` or `m` after the handler call; the return sees to that.
  for (const HandlerEntry& entry : HANDLERS) {
    if (entry.type == t) {
      (this->*entry.handler)(m);
      return;
    }
  }
  // These two types update the state first, then go out through `message` like every other type
  // without a handler.
  if (t == msg::OUTFIT || t == msg::LOOK) _state.take_avatar(m);
  message.emit(m);
}

// The order matters: me_arrived() turns the status to Online, which can run listeners at once, so
// the state is stored and both requests are made before it. The sends need not wait for Online,
// since the link accepts messages as soon as the join went out.
void Hub::_on_me(qv::Json& m) {
  _state.take_me(std::move(m));
  send_msg({{key::TYPE, msg::WALLET_ASK}});
  send_msg({{key::TYPE, msg::FRIENDS_SYNC}});
  _link.me_arrived();
}

void Hub::_on_roster(qv::Json& m) {
  _state.take_roster(m);
  roster_changed.emit();
}

void Hub::_on_wal(qv::Json& m) {
  // The signal fires only when take_wallet returns true, and it carries the amounts as the state
  // holds them, not the raw fields.
  if (_state.take_wallet(m, _signed_in())) wallet_changed.emit(_state.lumi(), _state.lumi_locked());
}

void Hub::_on_fni(qv::Json& m) {
  _state.take_friends_info(std::move(m));
  friends_info_changed.emit();
}

void Hub::_on_fnf(qv::Json& m) {
  friend_found.emit(list_or_empty(m, key::RESULTS), hub_field_text(m, key::QUERY));
}

void Hub::_on_gfr(qv::Json& m) {
  group_found.emit(list_or_empty(m, key::RESULTS), hub_field_text(m, key::QUERY));
}

void Hub::_on_fcsent(qv::Json&) {
  friend_request_sent.emit();
}

void Hub::_on_fcode(qv::Json& m) {
  _state.take_friend_code(m);
  friend_code_received.emit(_state.friend_code());
}

void Hub::_on_rptok(qv::Json&) {
  report_ok.emit();
}

void Hub::_on_gok(qv::Json& m) {
  group_ok.emit(hub_field_text(m, key::OP), hub_field_text(m, key::CODE));
}

void Hub::_on_gjres(qv::Json& m) {
  // Only a JSON true means joined; a 1 or "true" is reported as a failure.
  group_join_result.emit(hub_field_text(m, key::CODE), hub_flag(hub_field(m, key::OK)));
}

void Hub::_on_gii(qv::Json& m) {
  // An invitation whose code or id is no string is dropped silently, while its withdrawal below is
  // always passed on, with an empty text for a missing field.
  if (is_text(m, key::CODE) && is_text(m, key::ID)) group_invited.emit(m);
}

void Hub::_on_gix(qv::Json& m) {
  group_invite_gone.emit(hub_field_text(m, key::CODE), hub_field_text(m, key::ID));
}

void Hub::_on_gis(qv::Json& m) {
  group_invite_sent.emit(m);
}

void Hub::_on_gir(qv::Json& m) {
  group_invite_result.emit(m);
}

void Hub::_on_cns(qv::Json& m) {
  _state.take_clan(m);
  clan_changed.emit();
}

void Hub::_on_cni(qv::Json& m) {
  if (is_text(m, key::ID)) clan_invited.emit(m);
}

void Hub::_on_cnx(qv::Json& m) {
  clan_invite_gone.emit(hub_field_text(m, key::ID));
}

void Hub::_on_gvs(qv::Json& m) {
  if (is_text(m, key::ROOM) && is_text(m, key::TICKET_KEY)) party_session.emit(m);
}

void Hub::_on_gvl(qv::Json& m) {
  party_friends_sent.emit(m);
}

void Hub::_on_gvr(qv::Json& m) {
  party_result.emit(m);
}

void Hub::_on_gvi(qv::Json& m) {
  if (is_text(m, key::ROOM) && is_text(m, key::GAME)) invite.emit(m);
}

void Hub::_on_gvx(qv::Json& m) {
  invite_gone.emit(hub_field_text(m, key::ROOM));
}

void Hub::_on_gvt(qv::Json& m) {
  if (is_text(m, key::TICKET_KEY)) ticket.emit(m);
}

void Hub::_on_err(qv::Json& m) {
  const std::string code = hub_field_text(m, key::ERROR_CODE);
  // Closed stands here for "this error does not end the link"; it is never handed to end(). Such
  // errors go out as social_error and the connection carries on.
  const HubStatus ends = code == err::REPLACED ? HubStatus::Replaced
                         : code == err::AUTH   ? HubStatus::Auth
                                               : HubStatus::Closed;
  if (ends == HubStatus::Closed) {
    social_error.emit(code);
    return;
  }
  // The link is over for this identity: close it ourselves, so nothing waits on the hub to do it and a later
  // start() finds no socket in its way.
  _link.end(ends);
}

}  // namespace qavrin
