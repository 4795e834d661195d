// Hub: one sender per request that the app makes of the family hub. Every message is built as a JSON object
// ("t" first, then the fields in protocol order) and written by the JSON library, so a text is always a JSON
// string and an integer never carries a fraction.
#include <algorithm>

#include "shell/hub.h"

namespace qavrin {

namespace {

qv::Json with_id(const char* type, const std::string& id) {
  return {{"t", type}, {"id", id}};
}

qv::Json with_code(const char* type, const std::string& code) {
  return {{"t", type}, {"code", code}};
}

qv::Json with_s(const char* type, const std::string& s) {
  return {{"t", type}, {"s", s}};
}

}  // namespace

bool Hub::friends_sync() {
  return send_msg({{"t", "fns"}});
}

bool Hub::request_code() {
  return send_msg({{"t", "fcg"}});
}

bool Hub::find_friend(const std::string& q) {
  return send_msg({{"t", "fnr"}, {"q", q}});
}

bool Hub::invite_friend(const std::string& r, int s) {
  return send_msg({{"t", "fnq"}, {"r", r}, {"s", s}});
}

bool Hub::answer_friend_request(const std::string& id, Answer answer) {
  return send_msg(with_id(answer == Answer::Yes ? "fra" : "frd", id));
}

bool Hub::remove_friend(const std::string& id) {
  return send_msg(with_id("frm", id));
}

bool Hub::set_private(PrivateKind kind, const std::string& id, const std::string& display_name, bool pin) {
  return send_msg({{"t", "fnp"},
                   {"k", kind == PrivateKind::Friend ? "f" : "g"},
                   {"id", id},
                   {"name", display_name},
                   {"pin", pin}});
}

bool Hub::group_create(int kind) {
  return send_msg({{"t", "gcreate"}, {"kind", kind}, {"emoji", nullptr}});
}

bool Hub::group_find(const std::string& code) {
  return send_msg({{"t", "gfs"}, {"q", code}});
}

bool Hub::group_ask(const std::string& r, int s) {
  return send_msg({{"t", "gfq"}, {"r", r}, {"s", s}});
}

bool Hub::group_answer(const std::string& code, const std::string& id, Answer answer) {
  return send_msg({{"t", answer == Answer::Yes ? "gja" : "gjd"}, {"code", code}, {"id", id}});
}

bool Hub::group_invite(const std::string& code, const std::string& id) {
  return send_msg({{"t", "gin"}, {"code", code}, {"id", id}});
}

bool Hub::group_invite_answer(const std::string& code, const std::string& id, Answer answer) {
  return send_msg({{"t", "gia"}, {"code", code}, {"id", id}, {"ok", answer == Answer::Yes}});
}

bool Hub::group_invite_cancel(const std::string& code, const std::string& id) {
  return send_msg({{"t", "gic"}, {"code", code}, {"id", id}});
}

bool Hub::group_leave(const std::string& code) {
  return send_msg(with_code("gleave", code));
}

bool Hub::group_delete(const std::string& code) {
  return send_msg(with_code("gdelete", code));
}

bool Hub::block(const std::string& id) {
  return send_msg(with_id("blk", id));
}

bool Hub::unblock(const std::string& id) {
  return send_msg(with_id("ublk", id));
}

bool Hub::report(const std::string& id, int r) {
  return send_msg({{"t", "rpt"}, {"id", id}, {"r", r}});
}

bool Hub::rejects_seen() {
  return send_msg({{"t", "fnv"}});
}

bool Hub::reject_dismiss(int id) {
  return send_msg({{"t", "fnd"}, {"id", id}});
}

bool Hub::clan_invite(const std::string& id) {
  return send_msg(with_id("cnv", id));
}

bool Hub::clan_answer(const std::string& lead, Answer answer) {
  return send_msg({{"t", "cna"}, {"id", lead}, {"ok", answer == Answer::Yes}});
}

bool Hub::clan_leave() {
  return send_msg({{"t", "cnl"}});
}

bool Hub::clan_kick(const std::string& id) {
  return send_msg(with_id("cnk", id));
}

bool Hub::reply_invite(const std::string& s, Answer answer) {
  return send_msg({{"t", "gvy"}, {"s", s}, {"ok", answer == Answer::Yes}});
}

bool Hub::party_open(const std::string& game, const PartyOpen& options) {
  qv::Json msg = {{"t", "gvo"}, {"g", game}};
  if (!options.code.empty()) msg["code"] = options.code;
  if (options.with_clan) msg["clan"] = 1;
  if (!options.inv.empty()) {
    const std::size_t n = std::min(options.inv.size(), MAX_PARTY_INVITEES);
    msg["inv"] = std::vector<std::string>(options.inv.begin(), options.inv.begin() + static_cast<long>(n));
  }
  if (options.all_friends) msg["fr"] = 1;
  return send_msg(msg);
}

bool Hub::party_friends(const std::string& s) {
  return send_msg(with_s("gvf", s));
}

bool Hub::party_skip(const std::string& s) {
  return send_msg(with_s("gvn", s));
}

bool Hub::party_cancel(const std::string& s) {
  return send_msg(with_s("gvc", s));
}

}  // namespace qavrin
