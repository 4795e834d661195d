// PartyHub: what a party session needs of the family hub and of the account: whether rooms may be opened
// through the hub, the hub's room requests and their answers. The kit knows nothing of the shell; the shell
// answers it with its Hub and Session, and tests script it.
//
// The answers come as the three signals, each with the hub's message as it arrived ("gvs" with "s" and "k"
// texts, "gvl" and "gvr" unchecked): the adapter emits them from the hub's own signals.
#pragma once

#include <string>
#include <vector>

#include "engine/core/json.h"
#include "engine/core/object.h"
#include "engine/core/signal.h"

namespace qavrin {

class PartyHub : public qv::Object {
 public:
  ~PartyHub() override = default;

  // The hub link is online (its me record came).
  virtual bool is_online() const = 0;
  // A child is signed in: game invitations need one.
  virtual bool is_signed_in() const = 0;
  // The child is in a clan (the clan record has a leader).
  virtual bool in_clan() const = 0;

  // "gvo" with "g" the game, "clan" 1 with `with_clan`, "inv" the first four invitees when any, "fr" 1 for
  // all friends; false when the hub socket is not open. The answer comes as party_session.
  virtual bool party_open(const std::string& game, const std::vector<std::string>& invitees, bool all_friends,
                          bool with_clan) = 0;
  // Any hub message ("gvf" {"s"}); false when the hub socket is not open.
  virtual bool send_msg(const qv::Json& msg) = 0;
  // "gvn" {"s"}: stop waiting for the room's invitees.
  virtual bool party_skip(const std::string& s) = 0;
  // "gvc" {"s"}: withdraw the room's game invitations.
  virtual bool party_cancel(const std::string& s) = 0;

  qv::Signal<qv::Json> party_session;       // "gvs"
  qv::Signal<qv::Json> party_friends_sent;  // "gvl"
  qv::Signal<qv::Json> party_result;        // "gvr"

  std::string log_tag() const override { return "party"; }
};

}  // namespace qavrin
