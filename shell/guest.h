// Guest: one guest creation, a short exchange on the family hub's socket that gives a device without an
// account its hub identity. Session::ensure_guest makes it as the session's child, connects `finished` and
// calls start(); the node frees itself when the exchange ends.
//
// The exchange opens the hub socket with the hub's own address and headers, sends one guest join with a
// fresh id and waits for the hub's "dtok" with a token for it. Everything (connecting, the join, the answer)
// must be done within TIMEOUT_S of frame time counted from the first frame after start(); the exchange runs
// also while the tree is paused.
#pragma once

#include <cstddef>
#include <memory>
#include <string>

#include "engine/core/node.h"
#include "engine/core/signal.h"
#include "shell/services.h"

namespace qv::net {
class WebSocket;
}

namespace qavrin {

class Session;

class Guest : public qv::Node {
 public:
  static constexpr double TIMEOUT_S = 12.0;
  // A hub token shorter than this is not a token; a longer one than the cap is refused as broken.
  static constexpr std::size_t MIN_TOKEN_LENGTH = 16;
  static constexpr std::size_t MAX_TOKEN_LENGTH = 256;
  static constexpr std::size_t ID_LENGTH = 10;

  Guest();
  ~Guest() override;

  // Set before the node joins the tree; the new identity goes to its session.
  void set_services(const Services& services);
  // Begins the exchange (once; the node must be in the tree). A base without a socket address, or a socket
  // that cannot even be started, ends it at once with false.
  void start();

  // The id this exchange asks a token for (empty before start()).
  const std::string& id() const { return _id; }
  bool is_join_sent() const { return _join_sent; }

  // true: an identity was made and handed to the session.
  qv::Signal<bool> finished;

  // 10 characters of "a"-"z" and "0"-"9", one per cryptographically random byte (byte mod 36).
  static std::string random_id();

  std::string log_tag() const override { return "guest"; }

 protected:
  void process(double dt_s) override;

 private:
  void _end(bool made);
  // Looks at one message from the hub; true when it ended the exchange.
  bool _take(const std::string& message);

  qv::Weak<Session> _session;
  std::unique_ptr<qv::net::WebSocket> _socket;
  std::string _id;
  bool _join_sent = false;
  bool _ended = false;
  double _seconds_left = TIMEOUT_S;
};

}  // namespace qavrin
