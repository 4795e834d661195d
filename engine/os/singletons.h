// Engine singletons: native plug-ins that a build registers under a name at start and the app looks up at run
// time. A phone build would register its platform plug-ins here; this build registers none, so every lookup
// answers null until a test registers a fake.
//
// Main thread only, like the app code that calls the plug-ins.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace qv::os {

class Singleton {
 public:
  virtual ~Singleton() = default;
  // Calls `method` of the plug-in with text arguments. Nothing comes back from a plug-in's call; false only
  // when it has no such method.
  virtual bool call(std::string_view method, const std::vector<std::string>& args) = 0;
};

// Registering a name that is taken replaces the plug-in under it.
void register_singleton(std::string name, std::shared_ptr<Singleton> plugin);
void unregister_singleton(std::string_view name);
bool has_singleton(std::string_view name);
// The plug-in of `name`, or null.
std::shared_ptr<Singleton> singleton(std::string_view name);

// For tests: registers `plugin` for the guard's lifetime, then restores what was there before.
class ScopedSingleton {
 public:
  ScopedSingleton(std::string name, std::shared_ptr<Singleton> plugin);
  ~ScopedSingleton();
  ScopedSingleton(const ScopedSingleton&) = delete;
  ScopedSingleton& operator=(const ScopedSingleton&) = delete;

 private:
  std::string _name;
  std::shared_ptr<Singleton> _previous;
};

}  // namespace qv::os
