// The process environment.
// NOTE: set_env and unset_env race with any thread reading the environment; use them in tests and before
// threads start.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace qv::os {

// nullopt when unset; "" when set to nothing.
std::optional<std::string> env(std::string_view name);
void set_env(std::string_view name, std::string_view value);
void unset_env(std::string_view name);

// Sets (or, with nullopt, unsets) a variable for the guard's lifetime and restores the old state afterwards.
class ScopedEnv {
 public:
  ScopedEnv(std::string_view name, std::optional<std::string_view> value);
  ~ScopedEnv();
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  std::string _name;
  std::optional<std::string> _previous;
};

}  // namespace qv::os
