/*
 * Serves the app's data files by tree-relative name from a stack of sources. Lookups check the
 * name first, then take a snapshot of the sources under a shared lock and query it with the lock
 * released. The mount list is kept newest first with the app's own folder after it, so the first
 * source that has a file decides the answer. find_app_dir() picks that folder from two environment
 * variables and the place of the binary. The free functions at the end forward to one process-wide
 * AppFiles, built on first use.
 */
#include "engine/io/app_files.h"

#include <algorithm>
#include <cstdlib>
#include <mutex>
#include <system_error>

#include <fmt/format.h>

#include "engine/core/log.h"

namespace qv::io {
namespace {

// An unset variable and one set to nothing both give an empty path, so callers need a single test.
std::filesystem::path env_path(const char* name) {
  const char* value = std::getenv(name);
  return value && *value ? std::filesystem::path(value) : std::filesystem::path();
}

// The error_code overload does not throw: a path that is missing or cannot be queried counts as no
// folder.
bool is_folder(const std::filesystem::path& path) {
  std::error_code ec;
  return std::filesystem::is_directory(path, ec);
}

// NOTE: a CMake build folder mirrors the tree's folders (build/kit/, build/shell/) without their data, so
// neither check below may take one for the real thing.
bool is_build_folder(const std::filesystem::path& dir) {
  std::error_code ec;
  return std::filesystem::exists(dir / "CMakeCache.txt", ec);
}

bool is_installed_app(const std::filesystem::path& dir) {
  return is_folder(dir / "kit") && !is_build_folder(dir);
}

bool is_source_tree(const std::filesystem::path& dir) {
  std::error_code ec;
  return is_folder(dir / "kit") && is_folder(dir / "shell") &&
         std::filesystem::exists(dir / "CMakeLists.txt", ec) && !is_build_folder(dir);
}

// A folder path for the sources: no trailing '/', "" for the top.
Result<std::string_view> check_folder_path(std::string_view folder) {
  // "kit/" becomes "kit" before the check, because check_app_path() would refuse the empty step
  // after the slash.
  while (folder.ends_with('/'))
    folder.remove_suffix(1);
  if (folder.empty()) return folder;
  if (auto ok = check_app_path(folder); !ok) return std::unexpected(ok.error());
  return folder;
}

}  // namespace

Result<void> check_app_path(std::string_view path) {
  if (path.empty()) return fail("an app path cannot be empty");
  if (path.front() == '/')
    return fail(fmt::format("app path {} is absolute; name it from the tree's top", path));
  if (path.find('\\') != std::string_view::npos)
    return fail(fmt::format("app path {} holds a backslash", path));
  if (path.find('\0') != std::string_view::npos) return fail("an app path cannot hold a NUL byte");
  std::string_view rest = path;
  for (;;) {
    // With no slash left, substr(0, npos) is the whole remainder, so the last step is checked
    // before the loop ends. For "kit/../x" the steps are "kit", then "..", which is refused; for
    // "kit/" the second step is empty.
    auto slash = rest.find('/');
    std::string_view step = rest.substr(0, slash);
    if (step.empty()) return fail(fmt::format("app path {} has an empty step", path));
    if (step == "." || step == "..") return fail(fmt::format("app path {} has a '{}' step", path, step));
    if (slash == std::string_view::npos) break;
    rest.remove_prefix(slash + 1);
  }
  return {};
}

// Linux only, through the /proc link. On failure the path is empty, and find_app_dir() then has
// only the environment variables to go by.
std::filesystem::path running_binary_dir() {
  std::error_code ec;
  auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  return ec ? std::filesystem::path() : exe.parent_path();
}

std::filesystem::path find_app_dir(const std::filesystem::path& binary) {
  // Returned as given, without a look at the disk, so a wrong value is not replaced by a later
  // choice.
  if (auto dir = env_path("QV_APP_DIR"); !dir.empty()) return dir;
  if (!binary.empty() && is_installed_app(binary)) return binary;
  if (auto dir = env_path("QV_SOURCE_DIR"); !dir.empty()) return dir;
  for (auto dir = binary; !dir.empty(); dir = dir.parent_path()) {
    if (is_source_tree(dir)) return dir;
    // The parent of "/" is "/" itself, so without this break the walk would never end. A relative
    // path ends at the empty path instead.
    if (dir == dir.root_path()) break;
  }
  return {};
}

AppFiles::AppFiles(std::filesystem::path app_dir) {
  set_app_dir(std::move(app_dir));
}

void AppFiles::set_app_dir(std::filesystem::path app_dir) {
  std::unique_lock lock(_mutex);
  _app_dir = std::move(app_dir);
  // Reads the member, since the parameter has been moved from by now. A null _app_folder is what
  // makes sources() leave the own folder out.
  _app_folder = _app_dir.empty() ? nullptr : std::make_shared<FolderSource>(_app_dir);
}

void AppFiles::mount(std::shared_ptr<FileSource> source, std::string id) {
  if (!source) {
    log_error("io", "refusing to mount {}: no source", id);
    return;
  }
  std::unique_lock lock(_mutex);
  // Erasing before inserting keeps ids unique and moves a re-mounted id to the front: with
  // {second, first}, mounting "first" again gives {first, second}.
  std::erase_if(_mounts, [&](const Mount& m) { return m.id == id; });
  _mounts.insert(_mounts.begin(), Mount{std::move(id), std::move(source)});
}

bool AppFiles::unmount(std::string_view id) {
  std::unique_lock lock(_mutex);
  return std::erase_if(_mounts, [&](const Mount& m) { return m.id == id; }) > 0;
}

bool AppFiles::is_mounted(std::string_view id) const {
  std::shared_lock lock(_mutex);
  return std::any_of(_mounts.begin(), _mounts.end(), [&](const Mount& m) { return m.id == id; });
}

std::vector<std::string> AppFiles::mounted_ids() const {
  std::shared_lock lock(_mutex);
  std::vector<std::string> ids;
  for (const auto& m : _mounts)
    ids.push_back(m.id);
  return ids;
}

std::vector<std::shared_ptr<FileSource>> AppFiles::sources() const {
  // A copy, so a slow read neither holds the lock nor loses its source to an unmount halfway.
  std::shared_lock lock(_mutex);
  std::vector<std::shared_ptr<FileSource>> list;
  list.reserve(_mounts.size() + 1);
  for (const auto& m : _mounts)
    list.push_back(m.source);
  if (_app_folder) list.push_back(_app_folder);
  return list;
}

Result<std::string> AppFiles::read(std::string_view path) const {
  if (auto ok = check_app_path(path); !ok) return std::unexpected(ok.error());
  for (const auto& source : sources()) {
    // The first source that has the file settles it: if its read fails, that error is returned and
    // older sources are not tried.
    if (source->has(path)) return source->read(path);
  }
  return fail(fmt::format("no app file {}", path));
}

bool AppFiles::exists(std::string_view path) const {
  if (!check_app_path(path)) return false;
  auto list = sources();
  return std::any_of(list.begin(), list.end(), [&](const auto& source) { return source->has(path); });
}

Result<std::vector<std::string>> AppFiles::list(std::string_view folder) const {
  auto checked = check_folder_path(folder);
  if (!checked) return std::unexpected(checked.error());
  std::vector<std::string> names;
  for (const auto& source : sources()) {
    auto more = source->list(*checked);
    names.insert(names.end(), std::make_move_iterator(more.begin()), std::make_move_iterator(more.end()));
  }
  // std::unique drops only neighbouring duplicates, so the names must be sorted first. A name held
  // by several sources is then listed once.
  std::sort(names.begin(), names.end());
  names.erase(std::unique(names.begin(), names.end()), names.end());
  return names;
}

AppFiles& app_files() {
  // The language runs this initializer once even when threads race to it. Later changes to the
  // environment have no effect on the chosen folder.
  static AppFiles files = [] {
    auto dir = find_app_dir();
    if (dir.empty()) log_warning("io", "found no app folder; only mounted packs can serve app files");
    // Has to stay a direct return of a temporary: the std::shared_mutex inside makes AppFiles
    // neither copyable nor movable.
    return AppFiles(std::move(dir));
  }();
  return files;
}

void mount(std::shared_ptr<FileSource> source, std::string id) {
  app_files().mount(std::move(source), std::move(id));
}
bool unmount(std::string_view id) {
  return app_files().unmount(id);
}
Result<std::string> read_app_file(std::string_view path) {
  return app_files().read(path);
}
bool app_file_exists(std::string_view path) {
  return app_files().exists(path);
}
Result<std::vector<std::string>> list_app_folder(std::string_view folder) {
  return app_files().list(folder);
}

}  // namespace qv::io
