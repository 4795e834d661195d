/*
 * Writes packs from folders made on the spot and opens them again, then feeds PackSource::open()
 * packs put together by hand with one thing wrong in each. The folder tests go through
 * write_pack(), while raw_pack() spells out the layout independently, so a change of format must
 * be made there too. Others check that an open pack outlives its file's replacement, that a pack
 * cut in place fails to read, and how mounted packs cover one another in AppFiles. Files live
 * under user_path(), and names such as "v1" recur between tests.
 */
#include "engine/io/pack.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/io/app_files.h"
#include "engine/io/files.h"
#include "engine/io/sha256.h"
#include "engine/io/user_data.h"

namespace qv::io {
namespace {

namespace fs = std::filesystem;

// ASSERT_TRUE leaves this helper, not the test that called it; the failure is recorded and the
// test runs on.
void put(const fs::path& path, std::string_view bytes) {
  ASSERT_TRUE(make_folders(path.parent_path()));
  ASSERT_TRUE(write_file_atomic(path, bytes));
}

// 7 and 256 share no factor, so every byte value turns up, zero and those above 127 included. Code
// that stopped at a zero byte would return too little.
std::string binary_bytes() {
  std::string bytes;
  for (int i = 0; i < 3000; ++i)
    bytes.push_back(static_cast<char>(i * 7 % 256));
  return bytes;
}

// A game folder as the tree holds it: data beside code that must stay out of the pack.
fs::path make_game_folder(const fs::path& root) {
  // Five of the ten files are data. The other five cover the exclusions: two code endings, the
  // build file by name, a hidden folder and a hidden file.
  put(root / "pack.json", R"({"entry":"games/lava/game"})");
  put(root / "data/lava-course.json", "{}");
  put(root / "data/empty.bin", "");
  put(root / "data/blob.bin", binary_bytes());
  put(root / "data-notes.txt", "sorts between data and data/");
  put(root / "game.cpp", "int x;");
  put(root / "game.h", "#pragma once");
  put(root / "CMakeLists.txt", "add_library()");
  put(root / ".hidden/secret.txt", "no");
  put(root / ".swap", "no");
  return root;
}

TEST(Pack, RoundTripsAFolderUnderItsPrefix) {
  fs::path folder = make_game_folder(user_path("src/lava"));
  fs::path out = user_path("out/lava.pck");
  // The slashes at both ends must vanish; the paths expected below start with "games/".
  auto summary = write_pack(folder, out, {.prefix = "/games/lava/"});
  ASSERT_TRUE(summary) << summary.error().message;
  EXPECT_EQ(summary->files, 5u);
  EXPECT_EQ(summary->bytes, fs::file_size(out));

  auto pack = PackSource::open(out);
  ASSERT_TRUE(pack) << pack.error().message;
  // '-' sorts before '/', so "data-notes.txt" comes ahead of everything in "data/".
  EXPECT_EQ((*pack)->paths(),
            (std::vector<std::string>{"games/lava/data-notes.txt", "games/lava/data/blob.bin",
                                      "games/lava/data/empty.bin", "games/lava/data/lava-course.json",
                                      "games/lava/pack.json"}));
  EXPECT_EQ((*pack)->read("games/lava/pack.json").value(), R"({"entry":"games/lava/game"})");
  EXPECT_EQ((*pack)->read("games/lava/data/blob.bin").value(), binary_bytes());
  EXPECT_EQ((*pack)->read("games/lava/data/empty.bin").value(), "");
  EXPECT_FALSE((*pack)->read("games/lava/game.cpp"));
  // A folder is not an entry of its own, so has() denies it although list() can show its contents.
  EXPECT_FALSE((*pack)->has("games/lava"));
  EXPECT_EQ((*pack)->list("games/lava"), (std::vector<std::string>{"data-notes.txt", "data/", "pack.json"}));
  // Three levels of path collapse into the first step, listed once for all five files.
  EXPECT_EQ((*pack)->list(""), std::vector<std::string>{"games/"});
  EXPECT_TRUE((*pack)->list("worlds").empty());

  auto everything = write_pack(folder, user_path("out/all.pck"), {.prefix = "", .files = PackFiles::All});
  ASSERT_TRUE(everything);
  EXPECT_EQ(everything->files, 10u);
}

TEST(Pack, SameFolderContentGivesTheSameBytes) {
  fs::path a = make_game_folder(user_path("a"));
  // The code and hidden files of this folder have no counterpart in b, so equal hashes also show
  // that they leave no trace in the pack.
  ASSERT_TRUE(write_pack(a, user_path("one.pck"), {.prefix = "games/lava"}));
  // The same files made in another order, at another time, in another place.
  fs::path b = user_path("b");
  put(b / "data/blob.bin", binary_bytes());
  put(b / "pack.json", R"({"entry":"games/lava/game"})");
  put(b / "data-notes.txt", "sorts between data and data/");
  put(b / "data/empty.bin", "");
  put(b / "data/lava-course.json", "{}");
  // Two days of difference would change the hash if times were stored.
  fs::last_write_time(b / "pack.json", fs::file_time_type::clock::now() - std::chrono::hours(48));
  ASSERT_TRUE(write_pack(b, user_path("two.pck"), {.prefix = "games/lava"}));
  EXPECT_EQ(sha256_file_hex(user_path("one.pck")).value(), sha256_file_hex(user_path("two.pck")).value());

  // The counterpart: one more byte in one file must show, or the equality above would prove
  // little.
  put(b / "data/empty.bin", "x");
  ASSERT_TRUE(write_pack(b, user_path("two.pck"), {.prefix = "games/lava"}));
  EXPECT_NE(sha256_file_hex(user_path("one.pck")).value(), sha256_file_hex(user_path("two.pck")).value());
}

TEST(Pack, HeaderCarriesMagicAndEngineVersion) {
  fs::path folder = user_path("kit");
  put(folder / "fonts/a.woff2", "font");
  ASSERT_TRUE(write_pack(folder, user_path("kit.pck"), {.prefix = "kit"}));
  auto header = read_pack_header(user_path("kit.pck"));
  ASSERT_TRUE(header) << header.error().message;
  EXPECT_TRUE(header->has_magic());
  EXPECT_EQ(header->engine, ENGINE_VERSION);
  EXPECT_EQ(header->engine.text(), "4.5.1");
  auto bytes = read_file(user_path("kit.pck")).value();
  EXPECT_EQ(bytes.substr(0, 4), "QVPK");

  // One byte less than the 20 that a header needs.
  put(user_path("short.pck"), bytes.substr(0, 19));
  EXPECT_FALSE(read_pack_header(user_path("short.pck")));
  EXPECT_FALSE(read_pack_header(user_path("missing.pck")));
  // Only the four magic bytes differ. Reading still succeeds, as read_pack_header() leaves the
  // verdict to has_magic().
  put(user_path("other.pck"), "PK\x03\x04" + bytes.substr(4));
  auto other = read_pack_header(user_path("other.pck"));
  ASSERT_TRUE(other);
  EXPECT_FALSE(other->has_magic());
}

// Pack bytes put together by hand, to make every kind of broken table.
struct RawEntry {
  std::string path;
  std::uint64_t offset;
  std::uint64_t size;
};

// Writes the lowest `bytes` bytes of v, low byte first. The writers in pack.cpp sit in an unnamed
// namespace and cannot be reached from here.
void le(std::string& out, std::uint64_t v, int bytes) {
  for (int i = 0; i < bytes; ++i)
    out.push_back(static_cast<char>((v >> (8 * i)) & 0xff));
}

// Offsets are taken as given, counted from the start of the pack, so the caller must work out
// where the data begins. An override of -1 means the true value; the type is 64 bits wide so that
// 0xFFFFFFFF still fits as a count.
std::string raw_pack(const std::vector<RawEntry>& entries, std::string data, std::uint32_t engine_minor = 5,
                     std::int64_t count_override = -1, std::int64_t table_size_override = -1) {
  std::string table;
  for (const auto& e : entries) {
    le(table, e.path.size(), 4);
    table += e.path;
    le(table, e.offset, 8);
    le(table, e.size, 8);
  }
  std::string out = "QVPK";
  le(out, 1, 4);
  le(out, 4, 4);
  le(out, engine_minor, 4);
  le(out, 1, 4);
  le(out, count_override >= 0 ? count_override : entries.size(), 4);
  le(out, table_size_override >= 0 ? table_size_override : table.size(), 4);
  return out + table + data;
}

TEST(Pack, RefusesBrokenFiles) {
  // One entry "a/b" of 3 bytes; its table entry is 4 + 3 + 16 = 23 bytes, so data starts at 28 + 23 = 51.
  const std::string good = raw_pack({{"a/b", 51, 3}}, "xyz");
  put(user_path("good.pck"), good);
  // The unbroken pack must open first, or the refusals below could all have the same unrelated
  // cause.
  ASSERT_TRUE(PackSource::open(user_path("good.pck")));

  struct Case {
    const char* name;
    std::string bytes;
  };
  std::string wrong_magic = good;
  wrong_magic[0] = 'X';
  // Data starts at 28 plus 20 and the path's length for each entry: 52 for "../b", 28 + 23 + 23 =
  // 74 for "a/b" twice, 28 + 21 + 23 = 72 for "a" and "a/b". With these offsets right, the
  // intended flaw is what gets refused. "bytes left in the table" claims 24 bytes for an entry of
  // 23, so the '?' counts as table and the data starts at 52. "size that wraps" would end at byte
  // 50 if offset and size were simply added.
  const std::vector<Case> cases = {
      {"empty", ""},
      {"header only", good.substr(0, 20)},
      {"cut inside the table", good.substr(0, 40)},
      {"cut inside the data", good.substr(0, good.size() - 1)},
      {"wrong magic", wrong_magic},
      {"absurd count", raw_pack({{"a/b", 51, 3}}, "xyz", 5, 0xFFFFFFFF)},
      {"count beyond the entries", raw_pack({{"a/b", 51, 3}}, "xyz", 5, 2)},
      {"table size past the end", raw_pack({{"a/b", 51, 3}}, "xyz", 5, -1, 0x7FFFFFFF)},
      {"bytes left in the table", raw_pack({{"a/b", 52, 3}}, "?xyz", 5, -1, 24)},
      {"offset past the end", raw_pack({{"a/b", 1000, 3}}, "xyz")},
      {"size past the end", raw_pack({{"a/b", 51, 4}}, "xyz")},
      {"size that wraps", raw_pack({{"a/b", 51, ~std::uint64_t{0}}}, "xyz")},
      {"offset inside the table", raw_pack({{"a/b", 30, 3}}, "xyz")},
      {"parent step", raw_pack({{"../b", 52, 3}}, "xyz")},
      {"absolute path", raw_pack({{"/a/b", 52, 3}}, "xyz")},
      {"backslash", raw_pack({{"a\\b", 51, 3}}, "xyz")},
      {"empty path", raw_pack({{"", 71, 1}, {"a/b", 72, 2}}, "xyz")},
      {"listed twice", raw_pack({{"a/b", 74, 3}, {"a/b", 74, 3}}, "xyz")},
      {"file and folder", raw_pack({{"a", 72, 1}, {"a/b", 73, 2}}, "xyz")},
  };
  for (const auto& c : cases) {
    fs::path path = user_path("broken.pck");
    put(path, c.bytes);
    auto pack = PackSource::open(path);
    EXPECT_FALSE(pack) << c.name;
  }
  EXPECT_FALSE(PackSource::open(user_path("absent.pck")));
  // A folder opens as a descriptor but is not a regular file.
  EXPECT_FALSE(PackSource::open(user_data_dir()));
}

TEST(Pack, OpensAPackOfAnotherEngineAndReportsIt) {
  // Judging the version is the caller's: the pack store skips such packs, a tool may still read them.
  put(user_path("old.pck"), raw_pack({{"a/b", 51, 3}}, "xyz", 6));
  auto pack = PackSource::open(user_path("old.pck"));
  ASSERT_TRUE(pack) << pack.error().message;
  EXPECT_EQ((*pack)->header().engine.text(), "4.6.1");
  EXPECT_EQ((*pack)->read("a/b").value(), "xyz");
}

TEST(Pack, MountedPackStaysReadableWhenItsFileIsReplaced) {
  fs::path folder = user_path("v1");
  put(folder / "data/level.json", "version one");
  fs::path stored = user_path("packs/lava.pck");
  ASSERT_TRUE(write_pack(folder, stored, {.prefix = "games/lava"}));
  auto pack = PackSource::open(stored);
  ASSERT_TRUE(pack);
  AppFiles files{fs::path()};
  files.mount(*pack, "lava");

  // The new text has another length, so neither its bytes nor its size can pass for the old ones.
  put(folder / "data/level.json", "version two, longer than the first");
  ASSERT_TRUE(write_pack(folder, stored, {.prefix = "games/lava"}));
  EXPECT_EQ(files.read("games/lava/data/level.json").value(), "version one");
  // Even with no name left on disk, the open descriptor keeps the old file's bytes reachable.
  ASSERT_TRUE(fs::remove(stored));
  EXPECT_EQ(files.read("games/lava/data/level.json").value(), "version one");
}

TEST(Pack, ReadOfAPackCutShortInPlaceFails) {
  fs::path folder = user_path("v1");
  put(folder / "big.bin", binary_bytes());
  fs::path stored = user_path("cut.pck");
  ASSERT_TRUE(write_pack(folder, stored));
  auto pack = PackSource::open(stored);
  ASSERT_TRUE(pack);
  // The table entry of "big.bin" takes 4 + 7 + 16 = 27 bytes, so its data starts at 55 and the
  // pack is 3055 long. Cutting to 100 leaves 45 of 3000 bytes: the read starts well and then meets
  // the end of the file.
  ASSERT_EQ(::truncate(stored.c_str(), 100), 0);
  auto bytes = (*pack)->read("big.bin");
  ASSERT_FALSE(bytes);
  EXPECT_NE(bytes.error().message.find("cut short"), std::string::npos) << bytes.error().message;
}

TEST(Pack, LaterMountsWinOverEarlierOnesAndTheAppFolder) {
  fs::path app = user_path("app");
  put(app / "kit/theme.json", "app");
  put(app / "kit/only-app.json", "app");
  put(user_path("p1/theme.json"), "kit pack");
  put(user_path("p2/theme.json"), "lava pack");
  // Both packs claim "kit/theme.json", so the order of mounting alone decides which text is read.
  ASSERT_TRUE(write_pack(user_path("p1"), user_path("kit.pck"), {.prefix = "kit"}));
  ASSERT_TRUE(write_pack(user_path("p2"), user_path("lava.pck"), {.prefix = "kit"}));
  AppFiles files(app);
  files.mount(PackSource::open(user_path("kit.pck")).value(), "kit");
  EXPECT_EQ(files.read("kit/theme.json").value(), "kit pack");
  files.mount(PackSource::open(user_path("lava.pck")).value(), "lava");
  EXPECT_EQ(files.read("kit/theme.json").value(), "lava pack");
  // No pack holds this path, so the read falls through to the app folder.
  EXPECT_EQ(files.read("kit/only-app.json").value(), "app");
}

TEST(Pack, WriteRefusesBadInput) {
  EXPECT_FALSE(write_pack(user_path("no-such-folder"), user_path("x.pck")));
  put(user_path("f/a.txt"), "a");
  // The prefix is refused before the folder is even walked, so no temporary file is created.
  EXPECT_FALSE(write_pack(user_path("f"), user_path("x.pck"), {.prefix = "../up"}));
  EXPECT_FALSE(fs::exists(user_path("x.pck")));
  // Lists the whole data folder, so this holds only if nothing from another test lies there.
  EXPECT_EQ(list_folder(user_data_dir()).value(), std::vector<std::string>{"f/"}) << "no temporary left";
}

TEST(Pack, DataFilesAreTheNonCodeOnes) {
  for (const char* name : {"pack.json", "a.woff2", "lava-course.json", "shader.glsl", "notes.txt"}) {
    EXPECT_TRUE(is_pack_data(name)) << name;
  }
  // "CMakeLists.txt" is refused by its full name, since the ending .txt is data, as "notes.txt"
  // shows above; ".gitignore" is refused for its leading dot.
  for (const char* name : {"game.cpp", "game.h", "x.hpp", "CMakeLists.txt", "rules.cmake", ".gitignore"}) {
    EXPECT_FALSE(is_pack_data(name)) << name;
  }
}

}  // namespace
}  // namespace qv::io
