// The listener in this process, spoken to over loopback, so the test can look at the sockets it accepts.
#include "server/listener.h"

#include <gtest/gtest.h>

#include <boost/asio/connect.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/read_until.hpp>
#include <boost/asio/write.hpp>
#include <chrono>
#include <future>
#include <memory>
#include <mutex>
#include <thread>

#include "engine/core/log.h"
#include "server/store.h"
#include "server/testing/tcp_probe.h"

namespace qavrin::server {
namespace {

using tcp = asio::ip::tcp;

class ListenerTest : public ::testing::Test {
 protected:
  void start(ConnectionCaps caps = {}) {
    listener = std::make_unique<Listener>(io, state, caps);
    auto bound = listener->listen("127.0.0.1", 0);
    ASSERT_TRUE(bound) << bound.error().message;
    port = *bound;
    listener->start();
    runner = std::thread([this] { io.run(); });
  }
  void TearDown() override { stop(); }
  void stop() {
    if (!runner.joinable()) return;
    asio::post(io, [this] {
      listener->stop();
      io.stop();
    });
    runner.join();
  }

  // A connection from `from` (any address of 127/8) with one request sent; it is kept open when answered.
  std::unique_ptr<tcp::socket> connect_from(std::string_view from) {
    auto socket = std::make_unique<tcp::socket>(client_io);
    socket->open(tcp::v4());
    socket->bind({asio::ip::make_address(from), 0});
    socket->connect({asio::ip::make_address("127.0.0.1"), static_cast<unsigned short>(port)});
    asio::write(*socket, asio::buffer(std::string_view("GET /nope HTTP/1.1\r\nHost: t\r\n\r\n")));
    return socket;
  }
  // Whether the request of connect_from() was answered; false when the server closed the connection.
  static bool answered(tcp::socket& socket) {
    std::string reply;
    boost::system::error_code ec;
    asio::read_until(socket, asio::dynamic_buffer(reply), "\r\n\r\n", ec);
    return !ec && reply.starts_with("HTTP/1.1 404");
  }
  int open_connections() {
    std::promise<int> count;
    asio::post(io, [&] { count.set_value(listener->open_connections()); });
    return count.get_future().get();
  }
  // Waits (up to 5 s) until the server holds `n` connections.
  bool wait_open(int n) {
    for (int i = 0; i < 5000 && open_connections() != n; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return open_connections() == n;
  }

  ServerState state{ServerSettings{}, std::make_unique<MemoryStore>()};
  asio::io_context io{1};
  std::unique_ptr<Listener> listener;
  std::thread runner;
  int port = 0;
  asio::io_context client_io;
};

TEST_F(ListenerTest, AcceptedSocketsSendEachWriteAtOnce) {
  start();
  auto client = connect_from("127.0.0.1");
  ASSERT_TRUE(answered(*client));
  const std::vector<int> accepted = testing::connected_sockets(port, client->local_endpoint().port());
  ASSERT_EQ(accepted.size(), 1u);
  EXPECT_TRUE(testing::sends_at_once(accepted[0])) << "small writes are held back (no TCP_NODELAY)";
}

TEST_F(ListenerTest, ConnectionsOverACapAreClosedAtOnceAndLoggedOncePerBurst) {
  std::mutex lines_mutex;
  std::vector<std::string> lines;
  qv::LogCapture capture([&](qv::LogLevel, std::string_view tag, std::string_view text) {
    std::lock_guard lock(lines_mutex);
    if (tag == "server") lines.push_back(std::string(text));
  });
  start({.total = 3, .per_address = 2});
  struct Step {
    const char* from;
    bool served;
  } steps[] = {
      {"127.0.0.1", true},  {"127.0.0.1", true},
      {"127.0.0.2", true},  {"127.0.0.1", false},  // a third from one address
      {"127.0.0.3", false}, {"127.0.0.2", false},  // a fourth in all
  };
  std::vector<std::unique_ptr<tcp::socket>> held;
  for (const Step& step : steps) {
    auto socket = connect_from(step.from);
    EXPECT_EQ(answered(*socket), step.served) << step.from << " after " << held.size();
    if (step.served) held.push_back(std::move(socket));
  }
  ASSERT_EQ(open_connections(), 3);
  {
    std::lock_guard lock(lines_mutex);
    EXPECT_EQ(lines.size(), 1u) << "one line for the whole burst";
  }

  held.front()->close();
  ASSERT_TRUE(wait_open(2));
  auto again = connect_from("127.0.0.1");
  EXPECT_TRUE(answered(*again)) << "a closed connection makes room";
  stop();  // before the capture goes: the server's thread logs into it
  std::lock_guard lock(lines_mutex);
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_NE(lines[1].find("3 were refused"), std::string::npos) << lines[1];
}

}  // namespace
}  // namespace qavrin::server
