// ParentBook: the parents' accounts of the site, which kid accounts each has linked, and the site's signed-in
// browsers (a parent's, or a child's that came from the app with a one-time app code).
//
// Records go in and out by value, so a persistent book can take the in-memory one's place behind the same
// interface. A browser's session id never reaches the book: only its SHA-256 does, so a copy of the store
// signs nobody in.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace qavrin::server {

struct ParentAccount {
  std::string id;
  std::string name;      // as the parent typed it (trimmed)
  std::string name_key;  // what makes names unique: the name with Latin letters in lower case
  std::string password_hash;
  int wrong_tries = 0;            // wrong passwords since the last right one
  std::int64_t locked_until = 0;  // unix seconds; 0 when not locked
  std::int64_t created_at = 0;
};

// Who a site session signs in: a parent (parent_id) or a child (child_pid); exactly one is set.
struct SiteSession {
  std::string id_hash;  // SHA-256 (hex) of the cookie's value
  std::string parent_id;
  std::string child_pid;
  std::string csrf;  // the token every form of the session carries
  std::int64_t expires_at = 0;
};

class ParentBook {
 public:
  virtual ~ParentBook() = default;

  virtual std::optional<ParentAccount> parent(std::string_view id) const = 0;
  virtual std::optional<ParentAccount> parent_by_key(std::string_view name_key) const = 0;
  // Adds a new parent; false (nothing changed) when its id or name key is taken.
  virtual bool add_parent(ParentAccount parent) = 0;
  // Replaces the parent with the same id (the wrong-try count and the lock).
  virtual void update_parent(const ParentAccount& parent) = 0;

  // Links a kid account to a parent; false when the two are linked already.
  virtual bool link(std::string_view parent_id, std::string_view child_pid) = 0;
  // The kid accounts a parent has linked, in the order they were linked.
  virtual std::vector<std::string> children(std::string_view parent_id) const = 0;
  virtual bool has_parent(std::string_view child_pid) const = 0;

  virtual void put_session(SiteSession session) = 0;
  virtual std::optional<SiteSession> session(std::string_view id_hash) const = 0;
  virtual void remove_session(std::string_view id_hash) = 0;
  // Drops every session that expired before `now` (unix seconds).
  virtual void remove_expired_sessions(std::int64_t now) = 0;
};

// NOTE: not thread-safe; the server runs every session on one thread.
class MemoryParentBook final : public ParentBook {
 public:
  std::optional<ParentAccount> parent(std::string_view id) const override;
  std::optional<ParentAccount> parent_by_key(std::string_view name_key) const override;
  bool add_parent(ParentAccount parent) override;
  void update_parent(const ParentAccount& parent) override;

  bool link(std::string_view parent_id, std::string_view child_pid) override;
  std::vector<std::string> children(std::string_view parent_id) const override;
  bool has_parent(std::string_view child_pid) const override;

  void put_session(SiteSession session) override;
  std::optional<SiteSession> session(std::string_view id_hash) const override;
  void remove_session(std::string_view id_hash) override;
  void remove_expired_sessions(std::int64_t now) override;

 private:
  std::map<std::string, ParentAccount, std::less<>> _parents;
  std::map<std::string, std::string, std::less<>> _ids_by_key;
  std::vector<std::pair<std::string, std::string>> _links;  // (parent id, child pid), oldest first
  std::map<std::string, SiteSession, std::less<>> _sessions;
};

}  // namespace qavrin::server
