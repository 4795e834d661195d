// GameApi: everything a game gets from the launcher. A game arrives in a pack and knows nothing of the Shell;
// through its GameApi it learns who is playing, speaks with the app's voice, gets dolls, what the party kit
// needs, update notices and the invitation ticket that brought it up, and asks to be closed.
//
// The Shell makes one per running game, names it "GameApi", fills it, adds it as its own child (so it keeps
// running while a landscape game waits paused) and hands it to the game node before that joins the tree. It
// is freed right after the game node when the game closes; a coroutine of it (a doll build, a spoken wait)
// ends with it and never resumes into a freed GameApi.
//
//   api->exit_requested.connect(*this, [this] { _close_game(); });  // in the Shell
//   game->set_api(api);
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/json.h"
#include "engine/core/node.h"
#include "engine/core/signal.h"
#include "engine/core/task.h"
#include "shell/services.h"

namespace qavrin {

class GameApi : public qv::Node {
 public:
  static constexpr const char* DEFAULT_VOICE = "school";
  static constexpr const char* PLACEHOLDER_FOLDER = "kit/placeholder/";

  GameApi();
  ~GameApi() override;

  // --- set by the Shell when it opens the game -----------------------------------------------------------
  std::string game_id;
  // The version line at the moment the game opened; a game may show it.
  std::string version;
  // The accepted invitation's party ticket ({"k", "s", "g"}), or an empty object. The game reads it once and
  // empties it.
  qv::Json party_ticket = qv::Json::object();
  // The Shell's services; the game reads the session, the voice, the hub and the live client.
  void set_services(const Services& services);
  Session* session() const;
  Voice* voice() const;
  Hub* hub() const;
  Live* live() const;

  // --- set by the game -----------------------------------------------------------------------------------
  // While not empty, the overlay word of the place string.
  std::string place_detail;

  // {"logged_in", "pid", "name", "ch", "gombi"}: the signed-in player, else false and empty texts.
  qv::Json me() const;

  // The voice calls do nothing without a voice.
  void say(std::string text, std::string voice_name = DEFAULT_VOICE);
  void say_queue(std::string text, std::string voice_name = DEFAULT_VOICE);
  // Returns when the text has ended (at once when it is not spoken at all).
  qv::Task<> say_wait(std::string text, std::string voice_name = DEFAULT_VOICE);
  // Fetches the texts into the voice cache, one after the other, without playing.
  qv::Task<> preload_voice(std::vector<std::string> texts, std::string voice_name = DEFAULT_VOICE);

  // The player's lumi balance as the family hub has it; -1 without a hub or before a balance came.
  int lumi() const;
  // "kit/placeholder/<file>", the app file of a placeholder character model; empty for a name that is empty
  // or holds "/", "\" or "..", so a game can never reach outside that folder.
  static std::string placeholder(std::string_view file);

  // A doll built on the live client, and what that build reported ({"events", "failed", "mask_mismatch",
  // "hidden"}); `doll` is null when the build failed.
  struct DollBuild {
    std::unique_ptr<qv::Node> doll;
    qv::Json report = qv::Json::object();
  };
  // `request` is {"me": the hub's me record} for the player's doll, {"player": the room player} for
  // another's; the builder derives the look from it, and binds itself to `live` (co_await qv::bind(live)) so
  // it ends with the live client.
  using DollBuilder = std::function<qv::Task<DollBuild>(Live& live, qv::Json request)>;
  // Builds dolls; empty until the app has a doll builder, and then no doll is made.
  DollBuilder on_build_doll;
  // The app's doll builder: the doll of the look the request gives, from the live client's figures.
  static qv::Task<DollBuild> live_doll(Live& live, qv::Json request);
  // The player's doll, or null: at once while the live client is absent or offline. Sets doll_report.
  qv::Task<std::unique_ptr<qv::Node>> make_doll();
  // Another room player's doll ({"kc", "hs", "hc"} are read), or null like make_doll. doll_report stays.
  qv::Task<std::unique_ptr<qv::Node>> make_doll_for(qv::Json player);
  // Empty until the first make_doll.
  const qv::Json& doll_report() const { return _doll_report; }

  // {"base": the server base, "origin": the app's origin}: where the party kit opens its room socket.
  qv::Json party_conf() const;
  // {"kc" of the me record, "ch" of the session ("unicorn" when empty), and "hs" and "hc" when the look has
  // them}: what the party room shows of the player.
  qv::Json party_look() const;

  // Stops the voice, then asks the Shell to close the game. The game's own leave button, the Shell's exit
  // button and the back key all end here.
  void exit();

  qv::Signal<> exit_requested;
  // (text, url): an update notice that arrived while the game runs.
  qv::Signal<std::string, std::string> notice;

 private:
  // The hub's me record; empty without a hub or before the record came on its connection.
  qv::Json _me_record() const;

  qv::Weak<Session> _session;
  qv::Weak<Voice> _voice;
  qv::Weak<Hub> _hub;
  qv::Weak<Live> _live;
  qv::Json _doll_report = qv::Json::object();
};

}  // namespace qavrin
