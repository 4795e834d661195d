/*
 * Answers a speech request with an MP3, from a folder of earlier results where it can and by
 * synthesis where it cannot. The query is checked in full before the cache is looked at, so a
 * refused request costs neither a file lookup nor a synthesis. New sound goes from synthesize() to
 * encode_mp3(), then into the cache, then out as the reply. The UTF-8 counter serves the length
 * limit and refuses broken text at the same time.
 */
#include "server/tts_routes.h"

#include <boost/asio/this_coro.hpp>
#include <string>

#include "engine/core/log.h"
#include "engine/io/files.h"
#include "engine/io/sha256.h"
#include "server/mp3_encoder.h"
#include "server/replies.h"
#include "server/request_target.h"
#include "server/speech.h"

namespace qavrin::server {
namespace {

constexpr std::string_view MP3_TYPE = "audio/mpeg";

// An empty text counts as blank. Only ASCII white space is looked for, so a text of no-break
// spaces is not blank.
bool is_blank(std::string_view text) {
  return text.find_first_not_of(" \t\r\n\v\f") == std::string_view::npos;
}

}  // namespace

// Decodes each sequence in full, so a number comes back only for well-formed UTF-8; an empty text
// gives 0, not nullopt. For example, the bytes D7 90 give 0x17 from the lead and 0x10 from the
// next byte, together 0x5D0, and count as one.
std::optional<std::size_t> utf8_code_points(std::string_view text) {
  std::size_t count = 0;
  for (std::size_t i = 0; i < text.size(); ++count) {
    const auto lead = static_cast<unsigned char>(text[i]);
    int extra = 0;
    char32_t cp = 0;
    // The gaps between these ranges are deliberate refusals: 80 to BF cannot start a sequence, C0
    // and C1 could only begin an overlong form, and F5 upwards would pass 0x10FFFF.
    if (lead < 0x80) {
      cp = lead;
    } else if (lead >= 0xC2 && lead <= 0xDF) {
      extra = 1;
      cp = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
      extra = 2;
      cp = lead & 0x0F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
      extra = 3;
      cp = lead & 0x07;
    } else {
      return std::nullopt;
    }
    if (i + extra >= text.size() && extra > 0) return std::nullopt;  // cut short
    for (int k = 1; k <= extra; ++k) {
      const auto c = static_cast<unsigned char>(text[i + k]);
      if ((c & 0xC0) != 0x80) return std::nullopt;
      cp = (cp << 6) | (c & 0x3F);
    }
    // Refuses what the lead byte alone does not show: overlong forms (E0 80 80), values past the
    // end (F4 90 80 80 is 0x110000) and surrogates (ED A0 80 is 0xD800).
    if ((extra == 2 && cp < 0x800) || (extra == 3 && cp < 0x10000) || cp > 0x10FFFF ||
        (cp >= 0xD800 && cp <= 0xDFFF))
      return std::nullopt;
    i += extra + 1;
  }
  return count;
}

asio::awaitable<Response> tts_speech(Exchange& ex) {
  const auto text = query_value(ex.query, "t");
  const auto voice_name = query_value(ex.query, "v");
  const auto revision = query_value(ex.query, "r");
  // Recorded before the checks, so refused requests are in the list as well; the text itself is
  // not recorded.
  ex.state.store().append_stat("tts", {{"r", revision.value_or("")}, {"v", voice_name.value_or("")}});

  if (!text || is_blank(*text)) co_return error_reply(ex.request, http::status::bad_request, "empty");
  const auto length = utf8_code_points(*text);
  // A NUL is valid UTF-8 and passes the counter, so it needs a test of its own.
  if (!length || text->find('\0') != std::string::npos)
    co_return error_reply(ex.request, http::status::bad_request, "text");
  if (*length > TTS_MAX_CODE_POINTS) co_return error_reply(ex.request, http::status::bad_request, "too_long");
  const SpeechVoice* voice = find_voice(voice_name.value_or(""));
  if (!voice) co_return error_reply(ex.request, http::status::bad_request, "voice");
  // A missing revision never equals the constant, so `*revision` below has a value.
  if (revision != TTS_REVISION) co_return error_reply(ex.request, http::status::bad_request, "revision");

  const std::filesystem::path& folder = ex.state.settings().tts_cache_folder;
  std::filesystem::path cached;
  if (!folder.empty()) {
    // The revision is part of the key, so a new one never finds sound made under an old one.
    // Hashing also gives a name of fixed length with no characters of the text in it.
    cached = folder / (qv::io::sha256_hex(*revision + "|" + *voice_name + "|" + *text) + ".mp3");
    std::error_code ec;
    if (std::filesystem::is_regular_file(cached, ec)) co_return file_reply(ex.request, cached, MP3_TYPE);
  }

  auto pcm = co_await synthesize(co_await asio::this_coro::executor, *text, *voice);
  if (!pcm) {
    qv::log_warning("tts", "{}", pcm.error().message);
    co_return error_reply(ex.request, http::status::service_unavailable, "tts");
  }
  auto mp3 = encode_mp3(*pcm);
  if (!mp3) {
    qv::log_warning("tts", "{}", mp3.error().message);
    co_return error_reply(ex.request, http::status::service_unavailable, "tts");
  }
  // `cached` stays empty when no cache folder is set, which turns off both the lookup and this
  // write.
  if (!cached.empty()) {
    // A cache that cannot be written costs a synthesis next time, nothing more.
    auto made = qv::io::make_folders(folder);
    // When the folder could not be made, its error is passed on to the one warning below.
    auto written = made ? qv::io::write_file_atomic(cached, *mp3) : made;
    if (!written) qv::log_warning("tts", "cache not written: {}", written.error().message);
  }
  // The bytes are moved out only here, after the cache write has used them.
  co_return bytes_reply(ex.request, http::status::ok, std::move(*mp3), MP3_TYPE);
}

}  // namespace qavrin::server
