// The frame meter and the display pass as they show over a world, drawn offscreen into the build folder:
// meter.png (a two-line meter over sand whose right half the display pass brightens). The checks hold what
// a glance at the picture shows.
#include <gtest/gtest.h>

#include <memory>

#include "engine/render/image.h"
#include "engine/ui/color_rect.h"
#include "kit/display_pass.h"
#include "kit/meter.h"
#include "kit/test_canvas.h"
#include "kit/test_screen.h"

namespace qavrin {
namespace {

constexpr qv::render::Color SAND{0.5f, 0.4f, 0.3f, 1};

class MeterScreenTest : public ScreenTest {
 protected:
  static void SetUpTestSuite() { _oc.open(); }
  static void TearDownTestSuite() { _oc.close(); }
  static inline testing_canvas::OffscreenCanvas _oc;
};

int brightness(const qv::render::Image& image, int x, int y) {
  const uint8_t* px = image.row(y) + 4 * x;
  return px[0] + px[1] + px[2];
}

TEST_F(MeterScreenTest, ShowsItsSummaryAndLoadTextTopLeftOverTheBrightenedWorld) {
  ASSERT_TRUE(_oc.is_open()) << "no GL context";
  ui.set_design_size(qv::render::DESIGN_LANDSCAPE);
  auto* ground = add(std::make_unique<qv::ui::ColorRect>(SAND, "Ground"));
  ground->set_anchors_and_offsets_preset(qv::ui::Preset::FullRect);
  DisplayPass::set_compat_for_testing(true);
  auto* half = add(std::make_unique<qv::Node>("Half"));
  DisplayRect* pass = DisplayPass::attach(*half);
  DisplayPass::set_compat_for_testing(std::nullopt);
  ASSERT_NE(pass, nullptr);
  pass->set_anchor(qv::ui::Side::Left, 0.5f);  // the right half only, to compare with the left
  auto* meter = add(std::make_unique<Meter>());
  meter->set_stats_source([] { return qv::render::RenderStats{.draw_calls = 27, .triangles = 34'368}; });
  meter->set_load_text("טעינה: קרקע 33 מ\"ש\nבובה 1045 מ\"ש");
  int64_t now = 1000'000'000;
  meter->tick(now);
  for (int i = 0; i < 40; ++i)
    meter->tick(now += i % 10 == 0 ? 41'000 : 16'000);
  ASSERT_FALSE(meter->summary().empty());

  ui.layout();
  _oc.bind(qv::render::DESIGN_LANDSCAPE, qv::render::colors::BLACK);
  ui.draw(_oc.canvas());
  auto image = _oc.target().read_pixels();
  ASSERT_TRUE(image.has_value());
  ASSERT_TRUE(write_png(*image, testing_canvas::output_path("meter.png")).has_value());

  const qv::render::Rect box = meter->label()->global_rect();
  EXPECT_GE(box.x, 12);
  EXPECT_GE(box.y, 8);
  EXPECT_GT(box.height, 60) << "two lines of load text under the summary";
  int white = 0;
  for (int y = static_cast<int>(box.y); y < static_cast<int>(box.y + box.height); ++y)
    for (int x = static_cast<int>(box.x); x < static_cast<int>(box.x + box.width); ++x)
      white += brightness(*image, x, y) > 740;
  EXPECT_GT(white, 500) << "white text";
  // The right half is brightened by 1.35, the left is not.
  EXPECT_NEAR(brightness(*image, 300, 600), 306, 4);
  EXPECT_NEAR(brightness(*image, 1000, 600), 413, 6);
}

}  // namespace
}  // namespace qavrin
