/*
 * Serves published content files from one folder tree and makes three awkward replies for client
 * tests. A content request is split into folder and name, both are checked against fixed rules,
 * and the extension then picks the content type and whether gzip may be used. Compressible files
 * up to the size cap are read whole and packed in memory for each request; the rest go through
 * file_reply. Bad folders and names are refused before the disk is touched, and the handlers keep
 * nothing between requests.
 */
#include "server/cdn_routes.h"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <chrono>
#include <filesystem>
#include <string>

#include "engine/core/log.h"
#include "engine/io/files.h"
#include "engine/io/gzip.h"
#include "server/replies.h"
#include "server/request_target.h"

namespace qavrin::server {

namespace {

// Gzip is made in memory; a larger file goes out as it is, streamed from disk.
constexpr std::uintmax_t MAX_GZIP_SOURCE = std::uintmax_t(128) << 20;
constexpr auto STALL = std::chrono::seconds(30);
constexpr std::uint64_t MAX_HOPS = 20;

struct FileKind {
  std::string_view ext;
  std::string_view content_type;
  bool compressible;
};

constexpr FileKind KINDS[] = {
    {"json", "application/json", true}, {"glb", "model/gltf-binary", true}, {"webp", "image/webp", false},
    {"png", "image/png", false},        {"jpg", "image/jpeg", false},       {"mp3", "audio/mpeg", false},
    {"ktx2", "image/ktx2", false},
};

FileKind kind_of(std::string_view name) {
  // The last dot counts: "1.0123abcd.json" gives "json". A name without a dot has an empty
  // extension and takes the fallback below.
  const auto dot = name.rfind('.');
  const std::string_view ext = dot == std::string_view::npos ? std::string_view() : name.substr(dot + 1);
  for (const FileKind& k : KINDS) {
    if (k.ext == ext) return k;
  }
  // An unknown extension is still offered gzip. `ext` points into `name` here, so the result must
  // not outlive it.
  return {ext, "application/octet-stream", true};
}

// Names that qavrin-publish writes: letters, digits, '.', '-' and '_', not starting with a dot.
bool is_cdn_name(std::string_view name) {
  // Refusing a leading dot rules out ".", ".." and hidden files. With '/' and '%' outside the
  // allowed set, a name stays one path component, and an encoded slash is refused, not decoded.
  if (name.empty() || name.front() == '.') return false;
  for (char c : name) {
    const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
                    c == '-' || c == '_';
    if (!ok) return false;
  }
  return true;
}

std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t'))
    s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t'))
    s.remove_suffix(1);
  return s;
}

bool equals_nocase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
      return false;
  }
  return true;
}

// Whether an Accept-Encoding value takes gzip: "gzip", "x-gzip" or "*" listed without "q=0".
bool accepts_gzip(std::string_view header) {
  // Takes one comma-separated item per turn. For "br, gzip;q=0.5" the first turn skips "br"; the
  // second finds "gzip" with "q=0.5", whose '5' makes it acceptable. An empty header gives false.
  while (!header.empty()) {
    const auto comma = header.find(',');
    std::string_view item = header.substr(0, comma);
    header = comma == std::string_view::npos ? std::string_view() : header.substr(comma + 1);
    const auto semi = item.find(';');
    const std::string_view coding = trim(item.substr(0, semi));
    if (!equals_nocase(coding, "gzip") && !equals_nocase(coding, "x-gzip") && coding != "*") continue;
    if (semi == std::string_view::npos) return true;
    std::string_view param = trim(item.substr(semi + 1));
    if (!param.starts_with("q=") && !param.starts_with("Q=")) return true;
    param.remove_prefix(2);
    // Only zeros and dots mean a weight of zero: "0" and "0.000" fall through to the next item,
    // while "0.001" is accepted.
    if (param.find_first_not_of("0.") != std::string_view::npos) return true;  // a q other than 0
  }
  return false;
}

}  // namespace

asio::awaitable<Response> cdn_file(Exchange& ex) {
  // Only the first slash splits, so "m/a/head.json" gives the name "a/head.json", which
  // is_cdn_name refuses. Without a slash the name is empty and refused too.
  const auto slash = ex.tail.find('/');
  const std::string_view folder = ex.tail.substr(0, slash);
  const std::string_view name =
      slash == std::string_view::npos ? std::string_view() : ex.tail.substr(slash + 1);
  const std::filesystem::path& root = ex.state.settings().cdn_folder;
  // An empty root means no content folder was set; without this check the path below would be
  // relative to the working directory.
  if (root.empty() || (folder != "m" && folder != "f") || !is_cdn_name(name)) {
    co_return error_reply(ex.request, http::status::not_found, "not_found");
  }
  const std::filesystem::path path = root / std::string(folder) / std::string(name);
  const FileKind kind = kind_of(name);
  // The head names the current manifest and must be asked anew each time; every other name carries its
  // content's hash, so a copy of it never goes stale.
  const std::string_view cache = name == "head.json" ? "no-cache" : "public, max-age=31536000, immutable";

  std::error_code ec;
  // The error_code form keeps a missing file from throwing; `ec` then skips the gzip branch and
  // file_reply gives the answer.
  const auto size = std::filesystem::file_size(path, ec);
  if (!ec && kind.compressible && size <= MAX_GZIP_SOURCE &&
      accepts_gzip(ex.request[http::field::accept_encoding])) {
    auto bytes = qv::io::read_file(path);
    if (!bytes) co_return error_reply(ex.request, http::status::not_found, "not_found");
    auto packed = qv::io::gzip_compress(*bytes);
    if (!packed) co_return error_reply(ex.request, http::status::internal_server_error, "server");
    StringResponse res = bytes_reply(ex.request, http::status::ok, std::move(*packed), kind.content_type);
    res.set(http::field::content_encoding, "gzip");
    res.set(http::field::vary, "Accept-Encoding");
    res.set(http::field::cache_control, cache);
    co_return res;
  }
  Response res = file_reply(ex.request, path, kind.content_type);
  if (auto* file = std::get_if<FileResponse>(&res)) {
    // Both forms carry Vary, so a cache keeps the gzip and plain copies of one URL apart. A reply
    // that is not a FileResponse is left without the long cache lifetime.
    file->set(http::field::vary, "Accept-Encoding");
    file->set(http::field::cache_control, cache);
  }
  co_return res;
}

asio::awaitable<Response> test_stall(Exchange& ex) {
  qv::log_info("stall", "{}", loggable_path(ex.request.target()));
  asio::steady_timer timer(co_await asio::this_coro::executor);
  timer.expires_after(STALL);
  co_await timer.async_wait(asio::as_tuple(asio::use_awaitable));
  co_return error_reply(ex.request, http::status::service_unavailable, "stalled");
}

asio::awaitable<Response> test_hops(Exchange& ex) {
  const auto n = parse_count(ex.tail, MAX_HOPS);
  if (!n) co_return error_reply(ex.request, http::status::bad_request, "bad_request");
  if (*n == 0) co_return json_reply(ex.request, http::status::ok, {{"ok", true}});
  StringResponse res = json_reply(ex.request, http::status::found, {{"hops", *n}});
  // A bare number is a relative reference: from /__hops/2, "1" leads to /__hops/1. Zero has
  // returned above, so the subtraction cannot wrap.
  res.set(http::field::location, std::to_string(*n - 1));
  co_return res;
}

asio::awaitable<Response> test_redirect(Exchange& ex) {
  const auto to = query_value(ex.query, "to");
  if (!to || to->empty()) co_return error_reply(ex.request, http::status::bad_request, "bad_request");
  StringResponse res = json_reply(ex.request, http::status::found, {{"to", *to}});
  res.set(http::field::location, *to);
  co_return res;
}

}  // namespace qavrin::server
