// ServerState: what every route may read or change during a run: the server's settings, its store, the social
// book of the app's server, and the family hub's live connections and social worlds.
#pragma once

#include <filesystem>
#include <memory>

#include "server/hub_world.h"
#include "server/store.h"

namespace qavrin::server {

// What the server is for. Both serve the app's API, the family hub and the fixture world; only the test
// server has the control routes, through which a check makes things happen and reads what the server saw, and
// the test routes that make replies a client must cope with. Those would let any local client stall the
// server, take its memory or act on another user's hub, so the app's server never has them.
enum class ServerMode { App, TestServer };

struct ServerSettings {
  ServerMode mode = ServerMode::App;
  // The folder that "update.json" and the pack files are served from.
  std::filesystem::path packs_folder;
  // The content host's tree (from qavrin-publish), served under "/cdn/"; empty: "/cdn/" answers 404.
  std::filesystem::path cdn_folder;
  // Where the synthesised speech is kept between runs; empty: every request synthesises anew.
  std::filesystem::path tts_cache_folder;
};

class ServerState {
 public:
  // Without a social book the hub answers from the fixture worlds (the test server).
  ServerState(ServerSettings settings, std::unique_ptr<Store> store, std::unique_ptr<SocialBook> social = {})
      : _settings(std::move(settings)),
        _store(std::move(store)),
        _social(std::move(social)),
        _hub(std::make_unique<HubWorld>(*_store, _social.get())) {}

  const ServerSettings& settings() const { return _settings; }
  Store& store() { return *_store; }
  HubWorld& hub() { return *_hub; }

 private:
  ServerSettings _settings;
  std::unique_ptr<Store> _store;
  std::unique_ptr<SocialBook> _social;
  std::unique_ptr<HubWorld> _hub;
};

}  // namespace qavrin::server
