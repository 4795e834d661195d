/*
 * Keeps one process-wide map from names to shared plug-ins, which the free functions and the test
 * guard all go through.
 */
#include "engine/os/singletons.h"

#include <map>

namespace qv::os {
namespace {

// Built on first use, so it is ready whenever the first registration comes; std::less<> allows
// lookup by string_view.
std::map<std::string, std::shared_ptr<Singleton>, std::less<>>& registry() {
  static std::map<std::string, std::shared_ptr<Singleton>, std::less<>> plugins;
  return plugins;
}

}  // namespace

void register_singleton(std::string name, std::shared_ptr<Singleton> plugin) {
  if (!plugin) {
    // Null means removal; the guard's destructor relies on it when nothing was registered before.
    unregister_singleton(name);
    return;
  }
  registry().insert_or_assign(std::move(name), std::move(plugin));
}

void unregister_singleton(std::string_view name) {
  if (auto it = registry().find(name); it != registry().end()) registry().erase(it);
}

bool has_singleton(std::string_view name) {
  return registry().contains(name);
}

std::shared_ptr<Singleton> singleton(std::string_view name) {
  auto it = registry().find(name);
  return it == registry().end() ? nullptr : it->second;
}

// _previous is read before the new plug-in replaces it. Nested guards must end in reverse order.
ScopedSingleton::ScopedSingleton(std::string name, std::shared_ptr<Singleton> plugin)
    : _name(std::move(name)), _previous(singleton(_name)) {
  register_singleton(_name, std::move(plugin));
}

ScopedSingleton::~ScopedSingleton() {
  register_singleton(_name, std::move(_previous));
}

}  // namespace qv::os
