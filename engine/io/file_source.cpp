#include "engine/io/file_source.h"

#include <system_error>

#include <fmt/format.h>

#include "engine/io/files.h"

namespace qv::io {

bool FolderSource::has(std::string_view path) const {
  std::error_code ec;
  return std::filesystem::is_regular_file(_root / path, ec);
}

Result<std::string> FolderSource::read(std::string_view path) const {
  return read_file(_root / path);
}

std::vector<std::string> FolderSource::list(std::string_view folder) const {
  auto names = list_folder(folder.empty() ? _root : _root / folder);
  return names ? std::move(*names) : std::vector<std::string>{};
}

bool MemorySource::has(std::string_view path) const {
  return _files.contains(path);
}

Result<std::string> MemorySource::read(std::string_view path) const {
  auto it = _files.find(path);
  if (it == _files.end()) return fail(fmt::format("no file {} in memory", path));
  return it->second;
}

std::vector<std::string> MemorySource::list(std::string_view folder) const {
  std::string prefix = folder.empty() ? std::string() : std::string(folder) + '/';
  std::vector<std::string> names;
  for (auto it = _files.lower_bound(prefix); it != _files.end() && it->first.starts_with(prefix); ++it) {
    std::string_view rest = std::string_view(it->first).substr(prefix.size());
    auto slash = rest.find('/');
    std::string name(slash == std::string_view::npos ? rest : rest.substr(0, slash + 1));
    if (names.empty() || names.back() != name) names.push_back(std::move(name));
  }
  // NOTE: cutting sorted keys after their first '/' keeps them sorted, and the keys of one subfolder are
  // neighbours, so comparing with the last name is enough to list each subfolder once.
  return names;
}

}  // namespace qv::io
