/*
 * Keeps accounts, their tokens, guests, waiting sign-ins, granted devices, one-time codes and
 * download times as rows in a SQL database. The public methods go through a few private helpers,
 * and changes that belong together run inside atomically(). A failed statement comes back as an
 * error, apart from an empty optional or false, which mean that the row was not there or did not
 * qualify. Tokens and one-time codes are stored as hashes, so their plain text exists only in what
 * a caller passes in or gets back.
 */
#include "server/sql_account_book.h"

#include <algorithm>
#include <chrono>

#include <fmt/format.h>

#include "engine/io/random.h"
#include "engine/io/sha256.h"

namespace qavrin::server {

namespace {

using db::Value;

constexpr std::size_t CHECK_KEY_LENGTH = 16;
constexpr std::size_t PARENT_CODE_LENGTH = 6;
constexpr std::string_view DIGITS = "0123456789";
// Sign-in codes are typed by a child from another screen: capitals and digits without the look-alikes
// (0 and O, 1 and I and L).
constexpr std::string_view SIGN_IN_CODE_ALPHABET = "ABCDEFGHJKMNPQRSTUVWXYZ23456789";
// Twelve characters of an alphabet of 31 (23 letters, 8 digits) give about 7.9e17 codes.
constexpr std::size_t SIGN_IN_CODE_LENGTH = 12;
constexpr std::size_t APP_CODE_LENGTH = 32;

// The order is a contract: kid_of reads by position and the two INSERTs number their parameters by
// it, so a new column means a change in all three places.
constexpr std::string_view KID_COLUMNS =
    "pid, name, password_hash, ch, fam, ace, gombi, wrong_tries, locked_until, created_at";

std::int64_t now_s() {
  return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

// Microseconds that rise with every call, so tokens issued within one clock tick still keep their order.
std::int64_t issue_stamp_us() {
  static std::int64_t last = 0;
  const std::int64_t now = std::chrono::duration_cast<std::chrono::microseconds>(
                               std::chrono::system_clock::now().time_since_epoch())
                               .count();
  // With last at 1000, a clock that still reads 1000 gives 1001, and one set back to 990 then
  // gives 1002.
  last = std::max(now, last + 1);
  return last;
}

// The same secret gives the same text each time, so a stored token or code is found by comparing
// hashes for equality.
std::string hashed(std::string_view secret) {
  return qv::io::sha256_hex(secret);
}

Value text(std::string_view s) {
  return Value(std::string(s));
}
Value number(std::int64_t n) {
  return Value(n);
}

KidAccount kid_of(const db::Row& row) {
  KidAccount a;
  a.pid = row.text(0);
  a.name = row.text(1);
  a.password_hash = row.text(2);
  a.ch = row.text(3);
  a.fam = row.text(4);
  a.ace = row.text(5);
  a.gombi = row.integer(6) != 0;
  a.wrong_tries = static_cast<int>(row.integer(7));
  a.locked_until = row.integer(8);
  a.created_at = row.integer(9);
  // No column holds the approval: each account read from the table gets this value, whatever it
  // had when it was stored.
  a.approval = fixtures::Approval::ByParents;
  return a;
}

// request_of reads these by position, 0 for rid to 10 for expires_at, and put_request binds $1 to
// $11 in the same order.
constexpr std::string_view REQUEST_COLUMNS =
    "rid, ck, pid, dv, parent_code, remember, answer, polls, wrong_codes, created_at, expires_at";

SignInRequest request_of(const db::Row& row) {
  SignInRequest r;
  r.rid = row.text(0);
  r.ck = row.text(1);
  r.pid = row.text(2);
  r.dv = row.text(3);
  r.parent_code = row.text(4);
  r.remember = row.integer(5) != 0;
  const auto answer = row.integer(6);
  r.answer = answer == 1   ? SignInRequest::Answer::Approved
             : answer == 2 ? SignInRequest::Answer::Refused
                           : SignInRequest::Answer::Waiting;
  r.polls = static_cast<int>(row.integer(7));
  r.wrong_codes = static_cast<int>(row.integer(8));
  r.created_at = row.integer(9);
  r.expires_at = row.integer(10);
  return r;
}

// These numbers are in the stored rows, request_of maps them back, and two statements below write
// the waiting one out as answer = 0, so they cannot be renumbered here alone.
std::int64_t answer_number(SignInRequest::Answer answer) {
  switch (answer) {
    case SignInRequest::Answer::Waiting:
      return 0;
    case SignInRequest::Answer::Approved:
      return 1;
    case SignInRequest::Answer::Refused:
      return 2;
  }
  return 0;
}

}  // namespace

qv::Result<db::Rows> SqlAccountBook::_read(std::string_view sql, std::initializer_list<Value> params) const {
  return _db.query(sql, params);
}

qv::Result<bool> SqlAccountBook::_any(std::string_view sql, std::initializer_list<Value> params) const {
  auto rows = _db.query(sql, params);
  if (!rows) return std::unexpected(rows.error());
  return !rows->empty();
}

// Gives the number of rows changed; answer_request relies on it to see whether its update matched.
qv::Result<std::int64_t> SqlAccountBook::_exec(std::string_view sql, std::initializer_list<Value> params) {
  return _db.exec(sql, params);
}

// The non-const twin of _read, for statements that also change rows, such as DELETE with
// RETURNING, and for reads within a change.
qv::Result<db::Rows> SqlAccountBook::_query(std::string_view sql, std::initializer_list<Value> params) {
  return _db.query(sql, params);
}

// Runs change between begin and commit. Only a change that returns success is committed, one that
// chose to write nothing included. The lambdas must therefore hand each statement's error on,
// since one they swallowed would let them report success.
qv::Result<void> SqlAccountBook::atomically(const std::function<qv::Result<void>()>& change) {
  auto tx = _db.transaction();
  if (!tx) return std::unexpected(tx.error());
  if (auto done = change(); !done) return done;  // the scope rolls every write of it back
  return tx->commit();
}

// ---- accounts

qv::Result<std::optional<KidAccount>> SqlAccountBook::account(std::string_view pid) const {
  static const std::string SQL = fmt::format("SELECT {} FROM kids WHERE pid = $1", KID_COLUMNS);
  auto rows = _read(SQL, {text(pid)});
  if (!rows) return std::unexpected(rows.error());
  if (rows->empty()) return std::nullopt;
  return kid_of(rows->front());
}

qv::Result<std::optional<KidAccount>> SqlAccountBook::account_named(std::string_view name) const {
  // An empty name stands for none, which put_account stores as NULL, so it is not looked up.
  if (name.empty()) return std::nullopt;
  static const std::string SQL = fmt::format("SELECT {} FROM kids WHERE name = $1", KID_COLUMNS);
  auto rows = _read(SQL, {text(name)});
  if (!rows) return std::unexpected(rows.error());
  if (rows->empty()) return std::nullopt;
  return kid_of(rows->front());
}

// Inserts the account or overwrites the row with its pid. created_at is left out of the update, so
// a later put keeps the time of the first.
qv::Result<void> SqlAccountBook::put_account(KidAccount a) {
  static const std::string SQL = fmt::format(
      "INSERT INTO kids ({}) VALUES ($1, $2, $3, $4, $5, $6, $7, $8, $9, $10) ON CONFLICT (pid) DO UPDATE "
      "SET "
      "name = excluded.name, password_hash = excluded.password_hash, ch = excluded.ch, fam = excluded.fam, "
      "ace = excluded.ace, gombi = excluded.gombi, wrong_tries = excluded.wrong_tries, "
      "locked_until = excluded.locked_until",
      KID_COLUMNS);
  // A created_at of 0 means not set and becomes the current time.
  auto done =
      _exec(SQL, {text(a.pid), a.name.empty() ? Value() : text(a.name), text(a.password_hash), text(a.ch),
                  text(a.fam), text(a.ace), number(a.gombi ? 1 : 0), number(a.wrong_tries),
                  number(a.locked_until), number(a.created_at ? a.created_at : now_s())});
  if (!done) return std::unexpected(done.error());
  return {};
}

// Turns a guest into an account under the same pid, in one transaction. The answer is false when
// the guest's token does not match or when the name or pid is taken; nothing is written then.
qv::Result<bool> SqlAccountBook::open_from_guest(KidAccount a, std::string_view guest_tok,
                                                 std::string_view dv) {
  bool opened = false;
  auto done = atomically([&]() -> qv::Result<void> {
    // The checks read inside the transaction, and a read that fails is a failure, not "not found".
    auto guest = _query("SELECT 1 FROM guests WHERE gpid = $1 AND tok_hash = $2",
                        {text(a.pid), text(hashed(guest_tok))});
    if (!guest) return std::unexpected(guest.error());
    auto taken = _query("SELECT 1 FROM kids WHERE name = $1 OR pid = $2", {text(a.name), text(a.pid)});
    if (!taken) return std::unexpected(taken.error());
    if (guest->empty() || !taken->empty()) return {};
    const std::int64_t now = now_s();
    static const std::string INSERT_KID =
        fmt::format("INSERT INTO kids ({}) VALUES ($1, $2, $3, $4, $5, $6, $7, $8, $9, $10)", KID_COLUMNS);
    // Wrong tries and the lock start at 0 and the creation time is now, whatever the caller's
    // record holds.
    if (auto r = _exec(INSERT_KID, {text(a.pid), text(a.name), text(a.password_hash), text(a.ch), text(a.fam),
                                    text(a.ace), number(a.gombi ? 1 : 0), number(0), number(0), number(now)});
        !r)
      return std::unexpected(r.error());
    // The guest's token becomes the account's first token, so the device stays signed in without a
    // new one. $4 fills both created_at and last_used.
    if (auto r =
            _exec("INSERT INTO tokens (tok_hash, pid, dv, created_at, last_used, issued_us) VALUES ($1, "
                  "$2, $3, $4, $4, $5)",
                  {text(hashed(guest_tok)), text(a.pid), text(dv), number(now), number(issue_stamp_us())});
        !r)
      return std::unexpected(r.error());
    // In the same transaction as the insert, so a failure between the two cannot leave the token
    // in both tables or in neither.
    if (auto r = _exec("DELETE FROM guests WHERE gpid = $1", {text(a.pid)}); !r)
      return std::unexpected(r.error());
    if (auto r = _exec("INSERT INTO devices (pid, dv, granted_at, last_seen) VALUES ($1, $2, $3, $3)",
                       {text(a.pid), text(dv), number(now)});
        !r)
      return std::unexpected(r.error());
    opened = true;
    return {};
  });
  if (!done) return std::unexpected(done.error());
  return opened;
}

// ---- tokens

qv::Result<bool> SqlAccountBook::check_token(std::string_view pid, std::string_view tok) const {
  if (pid.empty() || tok.empty()) return false;
  auto found = _any("SELECT 1 FROM tokens WHERE tok_hash = $1 AND pid = $2", {text(hashed(tok)), text(pid)});
  // An error and a hit are both final. Only a plain miss goes on to the guests, whose gpid and
  // token pass here as well.
  if (!found || *found) return found;
  return check_guest(pid, tok);
}

qv::Result<std::string> SqlAccountBook::issue_token(std::string_view pid, std::string_view dv) {
  // The row gets only the hash, so this string is the one chance to hand the token out.
  std::string tok = qv::io::random_id(fixtures::TOKEN_LENGTH);
  const std::int64_t now = now_s();
  auto done = atomically([&]() -> qv::Result<void> {
    // Inserted before the trim, so the new token counts towards the cap. The trim sorts by the
    // microsecond stamp, as several tokens can share one second in created_at.
    if (auto r = _exec("INSERT INTO tokens (tok_hash, pid, dv, created_at, last_used, issued_us) VALUES ($1, "
                       "$2, $3, $4, $4, $5)",
                       {text(hashed(tok)), text(pid), text(dv), number(now), number(issue_stamp_us())});
        !r)
      return std::unexpected(r.error());
    // The oldest tokens past the cap go: a device that has not signed in for that many sign-ins signs in
    // again.
    if (auto r = _exec("DELETE FROM tokens WHERE pid = $1 AND tok_hash NOT IN (SELECT tok_hash FROM tokens "
                       "WHERE pid = $1 ORDER BY issued_us DESC LIMIT $2)",
                       {text(pid), number(MAX_TOKENS_PER_ACCOUNT)});
        !r)
      return std::unexpected(r.error());
    // Touches a device already granted; for any other it matches no row, which is not an error and
    // grants nothing.
    if (auto r = _exec("UPDATE devices SET last_seen = $3 WHERE pid = $1 AND dv = $2",
                       {text(pid), text(dv), number(now)});
        !r)
      return std::unexpected(r.error());
    return {};
  });
  if (!done) return std::unexpected(done.error());
  return tok;
}

// ---- guests

qv::Result<bool> SqlAccountBook::has_guest(std::string_view gpid) const {
  return _any("SELECT 1 FROM guests WHERE gpid = $1", {text(gpid)});
}

qv::Result<bool> SqlAccountBook::check_guest(std::string_view gpid, std::string_view gtok) const {
  if (gpid.empty() || gtok.empty()) return false;
  return _any("SELECT 1 FROM guests WHERE gpid = $1 AND tok_hash = $2", {text(gpid), text(hashed(gtok))});
}

qv::Result<std::optional<std::int64_t>> SqlAccountBook::guest_created_at(std::string_view gpid) const {
  auto rows = _read("SELECT created_at FROM guests WHERE gpid = $1", {text(gpid)});
  if (!rows) return std::unexpected(rows.error());
  if (rows->empty()) return std::nullopt;
  return rows->front().integer(0);
}

// A second put for the same gpid replaces the token's hash and the time, so the earlier token
// stops matching.
qv::Result<void> SqlAccountBook::put_guest(std::string gpid, std::string gtok, std::int64_t created_at) {
  auto done = _exec(
      "INSERT INTO guests (gpid, tok_hash, created_at) VALUES ($1, $2, $3) ON CONFLICT (gpid) DO UPDATE SET "
      "tok_hash = excluded.tok_hash, created_at = excluded.created_at",
      {text(gpid), text(hashed(gtok)), number(created_at)});
  if (!done) return std::unexpected(done.error());
  return {};
}

qv::Result<void> SqlAccountBook::remove_guest(std::string_view gpid) {
  auto done = _exec("DELETE FROM guests WHERE gpid = $1", {text(gpid)});
  if (!done) return std::unexpected(done.error());
  return {};
}

// ---- waiting sign-ins

qv::Result<SignInRequest> SqlAccountBook::new_request(std::string_view pid, std::string_view dv,
                                                      bool remember, std::int64_t now, std::int64_t ttl_s) {
  SignInRequest r;
  r.rid = qv::io::random_id(fixtures::REQUEST_ID_LENGTH);
  r.ck = qv::io::random_id(CHECK_KEY_LENGTH);
  r.pid = std::string(pid);
  r.dv = std::string(dv);
  r.parent_code = qv::io::random_id(PARENT_CODE_LENGTH, DIGITS);
  r.remember = remember;
  r.created_at = now;
  // With now at 1000 and ttl_s at 300 this is 1300: the request can be answered through second
  // 1300, and the cleanup below takes it from 1301 on.
  r.expires_at = now + ttl_s;
  auto done = atomically([&]() -> qv::Result<void> {
    // Expired requests of all accounts go here, not only this one's.
    if (auto gone = _exec("DELETE FROM sign_in_requests WHERE expires_at < $1", {number(now)}); !gone)
      return std::unexpected(gone.error());
    // put_request opens no transaction of its own, so it joins this one.
    if (auto put = put_request(r); !put) return put;
    // Runs after the insert, so the new request is counted in the cap. Requests made in the same
    // second are ordered by rid.
    if (auto capped = _exec("DELETE FROM sign_in_requests WHERE pid = $1 AND rid NOT IN (SELECT rid FROM "
                            "sign_in_requests WHERE pid = $1 ORDER BY created_at DESC, rid LIMIT $2)",
                            {text(pid), number(MAX_REQUESTS_PER_ACCOUNT)});
        !capped)
      return std::unexpected(capped.error());
    return {};
  });
  if (!done) return std::unexpected(done.error());
  return r;
}

// Returns the row as it stands, answered or expired ones too; the caller has to look at answer and
// expires_at.
qv::Result<std::optional<SignInRequest>> SqlAccountBook::request(std::string_view rid) const {
  static const std::string SQL =
      fmt::format("SELECT {} FROM sign_in_requests WHERE rid = $1", REQUEST_COLUMNS);
  auto rows = _read(SQL, {text(rid)});
  if (!rows) return std::unexpected(rows.error());
  if (rows->empty()) return std::nullopt;
  return request_of(rows->front());
}

// For a known rid only the answer, the two counters and the expiry change. The pid, dv, ck, parent
// code, remember flag and creation time stay as first stored.
qv::Result<void> SqlAccountBook::put_request(SignInRequest r) {
  static const std::string SQL = fmt::format(
      "INSERT INTO sign_in_requests ({}) VALUES ($1, $2, $3, $4, $5, $6, $7, $8, $9, $10, $11) ON CONFLICT "
      "(rid) "
      "DO UPDATE SET answer = excluded.answer, polls = excluded.polls, wrong_codes = excluded.wrong_codes, "
      "expires_at = excluded.expires_at",
      REQUEST_COLUMNS);
  auto done = _exec(SQL, {text(r.rid), text(r.ck), text(r.pid), text(r.dv), text(r.parent_code),
                          number(r.remember ? 1 : 0), number(answer_number(r.answer)), number(r.polls),
                          number(r.wrong_codes), number(r.created_at), number(r.expires_at)});
  if (!done) return std::unexpected(done.error());
  return {};
}

qv::Result<void> SqlAccountBook::remove_request(std::string_view rid) {
  auto done = _exec("DELETE FROM sign_in_requests WHERE rid = $1", {text(rid)});
  if (!done) return std::unexpected(done.error());
  return {};
}

qv::Result<std::vector<SignInRequest>> SqlAccountBook::waiting_requests(std::string_view pid,
                                                                        std::int64_t now) const {
  // Oldest first, with rid to settle equal times; a request is listed through the second it
  // expires in.
  static const std::string SQL = fmt::format(
      "SELECT {} FROM sign_in_requests WHERE pid = $1 AND answer = 0 AND expires_at >= $2 ORDER BY "
      "created_at, rid",
      REQUEST_COLUMNS);
  auto rows = _read(SQL, {text(pid), number(now)});
  if (!rows) return std::unexpected(rows.error());
  std::vector<SignInRequest> out;
  for (const db::Row& row : *rows)
    out.push_back(request_of(row));
  return out;
}

// The conditions sit in the UPDATE itself, so of two answers to one request only the first changes
// the row. False covers an unknown rid, an expired request and one already answered.
qv::Result<bool> SqlAccountBook::answer_request(std::string_view rid, SignInRequest::Answer answer,
                                                std::int64_t now) {
  auto changed =
      _exec("UPDATE sign_in_requests SET answer = $2 WHERE rid = $1 AND answer = 0 AND expires_at >= $3",
            {text(rid), number(answer_number(answer)), number(now)});
  if (!changed) return std::unexpected(changed.error());
  return *changed > 0;
}

// ---- devices

qv::Result<bool> SqlAccountBook::is_device_granted(std::string_view pid, std::string_view dv) const {
  return _any("SELECT 1 FROM devices WHERE pid = $1 AND dv = $2", {text(pid), text(dv)});
}

// Granting again keeps granted_at and moves only last_seen.
qv::Result<void> SqlAccountBook::grant_device(std::string pid, std::string dv) {
  auto done = _exec(
      "INSERT INTO devices (pid, dv, granted_at, last_seen) VALUES ($1, $2, $3, $3) ON CONFLICT (pid, dv) DO "
      "UPDATE SET last_seen = excluded.last_seen",
      {text(pid), text(dv), number(now_s())});
  if (!done) return std::unexpected(done.error());
  return {};
}

qv::Result<void> SqlAccountBook::forget_device(std::string_view pid, std::string_view dv) {
  auto done = _exec("DELETE FROM devices WHERE pid = $1 AND dv = $2", {text(pid), text(dv)});
  if (!done) return std::unexpected(done.error());
  return {};
}

qv::Result<std::vector<GrantedDevice>> SqlAccountBook::devices(std::string_view pid) const {
  // The three columns are handed to GrantedDevice by position; dv settles equal grant times, so
  // the list keeps a steady order.
  auto rows = _read("SELECT dv, granted_at, last_seen FROM devices WHERE pid = $1 ORDER BY granted_at, dv",
                    {text(pid)});
  if (!rows) return std::unexpected(rows.error());
  std::vector<GrantedDevice> out;
  for (const db::Row& row : *rows)
    out.push_back(GrantedDevice{row.text(0), row.integer(1), row.integer(2)});
  return out;
}

// ---- one-time codes

qv::Result<std::string> SqlAccountBook::_new_code(CodeKind kind, std::string_view pid,
                                                  std::int64_t expires_at, std::size_t length,
                                                  std::string_view alphabet) {
  // The plain code goes back to the caller once the transaction is committed; the table gets its
  // hash only.
  std::string code = qv::io::random_id(length, alphabet);
  auto done = atomically([&]() -> qv::Result<void> {
    if (auto r = _exec("DELETE FROM one_time_codes WHERE expires_at < $1", {number(now_s())}); !r)
      return std::unexpected(r.error());
    // One live code of a kind per account: a new ask replaces the one before.
    if (auto r = _exec("DELETE FROM one_time_codes WHERE pid = $1 AND kind = $2",
                       {text(pid), number(std::int64_t(kind))});
        !r)
      return std::unexpected(r.error());
    if (auto r =
            _exec("INSERT INTO one_time_codes (code_hash, kind, pid, expires_at) VALUES ($1, $2, $3, $4)",
                  {text(hashed(code)), number(std::int64_t(kind)), text(pid), number(expires_at)});
        !r)
      return std::unexpected(r.error());
    return {};
  });
  if (!done) return std::unexpected(done.error());
  return code;
}

qv::Result<std::optional<std::string>> SqlAccountBook::_take_code(CodeKind kind, std::string_view code,
                                                                  std::int64_t now) {
  if (code.empty()) return std::nullopt;
  // Deleting and reading in one statement: of two uses of one code, only one gets its account.
  auto rows =
      _query("DELETE FROM one_time_codes WHERE code_hash = $1 AND kind = $2 RETURNING pid, expires_at",
             {text(hashed(code)), number(std::int64_t(kind))});
  if (!rows) return std::unexpected(rows.error());
  // The DELETE has already removed the row, so an expired code is used up as well. With expires_at
  // at 1300, the code works when now is 1300 and fails at 1301.
  if (rows->empty() || rows->front().integer(1) < now) return std::nullopt;
  return rows->front().text(0);
}

qv::Result<std::optional<std::string>> SqlAccountBook::take_sign_in_code(std::string_view code,
                                                                         std::int64_t now) {
  // The kind is part of the match, so a code made for the app is not found here and stays unspent.
  return _take_code(CodeKind::SignIn, code, now);
}

qv::Result<std::string> SqlAccountBook::new_sign_in_code(std::string_view pid, std::int64_t expires_at) {
  return _new_code(CodeKind::SignIn, pid, expires_at, SIGN_IN_CODE_LENGTH, SIGN_IN_CODE_ALPHABET);
}

qv::Result<void> SqlAccountBook::put_sign_in_code(std::string code, std::string pid,
                                                  std::int64_t expires_at) {
  // Here the caller picks the code. Putting the same one again moves it to the new pid and expiry
  // instead of failing.
  auto done = _exec(
      "INSERT INTO one_time_codes (code_hash, kind, pid, expires_at) VALUES ($1, $2, $3, $4) ON CONFLICT "
      "(code_hash) DO UPDATE SET pid = excluded.pid, expires_at = excluded.expires_at",
      {text(hashed(code)), number(std::int64_t(CodeKind::SignIn)), text(pid), number(expires_at)});
  if (!done) return std::unexpected(done.error());
  return {};
}

qv::Result<std::string> SqlAccountBook::new_app_code(std::string_view pid, std::int64_t expires_at) {
  return _new_code(CodeKind::App, pid, expires_at, APP_CODE_LENGTH, qv::io::ALPHANUMERIC);
}

qv::Result<std::optional<std::string>> SqlAccountBook::take_app_code(std::string_view code,
                                                                     std::int64_t now) {
  return _take_code(CodeKind::App, code, now);
}

// ---- download approvals

qv::Result<void> SqlAccountBook::note_download(std::string_view pid, std::int64_t now) {
  auto done = _exec(
      "INSERT INTO downloads (pid, last_at) VALUES ($1, $2) ON CONFLICT (pid) DO UPDATE SET last_at = "
      "excluded.last_at",
      {text(pid), number(now)});
  if (!done) return std::unexpected(done.error());
  return {};
}

qv::Result<std::int64_t> SqlAccountBook::last_download(std::string_view pid) const {
  auto rows = _read("SELECT last_at FROM downloads WHERE pid = $1", {text(pid)});
  if (!rows) return std::unexpected(rows.error());
  // 0 when the account has no download noted, which sorts before any real time.
  return rows->empty() ? 0 : rows->front().integer(0);
}

}  // namespace qavrin::server
