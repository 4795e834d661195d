// HttpRequest and HttpResponse: what one HTTP call asks for and what came of it.
//
// A request is a plain value that the caller fills in and hands to HttpClient::send (see http_client.h):
//   HttpRequest req(url);
//   req.timeout_s = 4;
//   HttpResponse r = co_await client.send(std::move(req)); Every
// outcome is a response value, never an exception: a reply of any status is a success of the transport (a 404
// is status 404 with no error); a transfer that fails (no connection, time-out, a body over its cap, a broken
// gzip stream, an unwritable download file) is status 0 with an error word and a message.
#pragma once

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/core/json.h"

namespace qv::net {

struct HttpHeader {
  std::string name;
  std::string value;

  friend bool operator==(const HttpHeader&, const HttpHeader&) = default;
};

enum class Gzip { No, Yes };

inline constexpr std::size_t DEFAULT_BODY_CAP = std::size_t(1) << 20;

struct HttpRequest {
  explicit HttpRequest(std::string url_) : url(std::move(url_)) {}

  std::string url;  // absolute, "http://" or "https://"
  // Upper-case letters only ("GET", "POST", "PUT", "DELETE", ...).
  std::string method = "GET";
  // Sent in this order, after what the transport adds itself (Host, Accept-Encoding, Accept).
  std::vector<HttpHeader> headers;
  // Sent when not empty, or always for POST, PUT and PATCH (an empty body then has length 0).
  std::string body;
  // The whole exchange, connecting included, must end within this many seconds (> 0).
  double timeout_s = 30.0;
  // The largest reply body accepted, counted after gzip decoding (and in the file for a download); a longer
  // one fails as TooLarge as soon as it crosses the cap, so memory never grows past it.
  std::size_t max_body_bytes = DEFAULT_BODY_CAP;
  // Yes: asks for a gzip-encoded reply and decodes it.
  Gzip gzip = Gzip::Yes;
  // When set, the body goes to "<download_path>.part" while it arrives and is renamed to download_path only
  // when the transfer succeeds with a 2xx status; otherwise the partial file is removed and download_path is
  // left as it was. The response body is then empty. NOTE: one download per target at a time.
  std::filesystem::path download_path;

  // Sets the body to `json` as compact text and appends "Content-Type: application/json" to the headers.
  void set_json_body(const Json& json);
};

enum class HttpError {
  None,
  Start,      // the request could not be started: bad URL or method, or the download file cannot be created
  Connect,    // host not found, connection refused or unreachable
  Timeout,    // timeout_s passed before the reply was complete
  TooLarge,   // the body crossed max_body_bytes
  Decode,     // the reply's content encoding is broken
  Tls,        // the secure connection or its certificate failed
  File,       // the download file could not be written or renamed
  Transport,  // anything else: the connection broke, the reply is not HTTP, ...
};

// "start", "connect", "timeout", "too_large", "decode", "tls", "file", "transport"; "" for None.
std::string_view error_word(HttpError error);

struct HttpResponse {
  // The HTTP status of the reply; 0 when the transfer failed.
  int status = 0;
  // The decoded body (empty for a download or a failure).
  std::string body;
  // The reply's headers in the order they came (of the final reply, when there were interim ones).
  std::vector<HttpHeader> headers;
  HttpError error = HttpError::None;
  // One line about the failure for a log; never holds the URL's query.
  std::string message;
  // The transport's own number for the failure (0 on success); stable for a given kind of failure.
  int code = 0;

  bool is_ok() const { return error == HttpError::None; }
  // The first header of that name (compared case-insensitively), or "" when none came.
  std::string_view header(std::string_view name) const;
};

}  // namespace qv::net
