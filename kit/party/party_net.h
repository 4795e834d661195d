// PartyNet: the client of one party room connection (kit/party/party_protocol.h holds the protocol). It
// greets the room as soon as the socket opens, keeps a short queue of what was sent before that, sends a
// keep-alive every PING_S, checks every inbound message strictly and rebuilds it from its known fields only,
// and reports the end of the connection once. It never reconnects: a new connection is a new client.
//
//   auto* net = add_child(std::make_unique<PartyNet>());
//   net->base = conf["base"]; net->origin = conf["origin"];
//   net->msg.connect(*this, [this](const qv::Json& m) { ... });
//   net->ended.connect(*this, [this] { ... });
//   net->open("lava", ticket, "o", kc, ch, hair);
//
// Frames: the socket is polled once per frame from process(). Messages that arrived before the socket closed
// are still read and reported before the end; a handler of `msg` may close the client, and the read stops
// there. A frame longer than party_protocol::MAX_FRAME_BYTES is refused by the socket itself (it closes),
// so no longer text is ever held; _clean drops texts of more than MAX_TEXT_CHARS characters.
#pragma once

#include <deque>
#include <memory>
#include <string>
#include <string_view>

#include "engine/core/json.h"
#include "engine/core/node.h"
#include "engine/core/signal.h"

namespace qv::net {
class WebSocket;
}

namespace qavrin {

class PartyNet : public qv::Node {
 public:
  static constexpr double OPEN_S = 7.0;
  static constexpr double PING_S = 20.0;
  static constexpr int MAX_QUEUE = 8;
  static constexpr int CLOSE_NORMAL = 1000;
  // The inbound message types; any other is dropped.
  static constexpr std::string_view KNOWN[] = {"wel", "lob", "go", "out", "say", "ps", "err", "po"};

  PartyNet();
  ~PartyNet() override;

  // Set by the owner before open().
  std::string base;
  std::string origin;

  // Prepares the greeting, builds the URL and starts connecting with the one "Origin" header. The mode is
  // "o" or "j" (only used without a ticket). When the connection cannot start (a bad base, an origin with a
  // CR or LF, another mode) the client ends on its next frame, never inside open().
  void open(const std::string& game_id, const std::string& ticket, const std::string& mode,
            const std::string& kc, const std::string& ch, const qv::Json& hair = qv::Json::object());
  // After the end, nothing; while the socket is open, sent at once; before, queued (at most MAX_QUEUE, the
  // rest dropped).
  void send_msg(const qv::Json& message);
  // Marks the client dead and closes the socket with 1000; no `ended` follows, the queue is not flushed.
  void close();
  bool is_open() const;
  bool is_dead() const { return _dead; }

  // The message's JSON text with "t" first, then the other keys in their order, without spaces.
  static std::string encode(const qv::Json& message);
  // The socket URL for these arguments, or "" when they cannot make one (a mode other than "o"/"j" without a
  // ticket, a base that is not http(s)/ws(s)).
  static std::string socket_url(std::string_view base, std::string_view game_id, std::string_view ticket,
                                std::string_view mode);
  // The greeting that open() sends first.
  const qv::Json& greeting() const { return _greeting; }
  // What open() connected to ("" before, or when it could not start).
  const std::string& url() const { return _url; }
  // Texts waiting for the socket to open.
  const std::deque<std::string>& queued() const { return _queue; }

  // The inbound validation: the rebuilt message, or an empty object when the text is dropped.
  static qv::Json _clean(std::string_view text);

  qv::Signal<qv::Json> msg;
  qv::Signal<> ended;

  std::string log_tag() const override { return "party"; }

 protected:
  void process(double dt_s) override;

 private:
  void _end();
  void _read_waiting();

  std::unique_ptr<qv::net::WebSocket> _socket;
  bool _opened = false;
  bool _dead = false;
  bool _end_pending = false;  // the connection could not start: end on the next frame
  double _connecting_s = 0;
  double _ping_s = PING_S;
  std::deque<std::string> _queue;
  qv::Json _greeting = qv::Json::object();
  std::string _url;
};

}  // namespace qavrin
