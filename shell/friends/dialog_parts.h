// The parts the friends screen's dialogs are built from, beyond the kit's own builders: buttons named for the
// self-check, message lines that take no room while they are silent, the answer rows, and the two halves a
// page is split into where the screen is wider than high. Internal to the friends screen.
//
//   const Answers answers = add_confirm_answers(column());
//   qv::ui::Label* message = add_message(column(), "ConfirmMsg", text_size::DIALOG_MESSAGE);
//   answers.yes->pressed.connect(*this, [message] { say(*message, social::NO_CONNECTION); });
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include "engine/ui/box_container.h"
#include "engine/ui/button.h"
#include "engine/ui/control.h"
#include "engine/ui/label.h"

namespace qavrin {

// A kit button named `name` with the close cross painted on it and no word (marked "titled"), for the screen
// and for every dialog.
std::unique_ptr<qv::ui::Button> close_button(std::string name);

// A kit button named `name`.
std::unique_ptr<qv::ui::Button> named_button(std::string_view text, int size, std::string name);

// A named kit button as wide as its column and at least `height` high.
std::unique_ptr<qv::ui::Button> wide_button(std::string_view text, int size, float height, std::string name);

// A wrapped message line named `name` at the end of `column`, in the message colour, hidden while it says
// nothing. `say` fills it.
qv::ui::Label* add_message(qv::ui::VBox& column, std::string name, int size);

// Shows `text` on a message line, or hides the line when `text` is empty.
void say(qv::ui::Label& line, std::string_view text);

// The avatar dot of `id` at `size_px`, centred at the end of `column`.
void add_dot(qv::ui::VBox& column, const std::string& id, float size_px);

// Where `screen` is wider than high, two halves side by side at the end of `column`, "Shown" on the right for
// what a page shows and "Acts" on the left for what it does; otherwise both are `column` itself.
std::pair<qv::ui::VBox*, qv::ui::VBox*> halves(const qv::ui::Control& screen, qv::ui::VBox& column);

// Two answers at 46 px side by side in a centred row at the end of `column`, yes on the right.
struct Answers {
  qv::ui::Button* yes = nullptr;
  qv::ui::Button* no = nullptr;
};
// "כן" ("ConfirmYes") and "לא" ("ConfirmNo"), each at least 200 x 90.
Answers add_confirm_answers(qv::ui::VBox& column);
// "אשר" ("Approve") and "דחה" ("Decline"), each at least 240 x 90.
Answers add_request_answers(qv::ui::VBox& column);

}  // namespace qavrin
