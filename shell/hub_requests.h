// HubRequests: one sender for each request that the app makes of the family hub, so that no screen builds a
// hub message itself. Each builds its message as a JSON object ("t" first, then the fields in protocol
// order), written by the JSON library, so a text is always a JSON string and an integer never carries a
// fraction; then hands it to send_msg and returns its result. None checks its arguments: the screens do.
//
// Hub is the one sender of them all (it derives from this class); a test can derive to see the messages.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "engine/core/json.h"

namespace qavrin {

// The choice of an answer request (friend requests, group joins, invitations).
enum class Answer { No, Yes };
// Whose private name set_private() changes.
enum class PrivateKind { Friend, Group };

// What party_open() asks for besides the game.
struct PartyOpen {
  std::string code;              // sent only when not empty
  std::vector<std::string> inv;  // sent only when not empty: the first MAX_PARTY_INVITEES ids
  bool all_friends = false;      // "fr" 1
  bool with_clan = false;        // "clan" 1
};

class HubRequests {
 public:
  static constexpr std::size_t MAX_PARTY_INVITEES = 4;

  // Sends one message; false when it did not leave (the request is then lost, nothing is queued).
  virtual bool send_msg(const qv::Json& msg) = 0;

  bool friends_sync();
  bool request_code();
  bool find_friend(const std::string& q);
  // `r`: the reference of a friend search result; `s`: an intro phrase index.
  bool invite_friend(const std::string& r, int s);
  bool answer_friend_request(const std::string& id, Answer answer);
  bool remove_friend(const std::string& id);
  // An empty name clears the private name.
  bool set_private(PrivateKind kind, const std::string& id, const std::string& display_name, bool pin);
  // `kind`: 0 to 4.
  bool group_create(int kind);
  bool group_find(const std::string& code);
  bool group_ask(const std::string& r, int s);
  bool group_answer(const std::string& code, const std::string& id, Answer answer);
  bool group_invite(const std::string& code, const std::string& id);
  bool group_invite_answer(const std::string& code, const std::string& id, Answer answer);
  bool group_invite_cancel(const std::string& code, const std::string& id);
  bool group_leave(const std::string& code);
  bool group_delete(const std::string& code);
  bool block(const std::string& id);
  bool unblock(const std::string& id);
  // `r`: a report reason index.
  bool report(const std::string& id, int r);
  bool rejects_seen();
  // `id`: the notice's id from the friends info's "rj".
  bool reject_dismiss(int id);
  bool clan_invite(const std::string& id);
  bool clan_answer(const std::string& lead, Answer answer);
  bool clan_leave();
  bool clan_kick(const std::string& id);
  bool reply_invite(const std::string& s, Answer answer);
  bool party_open(const std::string& game, const PartyOpen& options = {});
  bool party_friends(const std::string& s);
  bool party_skip(const std::string& s);
  bool party_cancel(const std::string& s);

 protected:
  ~HubRequests() = default;
};

}  // namespace qavrin
