// The group dialogs of the friends screen: the add-a-group chooser, a new group by kind, the join keypad and
// the found group, a group's page with its confirmation, a join request, and the two invitation pickers.
// Internal to the friends screen, which opens them through its openers.
//
// A sender that finds the hub offline leaves the dialog open with "אין חיבור כרגע" and the action ready to be
// tried again.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "engine/core/json.h"
#include "engine/core/task.h"
#include "engine/ui/button.h"
#include "engine/ui/label.h"
#include "engine/ui/line_edit.h"
#include "shell/friends/friends.h"
#include "shell/friends/friends_dialog.h"
#include "shell/social_words.h"

namespace qavrin {

enum class Answer;

class GroupChooser : public FriendsDialog {
 public:
  explicit GroupChooser(Friends& screen);
};

// One button per group kind. One creation at a time: every kind waits until the pressed one is answered. An
// error ends the wait without a word, and the kind it answered stays disabled for as long as the dialog is
// open, since the group may have been made all the same.
class NewGroup : public FriendsDialog {
 public:
  explicit NewGroup(Friends& screen);

 private:
  void create(std::size_t kind);
  qv::Task<void> await_creation(std::size_t kind);
  // Ends the wait: the kinds that may still be tried take presses again.
  void end();

  std::vector<qv::ui::Button*> _kinds;
  std::vector<bool> _spent;  // by kind: its creation met an error
  qv::ui::Label* _message = nullptr;
  bool _creating = false;
};

// Five picture symbols chosen on a keypad of sixteen, searched as a group join code.
class JoinKeypad : public FriendsDialog {
 public:
  explicit JoinKeypad(Friends& screen);

 private:
  void choose(int symbol);
  void delete_last();
  void search();
  void show_found(const qv::Json& results, const std::string& query);
  void show_error(const std::string& code);
  // The slots read the choice as they are drawn; the search button follows here.
  void refresh();

  std::vector<int> _chosen;
  // The code of the search under way; empty while none waits for an answer.
  std::string _waiting;
  qv::ui::Label* _message = nullptr;
  qv::ui::Button* _go = nullptr;
};

// The group a join code found: only its kind is shown.
class FoundGroup : public FriendsDialog {
 public:
  FoundGroup(Friends& screen, const std::string& ref, social::GroupKind kind);
};

// A group's page: members, join code, private name and pin, adding a friend, leaving or deleting.
class GroupPage : public FriendsDialog {
 public:
  GroupPage(Friends& screen, const qv::Json& group);

 private:
  void set_private(bool pin);

  std::string _code;
  qv::ui::LineEdit* _field = nullptr;
  qv::ui::Label* _message = nullptr;
};

// The question before leaving group `code`, or deleting it for its administrator.
std::unique_ptr<FriendsDialog> leave_confirmation(Friends& screen, const std::string& code, GroupRole role);

class GroupRequest : public FriendsDialog {
 public:
  GroupRequest(Friends& screen, std::string code, std::string id, social::IntroPhrase phrase);

 private:
  void answer(Answer choice);

  std::string _code;
  std::string _id;
  qv::ui::Label* _message = nullptr;
};

// A list of rows that each invite a friend into a group, with the answers on one message line. The dialog
// stays open after a press, so several can be invited one after another.
class InvitePicker : public FriendsDialog {
 protected:
  InvitePicker(Friends& screen, const std::string& title);
  // Adds the row `name` for inviting `id` into group `code`.
  void add_row(const std::string& dot, const std::string& title, std::string name, std::string code,
               std::string id);
  // The message line `name`, under the rows.
  void add_line(std::string name);

 private:
  void invite(const std::string& code, const std::string& id);

  qv::ui::Label* _line = nullptr;
};

// Whom of my friends to invite into group `code`.
class FriendPicker : public InvitePicker {
 public:
  FriendPicker(Friends& screen, const std::string& code);
};

// Into which of my groups to invite friend `id`.
class GroupPicker : public InvitePicker {
 public:
  GroupPicker(Friends& screen, const std::string& id);
};

}  // namespace qavrin
