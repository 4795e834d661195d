// SqlSocialBook: the social book kept in the server's database (the tables of social_tables.h), on SQLite or
// PostgreSQL alike. Every write is one transaction, and `atomically` makes a rule's writes one.
//
// With Caching::On the book also keeps what it read and wrote in memory and answers reads from there: right
// for a database that this one server alone writes (the SQLite file of its data folder), wrong for one that
// several servers share. Inside `atomically` a transaction then starts only at the first write, so a message
// that changes nothing costs the database nothing.
//
// A statement that fails throws SocialBookError: the message being handled is lost as a whole (the hub
// catches it per message, and an open transaction rolls back on the way out), never half kept.
#pragma once

#include <map>
#include <optional>
#include <stdexcept>

#include "server/db/database.h"
#include "server/social_book.h"

namespace qavrin::server {

struct SocialBookError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// NOTE: used on the I/O thread only, like its Database.
class SqlSocialBook final : public SocialBook {
 public:
  enum class Caching { Off, On };
  // Entries kept by the cache in all; past it the cache starts again.
  static constexpr std::size_t CACHE_ENTRIES = 50000;

  // `db` has the server's schema applied and outlives the book.
  explicit SqlSocialBook(db::Database& db, Caching caching = Caching::Off) : _db(db), _caching(caching) {}

  std::optional<SocialPlayer> player(std::string_view pid) const override;
  std::optional<std::string> player_with_code(std::string_view code) const override;
  void put_player(const SocialPlayer& player) override;

  std::vector<Tie> ties_of(std::string_view pid) const override;
  void put_tie(const Tie& tie) override;
  void remove_tie(std::string_view from, std::string_view to, TieKind kind) override;

  void add_report(const Report& report) override;
  std::vector<Report> reports_on(std::string_view target) const override;

  std::optional<Group> group(std::string_view code) const override;
  std::optional<Group> group_with_join_code(std::string_view jcode) const override;
  std::vector<Group> groups_of(std::string_view pid) const override;
  void put_group(const Group& group) override;
  void remove_group(std::string_view code) override;

  std::optional<Clan> clan(std::string_view id) const override;
  std::optional<Clan> clan_of(std::string_view pid) const override;
  std::vector<Clan> clans_inviting(std::string_view pid) const override;
  void put_clan(const Clan& clan) override;
  void remove_clan(std::string_view id) override;

  void atomically(const std::function<void()>& change) override;

 private:
  db::Rows _rows(std::string_view sql, std::initializer_list<db::Value> params) const;
  void _run(std::string_view sql, std::initializer_list<db::Value> params);
  std::vector<Group> _groups_where(std::string_view condition, const std::string& value) const;
  std::optional<Clan> _clan_where(std::string_view condition, const std::string& value) const;
  // Before a write: the change's transaction, begun now if it was not yet.
  void _writing();
  void _forget_all() const;
  void _forget_ties(std::string_view a, std::string_view b);
  void _trim() const;

  db::Database& _db;
  Caching _caching;
  // The transaction of the change being made, once it wrote.
  std::optional<db::Transaction> _tx;
  bool _in_change = false;
  mutable std::map<std::string, std::optional<SocialPlayer>, std::less<>> _players;
  mutable std::map<std::string, std::vector<Tie>, std::less<>> _ties;
  mutable std::map<std::string, std::vector<Group>, std::less<>> _groups_of;
  mutable std::map<std::string, std::optional<Clan>, std::less<>> _clan_of;
};

}  // namespace qavrin::server
