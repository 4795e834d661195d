// Hub: the messages that the family hub sends, the social state they fill, and the queries over it.
#include <cmath>

#include "engine/io/json_util.h"
#include "shell/hub.h"
#include "shell/hub_fields.h"

namespace qavrin {

namespace {

bool is_text(const qv::Json& msg, const char* key) {
  return hub_field(msg, key).is_string();
}

qv::Json list_or_empty(const qv::Json& msg, const char* key) {
  const qv::Json& value = hub_field(msg, key);
  return value.is_array() ? value : qv::Json::array();
}

}  // namespace

const Hub::HandlerEntry Hub::HANDLERS[] = {
    {"me", &Hub::_on_me},         {"roster", &Hub::_on_roster}, {"wal", &Hub::_on_wal},
    {"fni", &Hub::_on_fni},       {"fnf", &Hub::_on_fnf},       {"gfr", &Hub::_on_gfr},
    {"fcsent", &Hub::_on_fcsent}, {"fcode", &Hub::_on_fcode},   {"rptok", &Hub::_on_rptok},
    {"gok", &Hub::_on_gok},       {"gjres", &Hub::_on_gjres},   {"gii", &Hub::_on_gii},
    {"gix", &Hub::_on_gix},       {"gis", &Hub::_on_gis},       {"gir", &Hub::_on_gir},
    {"cns", &Hub::_on_cns},       {"cni", &Hub::_on_cni},       {"cnx", &Hub::_on_cnx},
    {"gvs", &Hub::_on_gvs},       {"gvl", &Hub::_on_gvl},       {"gvr", &Hub::_on_gvr},
    {"gvi", &Hub::_on_gvi},       {"gvx", &Hub::_on_gvx},       {"gvt", &Hub::_on_gvt},
    {"err", &Hub::_on_err},
};

void Hub::handle_frame(std::string_view text) {
  auto parsed = qv::io::parse_json(text, {.max_bytes = MAX_FRAME_BYTES, .max_depth = MAX_FRAME_DEPTH});
  if (!parsed || !parsed->is_object()) return;
  qv::Json& msg = *parsed;
  const qv::Json& type = hub_field(msg, "t");
  if (!type.is_string()) return;
  const std::string& t = type.get_ref<const std::string&>();
  for (const HandlerEntry& entry : HANDLERS) {
    if (entry.type == t) {
      (this->*entry.handler)(msg);
      return;
    }
  }
  message.emit(msg);
}

void Hub::_on_me(qv::Json& msg) {
  _me_data = std::move(msg);
  _me_ok = true;
  send_msg({{"t", "walq"}});
  send_msg({{"t", "fns"}});
  _attempts = 0;
  _set_status(HubStatus::Online);
}

void Hub::_on_roster(qv::Json& msg) {
  _members = list_or_empty(msg, "members");
  _groups = list_or_empty(msg, "groups");
  roster_changed.emit();
}

void Hub::_on_wal(qv::Json& msg) {
  const qv::Json& bal = hub_field(msg, "bal");
  if (!bal.is_number() || (bal.is_number_float() && !std::isfinite(bal.get<double>()))) return;
  _lumi = hub_int(bal, 0);
  _lumi_locked = hub_int(hub_field(msg, "hd"), 0) > 0 || !_signed_in();
  wallet_changed.emit(_lumi, _lumi_locked);
}

void Hub::_on_fni(qv::Json& msg) {
  _friends_info = std::move(msg);
  friends_info_changed.emit();
}

void Hub::_on_fnf(qv::Json& msg) {
  friend_found.emit(list_or_empty(msg, "res"), hub_field_text(msg, "q"));
}

void Hub::_on_gfr(qv::Json& msg) {
  group_found.emit(list_or_empty(msg, "res"), hub_field_text(msg, "q"));
}

void Hub::_on_fcsent(qv::Json&) {
  friend_request_sent.emit();
}

void Hub::_on_fcode(qv::Json& msg) {
  _friend_code = hub_field_text(msg, "code");
  friend_code_received.emit(_friend_code);
}

void Hub::_on_rptok(qv::Json&) {
  report_ok.emit();
}

void Hub::_on_gok(qv::Json& msg) {
  group_ok.emit(hub_field_text(msg, "op"), hub_field_text(msg, "code"));
}

void Hub::_on_gjres(qv::Json& msg) {
  group_join_result.emit(hub_field_text(msg, "code"), hub_flag(hub_field(msg, "ok")));
}

void Hub::_on_gii(qv::Json& msg) {
  if (is_text(msg, "code") && is_text(msg, "id")) group_invited.emit(msg);
}

void Hub::_on_gix(qv::Json& msg) {
  group_invite_gone.emit(hub_field_text(msg, "code"), hub_field_text(msg, "id"));
}

void Hub::_on_gis(qv::Json& msg) {
  group_invite_sent.emit(msg);
}

void Hub::_on_gir(qv::Json& msg) {
  group_invite_result.emit(msg);
}

void Hub::_on_cns(qv::Json& msg) {
  _clan = {{"lead", hub_field_text(msg, "lead")},
           {"ms", list_or_empty(msg, "ms")},
           {"inv", list_or_empty(msg, "inv")},
           {"max", hub_int(hub_field(msg, "max"), 8)}};
  clan_changed.emit();
}

void Hub::_on_cni(qv::Json& msg) {
  if (is_text(msg, "id")) clan_invited.emit(msg);
}

void Hub::_on_cnx(qv::Json& msg) {
  clan_invite_gone.emit(hub_field_text(msg, "id"));
}

void Hub::_on_gvs(qv::Json& msg) {
  if (is_text(msg, "s") && is_text(msg, "k")) party_session.emit(msg);
}

void Hub::_on_gvl(qv::Json& msg) {
  party_friends_sent.emit(msg);
}

void Hub::_on_gvr(qv::Json& msg) {
  party_result.emit(msg);
}

void Hub::_on_gvi(qv::Json& msg) {
  if (is_text(msg, "s") && is_text(msg, "g")) invite.emit(msg);
}

void Hub::_on_gvx(qv::Json& msg) {
  invite_gone.emit(hub_field_text(msg, "s"));
}

void Hub::_on_gvt(qv::Json& msg) {
  if (is_text(msg, "k")) ticket.emit(msg);
}

void Hub::_on_err(qv::Json& msg) {
  const std::string code = hub_field_text(msg, "c");
  const HubStatus ends = code == "replaced" ? HubStatus::Replaced
                         : code == "auth"   ? HubStatus::Auth
                                            : HubStatus::Closed;
  if (ends == HubStatus::Closed) {
    social_error.emit(code);
    return;
  }
  // The link is over for this identity: close it ourselves, so nothing waits on the hub to do it and a later
  // start() finds no socket in its way.
  _drop_socket(Close::Yes);
  _retry_s = -1;
  _set_status(ends);
}

// ---- queries

qv::Json Hub::friends() const {
  qv::Json out = qv::Json::array();
  for (const qv::Json& m : _members) {
    if (hub_flag(hub_field(m, "friend"))) out.push_back(m);
  }
  return out;
}

qv::Json Hub::friends_online() const {
  qv::Json out = qv::Json::array();
  for (const qv::Json& m : _members) {
    if (hub_flag(hub_field(m, "friend")) && hub_flag(hub_field(m, "on"))) out.push_back(m);
  }
  return out;
}

int Hub::online_count() const {
  int n = 0;
  for (const qv::Json& m : _members)
    n += hub_flag(hub_field(m, "on")) ? 1 : 0;
  return n;
}

qv::Json Hub::blocked() const {
  qv::Json out = qv::Json::array();
  for (const qv::Json& m : _members) {
    if (hub_flag(hub_field(m, "blk"))) out.push_back(m);
  }
  return out;
}

qv::Json Hub::group_requests() const {
  qv::Json out = qv::Json::array();
  const std::string& pid = _own_pid();
  if (pid.empty()) return out;
  for (const qv::Json& group : _groups) {
    if (hub_text(hub_field(group, "admin")) != pid) continue;
    const qv::Json& pending = hub_field(group, "pending");
    if (!pending.is_array()) continue;
    const qv::Json& pi = hub_field(group, "pi");
    const std::string code = hub_field_text(group, "code");
    for (const qv::Json& asker : pending) {
      const std::optional<std::string> id = hub_text(asker);
      if (!id) continue;
      const int s = pi.is_object() && pi.contains(*id) ? hub_int(pi[*id], -1) : -1;
      out.push_back({{"code", code}, {"id", *id}, {"s", s}});
    }
  }
  return out;
}

int Hub::social_badge() const {
  int n = 0;
  for (const qv::Json& m : _members)
    n += hub_int(hub_field(m, "fr"), 0) == 2 ? 1 : 0;
  const qv::Json& rj = hub_field(_friends_info, "rj");
  if (rj.is_array()) n += static_cast<int>(rj.size());
  return n + static_cast<int>(group_requests().size());
}

bool Hub::in_clan() const {
  return !hub_field_text(_clan, "lead").empty();
}

bool Hub::clan_is_leader() const {
  const std::string& pid = _own_pid();
  return in_clan() && !pid.empty() && hub_field_text(_clan, "lead") == pid;
}

}  // namespace qavrin
