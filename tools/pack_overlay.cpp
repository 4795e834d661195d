#include "tools/pack_overlay.h"

#include <fmt/format.h>
#include <stdlib.h>

#include <optional>

#include "engine/io/files.h"

namespace qavrin::tools {

namespace fs = std::filesystem;

namespace {

// A folder of links to every file of `folder` and of `overlay`, beside `out`; the caller removes it.
qv::Result<fs::path> stage(const fs::path& folder, const fs::path& overlay, const fs::path& out) {
  const fs::path dir = fs::absolute(out).parent_path();
  std::error_code ec;
  fs::create_directories(dir, ec);
  std::string name = (dir / ("." + out.filename().string() + ".stage-XXXXXX")).string();
  if (::mkdtemp(name.data()) == nullptr)
    return qv::fail(fmt::format("cannot make a folder beside {}", out.string()));
  const fs::path staged(name);
  auto give_up = [&](std::string why) -> qv::Result<fs::path> {
    (void)qv::io::remove_tree(staged);  // NOTE: the refusal is what matters; a hidden leftover is never read
    return qv::fail(std::move(why));
  };
  for (const fs::path& from : {folder, overlay}) {
    for (auto it = fs::recursive_directory_iterator(from, ec);
         !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
      if (!it->is_regular_file(ec)) continue;
      const fs::path rel = fs::relative(it->path(), from, ec);
      const fs::path link = staged / rel;
      fs::create_directories(link.parent_path(), ec);
      if (fs::exists(link, ec))
        return give_up(
            fmt::format("{} is in both {} and {}", rel.string(), folder.string(), overlay.string()));
      fs::create_symlink(fs::absolute(it->path()), link, ec);
      if (ec) break;
    }
    if (ec) return give_up(fmt::format("cannot gather {}: {}", from.string(), ec.message()));
  }
  return staged;
}

}  // namespace

qv::Result<qv::io::PackSummary> write_pack_with_overlay(const fs::path& folder, const fs::path& overlay,
                                                        const fs::path& out,
                                                        const qv::io::PackWriteOptions& options) {
  std::error_code ec;
  if (overlay.empty() || !fs::is_directory(overlay, ec)) return qv::io::write_pack(folder, out, options);
  auto staged = stage(folder, overlay, out);
  if (!staged) return qv::fail(staged.error().message);
  auto summary = qv::io::write_pack(*staged, out, options);
  (void)qv::io::remove_tree(*staged);  // NOTE: as above: a leftover stage folder is hidden and never read
  return summary;
}

}  // namespace qavrin::tools
