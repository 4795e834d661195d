// PartyRooms: the app's server's party rooms (kit/party/party_protocol.h holds the protocol). A room is
// opened in one of three ways: through the family hub for a signed-in host, who gets a ticket and whose
// invitees get tickets when they say yes; by a socket in mode "o" (an anonymous room); or by the finder,
// which seats the players who ask for a room ("find" in mode "j") together in one room that looks for more.
//
// Rules that hold throughout:
// - Every inbound message is checked as strictly as the app checks the room's: a known type, its fields of
//   the right kind and in range, its text short; anything else is dropped without an answer. What goes out
//   is built from the checked values only, so nothing a child sends is relayed as free text: a phrase is an
//   index, a look is a checked code.
// - The host alone changes the room and starts it; a host who leaves hands the room to the lowest index.
// - A room holds at most its cap of players (never more than MAX_PLAYERS); a player who comes to a full room
//   gets "err" "full", to a started one "err" "busy", and is closed.
// - A player's positions are relayed at most once per POS_MIN_S and its phrases at most SAYS_PER_WINDOW per
//   SAY_WINDOW_S; what comes faster is dropped.
// - Rooms end when their last player leaves, or ROOM_LIFE_S after they were made (TICKET_LIFE_S when nobody
//   came); a host waits in one room at a time. Tickets are used once and last TICKET_LIFE_S. Rooms, tickets
//   and invitations are bounded in number.
//
// A connection is a PartyLink, owned by its socket session; the rooms send and close through it.
// NOTE: not thread-safe; the server runs every session on one thread.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/core/json.h"

namespace qavrin::server {

// A message of the app checked and rebuilt from its known fields, or an empty object when it is dropped.
qv::Json clean_peer_message(std::string_view text);

class PartyLink {
 public:
  virtual ~PartyLink() = default;
  // Queues one text message; messages go out in the order queued.
  virtual void send(std::string text) = 0;
  // Closes with `code` once what is queued went out; later sends are dropped.
  virtual void close(int code) = 0;
};

class PartyRooms {
 public:
  static constexpr int MAX_PLAYERS = 8;
  static constexpr int MIN_PLAYERS = 1;
  static constexpr std::size_t MAX_ROOMS = 5000;
  static constexpr std::size_t MAX_TICKETS = 20000;
  static constexpr std::size_t MAX_INVITED = 32;  // invitations of one room, answered ones included
  static constexpr std::size_t MAX_SETTINGS = 16;
  static constexpr double ROOM_LIFE_S = 3 * 3600.0;
  static constexpr double TICKET_LIFE_S = 600.0;
  // The app sends a position every 0.125 s; the margin takes the network's jitter.
  static constexpr double POS_MIN_S = 0.08;
  static constexpr double SAY_WINDOW_S = 2.0;
  static constexpr int SAYS_PER_WINDOW = 4;
  static constexpr int CLOSE_REFUSED = 1008;  // a policy close: a bad ticket or a refused seat
  static constexpr int CLOSE_ENDED = 1001;    // the room's time is over

  PartyRooms();

  // Seconds of a monotonic clock; tests set their own.
  std::function<double()> now_s;

  // --- the hub's side ------------------------------------------------------------------------------------
  struct Opened {
    std::string s;  // the room id
    std::string k;  // the host's ticket
  };
  // A room for `game` hosted by the account `host_pid`, and the host's ticket; nullopt when full up.
  std::optional<Opened> open_hosted(const std::string& game, const std::string& host_pid);
  // Invites `pid` to room `s` until `answer_s` from now; false when the room is gone or holds too many, or
  // when `pid` is invited already or has answered an invitation to it (each child is asked once a room).
  bool invite(const std::string& s, const std::string& pid, double answer_s);
  // Whether `pid` was invited to `s` (and has not answered, nor been withdrawn).
  bool is_invited(const std::string& s, const std::string& pid) const;
  std::vector<std::string> invited(const std::string& s) const;
  // The answer of an invitee: nullopt when it was not (or no longer) invited; "" for a no; otherwise its
  // ticket.
  std::optional<std::string> answer(const std::string& s, const std::string& pid, bool yes);
  // The host account and the game of room `s` ("" when none).
  std::string host_of(const std::string& s) const;
  std::string game_of(const std::string& s) const;
  // Withdraws the invitations not yet answered; the ids withdrawn.
  std::vector<std::string> withdraw(const std::string& s);

  // --- the socket's side ---------------------------------------------------------------------------------
  // A new connection with the query of its URL: its id, or 0 when it is refused at once (then it was
  // closed: a bad game id, an unknown, used or stale ticket, another mode). It is seated when its greeting
  // comes (a finder when it asks "find").
  std::uint64_t connect(const std::shared_ptr<PartyLink>& link, std::string_view query);
  // One text message of a connection.
  void handle(std::uint64_t conn, std::string_view text);
  // The connection ended.
  void leave(std::uint64_t conn);

  // Ends the rooms past their time and the stale tickets (also done by connect and handle, at most once a
  // second).
  void sweep();

  std::size_t room_count() const { return _rooms.size(); }
  std::size_t connection_count() const { return _conns.size(); }

 private:
  struct Player {
    std::uint64_t conn = 0;
    int i = 0;
    qv::Json look;  // "i", "kc", "ch", "hs"?, "hc"? as the room shows the player
    double last_pos_s = -1e9;
    double say_window_s = -1e9;
    int says = 0;
  };
  struct Invite {
    std::string pid;
    double until_s = 0;
  };
  struct Room {
    std::string id;
    std::string game;
    std::string host_pid;  // the hub host's account, or "" for an anonymous or finder room
    double made_s = 0;
    std::vector<Player> players;
    int host_i = -1;
    int next_i = 0;
    bool bots = false;
    int level = 0;
    int cap = MAX_PLAYERS;
    qv::Json st = qv::Json::object();
    bool searching = false;  // takes finders
    bool started = false;
    std::vector<Invite> invites;
    std::vector<std::string> answered;  // who answered an invitation, yes or no
  };
  struct Ticket {
    std::string room;
    double until_s = 0;
    bool host = false;  // the hub host's own ticket
  };
  enum class Want { Ticket, Open, Join };
  struct Conn {
    std::shared_ptr<PartyLink> link;
    std::string game;
    Want want = Want::Join;
    std::string ticket_room;  // for Want::Ticket
    bool hosts = false;       // came with the hub host's ticket
    std::string room;         // the room seated in, "" before
    bool greeted = false;
    bool finding = false;  // asked "find" and waits alone
    qv::Json look;         // from the greeting
  };

  Room* _room(const std::string& id);
  const Room* _room(const std::string& id) const;
  std::string _new_room(const std::string& game, const std::string& host_pid);
  std::string _new_ticket(const std::string& room, bool host = false);
  void _seat(std::uint64_t conn, Room& room);
  void _unseat(std::uint64_t conn);
  void _find(std::uint64_t conn);
  void _refuse(Conn& c, std::string_view code);
  void _send(std::uint64_t conn, const qv::Json& msg);
  void _broadcast(const Room& room, const qv::Json& msg, std::uint64_t except = 0);
  void _send_state(const Room& room);
  qv::Json _state(const Room& room) const;
  Player* _player(Room& room, std::uint64_t conn);
  void _on_room_msg(Conn& c, Room& room, Player& p, const qv::Json& m);
  void _end_room(const std::string& id);
  void _maybe_sweep();

  std::map<std::string, Room, std::less<>> _rooms;
  std::map<std::string, Ticket, std::less<>> _tickets;
  std::map<std::uint64_t, Conn> _conns;
  std::uint64_t _next_conn = 1;
  double _last_sweep_s = -1e9;
};

}  // namespace qavrin::server
