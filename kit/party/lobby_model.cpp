/*
 * Holds the rules of the lobby: a fixed row of slots, the host's settings, and the answers to who
 * may start and with how many players. The setters that the host's controls use refuse guests and
 * impossible values; apply_remote instead overwrites the state with what the room reports. Changes
 * to the slots end with _fill_bots and then changed, so listeners see the seats already settled.
 * Player counts are worked out from the slots each time and not stored, so they cannot drift apart
 * from them.
 */
#include "kit/party/lobby_model.h"

#include <algorithm>
#include <set>

#include "engine/io/json_util.h"

namespace qavrin {

namespace {

constexpr int DEFAULT_MAX = 8;
constexpr int MAX_LEVEL = 2;

const qv::Json& extras_of(const qv::Json& def) {
  return qv::io::get_path(def, "extras");
}

LobbySlot slot_of(SlotKind kind, std::string name = "", std::string kc = "", bool wait = false) {
  LobbySlot s;
  s.kind = kind;
  s.name = std::move(name);
  s.kc = std::move(kc);
  s.wait = wait;
  return s;
}

// Only a JSON true counts; a missing key, the number 1 or the text "true" reads as false.
bool flag_of(const qv::Json& def, const char* key) {
  const qv::Json& v = qv::io::get_path(def, key);
  return v.is_boolean() && v.get<bool>();
}

}  // namespace

std::string_view slot_kind_word(SlotKind kind) {
  switch (kind) {
    case SlotKind::Me:
      return "me";
    case SlotKind::Friend:
      return "friend";
    case SlotKind::Stranger:
      return "stranger";
    case SlotKind::Bot:
      return "bot";
    case SlotKind::Empty:
      return "empty";
    case SlotKind::Blocked:
      return "blocked";
  }
  return "empty";
}

// Optional fields are written only when they say something: a nameless friend still awaited
// becomes kind "friend" and wait true, with no name.
qv::Json LobbySlot::to_json() const {
  qv::Json j = {{"kind", slot_kind_word(kind)}};
  if (!name.empty()) j["name"] = name;
  if (kind == SlotKind::Stranger) j["kc"] = kc;
  if (wait) j["wait"] = true;
  return j;
}

// Starts over from a definition: this player in slot 0, slots beyond the player limit blocked, and
// each extra with an id at its given value, or 0 without one. A definition that is not an object
// is treated as empty.
void LobbyModel::setup(const qv::Json& definition, bool host_flag) {
  def = definition.is_object() ? definition : qv::Json::object();
  host = host_flag;
  for (LobbySlot& s : slots)
    s = LobbySlot{};
  slots[0].kind = SlotKind::Me;
  for (int i = max_players(); i < MAX_SLOTS; ++i)
    slots[i].kind = SlotKind::Blocked;
  extras = qv::Json::object();
  const qv::Json& list = extras_of(def);
  if (list.is_array()) {
    for (const qv::Json& e : list) {
      const std::string id = qv::io::to_text(qv::io::get_path(e, "id"));
      if (id.empty()) continue;
      extras[id] = qv::io::to_int(qv::io::get_path(e, "value"), 0);
    }
  }
  _unseated = 0;
  changed.emit();
}

// The room's limit can only lower the game's own: max 6 with net_max 4 gives 4, and net_max 0
// means no room limit.
int LobbyModel::max_players() const {
  int m = std::clamp(qv::io::to_int(qv::io::get_path(def, "max"), DEFAULT_MAX), 1, MAX_SLOTS);
  if (net_max > 0) m = std::min(m, net_max);
  return m;
}

// Held at or below max_players, so a definition asking for min 5 with room for 4 needs 4 and can
// still start.
int LobbyModel::min_players() const {
  return std::clamp(qv::io::to_int(qv::io::get_path(def, "min"), 1), 1, max_players());
}

bool LobbyModel::bots_allowed() const {
  return flag_of(def, "bots");
}
bool LobbyModel::levels_on() const {
  return flag_of(def, "levels");
}

int LobbyModel::_count(SlotKind kind) const {
  return static_cast<int>(std::ranges::count_if(slots, [&](const LobbySlot& s) { return s.kind == kind; }));
}

int LobbyModel::cap() const {
  return MAX_SLOTS - _count(SlotKind::Blocked);
}

// An awaited friend holds a seat but is not counted until he arrives.
int LobbyModel::humans() const {
  return static_cast<int>(std::ranges::count_if(slots, [](const LobbySlot& s) {
    return (s.kind == SlotKind::Me || s.kind == SlotKind::Friend || s.kind == SlotKind::Stranger) && !s.wait;
  }));
}

int LobbyModel::bots() const {
  return _count(SlotKind::Bot);
}
// The seats that lowering the cap must leave alone. Bots count only while they are not active,
// since active ones can give way.
int LobbyModel::fixed() const {
  return humans() + (bots_active() ? 0 : bots());
}
int LobbyModel::empty_open() const {
  return _count(SlotKind::Empty);
}

// With active bots the empty seats count too, because bots will fill them: 2 humans, 1 empty and 3
// bots make 6.
int LobbyModel::players_at_start() const {
  return humans() + (bots_active() ? empty_open() + bots() : bots());
}

bool LobbyModel::can_start() const {
  return host && !waiting_block && players_at_start() >= min_players();
}

// Tests the same conditions as can_start, so the hint is empty exactly when starting is allowed;
// keep the two in step.
std::string LobbyModel::start_hint() const {
  if (!host) return "ממתינים שמי שפתח יתחיל";
  if (waiting_block) return "מחכים לחברים";
  if (players_at_start() < min_players()) return "צריך עוד שחקנים";
  return "";
}

qv::Json LobbyModel::slots_json() const {
  qv::Json list = qv::Json::array();
  for (const LobbySlot& s : slots)
    list.push_back(s.to_json());
  return list;
}

void LobbyModel::_fill_bots() {
  const bool on = bots_active();
  for (LobbySlot& s : slots) {
    if (s.kind == SlotKind::Bot && !on) s = LobbySlot{};
    if (s.kind == SlotKind::Empty && on) s = slot_of(SlotKind::Bot);
  }
}

// Brings the number of unblocked slots to n, blocking from the end and opening from the front.
// With min 2, three humans and max 8, a request for 1 becomes 3.
void LobbyModel::set_cap(int n) {
  const int lo = std::max({min_players(), fixed(), 1});
  // The inner min keeps the lower bound from passing the upper one, which std::clamp does not
  // allow.
  n = std::clamp(n, std::min(lo, max_players()), max_players());
  const bool on = bots_active();
  auto flexible = [&](const LobbySlot& s) {
    return s.kind == SlotKind::Empty || (s.kind == SlotKind::Bot && on);
  };
  while (cap() > n) {
    int last = -1;
    for (int i = MAX_SLOTS - 1; i >= 0 && last < 0; --i) {
      if (flexible(slots[i])) last = i;
    }
    // Awaited friends are neither fixed nor flexible, so the seats can run out before the target
    // is reached; stopping here prevents an endless loop.
    if (last < 0) break;
    slots[last] = slot_of(SlotKind::Blocked);
  }
  while (cap() < n) {
    int first = -1;
    for (int i = 0; i < MAX_SLOTS && first < 0; ++i) {
      if (slots[i].kind == SlotKind::Blocked) first = i;
    }
    if (first < 0 || first >= max_players()) break;
    slots[first] = LobbySlot{};
  }
  _fill_bots();
  changed.emit();
}

bool LobbyModel::toggle_block(int i) {
  if (!host || i < 0 || i >= MAX_SLOTS) return false;
  LobbySlot& s = slots[i];
  if (s.kind == SlotKind::Empty || (s.kind == SlotKind::Bot && bots_on)) {
    // With cap 4, min 2 and three fixed seats, one seat can be blocked; the next would leave 2 for
    // 3 and is refused.
    if (cap() - 1 < std::max(min_players(), fixed())) return false;
    s = slot_of(SlotKind::Blocked);
  } else if (s.kind == SlotKind::Blocked && i < max_players()) {
    s = LobbySlot{};
  } else {
    return false;
  }
  _fill_bots();
  changed.emit();
  return true;
}

void LobbyModel::set_level(int l) {
  if (!host || !levels_on()) return;
  level = std::clamp(l, 0, MAX_LEVEL);
  changed.emit();
}

void LobbyModel::set_bots(bool on) {
  if (!host || !bots_allowed()) return;
  bots_on = on;
  _fill_bots();
  changed.emit();
}

void LobbyModel::set_invite_friends(bool on) {
  if (!host) return;
  invite_friends = on;
  changed.emit();
}

void LobbyModel::set_search_more(bool on) {
  if (!host) return;
  search_more = on;
  changed.emit();
}

void LobbyModel::set_extra(const std::string& id, int option) {
  if (!host || !extras.contains(id)) return;
  // The lobby's buttons give an index of the extra's options; anything else is not stored.
  const qv::Json& list = extras_of(def);
  if (list.is_array()) {
    for (const qv::Json& e : list) {
      if (qv::io::to_text(qv::io::get_path(e, "id")) != id) continue;
      const qv::Json& options = qv::io::get_path(e, "options");
      const int n = options.is_array() ? static_cast<int>(options.size()) : 0;
      // An index must point into the extra's own options: with three options 0 to 2 pass, and an
      // extra without an option list accepts none.
      if (option < 0 || option >= n) return;
    }
  }
  extras[id] = option;
  changed.emit();
}

bool LobbyModel::seat(SlotKind kind, const std::string& name) {
  for (LobbySlot& s : slots) {
    if (s.kind != SlotKind::Empty) continue;
    s = slot_of(kind, name);
    _fill_bots();
    changed.emit();
    return true;
  }
  return false;
}

// Rebuilds the seats from the room's report, keeping earlier blocks where there is space for them.
// The order matters: limits first, then clearing, seating the players, holding seats for awaited
// friends, fitting the room's cap, and bots last, because seating looks for Empty slots.
void LobbyModel::apply_remote(const std::vector<RoomSeat>& players, int my_index, bool host_flag,
                              bool bots_flag, int level_value, int awaited, int room_max, int room_cap) {
  host = host_flag;
  net_max = std::max(room_max, 0);
  bots_on = bots_flag && bots_allowed();
  level = std::clamp(level_value, 0, MAX_LEVEL);
  const int maxp = max_players();
  awaited = std::clamp(awaited, 0, MAX_SLOTS);

  for (LobbySlot& s : slots) {
    if (s.kind != SlotKind::Blocked) s = LobbySlot{};
  }

  // The seating order: me first, then the others in the room's order; an index seen before is skipped.
  std::vector<LobbySlot> order;
  std::set<int> seen;
  bool me_seen = false;
  for (const RoomSeat& p : players) {
    if (!seen.insert(p.i).second) continue;
    if (p.i == my_index && !me_seen) {
      me_seen = true;
      order.insert(order.begin(), slot_of(SlotKind::Me));
    } else {
      order.push_back(slot_of(SlotKind::Stranger, "", p.kc));
    }
  }

  const int wanted = static_cast<int>(order.size()) + awaited;
  // Opens blocked seats from the front only as far as needed: with one seat empty, two players and
  // one friend awaited, two more are opened.
  for (int i = 0; i < maxp && empty_open() < wanted; ++i) {
    if (slots[i].kind == SlotKind::Blocked) slots[i] = LobbySlot{};
  }
  for (int i = maxp; i < MAX_SLOTS; ++i)
    slots[i] = slot_of(SlotKind::Blocked);

  _unseated = 0;
  for (const LobbySlot& entry : order) {
    auto it = std::ranges::find_if(slots, [](const LobbySlot& s) { return s.kind == SlotKind::Empty; });
    if (it == slots.end()) {
      // Players without a seat are counted, not dropped silently; the lobby uses the count to keep
      // its "full" notice up.
      ++_unseated;
      continue;
    }
    *it = entry;
  }
  for (int w = 0; w < awaited; ++w) {
    auto it = std::ranges::find_if(slots, [](const LobbySlot& s) { return s.kind == SlotKind::Empty; });
    if (it == slots.end()) break;
    *it = slot_of(SlotKind::Friend, "", "", true);
  }

  if (room_cap >= 1) {
    // The room's cap never goes below the humans already seated, and only Empty slots are blocked
    // to reach it. A cap of 0 or less leaves the seats as they are.
    const int target = std::clamp(room_cap, std::min(std::max(humans(), 1), maxp), maxp);
    while (cap() > target) {
      int last = -1;
      for (int i = MAX_SLOTS - 1; i >= 0 && last < 0; --i) {
        if (slots[i].kind == SlotKind::Empty) last = i;
      }
      if (last < 0) break;
      slots[last] = slot_of(SlotKind::Blocked);
    }
    while (cap() < target) {
      int first = -1;
      for (int i = 0; i < MAX_SLOTS && first < 0; ++i) {
        if (slots[i].kind == SlotKind::Blocked) first = i;
      }
      if (first < 0 || first >= maxp) break;
      slots[first] = LobbySlot{};
    }
  }
  _fill_bots();
  changed.emit();
}

qv::Json LobbyModel::start_config() const {
  // Counts bots as players_at_start does, so humans plus bots here equals the number that allowed
  // the start.
  const int bot_count = bots_active() ? empty_open() + bots() : bots();
  return {{"level", level},   {"humans", humans()},    {"bots", bot_count},       {"cap", cap()},
          {"extras", extras}, {"search", search_more}, {"invite", invite_friends}};
}

}  // namespace qavrin
