/*
 * Pins fnv1a32 to exact outputs, for one input at compile time and for a table of texts at run
 * time, so a changed result fails the build or the test.
 */
#include "engine/io/fnv1a.h"

#include <gtest/gtest.h>

namespace qv::io {
namespace {

static_assert(fnv1a32("a") == 0xe40c292cu, "usable at compile time");

TEST(Fnv1a32, KeepsItsPinnedValues) {
  const std::pair<const char*, std::uint32_t> cases[] = {
      {"", 0x811c9dc5u},       {"a", 0xe40c292cu},
      {"foobar", 0xbf9cf968u}, {"דנה", 0x7cf3b53bu},  // UTF-8 bytes, not code points
      {"Qavrin", 0x04766070u},
  };
  for (const auto& [text, hash] : cases)
    EXPECT_EQ(fnv1a32(text), hash) << text;
}

}  // namespace
}  // namespace qv::io
