// Loopback relays for tests of HTTPS and proxies, each on a free port of 127.0.0.1 with a thread of its own,
// stopped when the object goes.
//
// TlsRelay is an HTTPS front for a plain server (the real qavrin-server): it makes a fresh self-signed
// certificate for 127.0.0.1 (with the openssl command) and passes the decrypted bytes of every connection to
// the backend port and back. A client trusts it only through that certificate file.
//
// ConnectProxy is an HTTP proxy that only tunnels: it answers "CONNECT 127.0.0.1:<port>" by joining the
// client to that port and refuses everything else (any other host, any other method) with an error reply.
// It records the request line of every request it was sent.
#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/error.h"

namespace qavrin::server::testing {

class TlsRelay {
 public:
  // The certificate and its key are written into `folder` (created when missing).
  static qv::Result<std::unique_ptr<TlsRelay>> start(int backend_port, const std::filesystem::path& folder);
  ~TlsRelay();
  TlsRelay(const TlsRelay&) = delete;
  TlsRelay& operator=(const TlsRelay&) = delete;

  int port() const;
  // "https://127.0.0.1:<port>", no trailing slash.
  std::string base_url() const;
  // The PEM certificate a client must trust.
  const std::filesystem::path& certificate() const;

  struct State;

 private:
  explicit TlsRelay(std::unique_ptr<State> state);
  std::unique_ptr<State> _state;
};

class ConnectProxy {
 public:
  static qv::Result<std::unique_ptr<ConnectProxy>> start();
  ~ConnectProxy();
  ConnectProxy(const ConnectProxy&) = delete;
  ConnectProxy& operator=(const ConnectProxy&) = delete;

  int port() const;
  // The first line of every request received so far ("CONNECT 127.0.0.1:4443 HTTP/1.1"), in order.
  std::vector<std::string> request_lines() const;

  struct State;

 private:
  explicit ConnectProxy(std::unique_ptr<State> state);
  std::unique_ptr<State> _state;
};

}  // namespace qavrin::server::testing
