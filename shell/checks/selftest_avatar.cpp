// The self-check's avatar: the model loaded from the hub's me record, what it refuses, what it sends, and
// the editor's screen driven by its buttons, up to the server's acknowledgement.
#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "shell/avatar/avatar_model.h"
#include "shell/avatar/avatar_screen.h"
#include "shell/checks/selftest.h"
#include "shell/hub.h"
#include "shell/shell.h"

namespace qavrin {
namespace {

// Accepts a color stored alone or as the first item of an array: 5220328 and [5220328, 1] both
// match 5220328. An empty array, null or any other type does not. The stored value is read as 64
// bits, so the whole unsigned 32-bit range compares correctly.
bool starts_with_color(const qv::Json& col, std::uint32_t color) {
  if (col.is_number_integer()) return col.get<std::int64_t>() == color;
  return col.is_array() && !col.empty() && col[0].is_number_integer() && col[0].get<std::int64_t>() == color;
}

}  // namespace

// Works in two halves. The first loads a model of its own from the hub's me record and only
// inspects the messages that flush() returns. The second opens the real screen, presses its
// buttons and follows the save to the server and back.
qv::Task<> Selftest::_avatar_checks() {
  auto me_came = [this] {
    const Hub* hub = shell() ? shell()->hub() : nullptr;
    return hub && hub->me_ok() && hub->me_data().contains("prof") && hub->me_data()["prof"].is_object();
  };
  const bool came = co_await _until(me_came, 6);
  _check(came, "הדמות: me מהשרת נושא את הפרופיל והתלבושת");
  const Hub* hub = shell() ? shell()->hub() : nullptr;
  if (!hub) co_return;
  AvatarModel model;
  model.load_me(hub->me_data());
  // The later checks build on these values: revision 1 must come back as the base of the outfit
  // message.
  _check(model.hs() == "bob" && model.hair_c() == 2 && model.skin() == 2 && model.worn_on("top") == "tee" &&
             model.rev() == 1,
         "הדמות: המודל נטען מ-me (תסרוקת, צבע שיער, עור, ארון)");
  const qv::Json look = model.look();
  // Json arrays compare in order, so the same three items in another order would fail.
  const qv::Json items = qv::Json::array({"tee", "pants", "shoes"});
  _check(look.value("items", qv::Json()) == items && look.contains("colors") && look["colors"].is_object() &&
             look["colors"].value("tee", -1) == 5220328 && look.value("hair", "") == "bob" &&
             look.value("hair_c", -1) == 2,
         "הדמות: look לבובה (פריטים בסדר השכבות, צבע החולצה)");
  // Besides unknown names and numbers out of range, this tries a known item on the wrong layer
  // ("pants" on "top"). The empty flush() that follows shows that no refused value was left as a
  // pending change.
  _check(!model.set_hair("nope") && !model.set_hair_color(99) && !model.set_skin(-1) &&
             !model.wear("top", "pants") && !model.wear("nothing", "tee"),
         "הדמות: ערך מחוץ לרשימה הלבנה לא נקבע");
  _check(model.flush().empty(), "הדמות: בלי שינוי אין מה לשלוח");
  // Five edits should give three messages: the hair alone, the skin inside "human", and the
  // sweater, its color and the hidden shoes together in one "ofs".
  model.set_hair("ponytail");
  model.set_skin(5);
  model.wear("top", "sweater");
  model.set_color("sweater", AvatarModel::PALETTE[0]);
  model.set_visible("shoes", false);
  const std::vector<qv::Json> sent = model.flush();
  const bool three = sent.size() == 3 && sent[0].value("t", "") == "look" &&
                     sent[0].value("hs", "") == "ponytail" && sent[1].value("t", "") == "look" &&
                     sent[1].contains("human") && sent[1]["human"].value("skin", -1) == 5 &&
                     !sent[1].contains("hs") && sent[2].value("t", "") == "ofs";
  _check(three, "הדמות: שלוש הודעות: תסרוקת, human מלא (עור), ותלבושת");
  // With another number of messages an empty object takes the place of the third, so the lookups
  // below fall back to their defaults and fail the check instead of indexing past the end.
  const qv::Json ofs = sent.size() == 3 ? sent[2] : qv::Json::object();
  const qv::Json o = ofs.value("o", qv::Json::object());
  const qv::Json wd = o.value("wd", qv::Json::object());
  const bool outfit = ofs.value("base", -1) == 1 && o.value("v", -1) == 1 && o.value("skin", -1) == 5 &&
                      wd.value("worn", qv::Json::object()).value("top", "") == "sweater" &&
                      wd.value("vis", qv::Json::object()).value("shoes", -1) == 0 &&
                      starts_with_color(wd.value("col", qv::Json::object()).value("sweater", qv::Json()),
                                        AvatarModel::PALETTE[0]);
  _check(outfit, "הדמות: התלבושת נושאת base, שכבות, מתג להציג וצבע");

  if (!shell()) co_return;
  shell()->open_avatar();
  co_await _frames(2);
  AvatarScreen* screen = shell() ? shell()->avatar_screen() : nullptr;
  std::vector<std::string> words = screen ? _wordless(*screen) : std::vector<std::string>{"?"};
  _check(screen && _find(screen, "Preview") && words.empty(),
         "הדמות: המסך נפתח עם תצוגה, וכל כפתור עם מילה " + names_text(words));
  // The order counts: a tab is pressed before the buttons it shows, and Layer_shoes before
  // Item_none, so that "none" empties the shoes layer. The frame after each press lets the screen
  // build its next buttons, and the screen is looked up anew each time.
  for (const char* name :
       {"Hair_longwavy", "HairC_5", "Tab_skin", "Skin_6", "Tab_clothes", "Layer_shoes", "Item_none"}) {
    _press(shell() ? shell()->avatar_screen() : nullptr, name);
    co_await _frames(1);
  }
  screen = shell() ? shell()->avatar_screen() : nullptr;
  words = screen ? _wordless(*screen) : std::vector<std::string>{"?"};
  _check(screen && words.empty(), "הדמות: לשונית הבגדים, כל כפתור עם מילה " + names_text(words));
  _check(screen && screen->model().hs() == "longwavy" && screen->model().hair_c() == 5 &&
             screen->model().skin() == 6 && screen->model().worn_on("shoes").empty(),
         "הדמות: נגיעות במסך משנות את המודל");
  if (!screen) co_return;
  // Saves at once by a direct call; the pause leaves time for the server to record the messages
  // and for its answer to reach the model.
  screen->_flush();
  co_await _pause(0.6);
  qv::Json record = co_await _record();
  std::vector<std::string> kinds;
  for (const qv::Json& msg : record.value("avatar", qv::Json::array()))
    kinds.push_back(msg.is_object() ? msg.value("t", "") : "");
  const bool both = std::find(kinds.begin(), kinds.end(), "look") != kinds.end() &&
                    std::find(kinds.begin(), kinds.end(), "ofs") != kinds.end();
  _check(both, "הדמות: השרת קיבל look ו-ofs אחרי השמירה " + names_text(kinds));
  screen = shell() ? shell()->avatar_screen() : nullptr;
  // The revision was 1 when loaded, so 2 or more shows that an answer was taken in. The open bound
  // allows for more than one acknowledged save.
  _check(screen && screen->model().rev() >= 2, "הדמות: rev התעדכן מתשובת השרת");
  if (screen) screen->_close();
  co_await _frames(1);
  _check(shell() && !shell()->avatar_screen(), "הדמות: חזרה סוגרת את המסך");
}

}  // namespace qavrin
