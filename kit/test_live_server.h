// A test fixture with the real qavrin-server serving the studio's published content tree, and Live pointed at
// it: the head and the manifests come from the tree, the files from `files_path` on the same server (the
// tree's own "/cdn" unless a test asks for another route, such as one that never answers). Waiting on real
// I/O steps the tree by zero seconds.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <utility>

#include "engine/core/scene_tree.h"
#include "engine/os/test_home.h"
#include "kit/live.h"
#include "server/testing/server_process.h"

namespace qavrin {

class LiveServerTest : public ::testing::Test {
 protected:
  explicit LiveServerTest(std::string files_path = "/cdn") : _files_path(std::move(files_path)) {}

  void SetUp() override {
    auto server = server::testing::ServerProcess::start({}, {std::string("--cdn=") + QV_CDN_DIR});
    ASSERT_TRUE(server) << server.error().message;
    _server = std::move(*server);
    Live::set_content_host_for_testing(_server->base_url() + "/cdn/m/head.json",
                                       _server->base_url() + "/cdn");
    Live::set_cdn_override(_server->base_url() + _files_path);
  }
  void TearDown() override {
    Live::set_content_host_for_testing("", "");
    Live::set_cdn_override("");
  }
  bool pump(const std::function<bool()>& done, double limit_s = 60) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(limit_s);
    while (!done()) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      tree.step(0);
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
  }

  qv::os::TestHome home;
  qv::SceneTree tree;
  std::unique_ptr<server::testing::ServerProcess> _server;

 private:
  std::string _files_path;
};

}  // namespace qavrin
