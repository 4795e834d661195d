// The crater tools: developer scenes of their own, started by the qavrin binary instead of the launcher.
//
//   qavrin --crater-preview --dir=PIECES [--out=PNGS] [--only=a,b]       the crater and its 21 views
//   qavrin --stones-preview --dir=PIECES [--road] [--lava_y=..] [--glow=..] [--rise=..] [--tex=..] [--out=..]
//   qavrin --thumbs --dir=PIECES --out=PNGS                                a picture of every piece,
//   _info.json
//
// Each tool reads its options as developer tools do: every argument that begins with "--" is an option, its
// name running to the first "=" and the rest its value ("1" without "="), a later repeat replacing an earlier
// one; other arguments are ignored.
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "engine/core/node.h"

namespace qv::os {
class OptionRegistry;
}

namespace qavrin::crater_tools {

using Options = std::map<std::string, std::string, std::less<>>;

Options parse_options(std::span<const std::string> args);
// The comma-separated names of "only", empty items dropped.
std::vector<std::string> only_list(const Options& options);
// Whether a view is shot: every view when "only" names none, else the views it names.
bool wanted(const std::vector<std::string>& only, std::string_view view);
// The bytes of PIECE.glb in `dir`, empty when there is none.
std::vector<uint8_t> read_piece(std::string_view dir, std::string_view piece);

// Declares --crater-preview, --stones-preview and --thumbs, each of which leaves the rest of the command line
// to its tool.
void declare_crater_tool_options(qv::os::OptionRegistry& options);
// The tool the command line names, to run as the first scene; null for none.
std::unique_ptr<qv::Node> make_tool(std::span<const std::string> args);

}  // namespace qavrin::crater_tools
