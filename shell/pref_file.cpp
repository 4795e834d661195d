/*
 * Every call loads the file through one helper that tells a missing file from a broken one.
 * Reading turns both into an empty result, but writing does not: a missing file simply starts out
 * empty, while a broken one must be renamed first or nothing is written.
 */
#include "shell/pref_file.h"

#include <filesystem>
#include <string>
#include <system_error>

#include "engine/core/log.h"
#include "engine/io/user_data.h"

namespace qavrin::PrefFile {
namespace {

enum class Loaded { Missing, Good, Broken };

Loaded load(const std::filesystem::path& path, qv::io::ConfigFile& file) {
  std::error_code ec;
  if (!std::filesystem::exists(path, ec)) return Loaded::Missing;
  return file.load(path) ? Loaded::Good : Loaded::Broken;
}

}  // namespace

qv::io::ConfigFile read(std::string_view name) {
  qv::io::ConfigFile file;
  if (load(qv::io::user_path(name), file) == Loaded::Broken) file.clear();
  return file;
}

bool flag(std::string_view name, std::string_view section, std::string_view key, bool fallback) {
  const qv::Json value = read(name).get_value(section, key);
  // There is no conversion: a stored number 1 or text "true" counts as missing and gives the
  // fallback.
  return value.is_boolean() ? value.get<bool>() : fallback;
}

bool set(std::string_view name, std::string_view section, std::string_view key, qv::Json value) {
  const std::filesystem::path path = qv::io::user_path(name);
  qv::io::ConfigFile file;
  if (load(path, file) == Loaded::Broken) {
    file.clear();
    std::filesystem::path aside = path;
    // The plain append keeps the full old name, so "prefs.cfg" becomes "prefs.cfg.bad" in the same
    // folder.
    aside += ".bad";
    std::error_code ec;
    std::filesystem::rename(path, aside, ec);
    if (ec) {
      // Rewriting it would lose what it held; leave it for a later attempt.
      qv::log_warning("prefs", "{}: לא ניתן להעביר הצידה: {}", std::string(name), ec.message());
      return false;
    }
    qv::log_warning("prefs", "{}: הקובץ פגום, נשמר בצד בשם {}", std::string(name), aside.filename().string());
  }
  file.set_value(section, key, std::move(value));
  if (auto saved = file.save(path); !saved) {
    qv::log_warning("prefs", "{}: השמירה נכשלה: {}", std::string(name), saved.error().message);
    return false;
  }
  return true;
}

}  // namespace qavrin::PrefFile
