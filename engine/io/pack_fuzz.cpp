// Pack files from disk: the header and table checks of PackSource::open, then every read the table allows.
// A pack that opens must read back whole, and the files it holds, packed again, must give the same table.
#include <cstdint>
#include <filesystem>
#include <map>
#include <string>

#include "engine/io/pack.h"
#include "fuzz/fuzz_support.h"

namespace fs = std::filesystem;
using qv::io::PackSource;

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  qv::fuzz::start();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const fs::path in = qv::fuzz::home() / "in.pck";
  qv::fuzz::put_file(in, qv::fuzz::as_text(data, size));
  (void)qv::io::read_pack_header(in);
  auto opened = PackSource::open(in);
  if (!opened) return 0;
  const PackSource& pack = **opened;

  std::map<std::string, std::string> files;
  std::uint64_t total = 0;
  for (const std::string& path : pack.paths()) {
    QV_FUZZ_CHECK(pack.has(path));
    auto bytes = pack.read(path);
    QV_FUZZ_CHECK(bytes.has_value());
    total += bytes->size();
    const auto slash = path.rfind('/');
    const std::string folder = slash == std::string::npos ? "" : path.substr(0, slash);
    const std::string name = path.substr(slash == std::string::npos ? 0 : slash + 1);
    bool listed = false;
    for (const std::string& entry : pack.list(folder))
      listed = listed || entry == name;
    QV_FUZZ_CHECK(listed);
    files.emplace(path, std::move(*bytes));
  }
  QV_FUZZ_CHECK(total <= size);
  (void)pack.list("");
  (void)pack.has("");
  (void)pack.read("missing/file");

  // Packed again from a folder of those files, the same paths with the same bytes come out.
  const fs::path folder = qv::fuzz::home() / "tree";
  const fs::path out = qv::fuzz::home() / "out.pck";
  std::error_code ec;
  fs::remove_all(folder, ec);
  for (const auto& [path, bytes] : files)
    qv::fuzz::put_file(folder / path, bytes);
  fs::create_directories(folder, ec);
  auto written = qv::io::write_pack(folder, out, {.prefix = "", .files = qv::io::PackFiles::All});
  QV_FUZZ_CHECK(written.has_value());
  auto again = PackSource::open(out);
  QV_FUZZ_CHECK(again.has_value());
  std::size_t i = 0;
  for (const std::string& path : (*again)->paths()) {
    auto it = files.find(path);
    QV_FUZZ_CHECK(it != files.end());
    QV_FUZZ_CHECK((*again)->read(path).value_or("\x01missing") == it->second);
    ++i;
  }
  QV_FUZZ_CHECK(i == files.size());
  return 0;
}
