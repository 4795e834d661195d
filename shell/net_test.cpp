#include "shell/net.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "engine/core/scene_tree.h"
#include "engine/os/args.h"
#include "engine/os/features.h"
#include "engine/os/web_page.h"
#include "server/testing/server_process.h"
#include "shell/config.h"
#include "shell/session.h"

namespace qavrin {
namespace {

using qv::Json;

void set_args(std::vector<std::string> args) {
  qv::os::set_user_args(qv::os::Args::parse(args));
}

TEST(Config, BaseComesFromTheFirstBaseOptionWithoutTrailingSlashes) {
  struct Case {
    std::vector<std::string> args;
    std::string want;
  };
  const std::string builtin(Config::BASE);
  const Case cases[] = {
      {{}, builtin},
      {{"--base=http://127.0.0.1:9000"}, "http://127.0.0.1:9000"},
      {{"--base=http://127.0.0.1:9000///"}, "http://127.0.0.1:9000"},
      {{"--base=http://a", "--base=http://b"}, "http://a"},
      {{"--base="}, builtin},
      {{"--base=///"}, builtin},
  };
  for (const auto& c : cases) {
    set_args(c.args);
    EXPECT_EQ(Config::base(), c.want) << (c.args.empty() ? "" : c.args[0]);
  }
  set_args({"--base=http://127.0.0.1:9000/"});
  EXPECT_EQ(Config::app_url(), "http://127.0.0.1:9000/api/app/");
  set_args({});
}

TEST(Config, WebBuildUsesThePageOriginAndIgnoresTheOption) {
  qv::os::ScopedFeature web("web", true);
  qv::os::ScopedFeature desktop("desktop", false);
  set_args({"--base=http://127.0.0.1:9000"});
  qv::os::set_page("https://site.example", "");
  EXPECT_EQ(Config::base(), "https://site.example");
  qv::os::set_page("file://local", "");
  EXPECT_EQ(Config::base(), std::string(Config::BASE)) << "an origin that is not http falls back";
  qv::os::clear_page();
  set_args({});
}

TEST(Config, EngineVersion) {
  EXPECT_EQ(Config::engine_now(), "4.5.1");
}

// A Session with an account signed in, so the approval can be seen on the wire.
struct SignedIn : Session {
  SignedIn(std::string pid, std::string tok) {
    _pid = std::move(pid);
    _token = std::move(tok);
  }
};

class NetTest : public testing::Test {
 protected:
  void SetUp() override {
    auto started = server::testing::ServerProcess::start();
    ASSERT_TRUE(started) << started.error().message;
    _server = std::move(*started);
    set_args({"--base=" + _server->base_url() + "/"});
    net = tree.root()->add_child(std::make_unique<Net>());
  }
  void TearDown() override { set_args({}); }

  template <class T>
  T await(qv::Task<T> task) {
    tree.run_until_realtime([&] { return task.is_done(); }, 20.0);
    EXPECT_TRUE(task.is_done());
    return task.result();
  }
  static std::vector<std::string> header_names(const Json& echo) {
    std::vector<std::string> names;
    for (const auto& h : echo["headers"])
      names.push_back(h[0].get<std::string>());
    return names;
  }

  std::unique_ptr<server::testing::ServerProcess> _server;
  qv::SceneTree tree;
  Net* net = nullptr;
};

TEST_F(NetTest, CallJsonPostSendsAppHeadersInOrderThenContentType) {
  Json echo = await(net->call_json("/__echo", {{"a", 1}}));
  EXPECT_EQ(echo["status"], 200);
  EXPECT_EQ(echo["method"], "POST");
  EXPECT_EQ(echo["body"], R"({"a":1})");
  std::vector<std::string> ours;
  for (const auto& n : header_names(echo)) {
    if (n == "Origin" || n == "X-Qavrin-App" || n == "Content-Type" || n.starts_with("X-Kid"))
      ours.push_back(n);
  }
  EXPECT_EQ(ours, (std::vector<std::string>{"Origin", "X-Qavrin-App", "Content-Type"}));
  for (const auto& h : echo["headers"]) {
    if (h[0] == "Origin") {
      EXPECT_EQ(h[1], std::string(Config::ORIGIN)) << "Origin stays the built-in origin";
    }
    if (h[0] == "X-Qavrin-App") {
      EXPECT_EQ(h[1], "9");
    }
  }
}

TEST_F(NetTest, CallJsonGetSendsNoBodyAndNoContentType) {
  Json echo = await(net->call_json("/__echo", {{"ignored", true}}, "GET"));
  EXPECT_EQ(echo["method"], "GET");
  EXPECT_EQ(echo["body"], "");
  for (const auto& n : header_names(echo))
    EXPECT_NE(n, "Content-Type");
}

TEST_F(NetTest, ReplyStatusReplacesTheServersOwnAndNonObjectsAreServerErrors) {
  Json missing = await(net->call_json("/api/app/packs/none.pck", Json::object(), "GET"));
  EXPECT_EQ(missing["ok"], false);
  EXPECT_EQ(missing["status"], 404);

  Json array_reply = await(net->call_json("/__bytes?n=3", Json::object(), "GET"));
  EXPECT_EQ(array_reply, (Json{{"ok", false}, {"error", "server"}, {"status", 200}}));
}

TEST_F(NetTest, TransportFailureIsNetWithAReason) {
  _server->stop();
  Json r = await(net->call_json("/__echo"));
  EXPECT_EQ(r, (Json{{"ok", false}, {"error", "net"}, {"status", 0}}));
  EXPECT_TRUE(net->last_error().starts_with("result:")) << net->last_error();
  EXPECT_EQ(await(net->get_bytes(_server->base_url() + "/__echo")).status, 0);
}

TEST_F(NetTest, ApprovalGoesOnlyUnderTheAppPathAndOnlyWhenAsked) {
  auto* session = tree.root()->add_child(std::make_unique<SignedIn>("p1", "secret-token"));
  net->set_services({.session = session});
  auto kid_headers = [&](std::string url, Approval a) {
    Net::Bytes b = await(net->get_bytes(url, a));
    Json echo = Json::parse(b.bytes, nullptr, false);
    std::vector<std::string> found;
    for (const auto& h : echo["headers"]) {
      std::string n = h[0];
      if (n.starts_with("X-Kid")) found.push_back(n + "=" + h[1].get<std::string>());
    }
    return found;
  };
  // The echo route sits outside the app path: no approval whatever is asked.
  EXPECT_TRUE(kid_headers(_server->base_url() + "/__echo", Approval::Ask).empty());
  EXPECT_FALSE(session->has_dist() && session->dist_pid() != "p1");
  // Under the app path the manifest refresh carries it, and a 200 records the approval.
  Net::Bytes manifest = await(net->get_bytes(Config::app_url() + "update.json", Approval::Ask));
  EXPECT_EQ(manifest.status, 200);
  EXPECT_TRUE(session->has_dist());
  EXPECT_EQ(session->dist_pid(), "p1");
}

TEST_F(NetTest, DownloadWritesTheFileAndReportsTheStatus) {
  std::string path =
      (std::filesystem::temp_directory_path() / ("qv-net-" + std::to_string(getpid()))).string();
  EXPECT_EQ(await(net->download(_server->base_url() + "/__bytes?n=1000", path)), 200);
  EXPECT_EQ(std::filesystem::file_size(path), 1000u);
  std::filesystem::remove(path);
  EXPECT_EQ(await(net->download(_server->base_url() + "/api/app/packs/none.pck", path)), 404);
  EXPECT_FALSE(std::filesystem::exists(path));
}

}  // namespace
}  // namespace qavrin
