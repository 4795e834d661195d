/*
 * Plays one side of a networked party of the lava game; "--mode=" picks the role. _run signs in,
 * waits for the hub and a clan, then hands over to _host, _finder or _invited, or just notes the
 * shell's state. The small getters look up game, lobby model and party link from the shell on each
 * call and give null when a link in that chain is missing, so conditions can be polled across
 * screen changes. Notes mark the phases between the checks, and a failed check ends a role early
 * only where the next step could not run.
 */
#include "shell/checks/livetest_party.h"

#include <glm/geometric.hpp>

#include <string>

#include "games/lava/actor.h"
#include "games/lava/game.h"
#include "kit/live.h"
#include "kit/party/lobby.h"
#include "kit/party/lobby_model.h"
#include "kit/party/party_entry.h"
#include "kit/party/party_session.h"
#include "shell/checks/live_token.h"
#include "shell/hub.h"
#include "shell/invites.h"
#include "shell/session.h"
#include "shell/shell.h"

namespace qavrin {
namespace {

// The check's own budget: the host role waits up to 200 s for the win alone.
constexpr double PARTY_LIMIT_S = 600.0;

}  // namespace

LivetestParty::LivetestParty() : CheckNode("LivetestParty", CheckNode::PARTY_LIVE) {
  // The timed waits of the host role add up to 563 s, 45 in _run before the hand-over and 518 in
  // _host, so 600 leaves a little room.
  set_limit_s(PARTY_LIMIT_S);
}

// Null when no game is open and also when the open one is not the lava game.
lava::Game* LivetestParty::_game() const {
  return shell() ? dynamic_cast<lava::Game*>(shell()->game()) : nullptr;
}

LobbyModel* LivetestParty::_model() const {
  lava::Game* game = _game();
  auto* lobby = game ? dynamic_cast<Lobby*>(game->lobby()) : nullptr;
  return lobby ? &lobby->model() : nullptr;
}

PartySession* LivetestParty::_party() const {
  lava::Game* game = _game();
  return game ? game->party() : nullptr;
}

// Gives -1 without a game, which keeps "no game" apart from "no remote players"; the same holds
// for _bots.
int LivetestParty::_remotes() const {
  lava::Game* game = _game();
  return game ? static_cast<int>(game->remotes.size()) : -1;
}

int LivetestParty::_bots() const {
  lava::Game* game = _game();
  return game ? static_cast<int>(game->bots.size()) : -1;
}

qv::Task<> LivetestParty::_run() {
  Shell* sh = shell();
  if (!sh || !sh->hub() || !sh->session()) {
    _check(false, "אין Hub או Session במעטפת");
    co_await _end();
    co_return;
  }
  std::string why;
  std::string tok = live_token(&why);
  _note("אסימון: " + std::to_string(tok.size()) + " תווים" + (why.empty() ? "" : " (" + why + ")"));
  // The account goes in before the hub starts, as the join depends on it.
  sh->session()->use_account_in_memory(_arg("--pid="), std::move(tok), "unicorn");
  sh->hub()->start();

  // Live assets are fetched before any game opens. Their absence is not a failure: it is noted
  // here, and _host then skips its check of the real character.
  if (Live* live = sh->live()) {
    live->set_offline(false);
    co_await live->ensure();
  }
  {
    Live* live = shell() ? shell()->live() : nullptr;
    _note(std::string("נכסים חיים: ") + (live && live->available() ? "true" : "false"));
  }
  co_await _until(
      [this] { return shell() && shell()->hub()->status() == HubStatus::Online && shell()->hub()->me_ok(); },
      15.0);
  {
    const Hub* hub = shell() ? shell()->hub() : nullptr;
    if (!_check(hub && hub->status() == HubStatus::Online && hub->me_ok(), "A מחובר ל-Hub")) {
      co_await _end();
      co_return;
    }
  }
  // A counts as a member too, so two entries mean one other person.
  const auto clan_of_two = [this] {
    const Hub* hub = shell() ? shell()->hub() : nullptr;
    const qv::Json& ms = hub ? hub->clan().value("ms", qv::Json::array()) : qv::Json::array();
    return hub && hub->in_clan() && ms.is_array() && ms.size() >= 2;
  };
  co_await _until(clan_of_two, 10.0);
  _check(clan_of_two(), "יש לי קלאן חי עם עוד חבר (cns מהשרת)");

  const std::string mode = _arg("--mode=");
  // Branches off before the game is opened, because in this role the accepted invitation has to
  // open it.
  if (mode == "invited") {
    co_await _invited();
    co_await _end();
    co_return;
  }
  if (mode == "state") {
    co_await _pause(1.5);
    if (Shell* s = shell()) _note("state " + s->debug_state().dump());
    co_await _end();
    co_return;
  }
  if (Shell* s = shell()) s->_open_game("lava");
  co_await _until([this] { return _game() && _game()->entry(); }, 20.0);
  // A gate: _host and _finder both use _game()->entry() at once without testing for null.
  if (!_check(_game() && _game()->entry(), "הלבה נפתחה עם מסך הכניסה")) {
    co_await _end();
    co_return;
  }
  if (mode == "find") {
    co_await _finder();
  } else {
    // Any other value, an absent "--mode=" included, means the host role.
    co_await _host();
  }
  co_await _end();
}

// Opens a lobby, fills it with B, C and a bot, starts the game and plays to the win. It expects
// the entry screen that _run has just checked. Each phase needs the player counts left by the one
// before.
qv::Task<> LivetestParty::_host() {
  // Emits the entry screen's own signal, so the game reacts as it would to a player asking to open
  // a party.
  if (auto* entry = dynamic_cast<PartyEntry*>(_game()->entry())) entry->open_requested.emit();
  co_await _until([this] { return _game() && _game()->lobby() && _party(); }, 5.0);
  if (!_check(_game() && _game()->lobby() && _party() && _model(), "הלובי נפתח עם חיבור לרשת")) co_return;
  // A waiting seat can come and go between two polls, so the handler records it at each change of
  // the model and the flag stays set.
  _model()->changed.connect(*this, [this] {
    if (LobbyModel* m = _model())
      for (const LobbySlot& s : m->slots)
        if (s.wait) _saw_waiting = true;
  });
  co_await _until([this] { return _party() && _party()->active() && _party()->me_i >= 0; }, 15.0);
  _check(_party() && _party()->active() && _party()->me_i >= 0, "החיבור ללובי נפתח (wel עם כרטיס)");
  const std::string room = _party() ? _party()->invite_s : "";
  _check(room.size() == 16, "קיבלתי gvs: מזהה חדר " + room);
  // humans() includes A, so two means that B is in.
  co_await _until([this] { return _model() && _model()->humans() >= 2; }, 30.0);
  _check(_model() && _model()->humans() >= 2, "B הצטרף: מופיע אצלי במקום (שחקן)");
  _check(_saw_waiting || (_model() && _model()->humans() >= 2),
         std::string("המוזמן הופיע (גם כ'ממתין' לפני כן: ") + (_saw_waiting ? "true" : "false") + ")");
  {
    LobbyModel* m = _model();
    _check(m && m->slots[0].kind == SlotKind::Me && m->slots[1].kind == SlotKind::Stranger,
           "אני ראשון, ושחקן אחריי (דמות בלבד, בלי שם)");
    _check(m && m->host && m->can_start(), "אני מי שפתח, ו'להתחיל' פתוח");
  }
  _note("B-in-lobby");
  // Inviting friends creates an open invitation, and the checks below show that it blocks the
  // start until it is answered.
  if (LobbyModel* m = _model()) m->set_invite_friends(true);
  co_await _until([this] { return _party() && _party()->pending_count() >= 1; }, 8.0);
  _check(_party() && _party()->pending_count() >= 1,
         "הוזמן חבר מחוץ לקלאן: מחכים לו (pending=" +
             std::to_string(_party() ? _party()->pending_count() : -1) + ")");
  {
    LobbyModel* m = _model();
    _check(m && m->waiting_block && !m->can_start() && m->start_hint() == "מחכים לחברים",
           "'להתחיל' נעול והרמז: מחכים לחברים");
    bool waiting_seat = false;
    if (m)
      for (const LobbySlot& s : m->slots)
        waiting_seat = waiting_seat || s.wait;
    _check(waiting_seat, "מופיע מקום 'ממתין...' לחבר");
  }
  _note("waiting-for-C");
  // Both halves are needed: the third player is seated, and no invitation is left open.
  const auto three = [this] {
    return _model() && _model()->humans() >= 3 && _party() && _party()->pending_count() == 0;
  };
  co_await _until(three, 30.0);
  _check(three(), "C ענה והצטרף: שלושה שחקנים, ואין מי שמחכים לו");
  _check(_model() && _model()->can_start(), "אחרי שכולם ענו 'להתחיל' נפתח");
  if (LobbyModel* m = _model()) {
    // A cap of 4 with three humans leaves one seat for a bot, which is where the two remotes and
    // one bot on the track come from.
    m->set_cap(4);
    m->set_bots(true);
  }
  co_await _pause(0.8);
  {
    // Judged on the last lobby message received rather than on the local model, which was set
    // directly and would agree in any case.
    const qv::Json lob = _party() ? _party()->last_lob : qv::Json::object();
    _check(lob.value("cap", 0) == 4 && lob.value("bots", false) == true,
           "cap=4 ובוטים דלוקים הגיעו בחזרה מהשרת");
  }
  _note("cap-set");
  if (lava::Game* game = _game())
    if (auto* lobby = dynamic_cast<Lobby*>(game->lobby()); lobby && lobby->start_button())
      lobby->start_button()->pressed.emit();
  co_await _until([this] { return _game() && _game()->state() != "menu"; }, 10.0);
  _check(_game() && _game()->state() != "menu",
         "go הגיע והמשחק התחיל (state=" + (_game() ? _game()->state() : std::string()) + ")");
  // The level builds when the models are in; the remote and bot actors come with it.
  co_await _until([this] { return _remotes() == 2 && _bots() == 1; }, 20.0);
  _check(_remotes() == 2 && _bots() == 1,
         "שני שחקנים מרוחקים ובוט אחד במסלול: remotes=" + std::to_string(_remotes()) +
             " bots=" + std::to_string(_bots()));
  _check(_game() && _game()->say_layer() && _find<qv::Node>(_game()->say_layer(), "Say0"),
         "לוח הדיבורים מוצג במשחק");

  _note("playing");
  // True once some remote actor has received a position and its target lies within 0.05 of the
  // agreed spot (B_X, B_Y, B_Z); the tolerance absorbs rounding on the way.
  const auto b_there = [this] {
    lava::Game* game = _game();
    if (!game) return false;
    for (const auto& [i, r] : game->remotes)
      if (lava::Actor* a = r.actor.get();
          a && a->_rhas && glm::distance(a->_rp, glm::vec3(B_X, B_Y, B_Z)) <= 0.05f)
        return true;
    return false;
  };
  co_await _until(b_there, 20.0);
  _check(b_there(), "ה-ps של B הגיע: הדמות שלו רצה למיקום שהוא שלח");
  Live* live = shell() ? shell()->live() : nullptr;
  // The real character needs downloaded assets, so without them the check is skipped with a note
  // instead of failing.
  if (live && !live->offline() && live->available()) {
    const auto real = [this] {
      lava::Game* game = _game();
      if (!game) return false;
      for (const auto& [i, r] : game->remotes)
        if (lava::Actor* a = r.actor.get(); a && a->use_ladder) return true;
      return false;
    };
    co_await _until(real, 60.0);
    _check(real(), "השחקן המרוחק קיבל את הדמות האמיתית שלו (לא ממלא מקום)");
  } else {
    _note("אין נכסים חיים (offline): דילוג על בדיקת הדמות האמיתית");
  }
  if (lava::Game* game = _game(); game && game->say_layer()) _press(game->say_layer(), "Say0");
  co_await _frames();
  {
    lava::Game* game = _game();
    _check(game && game->hero() && _find<qv::Node>(game->hero(), "SayBubble"), "הבועה שלי מעל הדמות שלי");
  }
  _note("said");
  const auto remote_bubble = [this] {
    lava::Game* game = _game();
    if (!game) return false;
    for (const auto& [i, r] : game->remotes)
      if (lava::Actor* a = r.actor.get(); a && _find<qv::Node>(a, "SayBubble")) return true;
    return false;
  };
  co_await _until(remote_bubble, 15.0);
  _check(remote_bubble(), "בועת דיבור של B מעל הדמות המרוחקת שלו");
  _note("c-leave");
  // When C leaves, a bot takes the seat: 2 remotes and 1 bot become 1 and 2, so A still has three
  // others on the track.
  co_await _until([this] { return _remotes() == 1 && _bots() == 2; }, 15.0);
  _check(_remotes() == 1 && _bots() == 2,
         "out: שחקן יצא, הדמות נעלמה ובוט נכנס במקומו (remotes=" + std::to_string(_remotes()) +
             " bots=" + std::to_string(_bots()) + ")");
  // Set only after the position and speech checks, so that A does not run towards the finish while
  // they are under way.
  if (lava::Game* game = _game()) game->auto_drive = true;
  _note("driving");
  const auto arrived = [this] {
    lava::Game* game = _game();
    if (!game) return false;
    for (const auto& [i, r] : game->remotes)
      if (r.done) return true;
    return false;
  };
  co_await _until(arrived, 90.0);
  _check(arrived(), "a=1 מ-B: סימון 'הגיע' אצלי (70 אבנים במסלול)");
  // Placed after the long run on purpose: the link has by then carried position messages for a
  // while and must still be open.
  _check(_party() && _party()->active(), "החיבור ללובי עדיין פתוח אחרי דקה של pos (לא נסגר בגלל rate)");
  co_await _until([this] { return _game() && _game()->state() == "won"; }, 200.0);
  _check(_game() && _game()->state() == "won", "הצלחנו: כולם (אני, B והבוטים) על אבן הסיום (state=" +
                                                   (_game() ? _game()->state() : std::string()) + ")");
}

// Accepts an invitation from the home screen and follows the host into the game. The game must
// open through the invitation, so nothing here opens it.
qv::Task<> LivetestParty::_invited() {
  const auto has_card = [this] {
    return shell() && shell()->invites() && shell()->invites()->open_count() >= 1;
  };
  co_await _until(has_card, 30.0);
  _check(has_card(), "ההזמנה הגיעה לבית (כרטיס גדול)");
  // Calling back() on an empty list is undefined, hence the test for cards first. The tag is
  // copied, so it stays valid if answering removes the card.
  if (Invites* invites = shell() ? shell()->invites() : nullptr; invites && !invites->_cards().empty()) {
    const std::string newest = invites->_cards().tags().back();
    invites->_answer(newest, Answer::Yes);
  }
  const auto in_lobby = [this] { return _game() && _game()->lobby() && _party() && _party()->active(); };
  co_await _until(in_lobby, 30.0);
  _check(in_lobby(), "אישרתי: הלבה נפתחה ישר ללובי, והחיבור פתוח (עם כרטיס)");
  _check(_game() && !_game()->entry() && _model() && !_model()->host, "בלי מסך כניסה, ואני אורח");
  co_await _until([this] { return _model() && _model()->humans() >= 2; }, 10.0);
  _check(_model() && _model()->humans() >= 2, "אני רואה את מי שפתח");
  _note("guest-in-lobby");
  co_await _until([this] { return _game() && _game()->state() != "menu"; }, 30.0);
  _check(_game() && _game()->state() != "menu", "go הגיע והמשחק התחיל");
  _check(_remotes() == 1, "מי שפתח מופיע במסלול כשחקן מרוחק");
  // Unlike b_there in _host, this asks only that some position arrived, since the place where the
  // host runs is not known here.
  const auto moving = [this] {
    lava::Game* game = _game();
    if (!game) return false;
    for (const auto& [i, r] : game->remotes)
      if (lava::Actor* a = r.actor.get(); a && a->_rhas) return true;
    return false;
  };
  co_await _until(moving, 40.0);
  _check(moving(), "ה-ps של מי שפתח הגיע: הדמות שלו רצה למיקום שהוא שולח");
  _note("guest-got-ps");
}

// Asks to join any open room and waits in its lobby as a guest. The first check is a gate, as the
// rest needs a lobby.
qv::Task<> LivetestParty::_finder() {
  if (auto* entry = dynamic_cast<PartyEntry*>(_game()->entry())) entry->join_requested.emit();
  const auto found = [this] { return _game() && _game()->lobby() && _party() && _party()->active(); };
  co_await _until(found, 20.0);
  if (!_check(found(), "החיפוש מצא חדר פתוח והלובי נפתח")) co_return;
  co_await _until([this] { return _model() && _model()->humans() >= 2; }, 10.0);
  _check(_model() && _model()->humans() >= 2, "אני רואה את מי שפתח בלובי");
  {
    LobbyModel* m = _model();
    // A guest cannot start the game, and the hint must say that the host will; the start is then
    // awaited, not pressed.
    _check(m && !m->host && !m->can_start() && m->start_hint() == "ממתינים שמי שפתח יתחיל",
           "אני אורח: 'להתחיל' נעול, והרמז אומר לחכות");
  }
  _note("guest-in-lobby");
  co_await _until([this] { return _game() && _game()->state() != "menu"; }, 30.0);
  _check(_game() && _game()->state() != "menu",
         "go הגיע ממי שפתח והמשחק התחיל (state=" + (_game() ? _game()->state() : std::string()) + ")");
}

}  // namespace qavrin
