// AccountBook: the kid accounts, guest identities, waiting sign-ins, granted devices and one-time codes that
// the account routes and the family hub's guest creation share. Records go in and out by value, so a
// persistent book can take the in-memory one's place behind the same interface.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>

#include "server/fixtures.h"

namespace qavrin::server {

struct KidAccount {
  std::string pid;
  std::string tok;
  std::string name;
  std::string password;
  std::string ch;
  std::string fam;
  std::string ace;
  fixtures::Approval approval = fixtures::Approval::AtOnce;
  bool gombi = false;
  int wrong_tries = 0;            // wrong passwords since the last right one
  std::int64_t locked_until = 0;  // unix seconds; 0 when not locked
};

// A password sign-in waiting for the parents.
struct SignInRequest {
  std::string rid;
  std::string ck;
  std::string pid;
  std::string dv;
  int polls = 0;
  std::int64_t expires_at = 0;  // unix seconds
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

  virtual std::optional<KidAccount> account(std::string_view pid) const = 0;
  // The account that signs in with this name (names are unique).
  virtual std::optional<KidAccount> account_named(std::string_view name) const = 0;
  // Adds the account, or replaces the one with the same pid.
  virtual void put_account(KidAccount account) = 0;

  virtual std::optional<std::string> guest_token(std::string_view gpid) const = 0;
  virtual void put_guest(std::string gpid, std::string gtok) = 0;
  virtual void remove_guest(std::string_view gpid) = 0;

  virtual std::optional<SignInRequest> request(std::string_view rid) const = 0;
  virtual void put_request(SignInRequest request) = 0;
  virtual void remove_request(std::string_view rid) = 0;

  virtual bool is_device_granted(std::string_view pid, std::string_view dv) const = 0;
  virtual void grant_device(std::string pid, std::string dv) = 0;

  // One-time sign-in codes: the account the code signs in to, removed as it is taken.
  virtual std::optional<std::string> take_sign_in_code(std::string_view code) = 0;
  virtual void put_sign_in_code(std::string code, std::string pid) = 0;

  virtual GuestReply guest_reply() const = 0;
  virtual void set_guest_reply(GuestReply reply) = 0;
};

// NOTE: not thread-safe; the server runs every session on one thread.
class MemoryAccountBook final : public AccountBook {
 public:
  std::optional<KidAccount> account(std::string_view pid) const override;
  std::optional<KidAccount> account_named(std::string_view name) const override;
  void put_account(KidAccount account) override;

  std::optional<std::string> guest_token(std::string_view gpid) const override;
  void put_guest(std::string gpid, std::string gtok) override;
  void remove_guest(std::string_view gpid) override;

  std::optional<SignInRequest> request(std::string_view rid) const override;
  void put_request(SignInRequest request) override;
  void remove_request(std::string_view rid) override;

  bool is_device_granted(std::string_view pid, std::string_view dv) const override;
  void grant_device(std::string pid, std::string dv) override;

  std::optional<std::string> take_sign_in_code(std::string_view code) override;
  void put_sign_in_code(std::string code, std::string pid) override;

  GuestReply guest_reply() const override { return _guest_reply; }
  void set_guest_reply(GuestReply reply) override { _guest_reply = reply; }

 private:
  std::map<std::string, KidAccount, std::less<>> _accounts;
  std::map<std::string, std::string, std::less<>> _guests;
  std::map<std::string, SignInRequest, std::less<>> _requests;
  std::set<std::pair<std::string, std::string>> _granted;
  std::map<std::string, std::string, std::less<>> _codes;
  GuestReply _guest_reply = GuestReply::Token;
};

}  // namespace qavrin::server
