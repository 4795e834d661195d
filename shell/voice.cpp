#include "shell/voice.h"

#include <utility>

#include "engine/audio/mp3_player.h"
#include "engine/core/log.h"
#include "engine/io/files.h"
#include "engine/io/sha256.h"
#include "engine/io/user_data.h"
#include "engine/net/url.h"
#include "shell/config.h"
#include "shell/net.h"

namespace qavrin {
namespace {

constexpr std::string_view SPACES = " \t\r\n\v\f";

bool is_continuation(char c) {
  return (static_cast<unsigned char>(c) & 0xC0) == 0x80;
}

// The first `max` code points of `text`.
std::string_view first_code_points(std::string_view text, std::size_t max) {
  std::size_t count = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (is_continuation(text[i])) continue;
    if (count == max) return text.substr(0, i);
    ++count;
  }
  return text;
}

std::string_view trim(std::string_view s) {
  const std::size_t begin = s.find_first_not_of(SPACES);
  if (begin == std::string_view::npos) return {};
  return s.substr(begin, s.find_last_not_of(SPACES) - begin + 1);
}

// An ID3 tag or an MPEG frame sync: what every MP3 the server sends begins with. Error pages do not.
bool looks_like_mp3(std::string_view bytes) {
  if (bytes.starts_with("ID3")) return true;
  return bytes.size() >= 2 && static_cast<unsigned char>(bytes[0]) == 0xFF &&
         (static_cast<unsigned char>(bytes[1]) & 0xE0) == 0xE0;
}

bool is_voice_clip(std::string_view bytes) {
  return bytes.size() > Voice::MIN_CLIP_BYTES && looks_like_mp3(bytes);
}

std::string clean_piece(std::string_view piece) {
  std::string out(trim(piece));
  for (char& c : out) {
    if (c == '\n' || c == '\r') c = ' ';
  }
  for (std::size_t at; (at = out.find("  ")) != std::string::npos;)
    out.erase(at, 1);
  return std::string(first_code_points(out, Voice::PLACE_PIECE_CODE_POINTS));
}

std::string clean_place(std::string_view part) {
  std::string out;
  for (;;) {
    const std::size_t at = part.find(Voice::PLACE_SEPARATOR);
    const std::string piece = clean_piece(part.substr(0, at));
    if (!piece.empty()) {
      if (!out.empty()) out += Voice::PLACE_SEPARATOR;
      out += piece;
    }
    if (at == std::string_view::npos) break;
    part.remove_prefix(at + Voice::PLACE_SEPARATOR.size());
  }
  return out;
}

}  // namespace

std::string_view Voice::word(How how) {
  switch (how) {
    case How::Queued:
      return "queued";
    case How::Played:
      return "played";
    case How::Cached:
      return "cached";
    case How::Silent:
      return "silent";
    case How::Deduped:
      return "deduped";
  }
  return "";
}

Voice::Voice() : qv::Node("Voice") {}

Voice::~Voice() = default;

void Voice::set_services(const Services& services) {
  _net = services.net;
}

Net* Voice::net() const {
  return _net.get();
}

void Voice::enter_tree() {
  if (auto made = qv::io::make_folders(qv::io::user_path(CACHE_FOLDER)); !made)
    qv::log_warning("voice", "אין מטמון קול: {}", made.error().message);
  if (!_player) {
    // Plays through the audio server of the moment the voice first joins a tree.
    _player = add_child(std::make_unique<qv::audio::Mp3Player>("Player"));
    _player->finished.connect(*this, [this] { _player_finished(); });
  }
}

std::string Voice::cut_text(std::string_view text) {
  return std::string(first_code_points(text, MAX_TEXT_CODE_POINTS));
}

std::string Voice::cache_name(std::string_view text, std::string_view voice_name) {
  const std::string key = std::string(VOICE_REV) + "|" + std::string(voice_name) + "|" + std::string(text);
  return qv::io::sha256_hex(key).substr(0, 32) + ".mp3";
}

std::filesystem::path Voice::cache_path(std::string_view text, std::string_view voice_name) {
  return qv::io::user_path(CACHE_FOLDER) / cache_name(text, voice_name);
}

void Voice::_add_event(const std::string& text, How how) {
  _events.push_back({text, how});
  if (_events.size() > EVENTS_KEPT) _events.pop_front();
}

qv::Task<std::string> Voice::fetch(std::string text, std::string voice_name) {
  text = cut_text(text);
  const std::filesystem::path path = cache_path(text, voice_name);
  std::error_code ec;
  if (std::filesystem::exists(path, ec)) {
    auto bytes = qv::io::read_file(path, Net::BYTES_CAP);
    // NOTE: only clips are ever written there; anything else is an older build's leftover, fetched again.
    if (bytes && is_voice_clip(*bytes)) co_return std::move(*bytes);
  }
  Net* net = _net.get();
  if (!net) co_return std::string();
  const std::string url = Config::base() + "/api/tts?t=" + qv::net::encode_query_value(text) +
                          "&v=" + qv::net::encode_query_value(voice_name) + "&r=" + std::string(VOICE_REV);
  Net::Bytes reply = co_await net->get_bytes(url, Approval::No, FETCH_TIMEOUT_S);
  if (reply.status != 200 || !is_voice_clip(reply.bytes)) co_return std::string();
  // Written whole or not at all, so a clip cut short by a crash is never played from the cache.
  if (auto written = qv::io::write_file_atomic(path, reply.bytes); !written)
    qv::log_warning("voice", "הקטע לא נשמר במטמון: {}", written.error().message);
  co_return std::move(reply.bytes);
}

qv::Task<> Voice::preload_all(std::vector<std::string> texts, std::string voice_name) {
  for (const std::string& text : texts)
    co_await fetch(text, voice_name);
}

qv::Task<> Voice::say(std::string text, std::string voice_name) {
  co_await _begin_say(std::move(text), std::move(voice_name)).started;
}

Voice::Begun Voice::_begin_say(std::string text, std::string voice_name) {
  if (!_enabled || trim(text).empty()) return {};
  if (!_current.text.empty() && _current.text == text && _current.voice == voice_name) {
    ++_deduped;
    _add_event(text, How::Deduped);
    return {_current.play, {}};
  }
  const std::uint64_t seq = ++_seq;
  const std::uint64_t play = ++_plays;
  _queue.clear();
  // NOTE: the player goes on sounding the old text until the new one is ready and replaces it; only the
  // playing flag drops now, so the old text's natural end is not taken for the new one's.
  _sounding = 0;
  _loading = play;
  _current = {text, voice_name, play};
  // Whoever waits on the text this one replaces is done with it.
  _changed.emit();
  return {play, _play(seq, play, std::move(text), std::move(voice_name))};
}

qv::Task<> Voice::say_queue(std::string text, std::string voice_name) {
  if (!_enabled || trim(text).empty()) co_return;
  // A text still being fetched is as busy as one that plays: else this one would start first and then be cut
  // off when that one arrives.
  if (_sounding || _loading || !_queue.empty()) {
    _add_event(text, How::Queued);
    _queue.push_back({std::move(text), std::move(voice_name)});
    co_return;
  }
  const std::uint64_t play = ++_plays;
  _loading = play;
  co_await _play(_seq, play, std::move(text), std::move(voice_name));
}

qv::Task<> Voice::say_wait(std::string text, std::string voice_name) {
  // NOTE: the fetch runs on by itself; the wait ends as soon as the text is over, also while its clip is
  // still on the way (a newer say() or a stop() drops it).
  const Begun begun = _begin_say(std::move(text), std::move(voice_name));
  while (_is_live(begun.play))
    co_await _changed;
}

qv::Task<> Voice::_play(std::uint64_t seq, std::uint64_t play, std::string text, std::string voice_name) {
  if (seq != _seq) co_return;
  _loading = play;
  std::error_code ec;
  const bool was_cached = std::filesystem::exists(cache_path(cut_text(text), voice_name), ec);
  std::string bytes = co_await fetch(text, voice_name);
  // A later say() or a stop() came while the clip was on its way.
  if (seq != _seq || _loading != play) co_return;
  _loading = 0;
  if (!bytes.empty() && _start_player(std::move(bytes))) {
    _sounding = play;
    _add_event(text, was_cached ? How::Cached : How::Played);
    spoken.emit(text, voice_name, static_cast<int>(_player->duration_s() * 1000));
    co_return;
  }
  if (_current.play == play) _current = {};
  _add_event(text, How::Silent);
  spoken.emit(text, voice_name, 0);
  finished.emit();
  _changed.emit();
  _go_on();
}

bool Voice::_start_player(std::string bytes) {
  if (!_player) return false;
  if (auto opened = _player->open_bytes(std::move(bytes)); !opened) {
    qv::log_warning("voice", "הקטע לא מתפענח: {}", opened.error().message);
    return false;
  }
  _player->play();
  // Without an audio server nothing starts, and nothing would ever end it.
  return _player->is_playing();
}

void Voice::_player_finished() {
  // A text superseded by a say() whose clip is still on its way may end by itself meanwhile: not ours.
  if (!_sounding) return;
  const std::uint64_t play = std::exchange(_sounding, 0);
  if (_current.play == play) _current = {};
  finished.emit();
  _changed.emit();
  _go_on();
}

void Voice::_go_on() {
  if (_sounding || _loading || _queue.empty()) return;
  Pending next = std::move(_queue.front());
  _queue.pop_front();
  const std::uint64_t play = ++_plays;
  _loading = play;
  // Not awaited: it reports through spoken and finished like any text.
  _play(_seq, play, std::move(next.text), std::move(next.voice));
}

void Voice::stop() {
  _current = {};
  ++_seq;
  _queue.clear();
  _sounding = 0;
  _loading = 0;
  if (_player) _player->stop();
  _changed.emit();
}

void Voice::set_place(std::string_view base, std::string_view overlay) {
  _place_base = clean_place(base);
  _place_overlay = clean_place(overlay);
}

std::string Voice::place() const {
  if (_place_overlay.empty()) return _place_base;
  return _place_base + std::string(PLACE_SEPARATOR) + _place_overlay;
}

}  // namespace qavrin
