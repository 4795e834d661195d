// LobbyModel: the rules of a game's lobby. Eight seats (slots), who sits in which, how many are open, the
// bots, the level, the game's own extra settings, the two invitation switches, whether this player may start
// and, when not, why; and the start config of a local start.
//
// A plain object with one signal, `changed`, emitted synchronously at the end of every operation that changed
// something (set_cap emits also when nothing changed). Refused operations return false or do nothing, without
// a signal; values are clamped rather than refused. It knows nothing of the network: in a party room the
// session writes the room state in through apply_remote and sends the host's changes that `changed` reports.
//
// The records it shares with the games are dictionaries (qv::Json):
// - the game definition: "id", "name", "tagline", "min" (1), "max" (8), "bots" (false), "levels" (false),
//   "extras" (a list of {"id", "label", "options": [texts], "value": index, "vals"?: [wire values 0..9]});
// - the start config of a local start: "level", "humans", "bots", "cap", "extras" (id to option index),
//   "search", "invite".
//
// Bots are on when bots_on is set and the definition allows bots. After every change of the slots or of the
// bots switch the bots fill: with bots on every empty slot holds a bot, with bots off no slot does.
#pragma once

#include <array>
#include <string>
#include <string_view>
#include <vector>

#include "engine/core/json.h"
#include "engine/core/object.h"
#include "engine/core/signal.h"

namespace qavrin {

enum class SlotKind { Me, Friend, Stranger, Bot, Empty, Blocked };

// "me", "friend", "stranger", "bot", "empty", "blocked".
std::string_view slot_kind_word(SlotKind kind);

struct LobbySlot {
  SlotKind kind = SlotKind::Empty;
  std::string name;  // a friend's shown name (only seat() writes it)
  std::string kc;    // a stranger's character code, possibly empty
  // An invitee who is awaited: not answered yet, or said yes and not yet in the room. Holds a seat, is no
  // player.
  bool wait = false;

  // The slot as the lobby's dictionary: "kind", and "name", "kc", "wait" where they apply.
  qv::Json to_json() const;
};

// A room player as apply_remote reads it: its index and character code.
struct RoomSeat {
  int i = 0;
  std::string kc;
};

class LobbyModel : public qv::Object {
 public:
  static constexpr int MAX_SLOTS = 8;

  // Keeps the definition and the host flag; slot 0 "me", slots from max_players() on blocked, the rest empty;
  // each extra at its "value" (0 when absent). Other fields keep their values. Emits changed.
  void setup(const qv::Json& def, bool host = true);

  // --- fields --------------------------------------------------------------------------------------------
  qv::Json def = qv::Json::object();
  std::array<LobbySlot, MAX_SLOTS> slots{};
  int level = 0;  // 0..2
  bool host = true;
  bool bots_on = false;
  bool invite_friends = false;
  bool search_more = false;
  qv::Json extras = qv::Json::object();  // extra id to chosen option index
  int net_max = 0;                       // the room's maximum; 0: none
  bool waiting_block = false;            // set by the session: the host awaits invitees

  // --- queries -------------------------------------------------------------------------------------------
  int max_players() const;
  int min_players() const;
  bool bots_allowed() const;
  bool levels_on() const;
  bool bots_active() const { return bots_on && bots_allowed(); }
  int cap() const;  // slots not blocked
  int humans() const;
  int bots() const;
  int fixed() const;
  int empty_open() const;
  int players_at_start() const;
  bool can_start() const;
  // "" when the player can start, else why not (in Hebrew).
  std::string start_hint() const;
  // The eight slots as dictionaries.
  qv::Json slots_json() const;

  // --- operations ----------------------------------------------------------------------------------------
  // The number of open seats, clamped to max(min_players, fixed, 1)..max_players. No host condition.
  void set_cap(int n);
  // The host's tap on seat i: an open seat closes (not below the fewest players), a closed one opens.
  bool toggle_block(int i);
  void set_level(int l);
  void set_bots(bool on);
  void set_invite_friends(bool on);
  void set_search_more(bool on);
  void set_extra(const std::string& id, int option);
  // Puts a slot of `kind` named `name` into the first empty slot; false when there is none.
  bool seat(SlotKind kind, const std::string& name = "");
  // Rebuilds the slots from a room state: the players in the room's order (mine first as "me", the others as
  // strangers), `awaited` invitee slots, the room's maximum (0: none) and cap (-1: none). A player index
  // that comes twice takes one seat; players beyond the seats are not seated and counted in unseated().
  void apply_remote(const std::vector<RoomSeat>& players, int my_index, bool host_flag, bool bots_flag,
                    int level_value, int awaited, int room_max = 0, int room_cap = -1);
  // Players of the last apply_remote that found no seat (the room holds more than the lobby shows).
  int unseated() const { return _unseated; }
  qv::Json start_config() const;

  qv::Signal<> changed;

 private:
  int _count(SlotKind kind) const;
  void _fill_bots();
  int _unseated = 0;
};

}  // namespace qavrin
