// What the hub world records of joins and messages: their fields, bounded, however large the message.
#include "server/hub_world.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "server/fixtures.h"
#include "server/store.h"

namespace qavrin::server {
namespace {

using qv::Json;

// Keeps what the world sends, text and binary in one list in sending order. A close leaves no
// trace here, so these tests can judge an answer only by its messages.
struct SentLink final : HubLink {
  void send(std::string text) override { sent.push_back(std::move(text)); }
  void send_binary(std::string bytes) override { sent.push_back(std::move(bytes)); }
  void close(int) override {}
  std::vector<std::string> sent;
};

class HubWorldRecord : public ::testing::Test {
 protected:
  void SetUp() override { seed_fixtures(store); }

  // Declared before the world, which holds a reference to it: members are built in this order and
  // destroyed in reverse.
  MemoryStore store;
  HubWorld world{store};
  std::shared_ptr<SentLink> link = std::make_shared<SentLink>();
};

TEST_F(HubWorldRecord, ARefusedJoinIsRecordedByItsFieldsCut) {
  // The large id shows that a refused join, too, is cut before it is stored.
  Json join = {{"t", "join"},
               {"id", std::string(900'000, 'i')},
               {"ch", Json::object({{"x", std::string(1000, 'c')}})},
               {"keep", Json::array({1, 2, 3})},
               {"app", 1},
               {"tok", "not-the-token"}};
  for (int i = 0; i < 100; ++i)
    join["k" + std::to_string(i)] = i;
  ASSERT_FALSE(world.join(link, join));
  ASSERT_EQ(link->sent.size(), 1u) << "refused with one error";

  const Json joins = store.stats()["joins"];
  ASSERT_EQ(joins.size(), 1u);
  const Json& entry = joins[0];
  // 900,000 bytes came in; only the first RECORD_TEXT_BYTES of them are kept.
  EXPECT_EQ(entry["id"], std::string(RECORD_TEXT_BYTES, 'i'));
  EXPECT_EQ(entry["ch"], nullptr) << "a field of the wrong kind is recorded as missing";
  EXPECT_EQ(entry["keep"], nullptr);
  EXPECT_EQ(entry["app"], 1);
  EXPECT_EQ(entry["hasTok"], true);
  // The join carries 106 keys, six named ones and k0 to k99, of which the record lists 16. They
  // keep the message's own order: sorted, "app" would come first instead of "t".
  ASSERT_EQ(entry["keys"].size(), 16u);
  EXPECT_EQ(entry["keys"][0], "t");
  EXPECT_LT(entry.dump().size(), 1024u);
}

TEST_F(HubWorldRecord, AHandledMessageIsRecordedAsReceivedWhenSmallAndBoundedWhenLarge) {
  const Json join = {{"t", "join"},
                     {"id", fixtures::WEBSITE_KID.pid},
                     {"ch", "unicorn"},
                     {"nk", 0},
                     {"lk", Json::array()},
                     {"keep", 1},
                     {"app", 1},
                     {"tok", fixtures::WEBSITE_KID.tok}};
  const auto id = world.join(link, join);
  ASSERT_TRUE(id);
  const Json small = {{"t", "gvy"}, {"s", "room1"}, {"ok", true}};
  world.handle(*id, link.get(), small);
  // An otherwise ordinary request whose 100,000 extra strings make it over a megabyte of text.
  Json large = {{"t", "fra"}, {"id", "zz0000000000"}, {"junk", Json::array()}};
  for (int i = 0; i < 100'000; ++i)
    large["junk"].push_back(std::string(10, 'j'));
  world.handle(*id, link.get(), large);

  const Json stats = store.stats();
  // A "gvy" is stored under its own name, while the "fra" lands in "soc".
  EXPECT_EQ(stats["gvy"], Json::array({small}));
  ASSERT_EQ(stats["soc"].size(), 1u);
  const Json& fra = stats["soc"][0];
  EXPECT_EQ(fra["t"], "fra");
  EXPECT_EQ(fra["id"], "zz0000000000");
  // The bound covers the whole entry: "t", "id" and "junk" itself use up three values, and the
  // array's elements get the rest.
  EXPECT_EQ(fra["junk"].size(), RECORD_ENTRY_VALUES - 3);
}

}  // namespace
}  // namespace qavrin::server
