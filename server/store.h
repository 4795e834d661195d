// Store: what the server remembers during a run. The routes reach it only through this interface, so a
// persistent store can take the place of the in-memory one without touching them.
//
// It holds the test-server record that "/__stats" returns: a JSON object of named lists (oldest entry first)
// and single values that the routes fill as the app talks to them; and the account book (accounts, guest
// identities, waiting sign-ins and codes), and the site's parent book (parents, their links to kid accounts,
// the site's sessions).
//
// The record is bounded, because what it holds comes from clients: every entry is a bounded copy of what came
// (see bounded_copy), and each list keeps only its newest RECORD_LIST_ENTRIES entries. A self-check run lists
// a few dozen entries at most and sends small messages, so nothing it reads is ever cut; a client that sends
// large messages without end only moves the window.
#pragma once

#include <cstddef>
#include <string_view>

#include "engine/core/json.h"
#include "server/account_book.h"
#include "server/db/database.h"
#include "server/parent_book.h"

namespace qavrin::server {

// Entries kept per list of the record; past it the oldest go.
inline constexpr std::size_t RECORD_LIST_ENTRIES = 500;
// Bytes kept of each text of an entry, cut at a letter's edge.
inline constexpr std::size_t RECORD_TEXT_BYTES = 256;
// Bytes kept of each key of an entry.
inline constexpr std::size_t RECORD_KEY_BYTES = 32;
// Values kept of one entry in all (members and items of every depth, in document order).
inline constexpr std::size_t RECORD_ENTRY_VALUES = 48;
// Levels of nesting kept below the entry itself; deeper containers are kept empty.
inline constexpr int RECORD_DEPTH = 4;

struct RecordBounds {
  std::size_t text_bytes = RECORD_TEXT_BYTES;
  int depth = RECORD_DEPTH;
  std::size_t values = RECORD_ENTRY_VALUES;
};
// An avatar save nests deeper and holds more values than the other messages (an outfit record: the wardrobe,
// its eight layers twice, a pair of colours per item), and the checks compare it whole with what the app
// sent; these bounds keep every outfit the app can make as it came, and still bound a hostile one.
inline constexpr RecordBounds AVATAR_RECORD_BOUNDS{
    .text_bytes = RECORD_TEXT_BYTES, .depth = 8, .values = 512};

// A copy of `value` within the bounds above, texts cut to `text_bytes`; a small value comes back equal.
qv::Json bounded_copy(const qv::Json& value, std::size_t text_bytes = RECORD_TEXT_BYTES);
qv::Json bounded_copy(const qv::Json& value, const RecordBounds& bounds);

class Store {
 public:
  virtual ~Store() = default;

  // A copy of the whole test-server record.
  virtual qv::Json stats() const = 0;
  // Appends a bounded copy of `entry` (texts cut to `text_bytes`) to the record's list `field`, making the
  // list when it is missing.
  void append_stat(std::string_view field, const qv::Json& entry,
                   std::size_t text_bytes = RECORD_TEXT_BYTES) {
    _append_stat(field, bounded_copy(entry, text_bytes));
  }
  void append_stat(std::string_view field, const qv::Json& entry, const RecordBounds& bounds) {
    _append_stat(field, bounded_copy(entry, bounds));
  }
  // Sets the record's single value `field` to a bounded copy of `value`.
  void set_stat(std::string_view field, const qv::Json& value) { _set_stat(field, bounded_copy(value)); }

  virtual AccountBook& accounts() = 0;
  virtual ParentBook& parents() = 0;
  // The database the store keeps its records in, for the books of other records to keep theirs beside them;
  // nullptr for a store in memory. Used on the I/O thread only.
  virtual db::Database* database() { return nullptr; }

 protected:
  // `entry` is bounded already; the list keeps its newest RECORD_LIST_ENTRIES.
  virtual void _append_stat(std::string_view field, qv::Json entry) = 0;
  virtual void _set_stat(std::string_view field, qv::Json value) = 0;
};

// The test-server record itself: a JSON object of bounded lists and single values, in memory.
class StatsRecord {
 public:
  const qv::Json& json() const { return _stats; }
  // `entry` is bounded already; the list keeps its newest RECORD_LIST_ENTRIES.
  void append(std::string_view field, qv::Json entry);
  void set(std::string_view field, qv::Json value);

 private:
  qv::Json _stats = qv::Json::object();
};

// Everything in memory, gone when the process ends: each run starts fresh.
// NOTE: not thread-safe; the server runs every session on one thread.
class MemoryStore final : public Store {
 public:
  qv::Json stats() const override { return _stats.json(); }
  AccountBook& accounts() override { return _accounts; }
  ParentBook& parents() override { return _parents; }

 private:
  void _append_stat(std::string_view field, qv::Json entry) override {
    _stats.append(field, std::move(entry));
  }
  void _set_stat(std::string_view field, qv::Json value) override { _stats.set(field, std::move(value)); }

  StatsRecord _stats;
  MemoryAccountBook _accounts;
  MemoryParentBook _parents;
};

}  // namespace qavrin::server
