// SqlAccountBook: the app server's accounts, kept in the server's database (the tables of account_tables.h),
// so that they outlive a restart. Every token, one-time code and password is kept only as a hash (see
// account_book.h); tokens are made per sign-in, so each device of an account holds a token of its own.
//
// A statement that fails, read or write, answers its error (never with the values it had); a change of
// several statements is one transaction, so a failure part-way keeps none of it.
#pragma once

#include "server/account_book.h"
#include "server/db/database.h"

namespace qavrin::server {

class SqlAccountBook final : public AccountBook {
 public:
  // Tokens kept per account; a sign-in past it drops the account's oldest.
  static constexpr int MAX_TOKENS_PER_ACCOUNT = 32;
  // Waiting sign-ins kept per account; a request past it drops the oldest.
  static constexpr int MAX_REQUESTS_PER_ACCOUNT = 8;

  // `db` has the schema applied and outlives the book.
  explicit SqlAccountBook(db::Database& db) : _db(db) {}

  qv::Result<std::optional<KidAccount>> account(std::string_view pid) const override;
  qv::Result<std::optional<KidAccount>> account_named(std::string_view name) const override;
  qv::Result<void> put_account(KidAccount account) override;
  qv::Result<bool> open_from_guest(KidAccount account, std::string_view guest_tok,
                                   std::string_view dv) override;

  qv::Result<bool> check_token(std::string_view pid, std::string_view tok) const override;
  qv::Result<std::string> issue_token(std::string_view pid, std::string_view dv) override;

  qv::Result<bool> has_guest(std::string_view gpid) const override;
  qv::Result<bool> check_guest(std::string_view gpid, std::string_view gtok) const override;
  qv::Result<std::optional<std::int64_t>> guest_created_at(std::string_view gpid) const override;
  qv::Result<void> put_guest(std::string gpid, std::string gtok, std::int64_t created_at) override;
  qv::Result<void> remove_guest(std::string_view gpid) override;

  qv::Result<SignInRequest> new_request(std::string_view pid, std::string_view dv, bool remember,
                                        std::int64_t now, std::int64_t ttl_s) override;
  qv::Result<std::optional<SignInRequest>> request(std::string_view rid) const override;
  qv::Result<void> put_request(SignInRequest request) override;
  qv::Result<void> remove_request(std::string_view rid) override;
  qv::Result<std::vector<SignInRequest>> waiting_requests(std::string_view pid,
                                                          std::int64_t now) const override;
  qv::Result<bool> answer_request(std::string_view rid, SignInRequest::Answer answer,
                                  std::int64_t now) override;

  qv::Result<bool> is_device_granted(std::string_view pid, std::string_view dv) const override;
  qv::Result<void> grant_device(std::string pid, std::string dv) override;
  qv::Result<void> forget_device(std::string_view pid, std::string_view dv) override;
  qv::Result<std::vector<GrantedDevice>> devices(std::string_view pid) const override;

  qv::Result<std::optional<std::string>> take_sign_in_code(std::string_view code, std::int64_t now) override;
  qv::Result<std::string> new_sign_in_code(std::string_view pid, std::int64_t expires_at) override;
  qv::Result<void> put_sign_in_code(std::string code, std::string pid, std::int64_t expires_at) override;
  qv::Result<std::string> new_app_code(std::string_view pid, std::int64_t expires_at) override;
  qv::Result<std::optional<std::string>> take_app_code(std::string_view code, std::int64_t now) override;

  qv::Result<void> note_download(std::string_view pid, std::int64_t now) override;

  qv::Result<void> atomically(const std::function<qv::Result<void>()>& change) override;
  qv::Result<std::int64_t> last_download(std::string_view pid) const override;

  // The guest creation always answers with a token on the app server.
  GuestReply guest_reply() const override { return GuestReply::Token; }
  void set_guest_reply(GuestReply) override {}

 private:
  enum class CodeKind : std::int64_t { SignIn = 1, App = 2 };

  qv::Result<db::Rows> _read(std::string_view sql, std::initializer_list<db::Value> params) const;
  // Whether the query finds a row.
  qv::Result<bool> _any(std::string_view sql, std::initializer_list<db::Value> params) const;
  qv::Result<std::int64_t> _exec(std::string_view sql, std::initializer_list<db::Value> params);
  qv::Result<db::Rows> _query(std::string_view sql, std::initializer_list<db::Value> params);
  qv::Result<std::string> _new_code(CodeKind kind, std::string_view pid, std::int64_t expires_at,
                                    std::size_t length, std::string_view alphabet);
  qv::Result<std::optional<std::string>> _take_code(CodeKind kind, std::string_view code, std::int64_t now);

  db::Database& _db;
};

}  // namespace qavrin::server
