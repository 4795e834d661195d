// Test helpers for the account session: a real server, a tree with a Net and a Session talking to it, and
// readers for the session file.
#pragma once

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/json.h"
#include "engine/core/scene_tree.h"
#include "engine/io/config_file.h"
#include "engine/io/files.h"
#include "engine/io/user_data.h"
#include "engine/os/args.h"
#include "server/testing/server_process.h"
#include "shell/net.h"
#include "shell/session.h"

namespace qavrin::testing {

inline void set_base(const std::string& base) {
  qv::os::set_user_args(qv::os::Args::parse(std::vector<std::string>{"--base=" + base}));
}

inline std::filesystem::path session_file() {
  return qv::io::user_path(Session::FILE_NAME);
}

inline qv::io::ConfigFile read_session_file() {
  qv::io::ConfigFile file;
  auto loaded = file.load(session_file());
  EXPECT_TRUE(loaded) << loaded.error().message;
  return file;
}

inline std::string session_file_text() {
  return qv::io::read_file(session_file()).value_or("");
}

inline unsigned file_mode(const std::filesystem::path& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return 0;
  return st.st_mode & 0777;
}

class SessionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto started = server::testing::ServerProcess::start();
    ASSERT_TRUE(started) << started.error().message;
    server = std::move(*started);
    set_base(server->base_url());
    net = tree.root()->add_child(std::make_unique<Net>());
  }
  void TearDown() override { qv::os::set_user_args(qv::os::Args::parse(std::vector<std::string>{})); }

  // Makes the session and lets it join the tree, which reads the session file.
  Session* make_session() {
    auto made = std::make_unique<Session>();
    made->set_services({.net = net});
    net->set_services({.session = made.get()});
    session = tree.root()->add_child(std::move(made));
    return session;
  }

  // Steps the tree on real time until the task ends (the requests are real).
  template <class T>
  T await(qv::Task<T> task, double limit_s = 20.0) {
    tree.run_until_realtime([&] { return task.is_done(); }, limit_s);
    EXPECT_TRUE(task.is_done()) << "still running after " << limit_s << " s";
    return task.result();
  }

  qv::Json server_call(const std::string& path) {
    return await(net->call_json(path, qv::Json::object(), "GET"));
  }
  qv::Json stats() { return server_call("/__stats"); }

  std::unique_ptr<server::testing::ServerProcess> server;
  qv::SceneTree tree;
  Net* net = nullptr;
  Session* session = nullptr;
};

}  // namespace qavrin::testing
