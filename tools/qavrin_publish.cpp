// qavrin-publish: writes the content host's tree from a folder of source asset files and its catalogue.
#include <cstdio>
#include <string_view>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "engine/os/args.h"
#include "tools/content_publish.h"

namespace {

constexpr std::string_view HELP = R"(Usage:
  qavrin-publish <source folder> <tree folder>
      Publishes the assets that <source folder>/catalogue.json lists (see tools/content_publish.h) into the
      content host's tree: f/<sha256>.<ext>, the manifest m/<n>.<hash8>.json with its parts, and m/head.json.
      A tree that already holds a publication keeps every file and release of it; the same input gives the
      same bytes, and publishing it again changes nothing. The local server serves the tree with --cdn=.
)";

}  // namespace

int main(int argc, char** argv) {
  const qv::os::Args args = qv::os::Args::parse(argc, argv);
  // Asking for help succeeds whatever else was given, with the text on standard output and 0. A
  // wrong number of folders sends the same text to standard error and returns 2, so a script's
  // captured output stays free of it.
  if (args.has("help") || args.positional().size() != 2) {
    std::fwrite(HELP.data(), 1, HELP.size(), args.has("help") ? stdout : stderr);
    return args.has("help") ? 0 : 2;
  }
  auto summary = qavrin::tools::publish_content(args.positional()[0], args.positional()[1]);
  if (!summary) {
    fmt::print(stderr, "qavrin-publish: {}\n", summary.error().message);
    return 1;
  }
  // Finding nothing new to publish is a success as well and also ends with 0; a caller that must
  // know the difference has to read the first word of the printed line.
  if (!summary->changed) {
    fmt::print("unchanged: {} (n {}), {} assets\n", summary->manifest, summary->n, summary->assets);
  } else {
    fmt::print("published {} (n {}), {} assets, parts [{}], {} new files\n", summary->manifest, summary->n,
               summary->assets, fmt::join(summary->parts, ", "), summary->files_written);
  }
  return 0;
}
