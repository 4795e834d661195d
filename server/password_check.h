// One password check per account at a time, shared by the app's sign-in and the parents' site: tries sent
// together cannot pass the lock after wrong passwords.
#pragma once

#include <functional>
#include <set>
#include <string>
#include <utility>

namespace qavrin::server {

// Marks an account's password as being checked for as long as it lives.
class PasswordCheck {
 public:
  PasswordCheck(std::set<std::string, std::less<>>& checks, std::string pid)
      : _checks(checks), _pid(std::move(pid)), _held(_checks.insert(_pid).second) {}
  ~PasswordCheck() {
    if (_held) _checks.erase(_pid);
  }
  PasswordCheck(const PasswordCheck&) = delete;
  PasswordCheck& operator=(const PasswordCheck&) = delete;
  // False when another check of the same account runs already.
  bool held() const { return _held; }

 private:
  std::set<std::string, std::less<>>& _checks;
  std::string _pid;
  bool _held;
};

}  // namespace qavrin::server
