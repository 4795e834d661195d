// Hub: the app's one long-lived link to the family hub, over which the child's social state arrives and every
// social request leaves. It owns the three parts and speaks for them: the link itself (HubConnection: socket,
// back-off, keep-alive, drain), the social state the messages fill (HubState) and the senders, one per
// request (HubRequests, from which Hub derives). The protocol's names are in kit/hub_protocol.h.
//
// The link. start() connects with the session's hub identity (the signed-in account, else the device's guest
// identity); the hub's "me" answer makes the status Online. A link that fails is made again after a back-off
// delay; the hub's errors "replaced" and "auth" end it instead. stop() gives the link up and clears the
// social state.
//
// The social state (me record, roster, groups, friends info, clan, wallet) is filled from the hub's messages,
// and every message fires its signal synchronously inside the frame it arrived in. Requests go out through
// the senders or send_msg; all of them return false, and the request is lost, until the join was sent on an
// open socket.
//
// Frames: Hub is polled once per frame (also while the tree is paused) and drains every message that arrived.
// A listener may stop or restart the hub from inside a signal; the drain then ends at once.
//
//   auto hub = std::make_unique<Hub>();
//   hub->set_services({.session = session});
//   Hub* h = add_child(std::move(hub));
//   h->roster_changed.connect(*this, [this] { _refresh_friends(); });
//   h->start();
#pragma once

#include <deque>
#include <string>
#include <string_view>

#include "engine/core/json.h"
#include "engine/core/node.h"
#include "engine/core/signal.h"
#include "kit/hub_protocol.h"
#include "shell/hub_connection.h"
#include "shell/hub_requests.h"
#include "shell/hub_state.h"
#include "shell/services.h"

namespace qavrin {

class Session;

class Hub : public qv::Node, public HubRequests {
 public:
  static constexpr std::string_view PATH = hub_protocol::PATH;
  static constexpr const auto& BACKOFF = HubConnection::BACKOFF;
  // Messages nest at most this deep; a deeper one is dropped.
  static constexpr int MAX_FRAME_DEPTH = 32;

  using RandomSource = HubConnection::RandomSource;

  Hub();
  ~Hub() override;

  // Set before the hub joins the tree: its session is the source of the hub identity.
  void set_services(const Services& services);
  Session* session() const;
  // Replaces the back-off's random source (tests make the jitter known).
  void set_random(RandomSource random) { _link.set_random(std::move(random)); }

  // --- the link ------------------------------------------------------------------------------------------
  // Asks for the link. Nothing at all without a hub identity. A link joined (or joining) as another id is
  // stopped first. Connects at once when no socket exists and no reconnection is pending; otherwise only
  // marks the link wanted.
  void start();
  // Gives the link up: no reconnection, the socket closed with code 1000, the social state cleared (the clan
  // and the wallet too, so that the next identity never sees them), status Closed. Always emits
  // roster_changed, clan_changed and wallet_changed(-1, locked).
  void stop();
  HubStatus status() const { return _link.status(); }
  // Sends one message as one JSON text frame; false (and nothing is sent, now or later) until the join went
  // out on an open socket, or when the socket refuses the frame.
  bool send_msg(const qv::Json& msg) override { return _link.send_msg(msg); }

  bool has_socket() const { return _link.has_socket(); }
  // Reconnections scheduled since the last "me".
  int attempts() const { return _link.attempts(); }
  // Seconds until the pending reconnection; negative when none is pending.
  double retry_s() const { return _link.retry_s(); }
  // The hub id of the last join; never cleared.
  const std::string& joined_id() const { return _link.joined_id(); }
  // The last texts that left on the hub's sockets, oldest first: messages and keep-alives, never the join.
  const std::deque<std::string>& sent() const { return _link.sent(); }

  // --- social state (HubState tells what each holds) -----------------------------------------------------
  bool me_ok() const { return _link.me_ok(); }
  // A "look" that left: the hub stores a hair style without answering it, so the me record takes it now,
  // and whoever reads the record next (the next editor, a game's doll) sees the saved style.
  void take_own_look(const qv::Json& look) { _state.take_avatar(look); }
  const qv::Json& me_data() const { return _state.me_data(); }
  const qv::Json& members() const { return _state.members(); }
  const qv::Json& groups() const { return _state.groups(); }
  const qv::Json& friends_info() const { return _state.friends_info(); }
  const std::string& friend_code() const { return _state.friend_code(); }
  const qv::Json& clan() const { return _state.clan(); }
  int lumi() const { return _state.lumi(); }
  bool lumi_locked() const { return _state.lumi_locked(); }

  qv::Json friends() const { return _state.friends(); }
  qv::Json friends_online() const { return _state.friends_online(); }
  int online_count() const { return _state.online_count(); }
  qv::Json blocked() const { return _state.blocked(); }
  // The requests of the groups that the signed-in child manages.
  qv::Json group_requests() const { return _state.group_requests(_own_pid()); }
  int social_badge() const { return _state.social_badge(_own_pid()); }
  bool in_clan() const { return _state.in_clan(); }
  bool clan_is_leader() const { return _state.clan_is_leader(_own_pid()); }

  // Handles one text frame of the hub (the link calls it for every frame but "pong"); public so that a test
  // can feed frames. Anything that is not a JSON object with a text "t" is dropped.
  void handle_frame(std::string_view text);

  // --- signals -------------------------------------------------------------------------------------------
  qv::Signal<HubStatus> status_changed;
  qv::Signal<> roster_changed;
  qv::Signal<> friends_info_changed;
  qv::Signal<int, bool> wallet_changed;            // balance, locked
  qv::Signal<qv::Json, std::string> friend_found;  // results, query
  qv::Signal<qv::Json, std::string> group_found;   // results, query
  qv::Signal<> friend_request_sent;
  qv::Signal<std::string> friend_code_received;
  qv::Signal<std::string> social_error;           // the error code
  qv::Signal<std::string, std::string> group_ok;  // op, code
  qv::Signal<qv::Json> group_invited;
  qv::Signal<std::string, std::string> group_invite_gone;  // code, inviter id
  qv::Signal<qv::Json> group_invite_sent;
  qv::Signal<qv::Json> group_invite_result;
  qv::Signal<std::string, bool> group_join_result;  // code, ok
  qv::Signal<> clan_changed;
  qv::Signal<qv::Json> clan_invited;
  qv::Signal<std::string> clan_invite_gone;  // leader id
  qv::Signal<qv::Json> invite;
  qv::Signal<std::string> invite_gone;  // party room id
  qv::Signal<qv::Json> ticket;
  qv::Signal<qv::Json> party_session;
  qv::Signal<qv::Json> party_friends_sent;
  qv::Signal<qv::Json> party_result;
  qv::Signal<> report_ok;
  // Every message of a type the hub client does not know ("ofs", "look" among them).
  qv::Signal<qv::Json> message;

  std::string log_tag() const override { return "hub"; }

 protected:
  void process(double dt_s) override { _link.poll(dt_s); }

 private:
  using MessageHandler = void (Hub::*)(qv::Json&);
  struct HandlerEntry {
    std::string_view type;
    MessageHandler handler;
  };
  static const HandlerEntry HANDLERS[];

  std::optional<HubIdentity> _identity() const;
  bool _signed_in() const;
  const std::string& _own_pid() const;

  void _on_me(qv::Json& msg);
  void _on_roster(qv::Json& msg);
  void _on_wal(qv::Json& msg);
  void _on_fni(qv::Json& msg);
  void _on_fnf(qv::Json& msg);
  void _on_gfr(qv::Json& msg);
  void _on_fcsent(qv::Json& msg);
  void _on_fcode(qv::Json& msg);
  void _on_rptok(qv::Json& msg);
  void _on_gok(qv::Json& msg);
  void _on_gjres(qv::Json& msg);
  void _on_gii(qv::Json& msg);
  void _on_gix(qv::Json& msg);
  void _on_gis(qv::Json& msg);
  void _on_gir(qv::Json& msg);
  void _on_cns(qv::Json& msg);
  void _on_cni(qv::Json& msg);
  void _on_cnx(qv::Json& msg);
  void _on_gvs(qv::Json& msg);
  void _on_gvl(qv::Json& msg);
  void _on_gvr(qv::Json& msg);
  void _on_gvi(qv::Json& msg);
  void _on_gvx(qv::Json& msg);
  void _on_gvt(qv::Json& msg);
  void _on_err(qv::Json& msg);

  qv::Weak<Session> _session;
  HubConnection _link;
  HubState _state;
};

}  // namespace qavrin
