#include "server/hub_world.h"

#include <algorithm>
#include <array>

#include <fmt/format.h>

#include "engine/core/log.h"
#include "engine/io/json_util.h"
#include "engine/io/random.h"
#include "server/fixtures.h"
#include "server/store.h"

namespace qavrin::server {

namespace fx = fixtures;

namespace {

enum class Want { Text, Int, Bool, Object };

struct Field {
  const char* key = nullptr;
  Want want = Want::Text;
};

// Where a message of the app is recorded in the test-server record.
enum class Record { Soc, Avatar, Gvy };

struct Rule {
  std::string_view type;
  std::array<Field, 4> fields;  // the fields a message must carry, with their types; the rest end at null
  HubWorld::Reaction react;
  Record record = Record::Soc;
};

bool has(const qv::Json& msg, const Field& field) {
  auto it = msg.find(field.key);
  if (it == msg.end()) return false;
  switch (field.want) {
    case Want::Text:
      return it->is_string();
    case Want::Int:
      return it->is_number();
    case Want::Bool:
      return it->is_boolean();
    case Want::Object:
      return it->is_object();
  }
  return false;
}

std::string str(std::string_view text) {
  return std::string(text);
}

std::string text_of(const qv::Json& msg, const char* key) {
  auto it = msg.find(key);
  return it != msg.end() && it->is_string() ? it->get<std::string>() : std::string();
}

qv::Json empty_clan() {
  return {{"lead", ""}, {"ms", qv::Json::array()}, {"inv", qv::Json::array()}, {"max", 8}};
}

// The object in `list` whose `key` is the text `value`, or null.
qv::Json* find_by(qv::Json& list, const char* key, const std::string& value) {
  for (qv::Json& entry : list) {
    if (entry.is_object() && text_of(entry, key) == value) return &entry;
  }
  return nullptr;
}

void remove_text(qv::Json& list, const std::string& value) {
  if (!list.is_array()) return;
  auto& items = list.get_ref<qv::Json::array_t&>();
  std::erase_if(items,
                [&](const qv::Json& item) { return item.is_string() && item.get<std::string>() == value; });
}

void add_text(qv::Json& list, const std::string& value) {
  if (!list.is_array()) list = qv::Json::array();
  for (const qv::Json& item : list) {
    if (item.is_string() && item.get<std::string>() == value) return;
  }
  list.push_back(value);
}

}  // namespace

struct HubWorld::Context {
  const std::string& id;
  SocialWorld& world;
  const qv::Json& msg;
};

HubWorld::HubWorld(Store& store) : _store(store) {}

// ---- connections

std::optional<std::string> HubWorld::join(const std::shared_ptr<HubLink>& link, const qv::Json& msg) {
  const qv::Json& id_field = qv::io::get_path(msg, "id");
  const qv::Json& tok_field = qv::io::get_path(msg, "tok");
  qv::Json keys = qv::Json::array();
  for (auto it = msg.begin(); it != msg.end(); ++it)
    keys.push_back(it.key());
  // NOTE: the token itself is never recorded, only whether one came.
  _store.append_stat("joins", {{"keep", qv::io::get_path(msg, "keep")},
                               {"app", qv::io::get_path(msg, "app")},
                               {"hasTok", tok_field.is_string() && !tok_field.get<std::string>().empty()},
                               {"id", id_field},
                               {"ch", qv::io::get_path(msg, "ch")},
                               {"keys", std::move(keys)}});
  bool good = id_field.is_string() && tok_field.is_string();
  if (good) {
    const std::string id = id_field.get<std::string>();
    const std::string tok = tok_field.get<std::string>();
    AccountBook& book = _store.accounts();
    const auto account = book.account(id);
    good = account ? account->tok == tok : book.guest_token(id) == tok;
  }
  if (!good) {
    qv::log_info("hub", "a join was refused");
    link->send(qv::io::dump_json({{"t", "err"}, {"c", "auth"}}));
    return std::nullopt;
  }
  const std::string id = id_field.get<std::string>();
  if (auto old = _links.find(id); old != _links.end() && old->second != link) {
    old->second->send(qv::io::dump_json({{"t", "err"}, {"c", "replaced"}}));
    _forget(id);
  }
  _links[id] = link;
  _join_order.push_back(id);
  SocialWorld& world = _world_of(id, msg);
  Context c{id, world, msg};
  _push(id, world.me);
  _send_roster(c);
  _send_clan(c);
  return id;
}

void HubWorld::handle(const std::string& id, const HubLink* link, const qv::Json& msg) {
  auto current = _links.find(id);
  if (current == _links.end() || current->second.get() != link) return;
  const std::string type = text_of(msg, "t");
  // What the test hub does on each message of the app. Types not listed are ignored and logged.
  static const Rule RULES[] = {
      {"walq", {}, &HubWorld::_on_walq},
      {"fns", {}, &HubWorld::_on_fns},
      {"fnd", {{{"id", Want::Int}}}, &HubWorld::_on_fnd},
      {"fnv", {}, &HubWorld::_on_nothing},
      {"fra", {{{"id", Want::Text}}}, &HubWorld::_on_fra},
      {"frd", {{{"id", Want::Text}}}, &HubWorld::_on_frd},
      {"frm", {{{"id", Want::Text}}}, &HubWorld::_on_frm},
      {"fnr", {{{"q", Want::Text}}}, &HubWorld::_on_fnr},
      {"fnq", {{{"r", Want::Text}, {"s", Want::Int}}}, &HubWorld::_on_fnq},
      {"fnp",
       {{{"k", Want::Text}, {"id", Want::Text}, {"name", Want::Text}, {"pin", Want::Bool}}},
       &HubWorld::_on_fnp},
      {"fcg", {}, &HubWorld::_on_fcg},
      {"rpt", {{{"id", Want::Text}, {"r", Want::Int}}}, &HubWorld::_on_rpt},
      {"blk", {{{"id", Want::Text}}}, &HubWorld::_on_blk},
      {"ublk", {{{"id", Want::Text}}}, &HubWorld::_on_ublk},
      {"cnv", {{{"id", Want::Text}}}, &HubWorld::_on_cnv},
      {"cnk", {{{"id", Want::Text}}}, &HubWorld::_on_cnk},
      {"cnl", {}, &HubWorld::_on_cnl},
      {"cna", {{{"id", Want::Text}, {"ok", Want::Bool}}}, &HubWorld::_on_cna},
      {"gin", {{{"code", Want::Text}, {"id", Want::Text}}}, &HubWorld::_on_gin},
      {"gia", {{{"code", Want::Text}, {"id", Want::Text}, {"ok", Want::Bool}}}, &HubWorld::_on_gia},
      {"gic", {{{"code", Want::Text}, {"id", Want::Text}}}, &HubWorld::_on_nothing},
      {"gja", {{{"code", Want::Text}, {"id", Want::Text}}}, &HubWorld::_on_gja},
      {"gjd", {{{"code", Want::Text}, {"id", Want::Text}}}, &HubWorld::_on_gjd},
      {"gcreate", {{{"kind", Want::Int}}}, &HubWorld::_on_gcreate},
      {"gfs", {{{"q", Want::Text}}}, &HubWorld::_on_gfs},
      {"gfq", {{{"r", Want::Text}, {"s", Want::Int}}}, &HubWorld::_on_gfq},
      {"gleave", {{{"code", Want::Text}}}, &HubWorld::_on_gleave},
      {"gdelete", {{{"code", Want::Text}}}, &HubWorld::_on_gdelete},
      {"look", {}, &HubWorld::_on_look, Record::Avatar},
      {"ofs", {{{"o", Want::Object}, {"base", Want::Int}}}, &HubWorld::_on_ofs, Record::Avatar},
      {"gvy", {{{"s", Want::Text}, {"ok", Want::Bool}}}, &HubWorld::_on_gvy, Record::Gvy},
      {"gvo", {{{"g", Want::Text}}}, &HubWorld::_on_nothing},
      {"gvf", {{{"s", Want::Text}}}, &HubWorld::_on_nothing},
      {"gvn", {{{"s", Want::Text}}}, &HubWorld::_on_nothing},
      {"gvc", {{{"s", Want::Text}}}, &HubWorld::_on_nothing},
  };
  const Rule* rule = nullptr;
  for (const Rule& r : RULES) {
    if (r.type == type) rule = &r;
  }
  if (!rule) {
    qv::log_warning("hub", "ignored a message of unknown type '{}'", type.substr(0, 16));
    return;
  }
  for (const Field& field : rule->fields) {
    if (!field.key) break;
    if (!has(msg, field)) {
      qv::log_warning("hub", "ignored '{}': its '{}' is missing or of the wrong type", type, field.key);
      return;
    }
  }
  switch (rule->record) {
    case Record::Soc:
      _store.append_stat("soc", msg);
      break;
    case Record::Avatar:
      _store.append_stat("avatar", msg);
      break;
    case Record::Gvy:
      _store.append_stat("gvy", msg);
      break;
  }
  Context c{id, _worlds.at(id), msg};
  (this->*(rule->react))(c);
}

void HubWorld::leave(const std::string& id, const HubLink* link) {
  auto current = _links.find(id);
  if (current != _links.end() && current->second.get() == link) _forget(id);
}

void HubWorld::_forget(const std::string& id) {
  _links.erase(id);
  std::erase(_join_order, id);
}

SocialWorld& HubWorld::_world_of(const std::string& id, const qv::Json& join) {
  auto found = _worlds.find(id);
  if (found != _worlds.end()) return found->second;
  SocialWorld world;
  const auto account = _store.accounts().account(id);
  world.is_account = account.has_value();
  world.clan = empty_clan();
  if (id == fx::WEBSITE_KID.pid) {
    qv::Json seed = website_social_world();
    world.me = std::move(seed["me"]);
    world.members = std::move(seed["members"]);
    world.groups = std::move(seed["groups"]);
    world.info = std::move(seed["info"]);
    world.bal = qv::io::to_int(seed["bal"]);
    world.hd = qv::io::to_int(seed["hd"]);
  } else {
    // Everyone else: nobody linked, no coins yet.
    const std::string ch = account ? account->ch : text_of(join, "ch");
    world.me = {{"t", "me"},
                {"id", id},
                {"kc", ch},
                {"hs", ""},
                {"prof", qv::Json::object()},
                {"of", qv::Json::object()}};
    world.info = {{"un", account ? account->name : ""},
                  {"nm", qv::Json::object()},
                  {"pn", {{"f", qv::Json::object()}, {"g", qv::Json::object()}}},
                  {"pins", {{"f", qv::Json::array()}, {"g", qv::Json::array()}}},
                  {"rj", qv::Json::array()}};
  }
  return _worlds.emplace(id, std::move(world)).first->second;
}

std::optional<std::string> HubWorld::_target(std::optional<std::string_view> to) const {
  if (to) {
    if (_links.find(*to) == _links.end()) return std::nullopt;
    return std::string(*to);
  }
  if (_join_order.empty()) return std::nullopt;
  return _join_order.back();
}

void HubWorld::_push(const std::string& id, const qv::Json& msg) {
  if (auto link = _links.find(id); link != _links.end()) link->second->send(qv::io::dump_json(msg));
}

void HubWorld::_send_roster(Context& c) {
  _push(c.id, {{"t", "roster"}, {"members", c.world.members}, {"groups", c.world.groups}});
}

void HubWorld::_send_info(Context& c) {
  qv::Json fni = {{"t", "fni"}};
  fni.update(c.world.info);
  _push(c.id, fni);
}

void HubWorld::_send_clan(Context& c) {
  qv::Json cns = {{"t", "cns"}};
  cns.update(c.world.clan);
  _push(c.id, cns);
}

// ---- control routes

bool HubWorld::clan_join(std::optional<std::string_view> to, const std::string& player) {
  const auto id = _target(to);
  if (!id) return false;
  SocialWorld& world = _worlds.at(*id);
  remove_text(world.clan["inv"], player);
  add_text(world.clan["ms"], player);
  Context c{*id, world, world.clan};
  _send_clan(c);
  return true;
}

bool HubWorld::clan_invite(std::optional<std::string_view> to, const std::string& from) {
  const auto id = _target(to);
  if (!id) return false;
  _push(*id, {{"t", "cni"}, {"id", from}, {"ms", 120000}});
  return true;
}

bool HubWorld::group_invite(std::optional<std::string_view> to, const std::string& from) {
  const auto id = _target(to);
  if (!id) return false;
  _worlds.at(*id).group_invites[str(fx::INVITED_GROUP)] = fx::INVITED_GROUP_KIND;
  _push(*id, {{"t", "gii"},
              {"code", str(fx::INVITED_GROUP)},
              {"id", from},
              {"k", fx::INVITED_GROUP_KIND},
              {"ms", 600000}});
  return true;
}

bool HubWorld::game_invite(std::optional<std::string_view> to, const std::string& s, bool soft) {
  const auto id = _target(to);
  if (!id) return false;
  _worlds.at(*id).game_invites[s] = soft;
  qv::Json gvi = {{"t", "gvi"}, {"s", s}, {"g", str(fx::INVITE_GAME)}};
  if (soft) gvi["soft"] = 1;
  gvi["ms"] = 20000;
  _push(*id, gvi);
  return true;
}

bool HubWorld::drop(std::optional<std::string_view> to) {
  const auto id = _target(to);
  if (!id) return false;
  _links.at(*id)->close(DROP_CLOSE_CODE);
  _forget(*id);
  return true;
}

bool HubWorld::replace(std::optional<std::string_view> to) {
  const auto id = _target(to);
  if (!id) return false;
  _push(*id, {{"t", "err"}, {"c", "replaced"}});
  _forget(*id);
  return true;
}

bool HubWorld::push_raw(std::optional<std::string_view> to, std::string data, Frame frame) {
  const auto id = _target(to);
  if (!id) return false;
  HubLink& link = *_links.at(*id);
  if (frame == Frame::Binary) {
    link.send_binary(std::move(data));
  } else {
    link.send(std::move(data));
  }
  return true;
}

// ---- reactions

void HubWorld::_on_nothing(Context&) {}

void HubWorld::_on_walq(Context& c) {
  _push(c.id, {{"t", "wal"}, {"bal", c.world.bal}, {"hd", c.world.hd}});
}

void HubWorld::_on_fns(Context& c) {
  _send_info(c);
}

void HubWorld::_on_fnd(Context& c) {
  const int notice = qv::io::to_int(c.msg["id"]);
  qv::Json& rj = c.world.info["rj"];
  if (rj.is_array()) {
    std::erase_if(rj.get_ref<qv::Json::array_t&>(), [&](const qv::Json& entry) {
      return qv::io::to_int(qv::io::get_path(entry, "id"), -1) == notice;
    });
  }
  _send_info(c);
}

void HubWorld::_on_fra(Context& c) {
  if (qv::Json* m = find_by(c.world.members, "id", text_of(c.msg, "id"))) {
    (*m)["friend"] = true;
    m->erase("fr");
    m->erase("fi");
  }
  _send_roster(c);
}

void HubWorld::_on_frd(Context& c) {
  if (qv::Json* m = find_by(c.world.members, "id", text_of(c.msg, "id"))) {
    m->erase("fr");
    m->erase("fi");
  }
  _send_roster(c);
}

void HubWorld::_on_frm(Context& c) {
  if (qv::Json* m = find_by(c.world.members, "id", text_of(c.msg, "id"))) (*m)["friend"] = false;
  _send_roster(c);
}

void HubWorld::_on_fnr(Context& c) {
  const std::string q = text_of(c.msg, "q");
  qv::Json res = qv::Json::array();
  if (q == fx::THIRD_KID.name)
    res.push_back({{"r", str(fx::FRIEND_SEARCH_REF)}, {"nm", str(fx::THIRD_KID.name)}});
  _push(c.id, {{"t", "fnf"}, {"res", std::move(res)}, {"q", q}});
}

void HubWorld::_on_fnq(Context& c) {
  _push(c.id, {{"t", "fcsent"}});
  if (text_of(c.msg, "r") != fx::FRIEND_SEARCH_REF) return;
  const std::string asked = str(fx::THIRD_KID.pid);
  if (!find_by(c.world.members, "id", asked)) {
    c.world.members.push_back({{"id", asked}, {"friend", false}, {"on", false}, {"fr", 1}, {"blk", false}});
  }
  _send_roster(c);
}

void HubWorld::_on_fnp(Context& c) {
  const std::string k = text_of(c.msg, "k");
  if (k != "f" && k != "g") {
    qv::log_warning("hub", "ignored 'fnp': its 'k' is neither \"f\" nor \"g\"");
    return;
  }
  const std::string id = text_of(c.msg, "id");
  const std::string name = text_of(c.msg, "name");
  qv::Json& names = c.world.info["pn"][k];
  if (!names.is_object()) names = qv::Json::object();
  if (name.empty()) {
    names.erase(id);
  } else {
    names[id] = name;
  }
  qv::Json& pins = c.world.info["pins"][k];
  if (c.msg["pin"].get<bool>()) {
    add_text(pins, id);
  } else {
    remove_text(pins, id);
  }
  _send_info(c);
}

void HubWorld::_on_rpt(Context& c) {
  _on_blk(c);
  _push(c.id, {{"t", "rptok"}});
}

void HubWorld::_on_blk(Context& c) {
  if (qv::Json* m = find_by(c.world.members, "id", text_of(c.msg, "id"))) {
    (*m)["blk"] = true;
    (*m)["friend"] = false;
    m->erase("fr");
  }
  _send_roster(c);
}

void HubWorld::_on_ublk(Context& c) {
  if (qv::Json* m = find_by(c.world.members, "id", text_of(c.msg, "id"))) {
    (*m)["blk"] = false;
    (*m)["friend"] = false;
  }
  _send_roster(c);
}

void HubWorld::_on_cnv(Context& c) {
  if (text_of(c.world.clan, "lead") != c.id) {
    c.world.clan = empty_clan();
    c.world.clan["lead"] = c.id;
    c.world.clan["ms"] = qv::Json::array({c.id});
  }
  add_text(c.world.clan["inv"], text_of(c.msg, "id"));
  _send_clan(c);
}

void HubWorld::_on_cnk(Context& c) {
  const std::string id = text_of(c.msg, "id");
  remove_text(c.world.clan["ms"], id);
  remove_text(c.world.clan["inv"], id);
  _send_clan(c);
}

void HubWorld::_on_cnl(Context& c) {
  c.world.clan = empty_clan();
  _send_clan(c);
}

void HubWorld::_on_cna(Context& c) {
  if (!c.msg["ok"].get<bool>()) return;
  const std::string lead = text_of(c.msg, "id");
  c.world.clan = empty_clan();
  c.world.clan["lead"] = lead;
  c.world.clan["ms"] = qv::Json::array({lead, c.id});
  _send_clan(c);
}

void HubWorld::_on_gin(Context& c) {
  _push(c.id, {{"t", "gis"}, {"code", text_of(c.msg, "code")}, {"id", text_of(c.msg, "id")}});
}

void HubWorld::_on_gia(Context& c) {
  const std::string code = text_of(c.msg, "code");
  auto invite = c.world.group_invites.find(code);
  if (invite == c.world.group_invites.end()) return;
  const int kind = invite->second;
  c.world.group_invites.erase(invite);
  if (!c.msg["ok"].get<bool>() || find_by(c.world.groups, "code", code)) return;
  const std::string inviter = text_of(c.msg, "id");
  c.world.groups.push_back({{"code", code},
                            {"kind", kind},
                            {"admin", inviter},
                            {"members", {inviter, c.id}},
                            {"pending", qv::Json::array()},
                            {"pi", qv::Json::object()},
                            {"jcode", "ponml"}});
  _send_roster(c);
}

void HubWorld::_on_fcg(Context& c) {
  _push(c.id, {{"t", "fcode"}, {"code", str(fx::FRIEND_CODE)}});
}

void HubWorld::_on_gja(Context& c) {
  const std::string asker = text_of(c.msg, "id");
  if (qv::Json* group = find_by(c.world.groups, "code", text_of(c.msg, "code"))) {
    remove_text((*group)["pending"], asker);
    if ((*group)["pi"].is_object()) (*group)["pi"].erase(asker);
    add_text((*group)["members"], asker);
  }
  _send_roster(c);
}

void HubWorld::_on_gjd(Context& c) {
  const std::string asker = text_of(c.msg, "id");
  if (qv::Json* group = find_by(c.world.groups, "code", text_of(c.msg, "code"))) {
    remove_text((*group)["pending"], asker);
    if ((*group)["pi"].is_object()) (*group)["pi"].erase(asker);
  }
  _send_roster(c);
}

void HubWorld::_on_gcreate(Context& c) {
  const int kind = std::clamp(qv::io::to_int(c.msg["kind"]), 0, 4);
  const std::string code = fmt::format("new{:02d}", ++c.world.groups_made);
  c.world.groups.push_back({{"code", code},
                            {"kind", kind},
                            {"admin", c.id},
                            {"members", {c.id}},
                            {"pending", qv::Json::array()},
                            {"pi", qv::Json::object()},
                            {"jcode", qv::io::random_id(5, "abcdefghijklmnop")}});
  _push(c.id, {{"t", "gok"}, {"op", "create"}, {"code", code}});
  _send_roster(c);
}

void HubWorld::_on_gfs(Context& c) {
  const std::string q = text_of(c.msg, "q");
  qv::Json res = qv::Json::array();
  if (q == fx::GROUP_SEARCH_CODE)
    res.push_back({{"r", str(fx::GROUP_SEARCH_REF)}, {"kind", fx::GROUP_SEARCH_KIND}});
  _push(c.id, {{"t", "gfr"}, {"res", std::move(res)}, {"q", q}});
}

void HubWorld::_on_gfq(Context& c) {
  _push(c.id, {{"t", "gok"}, {"op", "request"}, {"code", ""}});
}

void HubWorld::_on_gleave(Context& c) {
  const std::string code = text_of(c.msg, "code");
  std::erase_if(c.world.groups.get_ref<qv::Json::array_t&>(),
                [&](const qv::Json& group) { return group.is_object() && text_of(group, "code") == code; });
  _send_roster(c);
}

void HubWorld::_on_gdelete(Context& c) {
  const std::string code = text_of(c.msg, "code");
  std::erase_if(c.world.groups.get_ref<qv::Json::array_t&>(), [&](const qv::Json& group) {
    return group.is_object() && text_of(group, "code") == code && text_of(group, "admin") == c.id;
  });
  _send_roster(c);
}

void HubWorld::_on_look(Context& c) {
  const qv::Json& human = qv::io::get_path(c.msg, "human");
  if (human.is_object()) {
    if (!c.world.me["prof"].is_object()) c.world.me["prof"] = qv::Json::object();
    c.world.me["prof"]["human"] = human;
    _push(c.id, {{"t", "look"}, {"human", human}});
  }
  const qv::Json& hs = qv::io::get_path(c.msg, "hs");
  if (hs.is_string()) c.world.me["hs"] = hs;
}

void HubWorld::_on_ofs(Context& c) {
  if (!c.world.is_account) {
    _push(c.id, {{"t", "err"}, {"c", "need_pass"}});
    return;
  }
  const int rev = qv::io::to_int(c.msg["base"]) + 1;
  c.world.me["of"] = {{"rev", rev}, {"o", c.msg["o"]}};
  _push(c.id, {{"t", "ofs"}, {"rev", rev}, {"o", c.msg["o"]}});
}

void HubWorld::_on_gvy(Context& c) {
  const std::string s = text_of(c.msg, "s");
  auto invite = c.world.game_invites.find(s);
  if (invite == c.world.game_invites.end()) return;
  const bool soft = invite->second;
  c.world.game_invites.erase(invite);
  if (!c.msg["ok"].get<bool>() || soft) return;
  _push(c.id, {{"t", "gvt"}, {"s", s}, {"g", str(fx::INVITE_GAME)}, {"k", str(fx::PARTY_TICKET)}});
}

}  // namespace qavrin::server
