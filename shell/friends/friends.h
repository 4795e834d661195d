// Friends: the friends and groups screen of a signed-in child. Two tabs (my friends, my groups), each a
// scrolling list of cards built from the social state the Hub keeps, an add button under the list, and at
// most one dialog at a time over the lists.
//
// Children exchange no free text here: a request carries an intro phrase index, a report a reason index, and
// private names are seen only by the child who wrote them. Names that come from the server are shown as
// plain text, cut to MAX_NAME code points.
//
// The lists are rebuilt on every roster, friends-info and status change of the hub, on a tab press and after
// a group creation. The screen itself keeps only the lists, the cards and the dialog frame; each dialog is a
// class of its own (friend_dialogs.h, group_dialogs.h) that is the "Dialog" node, keeps its state as members
// and ends with its node. The openers below are the handles other code and the self-check open dialogs by.
//
//   auto screen = std::make_unique<Friends>();
//   screen->set_services(services);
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
#include "shell/services.h"
#include "shell/social_words.h"

namespace qavrin {

class Hub;
class Session;
class FriendsDialog;

// Whom an intro phrase goes to: a player found by a friend search, or a group found by its join code.
enum class RequestKind { Friend, GroupJoin };
// The child's place in a group: its administrator deletes it, anyone else leaves it.
enum class GroupRole { Member, Admin };

class Friends : public qv::ui::Control {
 public:
  // Server names and private names are cut to this many code points wherever they are shown.
  static constexpr std::size_t MAX_NAME = social::MAX_NAME;
  static constexpr std::string_view PLAYER = "שחקן";
  static constexpr std::string_view FRIEND = "חבר";

  Friends();
  ~Friends() override;

  // Set before the screen joins the tree; it reads the hub and the session.
  void set_services(const Services& services);
  Hub* hub() const;
  Session* session() const;

  // The close button was pressed; the shell frees the screen.
  qv::Signal<> closed;

  // --- the lists -----------------------------------------------------------------------------------------
  void _rebuild();
  // The add buttons: the add-a-friend dialog on the friends tab, the add-a-group chooser on the groups tab.
  void _on_add();
  // The name shown for a player: the private name, else the server name, else `fallback`.
  std::string _name_of(const std::string& id, std::string_view fallback) const;
  // A group's private name, else its kind word.
  std::string _group_title(const qv::Json& group) const;
  // Whether the friends info pins `id` under `kind` ("f": player ids, "g": group codes).
  bool _pinned(std::string_view kind, const std::string& id) const;
  // Shows the groups tab and opens the page of group `code` as soon as a rebuild finds it in the roster:
  // at once when it is there already, else with the roster that brings it.
  void open_group_when_listed(const std::string& code);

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

  // --- the dialog frame ----------------------------------------------------------------------------------
  // An empty dialog: closes the open one, makes "Dialog" over the whole screen with its close button and
  // title, and hands back the overlay and the column to fill.
  struct Dialog {
    qv::ui::Control* overlay = nullptr;
    qv::ui::VBox* column = nullptr;
  };
  Dialog _dialog(const std::string& title);
  // Closes the open dialog; `dialog` becomes the open one and is handed back.
  template <class D>
  D& show_dialog(std::unique_ptr<D> dialog) {
    D& shown = *dialog;
    _open_dialog(std::move(dialog));
    return shown;
  }
  void _close_overlay();

  qv::ui::VBox* _list = nullptr;
  qv::ui::Button* _tab_btns[2] = {nullptr, nullptr};
  qv::ui::Button* _float = nullptr;
  // The open dialog, or none.
  qv::Weak<qv::ui::Control> _overlay;

  // --- the friend dialogs (friend_dialogs.h) -------------------------------------------------------------
  void _open_code();
  void _open_add();
  void _pick_phrase(const std::string& ref, const std::string& name, RequestKind kind = RequestKind::Friend);
  void _sent_screen(RequestKind kind = RequestKind::Friend);
  void _open_request(const qv::Json& member);
  void _open_friend(const qv::Json& member);
  void _open_report(const std::string& id);
  void _open_blocked();
  void _confirm(const std::string& title, const std::string& text, std::function<void()> yes);
  void _safety_buttons(qv::ui::VBox& column, const std::string& id);
  // The messaging app's share link for `text`.
  static std::string share_url(std::string_view text);

  // --- the group dialogs (group_dialogs.h) ---------------------------------------------------------------
  void _open_group_add();
  void _open_group_join();
  void _open_group(const qv::Json& group);
  void _open_group_request(const std::string& code, const std::string& id, social::IntroPhrase phrase);
  void _pick_friend_for(const std::string& code);
  void _pick_group_for(const std::string& id);
  void _open_group_new();
  void _group_result(const std::string& ref, social::GroupKind kind);
  void _confirm_leave(const std::string& code, GroupRole role);

 protected:
  void ready() override;

 private:
  friend struct FriendsPeer;

  void _build_friends_tab();
  void _build_groups_tab();
  void _open_dialog(std::unique_ptr<FriendsDialog> dialog);

  // The open tab: 0 my friends, 1 my groups.
  int _tab = 0;
  // Whether the declined notices were reported as seen during this screen's life.
  bool _rj_seen = false;
  // The code of a new group whose page opens once the group is in the roster; empty when none.
  std::string _open_after;

  qv::Weak<Hub> _hub;
  qv::Weak<Session> _session;
};

}  // namespace qavrin
