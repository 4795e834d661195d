// A hub connection for the fuzz targets: everything the world sends on it must be a JSON object with a "t".
#pragma once

#include <string>

#include "engine/core/json.h"
#include "engine/io/json_util.h"
#include "fuzz/fuzz_support.h"
#include "server/hub_world.h"

namespace qavrin::server {

class FuzzHubLink : public HubLink {
 public:
  void send(std::string text) override {
    if (closed) return;
    auto parsed = qv::io::parse_json(text);
    QV_FUZZ_CHECK(parsed && parsed->is_object() && qv::io::get_path(*parsed, "t").is_string());
    seen(std::move(*parsed));
  }
  void send_binary(std::string) override {}
  void close(int) override { closed = true; }
  bool closed = false;

 protected:
  // Each message sent while open, once checked.
  virtual void seen(qv::Json) {}
};

}  // namespace qavrin::server
