/*
 * Exercises the loading, sharing and retry rules of the font with a reader that can lose files and
 * a clock moved by hand. The first test uses the defaults and so reads the real app files. The
 * others pass in the fakes, whose functions point back at them, so each fake is declared before
 * the font and outlives it.
 */
#include "kit/app_font.h"

#include <gtest/gtest.h>

#include <set>

#include "engine/core/log.h"
#include "engine/io/app_files.h"

namespace qavrin {
namespace {

using namespace std::chrono_literals;

// App files with some of them missing, counting every read.
struct FakeFiles {
  // The transparent comparison lets contains take the reader's string_view without building a
  // string.
  std::set<std::string, std::less<>> missing;
  int reads = 0;

  AppFont::Reader reader() {
    return [this](std::string_view path) -> qv::Result<std::string> {
      ++reads;
      if (missing.contains(path)) return qv::fail(std::string(path) + ": no such file");
      return qv::io::read_app_file(path);
    };
  }
};

struct FakeClock {
  AppFont::Clock::time_point t{};
  AppFont::Now now() {
    // Reads t at each call, so moving t forward moves the font's time.
    return [this] { return t; };
  }
};

TEST(AppFont, HebrewFaceWithLatinFallbackSharedByEveryFont) {
  AppFont font;
  auto a = font.get(30);
  auto b = font.get(44);
  ASSERT_TRUE(a && b);
  ASSERT_EQ(a->faces.size(), 2u);
  EXPECT_EQ(a->face(0), b->face(0));
  EXPECT_EQ(a->face(1), b->face(1));
  EXPECT_EQ(a->size_px, 30);
  EXPECT_EQ(b->size_px, 44);
  EXPECT_TRUE(a->face(0)->has_char(U'א'));
  EXPECT_TRUE(a->face(1)->has_char(U'k'));
  EXPECT_EQ(font.attempts(), 1);
}

TEST(AppFont, MissingHebrewFileIsRetriedAtMostOncePerSecond) {
  FakeFiles files;
  files.missing.insert(std::string(AppFont::HEBREW_FILE));
  FakeClock clock;
  int warnings = 0;
  qv::LogCapture log([&](qv::LogLevel level, std::string_view, std::string_view) {
    warnings += level == qv::LogLevel::Warning ? 1 : 0;
  });
  AppFont font(files.reader(), clock.now());

  // Forty labels at one instant: the first call tries and fails, the other 39 fall inside the
  // interval.
  for (int label = 0; label < 40; ++label)
    EXPECT_FALSE(font.get(30));
  EXPECT_EQ(font.attempts(), 1);
  EXPECT_EQ(files.reads, 1) << "the Latin file is not read without the Hebrew one";

  // One millisecond short of the interval, so no read; the next step lands exactly on it and is
  // allowed.
  clock.t += 999ms;
  EXPECT_FALSE(font.get(30));
  EXPECT_EQ(files.reads, 1);

  clock.t += 1ms;
  EXPECT_FALSE(font.get(30));
  EXPECT_EQ(files.reads, 2);
  EXPECT_EQ(warnings, 1) << "one warning, not one per retry";

  // The file turns up (a pack is mounted): the next try after the interval finds it, then reads stop.
  files.missing.clear();
  clock.t += 1s;
  EXPECT_TRUE(font.get(30));
  // Taken after the successful load, so that ten more seconds must add nothing to it.
  const int reads = files.reads;
  clock.t += 10s;
  EXPECT_TRUE(font.get(30));
  EXPECT_EQ(files.reads, reads);
}

TEST(AppFont, MissingLatinFileLeavesHebrewWithoutFallback) {
  FakeFiles files;
  files.missing.insert(std::string(AppFont::LATIN_FILE));
  FakeClock clock;
  // Swallows the warning that the missing Latin file causes.
  qv::LogCapture quiet([](qv::LogLevel, std::string_view, std::string_view) {});
  AppFont font(files.reader(), clock.now());
  auto f = font.get(30);
  ASSERT_TRUE(f);
  EXPECT_EQ(f->faces.size(), 1u);
  EXPECT_FALSE(font.has_fallback());
}

}  // namespace
}  // namespace qavrin
