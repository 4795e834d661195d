// For the avatar editor's tests: a Live over the studio's own figures, served from memory, in the test's own
// tree; and a Hub whose sends are recorded (and refused while it is told it is offline).
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "engine/core/json.h"
#include "engine/core/node.h"
#include "kit/doll/test_studio_host.h"
#include "kit/live.h"
#include "shell/hub.h"

namespace qavrin::testing_avatar {

// The studio's figures of the girl's body with every garment, made once for the program.
inline doll::testing::StudioHost& studio() {
  static doll::testing::StudioHost* host = [] {
    auto keys = qavrin::studio::garment_keys();
    return new doll::testing::StudioHost("ng9ze", std::vector<std::string>(keys.begin(), keys.end()));
  }();
  return *host;
}

// A Live under `parent` that serves the studio's figures at once.
inline Live* add_studio_live(qv::Node& parent) {
  doll::testing::StudioHost& host = studio();
  auto live = std::make_unique<Live>();
  live->inject(host.manifest);
  live->mock_fetch = [&host](const std::string& url) -> std::string {
    const auto f = url.find("/f/");
    if (f == std::string::npos) return "";
    const auto it = host.files.find(url.substr(f + 3, 64));
    return it == host.files.end() ? "" : it->second;
  };
  return parent.add_child(std::move(live));
}

class RecordingHub : public Hub {
 public:
  bool send_msg(const qv::Json& msg) override {
    if (!accepting) {
      ++refused;
      return false;
    }
    sent.push_back(msg);
    return true;
  }
  // The me record arrives, as on a fresh join (the status turns online).
  void give_me(qv::Json me) {
    me["t"] = "me";
    handle_frame(me.dump());
  }
  // The link drops and a new one joins.
  void rejoin(qv::Json me) {
    stop();
    give_me(std::move(me));
  }
  std::vector<std::string> sent_types() const {
    std::vector<std::string> out;
    for (const qv::Json& m : sent)
      out.push_back(m.value("t", ""));
    return out;
  }

  bool accepting = true;
  int refused = 0;
  std::vector<qv::Json> sent;
};

}  // namespace qavrin::testing_avatar
