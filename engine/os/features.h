// Feature tags: what kind of build this is, so the app can take its phone, web or desktop paths. This build
// is "desktop" (and "linux"); "web" and "mobile" are false. Tests override tags to walk the other paths here.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace qv::os {

// Known tags: "desktop", "web", "mobile", "linux". Unknown tags are false unless overridden.
bool has_feature(std::string_view tag);

// An override wins over the build until cleared. To act as a phone, set "mobile" on and "desktop" off.
void set_feature_override(std::string_view tag, bool on);
void clear_feature_override(std::string_view tag);
void clear_feature_overrides();

// Overrides a tag for the guard's lifetime, then restores what was there before (an older override or none).
class ScopedFeature {
 public:
  ScopedFeature(std::string_view tag, bool on);
  ~ScopedFeature();
  ScopedFeature(const ScopedFeature&) = delete;
  ScopedFeature& operator=(const ScopedFeature&) = delete;

 private:
  std::string _tag;
  std::optional<bool> _previous;  // the override before ours, if any
};

}  // namespace qv::os
