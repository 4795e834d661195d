/*
 * Picks the server address for this run from the platform, the page or the command line, and
 * builds the app's URL and the engine version text from fixed parts.
 */
#include "shell/config.h"

#include <fmt/format.h>

#include "engine/os/args.h"
#include "engine/os/features.h"
#include "engine/os/web_page.h"

namespace qavrin::Config {

// base() returns this uncut, and APP_PATH begins with a slash, so a trailing slash here would
// double it in app_url().
const std::string_view BASE = QV_WEB_ORIGIN;
const std::string_view ORIGIN = QV_WEB_ORIGIN;

namespace {

constexpr int ENGINE_MAJOR = 4, ENGINE_MINOR = 5, ENGINE_PATCH = 1;

std::string without_trailing_slashes(std::string s) {
  while (!s.empty() && s.back() == '/')
    s.pop_back();
  return s;
}

}  // namespace

std::string base() {
  if (qv::os::has_feature("web")) {
    std::string origin = qv::os::page_origin();
    if (origin.starts_with("http")) return without_trailing_slashes(origin);
    // The web build ends here and never looks at "--base=".
    return std::string(BASE);
  }
  if (qv::os::has_feature("desktop")) {
    if (auto given = qv::os::user_args().first_with_prefix("--base=")) {
      // An empty "--base=" (or only slashes) would send every request nowhere; it counts as not given.
      std::string cut = without_trailing_slashes(*given);
      if (!cut.empty()) return cut;
    }
  }
  return std::string(BASE);
}

std::string app_url() {
  return base() + std::string(APP_PATH);
}

std::string engine_now() {
  return fmt::format("{}.{}.{}", ENGINE_MAJOR, ENGINE_MINOR, ENGINE_PATCH);
}

}  // namespace qavrin::Config
