// FileSource: somewhere app files can come from. AppFiles (app_files.h) asks its mounted sources in turn; the
// app's own folder is a FolderSource, a pack is a source read from one file, and tests mount a MemorySource.
//
// Paths given to a source are already checked app paths (see check_app_path): relative, '/'-separated, with
// no
// "." or ".." steps. A folder path has no trailing '/', and "" is the top.
#pragma once

#include <filesystem>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "engine/core/error.h"

namespace qv::io {

class FileSource {
 public:
  virtual ~FileSource() = default;

  // Whether path names a file here (folders are not files).
  virtual bool has(std::string_view path) const = 0;
  virtual Result<std::string> read(std::string_view path) const = 0;
  // The names directly inside folder, sorted bytewise, subfolders with a trailing '/' ("fonts/"); empty when
  // the folder is not here.
  virtual std::vector<std::string> list(std::string_view folder) const = 0;
};

// Files of a real folder.
class FolderSource : public FileSource {
 public:
  explicit FolderSource(std::filesystem::path root) : _root(std::move(root)) {}

  const std::filesystem::path& root() const { return _root; }

  bool has(std::string_view path) const override;
  Result<std::string> read(std::string_view path) const override;
  std::vector<std::string> list(std::string_view folder) const override;

 private:
  std::filesystem::path _root;
};

// Files held in memory, keyed by path.
class MemorySource : public FileSource {
 public:
  void add(std::string path, std::string bytes) { _files[std::move(path)] = std::move(bytes); }

  bool has(std::string_view path) const override;
  Result<std::string> read(std::string_view path) const override;
  std::vector<std::string> list(std::string_view folder) const override;

 private:
  std::map<std::string, std::string, std::less<>> _files;
};

}  // namespace qv::io
