// The party room protocol, shared by the app's room client (kit/party/party_net.h), the server's rooms
// (server/party_rooms.h) and any other peer, so that what one side writes the other reads under the same
// names and checks by the same rules.
//
// A room connection is one WebSocket at PATH with the query "?g=" (the game id) and then either "&k=" (a
// ticket that the family hub handed out) or "&m=" (MODE_OPEN or MODE_JOIN). Every message is one JSON object
// in one text frame whose "t" names its type; nothing else travels. The app never sends free text: a quick
// phrase is an index into the app's own list.
//
// The checks below are the same on both ends: a whole number is a JSON number without a fraction and inside
// the bounds the caller gives, tested before it is converted; character codes, hair styles and settings keys
// match small patterns; every text is short.
//
// Header only: the server uses it without linking the app's kit.
#pragma once

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "engine/core/json.h"

namespace qavrin::party_protocol {

inline constexpr std::string_view PATH = "/api/party/ws";

// The query of the socket URL.
inline constexpr std::string_view QUERY_GAME = "g";
inline constexpr std::string_view QUERY_TICKET = "k";
inline constexpr std::string_view QUERY_MODE = "m";
inline constexpr std::string_view MODE_OPEN = "o";  // open a new room
inline constexpr std::string_view MODE_JOIN = "j";  // join one (then "find" looks for it)

// A message longer than this many characters is dropped by either end.
inline constexpr std::size_t MAX_TEXT_CHARS = 4000;
// The socket's own cap: MAX_TEXT_CHARS characters of at most 4 UTF-8 bytes each. A longer frame is never
// buffered whole.
inline constexpr std::size_t MAX_FRAME_BYTES = MAX_TEXT_CHARS * 4;
// Most players a room state or a start lists.
inline constexpr int MAX_ROOM_PLAYERS = 12;
// |x|, |y|, |z| and |h| of a position record.
inline constexpr double MAX_COORD = 4000.0;
// The heading of a sent position record is clamped to ±MAX_HEADING radians.
inline constexpr double MAX_HEADING = 7.9;
// Hair colour indexes run from 0 to MAX_HAIR_COLOR.
inline constexpr int MAX_HAIR_COLOR = 30;
// Values of the wire settings run from 0 to MAX_SETTING.
inline constexpr int MAX_SETTING = 9;
// Quick phrases are indexes from 0 to PHRASE_COUNT - 1.
inline constexpr int PHRASE_COUNT = 8;
// Levels run from 0 to MAX_LEVEL.
inline constexpr int MAX_LEVEL = 2;
// Whole numbers that name a player, a seed or a phrase are at most this large in magnitude: any JSON number
// beyond it is refused before it is converted (2^53, below which every integer is exact in a double).
inline constexpr double MAX_WHOLE = 9007199254740992.0;
// Longest character id kept from a room player.
inline constexpr std::size_t MAX_CHARACTER_CHARS = 24;
// Longest error code kept from "err".
inline constexpr std::size_t MAX_ERROR_CHARS = 24;
// Longest game id and ticket in a URL.
inline constexpr std::size_t MAX_GAME_CHARS = 32;
inline constexpr std::size_t MAX_TICKET_CHARS = 64;

// Message types: the value of key::TYPE.
namespace msg {
// Sent by the app.
inline constexpr std::string_view HELLO = "hi";
inline constexpr std::string_view PING = "pi";
inline constexpr std::string_view FIND = "find";
inline constexpr std::string_view OPEN = "open";
inline constexpr std::string_view BOTS = "bots";
inline constexpr std::string_view LEVEL = "lvl";
inline constexpr std::string_view CAP = "cap";
inline constexpr std::string_view SET = "set";
inline constexpr std::string_view MORE = "more";
inline constexpr std::string_view GO = "go";    // also sent by the room: the start
inline constexpr std::string_view SAY = "say";  // also sent by the room, with the speaker
inline constexpr std::string_view POS = "pos";
// Sent by the room.
inline constexpr std::string_view WELCOME = "wel";
inline constexpr std::string_view LOBBY = "lob";
inline constexpr std::string_view OUT = "out";
inline constexpr std::string_view PLAYER_POS = "ps";
inline constexpr std::string_view ERROR = "err";
inline constexpr std::string_view PONG = "po";
}  // namespace msg

// Field names.
namespace key {
inline constexpr std::string_view TYPE = "t";
// A room player, and the greeting.
inline constexpr std::string_view INDEX = "i";
inline constexpr std::string_view CHARACTER_CODE = "kc";
inline constexpr std::string_view CHARACTER = "ch";
inline constexpr std::string_view HAIR_STYLE = "hs";
inline constexpr std::string_view HAIR_COLOR = "hc";
// The welcome.
inline constexpr std::string_view ME = "me";
// The room state and the start.
inline constexpr std::string_view PHASE = "ph";
inline constexpr std::string_view PLAYERS = "who";
inline constexpr std::string_view HOST = "host";
inline constexpr std::string_view BOTS = "bots";
inline constexpr std::string_view CAN_START = "can";
inline constexpr std::string_view MIN = "min";
inline constexpr std::string_view MAX = "max";
inline constexpr std::string_view LEVEL = "lv";
inline constexpr std::string_view CAP = "cap";
inline constexpr std::string_view SETTINGS = "st";
inline constexpr std::string_view SEED = "seed";
// The host's changes: "bots" {"on"}, "lvl" and "cap" {"v"}, "set" {"k", "v"}; a phrase "say" {"k"}.
inline constexpr std::string_view ON = "on";
inline constexpr std::string_view VALUE = "v";
inline constexpr std::string_view SETTING = "k";
inline constexpr std::string_view PHRASE = "k";
// A position record.
inline constexpr std::string_view X = "x";
inline constexpr std::string_view Y = "y";
inline constexpr std::string_view Z = "z";
inline constexpr std::string_view HEADING = "h";
inline constexpr std::string_view WALK = "w";
inline constexpr std::string_view ARRIVED = "a";
// An error.
inline constexpr std::string_view ERROR_CODE = "c";
}  // namespace key

// The values of key::PHASE.
namespace phase {
inline constexpr std::string_view MENU = "menu";
inline constexpr std::string_view SEARCH = "search";
inline constexpr std::string_view FIND = "find";  // still looking for a room for a finder
}  // namespace phase

// The values of key::ERROR_CODE that the app knows.
namespace err {
inline constexpr std::string_view MIN = "min";    // not enough players to start
inline constexpr std::string_view FULL = "full";  // the room is full
inline constexpr std::string_view BUSY = "busy";  // the game has already started
}  // namespace err

inline constexpr std::string_view DEFAULT_CHARACTER = "unicorn";
// The character ids that pick a model; any other id reads as DEFAULT_CHARACTER.
inline constexpr std::string_view CHARACTERS[] = {"unicorn", "cat",  "dog",   "bunny",
                                                  "fox",     "bear", "panda", "owl"};

// The character id that picks a model for `ch`: itself when the table has it, else DEFAULT_CHARACTER.
inline std::string_view known_character(std::string_view ch) {
  for (std::string_view known : CHARACTERS) {
    if (known == ch) return known;
  }
  return DEFAULT_CHARACTER;
}

namespace detail {
inline bool is_lower_or_digit(char c) {
  return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
}
inline bool is_latin(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
inline bool is_digit(char c) {
  return c >= '0' && c <= '9';
}
}  // namespace detail

// A character code: a Latin letter, then up to 11 Latin letters or digits.
inline bool is_character_code(std::string_view kc) {
  if (kc.empty() || kc.size() > 12 || !detail::is_latin(kc[0])) return false;
  for (char c : kc.substr(1)) {
    if (!detail::is_latin(c) && !detail::is_digit(c)) return false;
  }
  return true;
}

// A hair style: up to 24 lower-case Latin letters, digits, "_" or "-" (empty allowed).
inline bool is_hair_style(std::string_view hs) {
  if (hs.size() > 24) return false;
  for (char c : hs) {
    if (!detail::is_lower_or_digit(c) && c != '_' && c != '-') return false;
  }
  return true;
}

// A key of the wire settings: 1 to 12 lower-case Latin letters or digits.
inline bool is_settings_key(std::string_view k) {
  if (k.empty() || k.size() > 12) return false;
  for (char c : k) {
    if (!detail::is_lower_or_digit(c)) return false;
  }
  return true;
}

// The value of `v` when it is a JSON number without a fractional part (3 and 3.0 alike) from `lo` to `hi`;
// nullopt for anything else. The bounds are tested on the number as it came, before any conversion.
inline std::optional<std::int64_t> whole(const qv::Json& v, double lo = -MAX_WHOLE, double hi = MAX_WHOLE) {
  if (v.is_number_integer()) {
    // A 64-bit integer compares exactly against the bounds (both are whole and within 2^53).
    if (v.is_number_unsigned()) {
      const auto u = v.get<std::uint64_t>();
      if (u > static_cast<std::uint64_t>(MAX_WHOLE) || static_cast<double>(u) > hi ||
          static_cast<double>(u) < lo)
        return std::nullopt;
      return static_cast<std::int64_t>(u);
    }
    const auto i = v.get<std::int64_t>();
    if (static_cast<double>(i) > hi || static_cast<double>(i) < lo) return std::nullopt;
    return i;
  }
  if (!v.is_number_float()) return std::nullopt;
  const double d = v.get<double>();
  if (!std::isfinite(d) || d != std::trunc(d) || d < lo || d > hi) return std::nullopt;
  return static_cast<std::int64_t>(d);
}

// A number (of either kind) with |v| at most `limit`, as a double; nullopt for anything else.
inline std::optional<double> bounded_number(const qv::Json& v, double limit) {
  if (!v.is_number()) return std::nullopt;
  const double d = v.get<double>();
  if (!std::isfinite(d) || std::fabs(d) > limit) return std::nullopt;
  return d;
}

// A number cut toward zero and brought into lo..hi; `fallback` when `v` is no number (a text, a boolean,
// null) or not finite. A huge number clamps without ever being converted out of range.
inline int clamped(const qv::Json& v, int lo, int hi, int fallback) {
  if (!v.is_number()) return fallback;
  const double d = v.get<double>();
  if (std::isnan(d)) return fallback;
  const double cut = std::trunc(d);
  if (cut <= lo) return lo;
  if (cut >= hi) return hi;
  return static_cast<int>(cut);
}

// The number of UTF-8 characters of `text` (bytes that do not continue a sequence).
inline std::size_t char_count(std::string_view text) {
  std::size_t n = 0;
  for (unsigned char c : text) {
    if ((c & 0xC0) != 0x80) ++n;
  }
  return n;
}

}  // namespace qavrin::party_protocol
