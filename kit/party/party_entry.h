// PartyEntry: the first screen of a party game: open a game (alone or with friends) or join an open one.
// Under the two ways in it shows the search status, and when no open game turns up in time it offers to open
// one after all. It holds no network logic: it reports the player's choice by signals and shows what the game
// tells it. While nobody touches the screen, the Open button pulses gently to draw the eye.
//
// Like the lobby it works out its layout mode and its own size unit from its size and builds itself anew
// when either changes (the unit is this screen's own, never shared). Once a build is on screen it says so in
// one log line ("[party] מסך הכניסה מוצג: 1280×720, פריסה p"), for whoever pictures the screen from outside.
//
//   auto entry = std::make_unique<PartyEntry>();
//   entry->setup(def);
//   entry->live = live;
//   entry->open_requested.connect(*this, [this] { _open_lobby_as_host(); });
//   layer->add_child(std::move(entry));
#pragma once

#include <string>

#include "engine/core/json.h"
#include "engine/core/signal.h"
#include "engine/core/task.h"
#include "engine/scene3d/node3d.h"
#include "engine/ui/box_container.h"
#include "engine/ui/control.h"
#include "engine/ui/label.h"
#include "kit/live.h"
#include "kit/party/pt.h"
#include "kit/party/pt_screen.h"

namespace qavrin {

class PartyEntry : public qv::ui::Control {
 public:
  static constexpr double HINT_S = 5.0;  // idle time before the Open button pulses
  static constexpr std::string_view SEARCHING = "מחפשים משחק פתוח...";
  static constexpr std::string_view NOT_FOUND = "לא נמצא משחק פתוח";

  PartyEntry();

  // The game definition ("name", "tagline" shown). Before the screen enters the tree.
  void setup(const qv::Json& def);
  // Renders the doll's portrait for the Join chip once the screen is in the tree; a missing doll is ignored.
  void set_my_doll(const qv::scene3d::Node3D* doll);
  // The search cannot succeed: the status says so and the offer shows at once.
  void no_server();
  // Back to choosing: no search, empty status, offer hidden, Join enabled.
  void cancel_search();

  double offer_after_s = 30.0;
  qv::Weak<Live> live;
  float px_per_unit = 1;  // real pixels per canvas unit; 1 when unknown

  // What the screen shows now (the checks read it).
  char mode() const { return _fit.mode; }
  float em() const { return _fit.em; }
  double search_time() const { return _search_s; }
  double idle_time() const { return _idle_s; }
  const PtDraw::Tex& my_tex() const { return _my_tex; }
  Pt::Btn* open_button() const { return _open_btn; }
  Pt::Btn* join_button() const { return _join_btn; }
  Pt::Btn* offer_button() const { return _offer; }
  std::string status() const;
  int builds() const { return _builds; }

  qv::Signal<> open_requested;
  qv::Signal<> join_requested;
  qv::Signal<> back_requested;

 protected:
  void enter_tree() override;
  void process(double dt_s) override;
  void gui_input(qv::InputEvent& event) override;

 private:
  void _fit_now();
  void _build();
  void _layout();
  void _show_search_off();
  void _show_offer();
  void _touched();
  void _press_join();
  qv::Task<void> _fetch_icon();
  qv::Task<void> _render_portrait();

  qv::Json _def = qv::Json::object();
  PtScreen::ScreenFit _fit;
  int _builds = 0;
  int _shown_build = 0;  // the last build whose "shown" line went out
  double _search_s = -1;
  double _idle_s = 0;
  PtDraw::Tex _icon;
  PtDraw::Tex _my_tex;
  qv::Weak<const qv::scene3d::Node3D> _doll;
  bool _doll_waiting = false;

  qv::ui::Control* _stage = nullptr;
  qv::ui::VBox* _column = nullptr;
  Pt::Btn* _open_btn = nullptr;
  Pt::Btn* _join_btn = nullptr;
  Pt::Btn* _offer = nullptr;
  qv::ui::Label* _status = nullptr;
};

}  // namespace qavrin
