// Whole-file reads, atomic writes and folder housekeeping on the real filesystem.
//
// Every state file the app keeps is written with write_file_atomic(): the bytes go to a temporary file in the
// same folder, are synced to disk, and only then renamed over the old file, so a crash or power cut at any
// point leaves either the old file or the new one, never a torn mix.
#pragma once

#include <cstddef>
#include <filesystem>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

#include <sys/types.h>

#include "engine/core/error.h"

namespace qv::io {

inline constexpr std::size_t NO_SIZE_CAP = std::numeric_limits<std::size_t>::max();

// The whole file. A file longer than max_bytes is refused (nothing past the cap is read or kept).
Result<std::string> read_file(const std::filesystem::path& path, std::size_t max_bytes = NO_SIZE_CAP);

// Replaces path's contents with bytes, all or nothing. mode is the new file's permission bits, applied
// exactly (the umask does not narrow it). On any failure the temporary file is removed and the old file stays
// as it was. NOTE: a process killed mid-write can leave a ".<name>.tmp-XXXXXX" file beside the target; it is
// never read.
Result<void> write_file_atomic(const std::filesystem::path& path, std::string_view bytes, mode_t mode = 0644);

// The same temporary and rename, without waiting for the disk. While the system runs, a reader of path sees
// the old bytes or the new ones, never a part, and a killed process leaves the old file whole. A power cut
// can leave the name with the old bytes, the new ones, or a short or empty file. Only for files that prove
// themselves when read, such as a cache entry named by its content's hash: there the syncs cost several
// times the write and buy nothing, since a torn entry fails its check and is fetched again.
Result<void> write_file_unsynced(const std::filesystem::path& path, std::string_view bytes,
                                 mode_t mode = 0644);

// The names in a folder, sorted bytewise; subfolders carry a trailing '/' ("fonts/"). "." and ".." are left
// out.
Result<std::vector<std::string>> list_folder(const std::filesystem::path& path);

// Removes path and everything below it. A path that does not exist is not an error.
Result<void> remove_tree(const std::filesystem::path& path);

// Creates path and any missing parents. An existing folder is fine; a file in the way is an error.
Result<void> make_folders(const std::filesystem::path& path);

// Test hook: when set, write_file_atomic() and write_file_unsynced() call it after the temporary file is
// written (and, for the first, synced) and before the rename, with the temporary's path. A forked test child
// makes it _exit() to show what a crash there leaves.
using BeforeRenameHook = void (*)(const std::filesystem::path& temp_path);
void set_before_rename_hook_for_testing(BeforeRenameHook hook);

}  // namespace qv::io
