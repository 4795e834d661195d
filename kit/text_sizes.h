// The text sizes of every screen, in design pixels, named by what the text is for, and the spacings that
// several screens share. Two screens that show the same kind of text take the same entry, so they keep
// looking alike; a size that only one screen uses sits under that screen's name, so a change to it stays
// there.
//
//   column->add_child(Ui::label("הגדרות", text_size::TITLE, palette::TITLE_GOLD));
//   row->add_child(Ui::button("חזרה", text_size::SMALL_BUTTON));
#pragma once

namespace qavrin {

namespace text_size {

// Shared by the screens.

inline constexpr int SUBLINE = 22;         // a second line under a title: a row's subline, a place, a version
inline constexpr int NOTE = 26;            // a quiet note or a field's caption
inline constexpr int DIALOG_MESSAGE = 26;  // the message line of a friends dialog
inline constexpr int MESSAGE = 28;         // the message line of a form or a group dialog
inline constexpr int BODY = 30;            // running text, and the theme's default
inline constexpr int SMALL_BUTTON = 30;    // a secondary button: back, forgot, the page frame's close word
inline constexpr int TILE = 32;            // a page tile's word
inline constexpr int BUTTON = 36;          // a push button
inline constexpr int FIELD = 38;           // the text of a one-line field
inline constexpr int TITLE = 44;           // a page's or a dialog's title
inline constexpr int LARGE_BUTTON = 44;    // the button that ends a dialog, or a chooser's choice

// One screen's own.

namespace home {
inline constexpr int VERSION = 20;
inline constexpr int BADGE = 24;  // the count on the friends button
inline constexpr int TILE = 26;
inline constexpr int BANNER = 26;
inline constexpr int FRIENDS = 28;  // who of my friends is online
inline constexpr int WHO = 36;      // who is playing
inline constexpr int BUSY = 44;
inline constexpr int TITLE_WIDE = 80;
inline constexpr int TITLE = 96;
}  // namespace home

namespace sign_in {
inline constexpr int SAVED_TILE = 26;
inline constexpr int TITLE = 48;
}  // namespace sign_in

namespace new_user {
inline constexpr int CARD_TILE = 24;
inline constexpr int CARD_LABEL = 28;  // "my name", "my password" on the card
inline constexpr int SUGGESTION = 32;
inline constexpr int LABEL = 34;
inline constexpr int CARD_TITLE = 34;
inline constexpr int CARD_VALUE = 54;
inline constexpr int CHOSEN_NAME = 60;
}  // namespace new_user

namespace update {
inline constexpr int TEXT = 34;
inline constexpr int TITLE = 52;
}  // namespace update

namespace captions {
inline constexpr int CAPTION = 26;
inline constexpr int BOX_BUTTON = 26;
inline constexpr int EDITOR = 32;
}  // namespace captions

namespace coin_chip {
inline constexpr int COUNT = 38;
}  // namespace coin_chip

namespace rotate_hint {
inline constexpr int WORD = 96;
}  // namespace rotate_hint

namespace settings {
inline constexpr int VERSION = 22;
inline constexpr int TILE = 30;
}  // namespace settings

namespace clan_bar {
inline constexpr int NOTE = 20;
inline constexpr int TITLE = 22;
inline constexpr int LEAVE = 22;
inline constexpr int DIALOG_NOTE = 28;
inline constexpr int KICK = 40;
}  // namespace clan_bar

// An invitation card comes large (a large game, a group, the clan) or small (a small game).
namespace invites {
inline constexpr int SMALL_TITLE = 30;
inline constexpr int SMALL_GAME = 34;  // the game's name on a small card
inline constexpr int SMALL_ANSWER = 34;
inline constexpr int GROUP_KIND = 36;
inline constexpr int ANSWER = 42;
inline constexpr int GAME = 52;
}  // namespace invites

namespace user_menu {
inline constexpr int USER_TILE = 24;
inline constexpr int LUMI_WORD = 28;
inline constexpr int EDIT = 28;
inline constexpr int CODE_LEFT = 28;  // how long the code still holds
inline constexpr int ACCOUNT_BUTTON = 34;
inline constexpr int CODE_BUTTON = 34;
inline constexpr int LOGIN = 38;
inline constexpr int LUMI = 40;
inline constexpr int QUESTION = 40;
inline constexpr int ANSWER_TILE = 40;
inline constexpr int NAME = 46;
inline constexpr int CODE = 64;
}  // namespace user_menu

// The friends screen and its friend and group dialogs.
namespace friends {
inline constexpr int KEY_NAME = 18;  // a symbol's name on the group keypad
inline constexpr int STATUS = 24;    // the line that tells a copy or a clan invitation went out
inline constexpr int DISMISS = 26;
inline constexpr int TAB = 28;
inline constexpr int HINT = 28;
inline constexpr int SERVER_NAME = 28;
inline constexpr int UNBLOCK = 28;
inline constexpr int ACTION = 30;  // a friend's or a group's page: block, report, remove, leave...
inline constexpr int PHRASE = 30;
inline constexpr int ROW_TITLE = 32;
inline constexpr int SENT = 32;  // what happens after a request went out
inline constexpr int CONFIRM_LEAVE = 32;
inline constexpr int DELETE_SYMBOL = 32;
inline constexpr int NOTE = 34;
inline constexpr int INTRO = 34;  // the intro phrase on a request
inline constexpr int REASON = 34;
inline constexpr int EMPTY = 36;
inline constexpr int ADD = 38;
inline constexpr int EMPTY_ADD = 40;
inline constexpr int SEARCH = 40;
inline constexpr int PROMPT = 40;  // the line a dialog opens with: whom the phrase is for, the thanks
inline constexpr int GROUP_KIND = 40;
inline constexpr int ANSWER = 46;
inline constexpr int REQUEST_NAME = 52;
inline constexpr int USERNAME = 56;
inline constexpr int CODE = 72;
}  // namespace friends

}  // namespace text_size

// Widths and gaps that several screens share.
namespace spacing {
inline constexpr float TEXT_WIDTH = 520;  // the narrowest a form's wrapping text goes: a field's width
inline constexpr float NOTE_WIDTH = 500;  // the narrowest a page's wrapping note or question goes
}  // namespace spacing

}  // namespace qavrin
