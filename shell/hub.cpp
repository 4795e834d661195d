/*
 * Joins the link to the session and the social state: the link asks for the identity through a
 * callback, hands its frames to handle_frame, and its status goes out as a signal. The session is
 * held weakly, so every use must cope with null.
 */
#include "shell/hub.h"

#include "shell/session.h"

namespace qavrin {

Hub::Hub() : qv::Node("Hub"), _link(*this, [this] { return _identity(); }) {
  set_process_mode(qv::ProcessMode::Always);
  _link.on_frame = [this](std::string_view text) { handle_frame(text); };
  _link.on_status = [this](HubStatus status) { status_changed.emit(status); };
}

Hub::~Hub() = default;

void Hub::set_services(const Services& services) {
  _session = services.session;
}

Session* Hub::session() const {
  return _session.get();
}

void Hub::start() {
  Session* session = _session.get();
  if (!session || !session->hub_identity()) return;
  // Whatever the hub sent for another identity (its clan and wallet included) must not outlive it.
  const std::string& joined = _link.joined_id();
  // A first start has an empty joined id, so it skips stop() and its change signals.
  if (_link.status() != HubStatus::Closed && !joined.empty() && joined != session->hub_pid()) stop();
  _link.start();
}

void Hub::stop() {
  // Cleared before the emits below, so their listeners read the emptied state.
  _state.clear(_signed_in());
  _link.stop();
  roster_changed.emit();
  clan_changed.emit();
  wallet_changed.emit(_state.lumi(), _state.lumi_locked());
}

std::optional<HubIdentity> Hub::_identity() const {
  Session* session = _session.get();
  if (!session) return std::nullopt;
  return HubIdentity{session->hub_pid(), session->hub_tok(), session->ch()};
}

bool Hub::_signed_in() const {
  Session* session = _session.get();
  return session && session->logged_in();
}

const std::string& Hub::_own_pid() const {
  // Static because a reference is returned, which must outlive the call.
  static const std::string none;
  Session* session = _session.get();
  return session ? session->pid() : none;
}

}  // namespace qavrin
