// AccountBook: the kid accounts, guest identities, sign-in tokens, waiting sign-ins, granted devices and
// one-time codes that the account routes, the family hub and the site's pages share. Records go in and out by
// value, so the persistent book (SqlAccountBook) takes the in-memory one's place behind the same interface.
//
// Failures. Every write answers whether it was kept, and every read whether it could be made: a persistent
// book can fail (a full disk, a dropped connection), and a route must then answer a server fault, never "ok"
// for a write nor "not found" for a read (the app signs a child out on "not found" and "auth", and keeps the
// session on a fault). A change of several writes goes through `atomically`, so a failure part-way leaves
// none of it behind.
//
// Secrets. Tokens and one-time codes are checked through the book and never read back: the persistent book
// keeps only their SHA-256 (they are long random texts, so a fast hash is enough), and a password only as the
// slow hash of server/password_hash.h. The in-memory book is the test server's fixture world, whose tokens
// and codes are fixed values that the self-check knows, so it hands those out instead of fresh ones.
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
#include "server/fixtures.h"

namespace qavrin::server {

struct KidAccount {
  std::string pid;
  // The fixture world's one token per account; empty in the persistent book, whose tokens are per sign-in
  // and checked with check_token.
  std::string tok;
  std::string name;
  // The fixture world's clear password; empty in the persistent book.
  std::string password;
  // The slow hash of the password (password_hash.h); empty for the fixture world and for an account without
  // a password.
  std::string password_hash;
  std::string ch;
  std::string fam;
  std::string ace;
  fixtures::Approval approval = fixtures::Approval::AtOnce;
  bool gombi = false;
  int wrong_tries = 0;            // wrong passwords since the last right one
  std::int64_t locked_until = 0;  // unix seconds; 0 when not locked
  std::int64_t created_at = 0;    // unix seconds
};

// A password sign-in waiting for the parents.
struct SignInRequest {
  enum class Answer { Waiting, Approved, Refused };

  std::string rid;
  std::string ck;
  std::string pid;
  std::string dv;
  // The 6 characters the parents see on their page and the child may type instead of waiting.
  std::string parent_code;
  // The child asked to stay signed in on the device: an approval also remembers the device.
  bool remember = true;
  Answer answer = Answer::Waiting;
  int polls = 0;
  int wrong_codes = 0;          // wrong parent codes typed for it
  std::int64_t created_at = 0;  // unix seconds
  std::int64_t expires_at = 0;  // unix seconds
};

// A device that the parents let an account sign in on without asking again.
struct GrantedDevice {
  std::string dv;
  std::int64_t granted_at = 0;  // unix seconds
  std::int64_t last_seen = 0;   // unix seconds of the latest sign-in or token use noted on it
};

// How the family hub answers the one-shot guest creation (a test setting; Token by default).
enum class GuestReply {
  Token,       // "dtok" with a fresh 48-character token
  Silent,      // no answer at all
  Error,       // "err"
  ShortToken,  // "dtok" with a 15-character token, then the hub closes the socket
};

class AccountBook {
 public:
  virtual ~AccountBook() = default;

  // ---- accounts
  virtual qv::Result<std::optional<KidAccount>> account(std::string_view pid) const = 0;
  // The account that signs in with this name (names are unique).
  virtual qv::Result<std::optional<KidAccount>> account_named(std::string_view name) const = 0;
  // Adds the account, or replaces the one with the same pid (its tokens, devices and requests stay).
  virtual qv::Result<void> put_account(KidAccount account) = 0;
  // Turns the guest `account.pid` into `account`, in one step: the guest's token `guest_tok` becomes the
  // account's, the guest is gone, and the device `dv` it was opened on is granted. False (nothing changed)
  // when the name was taken meanwhile, or the guest is gone.
  virtual qv::Result<bool> open_from_guest(KidAccount account, std::string_view guest_tok,
                                           std::string_view dv) = 0;

  // ---- tokens
  // True when `tok` is a live token of the account or guest identity `pid`: the one check of every route and
  // of the family hub's join.
  virtual qv::Result<bool> check_token(std::string_view pid, std::string_view tok) const = 0;
  // A token for a new sign-in of `pid` on the device `dv` (the fixture world: the account's fixed token).
  virtual qv::Result<std::string> issue_token(std::string_view pid, std::string_view dv) = 0;

  // ---- guests
  virtual qv::Result<bool> has_guest(std::string_view gpid) const = 0;
  virtual qv::Result<bool> check_guest(std::string_view gpid, std::string_view gtok) const = 0;
  // When the guest identity was made (unix seconds); nothing for an unknown one.
  virtual qv::Result<std::optional<std::int64_t>> guest_created_at(std::string_view gpid) const = 0;
  virtual qv::Result<void> put_guest(std::string gpid, std::string gtok, std::int64_t created_at) = 0;
  virtual qv::Result<void> remove_guest(std::string_view gpid) = 0;

  // ---- waiting sign-ins
  // A new waiting request of `pid` on `dv`, with its rid, ck and parent code made here.
  virtual qv::Result<SignInRequest> new_request(std::string_view pid, std::string_view dv, bool remember,
                                                std::int64_t now, std::int64_t ttl_s) = 0;
  virtual qv::Result<std::optional<SignInRequest>> request(std::string_view rid) const = 0;
  virtual qv::Result<void> put_request(SignInRequest request) = 0;
  virtual qv::Result<void> remove_request(std::string_view rid) = 0;
  // The requests of `pid` still waiting for an answer at `now`, oldest first (for the parents' page).
  virtual qv::Result<std::vector<SignInRequest>> waiting_requests(std::string_view pid,
                                                                  std::int64_t now) const = 0;
  // The parents' answer to a waiting request; false when it is unknown, answered already or too old.
  virtual qv::Result<bool> answer_request(std::string_view rid, SignInRequest::Answer answer,
                                          std::int64_t now) = 0;

  // ---- devices
  virtual qv::Result<bool> is_device_granted(std::string_view pid, std::string_view dv) const = 0;
  virtual qv::Result<void> grant_device(std::string pid, std::string dv) = 0;
  virtual qv::Result<void> forget_device(std::string_view pid, std::string_view dv) = 0;
  virtual qv::Result<std::vector<GrantedDevice>> devices(std::string_view pid) const = 0;

  // ---- one-time codes
  // Sign-in codes (12 characters, typed on another device): the account the code signs in to, removed as it
  // is taken; nothing for an unknown, used or expired code.
  virtual qv::Result<std::optional<std::string>> take_sign_in_code(std::string_view code,
                                                                   std::int64_t now) = 0;
  // A new sign-in code for `pid` (the fixture world: its fixed typed code).
  virtual qv::Result<std::string> new_sign_in_code(std::string_view pid, std::int64_t expires_at) = 0;
  virtual qv::Result<void> put_sign_in_code(std::string code, std::string pid, std::int64_t expires_at) = 0;
  // App codes (the website opened signed in, "/?appcode="): the same, for the site.
  virtual qv::Result<std::string> new_app_code(std::string_view pid, std::int64_t expires_at) = 0;
  virtual qv::Result<std::optional<std::string>> take_app_code(std::string_view code, std::int64_t now) = 0;

  // ---- download approvals: noted, never required
  virtual qv::Result<void> note_download(std::string_view pid, std::int64_t now) = 0;
  // When `pid` last fetched the manifest with its approval; 0 when never.
  virtual qv::Result<std::int64_t> last_download(std::string_view pid) const = 0;

  // ---- changes of several writes
  // Runs `change` as one unit: when it fails (or a write in it does) none of its writes are kept.
  virtual qv::Result<void> atomically(const std::function<qv::Result<void>()>& change) = 0;

  virtual GuestReply guest_reply() const = 0;
  virtual void set_guest_reply(GuestReply reply) = 0;
};

// The fixture world's book (the test server).
// NOTE: not thread-safe; the server runs every session on one thread.
class MemoryAccountBook final : public AccountBook {
 public:
  qv::Result<std::optional<KidAccount>> account(std::string_view pid) const override;
  qv::Result<std::optional<KidAccount>> account_named(std::string_view name) const override;
  qv::Result<void> put_account(KidAccount account) override;
  qv::Result<bool> open_from_guest(KidAccount account, std::string_view guest_tok,
                                   std::string_view dv) override;

  qv::Result<bool> check_token(std::string_view pid, std::string_view tok) const override;
  qv::Result<std::string> issue_token(std::string_view pid, std::string_view dv) override;

  qv::Result<bool> has_guest(std::string_view gpid) const override { return _guests.contains(gpid); }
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
  qv::Result<std::int64_t> last_download(std::string_view pid) const override;

  // Writes in memory cannot fail, so there is nothing to undo.
  qv::Result<void> atomically(const std::function<qv::Result<void>()>& change) override { return change(); }

  GuestReply guest_reply() const override { return _guest_reply; }
  void set_guest_reply(GuestReply reply) override { _guest_reply = reply; }

 private:
  struct Guest {
    std::string tok;
    std::int64_t created_at = 0;
  };
  struct Code {
    std::string pid;
    std::int64_t expires_at = 0;  // 0: never
  };

  std::map<std::string, KidAccount, std::less<>> _accounts;
  std::map<std::string, Guest, std::less<>> _guests;
  std::map<std::string, SignInRequest, std::less<>> _requests;
  std::set<std::pair<std::string, std::string>> _granted;
  std::map<std::string, Code, std::less<>> _codes;
  std::map<std::string, Code, std::less<>> _app_codes;
  std::map<std::string, std::int64_t, std::less<>> _downloads;
  GuestReply _guest_reply = GuestReply::Token;
};

}  // namespace qavrin::server
