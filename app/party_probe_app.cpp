// The app with a test game and a driver, for the test that runs several copies of it against one server (see
// party_probe_test.cpp). The game ("games/probe/game", the entry of the test pack "probe") is a party game
// reduced to its lobby: it joins a room as host, as invited guest or as finder, and once the room starts it
// sends its position and a quick phrase. The driver ("--probe=ROLE") plays the child: it opens an account
// from the device's guest identity, befriends the other copy over the hub, opens the game or answers its
// invitation card, presses Start. Both print "[probe] ..." lines that the test waits for; the driver quits
// with 0 when its role is played out and with 1 on the first thing that goes wrong or at its time limit.
//
// With "--probe-game=lava" the host and the guest play the real lava game instead: the host opens the game
// from its party entry and invites its friends from the lobby, the guest's yes opens the game in that room,
// both play the first level (with "--drive" the bot steering plays for each child), each watches the other's
// actor move by the room's records, and each ends with a verdict line once it has won.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <glm/vec2.hpp>
#include <glm/vec3.hpp>

#include "engine/core/json.h"
#include "engine/core/log.h"
#include "engine/core/node.h"
#include "engine/core/scene_tree.h"
#include "engine/core/script_registry.h"
#include "engine/core/task.h"
#include "engine/os/args.h"
#include "engine/ui/canvas_layer.h"
#include "games/lava/course_view.h"
#include "games/lava/game.h"
#include "kit/party/lobby.h"
#include "kit/party/lobby_model.h"
#include "kit/party/party_entry.h"
#include "kit/party/party_session.h"
#include "shell/game_api.h"
#include "shell/game_node.h"
#include "shell/hub.h"
#include "shell/hub_party.h"
#include "shell/invites.h"
#include "shell/run_mode.h"
#include "shell/session.h"
#include "shell/shell.h"

namespace qavrin {
namespace {

constexpr std::string_view TAG = "probe";
constexpr std::string_view GAME_ID = "probe";
constexpr std::string_view ENTRY = "games/probe/game";
constexpr std::string_view DRIVER_SCRIPT = "test/probe_driver";
// Where the host stands once the room started, and the phrase it says; the guest reports what it heard.
constexpr double POS_X = 1.5;
constexpr double POS_Z = -2.25;
constexpr int PHRASE = 2;
constexpr double DRIVER_LIMIT_S = 120.0;
constexpr std::string_view PASSWORD = "4827";
// The lava game: a whole level of play on the software rasteriser, two copies at once.
constexpr std::string_view LAVA_ID = "lava";
constexpr double LAVA_LIMIT_S = 330.0;
constexpr std::string_view VERDICT = "LAVAPARTY";
// The other child counts as seen moving once this many of its records came, spread over this many metres,
// and its actor here followed them that far.
constexpr int SEEN_RECORDS = 8;
constexpr double SEEN_MOVE_M = 3.0;
// How far off a finish stone's rim the other's last record may lie when this copy wins (its actor smooths).
constexpr double ARRIVED_SLACK_M = 1.0;
// How long a winner stays in the room, still sending its records, so that the other hears its arrival.
constexpr double LINGER_S = 2.0;

// ---- the game

class ProbeGame : public qv::Node, public GameNode {
 public:
  // Set by the driver before it opens the game: "find" looks for a room, anything else opens one through the
  // hub inviting `invitees`. A game opened by an invitation's ticket joins that room whatever these say.
  static inline std::string role;
  static inline std::vector<std::string> invitees;

  ProbeGame() : qv::Node("ProbeGame") {}

  void set_api(GameApi* api) override { _api = qv::Weak<GameApi>(api); }
  qv::Node* lobby() const override { return _lobby.get(); }
  std::string state() const override { return _started ? "play" : "menu"; }

  Lobby* lobby_screen() const { return _lobby.get(); }
  PartySession* party() const { return _party.get(); }

 protected:
  void ready() override {
    GameApi* api = _api.get();
    if (!api) {
      qv::log_warning(TAG, "fail: the game has no GameApi");
      return;
    }
    _hub = std::make_unique<HubParty>(api->hub(), api->session());
    auto* layer = add_child(std::make_unique<qv::ui::CanvasLayer>(10, "ProbeLayer"));
    const qv::Json ticket = api->party_ticket;
    api->party_ticket = qv::Json::object();
    const bool by_ticket = ticket.is_object() && !ticket.empty();
    auto lobby = std::make_unique<Lobby>();
    // Only the child who opens the room hosts it; a guest and a finder learn the host from the room.
    lobby->setup({{"id", GAME_ID}, {"name", "משחק בדיקה"}, {"min", 2}, {"max", 4}, {"bots", false}},
                 !by_ticket && role != "find");
    lobby->live = qv::Weak<Live>(api->live());
    _lobby = qv::Weak<Lobby>(layer->add_child(std::move(lobby)));

    auto party = std::make_unique<PartySession>();
    party->hub = qv::Weak<PartyHub>(_hub.get());
    party->game_id = std::string(GAME_ID);
    party->conf = api->party_conf();
    party->look = api->party_look();
    _party = qv::Weak<PartySession>(add_child(std::move(party)));
    _lobby->attach_party(_party.get());
    _lobby->model().changed.connect(*this, [this] { _on_model(); });
    _lobby->start_requested.connect(*this, [this](const qv::Json& cfg) { _on_start(cfg); });
    _party->remote_pos.connect(*this, [this](int i, const qv::Json& p) { _on_pos(i, p); });
    _party->remote_say.connect(*this, [](int i, int k) { qv::log_info(TAG, "say from {} k={}", i, k); });
    _party->notice.connect(*this, [](const std::string& text) { qv::log_info(TAG, "notice {}", text); });

    if (by_ticket) {
      qv::log_info(TAG, "joins by ticket");
      _party->begin_guest(ticket);
    } else if (role == "find") {
      qv::log_info(TAG, "finds a room");
      _party->begin_find();
    } else {
      qv::log_info(TAG, "opens a room for {} invitees", invitees.size());
      _party->begin_open(invitees);
    }
  }

  void process(double dt_s) override {
    PartySession* party = _party.get();
    if (!_started || !party || !_sends) return;
    party->send_pos(dt_s, {POS_X, 0, POS_Z}, 0.5, 1, false);
    if (!_said) {
      _said = true;
      party->say(PHRASE);
    }
  }

 private:
  void _on_model() {
    const int humans = _lobby->model().humans();
    if (humans == _humans) return;
    _humans = humans;
    qv::log_info(TAG, "lobby {}", humans);
  }
  void _on_start(const qv::Json& cfg) {
    if (_started) {
      qv::log_warning(TAG, "fail: a second start");
      return;
    }
    _started = true;
    PartySession* party = _party.get();
    if (party) party->started();
    _sends = party && party->me_i == party->host_i;
    const qv::Json& seed = cfg.contains("seed") ? cfg["seed"] : qv::Json();
    qv::log_info(TAG, "go seed={} me={} host={}", seed.dump(), party ? party->me_i : -1,
                 party ? party->host_i : -1);
  }
  void _on_pos(int i, const qv::Json& p) {
    if (_heard_pos) return;
    _heard_pos = true;
    const double x = p.value("x", NAN);
    const double z = p.value("z", NAN);
    qv::log_info(TAG, "pos from {} x={} z={}", i, x, z);
  }

  qv::Weak<GameApi> _api;
  std::unique_ptr<HubParty> _hub;
  qv::Weak<Lobby> _lobby;
  qv::Weak<PartySession> _party;
  int _humans = -1;
  bool _started = false;
  bool _sends = false;
  bool _said = false;
  bool _heard_pos = false;
};

// ---- the driver

std::string arg_of(std::string_view prefix) {
  return qv::os::user_args().first_with_prefix(prefix).value_or("");
}

class ProbeDriver : public qv::Node, public RunModeNode {
 public:
  ProbeDriver() : qv::Node("ProbeDriver") {}
  void set_shell(Shell* shell) override { _shell = qv::Weak<Shell>(shell); }

 protected:
  void ready() override {
    set_process_mode(qv::ProcessMode::Always);
    _role = arg_of("--probe=");
    _name = arg_of("--probe-name=");
    _friend = arg_of("--probe-friend=");
    const std::string game = arg_of("--probe-game=");
    _lava_run = game == LAVA_ID;
    if (_role != "host" && _role != "guest" && _role != "find") {
      _fail("unknown role \"" + _role + "\"");
      return;
    }
    if (!game.empty() && game != GAME_ID && !_lava_run) {
      _fail("unknown game \"" + game + "\"");
      return;
    }
    if (_lava_run && _role == "find") {
      _fail("a finder plays the test game only");
      return;
    }
    ProbeGame::role = _role;
    if (Hub* hub = _shell->hub())
      hub->social_error.connect(*this,
                                [](const std::string& code) { qv::log_info(TAG, "hub error {}", code); });
    _limit();
    _run();
  }

 private:
  qv::Task<> _limit() {
    qv::SceneTree* t = tree();
    if (!t) co_return;
    const double limit = _lava_run ? LAVA_LIMIT_S : DRIVER_LIMIT_S;
    co_await t->timer(limit, qv::ProcessMode::Always);
    _fail(fmt::format("time limit of {:.0f} s", limit));
  }

  static void print_line(const std::string& line) {
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
  }

  void _fail(const std::string& why) {
    if (_ended) return;
    _ended = true;
    qv::log_warning(TAG, "fail: {}", why);
    if (_lava_run) print_line(fmt::format("{} FAIL: {}", VERDICT, why));
    if (qv::SceneTree* t = tree()) t->quit(1);
  }
  void _done() {
    if (_ended) return;
    _ended = true;
    qv::log_info(TAG, "done");
    if (qv::SceneTree* t = tree()) t->quit(0);
  }

  // Waits a frame at a time until `holds` does; false once the run ended. Its result is always awaited in a
  // statement of its own, never inside a condition: GCC 12 miscompiles a co_await there.
  template <class F>
  qv::Task<bool> _until(F holds) {
    for (;;) {
      if (_ended || !_shell.get()) co_return false;
      if (holds()) co_return true;
      qv::SceneTree* t = tree();
      if (!t) co_return false;
      co_await t->next_frame();
    }
  }

  ProbeGame* _game() const {
    Shell* shell = _shell.get();
    return shell ? dynamic_cast<ProbeGame*>(shell->game()) : nullptr;
  }
  // The first member of the hub's roster for whom `holds` does, or null. Both accounts are new, so the roster
  // holds the other copy's account alone.
  template <class F>
  qv::Json _member(F holds) const {
    Shell* shell = _shell.get();
    Hub* hub = shell ? shell->hub() : nullptr;
    if (!hub) return nullptr;
    for (const qv::Json& m : hub->members()) {
      if (m.is_object() && holds(m)) return m;
    }
    return nullptr;
  }
  static bool is_friend(const qv::Json& m) { return m.value("friend", false); }
  static bool asks_me(const qv::Json& m) { return m.value("fr", 0) == 2; }

  qv::Task<> _run() {
    if (_role == "find") {
      co_await _find();
      co_return;
    }
    const bool opened = co_await _open_account();
    if (!opened) co_return;
    if (_role == "host") {
      co_await _host();
    } else {
      co_await _guest();
    }
  }

  // Waits for the other copy's account to show as a friend in the roster, after the request went or was
  // answered.
  qv::Task<bool> _befriended() {
    const bool befriended = co_await _until([this] { return _member(is_friend).is_object(); });
    if (befriended) qv::log_info(TAG, "friends");
    co_return befriended;
  }

  // The device's guest identity becomes an account of the app's own, and the hub joins as it.
  qv::Task<bool> _open_account() {
    const bool have_guest = co_await _until([this] { return _shell->session()->has_guest(); });
    if (!have_guest) co_return false;
    Session* session = _shell->session();
    std::string name = _name;
    std::string password(PASSWORD);
    const qv::Json opened = co_await session->open_account(std::move(name), std::move(password));
    if (opened.value("kind", std::string()) != "ok") {
      _fail("the account did not open: " + opened.dump());
      co_return false;
    }
    const bool joined = co_await _until([this] {
      Hub* hub = _shell->hub();
      return hub && hub->me_ok() && hub->joined_id() == _shell->session()->pid();
    });
    if (!joined) co_return false;
    qv::log_info(TAG, "account");
    co_return true;
  }

  qv::Task<> _host() {
    Hub* hub = _shell->hub();
    // The friend was signed in before this copy started: one search by its name finds it.
    hub->friend_found.connect(*this, [this](const qv::Json& results, const std::string&) {
      qv::log_info(TAG, "search found {}", results.size());
      if (results.is_array() && results.size() == 1 && results[0].contains("r") &&
          results[0]["r"].is_string())
        _found_r = results[0]["r"].get<std::string>();
    });
    qv::log_info(TAG, "looks for its friend");
    if (!hub->find_friend(_friend)) {
      _fail("the friend search did not leave");
      co_return;
    }
    const bool found = co_await _until([this] { return !_found_r.empty(); });
    if (!found) co_return;
    hub->invite_friend(_found_r, 2);
    const bool befriended = co_await _befriended();
    if (!befriended) co_return;
    if (_lava_run) {
      co_await _lava_host();
      co_return;
    }
    ProbeGame::invitees = {_member(is_friend).value("id", std::string())};
    std::string id(GAME_ID);
    _shell->_open_game(std::move(id));
    const bool in_lobby = co_await _until([this] { return _game() && _game()->lobby_screen(); });
    if (!in_lobby) co_return;
    // Start, pressed once the invited friend sits in the lobby (Start is locked while it is awaited).
    const bool full = co_await _until([this] {
      Lobby* lobby = _game() ? _game()->lobby_screen() : nullptr;
      PartySession* party = _game() ? _game()->party() : nullptr;
      return lobby && party && lobby->model().humans() == 2 && party->pending_count() == 0 &&
             lobby->start_button() && !lobby->start_button()->is_disabled() && !lobby->start_button()->locked;
    });
    if (!full) co_return;
    qv::log_info(TAG, "presses start");
    _game()->lobby_screen()->start_button()->pressed.emit();
    const bool going = co_await _until([this] { return _game() && _game()->party()->go_received(); });
    if (!going) co_return;
    // The host stays in the room, sending, until the test has heard the guest and ends this copy.
  }

  qv::Task<> _guest() {
    Hub* hub = _shell->hub();
    // The host's request: taken as soon as the roster shows it.
    const bool asked = co_await _until([this] { return _member(asks_me).is_object(); });
    if (!asked) co_return;
    hub->answer_friend_request(_member(asks_me).value("id", std::string()), Answer::Yes);
    const bool befriended = co_await _befriended();
    if (!befriended) co_return;

    Invites* invites = _shell->invites();
    const std::string_view game_id = _lava_run ? LAVA_ID : GAME_ID;
    std::string tag;
    const bool card = co_await _until([&] {
      for (const auto& [t, c] : invites->_cards()) {
        if (c.game == game_id) {
          tag = t;
          return true;
        }
      }
      return false;
    });
    if (!card) co_return;
    qv::log_info(TAG, "invitation card");
    invites->_answer(tag, Answer::Yes);
    if (_lava_run) {
      // The ticket opens the game straight into the host's room, seated as a guest (the host may start the
      // room within the same frame: the lobby may be gone already).
      const bool in_room = co_await _until([this] {
        lava::Game* g = _lava();
        const PartySession* p = g ? g->party() : nullptr;
        return p && p->me_i >= 0 && p->host_i >= 0 && p->host_i != p->me_i;
      });
      if (!in_room) co_return;
      qv::log_info(TAG, "lava room as guest");
      co_await _play_lava();
      co_return;
    }
    const bool in_game = co_await _until([this] { return _game() && _game()->party(); });
    if (!in_game) co_return;
    qv::log_info(TAG, "game opened by its ticket");
    co_await _hear_the_host();
  }

  qv::Task<> _hear_the_host() {
    // The game prints what it hears; the driver ends the run once both the position and the phrase came.
    PartySession* party = _game()->party();
    party->remote_pos.connect(
        *this, [this, party](int i, const qv::Json&) { _heard_pos = _heard_pos || i == party->host_i; });
    party->remote_say.connect(*this, [this, party](int i, int k) {
      _heard_say = _heard_say || (i == party->host_i && k == PHRASE);
    });
    const bool heard = co_await _until([this] { return _heard_pos && _heard_say; });
    if (!heard) co_return;
    _done();
  }

  // ---- the lava game

  lava::Game* _lava() const {
    Shell* shell = _shell.get();
    return shell ? dynamic_cast<lava::Game*>(shell->game()) : nullptr;
  }
  Lobby* _lava_lobby() const {
    lava::Game* g = _lava();
    return g ? dynamic_cast<Lobby*>(g->lobby()) : nullptr;
  }

  qv::Task<> _lava_host() {
    std::string id(LAVA_ID);
    _shell->_open_game(std::move(id));
    const bool at_entry = co_await _until([this] { return _lava() && _lava()->entry(); });
    if (!at_entry) co_return;
    qv::log_info(TAG, "lava entry");
    if (auto* entry = dynamic_cast<PartyEntry*>(_lava()->entry())) entry->open_requested.emit();
    // The room is the hub's once its invitation id came with the ticket; only then can friends be invited.
    const bool in_room = co_await _until([this] {
      lava::Game* g = _lava();
      PartySession* p = g ? g->party() : nullptr;
      return _lava_lobby() && p && p->active() && p->me_i >= 0 && !p->invite_s.empty();
    });
    if (!in_room) co_return;
    qv::log_info(TAG, "lava room, invites its friends");
    _lava_lobby()->model().set_invite_friends(true);
    const bool full = co_await _until([this] {
      Lobby* lobby = _lava_lobby();
      PartySession* party = _lava() ? _lava()->party() : nullptr;
      return lobby && party && lobby->model().humans() == 2 && party->pending_count() == 0 &&
             lobby->start_button() && !lobby->start_button()->is_disabled() && !lobby->start_button()->locked;
    });
    if (!full) co_return;
    qv::log_info(TAG, "presses start");
    _lava_lobby()->start_button()->pressed.emit();
    co_await _play_lava();
  }

  // The networked level, from its build to the win: the other child's records arrive and move its actor
  // here, and the win waits for its arrival.
  qv::Task<> _play_lava() {
    const bool built = co_await _until([this] {
      lava::Game* g = _lava();
      return g && (g->state() == "ready" || g->state() == "play");
    });
    if (!built) co_return;
    lava::Game* g = _lava();
    PartySession* party = g->party();
    if (!party || !party->go_received() || g->remotes.size() != 1 || !g->bots.empty() || !g->view()) {
      _fail(fmt::format("the level started with {} remote players and {} bots{}", g->remotes.size(),
                        g->bots.size(), party && party->go_received() ? "" : ", not from the room"));
      co_return;
    }
    if (!g->auto_drive) {
      _fail("nobody plays for this child: the game was not started with --drive");
      co_return;
    }
    const int other = g->remotes.begin()->first;
    qv::log_info(TAG, "lava level={} me={} host={} other={}", g->level_idx, party->me_i, party->host_i,
                 other);
    party->remote_pos.connect(*this, [this, other](int i, const qv::Json& r) {
      if (i != other || !r.is_object()) return;
      const double x = r.value("x", NAN), z = r.value("z", NAN);
      if (!std::isfinite(x) || !std::isfinite(z)) return;
      if (_records == 0) _first = {x, z};
      ++_records;
      _last = {x, z};
      _last_arrived = r.value("a", 0) == 1;
      _spread = std::max(_spread, std::hypot(x - _first.x, z - _first.y));
    });
    const lava::Actor* seen = g->remotes.begin()->second.actor.get();
    const glm::vec3 from = seen ? seen->position() : glm::vec3(0);
    auto actor_of_other = [this, other]() -> const lava::Actor* {
      lava::Game* game = _lava();
      if (!game) return nullptr;
      auto it = game->remotes.find(other);
      return it == game->remotes.end() ? nullptr : it->second.actor.get();
    };
    // Ends as soon as the other was seen moving, or when waiting for it makes no more sense.
    const bool watched = co_await _until([&] {
      const lava::Actor* a = actor_of_other();
      if (!a || _lava()->state() == "won") return true;
      const glm::vec3 p = a->position();
      _moved = std::max(_moved, static_cast<double>(std::hypot(p.x - from.x, p.z - from.z)));
      return _records >= SEEN_RECORDS && _spread >= SEEN_MOVE_M && _moved >= SEEN_MOVE_M;
    });
    if (!watched) co_return;
    if (!actor_of_other()) {
      _fail("the other child left the level before it was seen moving");
      co_return;
    }
    if (_records < SEEN_RECORDS || _moved < SEEN_MOVE_M) {
      _fail(fmt::format("the other child was not seen moving before the win ({} records, {:.1f} m)", _records,
                        _moved));
      co_return;
    }
    qv::log_info(TAG, "sees the other move records={} spread={:.1f} moved={:.1f}", _records, _spread, _moved);

    const bool won = co_await _until([this] { return _lava() && _lava()->state() == "won"; });
    if (!won) co_return;
    g = _lava();
    // The win waited for the other's arrival: its last record says so, and puts it on a finish stone.
    const lava::CourseView* view = g->view();
    double off = INFINITY;
    for (int s = 0; view && s < view->stone_count(); ++s) {
      if (!g->_is_exit(s)) continue;
      const auto k = static_cast<std::size_t>(s);
      off = std::min(off, std::hypot(_last.x - view->sx[k], _last.y - view->sz[k]) - view->sr[k]);
    }
    if (!_last_arrived || off > ARRIVED_SLACK_M) {
      _fail(fmt::format("won before the other arrived (its arrival flag {}, {:.1f} m off a finish stone)",
                        _last_arrived ? 1 : 0, off));
      co_return;
    }
    if (!g->me_on) {
      _fail("won without standing on a finish stone");
      co_return;
    }
    _ended = true;
    qv::log_info(TAG, "done");
    print_line(fmt::format("{} PASS level={} time={:.1f} falls={} records={}", VERDICT, g->level_idx,
                           g->elapsed, g->falls, _records));
    // Still in the room for a moment: the game keeps sending its records after its win.
    qv::SceneTree* t = tree();
    if (!t) co_return;
    co_await t->timer(LINGER_S, qv::ProcessMode::Always);
    if (qv::SceneTree* tt = tree()) tt->quit(0);
  }

  qv::Task<> _find() {
    std::string id(GAME_ID);
    _shell->_open_game(std::move(id));
    const bool in_lobby = co_await _until([this] { return _game() && _game()->lobby_screen(); });
    if (!in_lobby) co_return;
    // Caught as the room's state comes: the other finder may leave within the same frame as it came.
    LobbyModel& model = _game()->lobby_screen()->model();
    PartySession* party = _game()->party();
    auto check = [this, &model, party] {
      if (_met.empty() && model.humans() == 2)
        _met = fmt::format("finder me={} players={}", party->me_i,
                           party->last_lob.value("who", qv::Json::array()).size());
    };
    model.changed.connect(*this, check);
    check();
    const bool met = co_await _until([this] { return !_met.empty(); });
    if (!met) co_return;
    qv::log_info(TAG, "{}", _met);
    _done();
  }

  qv::Weak<Shell> _shell;
  std::string _role;
  std::string _name;
  std::string _friend;
  std::string _found_r;
  std::string _met;
  bool _heard_pos = false;
  bool _heard_say = false;
  bool _ended = false;
  // The lava run: what this copy heard of the other child.
  bool _lava_run = false;
  int _records = 0;
  glm::dvec2 _first{0}, _last{0};  // (x, z)
  bool _last_arrived = false;
  double _spread = 0;
  double _moved = 0;
};

const bool registered_game = qv::scripts().add<ProbeGame>(std::string(ENTRY));
const bool registered_driver = qv::scripts().add<ProbeDriver>(std::string(DRIVER_SCRIPT));
const bool registered_mode = RunModes::add_test_mode(
    {.script = std::string(DRIVER_SCRIPT),
     .options = {{.name = "probe",
                  .value = qv::os::OptionValue::Required,
                  .value_name = "ROLE",
                  .help = "play a party room's host, invited guest or finder (host, guest or find)"},
                 {.name = "probe-name",
                  .value = qv::os::OptionValue::Required,
                  .value_name = "NAME",
                  .help = "with --probe: the name of the account the driver opens"},
                 {.name = "probe-friend",
                  .value = qv::os::OptionValue::Required,
                  .value_name = "NAME",
                  .help = "with --probe: the name of the other copy's account"},
                 {.name = "probe-game",
                  .value = qv::os::OptionValue::Required,
                  .value_name = "GAME",
                  .help = "with --probe=host or guest: the game the two copies play (probe or lava)"}},
     // The lava game plays wide.
     .wide_window = [](const qv::os::Args& args) { return args.value_or("probe-game", "") == LAVA_ID; }});

}  // namespace
}  // namespace qavrin
