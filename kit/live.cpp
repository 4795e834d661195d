/*
 * Loads a small head record and the manifest it names, turns asset ids into release records and
 * file URLs, and downloads those files. Bytes from the network and from the cache pass the same
 * checks: head and manifest through parse_head and check_manifest, files through the hash in their
 * URL. The loading coroutines share _manifest, _head, _picked and _parts and can interleave at
 * each co_await, so a load compares _generation before it stores anything and wakes waiting
 * callers through ready_signal. The lookups answer empty until ensure or inject has supplied a
 * manifest; ensure_part runs ensure itself.
 */
#include "kit/live.h"

#include <charconv>
#include <filesystem>
#include <utility>

#include "engine/core/scene_tree.h"
#include "engine/io/files.h"
#include "engine/io/json_util.h"
#include "engine/io/sha256.h"
#include "engine/io/user_data.h"
#include "engine/net/url.h"
#include "engine/os/env.h"
#include "engine/os/features.h"

#ifndef QV_CONTENT_ORIGIN
#error "QV_CONTENT_ORIGIN must name the content host (set by kit/CMakeLists.txt)"
#endif

namespace qavrin {

namespace fs = std::filesystem;
namespace lf = live_format;
using qv::Json;

const std::string_view Live::CDN = QV_CONTENT_ORIGIN;

namespace {

// The transport's number for "no tree to run the request on" (it never uses negative numbers).
constexpr int NOT_IN_TREE = -1;

// NOTE: main thread only, like every member of Live.
struct Hosts {
  std::string cdn_override;
  std::string head_url;         // for testing
  std::string manifest_origin;  // for testing
};

// The function-local static is built on first use, so the setters work at any point of program
// start, and one instance serves every Live in the process.
Hosts& hosts() {
  static Hosts h;
  return h;
}

// The test value is a complete URL used as it stands, whereas manifest_origin gives only a base to
// which load_manifest_file joins a name.
std::string head_url() {
  if (!hosts().head_url.empty()) return hosts().head_url;
  return qv::net::join_url(Live::CDN, lf::HEAD_FILE);
}

std::string manifest_origin() {
  if (!hosts().manifest_origin.empty()) return hosts().manifest_origin;
  return std::string(Live::CDN);
}

fs::path cache_root() {
  return qv::io::user_path("qv");
}

// "m/1.ab12cd34.json" is kept as "m/m_1.ab12cd34.json".
fs::path manifest_cache_path(std::string_view name) {
  std::string flat(name);
  // Flattening keeps a manifest from adding a folder of its own. A name that held a '/' now holds
  // a '_', so it cannot collide with "head.json" in the same folder.
  std::replace(flat.begin(), flat.end(), '/', '_');
  return cache_root() / "m" / flat;
}

fs::path head_cache_path() {
  return cache_root() / "m" / "head.json";
}

// How an entry of the cache is kept. A manifest, a part or a file is named by its own hash and checked
// against it on every read, so a copy torn by a power cut is refused and fetched again: the rename keeps
// readers from ever seeing half a file, and a sync to the disk (several times the cost of the write, on the
// main thread) would buy nothing. The head names no hash; it is the cache's state and is kept durably.
enum class Entry { ContentNamed, State };

// A cache that cannot be written only costs a download next time.
void write_cache(const fs::path& path, std::string_view bytes, Entry entry) {
  // The folder must exist before either kind of write. When it cannot be made the entry is
  // dropped, and the caller goes on with the bytes it already holds.
  if (!qv::io::make_folders(path.parent_path())) return;
  if (entry == Entry::State) {
    (void)qv::io::write_file_atomic(path, bytes);
  } else {
    (void)qv::io::write_file_unsynced(path, bytes);
  }
}

// Strict UTF-8: no overlong forms, no surrogates, nothing past U+10FFFF.
bool is_valid_utf8(std::string_view s) {
  std::size_t i = 0;
  while (i < s.size()) {
    const auto c = static_cast<unsigned char>(s[i]);
    if (c < 0x80) {
      ++i;
      continue;
    }
    // extra is the number of continuation bytes the lead byte calls for. lo and hi narrow only the
    // first of them, because that byte alone decides whether the code point is overlong, a
    // surrogate or too large.
    int extra = 0;
    unsigned char lo = 0x80, hi = 0xBF;
    if (c >= 0xC2 && c <= 0xDF) {
      extra = 1;
    } else if (c >= 0xE0 && c <= 0xEF) {
      extra = 2;
      // E0 followed by 80-9F would encode a value below U+0800, which fits in two bytes; E0 80 AF
      // is refused here as an overlong '/'. ED followed by A0-BF would give U+D800 to U+DFFF, the
      // surrogates.
      if (c == 0xE0) lo = 0xA0;
      if (c == 0xED) hi = 0x9F;
    } else if (c >= 0xF0 && c <= 0xF4) {
      extra = 3;
      if (c == 0xF0) lo = 0x90;
      if (c == 0xF4) hi = 0x8F;
    } else {
      // What is left is a continuation byte without a lead (80-BF), C0 or C1, which could only
      // start overlong forms, or F5 and above, which lie past U+10FFFF.
      return false;
    }
    // i + extra is the index of the sequence's last byte. For the two bytes E2 82, extra is 2 and
    // 0 + 2 >= 2, so the cut-off character is refused before s[i + k] could read past the end.
    if (i + extra >= s.size()) return false;
    for (int k = 1; k <= extra; ++k) {
      const auto d = static_cast<unsigned char>(s[i + k]);
      if (k == 1 ? (d < lo || d > hi) : (d < 0x80 || d > 0xBF)) return false;
    }
    i += extra + 1;
  }
  return true;
}

std::optional<Json> parse_object(std::string_view bytes) {
  if (!is_valid_utf8(bytes)) return std::nullopt;
  qv::io::JsonLimits limits = qv::io::MANIFEST_JSON_LIMITS;
  // The parser gets the same byte cap as the downloads and cache reads of manifests, so the two
  // limits cannot drift apart.
  limits.max_bytes = lf::MAX_MANIFEST_BYTES;
  auto json = qv::io::parse_json(bytes, limits);
  if (!json || !json->is_object()) return std::nullopt;
  return std::move(*json);
}

// The head's "n": a JSON integer in 0..MAX_MANIFEST_NUMBER.
std::optional<std::int64_t> manifest_number(const Json& n) {
  // Unsigned is tested first because is_number_integer is true for unsigned values too, and one
  // above the int64 range would turn negative in the signed branch. A float such as 3.0 matches
  // neither branch and is refused.
  if (n.is_number_unsigned()) {
    const auto v = n.get<std::uint64_t>();
    if (v <= static_cast<std::uint64_t>(lf::MAX_MANIFEST_NUMBER)) return static_cast<std::int64_t>(v);
    return std::nullopt;
  }
  if (n.is_number_integer()) {
    const auto v = n.get<std::int64_t>();
    if (v >= 0 && v <= lf::MAX_MANIFEST_NUMBER) return v;
  }
  return std::nullopt;
}

// The head in normalised form ({"n", "file", "parts"} with only the parts that name this head's files), or
// nullopt for a head that is refused whole.
std::optional<Json> parse_head(std::string_view bytes) {
  auto head = parse_object(bytes);
  if (!head || !head->contains("n") || !head->contains("file")) return std::nullopt;
  const auto n = manifest_number((*head)["n"]);
  const Json& file = (*head)["file"];
  if (!n || !file.is_string() || !lf::is_manifest_name(file.get_ref<const std::string&>()))
    return std::nullopt;
  Json parts = Json::object();
  // A part entry that does not fit is dropped without refusing the head, and a missing "parts"
  // gives an empty object. What stays is known to be a string, which ensure_part relies on when it
  // reads the file name.
  if (const Json& given = qv::io::get_path(*head, "parts"); given.is_object()) {
    for (const auto& [name, value] : given.items()) {
      if (value.is_string() && lf::is_part_file_of(value.get_ref<const std::string&>(), *n, name))
        parts[name] = value;
    }
  }
  return Json{{"n", *n}, {"file", file}, {"parts", std::move(parts)}};
}

// Compares by value across JSON number types, so 1 and 1.0 both equal 1. The test for a negative
// expected value is needed because -1 cast to uint64 is 18446744073709551615 and would match that
// number.
bool equals_number(const Json& value, std::int64_t expected) {
  if (value.is_number_unsigned())
    return expected >= 0 && value.get<std::uint64_t>() == std::uint64_t(expected);
  if (value.is_number_integer()) return value.get<std::int64_t>() == expected;
  if (value.is_number_float()) return value.get<double>() == static_cast<double>(expected);
  return false;
}

// The manifest check, for the manifest and for every part: the name carries the first eight hex digits of the
// SHA-256 of the raw bytes, which are UTF-8 text holding an object with v 1, the head's n, and objects
// "assets", "releases" and "pins".
std::optional<Json> check_manifest(std::string_view bytes, std::string_view name, std::int64_t n) {
  // The hash covers the raw bytes, so a manifest must be cached exactly as received; writing the
  // parsed JSON back out could change spacing or key order and fail this check on the next read.
  const std::string_view hash8 = lf::name_hash8(name);
  if (!lf::is_lower_hex_of(hash8, 8) || qv::io::sha256_hex(bytes).compare(0, 8, hash8) != 0)
    return std::nullopt;
  auto m = parse_object(bytes);
  if (!m) return std::nullopt;
  if (!equals_number(qv::io::get_path(*m, "v"), 1) || !equals_number(qv::io::get_path(*m, "n"), n))
    return std::nullopt;
  for (const char* key : {"assets", "releases", "pins"}) {
    if (!qv::io::get_path(*m, key).is_object()) return std::nullopt;
  }
  return m;
}

bool in_review(const Json& record) {
  if (record.contains("rv")) {
    const Json& rv = record["rv"];
    // Only the number 0 (or 0.0) clears the mark: an "rv" of 1, true, false, null or a string
    // counts as in review. Without "rv", or with a zero one, "g" decides.
    if (!(rv.is_number() && rv.get<double>() == 0)) return true;
  }
  const Json& g = qv::io::get_path(record, "g");
  return g.is_string() && g.get_ref<const std::string&>() == "review";
}

// The 64 hex digits of a URL that ends in "/f/<sha256>.<ext>", or "".
std::string hash_of_file_url(std::string_view url) {
  const auto dot = url.rfind('.');
  if (dot == std::string_view::npos || !lf::is_extension(url.substr(dot + 1))) return {};
  // The 64 digits and the three characters of "/f/" must fit before the dot, so its index is at
  // least 67. A smaller index would wrap around in the unsigned subtractions below and make substr
  // throw.
  if (dot < 3 + 64) return {};
  const std::string_view hash = url.substr(dot - 64, 64);
  if (!lf::is_sha256_hex(hash) || url.substr(dot - 64 - 3, 3) != "/f/") return {};
  return std::string(hash);
}

}  // namespace

// ---- creation

Live::Live() : qv::Node("Live") {
  _network = network_settings_from(qv::os::env("QV_CA_BUNDLE"), qv::os::env("QV_HTTPS_PROXY"));
}

Live::~Live() {
  // NOTE: the requests' coroutines must see this node as gone before its worker cancels them.
  expire();
  // Resetting here, and not in the automatic member destruction, lets the cancelled coroutines
  // unwind while the node's other members still exist.
  _worker.reset();
}

qv::net::WorkerSettings Live::network_settings_from(const std::optional<std::string>& ca_bundle,
                                                    const std::optional<std::string>& https_proxy) {
  qv::net::WorkerSettings s;
  s.max_redirects = MAX_REDIRECTS;
  if (ca_bundle && !ca_bundle->empty() && qv::net::loads_certificates(*ca_bundle)) s.ca_bundle = *ca_bundle;
  if (https_proxy) {
    const std::string_view text = *https_proxy;
    const auto colon = text.find(':');
    if (colon != std::string_view::npos && colon > 0) {
      std::string_view port_text = text.substr(colon + 1);
      // Text after a second colon is cut off, so "proxy:8080:x" gives port 8080. A value with a
      // scheme in front has its first colon after the scheme, leaves "//..." as the port text and
      // is ignored.
      port_text = port_text.substr(0, port_text.find(':'));
      int port = 0;
      const auto [end, ec] = std::from_chars(port_text.data(), port_text.data() + port_text.size(), port);
      // from_chars stops at the first character that is no digit, so the end pointer must be
      // compared too: "80a" parses as 80 but ends early and is refused. 70000 parses fully and
      // fails the range.
      if (ec == std::errc() && end == port_text.data() + port_text.size() && !port_text.empty() &&
          port >= 1 && port <= 65535) {
        s.proxy_host = std::string(text.substr(0, colon));
        s.proxy_port = port;
      }
    }
  }
  return s;
}

void Live::set_cdn_override(std::string origin) {
  hosts().cdn_override = std::move(origin);
}

std::string Live::cdn_override() {
  return hosts().cdn_override;
}

void Live::set_content_host_for_testing(std::string head_url, std::string manifest_origin) {
  hosts().head_url = std::move(head_url);
  hosts().manifest_origin = std::move(manifest_origin);
}

// ---- catalogue

qv::Task<void> Live::ensure() {
  if (_ready) co_return;
  if (_started) {
    // The signal also fires when a part load ends, so waking up proves nothing by itself and the
    // flag is tested again.
    while (!_ready)
      co_await ready_signal;
    co_return;
  }
  // Set before the first co_await, so that a second caller arriving during the download waits for
  // it and does not start another.
  _started = true;
  if (_offline) {
    finish_ensure();
    co_return;
  }
  const std::uint64_t generation = _generation;
  // The head keeps one URL while its content changes, so it is requested with no-cache. Manifest
  // names carry a hash of their content, so load_manifest_file needs no such header.
  FetchResult reply = co_await http_get(head_url(), BUDGET_S, NoCache::Yes, lf::MAX_MANIFEST_BYTES);
  bool taken = false;
  if (auto head = reply.ok ? parse_head(reply.body) : std::nullopt) {
    const std::string file = (*head)["file"].get<std::string>();
    auto manifest = co_await load_manifest_file(file, (*head)["n"].get<std::int64_t>());
    // inject may have run during either wait; its manifest then stays. _manifest and _head are
    // replaced together, with no co_await between them, so no other coroutine sees a mismatched
    // pair.
    if (manifest && generation == _generation) {
      _manifest = std::move(*manifest);
      _head = std::move(*head);
      // Only a head from the network that led to a good manifest is remembered.
      write_cache(head_cache_path(), qv::io::dump_json(_head), Entry::State);
      taken = true;
    }
  }
  // The fallback covers a failed request, a refused head and a head whose manifest could not be
  // loaded. In the last case the stored head can still lead to an older manifest in the cache.
  if (!taken && generation == _generation) take_cached_manifest();
  finish_ensure();
}

void Live::finish_ensure() {
  // The flag is set before the signal, since the waiters in ensure test it when they wake and
  // would otherwise go back to waiting.
  _ready = true;
  ready_signal.emit();
}

bool Live::take_cached_manifest() {
  auto stored = qv::io::read_file(head_cache_path(), lf::MAX_MANIFEST_BYTES);
  if (!stored) return false;
  auto head = parse_head(*stored);
  if (!head) return false;
  const std::string file = (*head)["file"].get<std::string>();
  auto bytes = qv::io::read_file(manifest_cache_path(file), lf::MAX_MANIFEST_BYTES);
  if (!bytes) return false;
  auto manifest = check_manifest(*bytes, file, (*head)["n"].get<std::int64_t>());
  if (!manifest) return false;
  // Both members are assigned only after every check has passed, so a refused cache leaves them
  // untouched.
  _manifest = std::move(*manifest);
  _head = std::move(*head);
  return true;
}

qv::Task<std::optional<Json>> Live::load_manifest_file(std::string name, std::int64_t n) {
  const fs::path cached = manifest_cache_path(name);
  if (auto bytes = qv::io::read_file(cached, lf::MAX_MANIFEST_BYTES)) {
    // A cached copy that fails the check is not an error: control falls through to the download,
    // whose result overwrites the bad copy.
    if (auto m = check_manifest(*bytes, name, n)) co_return m;
  }
  FetchResult reply = co_await http_get(qv::net::join_url(manifest_origin(), name), MANIFEST_TIMEOUT_S,
                                        NoCache::No, lf::MAX_MANIFEST_BYTES);
  if (!reply.ok) co_return std::nullopt;
  auto m = check_manifest(reply.body, name, n);
  if (m) write_cache(cached, reply.body, Entry::ContentNamed);
  co_return m;
}

qv::Task<void> Live::ensure_part(std::string name) {
  co_await ensure();
  if (!available()) co_return;
  const Json& parts = qv::io::get_path(_head, "parts");
  if (!parts.is_object() || !parts.contains(name)) co_return;
  if (_parts.contains(name)) {
    for (;;) {
      // The entry is looked up again on each round because inject may clear _parts during the
      // wait. A missing entry ends the wait just as Ok and Fail do.
      auto it = _parts.find(name);
      if (it == _parts.end() || it->second != PartState::Loading) co_return;
      co_await ready_signal;
    }
  }
  // Marked before the co_await so that other callers find the load under way. The entry stays
  // afterwards, which is what makes later calls return without a second attempt.
  _parts[name] = PartState::Loading;
  const std::uint64_t generation = _generation;
  // Copied out before the wait: parts refers into _head, which inject can replace while the
  // download runs.
  const std::string file = parts[name].get<std::string>();
  auto part = co_await load_manifest_file(file, _head["n"].get<std::int64_t>());
  if (generation == _generation) {
    if (part) merge_part(*part);
    _parts[name] = part ? PartState::Ok : PartState::Fail;
  }
  // Emitted even when the result was discarded, otherwise callers waiting for this part could
  // sleep on. The merge comes first, so they wake to complete tables.
  ready_signal.emit();
}

void Live::merge_part(const Json& part) {
  // A part may carry thousands of assets: merged in linear time, never key by key into the ordered tables.
  const Json& new_assets = qv::io::get_path(part, "assets");
  qv::io::merge_object(_manifest["assets"], new_assets);
  if (new_assets.is_object()) {
    // A pick made from the old entry may no longer be right, so url must choose again for every
    // asset the part names.
    for (const auto& [id, entry] : new_assets.items())
      _picked.erase(id);
  }
  qv::io::merge_object(_manifest["releases"], qv::io::get_path(part, "releases"));
  Json& pins = _manifest["pins"];
  const Json& new_pins = qv::io::get_path(part, "pins");
  if (!new_pins.is_object()) return;
  // Pins lie one level deeper than the other tables, asset under game, so the merge is done inside
  // each game's object.
  for (const auto& [game, game_pins] : new_pins.items()) {
    if (!game_pins.is_object()) continue;
    qv::io::merge_object(pins[game], game_pins);
  }
}

std::vector<std::string> Live::release_order(std::string_view asset_id) const {
  const Json& entry = qv::io::get_path(_manifest, "assets", asset_id);
  if (!entry.is_object()) return {};
  const Json& pins = qv::io::get_path(_manifest, "pins", GAME);
  if (pins.is_object()) {
    // With the pin "r7" and a current release "r9" the result is just r7. A pin that is no string,
    // such as null, yields no candidates and so switches the asset off for this game.
    if (auto it = pins.find(std::string(asset_id)); it != pins.end()) {
      // A pin stands alone: when its release cannot be used the asset has none.
      if (it->is_string()) return {it->get<std::string>()};
      return {};
    }
  }
  std::vector<std::string> order;
  const Json& cur = qv::io::get_path(entry, "cur");
  // With cur "r9" and hist ["r8", 5, "r7"] the order is r9, r8, r7. If cur is no string an empty
  // id holds the first place, and pick_release passes over any id without a record.
  order.push_back(cur.is_string() ? cur.get<std::string>() : std::string());
  if (const Json& hist = qv::io::get_path(entry, "hist"); hist.is_array()) {
    for (const Json& id : hist) {
      if (id.is_string()) order.push_back(id.get<std::string>());
    }
  }
  return order;
}

qv::Json Live::pick_release(std::string_view asset_id) const {
  const bool listed = std::find(_review_ids.begin(), _review_ids.end(), asset_id) != _review_ids.end();
  return pick_release(asset_id, listed ? Review::Allow : Review::Skip);
}

qv::Json Live::pick_release(std::string_view asset_id, Review review) const {
  // A candidate that fails one test is passed over and the next is tried; the result is a copy, so
  // it stays valid when a later merge or inject changes _manifest.
  for (const std::string& id : release_order(asset_id)) {
    const Json& record = qv::io::get_path(_manifest, "releases", id);
    if (!record.is_object()) continue;
    const Json& a = qv::io::get_path(record, "a");
    const Json& c = qv::io::get_path(record, "c");
    if (!a.is_string() || a.get_ref<const std::string&>() != asset_id) continue;
    if (!c.is_string() || !lf::is_known_contract(c.get_ref<const std::string&>())) continue;
    if (!qv::io::get_path(record, "f").is_object()) continue;
    if (review == Review::Skip && in_review(record)) continue;
    return record;
  }
  return Json::object();
}

qv::Json Live::release_info(std::string_view asset_id) const {
  if (!available()) return Json::object();
  const Json record = pick_release(asset_id);
  if (record.empty()) return Json::object();
  return Json{{"q", qv::io::to_int64(qv::io::get_path(record, "q"), 0)}, {"review", in_review(record)}};
}

std::string Live::url(std::string_view asset_id, const std::vector<std::string>& roles) {
  // This must come before the memo: ensure does not clear _picked, so an empty pick stored before
  // the manifest arrived would hide the asset afterwards.
  if (!available()) return {};
  auto it = _picked.find(asset_id);
  if (it == _picked.end()) it = _picked.emplace(std::string(asset_id), pick_release(asset_id)).first;
  if (it->second.empty()) return {};
  return file_url(it->second, roles);
}

std::string Live::file_url(const qv::Json& record, const std::vector<std::string>& roles) {
  for (const std::string& role : roles) {
    const Json& entry = qv::io::get_path(record, "f", role);
    if (!entry.is_object()) continue;
    const Json& h = qv::io::get_path(entry, "h");
    const Json& e = qv::io::get_path(entry, "e");
    if (!h.is_string() || !e.is_string()) continue;
    const auto& hash = h.get_ref<const std::string&>();
    const auto& ext = e.get_ref<const std::string&>();
    // Both strings become part of the URL, so a malformed one disqualifies the role and the search
    // moves on to the next role in the list.
    if (!lf::is_sha256_hex(hash) || !lf::is_extension(ext)) continue;
    std::string origin = cdn_override();
    if (origin.empty()) origin = CDN;
    return qv::net::join_url(origin, lf::file_path(hash, ext));
  }
  return {};
}

qv::Json Live::meta(std::string_view asset_id) const {
  // Picks anew and leaves _picked alone, so after a change of review_ids it can describe another
  // release than the one url still keeps.
  const Json record = pick_release(asset_id);
  const Json& m = qv::io::get_path(record, "m");
  return m.is_object() ? m : Json::object();
}

// ---- transfer

qv::net::HttpWorker* Live::worker() {
  qv::SceneTree* tree = this->tree();
  if (!tree) return nullptr;
  // A worker is tied to the tree it was built with. It is made at the first request and replaced
  // at the next request after the node has moved to another tree.
  if (!_worker || _worker_tree.get() != tree) {
    const bool web = qv::os::has_feature("web");
    _worker = std::make_unique<qv::net::HttpWorker>(
        *tree, web ? qv::net::Threading::Inline : qv::net::Threading::Worker, _network);
    _worker_tree = tree;
  }
  return _worker.get();
}

qv::Task<FetchResult> Live::http_get(std::string url, double timeout_s, NoCache no_cache,
                                     std::size_t max_bytes) {
  qv::net::HttpWorker* worker = this->worker();
  if (!worker) {
    FetchResult refused;
    refused.err = "request " + std::to_string(NOT_IN_TREE);
    co_return refused;
  }
  qv::net::HttpRequest request(std::move(url));
  request.timeout_s = timeout_s;
  request.max_body_bytes = max_bytes;
  // The browser negotiates compression itself on the web build.
  request.gzip = qv::os::has_feature("web") ? qv::net::Gzip::No : qv::net::Gzip::Yes;
  if (no_cache == NoCache::Yes) request.headers.push_back({"Cache-Control", "no-cache"});
  qv::net::HttpResponse reply = co_await worker->send(std::move(request));
  FetchResult result;
  // A request that never started leaves ok false and code 0; only err tells it apart from one that
  // failed on the way.
  if (reply.error == qv::net::HttpError::Start) {
    result.err = "request " + std::to_string(reply.code);
    co_return result;
  }
  result.ok = reply.error == qv::net::HttpError::None && reply.status >= 200 && reply.status < 300;
  result.code = reply.status;
  result.body = std::move(reply.body);
  // err is filled on success too, so callers must test ok. A 404 gives ok false, code 404, the
  // server's body and "result 0".
  result.err = "result " + std::to_string(reply.code);
  co_return result;
}

qv::Task<std::string> Live::fetch_file(std::string url) {
  if (url.empty()) co_return std::string();
  if (mock_fetch) co_return mock_fetch(url);
  const std::string expected = hash_of_file_url(url);
  fs::path cached;
  if (!expected.empty()) {
    // The entry is named by the hash without the extension, so identical bytes requested under two
    // extensions share one copy.
    cached = cache_root() / "f" / expected;
    auto bytes = qv::io::read_file(cached, lf::MAX_FILE_BYTES);
    if (bytes && qv::io::sha256_hex(*bytes) == expected) co_return std::move(*bytes);
  }
  // The URL is moved away here, so the hash and the cache path have to be worked out beforehand.
  FetchResult reply = co_await http_get(std::move(url), FILE_TIMEOUT_S, NoCache::No, lf::MAX_FILE_BYTES);
  if (!reply.ok) co_return std::string();
  if (!expected.empty()) {
    // A truncated or swapped file never reaches a decoder, and never the cache.
    if (qv::io::sha256_hex(reply.body) != expected) co_return std::string();
    write_cache(cached, reply.body, Entry::ContentNamed);
  }
  co_return std::move(reply.body);
}

std::optional<Json> Live::check_head(std::string_view bytes) {
  return parse_head(bytes);
}

std::optional<Json> Live::check_manifest(std::string_view bytes, std::string_view name, std::int64_t n) {
  // The qualified name is needed: inside the class, plain check_manifest means this member, which
  // would call itself without end. The other methods' unqualified calls arrive here as well.
  return qavrin::check_manifest(bytes, name, n);
}

std::string Live::sha256_hex(std::string_view bytes) {
  return qv::io::sha256_hex(bytes);
}

void Live::inject(qv::Json manifest) {
  // Read before the move below empties the argument; a missing "n" becomes 0.
  const std::int64_t n = qv::io::to_int64(qv::io::get_path(manifest, "n"), 0);
  _manifest = std::move(manifest);
  _head = Json{{"n", n}, {"file", "m/mock"}, {"parts", Json::object()}};
  _started = true;
  _ready = true;
  _offline = true;
  // Picks and part states belong to the manifest just replaced. Clearing _parts also releases
  // callers waiting for a part, once the signal next fires.
  _picked.clear();
  _parts.clear();
  // A load still under way sees the changed count and stores nothing in the node. It still emits
  // ready_signal when it ends, and that wakes callers already waiting in ensure, since inject
  // itself emits nothing.
  ++_generation;
}

}  // namespace qavrin
