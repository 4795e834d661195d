#include "server/site_children.h"

#include <cctype>
#include <chrono>

#include "engine/core/log.h"
#include "server/account_book.h"
#include "server/fixtures.h"
#include "server/off_thread.h"
#include "server/password_check.h"
#include "server/password_hash.h"

namespace qavrin::server {

namespace {

std::int64_t now_s() {
  return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

// A short name for a device that a parent can tell apart: the first characters of its id, never the whole.
std::string device_label(std::string_view dv) {
  std::string label(dv.substr(0, 6));
  for (char& c : label)
    c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return label;
}

// Whether a write of the account book was kept; one that was not is logged.
template <class T>
bool kept(const qv::Result<T>& result) {
  if (result) return true;
  qv::log_error("site", "the account book refused a write: {}", result.error().message);
  return false;
}

// The account the book read, or nothing; a read that failed is logged.
std::optional<std::optional<KidAccount>> read_account(qv::Result<std::optional<KidAccount>> read) {
  if (read) return std::move(*read);
  qv::log_error("site", "the account book failed a read: {}", read.error().message);
  return std::nullopt;
}

}  // namespace

asio::awaitable<ChildFound> check_child(ServerState& state, std::string name, std::string password) {
  AccountBook& book = state.store().accounts();
  auto found = read_account(book.account_named(name));
  if (!found) co_return ChildFound{ChildCheck::Busy, {}};
  std::optional<KidAccount> account = std::move(*found);
  if (!account || (account->password.empty() && account->password_hash.empty())) co_return ChildFound{};
  if (account->locked_until > now_s()) co_return ChildFound{ChildCheck::Locked, {}};
  bool right = false;
  if (account->password_hash.empty()) {
    right = password == account->password;
  } else {
    PasswordCheck check(state.password_checks(), account->pid);
    if (!check.held()) co_return ChildFound{ChildCheck::Busy, {}};
    auto verify = [password, stored = account->password_hash] { return verify_password(password, stored); };
    const std::optional<bool> verified = co_await off_thread(state.hash_pool(), std::move(verify));
    if (!verified) co_return ChildFound{ChildCheck::Busy, {}};
    right = *verified;
    // Other requests ran meanwhile: go on from the account as it is now.
    auto current = read_account(book.account(account->pid));
    if (!current) co_return ChildFound{ChildCheck::Busy, {}};
    account = std::move(*current);
    if (!account) co_return ChildFound{};
  }
  if (!right) {
    account->wrong_tries += 1;
    const bool lock = account->wrong_tries >= fixtures::WRONG_TRIES;
    if (lock) {
      account->wrong_tries = 0;
      account->locked_until = now_s() + fixtures::LOCK_S;
    }
    // NOTE: a wrong try that could not be counted links nothing either, so a failing store is no way round
    // the lock.
    if (!kept(book.put_account(*account))) co_return ChildFound{ChildCheck::Busy, {}};
    co_return ChildFound{lock ? ChildCheck::Locked : ChildCheck::Wrong, {}};
  }
  if (account->wrong_tries != 0) {
    account->wrong_tries = 0;
    if (!kept(book.put_account(*account))) co_return ChildFound{ChildCheck::Busy, {}};
  }
  co_return ChildFound{ChildCheck::Found, account->pid};
}

qv::Result<std::string> child_name(ServerState& state, const std::string& pid) {
  auto account = state.store().accounts().account(pid);
  if (!account) return std::unexpected(account.error());
  return *account ? (*account)->name : "";
}

qv::Result<std::vector<WaitingView>> waiting_sign_ins(ServerState& state, const std::string& pid) {
  auto waiting = state.store().accounts().waiting_requests(pid, now_s());
  if (!waiting) return std::unexpected(waiting.error());
  std::vector<WaitingView> out;
  for (const SignInRequest& r : *waiting) {
    if (r.answer != SignInRequest::Answer::Waiting) continue;
    out.push_back({r.rid, r.parent_code, device_label(r.dv), r.created_at});
  }
  return out;
}

qv::Result<std::vector<DeviceView>> child_devices(ServerState& state, const std::string& pid) {
  auto devices = state.store().accounts().devices(pid);
  if (!devices) return std::unexpected(devices.error());
  std::vector<DeviceView> out;
  for (const GrantedDevice& d : *devices)
    out.push_back({device_label(d.dv), d.granted_at});
  return out;
}

qv::Result<bool> answer_sign_in(ServerState& state, const std::string& pid, const std::string& rid,
                                Answer answer) {
  AccountBook& book = state.store().accounts();
  auto waiting = book.request(rid);
  if (!waiting) return std::unexpected(waiting.error());
  // NOTE: the request must be one of this child's: a parent answers only for the children linked to them.
  if (!*waiting || (*waiting)->pid != pid) return false;
  const auto word =
      answer == Answer::Approve ? SignInRequest::Answer::Approved : SignInRequest::Answer::Refused;
  return book.answer_request(rid, word, now_s());
}

qv::Result<std::optional<std::string>> take_app_code(ServerState& state, const std::string& code) {
  return state.store().accounts().take_app_code(code, now_s());
}

}  // namespace qavrin::server
