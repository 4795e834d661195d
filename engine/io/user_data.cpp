/*
 * Resolves the per-user data folder from the environment and makes it on demand. Looking up a path
 * inside it goes through the same call, so merely asking for a file's path also creates the
 * folder.
 */
#include "engine/io/user_data.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <system_error>

#include "engine/core/log.h"

namespace qv::io {
namespace {

std::filesystem::path home_dir() {
  // An empty HOME counts as unset and falls through to the user's password entry.
  if (const char* home = std::getenv("HOME"); home && *home) return home;
  if (const passwd* pw = ::getpwuid(::getuid()); pw && pw->pw_dir && *pw->pw_dir) return pw->pw_dir;
  return std::filesystem::temp_directory_path();
}

std::filesystem::path data_home() {
  // A relative XDG_DATA_HOME is invalid and to be ignored; it would depend on the working folder.
  if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg && *xdg == '/') return xdg;
  return home_dir() / ".local" / "share";
}

}  // namespace

std::filesystem::path user_data_dir() {
  std::filesystem::path dir = data_home() / "qavrin";
  std::error_code ec;
  if (!std::filesystem::is_directory(dir, ec)) {
    std::filesystem::create_directories(dir, ec);
    if (ec) log_error("io", "cannot create the user-data folder {}: {}", dir.string(), ec.message());
  }
  return dir;
}

std::filesystem::path user_path(std::string_view name) {
  std::filesystem::path relative(name);
  if (relative.is_absolute()) {
    log_error("io", "user_path wants a relative name, got {}", name);
    // Joining an absolute path would replace the folder altogether; without its root, "/a/b" lands
    // at "a/b" beneath it.
    relative = relative.relative_path();
  }
  return user_data_dir() / relative;
}

}  // namespace qv::io
