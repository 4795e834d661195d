// The island set: what the island world reads from the content host and from its pack.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string_view>

namespace qavrin::studio::island {

inline constexpr std::string_view TERRAIN_ID = "terrain/start";
inline constexpr std::string_view SEA_ID = "sea/start";
inline constexpr std::string_view SAND_ID = "material/start-sand";
inline constexpr std::string_view WETSAND_ID = "material/start-wetsand";

// The live terrain stays within the island's budget of 257 samples and 128 m a side; the pack's fallback is
// the same island at half the resolution.
inline constexpr int LIVE_N = 257;
inline constexpr int FALLBACK_N = 129;
inline constexpr float SIZE_M = 128;

// The material texture sizes and the roles that carry them.
struct TextureSize {
  int px;
  std::string_view suffix;
};
inline constexpr std::array<TextureSize, 3> TEXTURE_SIZES = {{{512, ":512"}, {1024, ":1k"}, {2048, ":2k"}}};

// One world sound: its asset id and the length in seconds of each variant ("v1", "v2", ...).
struct SoundSpec {
  std::string_view id;
  std::span<const double> lengths;
};
std::span<const SoundSpec> sounds();

}  // namespace qavrin::studio::island
