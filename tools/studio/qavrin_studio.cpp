// qavrin-studio: makes the content tree that qavrin-publish publishes (see tools/studio/studio.h).
#include <chrono>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>

#include "engine/io/json_util.h"
#include "engine/os/args.h"
#include "tools/studio/studio.h"

namespace {

// Stops after the heading because main appends one line per generator, so a new generator shows up
// without editing this text.
constexpr std::string_view HELP = R"(Usage:
  qavrin-studio <out folder> [<generator>...] [--seed=N] [--threads=N] [--against=TREE]
      Runs the named generators (every one when none is named) into <out folder>: each writes its asset
      files below <out folder>/<generator>/ and the app's pack files below <out folder>/pack/, replacing what
      it wrote before; then <out folder>/catalogue.json lists the assets of every generator that has run
      there. The same seed (default 1) always gives the same bytes. Publish the folder with qavrin-publish.
      --against=TREE numbers the releases for the content host's tree TREE that the folder will be published
      into: an asset whose files changed gets the next release number there, an unchanged one keeps its own.

Generators:
)";

}  // namespace

int main(int argc, char** argv) {
  const qv::os::Args args = qv::os::Args::parse(argc, argv);
  // Help that was asked for goes to stdout with exit code 0. A missing output folder prints the
  // same text to stderr and exits with 2, which a caller can tell from the 1 of a failed run.
  if (args.has("help") || args.positional().empty()) {
    std::string text(HELP);
    for (const auto& g : qavrin::studio::generators())
      text += fmt::format("  {:<10} {}\n", g.name, g.help);
    std::fwrite(text.data(), 1, text.size(), args.has("help") ? stdout : stderr);
    return args.has("help") ? 0 : 2;
  }
  qavrin::studio::RunOptions options;
  // The cast keeps the low 32 bits, so --seed=4294967297 runs as seed 1.
  options.seed = static_cast<std::uint32_t>(qv::io::to_int64(qv::Json(args.value_or("seed", "1")), 1));
  options.threads = qv::io::to_int(qv::Json(args.value_or("threads", "0")), 0);
  options.against = args.value_or("against", "");
  // The first positional is the output folder, the rest are generator names. Skipping one is valid
  // because an empty list has returned above; a folder alone leaves names empty, which selects
  // every generator.
  const std::vector<std::string> names(args.positional().begin() + 1, args.positional().end());
  // A steady clock, so a change of the system time during the run cannot distort the elapsed
  // seconds.
  const auto start = std::chrono::steady_clock::now();
  auto done = qavrin::studio::run(args.positional()[0], names, options);
  if (!done) {
    fmt::print(stderr, "qavrin-studio: {}\n", done.error().message);
    return 1;
  }
  const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  fmt::print("qavrin-studio: {} generators in {:.1f} s, {} assets in the catalogue\n", done->generators, s,
             done->assets);
  return 0;
}
