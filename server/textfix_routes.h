// Text corrections: "/api/textfix", where the app's developer captions send a correction of a spoken text.
#pragma once

#include <cstddef>

#include "server/routes.h"

namespace qavrin::server {

// A correction body larger than this is refused with 413.
inline constexpr std::size_t MAX_TEXTFIX_BODY = 16u << 10;

// POST {"orig", "fixed", "note", "place", "lang", "voice", "website", "pid", "tok"}: with the id and token of
// a kid account, {"ok": true} and the body is recorded in the list "textfix"; any other id or token is 404
// and nothing is recorded; a body that is not an object with texts "orig", "fixed", "pid" and "tok" is 400.
asio::awaitable<Response> text_fix(Exchange& ex);

}  // namespace qavrin::server
