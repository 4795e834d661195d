/*
 * Answers feature tags from a mutex-guarded table of overrides first and from compile-time
 * platform checks second. ScopedFeature saves a tag's override, sets its own and later restores
 * the old state.
 */
#include "engine/os/features.h"

#include <map>
#include <mutex>

namespace qv::os {
namespace {

struct Overrides {
  std::mutex mutex;
  // std::less<> allows lookups by string_view without building a std::string.
  std::map<std::string, bool, std::less<>> tags;
};

Overrides& overrides() {
  static Overrides o;
  return o;
}

bool built_with(std::string_view tag) {
#if defined(__EMSCRIPTEN__)
  constexpr bool WEB = true, MOBILE = false;
#elif defined(__ANDROID__)
  constexpr bool WEB = false, MOBILE = true;
#else
  constexpr bool WEB = false, MOBILE = false;
#endif
#if defined(__linux__)
  // Android compilers define __linux__ too, so there both "mobile" and "linux" are true.
  constexpr bool LINUX = true;
#else
  constexpr bool LINUX = false;
#endif
  if (tag == "desktop") return !WEB && !MOBILE;
  if (tag == "web") return WEB;
  if (tag == "mobile") return MOBILE;
  if (tag == "linux") return LINUX;
  return false;
}

// Returns a copy, so nothing refers into the map once the lock is released.
std::optional<bool> override_of(std::string_view tag) {
  auto& o = overrides();
  std::lock_guard lock(o.mutex);
  auto it = o.tags.find(tag);
  return it == o.tags.end() ? std::nullopt : std::optional<bool>(it->second);
}

}  // namespace

bool has_feature(std::string_view tag) {
  // An override of false still counts as present, so it beats a tag the build has.
  return override_of(tag).value_or(built_with(tag));
}

void set_feature_override(std::string_view tag, bool on) {
  auto& o = overrides();
  std::lock_guard lock(o.mutex);
  o.tags.insert_or_assign(std::string(tag), on);
}

void clear_feature_override(std::string_view tag) {
  auto& o = overrides();
  std::lock_guard lock(o.mutex);
  if (auto it = o.tags.find(tag); it != o.tags.end()) o.tags.erase(it);
}

void clear_feature_overrides() {
  auto& o = overrides();
  std::lock_guard lock(o.mutex);
  o.tags.clear();
}

ScopedFeature::ScopedFeature(std::string_view tag, bool on) : _tag(tag), _previous(override_of(tag)) {
  set_feature_override(_tag, on);
}

ScopedFeature::~ScopedFeature() {
  if (_previous) {
    set_feature_override(_tag, *_previous);
  } else {
    // There was no override before, so the entry is removed; storing false would hide the build's
    // own answer.
    clear_feature_override(_tag);
  }
}

}  // namespace qv::os
