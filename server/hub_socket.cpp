#include "server/hub_socket.h"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core/buffers_to_string.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/websocket.hpp>

#include <chrono>
#include <memory>

#include "engine/core/log.h"
#include "engine/io/json_util.h"
#include "engine/io/random.h"
#include "kit/hub_protocol.h"
#include "server/account_book.h"
#include "server/fixtures.h"
#include "server/hub_world.h"
#include "server/socket_outbox.h"

namespace qavrin::server {

namespace hp = hub_protocol;
namespace key = hub_protocol::key;

namespace {

constexpr auto use_tuple = asio::as_tuple(asio::use_awaitable);
constexpr std::string_view GUEST_ID_ALPHABET = "abcdefghijklmnopqrstuvwxyz0123456789";
// What a hub that hands out a bad token sends: one character short of the app's minimum.
constexpr std::size_t SHORT_TOKEN_LENGTH = 15;
// A hub pushes a little at a time (replies, roster changes, invitations): a reader that lets this many
// messages pile up is stuck or gone, and its connection is closed rather than let the queue grow without end.
// The app reconnects and joins again.
constexpr std::size_t MAX_OUTBOX = 1024;
constexpr int CLOSE_TOO_SLOW = 1008;

bool is_guest_id(std::string_view id) {
  return id.size() == fixtures::GUEST_ID_LENGTH &&
         id.find_first_not_of(GUEST_ID_ALPHABET) == std::string_view::npos;
}

// One hub connection's way out: replies, pushes of the world and its close all go through its one outbox.
class HubPeer final : public HubLink {
 public:
  explicit HubPeer(const asio::any_io_executor& executor)
      : _outbox(executor, {.max_waiting = MAX_OUTBOX, .close_code = CLOSE_TOO_SLOW}) {}

  void send(std::string text) override { _outbox.send_text(std::move(text)); }
  void send_binary(std::string bytes) override { _outbox.send_binary(std::move(bytes)); }
  void close(int code) override { _outbox.close(code); }
  // The reading side is over: the writer stops too.
  void finish() { _outbox.finish(); }
  asio::awaitable<void> write_loop(Socket& socket) { return _outbox.write_loop(socket); }

 private:
  SocketOutbox _outbox;
};

std::string dtok_message(const std::string& tok) {
  return qv::io::dump_json({{key::TYPE, hp::msg::GUEST_TOKEN}, {key::TOKEN, tok}});
}

std::string error_message(std::string_view code) {
  return qv::io::dump_json({{key::TYPE, hp::msg::ERROR}, {key::ERROR_CODE, code}});
}

// Whether a guest or an account has the id already.
qv::Result<bool> id_in_use(const AccountBook& book, const std::string& id) {
  auto guest = book.has_guest(id);
  if (!guest || *guest) return guest;
  auto account = book.account(id);
  if (!account) return std::unexpected(account.error());
  return account->has_value();
}

// Answers a guest creation through the connection's queue.
void create_guest(HubPeer& peer, const qv::Json& join, AccountBook& book) {
  const std::string id = qv::io::to_text(qv::io::get_path(join, key::ID));
  if (!is_guest_id(id)) {
    peer.send(error_message(hp::err::BAD_ID));
    return;
  }
  const auto in_use = id_in_use(book, id);
  if (!in_use) {
    // Whether the id is free is unknown: turned down as a refused creation, which the app may ask again.
    qv::log_error("hub", "a guest identity could not be checked: {}", in_use.error().message);
    peer.send(error_message(hp::err::GUEST_REFUSED));
    return;
  }
  if (*in_use) {
    peer.send(error_message(hp::err::BAD_ID));
    return;
  }
  switch (book.guest_reply()) {
    case GuestReply::Token: {
      std::string tok = qv::io::random_id(fixtures::TOKEN_LENGTH);
      const auto now = std::chrono::duration_cast<std::chrono::seconds>(
                           std::chrono::system_clock::now().time_since_epoch())
                           .count();
      // A guest the store could not keep is turned down: its token would be refused everywhere.
      if (auto kept = book.put_guest(id, tok, now); !kept) {
        qv::log_error("hub", "a guest identity was not kept: {}", kept.error().message);
        peer.send(error_message(hp::err::GUEST_REFUSED));
        return;
      }
      peer.send(dtok_message(tok));
      return;
    }
    case GuestReply::Silent:
      return;
    case GuestReply::Error:
      peer.send(error_message(hp::err::GUEST_REFUSED));
      return;
    case GuestReply::ShortToken:
      peer.send(dtok_message(qv::io::random_id(SHORT_TOKEN_LENGTH)));
      peer.close(1000);
      return;
  }
}

// Reads until the socket ends; every message goes to the guest creation or the hub world.
asio::awaitable<void> read_loop(Socket& socket, ServerState& state, const std::shared_ptr<HubPeer>& link,
                                std::string& joined) {
  HubPeer& peer = *link;
  beast::flat_buffer buffer;
  for (;;) {
    auto [read_error, read_bytes] = co_await socket.async_read(buffer, use_tuple);
    if (read_error) break;
    const bool text = socket.got_text();
    std::string message = beast::buffers_to_string(buffer.data());
    buffer.consume(buffer.size());
    if (!text) {
      qv::log_warning("hub", "ignored a binary message");
      continue;
    }
    if (message == hp::PING) {
      peer.send(std::string(hp::PONG));
      continue;
    }
    auto parsed = qv::io::parse_json(message);
    if (!parsed || !parsed->is_object()) {
      qv::log_warning("hub", "ignored a message that is not a JSON object");
      continue;
    }
    const qv::Json& msg = *parsed;
    // NOTE: a message that trips the JSON library is lost, never the connection or the others.
    try {
      if (qv::io::to_text(qv::io::get_path(msg, key::TYPE)) == hp::msg::JOIN) {
        if (qv::io::to_int(qv::io::get_path(msg, key::GUEST)) == 1) {
          create_guest(peer, msg, state.store().accounts());
        } else if (joined.empty()) {
          joined = state.hub().join(link, msg).value_or("");
        } else {
          qv::log_warning("hub", "ignored a second join on one connection");
        }
      } else if (joined.empty()) {
        qv::log_warning("hub", "ignored a message before the join");
      } else {
        state.hub().handle(joined, link.get(), msg);
      }
    } catch (const std::exception& e) {
      qv::log_error("hub", "a message failed: {}", e.what());
    }
  }
  peer.finish();
}

}  // namespace

asio::awaitable<void> run_hub_socket(Socket& socket, const Request& request, ServerState& state) {
  using namespace asio::experimental::awaitable_operators;
  state.store().set_stat("wsOrigin", std::string(request[http::field::origin]));
  auto peer = std::make_shared<HubPeer>(co_await asio::this_coro::executor);
  std::string joined;
  // The hub world holds the link while the identity is connected; it lets go when the reading ends.
  struct Leave {
    ServerState& state;
    const std::string& id;
    const HubLink* link;
    ~Leave() {
      if (!id.empty()) state.hub().leave(id, link);
    }
  } leave{state, joined, peer.get()};
  co_await (read_loop(socket, state, peer, joined) && peer->write_loop(socket));
}

}  // namespace qavrin::server
