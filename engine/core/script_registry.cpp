/*
 * Keeps factory functions in an ordered map keyed by path, so a node can be built from a name held
 * in data.
 */
#include "engine/core/script_registry.h"

namespace qv {
bool ScriptRegistry::add(std::string path, Factory make) {
  _factories[std::move(path)] = std::move(make);
  return true;
}

bool ScriptRegistry::remove(std::string_view path) {
  auto it = _factories.find(path);
  if (it == _factories.end()) return false;
  _factories.erase(it);
  return true;
}

bool ScriptRegistry::has(std::string_view path) const {
  return _factories.contains(path);
}

std::unique_ptr<Node> ScriptRegistry::make(std::string_view path) const {
  auto it = _factories.find(path);
  // A path stored with an empty function counts as unmakeable; calling it would throw
  // std::bad_function_call.
  if (it == _factories.end() || !it->second) return nullptr;
  return it->second();
}

std::vector<std::string> ScriptRegistry::paths() const {
  std::vector<std::string> out;
  for (const auto& [path, make] : _factories)
    out.push_back(path);
  return out;
}

ScriptRegistry& scripts() {
  // Built on first use, so static initialisers elsewhere can register in whatever order they run.
  static ScriptRegistry registry;
  return registry;
}

}  // namespace qv
