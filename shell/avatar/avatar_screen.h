// AvatarScreen: the avatar editor. The child picks hair style, hair colour, skin tone and clothes and sees
// the result at once on a turning 3D doll (Preview); the choice lives in an AvatarModel made for each opening
// and loaded from the hub's me record (or the device copy).
//
// Saving. Every accepted change restarts a countdown of SAVE_AFTER_S; when it runs out, and when the page
// closes, the model's pending changes go to the hub. Nothing is dropped on the way: a message the hub link
// refuses (offline) stays pending in the model, and an outfit the hub never acknowledged is sent again, on
// the next change, when the link comes back online, or on closing.
//
// Layout. Below the page frame's top bar a "Split" box holds the preview and the controls column (the tab
// row "Tabs", the note line, the scrolling "Panel"): stacked while the page is at least as high as wide, side
// by side otherwise, chosen again at every resize.
//
//   auto page = std::make_unique<AvatarScreen>();
//   page->set_services(services);     // hub and live
//   page->closed.connect(*this, [this] { close_avatar(); });
//   home->add_child(std::move(page));
#pragma once

#include <string>
#include <string_view>

#include "engine/core/json.h"
#include "engine/core/signal.h"
#include "engine/ui/box_container.h"
#include "engine/ui/button.h"
#include "engine/ui/control.h"
#include "engine/ui/label.h"
#include "shell/avatar/avatar_model.h"
#include "shell/services.h"

namespace qavrin {

class Hub;
class Live;
class Preview;

class AvatarScreen : public qv::ui::Control {
 public:
  static constexpr double SAVE_AFTER_S = 1.2;
  static constexpr std::string_view TITLE = "הדמות שלי";
  static constexpr std::string_view CLOSE_WORD = "חזרה";
  static constexpr std::string_view SAVED = "נשמר";
  static constexpr std::string_view TABS[] = {"hair", "skin", "clothes"};

  AvatarScreen();
  ~AvatarScreen() override;

  // Set before the page joins the tree: the hub (me record, saving, answers) and the live asset client.
  void set_services(const Services& services);
  Hub* hub() const;
  Live* live() const;

  // The page wants to be closed; it has saved first.
  qv::Signal<> closed;

  // Saves now what is pending (nothing leaves without a hub; it stays pending).
  void _flush();
  // Saves, then emits `closed` (once).
  void _close();
  // Repaints the tab buttons and the panel of the open tab.
  void _paint();

  const std::string& tab() const { return _tab; }
  // "hair", "skin" or "clothes" (anything else paints the hair tab); the caller repaints.
  void set_tab(std::string tab) { _tab = std::move(tab); }
  const std::string& open_layer() const { return _open_layer; }

  AvatarModel& model() { return _model; }
  const AvatarModel& model() const { return _model; }
  Preview* preview() const { return _preview; }
  // Seconds until the automatic save; negative when none is due.
  double save_countdown_s() const { return _countdown_s; }
  std::string note() const;
  // Whether the split stacks the preview above the controls.
  bool is_stacked() const;

 protected:
  void ready() override;
  void process(double dt_s) override;

 private:
  void _on_hub_message(const qv::Json& m);
  void _on_hub_status();
  // Runs a setter's result: only an accepted change restarts the countdown, rebuilds the doll and repaints.
  void _changed(bool accepted);

  void _paint_hair();
  void _paint_skin();
  void _paint_clothes();
  void _section(std::string_view title);

  qv::Weak<Hub> _hub;
  qv::Weak<Live> _live;
  AvatarModel _model;
  std::string _tab = "hair";
  std::string _open_layer = "top";
  double _countdown_s = -1;
  // An "ofs" left and its answer has not come yet; a link that drops before it comes sends it again.
  bool _outfit_unacked = false;
  bool _closing = false;
  qv::ui::Control* _split = nullptr;
  Preview* _preview = nullptr;
  qv::ui::HBox* _tabs = nullptr;
  qv::ui::Label* _note = nullptr;
  qv::ui::VBox* _panel_body = nullptr;
};

}  // namespace qavrin
