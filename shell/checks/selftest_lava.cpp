// The self-check's lava game: opened from an accepted invitation straight into the inviter's lobby with no
// party server behind it, its HUD, course data and checkpoint rule, the party entry and the shared lobby, a
// developer's caption over the lobby, a start with seven bots, level of detail, and the way back home.
#include <fmt/format.h>
#include <fmt/ranges.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "engine/io/app_files.h"
#include "engine/scene3d/camera3d.h"
#include "engine/ui/viewport.h"
#include "games/lava/actor.h"
#include "games/lava/course.h"
#include "games/lava/course_view.h"
#include "games/lava/game.h"
#include "games/lava/hud.h"
#include "kit/mesh_lod.h"
#include "kit/meter.h"
#include "kit/orbit_cam.h"
#include "kit/party/lobby.h"
#include "kit/party/party_entry.h"
#include "kit/party/party_session.h"
#include "kit/rising_hazard.h"
#include "server/fixtures.h"
#include "shell/captions.h"
#include "shell/checks/captions_shown.h"
#include "shell/checks/selftest.h"
#include "shell/game_api.h"
#include "shell/invites.h"
#include "shell/net.h"
#include "shell/session.h"
#include "shell/shell.h"
#include "shell/voice.h"
#include "shell/word_rule.h"

namespace qavrin {
namespace {

namespace fx = server::fixtures;

// Compared whole with the text of voice events, so it has to match the spoken game name to the
// letter. The lobby caption check shows the same text.
const std::string LAVA_NAME = "הרצפה היא לבה";

}  // namespace

// Null when there is no shell, no open game, or a game of another type. The steps below fetch the
// game again through this after a wait instead of keeping a pointer, since a game or its screen
// can be gone by the time the coroutine resumes.
lava::Game* Selftest::_lava() const {
  return shell() ? dynamic_cast<lava::Game*>(shell()->game()) : nullptr;
}

// Leaves the lava game open for _lava_play_checks, which starts from the lobby this invitation led
// to. Without a Net nothing can be requested, so it returns with no check recorded.
qv::Task<> Selftest::_lava_open_checks() {
  Net* net = shell() ? shell()->net() : nullptr;
  if (!net) co_return;
  std::string get = "GET";
  std::string route = "/__invite?s=s3";
  co_await net->call_json(route, qv::Json::object(), get);
  // Asks for exactly one open card, so a card left over from an earlier step would fail the wait
  // just as a missing one would.
  auto one_card = [this] { return shell() && shell()->invites() && shell()->invites()->open_count() == 1; };
  const bool came = co_await _until(one_card);
  _check(came, "הזמנה גדולה מופיעה גם בבית");
  if (Invites* invites = shell() ? shell()->invites() : nullptr) invites->_answer("s3", Answer::Yes);
  auto open = [this] { return shell() && shell()->has_game(); };
  const bool opened = co_await _until(open, 20);
  _check(opened, "אישור הזמנה פותח את המשחק");
  _check(qv::io::app_file_exists("games/lava/pack.json"), "חבילת הלבה ירדה");
}

// Walks one game session in a fixed order: invited lobby, entry screen, shared lobby, running
// course, home. Each stage uses the screen the previous one left behind, so moving a block changes
// what the later checks find. Where the needed screen is absent it returns early, because the
// steps after it would have nothing to press.
qv::Task<> Selftest::_lava_play_checks() {
  co_await _pause(2);
  const Voice* voice = shell() ? shell()->voice() : nullptr;
  bool spoken = false;
  if (voice) {
    // A Silent event with the right text does not count: the name must have been voiced in some
    // way, not merely logged.
    for (const Voice::Event& e : voice->events())
      spoken = spoken || (e.text == LAVA_NAME && e.how != Voice::How::Silent);
  }
  _check(spoken, "הקול בכניסה: הרצפה היא לבה");
  // Looks the game up by node name among the shell's direct children, unlike _lava(), which asks
  // the shell for its current game. This way the node's name and its place in the tree are tested
  // too.
  lava::Game* game =
      shell() ? dynamic_cast<lava::Game*>(shell()->find_child("Game_lava", qv::Recursive::No)) : nullptr;
  // The "?" stands in when there is no HUD. It keeps the list from being empty, so a missing HUD
  // cannot pass as one whose buttons all have words, and it shows up in the message.
  const std::vector<std::string> hud_words =
      game && game->hud() ? _wordless(*game->hud()) : std::vector<std::string>{"?"};
  _check(game && game->hud() && hud_words.empty(), "בלבה: כל כפתור עם מילה " + names_text(hud_words));
  co_await _lava_game_checks();

  game = _lava();
  if (!game) co_return;
  _check(game->frame_meter() && game->frame_meter()->is_visible(), "מד הכבדות מוצג לגומבי");
  const Session* session = shell()->session();
  const qv::Json me = game->api() ? game->api()->me() : qv::Json::object();
  _check(me.value("logged_in", false) && session && me.value("pid", "") == session->pid(),
         "המשחק יודע מי משחק");
  const PartySession* party = game->party();
  // An accepted invitation must skip the entry screen, so a lobby without an entry is expected.
  // The empty party_ticket shows that the game has already used it up.
  _check(game->lobby() && !game->entry() && game->api() && game->api()->party_ticket.empty() && party &&
             party->game_id == "lava",
         "מוזמן שאישר: הלבה נפתחת ישר ללובי, והכרטיס נצרך");
  co_await _pause(1);
  // The game's own copy of the ticket is empty by now, so the proof comes from the server's record
  // of party requests: one of them must contain both the game id and the ticket. The is_string
  // test comes first because get<std::string> throws on any other JSON type.
  qv::Json record = co_await _record();
  bool asked = false;
  const std::string query = "g=lava&k=" + std::string(fx::PARTY_TICKET);
  for (const qv::Json& q : record.value("party", qv::Json::array()))
    asked = asked || (q.is_string() && q.get<std::string>().find(query) != std::string::npos);
  _check(asked, "החיבור ללובי נשלח לשרת עם הכרטיס מההזמנה");
  // Holds when the party is missing or no longer active, but only while the lava game is open. If
  // the game itself closed, the wait runs out and the check fails.
  auto alone = [this] {
    const lava::Game* g = _lava();
    return g && (!g->party() || !g->party()->active());
  };
  const bool gave_up = co_await _until(alone, 12);
  _check(gave_up, "אין שרת לובי: ממשיכים לבד");
  if (!shell() || !_lava()) co_return;
  Shell::Place place = shell()->_refresh_place();
  std::string shown = place.base + (place.overlay.empty() ? "" : " · " + place.overlay);
  _check(shown == "האפליקציה · הרצפה היא לבה · לובי", "מקום הכתובית בלבה בלובי: " + shown);
  // Sends the lobby's own back signal. The game is expected to stay open and fall back to the
  // entry screen, which the place text and the PartyEntry checks below rely on.
  if (auto* lobby = dynamic_cast<Lobby*>(_lava()->lobby())) lobby->back_requested.emit();
  co_await _frames(2);
  if (!shell() || !_lava()) co_return;
  place = shell()->_refresh_place();
  shown = place.base + (place.overlay.empty() ? "" : " · " + place.overlay);
  _check(shown == "האפליקציה · הרצפה היא לבה · כניסה", "מקום הכתובית בלבה במסך הכניסה: " + shown);

  Net* net = shell()->net();
  std::string get = "GET";
  std::string route = "/__invite?s=s4&soft=1";
  if (net) co_await net->call_json(route, qv::Json::object(), get);
  auto one_card = [this] { return shell() && shell()->invites() && shell()->invites()->open_count() == 1; };
  const bool card = co_await _until(one_card);
  _check(card, "הזמנה מופיעה גם באמצע משחק");
  // Declined, so the running game stays in place; accepting the first invitation is what opened a
  // game earlier.
  if (Invites* invites = shell() ? shell()->invites() : nullptr) invites->_answer("s4", Answer::No);

  game = _lava();
  if (!game) co_return;
  auto* entry = dynamic_cast<PartyEntry*>(game->entry());
  _check(entry && entry->name() == "PartyEntry", "הלבה פותחת קודם את מסך 'לפתוח משחק / להצטרף למשחק'");
  std::vector<std::string> words = entry ? _wordless(*entry) : std::vector<std::string>{"?"};
  _check(entry && words.empty(), "במסך הכניסה למשחק: כל כפתור עם מילה " + names_text(words));
  if (!entry) co_return;
  // Shortened before Join is pressed, so the offer to open a game appears well inside the wait of
  // 3 below.
  entry->offer_after_s = 0.3;
  _press(entry->join_button(), "JoinBtn");
  // Finds the game and its entry screen anew on every poll, so a screen replaced during the wait
  // is not read through an old pointer.
  auto offered = [this] {
    const lava::Game* g = _lava();
    const auto* e = g ? dynamic_cast<PartyEntry*>(g->entry()) : nullptr;
    return e && e->offer_button() && e->offer_button()->is_visible_in_tree();
  };
  const bool offer = co_await _until(offered, 3);
  _check(offer, "להצטרף בלי משחק פתוח: מציעים לפתוח בעצמנו");
  game = _lava();
  entry = game ? dynamic_cast<PartyEntry*>(game->entry()) : nullptr;
  if (entry) _press(entry->open_button(), "OpenBtn");
  co_await _frames(2);
  game = _lava();
  auto* lobby = game ? dynamic_cast<Lobby*>(game->lobby()) : nullptr;
  _check(lobby && lobby->model().def.value("id", "") == "lava", "הלבה פותחת את הלובי המשותף");
  words = lobby ? _wordless(*lobby) : std::vector<std::string>{"?"};
  _check(lobby && words.empty(), "בלובי: כל כפתור עם מילה " + names_text(words));
  if (!lobby) co_return;
  co_await _caption_over_lobby();

  // The shared lobby first tries the hub and then the party socket for a room; neither answers here, and
  // the lobby goes on by itself once they gave up.
  auto settled = [this] {
    const lava::Game* g = _lava();
    const auto* l = g ? dynamic_cast<Lobby*>(g->lobby()) : nullptr;
    return l && l->start_button() && !l->start_button()->is_disabled();
  };
  // The result is dropped on purpose: if the start button stays disabled, the check after the bots
  // are switched on fails and reports it.
  co_await _until(settled, 12);
  game = _lava();
  lobby = game ? dynamic_cast<Lobby*>(game->lobby()) : nullptr;
  if (!lobby) co_return;
  // Bots take every place but the player's own: 8 places less 1 gives the 7 expected here, and the
  // later count of 1 + 7 bots + 0 remotes gives 8 characters.
  lobby->model().set_bots(true);
  lobby->model().set_level(1);
  _check(lobby->model().bots() == 7 && lobby->start_button() && !lobby->start_button()->is_disabled(),
         "בלובי: בוטים ממלאים 7 מקומות ו'להתחיל' פתוח");
  _press(lobby->start_button(), "Start");
  game = _lava();
  // Read straight after the press with no frame in between, so the start handler has to copy the
  // bot count and level and drop the lobby before it returns.
  _check(game && game->bots_n == 7 && game->level_idx == 1 && !game->lobby(),
         "התחלה מהלובי: 7 בוטים, רמה בינונית, והלובי נסגר");
  // Both parts are needed before counting: the world must exist and the state must be "ready", or
  // the bots and triangles could be read from a half-built course.
  auto built = [this] { return _lava() && _lava()->world() && _lava()->state() == "ready"; };
  const bool ready = co_await _until(built, 15);
  _check(ready, "המשחק בנה את השלב אחרי הלובי");
  game = _lava();
  if (!game) co_return;
  const int characters = 1 + static_cast<int>(game->bots.size() + game->remotes.size());
  _note(fmt::format("דמויות במשחק: {} (בוטים {})", characters, game->bots.size()));
  const qv::Node* first_bot = !game->bots.empty() ? game->bots.front().actor.get() : nullptr;
  _note(fmt::format("משולשים: סצנה {} · אני {} · בוט {} · מסלול {}",
                    game->world() ? lava::Game::_count_tris(*game->world()) : 0,
                    game->hero() ? lava::Game::_count_tris(*game->hero()) : 0,
                    first_bot ? lava::Game::_count_tris(*first_bot) : 0,
                    game->view() ? lava::Game::_count_tris(*game->view()) : 0));
  _check(characters == 8, fmt::format("לובי של 8 עם בוטים: 8 דמויות במשחק ({})", characters));
  co_await _lod_checks();

  game = _lava();
  // Leaves through the game's own API, as a player's exit would, then gives the shell two frames
  // to let go of the game before looking for it.
  if (game && game->api()) game->api()->exit();
  co_await _frames(2);
  _check(shell() && !shell()->has_game(), "יציאה מהמשחק חוזרת לבית");
}

qv::Task<> Selftest::_caption_over_lobby() {
  Session* session = shell() ? shell()->session() : nullptr;
  Captions* captions = shell() ? shell()->captions() : nullptr;
  if (!session || !captions) {
    _check(false, "כתובית מוצגת מעל הלובי");
    co_return;
  }
  // The switch was turned off and stored earlier in the run; a developer's caption is wanted here for a few
  // steps only, and neither the flag nor the file may keep it.
  CaptionsShown shown(*session, *captions);
  captions->show_text(LAVA_NAME, "school", 1800);
  co_await _frames(2);
  // Fetched again after the two frames. The box is checked before the early return, so a caption
  // that failed to appear is reported and not just skipped.
  captions = shell() ? shell()->captions() : nullptr;
  const lava::Game* game = _lava();
  const auto* lobby = game ? dynamic_cast<const Lobby*>(game->lobby()) : nullptr;
  const qv::ui::Panel* box = captions ? captions->box() : nullptr;
  _check(box && box->is_visible_in_tree(), "כתובית מוצגת מעל הלובי");
  if (!box || !lobby) co_return;

  // Two conditions together: no lobby button may be listed as covered, and the box itself must not
  // use the Stop filter, which would keep touches from whatever lies beneath it.
  const std::vector<std::string> covered = _covered(*lobby, *captions);
  _check(covered.empty() && box->mouse_filter() != qv::ui::MouseFilter::Stop,
         fmt::format("כתובית בלובי לא תופסת מגע מעל אף כפתור ({})", fmt::join(covered, ", ")));
  const qv::ui::Viewport* view = qv::ui::Viewport::of(captions);
  const float height = view ? view->visible_size().y : 0;
  const float top = box->global_rect().top();
  // The box must begin in the top 30% of the view: with a height of 1000 its top edge has to be
  // above 300. A missing viewport gives height 0 and fails.
  _check(height > 0 && top < 0.3f * height, fmt::format("הכתובית למעלה, לא מעל הפס התחתון (y={} מתוך {})",
                                                        std::lround(top), std::lround(height)));
  const double left = captions->hide_left_s();
  // Only two frames have passed since show_text, so nearly the whole display time should be left.
  // A value at or below 2.0 would cut the sentence short, and one above 3.6 would leave the
  // caption lingering over the lobby.
  _check(left > 2.0 && left <= 3.6, fmt::format("הכתובית נעלמת לבד אחרי המשפט ({:.1f} שניות)", left));
  const qv::ui::Label* label = captions->label();
  // This is the beginning of the place text that _refresh_place gave earlier; a child should see
  // only the sentence.
  _check(label && label->text().find("האפליקציה ·") == std::string::npos, "שורת המקום לא מוצגת לילד");
  _press(captions, "CaptionClose");
  _check(!box->is_visible(), "✖ סוגר את הכתובית");
}

// Compares the bots' full triangle count with what their models hold once reduced meshes are in
// use. It needs the seven bots of the running game, so it runs after the start from the lobby.
qv::Task<> Selftest::_lod_checks() {
  // Missing models are noted and skipped, not failed, since there would be no meshes to reduce.
  if (!qv::io::app_file_exists("kit/placeholder/bot-g1.glb")) {
    _note(
        "דילוג על בדיקת ה-LOD: kit/placeholder/*.glb חסרים (המודלים האלה לא נשמרים עם הקוד ונבנים בסקריפט "
        "ייצוא של מפתח), 8 הדמויות נספרו (כמוסות)");
    co_return;
  }
  lava::Game* game = _lava();
  if (!game) co_return;
  int64_t full = 0;
  for (const lava::BotRecord& b : game->bots) {
    const lava::Actor* a = b.actor.get();
    if (a && a->lod()) full += a->lod()->base_tris();
  }
  // built() is a count shared by all meshes, not tied to one bot, so reaching 2 shows that
  // reduction works but not that each bot already uses it. The pause afterwards gives the actors
  // time to switch.
  auto reduced = [] { return MeshLod::built() >= 2; };
  const bool made = co_await _until(reduced, 20);
  _check(made, "רשתות מצומצמות לבוטים נבנו בחוט נפרד");
  co_await _pause(0.5);
  game = _lava();
  if (!game) co_return;
  int64_t now = 0;
  std::vector<std::string> levels;
  for (const lava::BotRecord& b : game->bots) {
    const lava::Actor* a = b.actor.get();
    if (a && a->model()) now += MeshLod::tris_of(*a->model());
    levels.push_back(a && a->lod() ? std::to_string(a->lod()->level()) : "-");
  }
  const lava::Actor* first = !game->bots.empty() ? game->bots.front().actor.get() : nullptr;
  const qv::scene3d::Camera3D* camera = game->cam() ? game->cam()->camera() : nullptr;
  // -1 marks a missing bot or camera in the note, which a real distance cannot be.
  const float distance =
      first && camera ? glm::length(camera->global_position() - first->global_position()) : -1.0f;
  _note(fmt::format("LOD: משולשי 7 בוטים {} ← {} · רמות {} · מרחק מצלמה {:.1f}", full, now,
                    names_text(levels), distance));
  // With 70000 triangles at full detail, the bots must now hold fewer than 49000. If no bot had a
  // LOD, full would be 0 and the check would fail.
  _check(full > 0 && now < 0.7 * static_cast<double>(full),
         fmt::format("LOD: 7 בוטים עם פחות מ-70% מהמשולשים ({} מתוך {})", now, full));
}

// Builds the first level in a CourseView of its own, apart from the one the running game shows,
// and frees it at the end. Empty data fails under the same message, because levels[0] must exist
// for the rest.
void Selftest::_course_scene_checks(const lava::CourseData& data) {
  if (data.levels.empty()) {
    _check(false, "לבה: העולם נבנה עם לבה עולה ומיקום הלוע מהנתונים");
    return;
  }
  auto* view = add_child(std::make_unique<lava::CourseView>());
  const bool built = view->build(data.levels[0], data.lava_y).has_value();
  _check(built && view->hazard.has_value() && view->crater_place.has_value() &&
             view->stone_count() == static_cast<int>(data.levels[0].stones.size()),
         "לבה: העולם נבנה עם לבה עולה ומיקום הלוע מהנתונים");
  // Ends on the last checkpoint stone, or on 0 when there is none.
  int entry = 0;
  for (int i = 0; i < static_cast<int>(view->kinds.size()); ++i) {
    if (view->kinds[static_cast<std::size_t>(i)] == "checkpoint") entry = i;
  }
  // The 0.0 fallbacks only keep the message printable; the checks repeat the stone count
  // conditions, so a course that is too short still fails.
  const float at_entry = view->stone_count() > entry ? view->cover_target(entry) : 0.0f;
  const float early = view->stone_count() > 5 ? view->cover_target(5) : 0.0f;
  // The cover has to stop 0.15 below the top of the entry stone: for a top at 2.00 the target is
  // 1.85, within 0.001.
  const bool entry_ok = view->stone_count() > entry &&
                        std::abs(at_entry - (view->sy[static_cast<std::size_t>(entry)] - 0.15f)) < 1e-3f;
  _check(
      entry_ok && view->stone_count() > 5 && early < view->base_y,
      fmt::format("לבה: כיסוי הדרך שמאחור: היעד בכניסה ללוע הוא קצת מתחת לראש האבן ({:.2f}), ובנקודה מוקדמת "
                  "שההמשך שלה נמוך מהלבה לא מרימים אלא שוקעים ({:.2f})",
                  at_entry, early));
  view->queue_free();
}

// Drives a Hazard by hand with fixed time steps and made-up players, so the results depend on
// neither frame rate nor the running game. The order within each case matters, since h carries its
// level from one update to the next until setup or reset.
void Selftest::_rising_lava_checks() {
  // The cases share one circle of radius 10.5 around the origin, a start level of -0.45 and stone
  // 5 as the trigger; only rate, gap and pause differ.
  auto setup_of = [](float rate, float gap, bool pause) {
    HazardSetup s;
    s.start_y = -0.45f;
    s.from_stone = 5;
    s.max_y = 18.0f;
    s.zone_c = {0, 0};
    s.zone_r = 10.5f;
    s.rate = rate;
    s.gap = gap;
    s.pause = pause;
    return s;
  };
  auto standing = [](float x, float y, float z, int stone) {
    HazardPlayer p;
    p.x = x;
    p.y = y;
    p.z = z;
    p.standing = true;
    p.stone = stone;
    return p;
  };
  Hazard h;
  h.setup(setup_of(0.5f, -0.05f, false));
  // Stone 4 is one short of the trigger at 5, so a whole second must leave the lava at -0.45 and
  // inactive.
  h.update(1.0f, {standing(3, 1, 0, 4)});
  _check(!h.active && std::abs(h.level + 0.45f) < 1e-4f, "לבה עולה: עד שמישהו מגיע לאבן ההתחלה היא לא זזה");
  // 40 steps of 0.1 s at 0.5 m/s add 2.0 to -0.45, giving 1.55. The player stands at 5, high
  // enough not to hold the lava back.
  for (int i = 0; i < 40; ++i)
    h.update(0.1f, {standing(3, 5, 0, 6)});
  _check(h.active && std::abs(h.level - 1.55f) < 0.01f,
         fmt::format("לבה עולה: אחרי 4 שניות ב-0.5 מטר לשנייה הלבה עלתה ל-{:.2f}", h.level));
  h.setup(setup_of(1.0f, -0.05f, false));
  // 40 seconds at 1 m/s would go far past both players, so the limit decides: the lower one stands
  // at 2, and 2 less the gap of -0.05 is 2.05. The player at 9 must not raise it.
  for (int i = 0; i < 400; ++i)
    h.update(0.1f, {standing(3, 2, 0, 6), standing(3, 9, 0, 12)});
  _check(std::abs(h.level - 2.05f) < 0.01f,
         fmt::format("לבה עולה: לא עולה מעל השחקן הנמוך ביותר גם כשהאחר גבוה ({:.2f})", h.level));
  h.reset();
  // x = 50 lies outside the zone's radius of 10.5, so this also reads the height away from the
  // crater, which must equal the ordinary lava height passed in.
  _check(std::abs(h.level + 0.45f) < 1e-4f && std::abs(h.at(50, 0, -0.45f) + 0.45f) < 1e-4f,
         "מי שנבלע: הלבה יורדת חזרה");
  h.setup(setup_of(0.5f, 0.6f, true));
  // Ten seconds at 0.5 m/s would raise the lava by up to 5 m. With pause on and the only player
  // standing, it must stay at its start.
  for (int i = 0; i < 100; ++i)
    h.update(0.1f, {standing(3, 5, 0, 6)});
  _check(std::abs(h.level + 0.45f) < 1e-4f, "קל: כשכל השחקנים עומדים על משטח היא נעצרת");
  bool swallowed = false;
  // Runs 30 seconds for each gap, with seven players at heights 4 to 10 and one still down at
  // -0.35. The flag gathers over the three gaps, so a single swallowed step in any of them fails
  // the check.
  for (float gap : {-0.05f, 0.2f, 0.6f}) {
    HazardSetup s = setup_of(1.0f, gap, false);
    s.floor_y = -0.35f;
    h.setup(s);
    for (int u = 0; u < 300; ++u) {
      std::vector<HazardPlayer> players;
      for (int k = 0; k < 7; ++k)
        players.push_back(standing(3, 4.0f + static_cast<float>(k), 2, 12 + k));
      HazardPlayer late = standing(9.5f, -0.35f, 0, 41);
      late.base_y = -0.35f;
      // Every seventh step the late player is in mid-jump at 0.8 and on no stone, while base_y
      // stays at -0.35. The lava must not take the jump as leave to rise, since the next step puts
      // the player back down.
      if (u % 7 == 0) {
        late.y = 0.8f;
        late.standing = false;
        late.stone = -1;
      }
      players.push_back(late);
      h.update(0.1f, players);
      // Counts as swallowed with less than 0.05 to spare: at -0.35 the lava there must stay at or
      // below -0.40, just above its start of -0.45.
      if (late.y < h.at(9.5f, 0, -0.45f) + 0.05f) swallowed = true;
    }
  }
  _check(!swallowed,
         "הכניסה לשער: 7 בוטים למעלה והלבה פעילה, בכל רמה: מי שנכנס לא נבלע (הלבה מחכה למי שמאחור)");
}

// Runs on the live game while its lobby is open, so everything it replaces (stone kinds,
// checkpoint spacing, bots, camera view, mute) is put back for the steps that follow in
// _lava_play_checks.
qv::Task<> Selftest::_lava_game_checks() {
  lava::Game* game = _lava();
  if (!game) {
    _check(false, "לבה: המשחק לא רץ");
    co_return;
  }
  _check(game->_is_checkpoint(0) && !game->_is_checkpoint(1) && !game->_is_checkpoint(2) &&
             !game->_is_checkpoint(3) && !game->_is_checkpoint(4) && game->checkpoint_every == 0,
         "לבה: נקודת הביקורת היחידה היא ההתחלה");
  bool shaped = !game->data().levels.empty();
  // Starts out huge so that the first exit stone sets it. It ends as the smallest climb from entry
  // to exit over all levels, so one low exit in one level is enough to fail the 19 m limit.
  float lowest = 1e9f;
  for (const lava::CourseLevel& level : game->data().levels) {
    int checkpoints = 0, ledges = 0, exits = 0;
    float base = 0;
    // Exit heights are measured from the latest checkpoint met, so the checkpoint has to come
    // before the exits in the stone list; otherwise base is still 0.
    for (const lava::CourseStone& stone : level.stones) {
      if (stone.kind == "checkpoint") {
        checkpoints++;
        base = stone.y;
      } else if (stone.kind == "ledge") {
        ledges++;
      } else if (stone.kind == "exit") {
        exits++;
        lowest = std::min(lowest, stone.y - base);
      }
    }
    shaped = shaped && checkpoints == 1 && ledges == 21 && exits == 8 && !level.stones.empty() &&
             level.stones.back().kind == "exit" && level.hazard.has_value() && level.crater_entry >= 0;
  }
  _check(shaped && lowest > 19.0f,
         fmt::format(
             "לבה: בכל רמה הסוף הוא לוע: כניסה, 21 מדפים ושמונה אבני יציאה בגובה {:.2f} מהכניסה, עם לבה עולה",
             lowest));

  _course_scene_checks(game->data());
  _rising_lava_checks();

  const std::vector<std::string> kinds = game->_kinds;
  const int every = game->checkpoint_every;
  // Made-up kinds with a single checkpoint at index 3 test the rule apart from the course data.
  // There is no co_await before the old values return, so the coroutine does not hand back control
  // with these in place.
  game->_kinds = {"", "", "", "checkpoint", "", ""};
  _check(game->_is_checkpoint(3) && !game->_is_checkpoint(2), "לבה: אבן עם kind checkpoint היא נקודת ביקורת");
  game->checkpoint_every = 2;
  // With a spacing of 2, stones 2 and 4 become checkpoints although their kind is empty, while 5
  // does not.
  _check(game->_is_checkpoint(2) && game->_is_checkpoint(4) && !game->_is_checkpoint(5),
         "לבה: checkpointEvery=2 מוסיף כל אבן שנייה");
  game->_kinds = kinds;
  game->checkpoint_every = every;

  lava::Hud* hud = game->hud();
  auto* mute = _find<qv::ui::Button>(hud, "MuteBtn");
  _check(mute && WordRule::is_titled(*mute) && mute->size().x <= 60,
         "לבה: כפתור השתקה קטן (רמקול בלי מילה, חריג מאושר) בשורה העליונה");
  auto* view = _find<qv::ui::Button>(hud, "ViewBtn");
  _check(view && view->text() == "מבט", "לבה: כפתור 'מבט' עם מילה");
  // Keeps a copy of the real bot list while two blank records, one of them finished, stand in for
  // it. Finished or not, each must give one dot, hence the expected 2; the second _update_dots
  // brings the HUD back in line with the real bots.
  const std::vector<lava::BotRecord> saved = game->bots;
  game->bots.clear();
  game->bots.push_back({});
  game->bots.push_back({});
  game->bots.back().done = true;
  game->_update_dots();
  const qv::Node* others = _find(hud, "Others");
  const int dots = others ? others->child_count() : -1;
  _check(dots == 2 && others && _wordless(*others).empty(),
         fmt::format("לבה: שאר המשתתפים כעיגולי ראש קטנים, בלי שם ובלי כרטיס ({})", dots));
  game->bots = saved;
  game->_update_dots();
  if (!hud) co_return;
  hud->view_pressed.emit();
  // Going into first person gets 40 frames before it is read, while the way back is read right
  // after the signal.
  co_await _frames(40);
  game = _lava();
  if (!game) co_return;
  _check(game->cam() && game->cam()->first_person(), "לבה: 'מבט' מעביר לגוף ראשון");
  if (game->hud()) game->hud()->view_pressed.emit();
  _check(game->cam() && !game->cam()->first_person(), "לבה: ושוב לגוף שלישי");
  const Voice* voice = shell() ? shell()->voice() : nullptr;
  // Pressed twice: the first press must turn speech off, which requires it to be on beforehand,
  // and the second leaves the voice enabled for the rest of the run.
  if (game->hud()) game->hud()->mute_pressed.emit();
  _check(voice && !voice->enabled(), "לבה: השתקה מכבה את הדיבור");
  if (game->hud()) game->hud()->mute_pressed.emit();
  _check(voice && voice->enabled(), "לבה: ופעם נוספת מחזירה");
}

}  // namespace qavrin
