// The script registry: compiled-in node classes named by the paths that packs use for them.
//
// Packs carry data only. A pack's "entry" ("games/lava/game") names a class that the app registered under
// that name, so a pack can change what a game reads but never what code runs.
//
//   static const bool registered = qv::scripts().add<LavaGame>("games/lava/game");
//   std::unique_ptr<qv::Node> game = qv::scripts().make("games/lava/game");  // null when nothing is
//   registered
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/core/node.h"

namespace qv {

class ScriptRegistry {
 public:
  using Factory = std::function<std::unique_ptr<Node>()>;

  // Registers (or replaces) the class made for `path`. Returns true so it can initialise a static.
  bool add(std::string path, Factory make);
  template <class T>
  bool add(std::string path) {
    return add(std::move(path), [] { return std::unique_ptr<Node>(std::make_unique<T>()); });
  }
  bool remove(std::string_view path);
  bool has(std::string_view path) const;
  // A new node of the class registered for `path`; null when nothing is registered under it.
  std::unique_ptr<Node> make(std::string_view path) const;
  std::vector<std::string> paths() const;

 private:
  std::map<std::string, Factory, std::less<>> _factories;
};

// The process-wide registry.
ScriptRegistry& scripts();

}  // namespace qv
