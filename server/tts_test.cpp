// The server's speech: real Hebrew from espeak-ng as an MP3 that decodes to sound, its disk cache, the
// request record and the refusals; and the pieces it is made of, with broken input.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/time.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http.hpp>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "engine/audio/mp3_decoder.h"
#include "engine/core/json.h"
#include "engine/io/files.h"
#include "engine/io/sha256.h"
#include "engine/net/url.h"
#include "server/speech.h"
#include "server/testing/server_process.h"
#include "server/tts_routes.h"

namespace qavrin::server {
namespace {

namespace fs = std::filesystem;
namespace beast = boost::beast;
using Reply = http::response<http::string_body>;
using testing::ServerProcess;

// One blocking GET to the server on this machine. Connecting and writing throw on failure; a
// failed read gives back a default reply with an empty body instead.
Reply get(int port, const std::string& target) {
  asio::io_context io;
  asio::ip::tcp::socket socket(io);
  socket.connect({asio::ip::make_address("127.0.0.1"), static_cast<unsigned short>(port)});
  timeval limit{15, 0};
  ::setsockopt(socket.native_handle(), SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
  asio::write(socket, asio::buffer("GET " + target + " HTTP/1.1\r\nHost: t\r\nConnection: close\r\n\r\n"));
  beast::flat_buffer buffer;
  http::response_parser<http::string_body> parser;
  parser.body_limit(16u << 20);
  beast::error_code ec;
  http::read(socket, buffer, parser, ec);
  return ec ? Reply{} : parser.release();
}

// Only the text is percent-encoded: voice and rev go into the query as they are, so pass them
// without characters that mean something in a URL. The default rev has to follow TTS_REVISION, or
// the requests built here are refused.
std::string tts_target(std::string_view text, std::string_view voice = "school",
                       std::string_view rev = "d1") {
  return "/api/tts?t=" + qv::net::encode_query_value(text) + "&v=" + std::string(voice) +
         "&r=" + std::string(rev);
}

struct Heard {
  double duration_s = 0;
  double rms = 0;
};

// Decodes the whole stream as the app does.
Heard listen(const std::string& mp3) {
  auto decoder = qv::audio::Mp3Decoder::open_bytes(mp3);
  EXPECT_TRUE(decoder.has_value()) << (decoder ? "" : decoder.error().message);
  if (!decoder) return {};
  // read counts frames, not floats, so 1152 frames of two interleaved channels need 2304 floats.
  std::vector<float> frames(2 * 1152);
  double sum = 0;
  std::size_t count = 0;
  for (;;) {
    auto got = (*decoder)->read(frames.data(), 1152);
    EXPECT_TRUE(got.has_value());
    // EXPECT_TRUE lets the function go on, so an error has to leave the loop here; 0 frames mark
    // the end of the stream.
    if (!got || *got == 0) break;
    const int channels = (*decoder)->channels();
    for (int i = 0; i < *got; ++i) {
      // Takes the first channel of each frame: with two channels, frame 3 starts at index 6. count
      // grows by frames to match, so the mean does not depend on the number of channels.
      sum += double(frames[i * channels]) * frames[i * channels];
      ++count;
    }
  }
  return {(*decoder)->duration_s(), count ? std::sqrt(sum / count) : 0.0};
}

// Starts a server process for each test and passes it the cache folder, so that the test can look
// into it. XDG_DATA_HOME must be set, as the path is built from it. A failed start is a fatal
// failure in SetUp, after which gtest skips the test body, so the bodies use server without
// checking it.
class TtsRoute : public ::testing::Test {
 protected:
  void SetUp() override {
    cache = fs::path(std::getenv("XDG_DATA_HOME")) / "tts-cache";
    auto started = ServerProcess::start({}, {"--tts-cache=" + cache.string()});
    ASSERT_TRUE(started) << started.error().message;
    server = std::move(*started);
  }
  qv::Json stats() { return qv::Json::parse(get(server->port(), "/__stats").body()); }

  fs::path cache;
  std::unique_ptr<ServerProcess> server;
};

TEST_F(TtsRoute, SpeaksHebrewAsAnMp3KeepsItOnDiskAndRecordsEachRequest) {
  const std::string text = "הרצפה היא לבה";
  const Reply first = get(server->port(), tts_target(text));
  ASSERT_EQ(first.result_int(), 200) << first.body();
  EXPECT_EQ(first[http::field::content_type], "audio/mpeg");
  ASSERT_GT(first.body().size(), 1000u);
  EXPECT_EQ(static_cast<unsigned char>(first.body()[0]), 0xFF) << "starts with a frame, no ID3 tag";
  const Heard heard = listen(first.body());
  EXPECT_GT(heard.duration_s, 0.5);
  EXPECT_LT(heard.duration_s, 6.0);
  EXPECT_GT(heard.rms, 0.01) << "speech, not silence";

  // Spells out the cache key, revision|voice|text, so a change to its fields, order or separator
  // shows up here.
  const fs::path file = cache / (qv::io::sha256_hex("d1|school|" + text) + ".mp3");
  ASSERT_TRUE(fs::exists(file));
  EXPECT_EQ(qv::io::read_file(file).value_or(""), first.body());
  EXPECT_EQ(qv::io::list_folder(cache).value_or(std::vector<std::string>{}).size(), 1u)
      << "no temporary left";

  // What the second request gets comes from the file: a changed file shows through.
  std::string marked = first.body();
  // XOR with a non-zero value is certain to change the byte, so marked cannot equal the first
  // reply.
  marked.back() ^= 0x55;
  ASSERT_TRUE(qv::io::write_file_atomic(file, marked).has_value());
  EXPECT_EQ(get(server->port(), tts_target(text)).body(), marked);

  const qv::Json want = {{"r", "d1"}, {"v", "school"}};
  EXPECT_EQ(stats()["tts"], qv::Json::array({want, want}));
}

TEST_F(TtsRoute, SpeaksATextThatLooksLikeAnOption) {
  for (const char* text : {"-x", "--help"}) {
    // The sound is measured as well as the status, since a text taken for an option could still
    // end in a reply without speech.
    const Reply r = get(server->port(), tts_target(text));
    EXPECT_EQ(r.result_int(), 200) << text;
    EXPECT_GT(listen(r.body()).rms, 0.005) << text;
  }
}

TEST_F(TtsRoute, RefusesWhatItCannotSpeakAndRecordsItAnyway) {
  // Every fifth character is a space, so 500 code points are 400 two-byte letters and 100 spaces,
  // 900 bytes in all. The text passes only if the limit counts code points and not bytes.
  std::string at_limit;
  for (std::size_t i = 0; i < TTS_MAX_CODE_POINTS; ++i)
    at_limit += i % 5 == 4 ? " " : "ש";
  struct Case {
    std::string target;
    int status;
    std::string error;
  };
  // The order counts: the check of the newest record below expects the last case, with revision
  // d2.
  const Case cases[] = {
      {tts_target(at_limit), 200, ""},
      {tts_target(at_limit + "ש"), 400, "too_long"},
      {tts_target(""), 400, "empty"},
      {tts_target(" \n\t "), 400, "empty"},
      {"/api/tts?v=school&r=d1", 400, "empty"},
      {"/api/tts?t=%FF%FE&v=school&r=d1", 400, "text"},
      {"/api/tts?t=%D7&v=school&r=d1", 400, "text"},
      {"/api/tts?t=a%00b&v=school&r=d1", 400, "text"},
      {tts_target("שלום", "robot"), 400, "voice"},
      {tts_target("שלום", "school", "d2"), 400, "revision"},
  };
  for (const Case& c : cases) {
    const Reply r = get(server->port(), c.target);
    EXPECT_EQ(r.result_int(), c.status) << c.target.substr(0, 60);
    if (c.status != 200) {
      EXPECT_EQ(qv::Json::parse(r.body())["error"], c.error) << c.target.substr(0, 60);
    }
  }
  EXPECT_EQ(stats()["tts"].size(), std::size(cases));
  EXPECT_EQ(stats()["tts"].back(), (qv::Json{{"r", "d2"}, {"v", "school"}}));
}

// Runs one synthesis on an executor of its own, as the server's connections do.
qv::Result<Pcm> speak(std::string text, SpeechLimits limits) {
  asio::io_context io;
  // Stays a failure if the completion handler never runs, so the tests report that instead of
  // reading an unset value.
  qv::Result<Pcm> result = qv::fail("not run");
  asio::co_spawn(io, synthesize(io.get_executor(), std::move(text), *find_voice("school"), limits),
                 [&](std::exception_ptr, qv::Result<Pcm> r) { result = std::move(r); });
  io.run();
  return result;
}

TEST(Synthesize, SpeaksAndStopsAProcessPastItsLimits) {
  auto spoken = speak("שלום לכולם", {});
  ASSERT_TRUE(spoken.has_value()) << spoken.error().message;
  EXPECT_EQ(spoken->rate_hz, 22050);
  EXPECT_GT(spoken->duration_s(), 0.3);

  auto slow = speak("שלום לכולם", {.time = std::chrono::milliseconds(1)});
  ASSERT_FALSE(slow.has_value());
  EXPECT_NE(slow.error().message.find("time limit"), std::string::npos) << slow.error().message;

  // 1000 bytes hold at most 500 samples of 16 bits, about 0.023 s at 22050 Hz, far below the 0.3 s
  // expected above.
  auto large = speak("שלום לכולם", {.wav_bytes = 1000});
  ASSERT_FALSE(large.has_value());
  EXPECT_NE(large.error().message.find("more than the limit"), std::string::npos) << large.error().message;
}

TEST(Utf8CodePoints, CountsWellFormedTextAndRefusesTheRest) {
  struct Case {
    std::string text;
    std::optional<std::size_t> want;
  };
  // The second four-byte case decodes to 0x110000, one past the highest code point, and the
  // surrogate case to 0xD800, the first of that range.
  const Case cases[] = {
      {"", 0},
      {"abc", 3},
      {"שלום", 4},
      {"\xF0\x9F\x98\x80", 1},         // an emoji, four bytes
      {"\xD7", std::nullopt},          // cut short
      {"\xC0\x80", std::nullopt},      // overlong NUL
      {"\xE0\x80\xAF", std::nullopt},  // overlong
      {"\xED\xA0\x80", std::nullopt},  // a surrogate
      {"\xF4\x90\x80\x80", std::nullopt},
      {"a\x80", std::nullopt},
  };
  for (const Case& c : cases)
    EXPECT_EQ(utf8_code_points(c.text), c.want) << c.text;
}

TEST(ParseWav, ReadsAStreamWithAPlaceholderLengthAndRefusesBrokenOnes) {
  // Numbers are written low byte first: 22050 is 0x5622 and becomes 22 56 00 00. The length field
  // of the data chunk is given apart from the data itself, so the two can disagree.
  auto wav = [](std::uint16_t channels, std::uint16_t bits, std::uint32_t data_length, std::string data) {
    auto u32 = [](std::uint32_t v) {
      return std::string{char(v), char(v >> 8), char(v >> 16), char(v >> 24)};
    };
    auto u16 = [](std::uint16_t v) { return std::string{char(v), char(v >> 8)}; };
    return "RIFF" + u32(0x7ffff000) + "WAVE" + "fmt " + u32(16) + u16(1) + u16(channels) + u32(22050) +
           u32(44100) + u16(2) + u16(bits) + "data" + u32(data_length) + data;
  };
  // The length is given because the bytes contain zeros: without it the string would end after the
  // first byte.
  const std::string samples("\x01\x00\xff\x7f\x00\x80", 6);
  auto pcm = parse_wav(wav(1, 16, 0x7ffff000, samples));
  ASSERT_TRUE(pcm.has_value()) << pcm.error().message;
  EXPECT_EQ(pcm->rate_hz, 22050);
  EXPECT_EQ(pcm->samples, (std::vector<std::int16_t>{1, 32767, -32768}));

  // In turn: nothing, a bare tag, two channels, 8-bit samples, and a header cut at byte 30, inside
  // the fmt chunk that runs to byte 36.
  for (const std::string& broken : {std::string(), std::string("RIFF"), wav(2, 16, 6, samples),
                                    wav(1, 8, 6, samples), wav(1, 16, 6, samples).substr(0, 30)}) {
    EXPECT_FALSE(parse_wav(broken).has_value()) << broken.size();
  }
}

}  // namespace
}  // namespace qavrin::server
