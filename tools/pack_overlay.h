// A pack of a source folder together with the files a tool made for it (the studio's pack data): both go in
// at their paths relative to their folders, as if they were one folder.
#pragma once

#include <filesystem>

#include "engine/core/error.h"
#include "engine/io/pack.h"

namespace qavrin::tools {

// As qv::io::write_pack of `folder`, with the files below `overlay` added; a path found in both is refused
// (a made file never hides a source file), and an `overlay` that does not exist adds nothing. The files are
// gathered through links in a hidden folder beside `out`, which is removed afterwards.
qv::Result<qv::io::PackSummary> write_pack_with_overlay(const std::filesystem::path& folder,
                                                        const std::filesystem::path& overlay,
                                                        const std::filesystem::path& out,
                                                        const qv::io::PackWriteOptions& options = {});

}  // namespace qavrin::tools
