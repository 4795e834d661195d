// Opening a URL outside the app: the system browser or whatever the desktop associates with the address.
// The opener (xdg-open) is started directly with the URL as its one argument, never through a shell, so no
// character of the URL can run a command; the app does not wait for it.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "engine/core/error.h"

namespace qv::os {

// Fails on an empty URL, one that starts with '-' (the opener would read it as an option), one with a control
// character, and when the opener cannot be started (it is not installed).
Result<void> open_url(std::string_view url);

// For tests: while one lives, open_url checks the URL as always but records the command it would start
// instead of starting it. Recorders nest; the innermost records.
class UrlOpenRecorder {
 public:
  UrlOpenRecorder();
  ~UrlOpenRecorder();
  UrlOpenRecorder(const UrlOpenRecorder&) = delete;
  UrlOpenRecorder& operator=(const UrlOpenRecorder&) = delete;

  // One argument list per call, the program first: {"xdg-open", "https://..."}.
  const std::vector<std::vector<std::string>>& calls() const { return _calls; }

 private:
  friend Result<void> open_url(std::string_view url);
  std::vector<std::vector<std::string>> _calls;
  UrlOpenRecorder* _previous = nullptr;
};

}  // namespace qv::os
