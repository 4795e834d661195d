#include "engine/io/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <system_error>

#include <fmt/format.h>

namespace qv::io {
namespace {

std::atomic<BeforeRenameHook> g_before_rename_hook{nullptr};

std::string errno_text(int err) {
  return std::strerror(err);
}

// Closes a descriptor on every path out of a function.
class Fd {
 public:
  explicit Fd(int fd) : _fd(fd) {}
  ~Fd() { reset(); }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;

  int get() const { return _fd; }
  bool valid() const { return _fd >= 0; }
  // Closes now and reports close()'s own failure (for files we wrote, a late write error shows up here).
  int close() {
    int fd = _fd;
    _fd = -1;
    return fd >= 0 ? ::close(fd) : 0;
  }
  void reset() {
    if (_fd >= 0) ::close(_fd);
    _fd = -1;
  }

 private:
  int _fd;
};

bool write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

}  // namespace

void set_before_rename_hook_for_testing(BeforeRenameHook hook) {
  g_before_rename_hook.store(hook);
}

Result<std::string> read_file(const std::filesystem::path& path, std::size_t max_bytes) {
  Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (!fd.valid()) return fail(fmt::format("cannot open {}: {}", path.string(), errno_text(errno)));
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0)
    return fail(fmt::format("cannot stat {}: {}", path.string(), errno_text(errno)));
  if (S_ISDIR(st.st_mode)) return fail(fmt::format("cannot read {}: it is a folder", path.string()));
  auto expected = static_cast<std::size_t>(std::max<off_t>(st.st_size, 0));
  if (expected > max_bytes) {
    return fail(fmt::format("{} is {} bytes, more than the {} allowed", path.string(), expected, max_bytes));
  }

  // The size from fstat is a hint: files in /proc report 0 and a file may grow while we read it. One byte of
  // room past it lets the read that meets the end return 0 without growing the buffer.
  std::string data(std::min(std::max<std::size_t>(expected + 1, 4096), max_bytes), '\0');
  std::size_t used = 0;
  for (;;) {
    if (used == data.size()) {
      if (data.size() == max_bytes) {
        // Full to the cap: one more byte decides between "exactly the cap" and "too long".
        char probe;
        ssize_t n = ::read(fd.get(), &probe, 1);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return fail(fmt::format("cannot read {}: {}", path.string(), errno_text(errno)));
        if (n > 0)
          return fail(fmt::format("{} is longer than the {} bytes allowed", path.string(), max_bytes));
        break;
      }
      data.resize(data.size() > max_bytes / 2 ? max_bytes : data.size() * 2);
    }
    ssize_t n = ::read(fd.get(), data.data() + used, data.size() - used);
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail(fmt::format("cannot read {}: {}", path.string(), errno_text(errno)));
    }
    if (n == 0) break;
    used += static_cast<std::size_t>(n);
  }
  data.resize(used);
  return data;
}

namespace {

enum class Sync { Durable, NameOnly };

// The temporary, then the rename over the old file. Durable: the bytes, and then the folder's entry, reach
// the disk before the call returns.
Result<void> write_replacing(const std::filesystem::path& path, std::string_view bytes, mode_t mode,
                             Sync sync) {
  if (path.filename().empty()) return fail(fmt::format("cannot write {}: no file name", path.string()));
  std::filesystem::path folder = path.parent_path();
  if (folder.empty()) folder = ".";
  std::string temp = (folder / ("." + path.filename().string() + ".tmp-XXXXXX")).string();

  Fd fd(::mkostemp(temp.data(), O_CLOEXEC));
  if (!fd.valid())
    return fail(
        fmt::format("cannot create a temporary file beside {}: {}", path.string(), errno_text(errno)));
  auto give_up = [&](std::string what, int err) -> Result<void> {
    fd.reset();
    ::unlink(temp.c_str());
    return fail(fmt::format("cannot write {}: {}: {}", path.string(), what, errno_text(err)));
  };

  if (::fchmod(fd.get(), mode) != 0) return give_up("setting its mode", errno);
  if (!write_all(fd.get(), bytes)) return give_up("writing", errno);
  if (sync == Sync::Durable && ::fsync(fd.get()) != 0) return give_up("syncing", errno);
  if (fd.close() != 0) return give_up("closing", errno);

  if (auto hook = g_before_rename_hook.load()) hook(temp);

  if (::rename(temp.c_str(), path.c_str()) != 0) return give_up("renaming the temporary over it", errno);
  if (sync == Sync::NameOnly) return {};

  // The rename lives in the folder's entry table; sync it too, or a crash can bring back the old name.
  Fd dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!dir.valid() || ::fsync(dir.get()) != 0) {
    // The new contents are in place; only their durability across a power cut is in doubt.
    return fail(fmt::format("wrote {} but could not sync its folder: {}", path.string(), errno_text(errno)));
  }
  return {};
}

}  // namespace

Result<void> write_file_atomic(const std::filesystem::path& path, std::string_view bytes, mode_t mode) {
  return write_replacing(path, bytes, mode, Sync::Durable);
}

Result<void> write_file_unsynced(const std::filesystem::path& path, std::string_view bytes, mode_t mode) {
  return write_replacing(path, bytes, mode, Sync::NameOnly);
}

Result<std::vector<std::string>> list_folder(const std::filesystem::path& path) {
  std::error_code ec;
  std::filesystem::directory_iterator it(path, ec);
  if (ec) return fail(fmt::format("cannot list {}: {}", path.string(), ec.message()));
  std::vector<std::string> names;
  for (; it != std::filesystem::directory_iterator(); it.increment(ec)) {
    std::string name = it->path().filename().string();
    std::error_code type_ec;
    if (it->is_directory(type_ec)) name += '/';
    names.push_back(std::move(name));
  }
  if (ec) return fail(fmt::format("cannot list {}: {}", path.string(), ec.message()));
  std::sort(names.begin(), names.end());
  return names;
}

Result<void> remove_tree(const std::filesystem::path& path) {
  std::error_code ec;
  std::filesystem::remove_all(path, ec);
  if (ec) return fail(fmt::format("cannot remove {}: {}", path.string(), ec.message()));
  return {};
}

Result<void> make_folders(const std::filesystem::path& path) {
  std::error_code ec;
  std::filesystem::create_directories(path, ec);
  if (ec) return fail(fmt::format("cannot create folder {}: {}", path.string(), ec.message()));
  if (!std::filesystem::is_directory(path, ec))
    return fail(fmt::format("cannot create folder {}: a file is in the way", path.string()));
  return {};
}

}  // namespace qv::io
