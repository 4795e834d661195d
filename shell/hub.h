// Hub: the app's one long-lived link to the family hub, a WebSocket at "/api/family/ws" on the server base
// over which the child's social state arrives and every social request leaves.
//
// The link. start() connects with the session's hub identity (the signed-in account, else the device's guest
// identity): two opening headers ("Origin", "X-Qavrin-App"), then one join message once the socket is open,
// the hub's "me" answer makes the status Online. A keep-alive "ping" goes out every PING_S of frame time. A
// socket that fails or closes is made again after a back-off delay (BACKOFF, with ±20% jitter from the random
// source), without end while the link is wanted; the hub's errors "replaced" and "auth" end it instead, and
// the app then closes that socket itself. stop() gives the link up and clears the social state.
//
// The social state (me record, roster, groups, friends info, clan, wallet) is filled from the hub's messages
// and every message fires its signal synchronously inside the frame it arrived in. Requests go out through
// the senders (one per request type) or send_msg; all of them return false, and the request is lost, until
// the join was sent on an open socket.
//
// Frames: Hub is polled once per frame (also while the tree is paused) and drains every message that arrived.
// A listener may stop or restart the hub from inside a signal; the drain then ends at once and never reads
// from a socket other than the one it started with.
//
// NOTE: the join carries the identity's token, so it never reaches a log line or the sent log.
//
//   auto hub = std::make_unique<Hub>();
//   hub->set_services({.session = session});
//   Hub* h = add_child(std::move(hub));
//   h->roster_changed.connect(*this, [this] { _refresh_friends(); });
//   h->start();
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/core/json.h"
#include "engine/core/node.h"
#include "engine/core/signal.h"
#include "shell/services.h"

namespace qv::net {
class WebSocket;
}

namespace qavrin {

class Session;

enum class HubStatus {
  Closed,      // no link is wanted: at first and after stop()
  Connecting,  // a socket is opening, or open and waiting for "me"
  Online,      // "me" arrived on the current socket
  Offline,     // the socket failed or closed; a reconnection is pending
  Replaced,    // the same identity joined elsewhere; no reconnection
  Auth,        // the hub refused the identity; no reconnection
};

// "closed", "connecting", "online", "offline", "replaced", "auth".
std::string_view status_word(HubStatus status);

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

class Hub : public qv::Node {
 public:
  static constexpr std::string_view PATH = "/api/family/ws";
  // Base delay of the n-th reconnection in a row; the last one serves every later attempt.
  static constexpr double BACKOFF[] = {0.5, 1.0, 2.0, 4.0, 8.0, 15.0};
  // Each delay is the base times a factor from 1 - JITTER to 1 + JITTER.
  static constexpr double JITTER = 0.2;
  static constexpr double PING_S = 30.0;
  static constexpr std::size_t SENT_LOG = 50;
  static constexpr std::size_t MAX_PARTY_INVITEES = 4;
  // Messages are parsed within these limits; a deeper or longer one is dropped.
  static constexpr std::size_t MAX_FRAME_BYTES = std::size_t(1) << 20;
  static constexpr int MAX_FRAME_DEPTH = 32;

  // Uniform in [0, 1].
  using RandomSource = std::function<double()>;

  Hub();
  ~Hub() override;

  // Set before the hub joins the tree: its session is the source of the hub identity.
  void set_services(const Services& services);
  Session* session() const;
  // Replaces the back-off's random source (tests make the jitter known).
  void set_random(RandomSource random);

  // --- the link ------------------------------------------------------------------------------------------
  // Asks for the link. Nothing at all without a hub identity. A link joined (or joining) as another id is
  // stopped first. Connects at once when no socket exists and no reconnection is pending; otherwise only
  // marks the link wanted.
  void start();
  // Gives the link up: no reconnection, the socket closed with code 1000, the social state cleared (the clan
  // and the wallet too, so that the next identity never sees them), status Closed. Always emits
  // roster_changed, clan_changed and wallet_changed(-1, locked).
  void stop();
  HubStatus status() const { return _status; }
  // Sends one message as one JSON text frame; false (and nothing is sent, now or later) until the join went
  // out on an open socket, or when the socket refuses the frame.
  bool send_msg(const qv::Json& msg);

  bool has_socket() const { return _socket != nullptr; }
  // Reconnections scheduled since the last "me".
  int attempts() const { return _attempts; }
  // Seconds until the pending reconnection; negative when none is pending.
  double retry_s() const { return _retry_s; }
  // The hub id of the last join; never cleared.
  const std::string& joined_id() const { return _joined_id; }
  // The last SENT_LOG texts that left on the hub's sockets, oldest first: messages and keep-alives, never the
  // join.
  const std::deque<std::string>& sent() const { return _sent; }

  // --- social state --------------------------------------------------------------------------------------
  bool me_ok() const { return _me_ok; }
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

  // --- queries, computed from the state on each call -----------------------------------------------------
  // Member records that are objects with "friend" true.
  qv::Json friends() const;
  // Of those, the ones with "on" true.
  qv::Json friends_online() const;
  // Members, friends or not, with "on" true.
  int online_count() const;
  qv::Json blocked() const;
  // Join requests of the groups whose "admin" is the signed-in child: {"code", "id", "s"} per pending id,
  // "s" the intro phrase index or -1.
  qv::Json group_requests() const;
  // Friend requests to the child, declined-request notices and group_requests together.
  int social_badge() const;
  bool in_clan() const;
  bool clan_is_leader() const;

  // Handles one text frame of the hub (the link calls it for every frame but "pong"); public so that a test
  // can feed frames. Anything that is not a JSON object with a text "t" is dropped.
  void handle_frame(std::string_view text);

  // --- senders (each returns send_msg's result) ----------------------------------------------------------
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
  void process(double dt_s) override;

 private:
  using MessageHandler = void (Hub::*)(qv::Json&);
  struct HandlerEntry {
    std::string_view type;
    MessageHandler handler;
  };
  static const HandlerEntry HANDLERS[];

  void _connect();
  void _send_join();
  bool _send_text(std::string text);
  // Drains the socket's messages; false when a handler stopped or replaced the socket meanwhile.
  bool _drain();
  // Forgets the current socket (closed with 1000 first when `close` is set); ends any drain of it.
  enum class Close { No, Yes };
  void _drop_socket(Close close);
  void _schedule_reconnect();
  void _set_status(HubStatus status);
  void _clear_state();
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
  RandomSource _random;

  std::unique_ptr<qv::net::WebSocket> _socket;
  // Advanced whenever the current socket is dropped or replaced: a drain that finds another number stops.
  std::uint64_t _socket_gen = 0;
  bool _opened = false;
  HubStatus _status = HubStatus::Closed;
  int _attempts = 0;
  double _retry_s = -1;
  double _ping_s = PING_S;
  bool _wanted = false;
  std::string _joined_id;
  std::deque<std::string> _sent;

  bool _me_ok = false;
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
