// The dialogs of the friends tab: my code, adding a friend by a whole username or code, the intro phrase
// picker and the sent screen (which joining a group uses too), a friend request, a friend's page, reporting
// and blocking with their confirmations, and the blocked players. Internal to the friends screen, which opens
// them through its openers.
//
// A sender that finds the hub offline sends nothing and says so: the dialog stays open on the no-connection
// text, with the button that was pressed usable again, instead of closing or claiming that something was
// sent.
#pragma once

#include <functional>
#include <string>

#include "engine/core/json.h"
#include "engine/core/signal.h"
#include "engine/core/task.h"
#include "engine/ui/button.h"
#include "engine/ui/label.h"
#include "engine/ui/line_edit.h"
#include "kit/text_sizes.h"
#include "shell/friends/friends.h"
#include "shell/friends/friends_dialog.h"

namespace qavrin {

enum class Answer;

// My username and friend code, with copy and share. The code is asked for at every opening; the label takes
// the first code that comes after it.
class CodeDialog : public FriendsDialog {
 public:
  explicit CodeDialog(Friends& screen);

 private:
  std::string username() const;
  std::string shown_code() const;

  qv::ui::Label* _code = nullptr;
  qv::Connection _next_code;
};

// A search by a whole username or a whole friend code, with a row per result.
class FriendSearch : public FriendsDialog {
 public:
  explicit FriendSearch(Friends& screen);

 private:
  void search();
  void show_found(const qv::Json& found, const std::string& query);
  void show_error(const std::string& code);

  qv::ui::LineEdit* _field = nullptr;
  qv::ui::Label* _message = nullptr;
  qv::ui::VBox* _results = nullptr;
  qv::ui::Button* _go = nullptr;
  // The query this dialog waits for; empty while it waits for none. The hub hands every dialog every answer,
  // so an answer naming an earlier or someone else's query is not this dialog's.
  std::string _waiting;
};

// The only words a request carries: one intro phrase, to a found player or a found group.
class PhrasePicker : public FriendsDialog {
 public:
  PhrasePicker(Friends& screen, std::string ref, const std::string& name, RequestKind kind);

 private:
  void send(int phrase);

  std::string _ref;
  RequestKind _kind;
  qv::ui::Label* _message = nullptr;
};

class SentScreen : public FriendsDialog {
 public:
  SentScreen(Friends& screen, RequestKind kind);
};

class FriendRequest : public FriendsDialog {
 public:
  FriendRequest(Friends& screen, const qv::Json& member);

 private:
  void answer(Answer choice);

  std::string _id;
  qv::ui::Label* _message = nullptr;
};

// A question with yes and no. Yes runs `yes`, which says whether the hub took what it sent; when it did
// not, the dialog stays open on the no-connection text.
class Confirmation : public FriendsDialog {
 public:
  struct Sizes {
    int text = text_size::BODY;
    int message = text_size::DIALOG_MESSAGE;
  };
  Confirmation(Friends& screen, const std::string& title, const std::string& text, std::function<bool()> yes,
               Sizes sizes);
  Confirmation(Friends& screen, const std::string& title, const std::string& text, std::function<bool()> yes);

 private:
  std::function<bool()> _yes;
  qv::ui::Label* _message = nullptr;
};

class ReportReasons : public FriendsDialog {
 public:
  ReportReasons(Friends& screen, std::string id);

 private:
  void confirm(int reason);

  std::string _id;
};

class ReportDone : public FriendsDialog {
 public:
  explicit ReportDone(Friends& screen);
};

class BlockedList : public FriendsDialog {
 public:
  explicit BlockedList(Friends& screen);

 private:
  void unblock(const std::string& id);

  qv::ui::Label* _message = nullptr;
};

// A friend's page: private name and pin, removal, a clan invitation, adding to a group, block and report.
class FriendPage : public FriendsDialog {
 public:
  FriendPage(Friends& screen, const qv::Json& member);

 private:
  void set_private(bool pin);
  void remove();
  void invite_to_clan();
  // The answer to the clan invitation of press number `press`.
  qv::Task<void> await_clan_answer(int press);

  std::string _id;
  qv::ui::LineEdit* _field = nullptr;
  qv::ui::Label* _message = nullptr;
  qv::ui::Button* _clan = nullptr;
  // Clan invitations sent from this page; only the last one's answer counts.
  int _clan_presses = 0;
};

// The block and report buttons for player `id` at the end of `column` of a dialog of `screen`.
void add_safety_buttons(Friends& screen, qv::ui::VBox& column, const std::string& id);

}  // namespace qavrin
