/*
 * Keeps the account records in memory, in maps keyed by id or code, and hands out copies, so a
 * caller that changes a record has to put it back. A guest becomes an account under the same pid,
 * and token checks look among the accounts before the guests. Codes are removed as they are taken.
 * Times come in as arguments and no clock is read here. A refusal is told by false, an empty
 * string or an empty optional, not by an error.
 */
#include "server/account_book.h"

#include <algorithm>

#include "engine/io/random.h"

namespace qavrin::server {

namespace {

// The check key of a waiting request.
constexpr std::size_t CHECK_KEY_LENGTH = 16;

// Returns a copy, so the result stays valid when the map changes later. The maps compare with
// std::less<>, which lets a string_view be looked up without building a string.
template <class Map>
auto find_value(const Map& map, std::string_view key) -> std::optional<typename Map::mapped_type> {
  auto it = map.find(key);
  if (it == map.end()) return std::nullopt;
  return it->second;
}

// A missing key is no error, so removing something twice is harmless. Erasing goes through the
// iterator because the key is a string_view, not the map's std::string.
template <class Map>
void erase_key(Map& map, std::string_view key) {
  if (auto it = map.find(key); it != map.end()) map.erase(it);
}

}  // namespace

qv::Result<std::optional<KidAccount>> MemoryAccountBook::account(std::string_view pid) const {
  return find_value(_accounts, pid);
}

qv::Result<std::optional<KidAccount>> MemoryAccountBook::account_named(std::string_view name) const {
  // An account may have no name; without this line an empty name would find the first such
  // account.
  if (name.empty()) return std::nullopt;
  for (const auto& [pid, account] : _accounts) {
    if (account.name == name) return account;
  }
  return std::nullopt;
}

qv::Result<void> MemoryAccountBook::put_account(KidAccount account) {
  // The key is copied first, since the record it comes from is moved in the same call.
  std::string pid = account.pid;
  _accounts.insert_or_assign(std::move(pid), std::move(account));
  return {};
}

qv::Result<bool> MemoryAccountBook::open_from_guest(KidAccount account, std::string_view guest_tok,
                                                    std::string_view) {
  // The names are checked before anything is written, so a refusal leaves the book as it was. An
  // empty name clashes with none.
  for (const auto& [pid, kept] : _accounts) {
    if (!account.name.empty() && kept.name == account.name) return false;
  }
  // The account takes over the guest's token, so the pid and token that the device already holds
  // still pass check_token.
  account.tok = std::string(guest_tok);
  const std::string pid = account.pid;
  _accounts.insert_or_assign(pid, std::move(account));
  erase_key(_guests, pid);
  return true;
}

qv::Result<bool> MemoryAccountBook::check_token(std::string_view pid, std::string_view tok) const {
  // Once a pid is an account, its guest entry no longer counts. The test for an empty token
  // matters because an account may have an empty tok, which would otherwise equal it.
  if (auto it = _accounts.find(pid); it != _accounts.end()) return !tok.empty() && it->second.tok == tok;
  return check_guest(pid, tok);
}

// Gives the account's one stored token whatever the device, so all its sign-ins share it. An
// unknown pid gets an empty string.
qv::Result<std::string> MemoryAccountBook::issue_token(std::string_view pid, std::string_view) {
  auto it = _accounts.find(pid);
  return it == _accounts.end() ? std::string() : it->second.tok;
}

qv::Result<bool> MemoryAccountBook::check_guest(std::string_view gpid, std::string_view gtok) const {
  auto it = _guests.find(gpid);
  return it != _guests.end() && it->second.tok == gtok;
}

qv::Result<std::optional<std::int64_t>> MemoryAccountBook::guest_created_at(std::string_view gpid) const {
  auto it = _guests.find(gpid);
  if (it == _guests.end()) return std::nullopt;
  return it->second.created_at;
}

qv::Result<void> MemoryAccountBook::put_guest(std::string gpid, std::string gtok, std::int64_t created_at) {
  _guests.insert_or_assign(std::move(gpid), Guest{std::move(gtok), created_at});
  return {};
}

qv::Result<void> MemoryAccountBook::remove_guest(std::string_view gpid) {
  erase_key(_guests, gpid);
  return {};
}

qv::Result<SignInRequest> MemoryAccountBook::new_request(std::string_view pid, std::string_view dv,
                                                         bool remember, std::int64_t now,
                                                         std::int64_t ttl_s) {
  SignInRequest waiting;
  waiting.rid = qv::io::random_id(fixtures::REQUEST_ID_LENGTH);
  waiting.ck = qv::io::random_id(CHECK_KEY_LENGTH);
  waiting.pid = std::string(pid);
  waiting.dv = std::string(dv);
  waiting.parent_code = std::string(fixtures::PARENTS_CODE);
  waiting.remember = remember;
  waiting.created_at = now;
  waiting.expires_at = now + ttl_s;
  // The book keeps one copy and the caller gets another: changes to the returned request count
  // only after put_request.
  _requests.insert_or_assign(waiting.rid, waiting);
  return waiting;
}

qv::Result<std::optional<SignInRequest>> MemoryAccountBook::request(std::string_view rid) const {
  return find_value(_requests, rid);
}

qv::Result<void> MemoryAccountBook::put_request(SignInRequest request) {
  std::string rid = request.rid;
  _requests.insert_or_assign(std::move(rid), std::move(request));
  return {};
}

qv::Result<void> MemoryAccountBook::remove_request(std::string_view rid) {
  erase_key(_requests, rid);
  return {};
}

qv::Result<std::vector<SignInRequest>> MemoryAccountBook::waiting_requests(std::string_view pid,
                                                                           std::int64_t now) const {
  std::vector<SignInRequest> out;
  for (const auto& [rid, r] : _requests) {
    // The last second still counts: a request made at 1000 with a ttl of 600 is listed at 1600 and
    // gone at 1601. Expired requests are only skipped here, not removed.
    if (r.pid == pid && r.answer == SignInRequest::Answer::Waiting && r.expires_at >= now) out.push_back(r);
  }
  // The map is ordered by the random rid, so the order by age has to be made here. Requests of the
  // same second come in no fixed order.
  std::ranges::sort(out, {}, &SignInRequest::created_at);
  return out;
}

qv::Result<bool> MemoryAccountBook::answer_request(std::string_view rid, SignInRequest::Answer answer,
                                                   std::int64_t now) {
  auto it = _requests.find(rid);
  // Only the first answer counts; a later one gets false and changes nothing. The time limit is
  // the one of waiting_requests, so a request listed at `now` can also be answered at `now`. The
  // answered request stays in the book until remove_request.
  if (it == _requests.end() || it->second.answer != SignInRequest::Answer::Waiting ||
      it->second.expires_at < now)
    return false;
  it->second.answer = answer;
  return true;
}

qv::Result<bool> MemoryAccountBook::is_device_granted(std::string_view pid, std::string_view dv) const {
  return _granted.contains({std::string(pid), std::string(dv)});
}

qv::Result<void> MemoryAccountBook::grant_device(std::string pid, std::string dv) {
  // The set holds each pair once, so granting a device again changes nothing.
  _granted.emplace(std::move(pid), std::move(dv));
  return {};
}

qv::Result<void> MemoryAccountBook::forget_device(std::string_view pid, std::string_view dv) {
  _granted.erase({std::string(pid), std::string(dv)});
  return {};
}

qv::Result<std::vector<GrantedDevice>> MemoryAccountBook::devices(std::string_view pid) const {
  std::vector<GrantedDevice> out;
  for (const auto& [p, dv] : _granted) {
    // Only the pair is stored, so both times are reported as 0.
    if (p == pid) out.push_back(GrantedDevice{dv, 0, 0});
  }
  return out;
}

qv::Result<std::optional<std::string>> MemoryAccountBook::take_sign_in_code(std::string_view code,
                                                                            std::int64_t now) {
  auto it = _codes.find(code);
  if (it == _codes.end()) return std::nullopt;
  Code found = std::move(it->second);
  // Removed before the expiry is checked, so an expired code is used up by the attempt as well.
  // The entry is moved out first because erase destroys it.
  _codes.erase(it);
  if (found.expires_at != 0 && found.expires_at < now) return std::nullopt;
  return found.pid;
}

// NOTE: the fixture world's codes never expire within a run: the self-check may take its time.
qv::Result<std::string> MemoryAccountBook::new_sign_in_code(std::string_view pid, std::int64_t) {
  // There is one typed code for all accounts, so a new call points it at the latest pid. Once
  // taken, it works again only after another call.
  _codes.insert_or_assign(std::string(fixtures::TYPED_CODE), Code{std::string(pid), 0});
  return std::string(fixtures::TYPED_CODE);
}

qv::Result<void> MemoryAccountBook::put_sign_in_code(std::string code, std::string pid,
                                                     std::int64_t expires_at) {
  _codes.insert_or_assign(std::move(code), Code{std::move(pid), expires_at});
  return {};
}

qv::Result<std::string> MemoryAccountBook::new_app_code(std::string_view pid, std::int64_t) {
  // App codes have their own map, so neither kind of code can be taken as the other.
  _app_codes.insert_or_assign(std::string(fixtures::APP_CODE), Code{std::string(pid), 0});
  return std::string(fixtures::APP_CODE);
}

qv::Result<std::optional<std::string>> MemoryAccountBook::take_app_code(std::string_view code, std::int64_t) {
  auto it = _app_codes.find(code);
  if (it == _app_codes.end()) return std::nullopt;
  // The pid must be moved out before erase destroys the entry. No expiry is checked, since app
  // codes are stored with 0, never.
  std::string pid = std::move(it->second.pid);
  _app_codes.erase(it);
  return pid;
}

qv::Result<void> MemoryAccountBook::note_download(std::string_view pid, std::int64_t now) {
  // Only the latest time per pid is kept.
  _downloads.insert_or_assign(std::string(pid), now);
  return {};
}

qv::Result<std::int64_t> MemoryAccountBook::last_download(std::string_view pid) const {
  return find_value(_downloads, pid).value_or(0);
}

}  // namespace qavrin::server
