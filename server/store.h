// Store: what the server remembers during a run. The routes reach it only through this interface, so a
// persistent store can take the place of the in-memory one without touching them.
//
// It holds the test-server record that "/__stats" returns: a JSON object of named lists (oldest entry first)
// and single values that the routes fill as the app talks to them; and the account book (accounts, guest
// identities, waiting sign-ins and codes).
#pragma once

#include <string_view>

#include "engine/core/json.h"
#include "server/account_book.h"

namespace qavrin::server {

class Store {
 public:
  virtual ~Store() = default;

  // A copy of the whole test-server record.
  virtual qv::Json stats() const = 0;
  // Appends `entry` to the record's list `field`, making the list when it is missing.
  virtual void append_stat(std::string_view field, qv::Json entry) = 0;
  // Sets the record's single value `field`.
  virtual void set_stat(std::string_view field, qv::Json value) = 0;

  virtual AccountBook& accounts() = 0;
};

// Everything in memory, gone when the process ends: each run starts fresh.
// NOTE: not thread-safe; the server runs every session on one thread.
class MemoryStore final : public Store {
 public:
  qv::Json stats() const override { return _stats; }
  void append_stat(std::string_view field, qv::Json entry) override;
  void set_stat(std::string_view field, qv::Json value) override;

  AccountBook& accounts() override { return _accounts; }

 private:
  qv::Json _stats = qv::Json::object();
  MemoryAccountBook _accounts;
};

}  // namespace qavrin::server
