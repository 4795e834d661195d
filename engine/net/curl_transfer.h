// The libcurl mechanics that HttpClient and HttpWorker share, private to engine/net: checking a request,
// setting up one easy handle for it, collecting the reply's headers and capped body, and reading curl's
// result as an HttpResponse. Both transports then report a failure alike.
//
// What differs stays with each transport, which sets those options itself: threads and the multi handle,
// proxy and trust (the environment for HttpClient, WorkerSettings for HttpWorker), time limits, redirects,
// downloads to a file.
#pragma once

#include <curl/curl.h>

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "engine/net/http_request.h"

namespace qv::net {

// Any thread, any number of times.
void init_curl_once();

bool equals_nocase(std::string_view a, std::string_view b);
bool starts_with_nocase(std::string_view text, std::string_view prefix);

// Why a request cannot start: the message, and curl's nearest code for a transport that reports one.
struct Refusal {
  std::string message;
  CURLcode code = CURLE_URL_MALFORMAT;
};
// The scheme (http:// or https://), the method, the time-out and the headers' syntax; nullopt when fine.
std::optional<Refusal> check_request(const HttpRequest& request);

// True when the request carries a body: a non-empty one, or always for POST, PUT and PATCH.
bool sends_body(const HttpRequest& request);

HttpError error_of(CURLcode code);
HttpResponse failure(HttpError error, std::string message, int code = 0);

// One easy handle and what its callbacks fill in; each transport derives its transfer from it.
// NOTE: the callbacks run on whichever thread drives the multi handle, so the hooks below must be safe there.
struct CurlTransfer {
  CurlTransfer() = default;
  CurlTransfer(const CurlTransfer&) = delete;
  CurlTransfer& operator=(const CurlTransfer&) = delete;
  virtual ~CurlTransfer();

  // The transfer that open() made `easy` for (CURLINFO_PRIVATE).
  static CurlTransfer* of(CURL* easy);

  // Makes the easy handle with what both transports set: no signals, http and https only, curl follows no
  // redirect, the reply into this transfer. False when curl cannot make a handle.
  bool open();
  // Gzip, headers, body and method of `request` (its body moves into request_body).
  void set_request(HttpRequest& request);
  // Also for a redirect hop that changes the method; the body sent is request_body.
  void set_method(const std::string& method, bool with_body);
  // Once curl ended the transfer with `code`: the status, error, code and message into response.
  void read_result(CURLcode code);
  // A failed transfer has no status and no body.
  void clear_failed_reply();

  CURL* easy = nullptr;
  curl_slist* header_list = nullptr;
  std::string request_body;  // kept while curl sends it
  std::size_t cap = 0;       // of the reply body, decoded bytes
  std::size_t received = 0;
  bool too_large = false;
  HttpResponse response;
  char error_buffer[CURL_ERROR_SIZE] = {};

 protected:
  // True stops the transfer at its next piece of body.
  virtual bool is_cancelled() const { return false; }
  // Keeps one piece of the body that fits under the cap; false stops the transfer.
  virtual bool store(const char* data, std::size_t len);

 private:
  static std::size_t on_body(char* data, std::size_t size, std::size_t count, void* user);
  static std::size_t on_header(char* data, std::size_t size, std::size_t count, void* user);
};

}  // namespace qv::net
