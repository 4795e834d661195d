/*
 * Wraps the C environment calls, copying each string_view into a std::string because those calls
 * need a terminating null.
 */
#include "engine/os/env.h"

#include <cstdlib>

namespace qv::os {

std::optional<std::string> env(std::string_view name) {
  const char* value = std::getenv(std::string(name).c_str());
  if (!value) return std::nullopt;
  return std::string(value);
}

void set_env(std::string_view name, std::string_view value) {
  ::setenv(std::string(name).c_str(), std::string(value).c_str(), 1);
}

void unset_env(std::string_view name) {
  ::unsetenv(std::string(name).c_str());
}

// _previous is read while the members are initialised, before the body changes the variable.
ScopedEnv::ScopedEnv(std::string_view name, std::optional<std::string_view> value)
    : _name(name), _previous(env(name)) {
  if (value) {
    set_env(_name, *value);
  } else {
    unset_env(_name);
  }
}

ScopedEnv::~ScopedEnv() {
  if (_previous) {
    set_env(_name, *_previous);
  } else {
    unset_env(_name);
  }
}

}  // namespace qv::os
