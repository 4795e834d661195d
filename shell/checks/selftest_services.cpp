// The self-check's second half on the services: lumi and the coin chip, the server voice, captions and text
// corrections, the UI sounds, game invitations and the hub's reconnection, the home tiles and the web view,
// the packs mounted before the Shell, a damaged pack, a hub replaced from another device and the last logout.
#include <fmt/format.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "engine/audio/pcm_clip.h"
#include "engine/io/app_files.h"
#include "engine/io/files.h"
#include "engine/io/json_util.h"
#include "engine/ui/label.h"
#include "kit/sfx.h"
#include "server/fixtures.h"
#include "shell/captions.h"
#include "shell/checks/selftest.h"
#include "shell/checks/token_swap.h"
#include "shell/coin_chip.h"
#include "shell/config.h"
#include "shell/home.h"
#include "shell/hub.h"
#include "shell/invites.h"
#include "shell/packs.h"
#include "shell/session.h"
#include "shell/shell.h"
#include "shell/voice.h"
#include "shell/web_view.h"

namespace qavrin {
namespace {

namespace fs = std::filesystem;
namespace fx = server::fixtures;

const std::string LAVA_NAME = "הרצפה היא לבה";

// Counts the events of one phrase whose How is accepted by pick. pick is a plain function pointer,
// so only lambdas without captures can be passed.
int count_text(const Voice& voice, const std::string& text, bool (*pick)(Voice::How)) {
  return static_cast<int>(
      std::count_if(voice.events().begin(), voice.events().end(),
                    [&](const Voice::Event& e) { return e.text == text && pick(e.how); }));
}

std::string text_of(const qv::Node* node) {
  if (const auto* b = dynamic_cast<const qv::ui::Button*>(node)) return b->text();
  if (const auto* l = dynamic_cast<const qv::ui::Label*>(node)) return l->text();
  return "";
}

// Visits the node itself, then its whole subtree, and appends to out without clearing it. The
// const is cast away because the caller emits pressed on a button reached through a const tree.
void buttons_with_text(const qv::Node& node, const std::string& text, std::vector<qv::ui::Button*>& out) {
  if (auto* b = dynamic_cast<qv::ui::Button*>(const_cast<qv::Node*>(&node)); b && b->text() == text)
    out.push_back(b);
  for (const auto& child : node.children())
    buttons_with_text(*child, text, out);
}

// The size test must come first: sizes are unsigned, so for a text of 3 and a tail of 5 the
// subtraction 3 - 5 would wrap to a huge position and compare would throw.
bool ends_with(const std::string& text, const std::string& tail) {
  return text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

}  // namespace

qv::Task<> Selftest::_lumi_and_voice() {
  auto lumi = [this] { return shell() && shell()->hub() && shell()->hub()->lumi() == fx::WALLET_BALANCE; };
  const bool came = co_await _until(lumi);
  _check(came, "היתרה של הלומי הגיעה מה-Hub");
  CoinChip* chip = shell() ? shell()->coin_chip() : nullptr;
  _check(chip && chip->balance() == fx::WALLET_BALANCE && chip->opacity() < 0.05f, "הצ'יפ מוסתר כברירת מחדל");
  // After the pause of 0.5 all three coins must still be in the air and the chip partly faded in,
  // so the pause has to stay shorter than their flight.
  if (chip) chip->gained(3, {600, 400});
  co_await _pause(0.5);
  chip = shell() ? shell()->coin_chip() : nullptr;
  _check(chip && chip->opacity() > 0.2f && chip->flying().size() == 3, "קיבלו מטבעות: הם עפים והצ'יפ מופיע");
  if (Hub* hub = shell() ? shell()->hub() : nullptr) hub->send_msg({{"t", "walq"}});

  Voice* voice = shell() ? shell()->voice() : nullptr;
  if (!voice) {
    _check(false, "הקול: אין Voice");
    co_return;
  }
  const std::string yalla = "יאללה";
  const std::string bravo = "כל הכבוד";
  std::string school(Voice::DEFAULT_VOICE);
  // The first phrase must still be sounding after the short pause, since the next check wants the
  // second one queued and not played at once.
  co_await voice->say(yalla, school);
  co_await _pause(0.3);
  voice = shell() ? shell()->voice() : nullptr;
  if (!voice) co_return;
  voice->say_queue(bravo);
  _check(!voice->events().empty() && voice->events().back().how == Voice::How::Queued, "משפט שני נכנס לתור");
  // The phrase already has one Queued event, so that kind is left out. Exactly one other event
  // means that the queue reached it and handled it once.
  auto bravo_done = [this, bravo] {
    const Voice* v = shell() ? shell()->voice() : nullptr;
    return v && count_text(*v, bravo, [](Voice::How h) { return h != Voice::How::Queued; }) == 1;
  };
  const bool next = co_await _until(bravo_done, 6);
  _check(next, "התור ממשיך למשפט הבא אחרי שהראשון נגמר");
  qv::Json record = co_await _record();
  // The newest request is the last in the list. The fallbacks are an empty array and an empty
  // object, so a record without requests fails the check and does not throw.
  const qv::Json tts = record.value("tts", qv::Json::array());
  const qv::Json last = tts.is_array() && !tts.empty() ? tts.back() : qv::Json::object();
  _check(last.value("r", "") == Voice::VOICE_REV && last.value("v", "") == "school",
         "בקשת הקול נושאת v=school ו-r=VOICE_REV");
  voice = shell() ? shell()->voice() : nullptr;
  if (!voice) co_return;
  std::vector<std::string> preload = {LAVA_NAME};
  // Besides being checked itself, this puts the phrase on disk for the repeats below.
  co_await voice->preload_all(preload);
  _check(fs::exists(Voice::cache_path(LAVA_NAME, "school")), "הורדה מראש שומרת במטמון");

  voice = shell() ? shell()->voice() : nullptr;
  if (!voice) co_return;
  voice->stop();
  voice->clear_events();
  // The counter is read before the repeats so that the check can use the difference and not the
  // running total.
  const int deduped = voice->deduped();
  // Neither call is awaited, so the second follows while the first has only just begun. One must
  // reach the player and the other must raise deduped() by one.
  voice->say(LAVA_NAME);
  voice->say(LAVA_NAME);
  co_await _pause(0.6);
  voice = shell() ? shell()->voice() : nullptr;
  if (!voice) co_return;
  auto sounded = [](Voice::How h) { return h == Voice::How::Played || h == Voice::How::Cached; };
  const int once = count_text(*voice, LAVA_NAME, sounded);
  const int skipped = voice->deduped() - deduped;
  _check(once == 1 && skipped == 1,
         fmt::format("אותו משפט פעמיים ברצף: מגיע לנגן פעם אחת ({}, התעלמות: {})", once, skipped));
  voice->stop();
  voice->say(LAVA_NAME);
  co_await _pause(0.3);
  voice = shell() ? shell()->voice() : nullptr;
  if (!voice) co_return;
  // The events were not cleared in between, so one from before the stop and one after it make 2.
  // Stopping must also forget the last phrase, or the repeat would be ignored again.
  _check(count_text(*voice, LAVA_NAME, sounded) == 2, "אחרי עצירה, אותו משפט מושמע שוב");
  voice->stop();
}

qv::Task<> Selftest::_captions_checks() {
  Captions* captions = shell() ? shell()->captions() : nullptr;
  Session* session = shell() ? shell()->session() : nullptr;
  if (!captions || !session) {
    _check(false, "כתוביות: אין כתוביות או חשבון");
    co_return;
  }
  _check(captions->enabled() && captions->allowed(),
         "ברירת מחדל: הכתוביות דלוקות לגומבי (session.gombi מהשרת)");
  const std::string yalla = "יאללה";
  if (Voice* voice = shell()->voice()) voice->say(yalla);
  // The text and the visible box are tested together, as a label can hold the phrase while its box
  // is hidden.
  auto shown = [this, yalla] {
    const Captions* c = shell() ? shell()->captions() : nullptr;
    return c && c->label() && c->label()->text() == yalla && c->box() && c->box()->is_visible();
  };
  const bool up = co_await _until(shown);
  _check(up, "כתובית מופיעה לגומבי");
  captions = shell() ? shell()->captions() : nullptr;
  if (!captions) co_return;
  captions->open_fix();
  co_await _frames(1);
  captions = shell() ? shell()->captions() : nullptr;
  if (!captions) co_return;
  const std::vector<std::string> words = _wordless(*captions);
  _check(words.empty(), "בחלון התיקון: כל כפתור עם מילה " + names_text(words));
  const std::string home_place = "האפליקציה · מסך הבית";
  const Voice* voice = shell()->voice();
  _check(voice && voice->place() == home_place && captions->current_place() == home_place,
         "מקום הכתובית בבית: 'האפליקציה · מסך הבית' (מ-voice.place)");
  std::string fixed = "יאללה!";
  std::string note = "הערה";
  const bool sent = co_await captions->post_fix(yalla, fixed, note);
  _check(sent, "התיקון נשלח ל-/api/textfix");
  qv::Json record = co_await _record();
  const qv::Json fixes = record.value("textfix", qv::Json::array());
  const qv::Json fix = fixes.is_array() && !fixes.empty() ? fixes.back() : qv::Json::object();
  // The fallback "x" makes a missing website field fail: the field has to be sent, and sent empty.
  _check(fix.value("fixed", "") == "יאללה!" && fix.value("website", "x").empty(),
         "התיקון הגיע עם השדות הנכונים");
  _check(fix.value("place", "") == home_place, "התיקון נושא place בפורמט של האתר");
  session = shell() ? shell()->session() : nullptr;
  _check(session && fix.value("pid", "") == session->pid() && fix.value("tok", "").size() == fx::TOKEN_LENGTH,
         "התיקון נושא pid ו-tok של השחקן במכשיר (בגוף, לא בכותרת)");
  captions = shell() ? shell()->captions() : nullptr;
  if (!captions || !session) co_return;
  {
    // The wrong token has the right length, so the refusal depends on its value and not on its
    // size. The braces end the life of swap right after this one post.
    TokenSwap swap(*session, std::string(fx::TOKEN_LENGTH, 'x'));
    std::string wrong_fix = "x";
    std::string no_note;
    const bool refused = co_await captions->post_fix(yalla, wrong_fix, no_note);
    _check(!refused, "אסימון שגוי: 404 והתיקון לא נשמר");
  }
  captions = shell() ? shell()->captions() : nullptr;
  if (!captions) co_return;
  if (qv::Node* dialog = captions->dialog()) dialog->queue_free();
  // The switch alone is enough to make allowed() false, with the same account still signed in.
  // Captions are left off from here on.
  captions->set_enabled(false);
  _check(!captions->allowed(), "מתג כבוי: אין כתוביות");
}

void Selftest::_sound_checks() {
  Sfx* sfx = shell() ? shell()->sfx() : nullptr;
  if (!sfx) {
    _check(false, "צלילים: אין Sfx");
    return;
  }
  for (const char* id : {"tap", "pop", "back", "chime", "unlock", "tada", "oops", "coin"}) {
    const auto clip = sfx->has(id) ? sfx->stream(id) : nullptr;
    // More than 500 bytes of 16-bit samples means more than 250 samples, so a clip that exists but
    // is nearly empty fails too.
    _check(clip && clip->duration_s() > 0.05 && clip->samples.size() * sizeof(int16_t) > 500,
           fmt::format("צליל {} נבנה", id));
  }
  _check(!sfx->has("error") && !sfx->has("buzz"), "אין צליל שגיאה או עונש");
  const Home* home = shell()->home();
  auto* tile =
      home && home->tiles() ? dynamic_cast<qv::ui::Button*>(home->tiles()->find_child("Tile_lava")) : nullptr;
  const bool touched = _touch_down(tile);
  _check(touched && !sfx->events().empty() && sfx->events().back() == "tap", "נגיעה בכפתור משמיעה tap");
  if (CoinChip* chip = shell()->coin_chip()) chip->gained(1, {100, 100});
  _check(!sfx->events().empty() && sfx->events().back() == "coin", "מטבעות משמיעים coin");
  // While muted, a touch must not even leave an event. The number of events is compared, because
  // back() would still show the coin sound from above. The sound is switched on again at the end.
  sfx->set_muted(true);
  const std::size_t before = sfx->events().size();
  _touch_down(tile);
  _check(sfx->events().size() == before, "מושתק: אין צליל");
  sfx->set_muted(false);
}

qv::Task<> Selftest::_invites_and_reconnect() {
  Net* net = shell() ? shell()->net() : nullptr;
  if (!net) co_return;
  // The s2 in this route is the id that the answer below has to name.
  std::string route = "/__invite?s=s2&soft=1";
  std::string get = "GET";
  co_await net->call_json(route, qv::Json::object(), get);
  auto one_card = [this] { return shell() && shell()->invites() && shell()->invites()->open_count() == 1; };
  const bool came = co_await _until(one_card);
  _check(came, "הזמנה קטנה מופיעה");
  Invites* invites = shell() ? shell()->invites() : nullptr;
  if (!invites) co_return;
  const std::vector<std::string> words = _wordless(*invites);
  _check(words.empty(), "בהזמנה: כל כפתור עם מילה " + names_text(words));
  invites->_answer("s2", Answer::No);
  co_await _frames(1);
  qv::Json record = co_await _record();
  const qv::Json gvy = record.value("gvy", qv::Json::array());
  invites = shell() ? shell()->invites() : nullptr;
  // The fallback for ok is true, so an answer sent without that field does not pass for a refusal.
  _check(invites && invites->open_count() == 0 && gvy.is_array() && !gvy.empty() &&
             gvy.back().value("ok", true) == false,
         "סירוב נשלח וההזמנה נעלמת");

  // Counted before the connection is dropped, so the end can ask for exactly one join more: none
  // would mean no rejoin, two a doubled one.
  const std::size_t joins = record.value("joins", qv::Json::array()).size();
  net = shell() ? shell()->net() : nullptr;
  if (!net) co_return;
  std::string drop = "/__drop";
  co_await net->call_json(drop, qv::Json::object(), get);
  auto status_is = [this](HubStatus want) {
    return [this, want] { return shell() && shell()->hub() && shell()->hub()->status() == want; };
  };
  // Offline has to be seen first. A wait that went straight for Online could end at once on the
  // old connection, before its loss was noticed.
  const bool offline = co_await _until(status_is(HubStatus::Offline), 3);
  _check(offline, "נפל החיבור: מצב מנותק");
  const bool back = co_await _until(status_is(HubStatus::Online), 6);
  _check(back, "מתחבר מחדש לבד");
  record = co_await _record();
  _check(record.value("joins", qv::Json::array()).size() == joins + 1, "join חדש אחרי החיבור מחדש");
}

qv::Task<> Selftest::_tiles_and_web() {
  Shell* s = shell();
  WebView* web = s ? s->webview() : nullptr;
  const Home* home = s ? s->home() : nullptr;
  if (!web || !home || !home->tiles()) {
    _check(false, "בבית: אין בית או web view");
    co_return;
  }
  web->quiet = true;
  co_await _frames(1);
  home = shell() ? shell()->home() : nullptr;
  if (!home || !home->tiles()) co_return;
  const qv::Node* tiles = home->tiles();
  const qv::Node* school = tiles->find_child("Web_school", qv::Recursive::No);
  const auto* island =
      dynamic_cast<const qv::ui::Button*>(tiles->find_child("Tile_island", qv::Recursive::No));
  // The count of 3 catches an extra tile that the three lookups would miss. Like the count, the
  // lookups cover direct children only.
  _check(tiles->child_count() == 3 && school && island && tiles->find_child("Tile_lava", qv::Recursive::No),
         "בבית שלושה אריחים בלבד: בית הספר, אי החיות והלבה");
  _check(island && text_of(island) == "אי החיות" && !island->is_disabled(),
         "אי החיות פתוח (חבילה worlds/start)");
  _check(school && text_of(school) == "בית הספר", "הכפתור עם מילה");

  std::string page = "school";
  const bool opened = co_await shell()->open_web(page);
  _check(opened, "קוד לדקה התקבל");
  web = shell() ? shell()->webview() : nullptr;
  const Session* session = shell() ? shell()->session() : nullptr;
  if (!web || !session) co_return;
  // Only the end of the opened address is compared with this, so the check does not depend on the
  // origin in front of it.
  const std::string want = "/?appcode=" + std::string(fx::APP_CODE) + "&go=school";
  std::string host(Config::ORIGIN);
  if (auto at = host.find("://"); at != std::string::npos) host = host.substr(at + 3);
  _check(web->opened.size() == 1 && ends_with(web->opened.front(), want),
         "נפתח " + host + "/?appcode=<קוד>&go=school (ישר לבית הספר)");
  // The short-lived code travels in the address in place of the account's token, which must not
  // appear anywhere in it.
  _check(web->opened.size() == 1 && web->opened.front().find(session->tok()) == std::string::npos,
         "האסימון לא נכנס לכתובת");
  home = shell()->home();
  std::vector<qv::ui::Button*> parents;
  // The search starts at the parent of the tiles, because the button is not one of the three
  // tiles. Exactly one match is required before it is pressed.
  if (home && home->tiles() && home->tiles()->parent())
    buttons_with_text(*home->tiles()->parent(), "הורים", parents);
  _check(parents.size() == 1, "בבית יש כפתור 'הורים' עם מילה");
  if (parents.size() == 1) parents.front()->pressed.emit();
  // opened still holds just the school page from above, 1 entry, which shows that the parents'
  // page went to the external browser's list and not to both.
  _check(web->opened_external.size() == 1 && ends_with(web->opened_external.front(), "/parent") &&
             web->opened.size() == 1,
         "'הורים' פותח /parent בדפדפן החיצוני");
}

qv::Task<> Selftest::_preboot_checks() {
  const Packs* packs = shell() ? shell()->packs() : nullptr;
  if (!packs) {
    _check(false, "preboot: אין Packs");
    co_return;
  }
  const std::string kit_sha = qv::io::to_text(qv::io::get_path(packs->manifest(), "packs", "kit", "sha256"));
  // An empty kit_sha is ruled out first, since a missing manifest entry and a missing loaded hash
  // could both be empty and look equal.
  _check(packs->is_loaded("kit") && !kit_sha.empty() && packs->loaded_sha("kit") == kit_sha,
         "preboot: kit נטען בהפעלה הראשונה, באותו sha256 כמו ב-update.json");
  _check(packs->is_loaded("lava") && packs->pending_update().empty(),
         "preboot: הלבה נטענה, ואין עדכון שמחכה");
  const std::string version = packs->version_text();
  // With position 0, rfind can match only at the very start, so this asks whether the text begins
  // with that word.
  _check(version.rfind("גרסה ", 0) == 0 && version.find("kit ") != std::string::npos,
         "שורת הגרסה: " + version);
  const Home* home = shell()->home();
  _check(home && home->version_label() && home->version_label()->text() == version, "שורת הגרסה מוצגת בבית");
}

qv::Task<> Selftest::_pack_checks() {
  Packs* packs = shell() ? shell()->packs() : nullptr;
  if (!packs) co_return;
  co_await packs->refresh();
  packs = shell() ? shell()->packs() : nullptr;
  if (!packs) co_return;
  bool listed = false;
  for (const qv::Json& game : packs->games())
    listed = listed || game.value("name", "") == LAVA_NAME;
  _check(listed, "update.json מציג את הלבה בבית");
  // Reads as an implication: if the file can be seen among the app's files, the lava pack must be
  // mounted, as it can then be what provides it. A file seen without the pack fails the check.
  _check(!qv::io::app_file_exists("games/lava/pack.json") || packs->is_loaded("lava"), "הלבה לא בתוך ה-APK");
  _check(packs->cached().contains("lava") && fs::exists(Packs::stored_path("lava")),
         "החבילה נשמרה לפעם הבאה");

  // A copy of the lava pack with one byte more, planted under the lava pack's SHA-256.
  const std::string sha = qv::io::to_text(qv::io::get_path(packs->cached(), "lava", "sha"));
  const std::string bytes = qv::io::read_file(Packs::stored_path("lava")).value_or("");
  const std::string file = fmt::format("tamper{}", Packs::stored_path("tamper").extension().string());
  // The extra byte changes the SHA-256 while the state entry keeps the hash of the untouched pack,
  // so loading has to notice the difference. A pack that could not be read gives empty bytes and
  // is not planted.
  const bool written =
      !bytes.empty() && qv::io::write_file_atomic(Packs::stored_path("tamper"), bytes + '\0');
  const bool planted = written && packs->_add_state_entry("tamper", {{"v", 1}, {"sha", sha}, {"file", file}});
  const bool mounted = packs->_load_pck("tamper");
  // planted has to hold, or a failed setup would look like a refused pack. The refusal must also
  // clean up: both the file and its entry in cached() go.
  _check(
      planted && !mounted && !fs::exists(Packs::stored_path("tamper")) && !packs->cached().contains("tamper"),
      "חבילה ששונתה בדיסק לא נטענת ונמחקת");
}

qv::Task<> Selftest::_replaced_and_out() {
  qv::Json record = co_await _record();
  const std::size_t joins = record.value("joins", qv::Json::array()).size();
  Net* net = shell() ? shell()->net() : nullptr;
  if (!net) co_return;
  std::string route = "/__replace";
  std::string get = "GET";
  co_await net->call_json(route, qv::Json::object(), get);
  auto replaced = [this] {
    return shell() && shell()->hub() && shell()->hub()->status() == HubStatus::Replaced;
  };
  const bool was = co_await _until(replaced);
  _check(was, "נכנסו ממכשיר אחר: replaced");
  // After a plain drop the hub comes back by itself, as _invites_and_reconnect shows. The pause
  // gives such an attempt time to appear, since an unchanged join count right after the
  // replacement would prove little.
  co_await _pause(2.5);
  record = co_await _record();
  _check(record.value("joins", qv::Json::array()).size() == joins, "replaced לא מתחבר מחדש לבד");
  Session* session = shell() ? shell()->session() : nullptr;
  if (session) session->logout();
  const Hub* hub = shell() ? shell()->hub() : nullptr;
  // No wait lies between the logout and this test, so logout() must have closed the hub by the
  // time it returns.
  _check(hub && hub->status() == HubStatus::Closed, "יציאה מהחשבון סוגרת את ה-Hub");
}

}  // namespace qavrin
