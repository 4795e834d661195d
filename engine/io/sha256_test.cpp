/*
 * Checks the hash against known digests, the openssl command-line tool and itself, for input in
 * memory, in pieces and in files. Several tests pick known vectors by index (1 is "abc", 3 is the
 * million letters), so their order matters. File tests write their input under user_path and hash
 * it back from there.
 */
#include "engine/io/sha256.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>

#include "engine/io/files.h"
#include "engine/io/user_data.h"

namespace qv::io {
namespace {

struct Vector {
  std::string input;
  const char* hex;
};

const Vector VECTORS[] = {
    {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
    {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
    {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
     "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
    {std::string(1000000, 'a'), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
};

TEST(Sha256, MatchesTheKnownVectors) {
  for (const auto& v : VECTORS) {
    EXPECT_EQ(sha256_hex(v.input), v.hex) << v.input.size() << " bytes";
    auto path = user_path("vector.bin");
    ASSERT_TRUE(write_file_atomic(path, v.input));
    EXPECT_EQ(sha256_file_hex(path).value(), v.hex) << v.input.size() << " bytes from a file";
  }
  Sha256Digest raw = sha256("abc");
  EXPECT_EQ(raw[0], 0xba);
  EXPECT_EQ(raw[31], 0xad);
}

TEST(Sha256, PiecesHashLikeTheWhole) {
  const std::string& text = VECTORS[3].input;
  Sha256 hash;
  // Pieces of 1, 4, 13, 40 and so on bytes start at offsets 0, 1, 5, 18: at moves by the old step
  // before step grows. substr cuts the last piece to what is left.
  for (std::size_t at = 0, step = 1; at < text.size(); at += step, step = step * 3 + 1) {
    hash.update(std::string_view(text).substr(at, step));
  }
  EXPECT_EQ(to_hex(hash.finish()), VECTORS[3].hex);
  hash.update("abc");
  EXPECT_EQ(to_hex(hash.finish()), VECTORS[1].hex) << "finish() starts over";
}

// Keeps the first 64 characters of the tool's line, since -r puts the hex digest ahead of the file
// name. A failed start or no output gives an empty string, which then fails the caller's
// comparison.
std::string run_openssl(const std::string& path) {
  std::string command = "openssl dgst -sha256 -r '" + path + "' 2>/dev/null";
  std::unique_ptr<FILE, int (*)(FILE*)> pipe(::popen(command.c_str(), "r"), ::pclose);
  if (!pipe) return {};
  char line[256] = {};
  if (!std::fgets(line, sizeof line, pipe.get())) return {};
  return std::string(line).substr(0, 64);
}

TEST(Sha256, FileHashAgreesWithTheOpensslTool) {
  if (std::system("command -v openssl >/dev/null 2>&1") != 0) GTEST_SKIP() << "no openssl tool";
  // Crosses the read blocks unevenly.
  std::string data((3u << 20) + 17, '\0');
  // The 3 MiB + 17 bytes make 48 full blocks of 64 KiB and a tail of 17.
  for (std::size_t i = 0; i < data.size(); ++i)
    data[i] = static_cast<char>((i * 2654435761u) >> 13);
  auto path = user_path("blocks.bin");
  ASSERT_TRUE(write_file_atomic(path, data));
  auto ours = sha256_file_hex(path);
  ASSERT_TRUE(ours) << ours.error().message;
  EXPECT_EQ(*ours, run_openssl(path.string()));
  EXPECT_EQ(*ours, sha256_hex(data));
}

TEST(Sha256, OneHasherTakesFileAfterFileWithItsBuffer) {
  // The hasher's read buffer carries over from one file to the next; nothing of the first may leak in.
  const std::string big((200u << 10) + 5, 'x');
  const std::string small = "abc";
  ASSERT_TRUE(write_file_atomic(user_path("big.bin"), big));
  ASSERT_TRUE(write_file_atomic(user_path("small.bin"), small));
  Sha256 hash;
  ASSERT_TRUE(hash.update_file(user_path("big.bin")));
  EXPECT_EQ(to_hex(hash.finish()), sha256_hex(big));
  // These 3 bytes overwrite only the start of the buffer; the rest still holds x, so hashing more
  // than read() returned would show here.
  ASSERT_TRUE(hash.update_file(user_path("small.bin")));
  EXPECT_EQ(to_hex(hash.finish()), VECTORS[1].hex);
  hash.update("ab");
  ASSERT_TRUE(hash.update_file(user_path("small.bin")));
  EXPECT_EQ(to_hex(hash.finish()), sha256_hex("ababc")) << "a file continues what update() began";
  EXPECT_FALSE(hash.update_file(user_path("nope.bin")));
}

TEST(Sha256, MissingFileIsAnError) {
  auto missing = sha256_file(user_path("nope.bin"));
  ASSERT_FALSE(missing);
  EXPECT_NE(missing.error().message.find("nope.bin"), std::string::npos);
  // Opening a folder for reading succeeds on Linux; it is the read that fails.
  EXPECT_FALSE(sha256_file(user_data_dir())) << "a folder is not a file";
}

}  // namespace
}  // namespace qv::io
