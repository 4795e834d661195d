// For the screen tests of 3D scenes: one hidden window and one 1280x720 offscreen view for a whole suite,
// made before its first test and let go after its last.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <utility>

#include "engine/render/window.h"
#include "engine/scene3d/viewport3d.h"

namespace qavrin {

class View3DScreenTest : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    auto window = qv::render::Window::create({.size = {64, 64},
                                              .vsync = qv::render::Vsync::Off,
                                              .visibility = qv::render::WindowVisibility::Hidden});
    ASSERT_TRUE(window.has_value()) << window.error().message;
    window_ = std::move(*window);
    auto view = qv::scene3d::Viewport3D::create({1280, 720});
    ASSERT_TRUE(view.has_value()) << view.error().message;
    view_ = std::move(*view);
  }
  static void TearDownTestSuite() {
    view_.reset();
    window_.reset();
  }

  inline static std::unique_ptr<qv::render::Window> window_;
  inline static std::unique_ptr<qv::scene3d::Viewport3D> view_;
};

}  // namespace qavrin
