// HubParty: the party kit's view of the app's family hub and account (PartyHub, kit/party/party_hub.h): rooms
// are opened through the hub while it is online and a child is signed in, and the hub's room answers are
// handed on as they arrive. A game makes one for its party session from its GameApi's hub and session; it
// borrows both and is inert once either is gone.
#pragma once

#include "engine/core/object.h"
#include "kit/party/party_hub.h"

namespace qavrin {

class Hub;
class Session;

class HubParty final : public PartyHub {
 public:
  HubParty(Hub* hub, Session* session);

  bool is_online() const override;
  bool is_signed_in() const override;
  bool in_clan() const override;
  bool party_open(const std::string& game, const std::vector<std::string>& invitees, bool all_friends,
                  bool with_clan) override;
  bool send_msg(const qv::Json& msg) override;
  bool party_skip(const std::string& s) override;
  bool party_cancel(const std::string& s) override;

 private:
  qv::Weak<Hub> _hub;
  qv::Weak<Session> _session;
};

}  // namespace qavrin
