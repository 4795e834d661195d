// The listener in this process, spoken to over loopback, so the test can look at the sockets it accepts.
#include "server/listener.h"

#include <gtest/gtest.h>

#include <boost/asio/connect.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/read_until.hpp>
#include <boost/asio/write.hpp>
#include <memory>
#include <thread>

#include "server/store.h"
#include "server/testing/tcp_probe.h"

namespace qavrin::server {
namespace {

using tcp = asio::ip::tcp;

class ListenerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto bound = listener.listen("127.0.0.1", 0);
    ASSERT_TRUE(bound) << bound.error().message;
    port = *bound;
    listener.start();
    runner = std::thread([this] { io.run(); });
  }
  void TearDown() override {
    asio::post(io, [this] {
      listener.stop();
      io.stop();
    });
    runner.join();
  }

  // A kept connection that has had one request answered, so its session runs on the accepted socket.
  std::unique_ptr<tcp::socket> answered_connection() {
    auto socket = std::make_unique<tcp::socket>(client_io);
    socket->connect({asio::ip::make_address("127.0.0.1"), static_cast<unsigned short>(port)});
    asio::write(*socket, asio::buffer(std::string_view("GET /nope HTTP/1.1\r\nHost: t\r\n\r\n")));
    std::string reply;
    asio::read_until(*socket, asio::dynamic_buffer(reply), "\r\n\r\n");
    EXPECT_TRUE(reply.starts_with("HTTP/1.1 404")) << reply;
    return socket;
  }

  ServerState state{ServerSettings{}, std::make_unique<MemoryStore>()};
  asio::io_context io{1};
  Listener listener{io, state};
  std::thread runner;
  int port = 0;
  asio::io_context client_io;
};

TEST_F(ListenerTest, AcceptedSocketsSendEachWriteAtOnce) {
  auto client = answered_connection();
  const std::vector<int> accepted = testing::connected_sockets(port, client->local_endpoint().port());
  ASSERT_EQ(accepted.size(), 1u);
  EXPECT_TRUE(testing::sends_at_once(accepted[0])) << "small writes are held back (no TCP_NODELAY)";
}

}  // namespace
}  // namespace qavrin::server
