// AppClient: the app's side of the server's routes for tests and benchmarks, synchronous and on loopback:
// JSON posts to the account routes, plain GETs, and the family hub's socket (the guest creation, a join).
//
//   AppClient app(server->port());
//   auto guest = app.make_guest();                       // {id, tok} from the hub's one-shot creation
//   qv::Json reply = app.post("/api/kid/name/check", {{"name", "דנה"}, {"pid", guest->id}});
#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/core/error.h"
#include "engine/core/json.h"

namespace qavrin::server::testing {

struct Identity {
  std::string id;
  std::string tok;
};

class HubSocket;

class AppClient {
 public:
  explicit AppClient(int port) : _port(port) {}

  // POSTs `body` to `path`; the reply's JSON object, or {"ok": false, "error": "net"} when there was no
  // answer, {"error": "server"} when it was not JSON.
  qv::Json post(std::string_view path, const qv::Json& body) const;
  // GETs `target` with the extra `headers`; the HTTP status (0 without an answer).
  int get(std::string_view target,
          const std::vector<std::pair<std::string, std::string>>& headers = {}) const;

  // A guest identity from the hub's one-shot creation, with a fresh id; nothing when the hub gave no token.
  std::optional<Identity> make_guest() const;
  // The hub socket, handshaken (nothing when it could not connect).
  std::unique_ptr<HubSocket> open_hub() const;

  int port() const { return _port; }

 private:
  int _port;
};

// One open connection to the family hub.
class HubSocket {
 public:
  ~HubSocket();
  bool send(const qv::Json& message);
  // The next message as JSON, or nothing when the socket ended or nothing came within `limit`.
  std::optional<qv::Json> receive(std::chrono::milliseconds limit = std::chrono::seconds(10));
  // Reads until a message whose "t" is `type`; nothing when the socket ended or the time ran out first.
  std::optional<qv::Json> receive_type(std::string_view type,
                                       std::chrono::milliseconds limit = std::chrono::seconds(10));
  // The close code the hub ended the socket with, once a receive found it closed; 0 before.
  int close_code() const;

 private:
  friend class AppClient;
  struct Impl;
  explicit HubSocket(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> _impl;
};

}  // namespace qavrin::server::testing
