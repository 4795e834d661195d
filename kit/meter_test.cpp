#include "kit/meter.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "engine/core/log.h"
#include "engine/core/scene_tree.h"
#include "engine/io/files.h"
#include "engine/io/user_data.h"

namespace qavrin {
namespace {

// A meter in a tree whose frames are ticked by hand, from `start_us` on; its clock began with the tree, so
// the first tick is a stall and counts nothing.
struct Metered {
  qv::SceneTree tree;
  Meter* meter = tree.root()->add_child(std::make_unique<Meter>());
  int64_t now_us = 0;

  explicit Metered(int64_t start_us = 1000'000'000) : now_us(start_us) {
    meter->set_stats_source([] { return qv::render::RenderStats{.draw_calls = 42, .triangles = 123'456}; });
    meter->tick(now_us);
  }
  void frames(const std::vector<double>& durations_ms) {
    for (double ms : durations_ms) {
      now_us += static_cast<int64_t>(ms * 1000.0);
      meter->tick(now_us);
    }
  }
};

std::vector<double> repeat(double ms, int count) {
  return std::vector<double>(static_cast<std::size_t>(count), ms);
}

TEST(Meter, FiguresOfAWindow) {
  struct Case {
    std::vector<double> frames;
    int count;
    double med_ms, worst_ms;
    int spikes;
    double avg_fps;
  };
  std::vector<double> mixed = repeat(16, 30);
  mixed.push_back(40);
  const Case cases[] = {
      {mixed, 31, 16, 40, 1, 1000.0 / (520.0 / 31)},
      {{40, 10, 30, 20}, 4, 30, 40, 1, 40},  // the upper middle of an even count
      {{33, 33.5, 34}, 3, 33.5, 34, 2, 1000.0 / 33.5},
      {{}, 0, 0, 0, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.frames));
    const Meter::Figures f = Meter::figures_of(c.frames);
    EXPECT_EQ(f.frames, c.count);
    EXPECT_DOUBLE_EQ(f.med_ms, c.med_ms);
    EXPECT_DOUBLE_EQ(f.worst_ms, c.worst_ms);
    EXPECT_EQ(f.spikes, c.spikes);
    EXPECT_NEAR(f.avg_fps, c.avg_fps, 1e-9);
  }
}

TEST(Meter, CountsOnlyFramesBetweenZeroAndFiveSeconds) {
  Metered m;
  m.frames({5000});         // a stall: left out (this tick refreshes, with no frame)
  m.meter->tick(m.now_us);  // a clock that did not move: left out
  m.frames(repeat(20, 25));
  EXPECT_EQ(m.meter->frames(), 25);
  EXPECT_DOUBLE_EQ(m.meter->worst_ms(), 20);
  m.frames({4999});
  EXPECT_EQ(m.meter->frames(), 26);
  EXPECT_DOUBLE_EQ(m.meter->worst_ms(), 4999);
  EXPECT_EQ(m.meter->spikes(), 1);
  EXPECT_DOUBLE_EQ(m.meter->tris_k(), 123.456);
  EXPECT_EQ(m.meter->calls(), 42);
}

TEST(Meter, SummaryLine) {
  EXPECT_EQ(
      Meter::summary_of(16, 1, 31, 40, 1000.0 / (520.0 / 31), 123.456, 42),
      "63 לשנייה | חציון 16.0 מ\"ש | קפיצות 1/31 | הגרוע 40 מ\"ש | ממוצע 60 | משולשים 123K | ציורים 42");
  EXPECT_TRUE(Meter::summary_of(0, 0, 3, 0, 0, 0.5, 0).starts_with("0 לשנייה | "));
  EXPECT_EQ(Meter::perf_line("S", ""), "[meter] S | ");
  EXPECT_EQ(Meter::perf_line("S", "load 1\nload 2"), "[meter] S | load 1 load 2");
}

TEST(Meter, RefreshesTwiceASecondAndKeepsTheOldFiguresAfterAReset) {
  Metered m;
  m.frames(repeat(20, 30));  // the first tick refreshed with 1 frame; the one past 500 ms with 26
  const std::string shown = m.meter->summary();
  ASSERT_FALSE(shown.empty());
  EXPECT_EQ(m.meter->label()->text(), shown);
  m.meter->reset();
  m.frames(repeat(600, 2));  // two refreshes, one and two frames: too few to change anything
  EXPECT_EQ(m.meter->summary(), shown);
  EXPECT_EQ(m.meter->label()->text(), shown);
  EXPECT_EQ(m.meter->frames(), 2);
  m.meter->set_load_text("טעינה 1\nטעינה 2");
  m.frames(repeat(600, 1));
  EXPECT_NE(m.meter->summary(), shown);
  EXPECT_EQ(m.meter->label()->text(), m.meter->summary() + "\nטעינה 1\nטעינה 2");
}

TEST(Meter, DropsFramesOlderThanItsWindow) {
  Metered m;
  m.frames(repeat(100, 100));        // 10 s of frames
  m.frames(repeat(1000, 5));         // 5 s more: the first half of the window is gone
  EXPECT_EQ(m.meter->frames(), 56);  // frames exactly 10 s old stay
  EXPECT_DOUBLE_EQ(m.meter->worst_ms(), 1000);
}

TEST(Meter, LogsEveryFiveSecondsToTheLogAndThePerfFile) {
  std::vector<std::string> lines;
  qv::LogCapture capture([&](qv::LogLevel, std::string_view tag, std::string_view text) {
    if (tag == "meter") lines.emplace_back(text);
  });
  Metered m;
  m.meter->set_load_text("a\nb");
  m.frames(repeat(100, 120));   // 12 s
  ASSERT_EQ(lines.size(), 3u);  // at 10.5 s (more than 5 s since the app's start), then every 5 s
  const auto file = qv::io::read_file(qv::io::user_path(Meter::PERF_FILE));
  ASSERT_TRUE(file.has_value());
  std::string want;
  for (const std::string& line : lines)
    want += "[meter] " + line + "\n";
  EXPECT_EQ(*file, want);
  EXPECT_TRUE(lines.back().ends_with(" | a b"));
}

TEST(Meter, ThePerfFileStaysUnderItsCapInWholeLines) {
  const std::string line(100, 'x');
  std::string content;
  for (int k = 0; k < 2000; ++k) {
    content = Meter::bounded_append(std::move(content), line + std::to_string(k));
    ASSERT_LE(content.size(), Meter::PERF_MAX_BYTES);
  }
  EXPECT_TRUE(content.starts_with("x"));
  EXPECT_TRUE(content.ends_with("x1999\n"));
  EXPECT_GE(content.size(), Meter::PERF_KEEP_BYTES - 200);
  // A line longer than the cap is cut to fit.
  EXPECT_LE(Meter::bounded_append(content, std::string(3 * Meter::PERF_MAX_BYTES, 'y')).size(),
            Meter::PERF_MAX_BYTES);
}

TEST(Meter, AnOversizedPerfFileIsReplacedByABoundedOne) {
  const auto path = qv::io::user_path(Meter::PERF_FILE);
  ASSERT_TRUE(qv::io::write_file_atomic(path, std::string(10 * Meter::PERF_MAX_BYTES, 'z')).has_value());
  Metered m;
  m.frames(repeat(100, 60));
  const auto file = qv::io::read_file(path);
  ASSERT_TRUE(file.has_value());
  EXPECT_TRUE(file->starts_with("[meter] "));
  EXPECT_LE(file->size(), Meter::PERF_MAX_BYTES);
  // No temporary file is left beside it.
  int files = 0;
  for (const auto& entry : std::filesystem::directory_iterator(path.parent_path()))
    files += entry.path().filename().string().find("perf") != std::string::npos;
  EXPECT_EQ(files, 1);
}

}  // namespace
}  // namespace qavrin
