// Voice: speaks Hebrew texts with the server's text-to-speech, one MP3 per text and voice, kept in the voice
// cache ("tts" in the user-data folder) and played on one player of its own.
//
// `say` replaces whatever was asked for before; `say_queue` waits its turn behind what plays, is being
// fetched or is queued; `stop` silences at once. A sequence number advances with every `say` and `stop`, and
// a fetch that ends under an older number is dropped without a sound, so a slow reply never plays over a
// newer text. A text the server cannot voice (no connection, another status, a short or non-MP3 reply) is
// silent: `spoken` comes with 0 ms and `finished` follows at once, and the queue goes on.
//
// The Voice also holds the place string, where in the app a text was spoken, which goes with every text
// correction.
//
//   voice->set_services({.net = net});
//   shell->add_child(std::move(voice));
//   co_await voice->say("יאללה");
#pragma once

#include <cstdint>
#include <deque>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "engine/core/node.h"
#include "engine/core/signal.h"
#include "engine/core/task.h"
#include "shell/services.h"

namespace qv::audio {
class Mp3Player;
}

namespace qavrin {

class Net;

class Voice : public qv::Node {
 public:
  // The revision of the server's voices: sent with every request and the first part of every cache key.
  static constexpr std::string_view VOICE_REV = "d1";
  static constexpr std::string_view DEFAULT_VOICE = "school";
  static constexpr std::string_view CACHE_FOLDER = "tts";
  // A reply must be longer than this to be a voice; shorter ones are error pages or empty clips.
  static constexpr std::size_t MIN_CLIP_BYTES = 1000;
  // What the server speaks at most; a longer text is cut before it goes into the URL and the cache key.
  static constexpr std::size_t MAX_TEXT_CODE_POINTS = 500;
  static constexpr double FETCH_TIMEOUT_S = 20.0;
  static constexpr std::size_t EVENTS_KEPT = 100;
  static constexpr std::size_t PLACE_PIECE_CODE_POINTS = 40;
  static constexpr std::string_view PLACE_SEPARATOR = " · ";
  static constexpr std::string_view DEFAULT_PLACE_BASE = "האפליקציה · מסך הבית";

  enum class How {
    Queued,   // waiting behind another text
    Played,   // fetched from the server now, then started
    Cached,   // started from the voice cache
    Silent,   // no sound could be had for it
    Deduped,  // the same text and voice as the current one: suppressed
  };
  // "queued", "played", "cached", "silent", "deduped".
  static std::string_view word(How how);

  struct Event {
    std::string text;
    How how;
  };

  Voice();
  ~Voice() override;

  // Set before the node joins the tree: its net fetches the spoken texts.
  void set_services(const Services& services);
  Net* net() const;

  bool enabled() const { return _enabled; }
  // Speech on or off; turning it off does not silence what plays (the settings call stop() for that).
  void set_enabled(bool on) { _enabled = on; }

  // How many say() calls were suppressed as repeats of the current text.
  int deduped() const { return _deduped; }
  // The last EVENTS_KEPT events, oldest first.
  const std::deque<Event>& events() const { return _events; }
  void clear_events() { _events.clear(); }

  // Speak now, replacing whatever was asked for before; returns once the text has started, turned out
  // silent or been superseded. Nothing while disabled or for a blank text.
  qv::Task<> say(std::string text, std::string voice_name = std::string(DEFAULT_VOICE));
  // Speak after the texts playing, being fetched or waiting, or now when there are none.
  qv::Task<> say_queue(std::string text, std::string voice_name = std::string(DEFAULT_VOICE));
  // Start the text as say() does and return once it is over: finished, silent, stopped, or dropped for a
  // newer say(). A repeat of the current text waits for that one. Returns at once when nothing is spoken.
  qv::Task<> say_wait(std::string text, std::string voice_name = std::string(DEFAULT_VOICE));
  // Fetches each text into the voice cache, one after the other, without playing or adding events.
  qv::Task<> preload_all(std::vector<std::string> texts, std::string voice_name = std::string(DEFAULT_VOICE));
  // The MP3 of a text from the cache or the server; empty when there is none.
  qv::Task<std::string> fetch(std::string text, std::string voice_name = std::string(DEFAULT_VOICE));
  // Silence at once and forget the current text and the queue. No `finished`.
  void stop();

  // The current text: that of the last say(), until it ends, turns out silent or is stopped; empty for none.
  const std::string& current_text() const { return _current.text; }
  bool is_playing() const { return _sounding != 0; }
  // A text being fetched to be played.
  bool is_fetching() const { return _loading != 0; }
  std::size_t queued() const { return _queue.size(); }
  qv::audio::Mp3Player* player() const { return _player; }

  // Both parts are cleaned: each " · "-separated piece trimmed, line breaks turned to spaces, runs of
  // spaces made one, empty pieces dropped, the rest cut to PLACE_PIECE_CODE_POINTS.
  void set_place(std::string_view base, std::string_view overlay = {});
  // The base, then " · " and the overlay when there is one.
  std::string place() const;
  const std::string& place_base() const { return _place_base; }
  const std::string& place_overlay() const { return _place_overlay; }

  // The first MAX_TEXT_CODE_POINTS code points of `text`.
  static std::string cut_text(std::string_view text);
  // The first 32 hex digits of SHA-256 of "d1|<voice>|<text>", then ".mp3" (for a text already cut).
  static std::string cache_name(std::string_view text, std::string_view voice_name);
  // Where the clip of a text would be kept.
  static std::filesystem::path cache_path(std::string_view text, std::string_view voice_name);

  // A text started (ms: its length, whole milliseconds) or turned out silent (ms 0).
  qv::Signal<std::string, std::string, int> spoken;
  // A text ended, or turned out silent.
  qv::Signal<> finished;

 protected:
  void enter_tree() override;

 private:
  struct Current {
    std::string text;
    std::string voice;
    std::uint64_t play = 0;
  };
  struct Pending {
    std::string text;
    std::string voice;
  };

  // What say() starts: the play that speaks the text (the current one for a repeat; 0 when none does) and
  // the fetch that ends once the text has started, turned out silent or been dropped (none for a repeat).
  struct Begun {
    std::uint64_t play = 0;
    qv::Task<> started;
  };
  Begun _begin_say(std::string text, std::string voice_name);
  // Fetches and starts one text as play `play` under sequence number `seq`.
  qv::Task<> _play(std::uint64_t seq, std::uint64_t play, std::string text, std::string voice_name);
  bool _is_live(std::uint64_t play) const { return play != 0 && (_loading == play || _sounding == play); }
  bool _start_player(std::string bytes);
  void _player_finished();
  void _go_on();
  void _add_event(const std::string& text, How how);

  qv::Weak<Net> _net;
  qv::audio::Mp3Player* _player = nullptr;  // own child
  bool _enabled = true;
  int _deduped = 0;
  std::deque<Event> _events;
  std::deque<Pending> _queue;
  Current _current;
  std::uint64_t _seq = 0;
  std::uint64_t _plays = 0;     // the last play id handed out
  std::uint64_t _loading = 0;   // the play being fetched, 0 for none
  std::uint64_t _sounding = 0;  // the play on the player (the playing flag), 0 for none
  // Whenever a play stops being fetched or sounding for any reason but starting: what say_wait watches.
  qv::Signal<> _changed;
  std::string _place_base{DEFAULT_PLACE_BASE};
  std::string _place_overlay;
};

}  // namespace qavrin
