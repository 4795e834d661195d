// ParentBook: the parents' accounts of the site, which kid accounts each has linked, and the site's signed-in
// browsers (a parent's, or a child's that came from the app with a one-time app code).
//
// Records go in and out by value, so a persistent book can take the in-memory one's place behind the same
// interface. A browser's session id never reaches the book: only its SHA-256 does, so a copy of the store
// signs nobody in.
//
// Failures. Every read answers whether it could be made and every write whether it was kept: a page must
// then say that something went wrong on our side, never that the parent is signed out, has no children or
// typed a wrong password. A change of several writes goes through `atomically`, so a failure part-way leaves
// none of it behind.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/core/error.h"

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

  virtual qv::Result<std::optional<ParentAccount>> parent(std::string_view id) const = 0;
  virtual qv::Result<std::optional<ParentAccount>> parent_by_key(std::string_view name_key) const = 0;
  // Adds a new parent; false (nothing changed) when its id or name key is taken.
  virtual qv::Result<bool> add_parent(ParentAccount parent) = 0;
  // Replaces the parent with the same id (the wrong-try count and the lock).
  virtual qv::Result<void> update_parent(const ParentAccount& parent) = 0;

  // Links a kid account to a parent; false when the two are linked already.
  virtual qv::Result<bool> link(std::string_view parent_id, std::string_view child_pid) = 0;
  // The kid accounts a parent has linked, in the order they were linked.
  virtual qv::Result<std::vector<std::string>> children(std::string_view parent_id) const = 0;
  virtual qv::Result<bool> has_parent(std::string_view child_pid) const = 0;

  virtual qv::Result<void> put_session(SiteSession session) = 0;
  virtual qv::Result<std::optional<SiteSession>> session(std::string_view id_hash) const = 0;
  virtual qv::Result<void> remove_session(std::string_view id_hash) = 0;
  // Drops every session that expired before `now` (unix seconds).
  virtual qv::Result<void> remove_expired_sessions(std::int64_t now) = 0;

  // Runs `change` as one unit: when it fails (or a write in it does) none of its writes are kept. A
  // persistent book shares its database with the account book, so writes of both may go in one change.
  virtual qv::Result<void> atomically(const std::function<qv::Result<void>()>& change) = 0;
};

// NOTE: not thread-safe; the server runs every session on one thread.
class MemoryParentBook final : public ParentBook {
 public:
  qv::Result<std::optional<ParentAccount>> parent(std::string_view id) const override;
  qv::Result<std::optional<ParentAccount>> parent_by_key(std::string_view name_key) const override;
  qv::Result<bool> add_parent(ParentAccount parent) override;
  qv::Result<void> update_parent(const ParentAccount& parent) override;

  qv::Result<bool> link(std::string_view parent_id, std::string_view child_pid) override;
  qv::Result<std::vector<std::string>> children(std::string_view parent_id) const override;
  qv::Result<bool> has_parent(std::string_view child_pid) const override;

  qv::Result<void> put_session(SiteSession session) override;
  qv::Result<std::optional<SiteSession>> session(std::string_view id_hash) const override;
  qv::Result<void> remove_session(std::string_view id_hash) override;
  qv::Result<void> remove_expired_sessions(std::int64_t now) override;

  // NOTE: its writes cannot fail, so a change is whole unless the change itself stops part-way.
  qv::Result<void> atomically(const std::function<qv::Result<void>()>& change) override { return change(); }

 private:
  std::map<std::string, ParentAccount, std::less<>> _parents;
  std::map<std::string, std::string, std::less<>> _ids_by_key;
  std::vector<std::pair<std::string, std::string>> _links;  // (parent id, child pid), oldest first
  std::map<std::string, SiteSession, std::less<>> _sessions;
};

}  // namespace qavrin::server
