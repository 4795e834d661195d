/*
 * Carries one HTTP exchange through a libcurl easy handle. After a request is checked, open()
 * makes the handle and ties it to the transfer, set_request() loads headers, body and method, and
 * read_result() turns curl's code into the response. In between, curl calls on_header and on_body,
 * which fill that same response. The header list and the request body are members because curl
 * keeps pointers to them, not copies.
 */
#include "engine/net/curl_transfer.h"

#include <algorithm>
#include <cmath>
#include <mutex>

namespace qv::net {

namespace {

constexpr std::size_t MAX_REPLY_HEADERS = 200;

// ASCII only and independent of the locale, so header names compare the same everywhere.
char lower(char c) {
  return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c;
}

bool is_token_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
         std::string_view("!#$%&'*+-.^_`|~").find(c) != std::string_view::npos;
}

// A line break in a value would end the header early and turn the rest into another header line; a
// NUL would cut short the C string given to curl.
bool is_valid_header(const HttpHeader& h) {
  if (h.name.empty() || !std::all_of(h.name.begin(), h.name.end(), is_token_char)) return false;
  return h.value.find_first_of("\r\n", 0) == std::string::npos && h.value.find('\0') == std::string::npos;
}

bool is_valid_method(std::string_view method) {
  return !method.empty() &&
         std::all_of(method.begin(), method.end(), [](char c) { return c >= 'A' && c <= 'Z'; });
}

bool has_header(const HttpRequest& r, std::string_view name) {
  return std::any_of(r.headers.begin(), r.headers.end(),
                     [&](const HttpHeader& h) { return equals_nocase(h.name, name); });
}

// Anything but the length handed in stops the transfer; 0 would not for an empty piece.
std::size_t stop(std::size_t len) {
  return len == 0 ? 1 : 0;
}

}  // namespace

void init_curl_once() {
  static std::once_flag once;
  // Concurrent first callers wait here until the set-up has finished, so none goes on with curl
  // half initialised.
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

bool equals_nocase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

bool starts_with_nocase(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() && equals_nocase(text.substr(0, prefix.size()), prefix);
}

std::optional<Refusal> check_request(const HttpRequest& req) {
  if (!starts_with_nocase(req.url, "http://") && !starts_with_nocase(req.url, "https://"))
    return Refusal{"the URL is not http:// or https://", CURLE_UNSUPPORTED_PROTOCOL};
  if (!is_valid_method(req.method)) return Refusal{"the method is not upper-case letters"};
  // Written as !(x > 0) so that NaN is refused as well; infinity passes that test and is caught by
  // isfinite.
  if (!(req.timeout_s > 0) || !std::isfinite(req.timeout_s))
    return Refusal{"the time-out must be a positive number of seconds"};
  if (!std::all_of(req.headers.begin(), req.headers.end(), is_valid_header))
    return Refusal{"a header name or value is malformed"};
  return std::nullopt;
}

bool sends_body(const HttpRequest& r) {
  return !r.body.empty() || r.method == "POST" || r.method == "PUT" || r.method == "PATCH";
}

// CURLE_WRITE_ERROR ends up as Transport, since the code alone cannot tell why a callback stopped
// the transfer. Callers refine it from their own flags, such as too_large.
HttpError error_of(CURLcode code) {
  switch (code) {
    case CURLE_OK:
      return HttpError::None;
    case CURLE_UNSUPPORTED_PROTOCOL:
    case CURLE_URL_MALFORMAT:
      return HttpError::Start;
    case CURLE_COULDNT_RESOLVE_PROXY:
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_CONNECT:
      return HttpError::Connect;
    case CURLE_OPERATION_TIMEDOUT:
      return HttpError::Timeout;
    case CURLE_FILESIZE_EXCEEDED:
      return HttpError::TooLarge;
    case CURLE_BAD_CONTENT_ENCODING:
      return HttpError::Decode;
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_SSL_ENGINE_NOTFOUND:
    case CURLE_SSL_ENGINE_SETFAILED:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_SHUTDOWN_FAILED:
    case CURLE_SSL_CRL_BADFILE:
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
    case CURLE_SSL_INVALIDCERTSTATUS:
    case CURLE_SSL_CLIENTCERT:
      return HttpError::Tls;
    default:
      return HttpError::Transport;
  }
}

HttpResponse failure(HttpError error, std::string message, int code) {
  HttpResponse r;
  r.error = error;
  r.message = std::move(message);
  r.code = code;
  return r;
}

// ---- CurlTransfer

CurlTransfer::~CurlTransfer() {
  // The handle goes first because it refers to the header list until it is cleaned up.
  if (easy) curl_easy_cleanup(easy);
  if (header_list) curl_slist_free_all(header_list);
}

CurlTransfer* CurlTransfer::of(CURL* easy) {
  CurlTransfer* t = nullptr;
  // open() stored a CurlTransfer pointer, so exactly that type is read back; a caller that wants
  // its derived transfer casts down from it.
  curl_easy_getinfo(easy, CURLINFO_PRIVATE, &t);
  return t;
}

bool CurlTransfer::open() {
  easy = curl_easy_init();
  if (!easy) return false;
  curl_easy_setopt(easy, CURLOPT_PRIVATE, this);
  curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, error_buffer);
  // Without this curl may time out name lookups with SIGALRM, which acts on the whole process and
  // does not suit threads.
  curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 0L);
  curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, on_body);
  curl_easy_setopt(easy, CURLOPT_WRITEDATA, this);
  curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, on_header);
  curl_easy_setopt(easy, CURLOPT_HEADERDATA, this);
  return true;
}

void CurlTransfer::set_request(HttpRequest& req) {
  // NOTE: curl's decoder hands us the inflated bytes piece by piece, so the cap in on_body bounds memory even
  // for a reply that inflates a thousandfold.
  if (req.gzip == Gzip::Yes) curl_easy_setopt(easy, CURLOPT_ACCEPT_ENCODING, "gzip");
  // Decided before the body is moved out: a DELETE with a body would look empty afterwards and be
  // sent without it.
  const bool with_body = sends_body(req);
  request_body = std::move(req.body);
  for (const auto& h : req.headers) {
    // "Name;" is curl's way to send a header with an empty value ("Name:" would remove it).
    const std::string line = h.value.empty() ? h.name + ";" : h.name + ": " + h.value;
    header_list = curl_slist_append(header_list, line.c_str());
  }
  if (with_body) {
    // No "Expect: 100-continue" round trip, and no form type made up for a body whose type was not given.
    header_list = curl_slist_append(header_list, "Expect:");
    if (!has_header(req, "Content-Type")) header_list = curl_slist_append(header_list, "Content-Type:");
  }
  if (header_list) curl_easy_setopt(easy, CURLOPT_HTTPHEADER, header_list);
  set_method(req.method, with_body);
}

void CurlTransfer::set_method(const std::string& method, bool with_body) {
  if (with_body) {
    // curl keeps only this pointer, so request_body must stay unchanged until the transfer ends.
    // The explicit size lets the body contain NUL bytes.
    curl_easy_setopt(easy, CURLOPT_POSTFIELDS, request_body.data());
    curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request_body.size()));
    // POSTFIELDS already makes the request a POST. A custom method replaces just the word in the
    // request line, so PUT sends its body the same way; nullptr clears a word set by an earlier
    // call.
    curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST, method == "POST" ? nullptr : method.c_str());
  } else if (method == "GET") {
    // Also undoes the POST set-up of an earlier hop, when a redirect turns POST into GET.
    curl_easy_setopt(easy, CURLOPT_HTTPGET, 1L);
    curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST, nullptr);
  } else if (method == "HEAD") {
    // NOBODY rather than a custom "HEAD": with the latter curl would wait for the body that
    // Content-Length announces.
    curl_easy_setopt(easy, CURLOPT_NOBODY, 1L);
  } else {
    // A DELETE without a body, for example, runs as curl's default GET under another name.
    curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST, method.c_str());
  }
}

void CurlTransfer::read_result(CURLcode code) {
  HttpResponse& r = response;
  long status = 0;
  curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &status);
  r.status = static_cast<int>(status);
  r.error = error_of(code);
  r.code = static_cast<int>(code);
  // on_body stops an oversized reply by returning a wrong length, which curl reports as a write
  // error; the flag tells this case from other failed writes.
  if (code == CURLE_WRITE_ERROR && too_large) r.error = HttpError::TooLarge;
  if (r.error == HttpError::TooLarge) {
    r.message = "the reply body is larger than " + std::to_string(cap) + " bytes";
  } else if (r.error != HttpError::None) {
    // The buffer holds curl's detailed text but may be left empty, and then the generic text for
    // the code stands in.
    r.message = error_buffer[0] ? std::string(error_buffer) : std::string(curl_easy_strerror(code));
  }
}

void CurlTransfer::clear_failed_reply() {
  // Call this once the error is final, as it does nothing while the error is None. Headers, code
  // and message are kept.
  if (response.error == HttpError::None) return;
  response.status = 0;
  response.body.clear();
}

bool CurlTransfer::store(const char* data, std::size_t len) {
  response.body.append(data, len);
  return true;
}

std::size_t CurlTransfer::on_body(char* data, std::size_t size, std::size_t count, void* user) {
  auto& t = *static_cast<CurlTransfer*>(user);
  const std::size_t len = size * count;
  if (t.is_cancelled()) return stop(len);
  // received never exceeds cap, so this subtraction cannot wrap, while received + len could. With
  // a cap of 10 and 8 received, 2 more bytes fit and 3 stop the transfer.
  if (len > t.cap - t.received) {
    t.too_large = true;
    return stop(len);
  }
  t.received += len;
  return t.store(data, len) ? len : stop(len);
}

std::size_t CurlTransfer::on_header(char* data, std::size_t size, std::size_t count, void* user) {
  auto& t = *static_cast<CurlTransfer*>(user);
  const std::size_t len = size * count;
  std::string_view line(data, len);
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r'))
    line.remove_suffix(1);
  if (line.starts_with("HTTP/")) {
    t.response.headers.clear();  // a new reply (after an interim 1xx) starts over
    return len;
  }
  const auto colon = line.find(':');
  // The blank line that closes the headers has no colon and drops out here, as do headers beyond
  // the limit. Returning len lets the transfer go on regardless.
  if (colon == std::string_view::npos || colon == 0 || t.response.headers.size() >= MAX_REPLY_HEADERS)
    return len;
  std::string_view value = line.substr(colon + 1);
  while (!value.empty() && (value.front() == ' ' || value.front() == '\t'))
    value.remove_prefix(1);
  t.response.headers.push_back({std::string(line.substr(0, colon)), std::string(value)});
  return len;
}

}  // namespace qv::net
