// Packs: one file that carries a tree of app files, mounted over the app's own folder (see app_files.h).
//
// Layout, every number a little-endian unsigned integer:
//   0   u32 magic, the bytes "QVPK"
//   4   u32 layout revision (1); readers do not read it, the table's own checks reject what they cannot parse
//   8   u32 u32 u32 major, minor, patch of the engine that wrote the pack
//   20  u32 file count
//   24  u32 table size in bytes (the entries that follow)
//   28  entries, each: u32 path length, the path (an app path, see check_app_path), u64 offset, u64 size
//       then the files' bytes at their offsets (counted from the start of the file)
// write_pack() sorts the entries by path and stores nothing but paths and bytes (no times, no modes), so one
// folder always gives the same file and the same SHA-256.
//
// A PackSource keeps the pack's file descriptor open and reads through it. Whoever replaces a mounted pack on
// disk by renaming a new file over it (as the pack store and write_pack do) leaves the mounted one readable:
// the open descriptor still names the old file until the source is freed. Reading the whole pack into memory
// at mount would give the same guarantee for in-place writes too, but costs the pack's size in memory and its
// read time at start for every pack; nobody writes packs in place, and a read that finds the file shorter
// than its table fails instead of returning short bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/core/error.h"
#include "engine/io/file_source.h"

namespace qv::io {

inline constexpr std::uint32_t PACK_MAGIC = 0x4B505651;  // "QVPK" read as a little-endian u32
inline constexpr std::size_t PACK_HEADER_SIZE = 20;
inline constexpr std::string_view PACK_EXTENSION = ".pck";

struct EngineVersion {
  std::uint32_t major = 0;
  std::uint32_t minor = 0;
  std::uint32_t patch = 0;

  // "4.5.1"
  std::string text() const;
  friend bool operator==(const EngineVersion&, const EngineVersion&) = default;
};

// The engine version stamped into every pack this build writes, and the one its packs must carry.
inline constexpr EngineVersion ENGINE_VERSION{4, 5, 1};

struct PackHeader {
  std::uint32_t magic = 0;
  EngineVersion engine;

  bool has_magic() const { return magic == PACK_MAGIC; }
};

// The first 20 bytes of a file. Fails when the file cannot be opened or is shorter; the magic and the version
// are reported as they stand, the caller judges them.
Result<PackHeader> read_pack_header(const std::filesystem::path& path);

class PackSource : public FileSource {
 public:
  // Reads and checks the header's magic and the whole table: every path a valid app path named once, no file
  // also used as a folder, every file inside the pack after the table. Any flaw fails the open.
  static Result<std::shared_ptr<PackSource>> open(const std::filesystem::path& path);
  ~PackSource() override;
  PackSource(const PackSource&) = delete;
  PackSource& operator=(const PackSource&) = delete;

  const PackHeader& header() const { return _header; }
  const std::filesystem::path& path() const { return _path; }
  // Every file's path, sorted bytewise.
  std::vector<std::string> paths() const;

  bool has(std::string_view path) const override;
  // Thread-safe: reads use pread() and the table never changes after open().
  Result<std::string> read(std::string_view path) const override;
  std::vector<std::string> list(std::string_view folder) const override;

 private:
  struct Entry {
    std::string path;
    std::uint64_t offset = 0;
    std::uint64_t size = 0;
  };
  PackSource(std::filesystem::path path, int fd, PackHeader header, std::vector<Entry> entries);
  const Entry* find(std::string_view path) const;

  std::filesystem::path _path;
  int _fd;
  PackHeader _header;
  std::vector<Entry> _entries;  // sorted by path
};

// Which files of a folder go into a pack.
enum class PackFiles {
  DataOnly,  // leaves out code and build files (see is_pack_data) and names starting with '.'
  All,       // every regular file
};

struct PackWriteOptions {
  // The app path the folder's files go under ("games/lava" packs "pack.json" as "games/lava/pack.json"); ""
  // puts them at the top. Slashes at either end are ignored.
  std::string prefix;
  PackFiles files = PackFiles::DataOnly;
};

struct PackSummary {
  std::size_t files = 0;
  std::uint64_t bytes = 0;  // of the whole pack file
};

// Packs the regular files below folder (symbolic links to files are followed) into out, which is replaced by
// a rename only once it is complete. Fails on a path that is not a valid app path and on a file that changes
// size while it is copied.
Result<PackSummary> write_pack(const std::filesystem::path& folder, const std::filesystem::path& out,
                               const PackWriteOptions& options = {});

// Whether a file name belongs in a data-only pack: not C or C++ source, not a CMake file, not hidden.
bool is_pack_data(std::string_view file_name);

}  // namespace qv::io
