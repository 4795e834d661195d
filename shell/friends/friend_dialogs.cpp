#include "shell/friends/friends.h"

namespace qavrin {

void Friends::_open_code() {}
void Friends::_open_add() {}
void Friends::_pick_phrase(const std::string&, const std::string&, bool) {}
void Friends::_sent_screen(bool) {}
void Friends::_open_request(const qv::Json&) {}
void Friends::_open_friend(const qv::Json&) {}
void Friends::_open_report(const std::string&) {}
void Friends::_open_blocked() {}
void Friends::_confirm(const std::string&, const std::string&, std::function<void()>) {}
void Friends::_safety_buttons(qv::ui::VBox&, const std::string&) {}
std::string Friends::share_url(std::string_view) {
  return {};
}

}  // namespace qavrin
