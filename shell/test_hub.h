// For the family hub tests: a real server, a session that a test signs in directly, and a Hub on it.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "server/fixtures.h"
#include "shell/hub.h"
#include "shell/test_session.h"

namespace qavrin::testing {

// A session signed in without the sign-in routes, as the live checks set one up.
class TestSession : public Session {
 public:
  void sign_in(std::string_view pid, std::string_view tok) {
    _pid = pid;
    _token = tok;
    changed.emit();
  }
};

class HubTest : public SessionTest {
 protected:
  void SetUp() override {
    SessionTest::SetUp();
    if (HasFatalFailure()) return;
    auto made = std::make_unique<TestSession>();
    made->set_services({.net = net});
    net->set_services({.session = made.get()});
    kid = tree.root()->add_child(std::move(made));
    auto hub_node = std::make_unique<Hub>();
    hub_node->set_services({.session = kid});
    hub = tree.root()->add_child(std::move(hub_node));
  }

  void sign_in(const server::fixtures::Kid& who) { kid->sign_in(who.pid, who.tok); }

  // Steps the tree on real time (the server is real) until `done`, at most `limit_s`.
  bool wait(const std::function<bool()>& done, double limit_s = 5.0) {
    return tree.run_until_realtime(done, limit_s);
  }
  bool wait_status(HubStatus status, double limit_s = 5.0) {
    return wait([&] { return hub->status() == status; }, limit_s);
  }
  // Starts the hub and waits for "me" and for the answers to "walq" and "fns".
  bool go_online() {
    hub->start();
    return wait([&] {
      return hub->status() == HubStatus::Online && hub->lumi() >= 0 && !hub->friends_info().empty();
    });
  }
  std::size_t joins() { return stats()["joins"].size(); }

  TestSession* kid = nullptr;
  Hub* hub = nullptr;
};

}  // namespace qavrin::testing
