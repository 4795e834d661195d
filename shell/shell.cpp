/*
 * Starts the launcher, wires its services to the home and to each other, and decides where a tile,
 * a notice, a resume or an update leads. The start runs in a fixed order: services, the home that
 * shows them, the signals between them, and then the requests whose answers come back through
 * those signals. After that, control arrives by signal or by the per-frame process(). Two pieces
 * of state tie the paths together: _hub_pid tells whether a session change means another child and
 * a new hub link, and _reload_waiting carries a blocked update reload over to a later frame.
 */
#include "shell/shell.h"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

#include "engine/core/log.h"
#include "engine/core/scene_tree.h"
#include "engine/net/url.h"
#include "engine/os/args.h"
#include "engine/os/features.h"
#include "engine/os/web_page.h"
#include "kit/hub_protocol.h"
#include "kit/live.h"
#include "kit/palette.h"
#include "kit/sfx.h"
#include "kit/text_sizes.h"
#include "kit/ui.h"
#include "shell/avatar/avatar_screen.h"
#include "shell/captions.h"
#include "shell/clan_bar.h"
#include "shell/coin_chip.h"
#include "shell/config.h"
#include "shell/game_api.h"
#include "shell/game_node.h"
#include "shell/home.h"
#include "shell/hub.h"
#include "shell/hub_fields.h"
#include "shell/invites.h"
#include "shell/net.h"
#include "shell/packs.h"
#include "shell/session.h"
#include "shell/settings/prefs.h"
#include "shell/voice.h"
#include "shell/web_view.h"

namespace qavrin {
namespace {

// `text` with every occurrence of each non-empty secret cut out.
std::string without_secrets(std::string text, const std::vector<std::string>& secrets) {
  for (const std::string& secret : secrets) {
    // An empty text is found at every position, so replacing it would insert the mask again and
    // again without end. Tokens can be empty, for example when nobody is signed in.
    if (secret.empty()) continue;
    for (size_t at = text.find(secret); at != std::string::npos; at = text.find(secret, at))
      text.replace(at, secret.size(), "***");
  }
  return text;
}

// Rounds to one decimal: 16.66 becomes 166.6, then 167, then 16.7. NaN and infinity become 0,
// since JSON has no number for them.
double tenths(double value) {
  return std::isfinite(value) ? std::round(value * 10.0) / 10.0 : 0.0;
}

}  // namespace

Shell::Shell() : ServiceHost("Shell") {}

// Defined here and not in the header, because the owned Captions and WebView are only declared
// there and a unique_ptr needs the complete type to destroy them.
Shell::~Shell() = default;

// Held weakly because the Shell does not own the packs; the methods below fetch the pointer when
// they need it and test it for null.
void Shell::set_packs(Packs* packs) {
  _packs = qv::Weak<Packs>(packs);
}

Packs* Shell::packs() const {
  return _packs.get();
}

void Shell::enter_tree() {
  // Without this, pausing the tree under the rotate hint would also stop process(), and with it
  // the check that notices the window was turned back.
  set_process_mode(qv::ProcessMode::Always);
  _make_services();
  _build_home();
  _connect_services();
  if (Packs* packs = _packs.get(); packs && packs->apk_blocked()) {
    // The manifest's "apk" counts only when it is a string. Missing, of another type or empty, it
    // gives way to the default file name below, so the address still ends in a file.
    std::string apk = packs->manifest().contains("apk") && packs->manifest()["apk"].is_string()
                          ? packs->manifest()["apk"].get<std::string>()
                          : "";
    _show_update_screen(Config::app_url() + (apk.empty() ? "qavrin.apk" : apk));
  }
  _refresh_who();
  _start_requests();
  _start_web_state();
  _refresh_place();
  if (std::string id = _arg("--game="); !id.empty()) _open_game(std::move(id));
  _start_modes();
}

void Shell::process(double) {
  _update_rotate();
  // A reload that waited for a game, an opening or the sign-in screen goes as soon as they are gone.
  if (_reload_waiting && _reload_block() == ReloadBlock::None) {
    // Cleared before the attempt, because the attempt sets it again if something still blocks the
    // reload.
    _reload_waiting = false;
    _try_reload_for_update();
  }
}

// ---- start-up

void Shell::_make_services() {
  // Every service exists before any is handed the set, so each gets the whole set once; they join the tree
  // in the order below, the captions later with the overlays.
  auto net = std::make_unique<Net>();
  auto session = std::make_unique<Session>();
  auto voice = std::make_unique<Voice>();
  auto live = std::make_unique<Live>();
  auto sfx = std::make_unique<Sfx>();
  auto hub = std::make_unique<Hub>();
  _captions_made = std::make_unique<Captions>();
  // The plain pointers are taken before the owners are moved into the tree below. They stay valid
  // because the tree keeps the same objects.
  _net = net.get();
  _session = session.get();
  _voice = voice.get();
  _live = live.get();
  _sfx = sfx.get();
  _hub = hub.get();
  _services = Services{.session = _session,
                       .hub = _hub,
                       .net = _net,
                       .voice = _voice,
                       .captions = _captions_made.get(),
                       .packs = _packs,
                       .live = _live,
                       .sfx = _sfx};

  // Each service gets the full set before it joins the tree, so it can already reach the others
  // when it enters.
  net->set_services(_services);
  add_child(std::move(net));
  session->set_services(_services);
  add_child(std::move(session));
  voice->set_services(_services);
  add_child(std::move(voice));
  // Takes the Shell as the host, so it has to come after _services is filled. The sound service is
  // reachable through the set here although it joins the tree only further down.
  Prefs::apply(*this);
  _webview = std::make_unique<WebView>();

  // Live assets come only from the built-in server's content host.
  live->set_offline(Config::base() != Config::BASE);
  add_child(std::move(sfx));
  hub->set_services(_services);
  add_child(std::move(hub));
  add_child(std::move(live));

  if (Packs* packs = _packs.get()) packs->set_services(_services);
}

void Shell::_build_home() {
  _layer = add_child(std::make_unique<qv::ui::CanvasLayer>(HOME_LAYER, "HomeLayer"));
  _home = _layer->add_child(std::make_unique<Home>());
  _home->tile_pressed.connect(*this, [this](const std::string& tile) { _on_tile(tile); });
  _home->account_pressed.connect(*this, [this] { _on_auth(); });
  _home->parents_pressed.connect(*this, [this] { open_parent(); });
  _home->friends_pressed.connect(*this, [this] { open_friends(); });
  _home->banner_pressed.connect(*this, [this] {
    // Checked at the press and not when the notice came, so the test applies to the very address
    // that is opened, the one from the latest notice. A refused address is logged and nothing
    // opens.
    if (!is_installer_url(_notice_url)) {
      qv::log_warning("update", "כתובת ההורדה נדחתה");
      return;
    }
    _open_external(_notice_url);
  });
  // On the home screen, so it hides with the home while a game runs; its remove dialog goes over the home.
  auto bar = std::make_unique<ClanBar>();
  bar->setup(_hub, _session, _home);
  _clan_bar = _home->screen()->add_child(std::move(bar));

  // Invitations reach the child over everything, a running game included.
  auto* invites_layer = add_child(std::make_unique<qv::ui::CanvasLayer>(INVITES_LAYER, "InvitesLayer"));
  auto invites = std::make_unique<Invites>();
  invites->set_services(_services);
  // NOTE: the overlay is the Shell's own, so it never calls these after the Shell is gone.
  invites->set_game_names([this](const std::string& id) { return _game_name_of(id); });
  invites->accepted.connect(*this, [this](const qv::Json& ticket) { _on_invite_ticket(ticket); });
  _invites = invites_layer->add_child(std::move(invites));

  // The family hub's wallet feeds the chip (_connect_services).
  auto* chip_layer = add_child(std::make_unique<qv::ui::CanvasLayer>(CHIP_LAYER, "ChipLayer"));
  _coin_chip = chip_layer->add_child(std::make_unique<CoinChip>());
  _build_captions();
  // Filled in by hand once, because the signals that refresh the version and the friends line are
  // connected only after the home is built.
  _refresh_version();
  _refresh_friends();
}

void Shell::_connect_services() {
  if (Packs* packs = _packs.get()) {
    packs->notice.connect(*this,
                          [this](const std::string& text, const std::string& url) { _on_notice(text, url); });
    packs->changed.connect(*this, [this] {
      _rebuild_tiles();
      _refresh_version();
    });
  }
  _session->changed.connect(*this, [this] {
    _refresh_who();
    _on_session_changed();
  });
  _session->guest_ready.connect(*this, [this] {
    // Recorded before the start, so that a later session change with the same id is not taken for
    // another child and does not cut the fresh link.
    _hub_pid = _session->hub_pid();
    _hub->start();
  });
  _hub->roster_changed.connect(*this, [this] { _refresh_friends(); });
  _hub->friends_info_changed.connect(*this, [this] { _refresh_friends(); });
  _hub->status_changed.connect(*this, [this](HubStatus) { _refresh_friends(); });
  _hub->wallet_changed.connect(*this, [this](int balance, bool locked) {
    if (_coin_chip) _coin_chip->set_balance(balance, locked);
  });
  // The place first, so that a correction sent from this caption names where it was spoken.
  _voice->spoken.connect(*this, [this](const std::string& text, const std::string& voice, int ms) {
    _refresh_place();
    if (_captions) _captions->show_text(text, voice, ms);
  });

  qv::os::WindowState& window = qv::os::window_state();
  window.back_requested.connect(*this, [this] { _on_back(); });
  window.close_requested.connect(*this, [this] {
    if (qv::SceneTree* t = tree()) t->quit(0);
  });
  window.resumed.connect(*this, [this] {
    if (!qv::os::has_feature("web")) _on_resume();
  });
}

void Shell::_start_requests() {
  // Nothing yet on a device with neither an account nor a guest identity; guest_ready starts it then.
  _hub_pid = _session->hub_pid();
  _hub->start();
  // Not awaited: each reports back through the signals of its service.
  if (Packs* packs = _packs.get()) packs->refresh();
  _session->verify();
  _session->ensure_guest();
}

void Shell::_on_session_changed() {
  // Packs are asked for again only with a download approval, which a sign-in may just have
  // brought.
  if (_session->has_dist()) {
    if (Packs* packs = _packs.get()) packs->refresh();
  }
  if (_session->hub_identity()) {
    // Another child: the old link and everything it brought go first.
    if (_hub_pid != _session->hub_pid()) {
      _hub->stop();
      _hub_pid = _session->hub_pid();
    }
    // Reached with the same id as well, then without a stop before it: a change of the name alone
    // keeps the link, while going from one id to another stops the old link first.
    _hub->start();
  } else {
    // Forgetting the id makes the next identity count as new, even if the same child returns. The
    // guest asked for below starts the hub again through guest_ready.
    _hub_pid.clear();
    _hub->stop();
    _session->ensure_guest();
  }
}

// ---- the home

void Shell::_rebuild_tiles() {
  _home->rebuild_tiles();
}

void Shell::_refresh_who() {
  _rebuild_tiles();
  if (_session->logged_in()) {
    const std::string& name = _session->player_name();
    _home->set_who(name.empty() ? "מחובר" : "שלום " + name, Home::Account::SignedIn);
  } else {
    _home->set_who("משחקים בלי חשבון", Home::Account::SignedOut);
  }
}

void Shell::_refresh_friends() {
  // A signed-out device shows no badge, whatever the hub still counts.
  const int badge = _session->logged_in() ? _hub->social_badge() : 0;
  std::string line;
  // With three friends online the line ends in 3, and with none it says so. A status other than
  // Online or Replaced leaves the line empty, so no stale count stays on the home.
  if (_hub->status() == HubStatus::Online) {
    const std::size_t online = _hub->friends_online().size();
    line = online > 0 ? fmt::format("חברים מחוברים: {}", online) : "אין חברים מחוברים עכשיו";
  } else if (_hub->status() == HubStatus::Replaced) {
    line = "נכנסת ממכשיר אחר";
  }
  _home->set_friends(std::move(line), badge);
}

void Shell::_refresh_version() {
  if (Packs* packs = _packs.get()) _home->set_version(packs->version_text());
}

void Shell::_on_notice(const std::string& text, const std::string& url) {
  // A notice without an address gets no banner and no update screen, but a running game still
  // receives it below.
  if (!url.empty()) {
    // Kept for the banner's press handler, which reads it only when the child presses.
    _notice_url = url;
    _home->show_banner(text + ", להורדה");
    if (Packs* packs = _packs.get(); packs && packs->apk_blocked()) _show_update_screen(url);
  }
  if (GameApi* api = _api.get(); api && has_game()) api->notice.emit(text, url);
}

void Shell::_on_auth() {
  if (_session->logged_in()) {
    open_user_menu();
  } else {
    _show_login();
  }
}

void Shell::_on_tile(const std::string& tile) {
  if (tile == Home::TILE_SCHOOL) {
    if (_session->logged_in()) {
      open_web("school");
    } else {
      _show_login();
    }
    return;
  }
  Packs* packs = _packs.get();
  // Without a download approval only what the device already has can open.
  if (!_session->has_dist() && (!packs || !packs->is_cached(tile))) {
    _show_login();
    return;
  }
  _open_game(tile);
}

// Accepts app_url() followed by one plain file name. "qavrin.apk" passes; "a/b.apk" fails at the
// slash and "a.apk?x" at the question mark, so no other folder or query can be reached.
bool Shell::is_installer_url(std::string_view url) {
  const std::string prefix = Config::app_url();
  if (!url.starts_with(prefix)) return false;
  const std::string_view file = url.substr(prefix.size());
  // The empty name needs its own test because all_of is true for an empty range. Refusing a
  // leading dot also rules out "." and "..".
  if (file.empty() || file.front() == '.') return false;
  return std::all_of(file.begin(), file.end(), [](char ch) {
    return (ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z') || (ch >= '0' && ch <= '9') || ch == '.' ||
           ch == '_' || ch == '-';
  });
}

void Shell::_show_update_screen(std::string url) {
  // Makes repeated notices harmless while the screen is up. Once it was put off with the later
  // button it is gone, and the next notice with an address shows it again if the build is still
  // blocked.
  if (!_home || _home->find_child("UpdateScreen", qv::Recursive::No)) return;
  const Packs* packs = _packs.get();
  const qv::Json min_apk = packs ? packs->manifest().value("min_apk", qv::Json()) : qv::Json();
  qv::log_info("update", "מסך עדכון: APK {} ישן מדי (min_apk {})", Config::APK_VERSION,
               min_apk.is_null() ? std::string("?") : min_apk.dump());

  auto [root, column] = Ui::screen(palette::PAGE_BG);
  // The guard at the top finds an open screen by this name, so the two must stay the same.
  root->set_name("UpdateScreen");
  column->add_child(Ui::label("יש גרסה חדשה של קוורין", text_size::update::TITLE, palette::TITLE_GOLD));
  column->add_child(Ui::label("כדי להמשיך לשחק צריך לעדכן", text_size::update::TEXT));
  auto* now = column->add_child(Ui::button("לעדכן", text_size::LARGE_BUTTON));
  now->set_name("UpdateNow");
  now->set_custom_minimum_size({320, 100});
  // The address is captured by value, since the screen outlives this call, and it is checked at
  // the press before anything opens.
  now->pressed.connect(*this, [this, url] {
    if (!is_installer_url(url)) {
      qv::log_warning("update", "כתובת ההורדה נדחתה");
      return;
    }
    _open_external(url);
  });
  auto* later = column->add_child(Ui::button("אחר כך", text_size::SMALL_BUTTON));
  later->set_name("UpdateLater");
  qv::ui::Control* screen = _home->add_child(std::move(root));
  // The button sits inside the screen it closes, so the screen is queued for freeing and not
  // deleted during its own press. The weak pointer turns a press after that into nothing.
  later->pressed.connect(*this, [this, screen = qv::Weak<qv::ui::Control>(screen)] {
    if (qv::ui::Control* s = screen.get()) s->queue_free();
  });
}

// The id is taken by value because the coroutine uses it after the wait, when the caller's string
// may be gone. On failure the busy overlay stays up with the message; on success it is hidden
// before the page opens.
qv::Task<bool> Shell::open_web(std::string id) {
  _home->show_busy(std::string(MSG_OPENING));
  // The account's token as it is now: a failure text must not carry it, even if the account changes
  // meanwhile.
  const std::string tok = _session->tok();
  const qv::Json result = co_await _session->web_code();
  // The order of the tests matters: each one makes the next access valid, so a reply that is no
  // object, lacks a field or carries an empty code counts as a failure and does not throw.
  const bool ok = result.is_object() && result.contains("kind") && result["kind"] == "ok" &&
                  result.contains("code") && result["code"].is_string() &&
                  !result["code"].get_ref<const std::string&>().empty();
  if (!ok) {
    // Invalid UTF-8 in the reply is replaced, where a plain dump would throw. The tokens from
    // before and after the wait are both cut out, as the account may have changed in between.
    _web_error = without_secrets(
        result.dump(-1, ' ', false, qv::Json::error_handler_t::replace) + " " + _net->last_error(),
        {tok, _session->tok(), _session->gtok(), _session->dtok()});
    _home->set_busy_message(std::string(MSG_NO_CONNECTION));
    co_return false;
  }
  _home->hide_busy();
  _webview->open(app_code_url(result["code"].get<std::string>(), id));
  co_return true;
}

// Encoding keeps each value inside its own parameter: an "&" in the code becomes "%26" and does
// not start a new one.
std::string Shell::app_code_url(std::string_view code, std::string_view id) {
  std::string url = Config::base() + "/?appcode=" + qv::net::encode_query_value(code) +
                    "&go=" + qv::net::encode_query_value(id);
  if (qv::os::has_feature("web")) url += "&back=1";
  return url;
}

void Shell::open_parent() {
  _open_external(Config::base() + "/parent");
}

void Shell::_open_external(const std::string& url) {
  _webview->open_external(url);
}

// ---- debug state

qv::Json Shell::debug_state() const {
  qv::Json state = qv::Json::object();
  state["pid"] = _session->pid();
  state["name"] = _session->player_name();
  state["ch"] = _session->ch();
  const qv::Json& me = _hub->me_data();
  state["me"] = {{"kc", hub_field_text(me, hub_protocol::key::CHARACTER_CODE)},
                 {"hs", hub_field_text(me, hub_protocol::key::HAIR_STYLE)},
                 {"prof", !hub_field(me, hub_protocol::key::PROFILE).is_null()}};
  state["lumi"] = _hub->lumi();
  std::vector<std::string> friends;
  for (const qv::Json& m : _hub->friends()) {
    // A friend entry without an id is left out, so the list can be shorter than the hub's.
    if (std::string id = hub_field_text(m, hub_protocol::key::ID); !id.empty())
      friends.push_back(std::move(id));
  }
  // Sorted so that two states with the same friends compare equal, whatever order the hub holds
  // them in.
  std::sort(friends.begin(), friends.end());
  state["friends"] = friends;
  const qv::Json& members = hub_field(_hub->clan(), hub_protocol::key::CLAN_MEMBERS);
  state["clan"] = members.is_array() ? members.size() : 0;
  state["status"] = std::string(status_word(_hub->status()));
  if (!_web_error.empty()) state["web_err"] = _web_error;
  // The cast gives null both with no game and with a node that is no GameNode. "meter" is then
  // absent, as it is for a game without figures, so a reader must not expect the key.
  if (const auto* game = dynamic_cast<const GameNode*>(_game.get())) {
    if (std::optional<MeterFigures> meter = game->meter()) {
      state["meter"] = {{"fps", tenths(meter->avg_fps)},   {"med_ms", tenths(meter->med_ms)},
                        {"tris_k", tenths(meter->tris_k)}, {"calls", meter->calls},
                        {"spikes", meter->spikes},         {"state", game->state()}};
    }
  }
  return state;
}

void Shell::_start_web_state() {
  if (!qv::os::has_feature("web") || !qv::os::page_query("dbg")) return;
  _publish_web_state();
}

qv::Task<> Shell::_publish_web_state() {
  // NOTE: a member coroutine, so it ends with the Shell; the timer runs in real time, also while paused.
  for (;;) {
    // Asked for again on each round, because the Shell may have left the tree during the wait.
    qv::SceneTree* t = tree();
    if (!t) co_return;
    co_await t->timer(WEB_STATE_EVERY_S, qv::ProcessMode::Always);
    const std::string text = debug_state().dump(-1, ' ', false, qv::Json::error_handler_t::replace);
    // The global receives the JSON as a quoted string and not as an object, so whoever reads it
    // has to parse it.
    qv::os::run_page_script("window." + std::string(WEB_STATE_GLOBAL) + " = " + qv::os::script_string(text) +
                            ";");
  }
}

// ---- resume and the update reload

qv::Task<> Shell::_on_resume() {
  qv::SceneTree* t = tree();
  Packs* packs = _packs.get();
  if (!t || !packs) co_return;
  // NOTE: the clock starts at 0, so a resume in the first seconds after start refreshes nothing either.
  const double now = t->real_time();
  // With a gap of 15, a resume at 20 s refreshes, one at 30 s is skipped and one at 35 s refreshes
  // again, since exactly 15 is enough.
  if (now - _last_resume_s < RESUME_GAP_S) co_return;
  // Set before the wait, so a second resume during a slow refresh falls under the gap and starts
  // no other one.
  _last_resume_s = now;
  co_await packs->refresh();
  _refresh_version();
  _try_reload_for_update();
}

void Shell::_try_reload_for_update() {
  Packs* packs = _packs.get();
  qv::SceneTree* t = tree();
  if (!packs || !t) return;
  std::vector<std::string> ids = packs->pending_update();
  if (ids.empty()) return;
  // Sorting makes the signature independent of the order of the packs: "b", "a" and "a", "b" both
  // give "a,b".
  std::sort(ids.begin(), ids.end());
  const std::string sig = fmt::format("{}", fmt::join(ids, ","));
  // The signature lives on the tree, which outlasts the scene. Packs that are still pending after
  // a reload therefore do not cause another one, while a changed set does.
  if (t->get_meta(std::string(RELOAD_SIG_KEY), "") == sig) return;
  // The editor's changes go before its page does; what the hub takes is written before the socket closes.
  if (AvatarScreen* avatar = avatar_screen()) avatar->_flush();
  if (_reload_block() != ReloadBlock::None) {
    // process() looks at this flag every frame and tries again once nothing blocks.
    _reload_waiting = true;
    return;
  }
  _reload(sig);
}

Shell::ReloadBlock Shell::_reload_block() const {
  // An opening counts like a running game: between the choice of a game and its node there is only
  // the id to tell that one is coming.
  if (has_game() || !_open_id.empty()) return ReloadBlock::Game;
  // The new-user pages live inside the sign-in screen.
  if (_login) return ReloadBlock::SignIn;
  if (const AvatarScreen* avatar = avatar_screen(); avatar && avatar->model().has_pending())
    return ReloadBlock::UnsavedAvatar;
  return ReloadBlock::None;
}

void Shell::_reload(const std::string& sig) {
  qv::SceneTree* t = tree();
  if (!t) return;
  // Stored before the reload, because the next Shell compares against it and would otherwise
  // reload for the same packs again.
  t->set_meta(std::string(RELOAD_SIG_KEY), sig);
  qv::log_info("update", "טוען מחדש את המעטפת: {}", sig);
  _hub->stop();
  t->reload_current_scene();
}

// ---- user arguments

std::string Shell::_arg(std::string_view prefix) {
  if (qv::os::has_feature("web") && prefix.starts_with("--game="))
    return qv::os::page_query("game").value_or("");
  return qv::os::user_args().first_with_prefix(prefix).value_or("");
}

// Tells a given but empty argument from a missing one, which _arg() cannot: it returns an empty
// string for both.
bool Shell::_has_prefix(std::string_view prefix) {
  return qv::os::user_args().first_with_prefix(prefix).has_value();
}

// Compares whole arguments, so "--game=x" does not count as "--game".
bool Shell::_has_arg(std::string_view arg) {
  const std::vector<std::string>& all = qv::os::user_args().all();
  return std::find(all.begin(), all.end(), arg) != all.end();
}

}  // namespace qavrin
