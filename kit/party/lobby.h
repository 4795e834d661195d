// Lobby: the screen a party game shows while its players gather, to the host and to a guest. The game's
// banner, the host's settings (switches, the game's extras, the level), the eight seats and a bottom row
// with Back, Don't wait and Start (a waiting note for a guest). It keeps no rules: the seats, who may start,
// the hints and the start config come from its LobbyModel, the room from the PartySession the game attaches.
//
// The screen works out its layout mode and size unit from its size and builds itself anew when either
// changes; a rebuild makes every widget afresh from the model, so only the fetched icons and the portrait
// outlive it.
//
// Start is debounced (a second press within START_DEBOUNCE_S does nothing) and disabled while an attached
// party is still on its way into its room; a party that fell back to playing alone starts locally. A room
// notice shows under Start for as long as what it says holds.
//
//   auto* lobby = layer->add_child(std::make_unique<Lobby>());   // after setup, live, set_my_doll
//   lobby->start_requested.connect(*this, [this](const qv::Json& cfg) { _start(cfg); });
//   lobby->attach_party(session);
#pragma once

#include <array>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/core/json.h"
#include "engine/core/signal.h"
#include "engine/core/task.h"
#include "engine/scene3d/node3d.h"
#include "engine/ui/box_container.h"
#include "engine/ui/control.h"
#include "engine/ui/label.h"
#include "kit/live.h"
#include "kit/party/lobby_model.h"
#include "kit/party/party_session.h"
#include "kit/party/pt.h"
#include "kit/party/pt_screen.h"

namespace qavrin {

class Lobby : public qv::ui::Control {
 public:
  static constexpr std::array<std::string_view, 3> LEVELS{"קל", "בינוני", "קשה"};
  static constexpr double START_DEBOUNCE_S = 0.8;
  // A screen less than this many units high uses the compact sizes.
  static constexpr float TIGHT_EMS = 58;
  static constexpr std::string_view NOTICE_OFFLINE = "אין חיבור, ממשיכים לבד";
  static constexpr std::string_view NOTICE_CUT = "החיבור נותק";
  static constexpr std::string_view NOTICE_FULL = "המשחק מלא";
  static constexpr std::string_view NOTICE_TOO_FEW = "צריך עוד שחקנים";

  Lobby();
  ~Lobby() override;

  // Makes the model and hands it the definition and the host flag. Before the lobby enters the tree.
  void setup(const qv::Json& def, bool host = true);
  // Follows the session: its model is this lobby's, its go becomes start_requested, its notices show.
  void attach_party(PartySession* party);
  void set_my_portrait(PtDraw::Tex tex);
  // Renders the doll's portrait once the lobby is in the tree; a missing doll is ignored.
  void set_my_doll(const qv::scene3d::Node3D* doll);

  LobbyModel& model() { return *_model; }
  PartySession* party() const { return _party.get(); }
  qv::Weak<Live> live;
  // Real pixels per canvas unit of the view the lobby is shown in; 1 when unknown.
  float px_per_unit = 1;
  const PtDraw::Tex& my_tex() const { return _my_tex; }

  // What the screen shows now (the checks read it).
  char mode() const { return _fit.mode; }
  float em() const { return _fit.em; }
  const std::string& notice() const { return _notice; }
  Pt::Btn* start_button() const { return _start; }
  Pt::Switch* switch_of(std::string_view name) const;
  Pt::Seat* seat(int i) const { return i >= 0 && i < LobbyModel::MAX_SLOTS ? _seats[i] : nullptr; }
  int builds() const { return _builds; }

  qv::Signal<qv::Json> start_requested;
  qv::Signal<> back_requested;

 protected:
  void enter_tree() override;

 private:
  void _fit_now();
  void _build();
  void _layout();
  void _refresh();
  void _apply_icons();
  void _press_start();
  bool _party_connecting() const;
  bool _notice_holds() const;
  void _on_notice(const std::string& text);
  qv::Task<void> _fetch_icons();
  qv::Task<void> _render_portrait();

  std::unique_ptr<qv::ui::Control> _side_block();
  std::unique_ptr<qv::ui::Control> _players_card();
  std::unique_ptr<qv::ui::Control> _bottom_row();

  std::unique_ptr<LobbyModel> _model;
  qv::Weak<PartySession> _party;
  bool _party_fell_back = false;
  PtDraw::Tex _my_tex;
  qv::Weak<const qv::scene3d::Node3D> _doll;
  bool _doll_waiting = false;
  PtScreen::ScreenFit _fit;
  bool _tight = false;
  int _builds = 0;

  std::string _notice;
  bool _notice_changed_since = false;  // the model changed after the notice came
  double _last_start_s = -1e9;

  std::map<std::string, PtDraw::Tex, std::less<>> _icons;
  bool _icons_begun = false;

  qv::ui::Control* _stage = nullptr;
  qv::ui::Control* _side = nullptr;
  qv::ui::Control* _players = nullptr;
  qv::ui::Control* _bottom = nullptr;
  qv::ui::Label* _settings_cap = nullptr;
  std::map<std::string, Pt::Switch*, std::less<>> _switches;
  std::vector<Pt::LevelBtn*> _levels;
  std::vector<Pt::LevelBtn*> _options;
  std::array<Pt::Seat*, LobbyModel::MAX_SLOTS> _seats{};
  Pt::Btn* _back = nullptr;
  Pt::Btn* _skip = nullptr;
  Pt::Btn* _start = nullptr;
  Pt::Note* _guest_note = nullptr;
};

}  // namespace qavrin
