// For the check tests of the app in process: the real Boot against a real server, in a tree with a viewport
// and a silent audio server, stepped as the app's own frame steps it; the Shell is there once booted.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "engine/audio/audio_server.h"
#include "engine/core/scene_tree.h"
#include "engine/io/app_files.h"
#include "engine/os/args.h"
#include "engine/os/test_home.h"
#include "engine/os/window_state.h"
#include "engine/ui/button.h"
#include "engine/ui/viewport.h"
#include "server/testing/server_process.h"
#include "shell/boot.h"
#include "shell/home.h"
#include "shell/shell.h"

namespace qavrin::testing_shell {

class BootedAppTest : public ::testing::Test {
 protected:
  // Boots with the app's arguments `args` in a window of width x height, and waits for the Shell.
  void boot(std::vector<std::string> args, int width, int height) {
    qv::os::set_user_args(qv::os::Args::parse(std::move(args)));
    qv::os::window_state().set_window_size({width, height});
    tree.change_scene([] { return std::make_unique<Boot>(); });
    auto* boot = dynamic_cast<Boot*>(tree.current_scene());
    ASSERT_TRUE(tree.run_until_realtime([&] { return boot->shell() != nullptr; }, 30.0));
    shell = boot->shell();
    tree.step(1.0 / 60);
  }
  void TearDown() override {
    qv::os::set_user_args({});
    for (const auto& id : qv::io::app_files().mounted_ids())
      qv::io::app_files().unmount(id);
  }

  // Taps the middle of `control` as laid out now; false without a control or when the touch went unhandled.
  bool tap(const qv::ui::Control* control) {
    if (!control) return false;
    ui.layout();
    const qv::render::Vec2 at = control->global_rect().center();
    qv::InputEvent e;
    e.type = qv::InputEvent::Type::Touch;
    e.x = at.x;
    e.y = at.y;
    e.pressed = true;
    const bool down = ui.handle_input(e);
    e.pressed = false;
    e.handled = false;
    const bool up = ui.handle_input(e);
    return down && up;
  }
  qv::ui::Button* tile(const char* name) const {
    return dynamic_cast<qv::ui::Button*>(shell->home()->tiles()->find_child(name, qv::Recursive::No));
  }

  // The user folder outlives the server, whose records may live in it.
  qv::os::TestHome home;
  std::unique_ptr<server::testing::ServerProcess> server;
  qv::SceneTree tree;
  qv::ui::Viewport ui{tree};
  qv::audio::AudioServer audio{tree, qv::audio::AudioOutput::None};
  Shell* shell = nullptr;
};

}  // namespace qavrin::testing_shell
