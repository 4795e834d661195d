/*
 * Keeps the connected hub links by player id and answers what arrives on them. A join is checked
 * against the account book and registered; later messages are matched to a rule by type, have
 * their fields checked, and then go either to the social rules, when a social book was given, or
 * to a scripted reaction that edits the player's own SocialWorld and pushes the new state back.
 * Control routes act on the same links and worlds from outside. A link must be registered before
 * anything can be pushed to it, and a world outlives its connection, so a returning player finds
 * it as it was.
 */
#include "server/hub_world.h"

#include <algorithm>
#include <array>
#include <stdexcept>

#include <fmt/format.h>

#include "engine/core/log.h"
#include "engine/io/json_util.h"
#include "engine/io/random.h"
#include "kit/hub_protocol.h"
#include "server/fixtures.h"
#include "server/store.h"

namespace qavrin::server {

namespace fx = fixtures;
namespace hp = hub_protocol;
namespace msg = hub_protocol::msg;
namespace key = hub_protocol::key;

namespace {

enum class Want { Text, Int, Bool, Object };

struct Field {
  std::string_view key;  // empty: no field
  Want want = Want::Text;
};

// Where a message of the app is recorded in the test-server record.
enum class Record { Soc, Avatar, Gvy };

// One accepted message type: what it must carry, which reaction answers it, and where it is
// recorded. The field check runs before the reaction, so reactions read required fields from the
// message without testing them again.
struct Rule {
  std::string_view type;
  std::array<Field, 4> fields;  // the fields a message must carry, with their types; the rest end at null
  HubWorld::Reaction react;
  Record record = Record::Soc;
};

// Want::Int accepts any JSON number, fractions included; the reactions turn it into an integer
// themselves.
bool has(const qv::Json& m, const Field& field) {
  auto it = m.find(field.key);
  if (it == m.end()) return false;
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

// A missing field and one of another type both read as an empty text, so callers that must tell
// them apart have to check first.
std::string text_of(const qv::Json& m, std::string_view field) {
  auto it = m.find(field);
  return it != m.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// The keys of a join that its record lists; the app's join has eight.
constexpr std::size_t JOIN_KEYS_RECORDED = 16;

// `v` when it is a text, number, boolean or null; null for an object or array.
qv::Json scalar(const qv::Json& v) {
  return v.is_structured() ? qv::Json() : v;
}

std::string dump_error(std::string_view code) {
  return qv::io::dump_json({{key::TYPE, msg::ERROR}, {key::ERROR_CODE, code}});
}

// The object in `list` whose `field` is the text `value`, or null.
qv::Json* find_by(qv::Json& list, std::string_view field, const std::string& value) {
  for (qv::Json& entry : list) {
    if (entry.is_object() && text_of(entry, field) == value) return &entry;
  }
  return nullptr;
}

void remove_text(qv::Json& list, const std::string& value) {
  // get_ref throws on any other JSON type, so a value that is not an array is left alone.
  if (!list.is_array()) return;
  auto& items = list.get_ref<qv::Json::array_t&>();
  std::erase_if(items,
                [&](const qv::Json& item) { return item.is_string() && item.get<std::string>() == value; });
}

// Treats the list as a set: a text already there is not added twice. A value that is not an array,
// such as the null of a key just created by [], is replaced by a new array first.
void add_text(qv::Json& list, const std::string& value) {
  if (!list.is_array()) list = qv::Json::array();
  for (const qv::Json& item : list) {
    if (item.is_string() && item.get<std::string>() == value) return;
  }
  list.push_back(value);
}

}  // namespace

// What one reaction works on. It only borrows its parts, so it must not outlive the call it was
// made for.
struct HubWorld::Context {
  const std::string& id;
  SocialWorld& world;
  const qv::Json& msg;
};

// The choice of mode is made here for good: with a social book, joins and checked messages go to
// SocialRules; without one, the scripted reactions and the worlds of this class answer them.
HubWorld::HubWorld(Store& store, SocialBook* social) : _store(store) {
  if (social) _social = std::make_unique<SocialRules>(*social, store.accounts(), *this);
}

HubWorld::~HubWorld() = default;

// ---- connections

std::optional<std::string> HubWorld::join(const std::shared_ptr<HubLink>& link, const qv::Json& m) {
  const qv::Json& id_field = qv::io::get_path(m, key::ID);
  const qv::Json& tok_field = qv::io::get_path(m, key::TOKEN);
  // Good or refused, a join is recorded by its fields only (the store cuts their texts), never whole.
  qv::Json keys = qv::Json::array();
  // The number of keys comes from the client, so the record takes the first 16 and leaves out the
  // rest.
  for (auto it = m.begin(); it != m.end() && keys.size() < JOIN_KEYS_RECORDED; ++it)
    keys.push_back(it.key());
  // NOTE: the token itself is never recorded, only whether one came.
  _store.append_stat("joins", {{"keep", scalar(qv::io::get_path(m, key::KEEP))},
                               {"app", scalar(qv::io::get_path(m, key::APP))},
                               {"hasTok", tok_field.is_string() && !tok_field.get<std::string>().empty()},
                               {"id", scalar(id_field)},
                               {"ch", scalar(qv::io::get_path(m, key::CHARACTER))},
                               {"keys", std::move(keys)}});
  // Both types are checked before get is called, which would throw on a number or an object.
  bool good = id_field.is_string() && tok_field.is_string();
  if (good) {
    const std::string id = id_field.get<std::string>();
    const std::string tok = tok_field.get<std::string>();
    auto checked = _store.accounts().check_token(id, tok);
    // A check that could not be made is not a refusal: the link is closed with the fault code and
    // gets no auth error, as the token may well be good.
    if (!checked) {
      qv::log_error("hub", "a join could not be checked: {}", checked.error().message);
      link->close(FAULT_CLOSE_CODE);
      return std::nullopt;
    }
    good = *checked;
  }
  if (!good) {
    qv::log_info("hub", "a join was refused");
    link->send(dump_error(hp::err::AUTH));
    return std::nullopt;
  }
  const std::string id = id_field.get<std::string>();
  // One id has one link. The older connection is told it was replaced and is forgotten, but not
  // closed here; from then on its messages fail the link comparison in handle.
  if (auto old = _links.find(id); old != _links.end() && old->second != link) {
    old->second->send(dump_error(hp::err::REPLACED));
    _forget(id);
  }
  // Registration comes before the first push, because _push finds the link through this map.
  _links[id] = link;
  _join_order.push_back(id);
  try {
    // SocialRules takes over from here, and no SocialWorld is made for the player.
    if (_social) {
      _social->joined(id);
      return id;
    }
    SocialWorld& world = _world_of(id, m);
    Context c{id, world, m};
    // A new connection is sent the player's own record, the roster and the clan, in that order.
    // The friends info is not among them; it goes out when the app asks for it.
    _push(id, world.me);
    _send_roster(c);
    _send_clan(c);
    return id;
  } catch (const std::exception& e) {
    // The records could not be read: the app tries again later, as after any drop.
    qv::log_error("hub", "a join failed: {}", e.what());
    // Undoes the registration, so that no control route picks a link that is about to close.
    _forget(id);
    link->close(FAULT_CLOSE_CODE);
    return std::nullopt;
  }
}

// The link is used only for comparison with the registered one, never called.
void HubWorld::handle(const std::string& id, const HubLink* link, const qv::Json& m) {
  auto current = _links.find(id);
  // A replaced or dropped connection may still be reading; its late messages must not change the
  // world that its successor now uses.
  if (current == _links.end() || current->second.get() != link) return;
  const std::string type = text_of(m, key::TYPE);
  // What the test hub does on each message of the app. Types not listed are ignored and logged.
  static const Rule RULES[] = {
      {msg::WALLET_ASK, {}, &HubWorld::_on_walq},
      {msg::FRIENDS_SYNC, {}, &HubWorld::_on_fns},
      {msg::REJECT_DISMISS, {{{key::ID, Want::Int}}}, &HubWorld::_on_fnd},
      {msg::REJECTS_SEEN, {}, &HubWorld::_on_nothing},
      {msg::FRIEND_ACCEPT, {{{key::ID, Want::Text}}}, &HubWorld::_on_fra},
      {msg::FRIEND_DECLINE, {{{key::ID, Want::Text}}}, &HubWorld::_on_frd},
      {msg::FRIEND_REMOVE, {{{key::ID, Want::Text}}}, &HubWorld::_on_frm},
      {msg::FRIEND_SEARCH, {{{key::QUERY, Want::Text}}}, &HubWorld::_on_fnr},
      {msg::FRIEND_ASK, {{{key::REF, Want::Text}, {key::PHRASE, Want::Int}}}, &HubWorld::_on_fnq},
      {msg::PRIVATE_NAME,
       {{{key::PRIVATE_KIND, Want::Text},
         {key::ID, Want::Text},
         {key::NAME, Want::Text},
         {key::PIN, Want::Bool}}},
       &HubWorld::_on_fnp},
      {msg::CODE_ASK, {}, &HubWorld::_on_fcg},
      {msg::REPORT, {{{key::ID, Want::Text}, {key::REASON, Want::Int}}}, &HubWorld::_on_rpt},
      {msg::BLOCK, {{{key::ID, Want::Text}}}, &HubWorld::_on_blk},
      {msg::UNBLOCK, {{{key::ID, Want::Text}}}, &HubWorld::_on_ublk},
      {msg::CLAN_INVITE, {{{key::ID, Want::Text}}}, &HubWorld::_on_cnv},
      {msg::CLAN_KICK, {{{key::ID, Want::Text}}}, &HubWorld::_on_cnk},
      {msg::CLAN_LEAVE, {}, &HubWorld::_on_cnl},
      {msg::CLAN_ANSWER, {{{key::ID, Want::Text}, {key::OK, Want::Bool}}}, &HubWorld::_on_cna},
      {msg::GROUP_INVITE, {{{key::CODE, Want::Text}, {key::ID, Want::Text}}}, &HubWorld::_on_gin},
      {msg::GROUP_INVITE_ANSWER,
       {{{key::CODE, Want::Text}, {key::ID, Want::Text}, {key::OK, Want::Bool}}},
       &HubWorld::_on_gia},
      {msg::GROUP_INVITE_CANCEL, {{{key::CODE, Want::Text}, {key::ID, Want::Text}}}, &HubWorld::_on_nothing},
      {msg::GROUP_ACCEPT, {{{key::CODE, Want::Text}, {key::ID, Want::Text}}}, &HubWorld::_on_gja},
      {msg::GROUP_DECLINE, {{{key::CODE, Want::Text}, {key::ID, Want::Text}}}, &HubWorld::_on_gjd},
      {msg::GROUP_CREATE, {{{key::KIND, Want::Int}}}, &HubWorld::_on_gcreate},
      {msg::GROUP_SEARCH, {{{key::QUERY, Want::Text}}}, &HubWorld::_on_gfs},
      {msg::GROUP_ASK, {{{key::REF, Want::Text}, {key::PHRASE, Want::Int}}}, &HubWorld::_on_gfq},
      {msg::GROUP_LEAVE, {{{key::CODE, Want::Text}}}, &HubWorld::_on_gleave},
      {msg::GROUP_DELETE, {{{key::CODE, Want::Text}}}, &HubWorld::_on_gdelete},
      {msg::LOOK, {}, &HubWorld::_on_look, Record::Avatar},
      {msg::OUTFIT,
       {{{key::OUTFIT, Want::Object}, {key::BASE, Want::Int}}},
       &HubWorld::_on_ofs,
       Record::Avatar},
      {msg::INVITE_REPLY,
       {{{key::ROOM, Want::Text}, {key::OK, Want::Bool}}},
       &HubWorld::_on_gvy,
       Record::Gvy},
      {msg::PARTY_OPEN, {{{key::GAME, Want::Text}}}, &HubWorld::_on_nothing},
      {msg::PARTY_FRIENDS, {{{key::ROOM, Want::Text}}}, &HubWorld::_on_nothing},
      {msg::PARTY_SKIP, {{{key::ROOM, Want::Text}}}, &HubWorld::_on_nothing},
      {msg::PARTY_CANCEL, {{{key::ROOM, Want::Text}}}, &HubWorld::_on_nothing},
  };
  const Rule* rule = nullptr;
  for (const Rule& r : RULES) {
    if (r.type == type) rule = &r;
  }
  if (!rule) {
    // The type is the client's own text, so only its first 16 characters reach the log.
    qv::log_warning("hub", "ignored a message of unknown type '{}'", type.substr(0, 16));
    return;
  }
  // Stops at the first unused slot, or at the end of the array for a rule that uses all four.
  for (const Field& field : rule->fields) {
    if (field.key.empty()) break;
    if (!has(m, field)) {
      qv::log_warning("hub", "ignored '{}': its '{}' is missing or of the wrong type", type, field.key);
      return;
    }
  }
  // In this mode the message is neither recorded below nor given to a scripted reaction.
  if (_social) {
    _social->handle(id, m);
    return;
  }
  // Recording comes before the reaction, so a message whose reaction does nothing, or returns
  // early, is still in the record.
  switch (rule->record) {
    case Record::Soc:
      _store.append_stat("soc", m);
      break;
    case Record::Avatar:
      _store.append_stat("avatar", m, AVATAR_RECORD_BOUNDS);
      break;
    case Record::Gvy:
      _store.append_stat("gvy", m);
      break;
  }
  // The world exists by now: in this mode a join registers its link for good only after making
  // one.
  Context c{id, _worlds.at(id), m};
  (this->*(rule->react))(c);
}

void HubWorld::leave(const std::string& id, const HubLink* link) {
  auto current = _links.find(id);
  // A connection that was replaced, dropped or never registered ends without effect. Without the
  // link comparison, the end of an old connection would disconnect the newer one with the same id.
  if (current == _links.end() || current->second.get() != link) return;
  _forget(id);
  if (_social) _social->left(id);
}

// Keeps the map and the join order in step: an id stays in the order only while it has a link. The
// world is left in place for the next join.
void HubWorld::_forget(const std::string& id) {
  _links.erase(id);
  std::erase(_join_order, id);
}

// Only the first join of an id builds its world; later joins get the stored one, and the character
// they send is not read. The world is filled as a local and stored last, so a failed account read
// leaves nothing half made and the next join tries again.
SocialWorld& HubWorld::_world_of(const std::string& id, const qv::Json& join) {
  auto found = _worlds.find(id);
  if (found != _worlds.end()) return found->second;
  SocialWorld world;
  auto read = _store.accounts().account(id);
  // Caught in join, which forgets the link and closes it with the fault code.
  if (!read) throw std::runtime_error("the account could not be read: " + read.error().message);
  const std::optional<KidAccount>& account = *read;
  world.is_account = account.has_value();
  world.clan = hp::no_clan();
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
    const std::string ch = account ? account->ch : text_of(join, key::CHARACTER);
    world.me = {{key::TYPE, msg::ME},
                {key::ID, id},
                {key::CHARACTER_CODE, ch},
                {key::HAIR_STYLE, ""},
                {key::PROFILE, qv::Json::object()},
                {key::OUTFIT_RECORD, qv::Json::object()}};
    world.info = {
        {key::USERNAME, account ? account->name : ""},
        {key::NAMES, qv::Json::object()},
        {key::PRIVATE_NAMES,
         {{hp::private_kind::FRIEND, qv::Json::object()}, {hp::private_kind::GROUP, qv::Json::object()}}},
        {key::PINS,
         {{hp::private_kind::FRIEND, qv::Json::array()}, {hp::private_kind::GROUP, qv::Json::array()}}},
        {key::REJECTS, qv::Json::array()}};
  }
  return _worlds.emplace(id, std::move(world)).first->second;
}

// An id that was asked for but is not connected gives none, without falling back to another link.
// With no id, the latest join still connected is taken: after a and b join and b leaves, that is
// a.
std::optional<std::string> HubWorld::_target(std::optional<std::string_view> to) const {
  if (to) {
    if (_links.find(*to) == _links.end()) return std::nullopt;
    return std::string(*to);
  }
  if (_join_order.empty()) return std::nullopt;
  // Returned as a copy, since drop and replace go on to erase this very entry through _forget.
  return _join_order.back();
}

// Does nothing when the id has no link.
void HubWorld::_push(const std::string& id, const qv::Json& m) {
  if (auto link = _links.find(id); link != _links.end()) link->second->send(qv::io::dump_json(m));
}

// Sends both lists whole, not just the change, so the reactions can call it after any edit, or
// after none.
void HubWorld::_send_roster(Context& c) {
  _push(c.id, {{key::TYPE, msg::ROSTER}, {key::MEMBERS, c.world.members}, {key::GROUPS, c.world.groups}});
}

void HubWorld::_send_info(Context& c) {
  qv::Json fni = {{key::TYPE, msg::FRIENDS_INFO}};
  // Merges the stored keys in beside the type, so they stand at the top level of the message.
  fni.update(c.world.info);
  _push(c.id, fni);
}

void HubWorld::_send_clan(Context& c) {
  qv::Json cns = {{key::TYPE, msg::CLAN}};
  cns.update(c.world.clan);
  _push(c.id, cns);
}

// ---- control routes

bool HubWorld::clan_join(std::optional<std::string_view> to, const std::string& player) {
  const auto id = _target(to);
  if (!id) return false;
  SocialWorld& world = _worlds.at(*id);
  // The player need not have been invited: removing an absent id changes nothing, and the member
  // is added all the same.
  remove_text(world.clan[key::CLAN_INVITED], player);
  add_text(world.clan[key::CLAN_MEMBERS], player);
  // There is no message from the app here, so the clan fills that slot; _send_clan does not read
  // it.
  Context c{*id, world, world.clan};
  _send_clan(c);
  return true;
}

bool HubWorld::clan_invite(std::optional<std::string_view> to, const std::string& from) {
  const auto id = _target(to);
  if (!id) return false;
  // Nothing is stored about this invitation; _on_cna builds the clan from the app's answer alone.
  _push(*id, {{key::TYPE, msg::CLAN_INVITED}, {key::ID, from}, {key::ANSWER_MS, 120000}});
  return true;
}

bool HubWorld::group_invite(std::optional<std::string_view> to, const std::string& from) {
  const auto id = _target(to);
  if (!id) return false;
  // Remembers the kind under the group's code, because the app's answer brings only the code, the
  // inviter and a yes or no. Inviting again before an answer overwrites the same entry.
  _worlds.at(*id).group_invites[str(fx::INVITED_GROUP)] = fx::INVITED_GROUP_KIND;
  _push(*id, {{key::TYPE, msg::GROUP_INVITED},
              {key::CODE, str(fx::INVITED_GROUP)},
              {key::ID, from},
              {key::GROUP_KIND, fx::INVITED_GROUP_KIND},
              {key::ANSWER_MS, 600000}});
  return true;
}

bool HubWorld::game_invite(std::optional<std::string_view> to, const std::string& s, bool soft) {
  const auto id = _target(to);
  if (!id) return false;
  // The flag decides later, in _on_gvy, whether a yes earns a ticket. A second invitation to the
  // same room overwrites it.
  _worlds.at(*id).game_invites[s] = soft;
  qv::Json gvi = {{key::TYPE, msg::GAME_INVITE}, {key::ROOM, s}, {key::GAME, str(fx::INVITE_GAME)}};
  if (soft) gvi[key::SOFT] = 1;
  gvi[key::ANSWER_MS] = 20000;
  _push(*id, gvi);
  return true;
}

bool HubWorld::drop(std::optional<std::string_view> to) {
  const auto id = _target(to);
  if (!id) return false;
  // The close must come first, as the link can no longer be looked up once it is forgotten.
  _links.at(*id)->close(DROP_CLOSE_CODE);
  _forget(*id);
  return true;
}

bool HubWorld::replace(std::optional<std::string_view> to) {
  const auto id = _target(to);
  if (!id) return false;
  // Pushed before the id is forgotten, or _push would find no link. The socket itself is not
  // closed here, but what it sends afterwards is ignored.
  _push(*id, {{key::TYPE, msg::ERROR}, {key::ERROR_CODE, hp::err::REPLACED}});
  _forget(*id);
  return true;
}

// The data goes out as given, without passing through the JSON writer, so it need not be a valid
// message.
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
  _push(c.id, {{key::TYPE, msg::WALLET}, {key::BALANCE, c.world.bal}, {key::HOLD, c.world.hd}});
}

void HubWorld::_on_fns(Context& c) {
  _send_info(c);
}

void HubWorld::_on_fnd(Context& c) {
  const int notice = qv::io::to_int(c.msg[key::ID]);
  qv::Json& rj = c.world.info[key::REJECTS];
  if (rj.is_array()) {
    // An entry whose id cannot be read counts as -1 and not as 0, so dismissing notice 0 does not
    // take it along.
    std::erase_if(rj.get_ref<qv::Json::array_t&>(), [&](const qv::Json& entry) {
      return qv::io::to_int(qv::io::get_path(entry, key::ID), -1) == notice;
    });
  }
  _send_info(c);
}

// An unknown id changes nothing, yet the roster is still sent. The same holds for the other
// reactions that look up a member.
void HubWorld::_on_fra(Context& c) {
  if (qv::Json* m = find_by(c.world.members, key::ID, text_of(c.msg, key::ID))) {
    (*m)[key::FRIEND] = true;
    m->erase(key::FRIEND_REQUEST);
    m->erase(key::REQUEST_PHRASE);
  }
  _send_roster(c);
}

// Clears the request but leaves the friend flag as it was, and the member stays in the list.
void HubWorld::_on_frd(Context& c) {
  if (qv::Json* m = find_by(c.world.members, key::ID, text_of(c.msg, key::ID))) {
    m->erase(key::FRIEND_REQUEST);
    m->erase(key::REQUEST_PHRASE);
  }
  _send_roster(c);
}

void HubWorld::_on_frm(Context& c) {
  if (qv::Json* m = find_by(c.world.members, key::ID, text_of(c.msg, key::ID))) (*m)[key::FRIEND] = false;
  _send_roster(c);
}

void HubWorld::_on_fnr(Context& c) {
  const std::string q = text_of(c.msg, key::QUERY);
  qv::Json res = qv::Json::array();
  // Only the exact name of the one fixture player finds anything. The result carries a reference
  // in place of the player's id, and _on_fnq accepts that reference.
  if (q == fx::THIRD_KID.name)
    res.push_back({{key::REF, str(fx::FRIEND_SEARCH_REF)}, {key::PLAYER_NAME, str(fx::THIRD_KID.name)}});
  _push(c.id, {{key::TYPE, msg::FRIEND_FOUND}, {key::RESULTS, std::move(res)}, {key::QUERY, q}});
}

void HubWorld::_on_fnq(Context& c) {
  // The request is acknowledged whatever the reference is; one that is not the fixture's gets no
  // roster after it.
  _push(c.id, {{key::TYPE, msg::FRIEND_ASKED}});
  if (text_of(c.msg, key::REF) != fx::FRIEND_SEARCH_REF) return;
  const std::string asked = str(fx::THIRD_KID.pid);
  // A player already in the list keeps the entry as it stands, so asking twice adds no second one.
  if (!find_by(c.world.members, key::ID, asked)) {
    c.world.members.push_back({{key::ID, asked},
                               {key::FRIEND, false},
                               {key::ONLINE, false},
                               {key::FRIEND_REQUEST, 1},
                               {key::BLOCKED, false}});
  }
  _send_roster(c);
}

void HubWorld::_on_fnp(Context& c) {
  const std::string k = text_of(c.msg, key::PRIVATE_KIND);
  // The kind is used as a key below, where [] would create an entry for any other text.
  if (k != hp::private_kind::FRIEND && k != hp::private_kind::GROUP) {
    qv::log_warning("hub", "ignored 'fnp': its 'k' is neither \"f\" nor \"g\"");
    return;
  }
  const std::string id = text_of(c.msg, key::ID);
  const std::string name = text_of(c.msg, key::NAME);
  qv::Json& names = c.world.info[key::PRIVATE_NAMES][k];
  if (!names.is_object()) names = qv::Json::object();
  // The name and the pin are set independently: an empty name with a true pin removes the private
  // name and still pins the id.
  if (name.empty()) {
    names.erase(id);
  } else {
    names[id] = name;
  }
  qv::Json& pins = c.world.info[key::PINS][k];
  if (c.msg[key::PIN].get<bool>()) {
    add_text(pins, id);
  } else {
    remove_text(pins, id);
  }
  _send_info(c);
}

void HubWorld::_on_rpt(Context& c) {
  // A report also blocks the player, so the app gets the changed roster first and the confirmation
  // second.
  _on_blk(c);
  _push(c.id, {{key::TYPE, msg::REPORT_OK}});
}

void HubWorld::_on_blk(Context& c) {
  if (qv::Json* m = find_by(c.world.members, key::ID, text_of(c.msg, key::ID))) {
    (*m)[key::BLOCKED] = true;
    (*m)[key::FRIEND] = false;
    m->erase(key::FRIEND_REQUEST);
  }
  _send_roster(c);
}

void HubWorld::_on_ublk(Context& c) {
  if (qv::Json* m = find_by(c.world.members, key::ID, text_of(c.msg, key::ID))) {
    (*m)[key::BLOCKED] = false;
    (*m)[key::FRIEND] = false;
  }
  _send_roster(c);
}

void HubWorld::_on_cnv(Context& c) {
  // A player who does not lead the current clan starts a new one with the first invitation, as its
  // leader and only member; the former clan is dropped from this world. Later invitations find the
  // player leading and just add to the list.
  if (text_of(c.world.clan, key::LEAD) != c.id) {
    c.world.clan = hp::no_clan();
    c.world.clan[key::LEAD] = c.id;
    c.world.clan[key::CLAN_MEMBERS] = qv::Json::array({c.id});
  }
  add_text(c.world.clan[key::CLAN_INVITED], text_of(c.msg, key::ID));
  _send_clan(c);
}

void HubWorld::_on_cnk(Context& c) {
  const std::string id = text_of(c.msg, key::ID);
  // The id is taken out of both lists, so the same message removes a member or withdraws an
  // invitation.
  remove_text(c.world.clan[key::CLAN_MEMBERS], id);
  remove_text(c.world.clan[key::CLAN_INVITED], id);
  _send_clan(c);
}

void HubWorld::_on_cnl(Context& c) {
  c.world.clan = hp::no_clan();
  _send_clan(c);
}

void HubWorld::_on_cna(Context& c) {
  // A no changes nothing and gets no reply.
  if (!c.msg[key::OK].get<bool>()) return;
  const std::string lead = text_of(c.msg, key::ID);
  c.world.clan = hp::no_clan();
  c.world.clan[key::LEAD] = lead;
  // The new clan holds just the inviter and this player: a yes from a to b's invitation gives the
  // members b and a, with b leading.
  c.world.clan[key::CLAN_MEMBERS] = qv::Json::array({lead, c.id});
  _send_clan(c);
}

// Only confirms, echoing the code and id; neither the groups nor the invitations of this world
// change.
void HubWorld::_on_gin(Context& c) {
  _push(c.id, {{key::TYPE, msg::GROUP_INVITE_SENT},
               {key::CODE, text_of(c.msg, key::CODE)},
               {key::ID, text_of(c.msg, key::ID)}});
}

void HubWorld::_on_gia(Context& c) {
  const std::string code = text_of(c.msg, key::CODE);
  auto invite = c.world.group_invites.find(code);
  if (invite == c.world.group_invites.end()) return;
  // Copied out before the erase, which makes the iterator invalid.
  const int kind = invite->second;
  // Either answer uses the invitation up, so a second answer with the same code returns above
  // without effect.
  c.world.group_invites.erase(invite);
  // After a no, or for a group the player already has, the list stays as it is and no roster is
  // sent.
  if (!c.msg[key::OK].get<bool>() || find_by(c.world.groups, key::CODE, code)) return;
  const std::string inviter = text_of(c.msg, key::ID);
  c.world.groups.push_back({{key::CODE, code},
                            {key::KIND, kind},
                            {key::ADMIN, inviter},
                            {key::GROUP_MEMBERS, {inviter, c.id}},
                            {key::PENDING, qv::Json::array()},
                            {key::PENDING_PHRASES, qv::Json::object()},
                            {key::JOIN_CODE, "ponml"}});
  _send_roster(c);
}

void HubWorld::_on_fcg(Context& c) {
  _push(c.id, {{key::TYPE, msg::FRIEND_CODE}, {key::CODE, str(fx::FRIEND_CODE)}});
}

void HubWorld::_on_gja(Context& c) {
  const std::string asker = text_of(c.msg, key::ID);
  if (qv::Json* group = find_by(c.world.groups, key::CODE, text_of(c.msg, key::CODE))) {
    remove_text((*group)[key::PENDING], asker);
    // Erasing by key throws on a value that is not an object, hence the test.
    if ((*group)[key::PENDING_PHRASES].is_object()) (*group)[key::PENDING_PHRASES].erase(asker);
    // The asker becomes a member even if no request was pending; add_text keeps a repeated accept
    // from listing them twice.
    add_text((*group)[key::GROUP_MEMBERS], asker);
  }
  _send_roster(c);
}

// Differs from the accept in one point: the asker is not added to the members.
void HubWorld::_on_gjd(Context& c) {
  const std::string asker = text_of(c.msg, key::ID);
  if (qv::Json* group = find_by(c.world.groups, key::CODE, text_of(c.msg, key::CODE))) {
    remove_text((*group)[key::PENDING], asker);
    if ((*group)[key::PENDING_PHRASES].is_object()) (*group)[key::PENDING_PHRASES].erase(asker);
  }
  _send_roster(c);
}

void HubWorld::_on_gcreate(Context& c) {
  // Out of range kinds are pulled to the nearest end: 9 becomes 4 and -1 becomes 0.
  const int kind = std::clamp(qv::io::to_int(c.msg[key::KIND]), 0, 4);
  // The counter belongs to this world and does not go down when a group is removed, so codes are
  // not reused: new01, new02 and, past two digits, new100.
  const std::string code = fmt::format("new{:02d}", ++c.world.groups_made);
  c.world.groups.push_back(
      {{key::CODE, code},
       {key::KIND, kind},
       {key::ADMIN, c.id},
       {key::GROUP_MEMBERS, {c.id}},
       {key::PENDING, qv::Json::array()},
       {key::PENDING_PHRASES, qv::Json::object()},
       {key::JOIN_CODE, qv::io::random_id(hp::GROUP_CODE_LENGTH, hp::GROUP_CODE_ALPHABET)}});
  // The reply that names the new code goes out before the roster that contains the group.
  _push(c.id, {{key::TYPE, msg::GROUP_OK}, {key::OP, hp::op::CREATE}, {key::CODE, code}});
  _send_roster(c);
}

void HubWorld::_on_gfs(Context& c) {
  const std::string q = text_of(c.msg, key::QUERY);
  qv::Json res = qv::Json::array();
  if (q == fx::GROUP_SEARCH_CODE)
    res.push_back({{key::REF, str(fx::GROUP_SEARCH_REF)}, {key::KIND, fx::GROUP_SEARCH_KIND}});
  _push(c.id, {{key::TYPE, msg::GROUP_FOUND}, {key::RESULTS, std::move(res)}, {key::QUERY, q}});
}

// The same reply whatever was asked for, and no group changes.
void HubWorld::_on_gfq(Context& c) {
  _push(c.id, {{key::TYPE, msg::GROUP_OK}, {key::OP, hp::op::REQUEST}, {key::CODE, ""}});
}

void HubWorld::_on_gleave(Context& c) {
  const std::string code = text_of(c.msg, key::CODE);
  // Only this player's list loses the group; each world holds its own copy.
  std::erase_if(c.world.groups.get_ref<qv::Json::array_t&>(), [&](const qv::Json& group) {
    return group.is_object() && text_of(group, key::CODE) == code;
  });
  _send_roster(c);
}

void HubWorld::_on_gdelete(Context& c) {
  const std::string code = text_of(c.msg, key::CODE);
  std::erase_if(c.world.groups.get_ref<qv::Json::array_t&>(), [&](const qv::Json& group) {
    // Only a group whose admin is this player is removed; for any other the roster goes back
    // unchanged.
    return group.is_object() && text_of(group, key::CODE) == code && text_of(group, key::ADMIN) == c.id;
  });
  _send_roster(c);
}

// The rule requires no fields, so both parts are optional and are tested here. A new human is
// stored and echoed; a new hair style is stored without a reply.
void HubWorld::_on_look(Context& c) {
  const qv::Json& human = qv::io::get_path(c.msg, key::HUMAN);
  if (human.is_object()) {
    qv::Json& profile = c.world.me[key::PROFILE];
    if (!profile.is_object()) profile = qv::Json::object();
    profile[key::HUMAN] = human;
    _push(c.id, {{key::TYPE, msg::LOOK}, {key::HUMAN, human}});
  }
  const qv::Json& hs = qv::io::get_path(c.msg, key::HAIR_STYLE);
  if (hs.is_string()) c.world.me[key::HAIR_STYLE] = hs;
}

void HubWorld::_on_ofs(Context& c) {
  // Outfits are kept for accounts only; anyone else gets the error and nothing is stored.
  if (!c.world.is_account) {
    _push(c.id, {{key::TYPE, msg::ERROR}, {key::ERROR_CODE, hp::err::NEED_PASS}});
    return;
  }
  // Counted from the base the app sent: base 4 gives revision 5, both in the stored record and in
  // the reply.
  const int rev = qv::io::to_int(c.msg[key::BASE]) + 1;
  c.world.me[key::OUTFIT_RECORD] = {{key::REVISION, rev}, {key::OUTFIT, c.msg[key::OUTFIT]}};
  _push(c.id, {{key::TYPE, msg::OUTFIT}, {key::REVISION, rev}, {key::OUTFIT, c.msg[key::OUTFIT]}});
}

void HubWorld::_on_gvy(Context& c) {
  const std::string s = text_of(c.msg, key::ROOM);
  auto invite = c.world.game_invites.find(s);
  // No open invitation for this room, or one already answered: a repeated yes earns no second
  // ticket.
  if (invite == c.world.game_invites.end()) return;
  const bool soft = invite->second;
  c.world.game_invites.erase(invite);
  // Only a yes to an invitation that was not soft goes on to the ticket.
  if (!c.msg[key::OK].get<bool>() || soft) return;
  _push(c.id, {{key::TYPE, msg::TICKET},
               {key::ROOM, s},
               {key::GAME, str(fx::INVITE_GAME)},
               {key::TICKET_KEY, str(fx::PARTY_TICKET)}});
}

void HubWorld::set_party_rooms(PartyRooms* rooms) {
  // Has an effect only with a social book; the scripted reactions use no party rooms.
  if (_social) _social->party = rooms;
}

}  // namespace qavrin::server
