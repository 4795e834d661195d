#include "shell/friends/friends.h"

#include "shell/hub.h"
#include "shell/session.h"

namespace qavrin {

Friends::Friends() : qv::ui::Control("Friends") {}
Friends::~Friends() = default;

void Friends::set_hub(Hub* hub) {
  _hub = qv::Weak<Hub>(hub);
}
void Friends::set_session(Session* session) {
  _session = qv::Weak<Session>(session);
}
Hub* Friends::hub() const {
  return _hub.get();
}
Session* Friends::session() const {
  return _session.get();
}

void Friends::ready() {}
void Friends::_rebuild() {}
void Friends::_on_add() {}
std::string Friends::_name_of(const std::string&, std::string_view fallback) const {
  return std::string(fallback);
}
std::string Friends::_group_title(const qv::Json&) const {
  return {};
}
bool Friends::_pinned(std::string_view, const std::string&) const {
  return false;
}
std::unique_ptr<qv::ui::Control> Friends::_row(const std::string&, const std::string&, const std::string&,
                                               std::function<void()>, RowOptions) {
  return std::make_unique<qv::ui::Control>();
}
std::unique_ptr<qv::ui::Control> Friends::_row(const std::string& id, const std::string& title,
                                               const std::string& sub, std::function<void()> action) {
  return _row(id, title, sub, std::move(action), RowOptions{});
}
std::unique_ptr<qv::ui::Panel> Friends::_card(bool) const {
  return std::make_unique<qv::ui::Panel>();
}
Friends::Dialog Friends::_dialog(const std::string&) {
  return {};
}
void Friends::_close_overlay() {}
void Friends::_build_friends_tab() {}
void Friends::_build_groups_tab() {}
void Friends::_retire(qv::Node*) {}

}  // namespace qavrin
