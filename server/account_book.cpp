#include "server/account_book.h"

namespace qavrin::server {

namespace {

template <class Map>
auto find_value(const Map& map, std::string_view key) -> std::optional<typename Map::mapped_type> {
  auto it = map.find(key);
  if (it == map.end()) return std::nullopt;
  return it->second;
}

template <class Map>
void erase_key(Map& map, std::string_view key) {
  if (auto it = map.find(key); it != map.end()) map.erase(it);
}

}  // namespace

std::optional<KidAccount> MemoryAccountBook::account(std::string_view pid) const {
  return find_value(_accounts, pid);
}

std::optional<KidAccount> MemoryAccountBook::account_named(std::string_view name) const {
  if (name.empty()) return std::nullopt;
  for (const auto& [pid, account] : _accounts) {
    if (account.name == name) return account;
  }
  return std::nullopt;
}

void MemoryAccountBook::put_account(KidAccount account) {
  std::string pid = account.pid;
  _accounts.insert_or_assign(std::move(pid), std::move(account));
}

std::optional<std::string> MemoryAccountBook::guest_token(std::string_view gpid) const {
  return find_value(_guests, gpid);
}

void MemoryAccountBook::put_guest(std::string gpid, std::string gtok) {
  _guests.insert_or_assign(std::move(gpid), std::move(gtok));
}

void MemoryAccountBook::remove_guest(std::string_view gpid) {
  erase_key(_guests, gpid);
}

std::optional<SignInRequest> MemoryAccountBook::request(std::string_view rid) const {
  return find_value(_requests, rid);
}

void MemoryAccountBook::put_request(SignInRequest request) {
  std::string rid = request.rid;
  _requests.insert_or_assign(std::move(rid), std::move(request));
}

void MemoryAccountBook::remove_request(std::string_view rid) {
  erase_key(_requests, rid);
}

bool MemoryAccountBook::is_device_granted(std::string_view pid, std::string_view dv) const {
  return _granted.contains({std::string(pid), std::string(dv)});
}

void MemoryAccountBook::grant_device(std::string pid, std::string dv) {
  _granted.emplace(std::move(pid), std::move(dv));
}

std::optional<std::string> MemoryAccountBook::take_sign_in_code(std::string_view code) {
  auto it = _codes.find(code);
  if (it == _codes.end()) return std::nullopt;
  std::string pid = std::move(it->second);
  _codes.erase(it);
  return pid;
}

void MemoryAccountBook::put_sign_in_code(std::string code, std::string pid) {
  _codes.insert_or_assign(std::move(code), std::move(pid));
}

}  // namespace qavrin::server
