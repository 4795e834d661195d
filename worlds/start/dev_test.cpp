/*
 * Checks the static helpers of Dev with plain values and no window or files: argument parsing
 * feeds an options map, the map selects one picture or timing series, and the pixel conversion and
 * a fixed look are compared with known results.
 */
#include "worlds/start/dev.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/os/args.h"
#include "engine/render/image.h"

namespace qavrin {
namespace {

TEST(Dev, ReadsEveryDoubleDashArgumentAsAnOption) {
  const auto options = Dev::options_of(qv::os::Args::parse(std::vector<std::string>{
      "--islanddev", "--shots=/tmp/a=b", "--gain", "--look=x", "--look=school", "stray", "-v", "--only="}));
  // A value starts after the first '=', so "/tmp/a=b" stays whole; a bare flag becomes "1", the
  // last "look" wins, and "stray" and "-v" are dropped.
  const Dev::Options want = {
      {"islanddev", "1"}, {"shots", "/tmp/a=b"}, {"gain", "1"}, {"look", "school"}, {"only", ""}};
  EXPECT_EQ(options, want);
}

// The cases chain into one order: sky, faceshots, dollshots, shots, perf. Options that name no
// series give "".
TEST(Dev, RunsTheFirstSeriesInItsOrderOfPrecedence) {
  struct Case {
    Dev::Options options;
    std::string_view want;
  } cases[] = {
      {{}, ""},
      {{{"stub", "1"}, {"tm", "linear"}}, ""},
      {{{"perf", "1"}}, "perf"},
      {{{"shots", "d"}, {"perf", "1"}}, "shots"},
      {{{"dollshots", "d"}, {"shots", "d"}}, "dollshots"},
      {{{"faceshots", "d"}, {"dollshots", "d"}}, "faceshots"},
      {{{"sky", "d"}, {"faceshots", "d"}, {"perf", "1"}}, "sky"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(Dev::run_of(c.options), c.want) << ::testing::PrintToString(c.options);
}

TEST(Dev, TurnsPicturesFromLinearToSrgbLeavingAlpha) {
  qv::render::Image image;
  image.width = 2;
  image.height = 1;
  // Two RGBA pixels: 10 / 255 encodes to about 0.219, which is 56, while the alphas 128 and 7 stay
  // as they are.
  image.pixels = {0, 255, 10, 128, 128, 64, 200, 7};
  const qv::render::Image out = Dev::to_srgb(image);
  const std::vector<uint8_t> want = {0, 255, 56, 128, 188, 137, 229, 7};
  EXPECT_EQ(out.pixels, want);
}

TEST(Dev, TheSchoolLookHasItsSixGarments) {
  const qv::Json& look = Dev::SCHOOL_REP_LOOK();
  EXPECT_EQ(look["body"], "ng9ze");
  EXPECT_EQ(look["hair"], "school");
  EXPECT_EQ(look["hair_base"], true);
  ASSERT_EQ(look["items"].size(), 6u);
  EXPECT_EQ(
      look["items"][3],
      (qv::Json{{"a", "avatar-part/wd2-ng9ze-maryjane"}, {"l", "shoes"}, {"c", 0x8C5030}, {"t", 0x4A2A18}}));
  EXPECT_FALSE(look["items"][0].contains("t"));
}

}  // namespace
}  // namespace qavrin
