// NodeNames: node names that carry a text from the server (an account id, a suggested name, a player id).
// Such names are the self-check's stable handles, so they must stay usable as one piece of a node path
// whatever the server sends: every screen that names a node after a server text goes through here.
//
//   tile->set_name(NodeNames::make("Saved_", account.pid));
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace qavrin::NodeNames {

// The longest piece kept from a server text, in code points.
inline constexpr std::size_t MAX_PIECE_CODE_POINTS = 32;

// The text reduced to what a node name may safely hold: letters and digits of any script, "_" and "-".
// Path separators, punctuation, spaces, control and direction marks and broken UTF-8 are dropped, and the
// rest is cut to MAX_PIECE_CODE_POINTS. Ids and Hebrew names with digits come through unchanged.
std::string piece(std::string_view server_text);

// `prefix` followed by piece(server_text): "Sugg_" and "נועה7" give "Sugg_נועה7".
std::string make(std::string_view prefix, std::string_view server_text);

}  // namespace qavrin::NodeNames
