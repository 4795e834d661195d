// The user's pictures folder, where the app saves images meant for the user (the login card).
#pragma once

#include <filesystem>
#include <optional>
#include <string_view>

namespace qv::os {

// The XDG pictures folder when it names an existing folder: $XDG_PICTURES_DIR, else the XDG_PICTURES_DIR line
// of $XDG_CONFIG_HOME/user-dirs.dirs (~/.config/user-dirs.dirs). Otherwise, and when that line names the home
// folder itself (the way to switch the folder off), the user-data folder.
std::filesystem::path pictures_dir();

// One entry of a user-dirs.dirs text: `name` is "XDG_PICTURES_DIR". Values are "$HOME/..." or absolute, in
// double quotes; nullopt when the entry is missing, malformed or relative.
std::optional<std::filesystem::path> parse_user_dirs(std::string_view content, std::string_view name,
                                                     const std::filesystem::path& home);

}  // namespace qv::os
