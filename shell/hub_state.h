// HubState: the child's social state as the family hub's messages fill it (me record, roster, friends info,
// friend code, clan, wallet), and the queries over it. It knows nothing of sockets or signals: the hub client
// hands it each message of these types and tells the listeners afterwards.
//
// Every take_ applies the checks of its message type: a list field that is no list becomes empty, a missing
// text is empty, and a message whose required field has the wrong type changes nothing.
#pragma once

#include <string>

#include "engine/core/json.h"

namespace qavrin {

class HubState {
 public:
  HubState();

  // Back to knowing nothing: the records empty, no clan, the wallet -1 and locked unless `signed_in` (a
  // guest's lumi are always locked; an account's own lock comes with its first wallet message).
  void clear(bool signed_in);

  // "me": the message itself becomes the me record.
  void take_me(qv::Json msg);
  // The avatar's saves, so the me record stays what the hub stores: an "ofs" answer with an object "o" and a
  // number "rev" becomes its "of"; a "look" gives its object "human" to "prof" and its text "hs" to "hs".
  // Nothing before a me record arrived, and nothing of a field of another type.
  void take_avatar(const qv::Json& msg);
  // "roster": the member and group records.
  void take_roster(const qv::Json& msg);
  // "wal": false, and nothing changes, unless the balance is a finite number. A child who is not
  // `signed_in` is always locked.
  bool take_wallet(const qv::Json& msg, bool signed_in);
  // "fni": the message itself becomes the friends info.
  void take_friends_info(qv::Json msg);
  // "fcode".
  void take_friend_code(const qv::Json& msg);
  // "cns": a new clan record.
  void take_clan(const qv::Json& msg);

  // The "me" message itself ({} before one arrived).
  const qv::Json& me_data() const { return _me_data; }
  // The roster's member records and group records (lists as they came; entries may be of any type).
  const qv::Json& members() const { return _members; }
  const qv::Json& groups() const { return _groups; }
  // The "fni" message itself ({} before one arrived).
  const qv::Json& friends_info() const { return _friends_info; }
  const std::string& friend_code() const { return _friend_code; }
  // {"lead": text, "ms": list, "inv": list, "max": integer}; "lead" is empty outside a clan.
  const qv::Json& clan() const { return _clan; }
  // The balance in lumi; -1 until one arrived.
  int lumi() const { return _lumi; }
  bool lumi_locked() const { return _lumi_locked; }

  // --- queries, computed from the state on each call. `pid` is the signed-in child's id (empty for a guest).
  // Member records that are objects with "friend" true.
  qv::Json friends() const;
  // Of those, the ones with "on" true.
  qv::Json friends_online() const;
  // Members, friends or not, with "on" true.
  int online_count() const;
  qv::Json blocked() const;
  // Join requests of the groups whose "admin" is `pid`: {"code", "id", "s"} per pending id, "s" the intro
  // phrase index or -1.
  qv::Json group_requests(const std::string& pid) const;
  // Friend requests to the child, declined-request notices and group_requests together.
  int social_badge(const std::string& pid) const;
  bool in_clan() const;
  bool clan_is_leader(const std::string& pid) const;

 private:
  qv::Json _me_data = qv::Json::object();
  qv::Json _members = qv::Json::array();
  qv::Json _groups = qv::Json::array();
  qv::Json _friends_info = qv::Json::object();
  std::string _friend_code;
  qv::Json _clan;
  int _lumi = -1;
  bool _lumi_locked = false;
};

}  // namespace qavrin
