/*
 * Turns a status and a body into a finished response. JSON and error replies pass through
 * bytes_reply, which holds the body in memory, while file_reply hands an open file to the response
 * instead. Both ways end in finish_headers.
 */
#include "server/replies.h"

#include <system_error>

namespace qavrin::server {

namespace {

template <class Body>
void finish_headers(http::response<Body>& res, const Request& request, std::string_view content_type) {
  res.set(http::field::server, "qavrin-server");
  res.set(http::field::content_type, content_type);
  res.set(http::field::cache_control, "no-store");
  res.keep_alive(request.keep_alive());
  // Sets the length from the body, so the body must be in place before finish_headers is called.
  res.prepare_payload();
}

}  // namespace

StringResponse json_reply(const Request& request, http::status status, const qv::Json& body) {
  // With `replace`, text that is not valid UTF-8 goes out with replacement characters; the default
  // handler would throw here.
  return bytes_reply(request, status, body.dump(-1, ' ', false, qv::Json::error_handler_t::replace),
                     "application/json");
}

StringResponse bytes_reply(const Request& request, http::status status, std::string body,
                           std::string_view content_type) {
  StringResponse res{status, request.version()};
  res.body() = std::move(body);
  finish_headers(res, request, content_type);
  return res;
}

StringResponse error_reply(const Request& request, http::status status, std::string_view word) {
  return json_reply(request, status, {{"ok", false}, {"error", word}});
}

Response file_reply(const Request& request, const std::filesystem::path& path,
                    std::string_view content_type) {
  std::error_code fs_error;
  // The error_code overload reports a failed lookup without throwing, so a missing path and a
  // folder both end as 404.
  if (!std::filesystem::is_regular_file(path, fs_error)) {
    return error_reply(request, http::status::not_found, "not_found");
  }
  http::file_body::value_type body;
  beast::error_code ec;
  body.open(path.c_str(), beast::file_mode::scan, ec);
  if (ec) return error_reply(request, http::status::not_found, "not_found");
  FileResponse res{std::piecewise_construct, std::make_tuple(std::move(body)),
                   std::make_tuple(http::status::ok, request.version())};
  finish_headers(res, request, content_type);
  return res;
}

int status_of(const Response& response) {
  return std::visit([](const auto& res) { return static_cast<int>(res.result_int()); }, response);
}

}  // namespace qavrin::server
