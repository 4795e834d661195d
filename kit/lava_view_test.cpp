/*
 * Checks how the lava's quality is picked at start, compiled into its materials and lowered on
 * slow frames. Time is simulated: run() calls adapt() directly with a fixed frame length, so
 * warm-up and windows depend on frame counts, not on a clock. build_view() builds a view under its
 * own root and records what quality_changed sends. The starting quality comes from process-wide
 * arguments, so each test puts an Args in place before that quality is read.
 */
#include "kit/lava_view.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "engine/core/log.h"
#include "engine/core/node.h"
#include "engine/os/args.h"
#include "engine/os/features.h"

namespace qavrin {
namespace {

// Sets the process's user arguments for a test and clears them after it.
class Args {
 public:
  explicit Args(std::vector<std::string> args) { qv::os::set_user_args(qv::os::Args::parse(args)); }
  // Also runs when an ASSERT leaves the test early, so a forced quality cannot leak into the next
  // one.
  ~Args() { qv::os::set_user_args(qv::os::Args::parse(std::vector<std::string>{})); }
};

TEST(LavaView, StartsAtTheForcedQualityOrThatOfTheBuild) {
  struct Case {
    const char* what;
    std::vector<std::string> args;
    std::optional<const char*> feature;
    int quality;
    bool forced;
  };
  // "-1" parses and is clamped to 0, while "high" fails to parse and becomes 0. Both still count
  // as forced, which depends on the prefix alone.
  const Case cases[] = {
      {"above the top", {"--lavaq=5"}, std::nullopt, 2, true},
      {"below the bottom", {"--lavaq=-1"}, std::nullopt, 0, true},
      {"a middle one", {"--lavaq=1"}, std::nullopt, 1, true},
      {"a word counts as 0", {"--lavaq=high"}, std::nullopt, 0, true},
      {"the first one given wins", {"--lavaq=0", "--lavaq=2"}, std::nullopt, 0, true},
      {"a desktop build", {}, std::nullopt, 2, false},
      {"a phone build", {}, "mobile", 1, false},
      {"a web build", {}, "web", 1, false},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    Args args(k.args);
    std::optional<qv::os::ScopedFeature> feature;
    // With no feature given the host's own apply, so the desktop case needs a host with neither
    // "mobile" nor "web".
    if (k.feature) feature.emplace(*k.feature, true);
    EXPECT_EQ(LavaView::start_quality(), k.quality);
    EXPECT_EQ(LavaView::quality_forced(), k.forced);
  }
}

struct Built {
  qv::Node root;
  LavaView* view = nullptr;
  std::vector<int> changes;
};

std::unique_ptr<Built> build_view() {
  // On the heap because the slot below keeps a raw pointer to it, which must stay valid when the
  // result is returned.
  auto b = std::make_unique<Built>();
  auto view = LavaView::build(b->root, 500, -0.45f);
  EXPECT_TRUE(view) << view.error().message;
  b->view = *view;
  b->view->quality_changed.connect(b->root, [raw = b.get()](int q) { raw->changes.push_back(q); });
  return b;
}

// Frames of `ms` for `seconds`.
void run(LavaView& view, double ms, double seconds) {
  // The small margin keeps rounding in the summed t from adding a frame: 30 ms over 3 s is 100
  // calls, not 101.
  for (double t = 0; t < seconds - 1e-9; t += ms / 1000)
    view.adapt(ms / 1000);
}

TEST(LavaView, BuildsItsPlaneWithTheQualityCompiledIn) {
  Args args({});
  auto b = build_view();
  ASSERT_TRUE(b->view);
  EXPECT_EQ(b->view->name(), "LavaView");
  ASSERT_TRUE(b->view->mesh_inst());
  EXPECT_EQ(b->view->mesh_inst()->name(), "Lava");
  EXPECT_FLOAT_EQ(b->view->mesh_inst()->position().y, -0.45f);
  EXPECT_EQ(b->view->mesh_inst()->cast_shadows(), qv::scene3d::CastShadows::Off);
  EXPECT_EQ(b->view->material()->shader()->defines(), "#define LAVA_Q 2\n");
  EXPECT_TRUE(b->view->material()->param_as<std::shared_ptr<qv::render::Texture>>("u_cells"));
  EXPECT_TRUE(b->view->material()->param_as<std::shared_ptr<qv::render::Texture>>("u_heat"));
}

TEST(LavaView, DropsTheQualityOnlyForAWindowSlowerThanTheLimit) {
  struct Case {
    double ms;
    int quality;
  };
  // The limit itself is not slow: a median must exceed SLOW_MS to cost a level.
  for (const Case& k : {Case{28.0, 2}, Case{28.1, 1}}) {
    SCOPED_TRACE(k.ms);
    Args args({});
    auto b = build_view();
    run(*b->view, 30, LavaView::WARMUP_S);  // the warm-up is never measured
    EXPECT_EQ(b->view->quality(), 2);
    // One frame beyond the window, in case rounding leaves a sliver of warm-up that swallows the
    // first. At 28 ms that makes 73 frames, where the window needs 72.
    run(*b->view, k.ms, LavaView::WINDOW_S + k.ms / 1000);
    EXPECT_EQ(b->view->quality(), k.quality);
  }
}

TEST(LavaView, ASlowDeviceStepsDownTwiceThenStopsAndLateMaterialsFollow) {
  Args args({});
  std::vector<std::string> lines;
  qv::LogCapture capture([&](qv::LogLevel, std::string_view tag, std::string_view text) {
    lines.push_back(qv::format_log_line(tag, text));
  });
  auto b = build_view();
  // Starts from a shader that already carries a define line, which add_material() must strip
  // before adding its own.
  auto pool = std::make_shared<qv::render::ShaderMaterial>(b->view->material()->shader());
  b->view->add_material(pool);
  auto gone = std::make_shared<qv::render::ShaderMaterial>(b->view->material()->shader());
  b->view->add_material(gone);
  b->view->remove_material(gone.get());
  // 128 frames: about 75 for the warm-up, 50 for the first window, and a few that open the second.
  run(*b->view, 40, 5.1);
  EXPECT_EQ(b->view->quality(), 1) << "after the first window past the warm-up";
  EXPECT_EQ(pool->shader()->defines(), "#define LAVA_Q 1\n") << "rebuilt from its own source, once prefixed";
  EXPECT_EQ(gone->shader()->defines(), "#define LAVA_Q 2\n") << "a removed material is passed by";
  run(*b->view, 40, 2.05);
  EXPECT_EQ(b->view->quality(), 0);
  // At min_quality adapt() returns before sampling, so no further signal or log line follows.
  run(*b->view, 40, 20);
  EXPECT_EQ(b->changes, (std::vector<int>{1, 0}));
  EXPECT_EQ(lines, (std::vector<std::string>{"[lava] מכשיר איטי (חציון 40 מ\"ש): איכות הלבה יורדת לרמה 1",
                                             "[lava] מכשיר איטי (חציון 40 מ\"ש): איכות הלבה יורדת לרמה 0"}));
  // Takes the removed material's shader, still at level 2, to show that registering compiles at
  // the current level.
  auto late = std::make_shared<qv::render::ShaderMaterial>(gone->shader());
  b->view->add_material(late);
  EXPECT_EQ(late->shader()->defines(), "#define LAVA_Q 0\n");
  EXPECT_EQ(late->param_as<std::shared_ptr<qv::render::Texture>>("u_cells")->get(),
            b->view->textures().cells.get())
      << "every material shares the view's textures";
}

TEST(LavaView, KeepsAForcedQualityWhateverTheFrames) {
  Args args({"--lavaq=2"});
  auto b = build_view();
  EXPECT_FALSE(b->view->adaptive);
  run(*b->view, 100, 30);
  EXPECT_EQ(b->view->quality(), 2);
  EXPECT_TRUE(b->changes.empty());
}

}  // namespace
}  // namespace qavrin
