// For the tests of the course's live dressing: a live client whose content host is the studio's published
// tree in the build folder, answered from memory, with faults to order.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "engine/core/json.h"
#include "engine/io/files.h"
#include "kit/live.h"

namespace qavrin::lava::test_live {

struct LiveHost {
  std::filesystem::path cdn = std::filesystem::path(std::getenv("QV_BUILD_DIR")) / "cdn";
  std::map<std::string, std::string> broken;  // asset id -> bytes served instead ("" for none)
  std::set<std::string> unlisted;             // asset ids left out of the manifest
  std::vector<std::string> fetched;           // asset ids, in order

  Live* start(qv::Node& parent) {
    auto head = qv::io::read_file(cdn / "m/head.json");
    EXPECT_TRUE(head);
    const qv::Json h = qv::Json::parse(*head);
    qv::Json manifest = qv::Json::parse(*qv::io::read_file(cdn / h["file"].get<std::string>()));
    std::map<std::string, std::string> by_hash;
    for (auto& [id, asset] : manifest["assets"].items()) {
      const qv::Json& rel = manifest["releases"][asset["cur"].get<std::string>()];
      for (auto& [role, f] : rel["f"].items())
        by_hash[f["h"].get<std::string>()] = id;
    }
    for (const std::string& id : unlisted)
      manifest["assets"].erase(id);
    auto* live = parent.add_child(std::make_unique<Live>());
    live->inject(manifest);
    live->set_offline(false);
    live->mock_fetch = [this, by_hash](const std::string& url) -> std::string {
      const auto at = url.find("/f/");
      if (at == std::string::npos) return "";
      const std::string name = url.substr(at + 3);
      const auto id = by_hash.find(name.substr(0, 64));
      const std::string asset = id == by_hash.end() ? "" : id->second;
      fetched.push_back(asset);
      if (auto b = broken.find(asset); b != broken.end()) return b->second;
      auto bytes = qv::io::read_file(cdn / "f" / name);
      return bytes ? *bytes : "";
    };
    return live;
  }
};

}  // namespace qavrin::lava::test_live
