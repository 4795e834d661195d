// Friends: the friends and groups screen of a signed-in child. Two tabs (my friends, my groups), each a
// scrolling list of cards built from the social state the Hub keeps, an add button under the list, and at
// most one dialog at a time over the lists.
//
// Children exchange no free text here: a request carries an intro phrase index, a report a reason index, and
// private names are seen only by the child who wrote them. Names that come from the server are shown as
// plain text, cut to MAX_NAME code points.
//
// The lists are rebuilt on every roster, friends-info and status change of the hub, on a tab press and after
// a group creation. A dialog shows the state of the moment it opened; its listeners and timers belong to
// the dialog and end with it, so an answer that arrives after it closed changes nothing.
//
// The dialogs live in three files: this screen's lists, cards and dialog frame (friends.cpp), the friend
// dialogs (friend_dialogs.cpp) and the group dialogs (group_dialogs.cpp); the parts both kinds of dialog are
// built from are in dialog_parts.h.
//
//   auto screen = std::make_unique<Friends>();
//   screen->set_hub(hub);
//   screen->set_session(session);
//   screen->closed.connect(*this, [this] { _close_friends(); });
//   layer->add_child(std::move(screen));
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "engine/core/json.h"
#include "engine/core/signal.h"
#include "engine/ui/box_container.h"
#include "engine/ui/button.h"
#include "engine/ui/control.h"
#include "engine/ui/label.h"
#include "engine/ui/panel.h"
#include "shell/social_words.h"

namespace qavrin {

class Hub;
class Session;

class Friends : public qv::ui::Control {
 public:
  // Server names and private names are cut to this many code points wherever they are shown.
  static constexpr std::size_t MAX_NAME = social::MAX_NAME;
  static constexpr std::string_view PLAYER = "שחקן";
  static constexpr std::string_view FRIEND = "חבר";

  Friends();
  ~Friends() override;

  // Set before the screen joins the tree.
  void set_hub(Hub* hub);
  void set_session(Session* session);
  Hub* hub() const;
  Session* session() const;

  // The close button was pressed; the shell frees the screen.
  qv::Signal<> closed;

  // --- the lists (friends.cpp) ---------------------------------------------------------------------------
  void _rebuild();
  // The add buttons: the add-a-friend dialog on the friends tab, the add-a-group chooser on the groups tab.
  void _on_add();
  // The name shown for a player: the private name, else the server name, else `fallback`.
  std::string _name_of(const std::string& id, std::string_view fallback) const;
  // A group's private name, else its kind word.
  std::string _group_title(const qv::Json& group) const;
  // Whether the friends info pins `id` under `kind` ("f": player ids, "g": group codes).
  bool _pinned(std::string_view kind, const std::string& id) const;

  // One card for one list entry: an avatar dot made from `id`, the title, the subline when not empty, the
  // pinned mark, then `extra`. With an action a flat tap area over the whole card runs it.
  struct RowOptions {
    bool highlighted = false;
    bool pinned = false;
    std::unique_ptr<qv::ui::Control> extra;
  };
  std::unique_ptr<qv::ui::Control> _row(const std::string& id, const std::string& title,
                                        const std::string& sub, std::function<void()> action,
                                        RowOptions options);
  std::unique_ptr<qv::ui::Control> _row(const std::string& id, const std::string& title,
                                        const std::string& sub, std::function<void()> action = {});
  // The panel of a card, plain or highlighted (a request waiting for the child's answer).
  std::unique_ptr<qv::ui::Panel> _card(bool highlighted) const;

  // The dialog frame every dialog opens in: closes the open one, makes "Dialog" over the whole screen with
  // its close button and title, and hands back the overlay and the column the dialog fills. Listeners and
  // timers of a dialog connect with the overlay as receiver.
  struct Dialog {
    qv::ui::Control* overlay = nullptr;
    qv::ui::VBox* column = nullptr;
  };
  Dialog _dialog(const std::string& title);
  void _close_overlay();
  // Whether `overlay` is still the open dialog. A listener whose dialog was closed or replaced does nothing,
  // even in the frame before that dialog is freed.
  bool _is_open(const qv::ui::Control* overlay) const;

  int _tab = 0;
  qv::ui::VBox* _list = nullptr;
  qv::ui::Button* _tab_btns[2] = {nullptr, nullptr};
  qv::ui::Button* _float = nullptr;
  qv::Weak<qv::ui::Control> _overlay;
  bool _rj_seen = false;
  std::string _open_after;

  // --- friend dialogs (friend_dialogs.cpp) ---------------------------------------------------------------
  void _open_code();
  void _open_add();
  void _pick_phrase(const std::string& ref, const std::string& name, bool group = false);
  void _sent_screen(bool group = false);
  void _open_request(const qv::Json& member);
  void _open_friend(const qv::Json& member);
  void _open_report(const std::string& id);
  void _open_blocked();
  void _confirm(const std::string& title, const std::string& text, std::function<void()> yes);
  void _safety_buttons(qv::ui::VBox& column, const std::string& id);
  // The messaging app's share link for `text`.
  static std::string share_url(std::string_view text);

  // --- group dialogs (group_dialogs.cpp) -----------------------------------------------------------------
  void _open_group_add();
  void _open_group_join();
  void _open_group(const qv::Json& group);
  void _open_group_request(const std::string& code, const std::string& id, int s);
  void _pick_friend_for(const std::string& code);
  void _pick_group_for(const std::string& id);
  void _open_group_new();
  void _group_result(const std::string& ref, int kind);
  void _confirm_leave(const std::string& code, bool admin);

 protected:
  void ready() override;

 private:
  void _build_friends_tab();
  void _build_groups_tab();
  // Takes `node` out of its parent at once and frees it at the end of the frame, so that a rebuilt list can
  // reuse its names.
  void _retire(qv::Node* node);

  qv::Weak<Hub> _hub;
  qv::Weak<Session> _session;
  qv::ui::Control* _retired = nullptr;
};

}  // namespace qavrin
