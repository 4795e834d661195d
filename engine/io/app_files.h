// App files: the data the app ships, named by their path in the source tree
// ("kit/fonts/heebo-latin-800-normal.woff2", "games/lava/data/lava-course.json") whether they come from a
// mounted pack or from the app's own folder.
//
// A name is looked up in the mounted sources, newest mount first, then in the app's own folder, so a pack
// mounted later overrides both the app's files and earlier packs. The app's own folder is, in order:
// $QV_APP_DIR; the running binary's folder when it holds "kit/" (an installed app); $QV_SOURCE_DIR; the first
// folder above the binary that holds "kit/", "shell/" and CMakeLists.txt (a build inside the source tree).
// A CMake build folder (one with CMakeCache.txt) is never taken for either.
//
// Thread-safe: mounting happens on the main thread, reads may come from any thread.
#pragma once

#include <filesystem>
#include <memory>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <vector>

#include "engine/core/error.h"
#include "engine/io/file_source.h"

namespace qv::io {

// Refuses names that could step outside the app's tree or mean different files on different systems: empty,
// absolute, with a backslash, a NUL, an empty step ("a//b") or a "." or ".." step.
Result<void> check_app_path(std::string_view path);

// The folder that holds the running program.
std::filesystem::path running_binary_dir();

// The app's own folder as described above, found afresh on each call; empty when none is found. binary is
// where the program runs from (tests pass a made-up layout).
std::filesystem::path find_app_dir(const std::filesystem::path& binary = running_binary_dir());

class AppFiles {
 public:
  // app_dir empty: no own folder, only mounted sources.
  explicit AppFiles(std::filesystem::path app_dir);

  const std::filesystem::path& app_dir() const { return _app_dir; }
  // Call before reads start on other threads.
  void set_app_dir(std::filesystem::path app_dir);

  // Mounting an id that is already mounted replaces that source and makes it the newest.
  void mount(std::shared_ptr<FileSource> source, std::string id);
  // False when id was not mounted.
  bool unmount(std::string_view id);
  bool is_mounted(std::string_view id) const;
  // Newest first.
  std::vector<std::string> mounted_ids() const;

  Result<std::string> read(std::string_view path) const;
  bool exists(std::string_view path) const;
  // The union of what every source holds in folder (see FileSource::list); "" or "kit/" style names both
  // work.
  Result<std::vector<std::string>> list(std::string_view folder) const;

 private:
  struct Mount {
    std::string id;
    std::shared_ptr<FileSource> source;
  };
  // Newest first, ending with the app's own folder.
  std::vector<std::shared_ptr<FileSource>> sources() const;

  mutable std::shared_mutex _mutex;
  std::vector<Mount> _mounts;  // newest first
  std::filesystem::path _app_dir;
  std::shared_ptr<FolderSource> _app_folder;
};

// The process-wide app files; the app's own folder is found on first use.
AppFiles& app_files();

void mount(std::shared_ptr<FileSource> source, std::string id);
bool unmount(std::string_view id);
Result<std::string> read_app_file(std::string_view path);
bool app_file_exists(std::string_view path);
Result<std::vector<std::string>> list_app_folder(std::string_view folder);

}  // namespace qv::io
