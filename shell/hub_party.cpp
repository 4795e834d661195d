/*
 * Forwards the party kit's questions and requests to the hub and session, and re-emits three of
 * the hub's signals as its own. Both are held weakly and looked up again in each call, so once one
 * is gone its methods answer false instead of touching a freed object.
 */
#include "shell/hub_party.h"

#include "shell/hub.h"
#include "shell/session.h"

namespace qavrin {

HubParty::HubParty(Hub* hub, Session* session) : _hub(hub), _session(session) {
  // The signals are connected only here, so an object made without a hub never emits an answer.
  if (!hub) return;
  hub->party_session.connect(*this, [this](const qv::Json& m) { party_session.emit(m); });
  hub->party_friends_sent.connect(*this, [this](const qv::Json& m) { party_friends_sent.emit(m); });
  hub->party_result.connect(*this, [this](const qv::Json& m) { party_result.emit(m); });
}

bool HubParty::is_online() const {
  Hub* hub = _hub.get();
  return hub && hub->status() == HubStatus::Online;
}

// Depends on the session alone: it can be true while is_online() is false.
bool HubParty::is_signed_in() const {
  Session* session = _session.get();
  return session && session->logged_in();
}

bool HubParty::in_clan() const {
  Hub* hub = _hub.get();
  return hub && hub->in_clan();
}

bool HubParty::party_open(const std::string& game, const std::vector<std::string>& invitees, bool all_friends,
                          bool with_clan) {
  Hub* hub = _hub.get();
  if (!hub) return false;
  // The group code is not set, since this interface has no parameter for it.
  PartyOpen options;
  options.inv = invitees;
  options.all_friends = all_friends;
  options.with_clan = with_clan;
  return hub->party_open(game, options);
}

bool HubParty::send_msg(const qv::Json& msg) {
  Hub* hub = _hub.get();
  return hub && hub->send_msg(msg);
}

bool HubParty::party_skip(const std::string& s) {
  Hub* hub = _hub.get();
  return hub && hub->party_skip(s);
}

bool HubParty::party_cancel(const std::string& s) {
  Hub* hub = _hub.get();
  return hub && hub->party_cancel(s);
}

}  // namespace qavrin
