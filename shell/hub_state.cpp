/*
 * Keeps the social records that the hub's messages fill and answers questions about them. Most
 * take_ methods replace their record whole; take_avatar() instead patches fields into the me
 * record, so take_me() must have run first. The queries walk the records afresh on each call, and
 * social_badge() adds up the roster, the friends info and the result of group_requests(). Fields
 * are read through the hub_ helpers, so a roster entry that is no object counts as one without
 * fields.
 */
#include "shell/hub_state.h"

#include <cmath>

#include "kit/hub_protocol.h"
#include "shell/hub_fields.h"

namespace qavrin {

namespace hp = hub_protocol;
namespace key = hub_protocol::key;

namespace {

qv::Json list_or_empty(const qv::Json& msg, std::string_view field) {
  const qv::Json& value = hub_field(msg, field);
  return value.is_array() ? value : qv::Json::array();
}

}  // namespace

HubState::HubState() : _clan(hp::no_clan()) {}

void HubState::clear(bool signed_in) {
  _me_data = qv::Json::object();
  _members = qv::Json::array();
  _groups = qv::Json::array();
  _friends_info = qv::Json::object();
  _friend_code.clear();
  _clan = hp::no_clan();
  _lumi = -1;
  _lumi_locked = !signed_in;
}

void HubState::take_me(qv::Json msg) {
  _me_data = std::move(msg);
}

void HubState::take_avatar(const qv::Json& msg) {
  // Without this return, writing a field would create a partial me record, and me_data() would no
  // longer be empty before a "me" arrived.
  if (_me_data.empty()) return;
  const std::string type = hub_text(hub_field(msg, key::TYPE)).value_or("");
  if (type == hp::msg::OUTFIT) {
    const qv::Json& o = hub_field(msg, key::OUTFIT);
    const qv::Json& rev = hub_field(msg, key::REVISION);
    // Both are checked before the write, so the revision and its outfit change together: an answer
    // with "rev" "3" leaves a stored revision 2 and its outfit as they were.
    if (o.is_object() && rev.is_number())
      _me_data[key::OUTFIT_RECORD] = {{key::REVISION, rev}, {key::OUTFIT, o}};
  } else if (type == hp::msg::LOOK) {
    const qv::Json& human = hub_field(msg, key::HUMAN);
    if (human.is_object()) {
      // [] adds a null when the profile is missing; that null, or a value of another type, becomes
      // an object before a key is set in it.
      qv::Json& prof = _me_data[key::PROFILE];
      if (!prof.is_object()) prof = qv::Json::object();
      prof[key::HUMAN] = human;
    }
    const qv::Json& hs = hub_field(msg, key::HAIR_STYLE);
    if (hs.is_string()) _me_data[key::HAIR_STYLE] = hs;
  }
}

void HubState::take_roster(const qv::Json& msg) {
  _members = list_or_empty(msg, key::MEMBERS);
  _groups = list_or_empty(msg, key::GROUPS);
}

bool HubState::take_wallet(const qv::Json& msg, bool signed_in) {
  const qv::Json& bal = hub_field(msg, key::BALANCE);
  // Tested before anything is written. A NaN would otherwise read as the fallback 0 and look like
  // an empty wallet, while 1e300 is finite and is clamped by hub_int().
  if (!bal.is_number() || (bal.is_number_float() && !std::isfinite(bal.get<double>()))) return false;
  _lumi = hub_int(bal, 0);
  _lumi_locked = hub_int(hub_field(msg, key::HOLD), 0) > 0 || !signed_in;
  return true;
}

void HubState::take_friends_info(qv::Json msg) {
  _friends_info = std::move(msg);
}

void HubState::take_friend_code(const qv::Json& msg) {
  _friend_code = hub_field_text(msg, key::CODE);
}

void HubState::take_clan(const qv::Json& msg) {
  _clan = {{key::LEAD, hub_field_text(msg, key::LEAD)},
           {key::CLAN_MEMBERS, list_or_empty(msg, key::CLAN_MEMBERS)},
           {key::CLAN_INVITED, list_or_empty(msg, key::CLAN_INVITED)},
           {key::CLAN_MAX, hub_int(hub_field(msg, key::CLAN_MAX), hp::CLAN_MAX_DEFAULT)}};
}

qv::Json HubState::friends() const {
  qv::Json out = qv::Json::array();
  for (const qv::Json& m : _members) {
    if (hub_flag(hub_field(m, key::FRIEND))) out.push_back(m);
  }
  return out;
}

qv::Json HubState::friends_online() const {
  qv::Json out = qv::Json::array();
  for (const qv::Json& m : _members) {
    if (hub_flag(hub_field(m, key::FRIEND)) && hub_flag(hub_field(m, key::ONLINE))) out.push_back(m);
  }
  return out;
}

int HubState::online_count() const {
  int n = 0;
  for (const qv::Json& m : _members)
    n += hub_flag(hub_field(m, key::ONLINE)) ? 1 : 0;
  return n;
}

qv::Json HubState::blocked() const {
  qv::Json out = qv::Json::array();
  for (const qv::Json& m : _members) {
    if (hub_flag(hub_field(m, key::BLOCKED))) out.push_back(m);
  }
  return out;
}

qv::Json HubState::group_requests(const std::string& pid) const {
  qv::Json out = qv::Json::array();
  // A guest's empty id must stop here, or it would match a group whose admin is an empty text.
  if (pid.empty()) return out;
  for (const qv::Json& group : _groups) {
    // hub_text() lets an admin sent as the number 12 match the pid "12"; a missing admin has no
    // text and equals no pid.
    if (hub_text(hub_field(group, key::ADMIN)) != pid) continue;
    const qv::Json& pending = hub_field(group, key::PENDING);
    if (!pending.is_array()) continue;
    const qv::Json& pi = hub_field(group, key::PENDING_PHRASES);
    const std::string code = hub_field_text(group, key::CODE);
    for (const qv::Json& asker : pending) {
      const std::optional<std::string> id = hub_text(asker);
      if (!id) continue;
      // Looked up only after contains(), as [] on a const object cannot add a missing key. With
      // pending [34, "x"] and phrases {"34": 5.7}, 34 gives 5 and "x" gives -1.
      const int s = pi.is_object() && pi.contains(*id) ? hub_int(pi[*id], -1) : -1;
      out.push_back({{key::CODE, code}, {key::ID, *id}, {key::PHRASE, s}});
    }
  }
  return out;
}

int HubState::social_badge(const std::string& pid) const {
  int n = 0;
  for (const qv::Json& m : _members)
    n += hub_int(hub_field(m, key::FRIEND_REQUEST), 0) == 2 ? 1 : 0;
  const qv::Json& rj = hub_field(_friends_info, key::REJECTS);
  if (rj.is_array()) n += static_cast<int>(rj.size());
  return n + static_cast<int>(group_requests(pid).size());
}

bool HubState::in_clan() const {
  return !hub_field_text(_clan, key::LEAD).empty();
}

bool HubState::clan_is_leader(const std::string& pid) const {
  return in_clan() && !pid.empty() && hub_field_text(_clan, key::LEAD) == pid;
}

}  // namespace qavrin
