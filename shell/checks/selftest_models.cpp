// The self-check's model checks: the lobby rules, the orbit camera, the party settings on the wire and the
// body chosen by character code, each on fresh objects.
#include <glm/geometric.hpp>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "engine/scene3d/camera3d.h"
#include "kit/doll/doll.h"
#include "kit/orbit_cam.h"
#include "kit/party/lobby_model.h"
#include "kit/party/party_net.h"
#include "kit/party/party_session.h"
#include "shell/checks/selftest.h"

namespace qavrin {
namespace {

qv::Json game_def(const char* id, int min, int max, bool bots, bool levels) {
  qv::Json def = qv::Json::object();
  def["id"] = id;
  def["min"] = min;
  def["max"] = max;
  def["bots"] = bots;
  def["levels"] = levels;
  return def;
}

bool kind_is(const LobbyModel& m, int i, SlotKind kind) {
  return m.slots[static_cast<std::size_t>(i)].kind == kind;
}

}  // namespace

// Each model carries its state from line to line, so a call inserted in between shifts the numbers
// that later checks expect.
void Selftest::_lobby_model_checks() {
  LobbyModel m;
  m.setup(game_def("x", 1, 8, true, true), true);
  _check(m.cap() == 8 && m.humans() == 1 && m.can_start(), "לובי: 8 מקומות, אני, אפשר להתחיל לבד");
  m.set_cap(4);
  _check(m.cap() == 4 && kind_is(m, 4, SlotKind::Blocked) && kind_is(m, 7, SlotKind::Blocked) &&
             kind_is(m, 3, SlotKind::Empty),
         "לובי: כמה שחקנים 4 חוסם את ארבעת המקומות האחרונים");
  bool toggled = m.toggle_block(1);
  // cap() counts the open seats wherever they lie: blocking seat 1 in the middle gives 4 - 1 = 3,
  // though seats 2 and 3 stay open.
  _check(toggled && m.cap() == 3 && kind_is(m, 1, SlotKind::Blocked),
         "לובי: נגיעה במקום ריק חוסמת ומורידה את המספר");
  toggled = m.toggle_block(1);
  _check(toggled && m.cap() == 4, "לובי: נגיעה בחסום משחררת ומעלה את המספר");
  m.set_cap(8);
  _check(m.cap() == 8 && kind_is(m, 7, SlotKind::Empty), "לובי: כמה שחקנים 8 משחרר את כולם");
  _check(!m.toggle_block(0), "לובי: מקום תפוס לא נחסם");
  // The friend lands in seat 1, the first empty one. With me and the stranger there are three
  // people, so a cap of 1 is raised to 3 and nobody is pushed out.
  m.seat(SlotKind::Friend, "נועה");
  m.seat(SlotKind::Stranger);
  m.set_cap(1);
  _check(m.cap() == 3, "לובי: אי אפשר לרדת מתחת למספר השחקנים (3)");
  _check(!m.toggle_block(1) && kind_is(m, 1, SlotKind::Friend), "לובי: חבר שהוזמן לא נחסם");
  m.set_cap(6);
  m.set_bots(true);
  // Bots take what the cap leaves free: 6 - 3 people = 3 bots, and with the cap of 4 below, 4 - 3
  // = 1.
  _check(m.bots() == 3 && m.cap() == 6, "לובי: בוטים ממלאים את הריקים (6 מקומות, 3 אנושיים, 3 בוטים)");
  m.set_cap(4);
  _check(m.cap() == 4 && m.bots() == 1, "לובי: הקטנת המספר עם בוטים מורידה בוטים");
  // People hold seats 0 to 2, so seat 3 is the last bot's. Unlike a person's seat it can be
  // blocked, and the bot goes with it: cap 3, bots 0.
  toggled = m.toggle_block(3);
  _check(toggled && m.cap() == 3 && m.bots() == 0, "לובי: חסימת מקום של בוט");
  m.set_bots(false);
  _check(m.bots() == 0, "לובי: כיבוי בוטים מחזיר ריקים");

  LobbyModel few;
  few.setup(game_def("y", 2, 4, true, false), true);
  _check(!few.can_start() && few.start_hint() == "צריך עוד שחקנים",
         "לובי: חסר שחקן למינימום: להתחיל נעול עם הסבר");
  // Bots count toward the minimum of 2: 4 seats - 1 person = 3 bots. The fallback of -1 makes a
  // config without the key fail.
  few.set_bots(true);
  _check(few.can_start() && few.start_config().value("bots", -1) == 3, "לובי: בוטים מספקים את המינימום");
  few.set_level(2);
  _check(few.level == 0, "לובי: משחק בלי רמות מתעלם מבחירת רמה");

  LobbyModel guest;
  // This game can start with one player and has levels, so the refusals below come from being a
  // guest and not from the game's own limits.
  guest.setup(game_def("z", 1, 8, true, true), false);
  _check(!guest.can_start() && guest.start_hint() == "ממתינים שמי שפתח יתחיל" && !guest.toggle_block(3),
         "לובי: אורח לא מתחיל ולא משנה");
  guest.set_level(2);
  _check(guest.level == 0, "לובי: אורח לא משנה רמה");

  LobbyModel room;
  room.setup(game_def("r", 1, 8, true, true), true);
  room.apply_remote({{5, "G1"}, {9, "B2"}}, 9, false, true, 2, 0, 4);
  _check(kind_is(room, 0, SlotKind::Me) && kind_is(room, 1, SlotKind::Stranger) && !room.host,
         "מצב מהשרת: אני ראשון, האחר 'שחקן', ואני לא מי שפתח");
  _check(
      room.max_players() == 4 && kind_is(room, 4, SlotKind::Blocked) && kind_is(room, 7, SlotKind::Blocked),
      "מצב מהשרת: מקסימום החדר חוסם את המקומות שמעליו");
  _check(
      room.level == 2 && room.bots_on && kind_is(room, 2, SlotKind::Bot) && kind_is(room, 3, SlotKind::Bot),
      "מצב מהשרת: רמה ובוטים מהשרת, בוטים ממלאים את הריקים");
  // The new state replaces the old one: the bots are gone, and two pending invitations fill seats
  // 1 and 2 as waiting friends.
  room.apply_remote({{5, "G1"}}, 5, true, false, 0, 2, 4);
  _check(room.host && kind_is(room, 1, SlotKind::Friend) && kind_is(room, 2, SlotKind::Friend) &&
             room.slots[1].wait && kind_is(room, 3, SlotKind::Empty),
         "מצב מהשרת: שני מוזמנים ממתינים מופיעים כ'ממתין...'");
  room.apply_remote({{5, "G1"}, {6, ""}}, 5, true, false, 0, 1, 4);
  // The arrival takes seat 1 and the remaining invitation moves to seat 2. humans() leaves out a
  // friend who is still waiting, so the count is 2 and not 3.
  _check(room.humans() == 2 && kind_is(room, 1, SlotKind::Stranger) && kind_is(room, 2, SlotKind::Friend),
         "מצב מהשרת: מוזמן שהגיע תופס את המקום, ועוד אחד ממתין");
}

void Selftest::_lava_checks() {
  auto* camera = add_child(std::make_unique<qv::scene3d::Camera3D>());
  OrbitCam cam(camera);
  cam.reset();
  const glm::vec3 body(0.0f);
  const float height = 1.3f;
  const float dt = 1.0f / 30;
  // Thirty steps of 1/30 second let the camera settle for one simulated second without waiting for
  // real frames. The changes of view below are gradual and get sixty steps, two seconds.
  for (int i = 0; i < 30; ++i)
    cam.follow(body, height, dt, false);
  const float third = glm::length(camera->global_position() - body);
  cam.toggle_first_person();
  for (int i = 0; i < 60; ++i)
    cam.follow(body, height, dt, false);
  const glm::vec3 eye = camera->global_position();
  // The expected eye height is 0.9 x 1.3 = 1.17, accepted from 1.12 to 1.22. At 1.17 the distance
  // limit of 1.4 still allows about 0.77 sideways.
  _check(
      third > 2.0f && cam.first_person() && glm::length(eye - body) < 1.4f && std::abs(eye.y - 1.17f) < 0.05f,
      "ערכה: מצלמת גוף ראשון: בעיניים של הדמות (גובה 0.9 מהגוף) אחרי מעבר רך");
  cam.toggle_first_person();
  for (int i = 0; i < 60; ++i)
    cam.follow(body, height, dt, false);
  _check(!cam.first_person() && glm::length(camera->global_position() - body) > 2.0f,
         "ערכה: חזרה לגוף שלישי");
  camera->queue_free();
}

void Selftest::_party_settings_checks() {
  // With vals, index 0 travels as 3 and index 1 as 5. The mode setting below has no vals, so its
  // index itself travels.
  qv::Json track = {{"id", "track"},
                    {"label", "מסלול"},
                    {"options", qv::Json::array({"ארוך", "קצר"})},
                    {"value", 0},
                    {"vals", qv::Json::array({3, 5})}};
  qv::Json mode = {
      {"id", "mode"}, {"label", "מצב"}, {"options", qv::Json::array({"רגיל", "מהיר", "איטי"})}, {"value", 0}};
  const qv::Json defs = qv::Json::array({track, mode});
  const qv::Json picked = PartySession::extras_from_st(defs, {{"track", 5}, {"mode", 2}, {"other", 1}});
  _check(picked.is_object() && picked.value("track", -1) == 1 && picked.value("mode", -1) == 2 &&
             !picked.contains("other"),
         "הגדרות: ערך מהרשת הופך לאינדקס (vals), מפתח לא מוכר מתעלמים");
  // 9 is not among 3 and 5, so the key is left out; the result stays an empty object and does not
  // fall back to the default option.
  const qv::Json none = PartySession::extras_from_st(defs, {{"track", 9}});
  _check(none.is_object() && none.empty(), "הגדרות: ערך שאין לו אפשרות מתעלמים");
  _check(PartySession::extra_wire_value(track, 1) == 5 && PartySession::extra_wire_value(mode, 2) == 2,
         "הגדרות: האינדקס הופך לערך ברשת (vals, או האינדקס עצמו)");
  qv::Json lob = {{"t", "lob"},
                  {"ph", "menu"},
                  {"who", qv::Json::array()},
                  {"host", 1},
                  {"bots", false},
                  {"can", true},
                  {"min", 1},
                  {"max", 8},
                  {"lv", 0},
                  {"cap", 8},
                  {"st", {{"lvl", 1}, {"track", 5}, {"Bad", 1}, {"x", 99}}}};
  // Bad entries are dropped one by one while the message itself is kept: of the four in st, lvl
  // and track remain.
  const qv::Json cleaned = PartyNet::_clean(lob.dump());
  const qv::Json want = {{"lvl", 1}, {"track", 5}};
  _check(cleaned.is_object() && cleaned.contains("st") && cleaned["st"] == want,
         "הגדרות: st מסונן (מפתח לא חוקי וערך מעל 9 נזרקים)");
}

void Selftest::_doll_bodies_checks() {
  auto all_give = [](std::vector<std::string_view> codes, std::string_view body) {
    for (std::string_view kc : codes) {
      if (doll::DollBodies::body_for_kc(kc) != body) return false;
    }
    return true;
  };
  _check(all_give({"G1", "G6", "ng9"}, "ng9ze"), "גוף לפי kc: בנות מקבלות ng9ze");
  _check(all_give({"B1", "B6", "nb12"}, "nb9z"), "גוף לפי kc: בנים מקבלים nb9z");
  // The default is the same body the girls' codes give, so this list cannot tell the two cases
  // apart.
  _check(all_give({"N1", "N4", "", "xyz"}, "ng9ze"), "גוף לפי kc: ניטרליים, ריק ולא מוכר: ברירת המחדל");
}

}  // namespace qavrin
