#include "shell/friends/friends.h"

namespace qavrin {

void Friends::_open_group_add() {}
void Friends::_open_group_join() {}
void Friends::_open_group(const qv::Json&) {}
void Friends::_open_group_request(const std::string&, const std::string&, int) {}
void Friends::_pick_friend_for(const std::string&) {}
void Friends::_pick_group_for(const std::string&) {}
void Friends::_open_group_new() {}
void Friends::_group_result(const std::string&, int) {}
void Friends::_confirm_leave(const std::string&, bool) {}

}  // namespace qavrin
