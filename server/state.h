// ServerState: what every route may read or change during a run: the server's settings and its store.
#pragma once

#include <filesystem>
#include <memory>

#include "server/store.h"

namespace qavrin::server {

struct ServerSettings {
  // The folder that "update.json" and the pack files are served from.
  std::filesystem::path packs_folder;
  // The content host's tree (from qavrin-publish), served under "/cdn/"; empty: "/cdn/" answers 404.
  std::filesystem::path cdn_folder;
  // Where the synthesised speech is kept between runs; empty: every request synthesises anew.
  std::filesystem::path tts_cache_folder;
};

class ServerState {
 public:
  ServerState(ServerSettings settings, std::unique_ptr<Store> store)
      : _settings(std::move(settings)), _store(std::move(store)) {}

  const ServerSettings& settings() const { return _settings; }
  Store& store() { return *_store; }

 private:
  ServerSettings _settings;
  std::unique_ptr<Store> _store;
};

}  // namespace qavrin::server
