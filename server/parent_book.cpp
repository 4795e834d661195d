/*
 * Answers lookups with copies of what its maps and link list hold, so a caller changes a stored
 * parent only through update_parent. Parents are stored by id, with a second map leading from name
 * key to id; add_parent fills both and nothing here erases from either. Links are plain id pairs,
 * scanned in full and not checked against the stored parents.
 */
#include "server/parent_book.h"

#include <algorithm>

namespace qavrin::server {

qv::Result<std::optional<ParentAccount>> MemoryParentBook::parent(std::string_view id) const {
  auto it = _parents.find(id);
  if (it == _parents.end()) return std::nullopt;
  return it->second;
}

qv::Result<std::optional<ParentAccount>> MemoryParentBook::parent_by_key(std::string_view name_key) const {
  auto it = _ids_by_key.find(name_key);
  if (it == _ids_by_key.end()) return std::nullopt;
  // at() finds the parent because add_parent writes both maps together and update_parent leaves
  // the key alone.
  return _parents.at(it->second);
}

qv::Result<bool> MemoryParentBook::add_parent(ParentAccount parent) {
  // Both checks come before the first write, so a refusal leaves the two maps in step.
  if (_parents.contains(parent.id) || _ids_by_key.contains(parent.name_key)) return false;
  _ids_by_key.emplace(parent.name_key, parent.id);
  // Copied first, since the record that holds the id is moved from in the next call.
  std::string id = parent.id;
  _parents.emplace(std::move(id), std::move(parent));
  return true;
}

qv::Result<void> MemoryParentBook::update_parent(const ParentAccount& parent) {
  auto it = _parents.find(parent.id);
  // An unknown id changes nothing and still reports success.
  if (it == _parents.end()) return {};
  // NOTE: the name and its key never change after the account is made.
  it->second.password_hash = parent.password_hash;
  it->second.wrong_tries = parent.wrong_tries;
  it->second.locked_until = parent.locked_until;
  return {};
}

qv::Result<bool> MemoryParentBook::link(std::string_view parent_id, std::string_view child_pid) {
  const bool linked = std::ranges::any_of(
      _links, [&](const auto& link) { return link.first == parent_id && link.second == child_pid; });
  if (linked) return false;
  _links.emplace_back(std::string(parent_id), std::string(child_pid));
  return true;
}

qv::Result<std::vector<std::string>> MemoryParentBook::children(std::string_view parent_id) const {
  std::vector<std::string> out;
  for (const auto& [parent, child] : _links) {
    if (parent == parent_id) out.push_back(child);
  }
  return out;
}

qv::Result<bool> MemoryParentBook::has_parent(std::string_view child_pid) const {
  return std::ranges::any_of(_links, [&](const auto& link) { return link.second == child_pid; });
}

qv::Result<void> MemoryParentBook::put_session(SiteSession session) {
  std::string key = session.id_hash;
  _sessions.insert_or_assign(std::move(key), std::move(session));
  return {};
}

qv::Result<std::optional<SiteSession>> MemoryParentBook::session(std::string_view id_hash) const {
  // Expiry is not looked at here: an expired session is returned until remove_expired_sessions
  // drops it.
  auto it = _sessions.find(id_hash);
  if (it == _sessions.end()) return std::nullopt;
  return it->second;
}

qv::Result<void> MemoryParentBook::remove_session(std::string_view id_hash) {
  if (auto it = _sessions.find(id_hash); it != _sessions.end()) _sessions.erase(it);
  return {};
}

qv::Result<void> MemoryParentBook::remove_expired_sessions(std::int64_t now) {
  // Strictly less: with now = 100, a session expiring at 99 goes and one expiring at 100 stays.
  std::erase_if(_sessions, [now](const auto& entry) { return entry.second.expires_at < now; });
  return {};
}

}  // namespace qavrin::server
