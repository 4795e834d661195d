// Home: the root of the home layer and everything on it that the Shell builds at start: the home screen
// (title, who line, friends line, the three tiles, the account row, the friends button with its badge, the
// version label, the update banner) and the busy overlay over it. Screens opened from the home are added to
// this root after the busy overlay, so they draw over both.
//
// Home is only the view: it shows what the Shell tells it and reports presses through its signals; what a
// press does is the Shell's (it knows the session and the packs).
//
// NOTE: presses often rebuild what was pressed (a tile → the session changes → the tiles are made again), so
// nothing here frees a widget at once: old tiles leave their box at once and are freed at the end of the
// frame, after the press that caused it has returned.
//
//   auto* home = layer->add_child(std::make_unique<Home>());
//   home->tile_pressed.connect(*this, [this](const std::string& tile) { _on_tile(tile); });
//   home->set_who("שלום נועה", Home::Account::SignedIn);
#pragma once

#include <string>
#include <string_view>

#include "engine/core/signal.h"
#include "engine/ui/box_container.h"
#include "engine/ui/button.h"
#include "engine/ui/control.h"
#include "engine/ui/label.h"

namespace qavrin {

class Home : public qv::ui::Control {
 public:
  // The tiles, in the order they stand (right to left): their node names and the ids tile_pressed carries.
  static constexpr std::string_view TILE_SCHOOL = "school";
  static constexpr std::string_view TILE_ISLAND = "start";
  static constexpr std::string_view TILE_LAVA = "lava";

  static constexpr std::string_view TITLE = "קוורין";
  static constexpr std::string_view BANNER_TEXT = "יש גרסה חדשה, להורדה";
  static constexpr std::string_view BUSY_BACK = "חזרה";

  enum class Account { SignedOut, SignedIn };

  Home();

  // --- the Shell sets these -----------------------------------------------------------------------------
  // Frees the three tiles (at the end of the frame) and makes them again.
  void rebuild_tiles();
  // The who line, and the account button's word for `account`.
  void set_who(std::string line, Account account);
  // The friends line (empty hides it) and the badge's count (shown only while it is above 0).
  void set_friends(std::string line, int badge);
  void set_version(std::string text);
  // Shows the update banner with `text` (it stays shown for the run).
  void show_banner(std::string text);
  void show_busy(std::string message);
  // Changes the busy message without showing the overlay.
  void set_busy_message(std::string message);
  void hide_busy();
  bool is_busy_shown() const;

  // --- parts, for the Shell and the checks ---------------------------------------------------------------
  qv::ui::Control* screen() const { return _screen; }
  qv::ui::HBox* tiles() const { return _tiles; }
  qv::ui::Label* who() const { return _who; }
  qv::ui::Label* friends_line() const { return _friends; }
  qv::ui::Button* account_button() const { return _account; }
  qv::ui::Button* parents_button() const { return _parents; }
  qv::ui::Button* friends_button() const { return _friends_btn; }
  qv::ui::Control* friends_badge() const { return _badge; }
  qv::ui::Label* version_label() const { return _version; }
  qv::ui::Button* banner() const { return _banner; }
  qv::ui::Control* busy() const { return _busy; }
  qv::ui::Label* busy_message() const { return _busy_message; }

  // One of TILE_SCHOOL, TILE_ISLAND, TILE_LAVA.
  qv::Signal<std::string> tile_pressed;
  qv::Signal<> account_pressed;
  qv::Signal<> parents_pressed;
  qv::Signal<> friends_pressed;
  qv::Signal<> banner_pressed;

 protected:
  void size_changed() override;

 private:
  void _build_screen();
  void _build_busy();
  // Sizes for a wide or a narrow screen.
  void _fit_shape();

  bool _wide = false;
  qv::ui::Control* _screen = nullptr;
  qv::ui::Label* _title = nullptr;
  qv::ui::HBox* _tiles = nullptr;
  qv::ui::Label* _who = nullptr;
  qv::ui::Label* _friends = nullptr;
  qv::ui::Button* _account = nullptr;
  qv::ui::Button* _parents = nullptr;
  qv::ui::Button* _friends_btn = nullptr;
  qv::ui::Control* _badge = nullptr;
  qv::ui::Label* _badge_count = nullptr;
  qv::ui::Label* _version = nullptr;
  qv::ui::Button* _banner = nullptr;
  qv::ui::Control* _busy = nullptr;
  qv::ui::Label* _busy_message = nullptr;
};

}  // namespace qavrin
