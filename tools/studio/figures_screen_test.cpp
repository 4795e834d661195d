// Contact sheets of the studio's figures, written into the build folder: the bodies in their rest pose from
// the front and the side.
#include <gtest/gtest.h>

#include <numbers>

#include "engine/os/test_home.h"
#include "engine/render/window.h"
#include "tools/studio/body.h"
#include "tools/studio/contact_sheet.h"
#include "tools/studio/pose.h"

namespace qavrin::studio {
namespace {

using qv::render::Color;

class FiguresScreen : public ::testing::Test {
 protected:
  void SetUp() override {
    auto window = qv::render::Window::create({.size = {64, 64},
                                              .vsync = qv::render::Vsync::Off,
                                              .visibility = qv::render::WindowVisibility::Hidden});
    ASSERT_TRUE(window.has_value()) << window.error().message;
    _window = std::move(*window);
  }
  std::unique_ptr<qv::render::Window> _window;
};

SheetPiece body_piece(const Body& body, const Pose& pose) {
  int w = 0, h = 0;
  const std::vector<std::uint8_t> tex = body_texture_rgba(body, w, h);
  return {skin_mesh(body.mesh, body.rig, pose), ContactSheet::textured(tex, w, h, Color::from_hex("ffffff"))};
}

TEST_F(FiguresScreen, BodiesInTheRestPoseFromTheFrontAndTheSide) {
  ContactSheet sheet(4, 1, {0.9f, 1.5f});
  int column = 0;
  for (std::string_view kind : {GIRL_BODY, BOY_BODY}) {
    const Body body = make_body(kind);
    const Pose rest = Pose::rest(body.rig);
    sheet.add(column++, 0, {body_piece(body, rest)});
    sheet.add(column++, 0, {body_piece(body, rest)}, std::numbers::pi_v<float> / 2);
  }
  auto image = sheet.render(600, qv::os::test_output_path("studio-bodies.png"));
  ASSERT_TRUE(image.has_value()) << image.error().message;
}

}  // namespace
}  // namespace qavrin::studio
