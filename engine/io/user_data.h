// Where the app keeps its own files: $XDG_DATA_HOME/qavrin, or ~/.local/share/qavrin when that is unset.
// The environment is read on every call, so a test that points XDG_DATA_HOME elsewhere is obeyed at once.
#pragma once

#include <filesystem>
#include <string_view>

namespace qv::io {

// Created (with its parents) when missing; a failure to create it is logged, and the write that follows will
// report its own error.
std::filesystem::path user_data_dir();

// A file or folder inside user_data_dir(), e.g. user_path("session.cfg"). name is relative.
std::filesystem::path user_path(std::string_view name);

}  // namespace qv::io
