// Gives each test its own user-data folder: a fresh temporary folder set as XDG_DATA_HOME for the length of
// the guard, removed with everything in it afterwards. The shared test main installs one per test case, so no
// test sees another's files; a test may nest its own to start over mid-test.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace qv::os {

// Where a test writes what it draws or records for a person to look at: the build folder that the test main
// names in QV_BUILD_DIR, else the working folder.
std::filesystem::path test_output_path(std::string_view file);

class TestHome {
 public:
  TestHome();
  ~TestHome();
  TestHome(const TestHome&) = delete;
  TestHome& operator=(const TestHome&) = delete;

  // The folder set as XDG_DATA_HOME; user data lives in its "qavrin" subfolder.
  const std::filesystem::path& path() const { return _path; }

 private:
  std::filesystem::path _path;
  std::optional<std::string> _previous;
};

}  // namespace qv::os
