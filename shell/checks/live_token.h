// The account token of a live check. It never comes from the command line, where every local user's process
// list shows it: live_token() reads it from the environment variable LIVE_TOKEN_ENV, else from the file that
// "--tok-file=" names, which only its owner may read. Neither is ever printed; a check says only its length.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace qavrin {

inline constexpr std::string_view LIVE_TOKEN_ENV = "QAVRIN_LIVE_TOK";
inline constexpr std::string_view LIVE_TOKEN_FILE_ARG = "--tok-file=";
// A token longer than this is not one (the session refuses longer ones too).
inline constexpr std::size_t MAX_LIVE_TOKEN_BYTES = 256;

// The token, or empty with the reason (a Hebrew text) in `why`.
std::string live_token(std::string* why = nullptr);

}  // namespace qavrin
