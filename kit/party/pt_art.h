// PtArt: the pictures of the party screens that are not rendered: thumbnails of other players and of bots by
// character code, read from the app's own files, and the screens' icons, fetched through the live asset
// client. Both are kept in one cache for the app's run, so every screen shares them.
//
// NOTE: character codes come from the room (other children's devices). A code is checked before any file
// name is made from it, and the cache holds at most CACHE_MAX entries, dropping the oldest, so a stream of
// made-up codes can neither reach outside the thumbnail folder nor grow memory. Main thread only.
//
//   seat->set_seat("bot", "בוט", "משחק איתנו", PtArt::portrait(PtArt::bot_kc(n)), touchable);
//   PtDraw::Tex ic = co_await PtArt::icon(live, "home-ic-games");
#pragma once

#include <array>
#include <cstddef>
#include <string>
#include <string_view>

#include "engine/core/object.h"
#include "engine/core/task.h"
#include "kit/live.h"
#include "kit/party/pt_draw.h"

namespace qavrin::PtArt {

inline constexpr std::array<std::string_view, 16> BOT_KCS{"G1", "B1", "G2", "B2", "G3", "B3", "G4", "B4",
                                                          "G5", "B5", "G6", "B6", "N1", "N2", "N3", "N4"};
inline constexpr std::string_view THUMB_PREFIX = "kit/party/art/thumb-";
inline constexpr std::string_view THUMB_SUFFIX = ".webp";
inline constexpr std::size_t CODE_MAX = 16;
inline constexpr std::size_t ICON_NAME_MAX = 64;
inline constexpr std::size_t CACHE_MAX = 96;

// 1 to CODE_MAX ASCII letters or digits.
bool valid_code(std::string_view code);
// 1 to ICON_NAME_MAX lower-case ASCII letters, digits and '-'.
bool valid_icon_name(std::string_view name);

// The thumbnail's path for a valid code; empty for any other.
std::string thumb_path(std::string_view code);

// BOT_KCS at n modulo 16; a negative n counts as 0.
std::string_view bot_kc(int n);

// The thumbnail for a character code, or none (an invalid code, no such file, a file that does not decode).
// A code without a thumbnail is remembered as none; an invalid one never touches the cache.
PtDraw::Tex portrait(std::string_view code);

// The icon "image/<name>" (role "main") as a decoded WebP with mipmaps, or none. Without a live client, while
// it is offline, or when a download fails nothing is cached and a later call tries again; an asset the client
// has no address for is remembered as none.
qv::Task<PtDraw::Tex> icon(qv::Weak<Live> live, std::string name);

// For tests: how many entries the cache holds, and emptying it.
std::size_t cache_size();
void clear_cache();

}  // namespace qavrin::PtArt
