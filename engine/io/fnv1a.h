// A fixed string hash for values that must be the same on every device and in every build, such as the colour
// picked for a name. 32-bit FNV-1a over the UTF-8 bytes: offset basis 0x811c9dc5, prime 0x01000193.
// NOTE: never change it; stored and displayed choices depend on its exact output.
#pragma once

#include <cstdint>
#include <string_view>

namespace qv::io {

constexpr std::uint32_t fnv1a32(std::string_view bytes) {
  std::uint32_t hash = 0x811c9dc5u;
  for (char c : bytes) {
    hash ^= static_cast<unsigned char>(c);
    hash *= 0x01000193u;
  }
  return hash;
}

}  // namespace qv::io
