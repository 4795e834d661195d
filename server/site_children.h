// What the parents' page reads and does of the kid accounts, in one place: the kid accounts' own book keeps
// them (sign-ins waiting for the parents, granted devices, app codes, the lock after wrong passwords).
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "engine/core/error.h"
#include "server/http_types.h"
#include "server/site_pages.h"
#include "server/state.h"

namespace qavrin::server {

// Busy: another check of the same account runs, the hash pool is full or the book failed a read or a write;
// the parent tries again.
enum class ChildCheck { Found, Wrong, Locked, Busy };

struct ChildFound {
  ChildCheck result = ChildCheck::Wrong;
  std::string pid;
};

// The kid account that signs in with this name and password. A wrong password counts towards the account's
// lock exactly as a wrong sign-in in the app does, so the page is no way round it.
asio::awaitable<ChildFound> check_child(ServerState& state, std::string name, std::string password);

// The reads below answer an error when the account book could not read: the page then says so, never that
// a child, a request or a device is not there.

// The name the child signs in with; empty when the account is gone.
qv::Result<std::string> child_name(ServerState& state, const std::string& pid);
qv::Result<std::vector<WaitingView>> waiting_sign_ins(ServerState& state, const std::string& pid);
qv::Result<std::vector<DeviceView>> child_devices(ServerState& state, const std::string& pid);

enum class Answer { Approve, Refuse };
// Answers the waiting sign-in `rid` of the child `pid`; false when no such request waits, an error when the
// request could not be read or the answer not kept.
qv::Result<bool> answer_sign_in(ServerState& state, const std::string& pid, const std::string& rid,
                                Answer answer);

// The child that a one-time app code was made for, nothing when no such code is in force; the code is used
// up. An error when the book could not take it: the code then stays as it was.
qv::Result<std::optional<std::string>> take_app_code(ServerState& state, const std::string& code);

}  // namespace qavrin::server
