// For the tests of the social screens: a screen tree with a real server, the website-code account signed in
// directly (its fixture world of friends, requests, groups and a wallet) and a Hub online on it.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/core/json.h"
#include "server/fixtures.h"
#include "shell/hub.h"
#include "shell/test_hub.h"
#include "shell/test_screens.h"

namespace qavrin::testing_social {

using testing::TestSession;
using testing_screens::Orientation;

class SocialTest : public testing_screens::ScreensTest {
 protected:
  // A server, the session (signed in as `who`, unless who is null) and the hub, online with its first
  // roster, wallet and friends info.
  void go_online(const server::fixtures::Kid* who = &server::fixtures::WEBSITE_KID) {
    start_server();
    if (HasFatalFailure()) return;
    kid = add_session<TestSession>();
    if (who) kid->sign_in(who->pid, who->tok);
    auto made = std::make_unique<Hub>();
    made->set_services({.session = kid});
    hub = tree.root()->add_child(std::move(made));
    hub->start();
    ASSERT_TRUE(wait([&] {
      return hub->status() == HubStatus::Online && hub->lumi() >= 0 && !hub->friends_info().empty();
    })) << "hub status "
        << status_word(hub->status());
  }

  // A control route of the test hub ("/__clan_invite?from=..."); true when the server acted on it.
  bool hub_route(const std::string& path_and_query) {
    const qv::Json reply = await(net->call_json(path_and_query, qv::Json::object(), "GET"));
    return reply.is_object() && reply.value("ok", false);
  }

  // The social messages of `type` ("fra", "gfs", ...) that the server took from the app, oldest first, as
  // "/__stats" records them under "soc".
  qv::Json recorded(std::string_view type) {
    qv::Json found = qv::Json::array();
    const qv::Json all = stats();
    const auto soc = all.find("soc");
    if (soc == all.end() || !soc->is_array()) return found;
    for (const qv::Json& msg : *soc)
      if (msg.is_object() && msg.value("t", "") == type) found.push_back(msg);
    return found;
  }

  // The messages of `type` that left on the hub's socket, oldest first (the hub's log of what it sent).
  std::vector<qv::Json> sent(std::string_view type) const {
    std::vector<qv::Json> found;
    for (const std::string& text : hub->sent()) {
      qv::Json msg = qv::Json::parse(text, nullptr, false);
      if (msg.is_object() && msg.value("t", "") == type) found.push_back(std::move(msg));
    }
    return found;
  }

  TestSession* kid = nullptr;
  Hub* hub = nullptr;
};

}  // namespace qavrin::testing_social
