// qavrin-pack: builds a pack from a folder, or the update manifest that names a set of packs.
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>

#include "engine/io/files.h"
#include "engine/io/json_util.h"
#include "engine/io/pack.h"
#include "engine/io/sha256.h"
#include "engine/os/args.h"
#include "tools/pack_overlay.h"
#include "tools/update_manifest.h"

namespace {

constexpr std::string_view HELP = R"(Usage:
  qavrin-pack <folder> <out.pck> [--prefix=PATH] [--overlay=DIR] [--all]
      Packs the files below <folder> under the app path PATH ("games/lava"). Code, CMake files and hidden
      files stay out unless --all is given. The same files always give the same bytes. With --overlay, the
      files below DIR (made files, such as the studio's pack data) go in beside them, at the same relative
      paths; a path in both is refused. A DIR that does not exist adds nothing.
  qavrin-pack --manifest=<update.json> [--min_apk=N] [--apk=NAME] <id>=<file.pck>...
      Writes the update manifest naming the given packs, in that order.
)";

int usage() {
  // The help goes to standard error here because the call was wrong, and 2 tells that apart from
  // the 1 of work that failed. With --help, main prints the same text to standard output and
  // returns 0.
  std::fwrite(HELP.data(), 1, HELP.size(), stderr);
  return 2;
}

int make_pack(const qv::os::Args& args) {
  const auto& files = args.positional();
  if (files.size() != 2) return usage();
  qv::io::PackWriteOptions options;
  options.prefix = args.value_or("prefix", "");
  options.files = args.has("all") ? qv::io::PackFiles::All : qv::io::PackFiles::DataOnly;
  auto summary =
      qavrin::tools::write_pack_with_overlay(files[0], args.value_or("overlay", ""), files[1], options);
  if (!summary) {
    fmt::print(stderr, "qavrin-pack: {}\n", summary.error().message);
    return 1;
  }
  // The hash is read back from the file just written. If that reading fails, the line shows "?"
  // and the exit code is still 0, since the pack itself was made.
  auto sha = qv::io::sha256_file_hex(files[1]);
  fmt::print("{}: {} files, {} bytes, sha256 {}\n", files[1], summary->files, summary->bytes,
             sha.value_or("?"));
  return 0;
}

int make_manifest(const qv::os::Args& args) {
  std::vector<qavrin::tools::ManifestPack> packs;
  for (const auto& arg : args.positional()) {
    // The split is at the first '=', so a path may contain more of them: "lava=out/a=b.pck" gives
    // the id "lava" and the path "out/a=b.pck".
    auto eq = arg.find('=');
    if (eq == std::string::npos) return usage();
    packs.push_back({arg.substr(0, eq), arg.substr(eq + 1)});
  }
  if (packs.empty()) return usage();
  qavrin::tools::ManifestOptions options;
  options.min_apk = qv::io::to_int(qv::Json(args.value_or("min_apk", "1")), 1);
  // The field's own default is passed as the fallback, so leaving out --apk keeps what
  // ManifestOptions starts with.
  options.apk = args.value_or("apk", options.apk);
  auto manifest = qavrin::tools::make_update_manifest(packs, options);
  if (!manifest) {
    fmt::print(stderr, "qavrin-pack: {}\n", manifest.error().message);
    return 1;
  }
  // The value is there because main comes here only after finding it; another caller would have to
  // check first.
  std::string out = *args.value("manifest");
  if (auto ok = qv::io::write_file_atomic(out, qv::io::dump_json(*manifest, 2) + "\n"); !ok) {
    fmt::print(stderr, "qavrin-pack: {}\n", ok.error().message);
    return 1;
  }
  fmt::print("{}: {} packs\n", out, packs.size());
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  auto args = qv::os::Args::parse(argc, argv);
  if (args.has("help")) {
    std::fwrite(HELP.data(), 1, HELP.size(), stdout);
    return 0;
  }
  // The presence of --manifest decides how the positional arguments are read: as id=file pairs, or
  // as one folder and one output file.
  if (args.value("manifest")) return make_manifest(args);
  return make_pack(args);
}
