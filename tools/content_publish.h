// Publishing to the content host: a folder of source asset files and its catalogue become the tree that the
// live client reads (the layout is kit/live_format.h). qavrin-publish is the command around it.
//
// The catalogue, "catalogue.json" in the source folder:
//   {"assets": {"<kind>/<name>": {
//        "contract": "skel-1",                 one of the known contracts
//        "q": 3,                               the release number, 1-999999999; the release id is "<asset
//        id>@<q>" "files": {"<role>": "<path>", ...},   at least one; paths below the source folder "review":
//        true,                       optional: published in review "meta": {...}, optional: the release's
//        meta "part": "terrain"},                   optional: listed in that named part, not the main
//        manifest
//    ...},
//    "pins": {"<game>": {"<asset id>": <release number>}}}     optional
//
// A release is fixed once published: the same asset and number with other files or another contract is
// refused (give it a new number); its review flag and meta may change. Publishing a new number for an asset
// makes it current and moves the release that was current to the front of its history; old releases keep
// their records and every file stays. Assets the catalogue no longer names leave the manifest (their files
// stay). The same input always gives the same bytes: publishing it again into the same tree changes nothing,
// and into two empty trees gives the same two trees.
//
// Written in an order that keeps the tree usable at every moment: the files, then the parts, then the
// manifest, and the head last, each file atomically.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "engine/core/error.h"
#include "engine/core/json.h"

namespace qavrin::tools {

struct PublishSummary {
  std::int64_t n = 0;              // the manifest number now current
  std::string manifest;            // its name, "m/<n>.<hash8>.json"
  std::vector<std::string> parts;  // the part names the head lists
  int assets = 0;
  int files_written = 0;  // content files that were new (or broken) in the tree
  bool changed = false;   // false: the tree already held exactly this publication
};

qv::Result<PublishSummary> publish_content(const std::filesystem::path& source,
                                           const std::filesystem::path& tree);

// The release records that the tree's current publication holds (its manifest and every part), by release
// id; empty for a tree without a head. A tool that makes a catalogue reads them to number its releases.
qv::Result<std::map<std::string, qv::Json>> published_releases(const std::filesystem::path& tree);

}  // namespace qavrin::tools
