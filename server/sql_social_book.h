// SqlSocialBook: the social book kept in the server's database (the tables of social_tables.h), on SQLite or
// PostgreSQL alike. Every write is one transaction, and `atomically` makes a rule's writes one.
//
// A statement that fails throws SocialBookError: the message being handled is lost as a whole (the hub
// catches it per message, and an open transaction rolls back on the way out), never half kept.
#pragma once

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
  // `db` has the server's schema applied and outlives the book.
  explicit SqlSocialBook(db::Database& db) : _db(db) {}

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

  db::Database& _db;
};

}  // namespace qavrin::server
