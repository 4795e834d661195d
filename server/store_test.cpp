// The test-server record stays bounded whatever clients send: entries are bounded copies, lists keep their
// newest entries.
#include "server/store.h"

#include <gtest/gtest.h>

#include <string>

namespace qavrin::server {
namespace {

using qv::Json;

// `times` counts pieces, not bytes: the Hebrew letter used below takes two bytes in UTF-8, so 200
// of it make 400 bytes.
std::string repeated(std::string_view piece, std::size_t times) {
  std::string out;
  for (std::size_t i = 0; i < times; ++i)
    out += piece;
  return out;
}

TEST(BoundedCopy, KeepsSmallValuesAndCutsLargeOnes) {
  Json many = Json::object();
  for (int i = 0; i < 200; ++i)
    many[std::to_string(i)] = i;
  Json deep = Json::array();
  for (int i = 0; i < 10; ++i)
    deep = Json::array({deep});
  // The limit is 256 bytes. 400 bytes of two-byte letters cut at 256 end on a letter's edge, so
  // 128 letters stay. With "x" in front, byte 256 is the second half of a letter, so the cut steps
  // back to 255: the "x" and 127 letters.
  struct Case {
    const char* what;
    Json value;
    Json want;
  } cases[] = {
      {"a message as the app sends it", Json{{"t", "gvy"}, {"s", "room1"}, {"ok", true}, {"o", {{"v", 1}}}},
       Json{{"t", "gvy"}, {"s", "room1"}, {"ok", true}, {"o", {{"v", 1}}}}},
      {"a long text, cut at a letter's edge", Json(repeated("ש", 200)), Json(repeated("ש", 128))},
      {"an odd cut backs off to the letter before", Json("x" + repeated("ש", 200)),
       Json("x" + repeated("ש", 127))},
      {"a long key", Json{{std::string(100, 'k'), 1}}, Json{{std::string(RECORD_KEY_BYTES, 'k'), 1}}},
      {"keys that are cut alike keep the first",
       Json{{std::string(40, 'k') + "1", 1}, {std::string(40, 'k') + "2", 2}},
       Json{{std::string(RECORD_KEY_BYTES, 'k'), 1}}},
  };
  for (const Case& c : cases)
    EXPECT_EQ(bounded_copy(c.value), c.want) << c.what;

  const Json cut = bounded_copy(many);
  EXPECT_EQ(cut.size(), RECORD_ENTRY_VALUES);
  EXPECT_EQ(cut.begin().key(), "0") << "the first members are the ones kept";

  // The entry itself is at depth 0; the arrays at depths 0 to 3 keep their item and the one at
  // depth 4 comes back empty, so the loop stops after four steps.
  Json level = bounded_copy(deep);
  int depth = 0;
  for (; !level.empty(); level = level[0])
    ++depth;
  EXPECT_EQ(depth, RECORD_DEPTH);

  EXPECT_EQ(bounded_copy(Json(std::string(5000, 't')), 16u << 10).get<std::string>().size(), 5000u)
      << "a larger text limit keeps the text whole";
}

TEST(BoundedCopy, AnAvatarSaveIsKeptWholeUnderTheAvatarBounds) {
  Json worn = Json::object(), vis = Json::object(), col = Json::object();
  for (const char* layer : {"top", "under", "outer", "bottom", "socks", "shoes", "gloves", "swim"}) {
    worn[layer] = "tee";
    vis[layer] = 1;
  }
  for (const char* item : {"tee", "teet", "sweater", "rash", "rashs", "vest", "vestw", "tank", "jacket",
                           "pants", "socks", "shoes", "gloves", "swims", "trunks", "wetsuit", "hero"})
    col[item] = Json::array({0xE0463C, nullptr});
  const Json ofs = {
      {"t", "ofs"},
      {"o",
       {{"v", 1},
        {"wd",
         {{"worn", worn}, {"vis", vis}, {"col", col}, {"fab", {{"a", {1, 2}}}}, {"th", Json::object()}}},
        {"skin", 3}}},
      {"base", 7}};
  // The depth bound alone makes the difference: "col" sits at depth 3, so its pairs at depth 4
  // come back empty, and the items of an emptied pair are not counted. That leaves 45 values,
  // under the limit of 48.
  EXPECT_NE(bounded_copy(ofs), ofs) << "the general bounds would cut it";
  // Kept whole, the entry holds 81 values: those 45, 34 in the colour pairs and 2 in "fab".
  EXPECT_EQ(bounded_copy(ofs, AVATAR_RECORD_BOUNDS), ofs);

  Json flood = Json::object();
  for (int i = 0; i < 2000; ++i)
    flood[std::to_string(i)] = i;
  EXPECT_EQ(bounded_copy(flood, AVATAR_RECORD_BOUNDS).size(), AVATAR_RECORD_BOUNDS.values);
}

TEST(MemoryStoreRecord, ListsKeepTheirNewestEntries) {
  MemoryStore store;
  const std::size_t sent = RECORD_LIST_ENTRIES + 7;
  for (std::size_t i = 0; i < sent; ++i)
    store.append_stat("joins", Json{{"n", i}});
  store.append_stat("party", "g=lava");
  const Json stats = store.stats();
  ASSERT_EQ(stats["joins"].size(), RECORD_LIST_ENTRIES);
  // With 507 entries sent, numbered 0 to 506, the seven oldest are gone and the list starts at 7.
  EXPECT_EQ(stats["joins"].front()["n"], sent - RECORD_LIST_ENTRIES);
  EXPECT_EQ(stats["joins"].back()["n"], sent - 1) << "the last entry is the newest";
  EXPECT_EQ(stats["party"], Json::array({"g=lava"})) << "each list has its own bound";

  store.set_stat("wsOrigin", std::string(10000, 'o'));
  EXPECT_EQ(store.stats()["wsOrigin"].get<std::string>().size(), RECORD_TEXT_BYTES);
}

}  // namespace
}  // namespace qavrin::server
