/*
 * Finds the folder for the user's pictures by trying sources in order: the environment variable,
 * then the user-dirs.dirs file, then the user-data folder. The first two must pass is_usable; a
 * candidate that fails is skipped without an error. The home folder is found once and passed
 * along, because it locates the config file, replaces "$HOME" in its values and is itself refused
 * as an answer.
 */
#include "engine/os/pictures.h"

#include <pwd.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>
#include <system_error>

#include "engine/io/user_data.h"
#include "engine/os/env.h"

namespace qv::os {
namespace {

// An empty HOME counts as unset, and the user database is asked next. With neither, the path is
// empty, and a "$HOME/Pictures" entry then becomes the relative "Pictures", which is_usable
// refuses.
std::filesystem::path home_dir() {
  if (auto home = env("HOME"); home && !home->empty()) return *home;
  if (const passwd* pw = ::getpwuid(::getuid()); pw && pw->pw_dir) return pw->pw_dir;
  return {};
}

std::filesystem::path config_home(const std::filesystem::path& home) {
  if (auto xdg = env("XDG_CONFIG_HOME"); xdg && !xdg->empty() && xdg->front() == '/') return *xdg;
  return home / ".config";
}

// A file that cannot be opened reads as empty text, which the parser treats as having no entry.
std::string read_text(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t'))
    s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r'))
    s.remove_suffix(1);
  return s;
}

bool is_usable(const std::filesystem::path& dir, const std::filesystem::path& home) {
  std::error_code ec;
  if (dir.empty() || !dir.is_absolute()) return false;
  // equivalent() compares the folders on disk, not their spelling, so a symlink to the home folder
  // or a trailing slash is recognised too.
  if (!home.empty() && std::filesystem::equivalent(dir, home, ec)) return false;
  return std::filesystem::is_directory(dir, ec);
}

}  // namespace

std::optional<std::filesystem::path> parse_user_dirs(std::string_view content, std::string_view name,
                                                     const std::filesystem::path& home) {
  std::optional<std::filesystem::path> found;
  while (!content.empty()) {
    const size_t end = content.find('\n');
    std::string_view line = trim(content.substr(0, end));
    content = end == std::string_view::npos ? std::string_view() : content.substr(end + 1);
    if (line.empty() || line.front() == '#') continue;
    const size_t eq = line.find('=');
    if (eq == std::string_view::npos || trim(line.substr(0, eq)) != name) continue;
    std::string_view value = trim(line.substr(eq + 1));
    // The size test comes first: a lone quote is both front and back, and size() - 2 would wrap
    // around.
    if (value.size() < 2 || value.front() != '"' || value.back() != '"') continue;
    value = value.substr(1, value.size() - 2);
    // The later of repeated lines wins, as a shell sourcing the file would have it.
    if (value.starts_with("$HOME")) {
      std::string_view rest = value.substr(5);
      // "$HOMEX/Pictures" names another variable. Skipping the line leaves an earlier good entry
      // in force.
      if (!rest.empty() && rest.front() != '/') continue;
      // Joining a path that starts with a slash would throw the home part away, so
      // "$HOME/Pictures" has to be joined as "Pictures".
      while (!rest.empty() && rest.front() == '/')
        rest.remove_prefix(1);
      found = rest.empty() ? home : home / std::string(rest);
    } else if (value.starts_with('/')) {
      found = std::filesystem::path(std::string(value));
    }
  }
  return found;
}

std::filesystem::path pictures_dir() {
  const std::filesystem::path home = home_dir();
  if (auto direct = env("XDG_PICTURES_DIR"); direct && is_usable(*direct, home)) return *direct;
  const std::string dirs = read_text(config_home(home) / "user-dirs.dirs");
  if (auto listed = parse_user_dirs(dirs, "XDG_PICTURES_DIR", home); listed && is_usable(*listed, home)) {
    return *listed;
  }
  return io::user_data_dir();
}

}  // namespace qv::os
