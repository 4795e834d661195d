/*
 * Writes a folder into one pack file and reads files back through an open descriptor. For writing,
 * inputs are collected and sorted, their sizes fix the table and offsets, and header, table and
 * bytes go to a temporary file that is renamed over the target. For reading, PackSource::open()
 * checks the table against the file's size, sorts the entries and hands the descriptor to the
 * source, whose lookups are binary searches in that list. Writer and reader share the size limits,
 * and the order of the header fields is spelled out in both header_bytes() and parse_header().
 */
#include "engine/io/pack.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <span>
#include <system_error>
#include <utility>

#include <fmt/format.h>

#include "engine/io/app_files.h"

namespace qv::io {
namespace {

namespace fs = std::filesystem;

constexpr std::uint32_t LAYOUT_REVISION = 1;
constexpr std::size_t TABLE_START = PACK_HEADER_SIZE + 8;  // after the file count and the table size
// Checked when writing and when opening; raising it makes packs that readers with the smaller
// limit refuse.
constexpr std::size_t MAX_PATH_BYTES = 1024;
// The smallest entry: a length, one path byte, an offset and a size, 21 bytes. open() uses it to
// bound the file count.
constexpr std::size_t MIN_ENTRY_BYTES = 4 + 1 + 8 + 8;
// Caps what open() allocates on the word of a header, and keeps the table size and file count of
// write_pack() within 32 bits.
constexpr std::size_t MAX_TABLE_BYTES = 64u << 20;
constexpr std::size_t COPY_BLOCK_BYTES = 1u << 20;

std::string errno_text(int err) {
  return std::strerror(err);
}

// Owns a descriptor and closes it on every return path. It cannot be copied, as two owners would
// close the same number twice; release() gives the descriptor away and leaves -1 behind.
class Fd {
 public:
  explicit Fd(int fd = -1) : _fd(fd) {}
  ~Fd() {
    if (_fd >= 0) ::close(_fd);
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;

  int get() const { return _fd; }
  bool valid() const { return _fd >= 0; }
  int release() { return std::exchange(_fd, -1); }

 private:
  int _fd;
};

// Reads exactly bytes.size() bytes at offset; false on an error or an early end of file.
bool pread_all(int fd, std::span<char> bytes, std::uint64_t offset) {
  // One pread() may return fewer bytes than asked, so the span shrinks from the front until it is
  // empty. An empty span succeeds without a read, which is how empty files come back.
  while (!bytes.empty()) {
    ssize_t n = ::pread(fd, bytes.data(), bytes.size(), static_cast<off_t>(offset));
    // A signal interrupted the call before it read anything; try the same range again.
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    bytes = bytes.subspan(static_cast<std::size_t>(n));
    offset += static_cast<std::uint64_t>(n);
  }
  return true;
}

bool write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

// Starts at the highest byte and shifts it up. The cast to uint8_t matters where char is signed: a
// byte of 0xFF would otherwise widen to 0xFFFFFFFF and overwrite the bytes above it.
std::uint32_t get_u32(const char* p) {
  std::uint32_t v = 0;
  for (int i = 3; i >= 0; --i)
    v = (v << 8) | static_cast<std::uint8_t>(p[i]);
  return v;
}

std::uint64_t get_u64(const char* p) {
  std::uint64_t v = 0;
  for (int i = 7; i >= 0; --i)
    v = (v << 8) | static_cast<std::uint8_t>(p[i]);
  return v;
}

void put_u32(std::string& out, std::uint32_t v) {
  for (int i = 0; i < 4; ++i)
    out.push_back(static_cast<char>((v >> (8 * i)) & 0xff));
}

void put_u64(std::string& out, std::uint64_t v) {
  for (int i = 0; i < 8; ++i)
    out.push_back(static_cast<char>((v >> (8 * i)) & 0xff));
}

// p must point at PACK_HEADER_SIZE readable bytes or more. Bytes 4 to 7, the layout revision, are
// passed over.
PackHeader parse_header(const char* p) {
  PackHeader header;
  header.magic = get_u32(p);
  header.engine = {get_u32(p + 8), get_u32(p + 12), get_u32(p + 16)};
  return header;
}

// Gives seven words, 28 bytes, which must stay equal to TABLE_START, since the offsets in the
// table are computed from that constant.
std::string header_bytes(std::uint32_t count, std::uint32_t table_size) {
  std::string out;
  put_u32(out, PACK_MAGIC);
  put_u32(out, LAYOUT_REVISION);
  put_u32(out, ENGINE_VERSION.major);
  put_u32(out, ENGINE_VERSION.minor);
  put_u32(out, ENGINE_VERSION.patch);
  put_u32(out, count);
  put_u32(out, table_size);
  return out;
}

// The prefix as an app path without slashes at its ends ("" for none).
Result<std::string> clean_prefix(std::string_view prefix) {
  // "/games/lava/" becomes "games/lava", and a prefix of nothing but slashes becomes "", which
  // returns before the path check.
  while (prefix.starts_with('/'))
    prefix.remove_prefix(1);
  while (prefix.ends_with('/'))
    prefix.remove_suffix(1);
  if (prefix.empty()) return std::string();
  if (auto ok = check_app_path(prefix); !ok) return std::unexpected(ok.error());
  return std::string(prefix);
}

// Looks at every step, so "a/.git/x" counts as hidden. The path must be relative to the packed
// folder, or a dot folder somewhere above it would hide everything.
bool has_hidden_step(const fs::path& relative) {
  for (const auto& step : relative) {
    if (step.native().starts_with('.')) return true;
  }
  return false;
}

// The size is taken once, while collecting. The table is built from it before any byte is copied,
// so copy_file_into() must deliver exactly that many.
struct Input {
  std::string pack_path;
  fs::path file;
  std::uint64_t size = 0;
};

Result<std::vector<Input>> collect_inputs(const fs::path& folder, const fs::path& out,
                                          const std::string& prefix, PackFiles which) {
  std::error_code ec;
  if (!fs::is_directory(folder, ec)) return fail(fmt::format("{} is not a folder", folder.string()));
  std::vector<Input> inputs;
  fs::recursive_directory_iterator it(folder, fs::directory_options::none, ec);
  if (ec) return fail(fmt::format("cannot read {}: {}", folder.string(), ec.message()));
  for (; it != fs::recursive_directory_iterator(); it.increment(ec)) {
    if (ec) return fail(fmt::format("cannot read below {}: {}", folder.string(), ec.message()));
    const fs::path& file = it->path();
    fs::path relative = file.lexically_relative(folder);
    if (which == PackFiles::DataOnly && has_hidden_step(relative)) {
      // Skips the whole hidden folder at once instead of walking through it.
      if (it->is_directory(ec)) it.disable_recursion_pending();
      continue;
    }
    if (!it->is_regular_file(ec)) continue;
    if (which == PackFiles::DataOnly && !is_pack_data(file.filename().native())) continue;
    // The target may lie inside the folder, and an earlier pack there must not be packed into its
    // successor. When the target does not exist yet, the comparison is false and the file is kept.
    if (fs::equivalent(file, out, ec)) continue;
    std::string pack_path =
        prefix.empty() ? relative.generic_string() : prefix + '/' + relative.generic_string();
    if (auto ok = check_app_path(pack_path); !ok) return std::unexpected(ok.error());
    if (pack_path.size() > MAX_PATH_BYTES)
      return fail(fmt::format("path {} is too long for a pack", pack_path));
    auto size = fs::file_size(file, ec);
    if (ec) return fail(fmt::format("cannot stat {}: {}", file.string(), ec.message()));
    inputs.push_back({std::move(pack_path), file, size});
  }
  // Directory iteration has no fixed order. This order decides both the table and the sequence of
  // the file bytes.
  std::sort(inputs.begin(), inputs.end(),
            [](const Input& a, const Input& b) { return a.pack_path < b.pack_path; });
  return inputs;
}

// Appends exactly input.size bytes of the file to out_fd; fails if the file is now another size.
Result<void> copy_file_into(int out_fd, const Input& input, std::string& block) {
  Fd in(::open(input.file.c_str(), O_RDONLY | O_CLOEXEC));
  if (!in.valid()) return fail(fmt::format("cannot open {}: {}", input.file.string(), errno_text(errno)));
  std::uint64_t left = input.size;
  // Ends at end of file or when a read returns more than is left. The block must not be empty,
  // since a read of 0 bytes would look like the end.
  for (;;) {
    // With nothing left it still asks for one byte, to notice growth. A file listed with 3 bytes
    // is read as 3, then 1 is asked for: 0 back means the end, 1 back means it grew.
    std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(block.size(), left == 0 ? 1 : left));
    ssize_t n = ::read(in.get(), block.data(), want);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return fail(fmt::format("cannot read {}: {}", input.file.string(), errno_text(errno)));
    if (n == 0) break;
    if (static_cast<std::uint64_t>(n) > left) break;  // grew: caught below
    if (!write_all(out_fd, std::string_view(block.data(), static_cast<std::size_t>(n)))) {
      return fail(fmt::format("cannot write the pack: {}", errno_text(errno)));
    }
    left -= static_cast<std::uint64_t>(n);
  }
  struct stat st {};
  // A shrunken file leaves left above 0; a grown one has left at 0 but fails the size comparison.
  // Either would shift or cut the data that the table describes.
  if (left != 0 || ::fstat(in.get(), &st) != 0 || static_cast<std::uint64_t>(st.st_size) != input.size) {
    return fail(fmt::format("{} changed while it was packed", input.file.string()));
  }
  return {};
}

}  // namespace

std::string EngineVersion::text() const {
  return fmt::format("{}.{}.{}", major, minor, patch);
}

Result<PackHeader> read_pack_header(const fs::path& path) {
  Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (!fd.valid()) return fail(fmt::format("cannot open {}: {}", path.string(), errno_text(errno)));
  std::array<char, PACK_HEADER_SIZE> bytes{};
  if (!pread_all(fd.get(), bytes, 0))
    return fail(fmt::format("{} is shorter than a pack header", path.string()));
  return parse_header(bytes.data());
}

// Each check guards the arithmetic or allocation after it, so their order matters.
Result<std::shared_ptr<PackSource>> PackSource::open(const fs::path& path) {
  auto bad = [&](std::string_view why) { return fail(fmt::format("pack {}: {}", path.string(), why)); };
  Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (!fd.valid()) return fail(fmt::format("cannot open {}: {}", path.string(), errno_text(errno)));
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) return bad(errno_text(errno));
  // A folder can be opened read-only as well, so a successful open() does not yet mean a file.
  if (!S_ISREG(st.st_mode)) return bad("not a regular file");
  const auto file_size = static_cast<std::uint64_t>(st.st_size);

  std::array<char, TABLE_START> head{};
  // The size test also keeps file_size - TABLE_START below from wrapping around.
  if (file_size < TABLE_START || !pread_all(fd.get(), head, 0)) return bad("shorter than its header");
  PackHeader header = parse_header(head.data());
  if (!header.has_magic()) return bad("not a pack (wrong magic)");
  const std::uint32_t count = get_u32(head.data() + PACK_HEADER_SIZE);
  const std::uint32_t table_size = get_u32(head.data() + PACK_HEADER_SIZE + 4);
  if (table_size > MAX_TABLE_BYTES || table_size > file_size - TABLE_START)
    return bad("table runs past the end");
  // Runs before reserve(), so a false count cannot ask for a huge allocation. A table of 23 bytes
  // has room for 23 / 21 = 1 entry, so a count of 2 fails here.
  if (count > table_size / MIN_ENTRY_BYTES) return bad(fmt::format("{} files cannot fit its table", count));

  std::string table(table_size, '\0');
  if (!pread_all(fd.get(), table, TABLE_START)) return bad("cannot read its table");
  const std::uint64_t data_start = TABLE_START + table_size;
  std::vector<Entry> entries;
  entries.reserve(count);
  std::size_t at = 0;
  // at stays within table.size() throughout, which keeps the subtractions below from wrapping.
  for (std::uint32_t i = 0; i < count; ++i) {
    if (table.size() - at < 4) return bad("table ends inside an entry");
    const std::uint32_t length = get_u32(table.data() + at);
    at += 4;
    // The path and the 16 bytes of offset and size must both fit. For "a/b", 19 bytes must remain
    // after the length.
    if (length > MAX_PATH_BYTES || table.size() - at < std::size_t{length} + 16)
      return bad("table entry too long");
    Entry entry;
    entry.path.assign(table, at, length);
    at += length;
    entry.offset = get_u64(table.data() + at);
    entry.size = get_u64(table.data() + at + 8);
    at += 16;
    if (auto ok = check_app_path(entry.path); !ok) return bad(ok.error().message);
    // Compares by subtraction because offset + size could wrap: offset 51 with size 2^64 - 1 would
    // add up to 50. An offset equal to the file size passes with size 0, as an empty last file
    // has.
    if (entry.offset < data_start || entry.offset > file_size || entry.size > file_size - entry.offset) {
      return bad(fmt::format("{} lies outside the pack", entry.path));
    }
    entries.push_back(std::move(entry));
  }
  if (at != table.size()) return bad("table has bytes past its last entry");

  // find() and list() rely on this order, whatever order the file had. It also brings equal paths
  // side by side for the check below.
  std::sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) { return a.path < b.path; });
  for (std::size_t i = 1; i < entries.size(); ++i) {
    const std::string& prev = entries[i - 1].path;
    const std::string& next = entries[i].path;
    if (prev == next) return bad(fmt::format("{} is listed twice", next));
  }
  // A file that is also a folder ("a" and "a/b"): its folder-mates may sort between them ("a-b", "a.c"), so
  // each path is looked up as a folder prefix rather than compared with its neighbour.
  for (const Entry& entry : entries) {
    // Any path below the folder sorts at or after "a/", and those that start with it come first
    // from there, so one lookup settles it.
    std::string folder = entry.path + '/';
    auto it = std::lower_bound(entries.begin(), entries.end(), folder,
                               [](const Entry& e, const std::string& key) { return e.path < key; });
    if (it != entries.end() && it->path.starts_with(folder)) {
      return bad(fmt::format("{} is both a file and a folder", entry.path));
    }
  }
  // The constructor is private, out of reach of std::make_shared. release() passes the descriptor
  // on, and from here the source closes it.
  return std::shared_ptr<PackSource>(new PackSource(path, fd.release(), header, std::move(entries)));
}

PackSource::PackSource(fs::path path, int fd, PackHeader header, std::vector<Entry> entries)
    : _path(std::move(path)), _fd(fd), _header(header), _entries(std::move(entries)) {}

PackSource::~PackSource() {
  if (_fd >= 0) ::close(_fd);
}

std::vector<std::string> PackSource::paths() const {
  std::vector<std::string> out;
  out.reserve(_entries.size());
  for (const auto& entry : _entries)
    out.push_back(entry.path);
  return out;
}

// The pointer goes into _entries and stays good as long as the source lives.
const PackSource::Entry* PackSource::find(std::string_view path) const {
  auto it = std::lower_bound(_entries.begin(), _entries.end(), path,
                             [](const Entry& e, std::string_view key) { return e.path < key; });
  return it != _entries.end() && it->path == path ? &*it : nullptr;
}

bool PackSource::has(std::string_view path) const {
  return find(path) != nullptr;
}

Result<std::string> PackSource::read(std::string_view path) const {
  const Entry* entry = find(path);
  if (!entry) return fail(fmt::format("no file {} in pack {}", path, _path.string()));
  // Makes sure the 64-bit size survives the cast to size_t.
  if (entry->size > std::string().max_size()) return fail(fmt::format("{} is too large to read", path));
  std::string bytes(static_cast<std::size_t>(entry->size), '\0');
  // open() found the entry inside the file, so coming up short here points to a file that shrank
  // since, or a read error.
  if (!pread_all(_fd, bytes, entry->offset)) {
    return fail(fmt::format("cannot read {} from pack {}: the file was cut short", path, _path.string()));
  }
  return bytes;
}

// Takes the folder without a closing slash, as one is added. Subfolders keep theirs: for
// "games/lava", the path "games/lava/data/blob.bin" yields "data/".
std::vector<std::string> PackSource::list(std::string_view folder) const {
  std::string prefix = folder.empty() ? std::string() : std::string(folder) + '/';
  std::vector<std::string> names;
  auto it = std::lower_bound(_entries.begin(), _entries.end(), prefix,
                             [](const Entry& e, const std::string& key) { return e.path < key; });
  for (; it != _entries.end() && it->path.starts_with(prefix); ++it) {
    std::string_view rest = std::string_view(it->path).substr(prefix.size());
    auto slash = rest.find('/');
    std::string name(slash == std::string_view::npos ? rest : rest.substr(0, slash + 1));
    // Paths of one subfolder stand together in the sorted table, so comparing with the last name
    // is enough to list it once.
    if (names.empty() || names.back() != name) names.push_back(std::move(name));
  }
  return names;
}

// Expects a bare file name, not a path. Endings are compared with case, so "a.cpp" is code and
// "A.CPP" counts as data.
bool is_pack_data(std::string_view name) {
  if (name.empty() || name.starts_with('.') || name == "CMakeLists.txt") return false;
  constexpr std::array<std::string_view, 9> CODE = {".h",   ".hh",  ".hpp", ".c",    ".cc",
                                                    ".cpp", ".cxx", ".inl", ".cmake"};
  return std::none_of(CODE.begin(), CODE.end(), [&](std::string_view ext) { return name.ends_with(ext); });
}

Result<PackSummary> write_pack(const fs::path& folder, const fs::path& out, const PackWriteOptions& options) {
  auto prefix = clean_prefix(options.prefix);
  if (!prefix) return std::unexpected(prefix.error());
  auto inputs = collect_inputs(folder, out, *prefix, options.files);
  if (!inputs) return std::unexpected(inputs.error());

  // The data begins after the table, so the table's length must be known before the first offset.
  // One file "a/b" of 3 bytes takes 4 + 3 + 16 = 23, so its data starts at 28 + 23 = 51.
  std::size_t table_size = 0;
  for (const auto& input : *inputs)
    table_size += 4 + input.pack_path.size() + 16;
  if (table_size > MAX_TABLE_BYTES) return fail("the file table is too large for one pack");
  std::string table;
  table.reserve(table_size);
  // Once the loop is done, this is the size of the whole pack, which the summary reports.
  std::uint64_t offset = TABLE_START + table_size;
  for (const auto& input : *inputs) {
    put_u32(table, static_cast<std::uint32_t>(input.pack_path.size()));
    table += input.pack_path;
    put_u64(table, offset);
    put_u64(table, input.size);
    offset += input.size;
  }

  std::error_code ec;
  // The temporary file goes into the target's own folder, because rename() does not work across
  // file systems.
  fs::path dir = out.parent_path().empty() ? fs::path(".") : out.parent_path();
  fs::create_directories(dir, ec);
  std::string temp = (dir / ("." + out.filename().string() + ".tmp-XXXXXX")).string();
  // mkstemp() replaces the X's in place, so temp holds the real name afterwards. If the folder
  // could not be created above, the failure surfaces here.
  Fd fd(::mkstemp(temp.data()));
  if (!fd.valid())
    return fail(fmt::format("cannot create a file beside {}: {}", out.string(), errno_text(errno)));
  // Removes the temporary file on each failure after its creation. Callers build the Error first,
  // so unlink() cannot disturb the errno it reports.
  auto abandon = [&](Error error) {
    ::unlink(temp.c_str());
    return std::unexpected(std::move(error));
  };
  std::string head =
      header_bytes(static_cast<std::uint32_t>(inputs->size()), static_cast<std::uint32_t>(table.size()));
  if (!write_all(fd.get(), head) || !write_all(fd.get(), table)) {
    return abandon(Error(fmt::format("cannot write {}: {}", temp, errno_text(errno))));
  }
  std::string block(COPY_BLOCK_BYTES, '\0');
  // Must follow the same order as the table loop, as the offsets assume the files lie back to
  // back.
  for (const auto& input : *inputs) {
    if (auto ok = copy_file_into(fd.get(), input, block); !ok) return abandon(ok.error());
  }
  // mkstemp() makes the file private to its owner, hence the new mode. fsync() comes before the
  // rename, so the final name does not appear before the bytes are on disk. close() is checked
  // because it can report a late write error; release() keeps Fd from closing again.
  if (::fchmod(fd.get(), 0644) != 0 || ::fsync(fd.get()) != 0 || ::close(fd.release()) != 0) {
    return abandon(Error(fmt::format("cannot finish {}: {}", temp, errno_text(errno))));
  }
  if (::rename(temp.c_str(), out.c_str()) != 0) {
    return abandon(Error(fmt::format("cannot rename the pack to {}: {}", out.string(), errno_text(errno))));
  }
  return PackSummary{inputs->size(), offset};
}

}  // namespace qv::io
