/*
 * Points XDG_DATA_HOME at a fresh temporary folder and puts the former state back at the end.
 */
#include "engine/os/test_home.h"

#include <cstdlib>
#include <string>
#include <system_error>

namespace qv::os {

std::filesystem::path test_output_path(std::string_view file) {
  const char* build = std::getenv("QV_BUILD_DIR");
  return std::filesystem::path(build ? build : ".") / file;
}

TestHome::TestHome() {
  std::string pattern = (std::filesystem::temp_directory_path() / "qv-test-XXXXXX").string();
  // mkdtemp writes the final name into the buffer; on failure _path stays empty and nothing is
  // removed later.
  if (char* made = ::mkdtemp(pattern.data())) _path = made;
  if (const char* old = std::getenv("XDG_DATA_HOME")) _previous = old;
  ::setenv("XDG_DATA_HOME", _path.c_str(), 1);
}

TestHome::~TestHome() {
  // A variable that was unset is unset again, not left empty.
  if (_previous) {
    ::setenv("XDG_DATA_HOME", _previous->c_str(), 1);
  } else {
    ::unsetenv("XDG_DATA_HOME");
  }
  std::error_code ec;
  if (!_path.empty()) std::filesystem::remove_all(_path, ec);
}

}  // namespace qv::os
