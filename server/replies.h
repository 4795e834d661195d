// Building replies. Every reply keeps the request's HTTP version and keep-alive wish, and carries its length.
// Error replies are small JSON objects {"ok": false, "error": word}, which the app reads like any other
// reply.
#pragma once

#include <filesystem>
#include <string_view>

#include "engine/core/json.h"
#include "server/http_types.h"

namespace qavrin::server {

StringResponse json_reply(const Request& request, http::status status, const qv::Json& body);
StringResponse bytes_reply(const Request& request, http::status status, std::string body,
                           std::string_view content_type);
// The word names the fault: "not_found", "bad_request", "method", "too_large".
StringResponse error_reply(const Request& request, http::status status, std::string_view word);
// The file at `path` (a regular file), or a 404 error reply when there is none.
Response file_reply(const Request& request, const std::filesystem::path& path, std::string_view content_type);

// The status of a reply of either kind.
int status_of(const Response& response);

}  // namespace qavrin::server
