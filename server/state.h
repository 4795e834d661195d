// ServerState: what every route may read or change during a run: the server's settings, its store, the social
// book of the app's server, the family hub's live connections and social worlds, and the party rooms.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <set>
#include <string>

#include "server/hub_world.h"
#include "server/off_thread.h"
#include "server/party_rooms.h"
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
  // How old a guest identity must be before it may open an account (seconds; the app offers the opening
  // after three days). The test server's fixture world has no such rule.
  std::int64_t guest_min_age_s = 0;
  // Threads that compute password hashes.
  int hash_threads = OffThreadPool::DEFAULT_THREADS;
};

class ServerState {
 public:
  // Without a social book the hub answers from the fixture worlds (the test server).
  ServerState(ServerSettings settings, std::unique_ptr<Store> store, std::unique_ptr<SocialBook> social = {})
      : _settings(std::move(settings)),
        _store(std::move(store)),
        _social(std::move(social)),
        _hub(std::make_unique<HubWorld>(*_store, _social.get())),
        _party(std::make_unique<PartyRooms>()),
        _hash_pool(std::make_unique<OffThreadPool>(_settings.hash_threads)) {
    // Game invitations go through the hub's social world, which the test server has none of.
    if (_social) _hub->set_party_rooms(_party.get());
  }

  const ServerSettings& settings() const { return _settings; }
  Store& store() { return *_store; }
  HubWorld& hub() { return *_hub; }
  // The party rooms of the app's server (the test server serves none).
  PartyRooms& party() { return *_party; }
  // Where password hashes are computed (server/password_hash.h), off the I/O thread.
  OffThreadPool& hash_pool() { return *_hash_pool; }
  // The accounts whose password is being checked right now: one check per account at a time, so that tries
  // sent together cannot pass the lock after wrong passwords.
  std::set<std::string, std::less<>>& password_checks() { return _password_checks; }

 private:
  ServerSettings _settings;
  std::unique_ptr<Store> _store;
  std::unique_ptr<SocialBook> _social;
  std::unique_ptr<HubWorld> _hub;
  std::unique_ptr<PartyRooms> _party;
  std::unique_ptr<OffThreadPool> _hash_pool;
  std::set<std::string, std::less<>> _password_checks;
};

}  // namespace qavrin::server
