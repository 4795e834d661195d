/*
 * Gives a running game its view of the launcher: player data, speech, dolls and party data are
 * read or forwarded through weakly held services. Callers look the service up anew and test it for
 * null, so a missing one yields a fallback (empty texts, -1, a null doll) instead of a crash.
 * `set_services` therefore has to run before the answers mean anything. Doll requests and the
 * party look both start from the hub's me record, which `_me_record` reduces to an empty object
 * until it is usable.
 */
#include "shell/game_api.h"

#include <utility>

#include "kit/doll/doll.h"
#include "kit/doll/game_doll.h"
#include "kit/live.h"
#include "shell/config.h"
#include "shell/hub.h"
#include "shell/session.h"
#include "shell/voice.h"

namespace qavrin {

GameApi::GameApi() : qv::Node("GameApi") {}

GameApi::~GameApi() = default;

void GameApi::set_services(const Services& services) {
  _session = services.session;
  _voice = services.voice;
  _hub = services.hub;
  _live = services.live;
}
Session* GameApi::session() const {
  return _session.get();
}
Voice* GameApi::voice() const {
  return _voice.get();
}
Hub* GameApi::hub() const {
  return _hub.get();
}
Live* GameApi::live() const {
  return _live.get();
}

qv::Json GameApi::me() const {
  const Session* s = _session.get();
  if (!s || !s->logged_in())
    return {{"logged_in", false}, {"pid", ""}, {"name", ""}, {"ch", ""}, {"gombi", false}};
  return {{"logged_in", true},
          {"pid", s->pid()},
          {"name", s->player_name()},
          {"ch", s->ch()},
          {"gombi", s->gombi()}};
}

// Not awaited: the voice speaks on by itself.
void GameApi::say(std::string text, std::string voice_name) {
  if (Voice* v = _voice.get()) v->say(std::move(text), std::move(voice_name));
}

void GameApi::say_queue(std::string text, std::string voice_name) {
  if (Voice* v = _voice.get()) v->say_queue(std::move(text), std::move(voice_name));
}

qv::Task<> GameApi::say_wait(std::string text, std::string voice_name) {
  Voice* v = _voice.get();
  if (!v) co_return;
  co_await v->say_wait(std::move(text), std::move(voice_name));
}

qv::Task<> GameApi::preload_voice(std::vector<std::string> texts, std::string voice_name) {
  Voice* v = _voice.get();
  if (!v) co_return;
  co_await v->preload_all(std::move(texts), std::move(voice_name));
}

int GameApi::lumi() const {
  const Hub* hub = _hub.get();
  // -1 keeps "not known" apart from a real balance of 0.
  return hub ? hub->lumi() : -1;
}

std::string GameApi::placeholder(std::string_view file) {
  // Any ".." is refused, even inside a name: "fox.glb" gives "kit/placeholder/fox.glb", while
  // "a..b" gives an empty string. An embedded NUL is refused too, since a C file call would cut
  // the path there.
  if (file.empty() || file.find('/') != std::string_view::npos || file.find('\\') != std::string_view::npos ||
      file.find("..") != std::string_view::npos || file.find('\0') != std::string_view::npos)
    return {};
  return std::string(PLACEHOLDER_FOLDER) + std::string(file);
}

qv::Json GameApi::_me_record() const {
  const Hub* hub = _hub.get();
  // The result is an object in every case, so callers can look up keys without checking its type.
  if (!hub || !hub->me_ok() || !hub->me_data().is_object()) return qv::Json::object();
  return hub->me_data();
}

qv::Task<std::unique_ptr<qv::Node>> GameApi::make_doll() {
  Live* live = _live.get();
  // An empty `std::function` throws when called, so it is tested here. Leaving early keeps the
  // report of the previous build.
  if (!live || live->offline() || !on_build_doll) co_return nullptr;
  // NOTE: a copy in this frame: the builder may be a lambda coroutine, whose captures live in the closure,
  // and the closure must outlive the build even if on_build_doll is replaced meanwhile.
  DollBuilder build = on_build_doll;
  qv::Json request = qv::Json::object();
  request["me"] = _me_record();
  DollBuild built = co_await build(*live, std::move(request));
  // Only reached while this GameApi lives: the coroutine is bound to it and ends with it.
  _doll_report = std::move(built.report);
  co_return std::move(built.doll);
}

qv::Task<std::unique_ptr<qv::Node>> GameApi::make_doll_for(qv::Json player) {
  Live* live = _live.get();
  if (!live || live->offline() || !on_build_doll) co_return nullptr;
  // Copied into the frame for the same reason as in `make_doll`.
  DollBuilder build = on_build_doll;
  qv::Json request = qv::Json::object();
  request["player"] = std::move(player);
  DollBuild built = co_await build(*live, std::move(request));
  // `built.report` is dropped here, so `doll_report` keeps describing the player's own doll.
  co_return std::move(built.doll);
}

qv::Task<GameApi::DollBuild> GameApi::live_doll(Live& live, qv::Json request) {
  qv::Task<doll::GameDoll> build = doll::build_game_doll(live, std::move(request));
  doll::GameDoll built = co_await std::move(build);
  co_return DollBuild{std::move(built.doll), std::move(built.report)};
}

qv::Json GameApi::party_conf() const {
  return {{"base", Config::base()}, {"origin", std::string(Config::ORIGIN)}};
}

qv::Json GameApi::party_look() const {
  const qv::Json record = _me_record();
  const Session* s = _session.get();
  std::string ch = s ? s->ch() : "";
  qv::Json look = {{"kc", record.contains("kc") && record["kc"].is_string() ? record["kc"] : qv::Json("")},
                   {"ch", ch.empty() ? "unicorn" : ch}};
  const qv::Json doll_look = doll::Doll::look_from_me(record);
  // A missing "hair" reads as "" through the default, so missing and empty both leave "hs" out.
  if (doll_look.value("hair", qv::Json("")) != qv::Json("")) look["hs"] = doll_look["hair"];
  // The type is tested before `get<int>` converts. Colour 0 is kept, while -1 leaves "hc" out.
  if (doll_look.contains("hair_c") && doll_look["hair_c"].is_number_integer() &&
      doll_look["hair_c"].get<int>() >= 0) {
    look["hc"] = doll_look["hair_c"];
  }
  return look;
}

void GameApi::exit() {
  // The voice is not owned here and would speak on after the game closes, so it is stopped before
  // listeners hear the request.
  if (Voice* v = _voice.get()) v->stop();
  exit_requested.emit();
}

}  // namespace qavrin
