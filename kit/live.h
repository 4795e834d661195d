// Live: the live asset client. It tells the app which assets the content host offers, which release of each
// to use, and where that release's files lie, and it fetches those files through a cache that only ever hands
// out bytes whose SHA-256 matches their name.
//
// Catalogue. `ensure` loads the head file ("m/head.json") and the live manifest it names, once per node; a
// named part ("terrain", "images") is merged in by `ensure_part`. A release is chosen by `pick_release`: the
// game's pin alone when there is one, else the current release and then the history, skipping releases of
// another asset, of an unknown contract, without files, or in review (unless the asset is in `review_ids`).
// `url` memoises the pick per asset and builds the file URL of the first role the release offers.
//
// Transfer. Every request goes through `http_get` on a worker thread (driven on the main thread on the web
// build), with gzip, a time limit kept on the tree's real-time clock, at most three redirects and never one
// from https:// to http://. "QV_CA_BUNDLE" (a PEM file trusted instead of the system's authorities) and
// "QV_HTTPS_PROXY" ("host:port", for http:// and https:// alike) are read once, when the node is made; a
// bundle that does not load, or a proxy value without a host and a port of 1-65535, is ignored. No request of
// this node carries the app's own headers.
//
// Live cache, in the user-data folder "qv": "m/" + manifest name with '/' as '_' (raw bytes as downloaded,
// after they passed the manifest check), "m/head.json" (the normalised head that led to a good manifest) and
// "f/" + SHA-256 (a file's bytes). Every write goes to a temporary file that is then renamed; nothing is ever
// deleted, and content addressing keeps every entry valid for its name.
//
// Every failure is silent and shows as an empty manifest (`available` false), an empty record, URL, meta or
// byte string. Time limits: 8 s for the head, 16 s for a manifest or part, 60 s for a file; caps: 4 MB for
// the head, a manifest or a part, 64 MB for a file, counted after gzip decoding.
//
// The node must be in the scene tree while it fetches. Its coroutines end with it: freeing a Live stops its
// requests, and whoever awaits one of them is cancelled too.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/core/json.h"
#include "engine/core/node.h"
#include "engine/core/signal.h"
#include "engine/core/task.h"
#include "engine/net/http_worker.h"
#include "kit/live_format.h"

namespace qavrin {

// What `http_get` gives back.
struct FetchResult {
  bool ok = false;   // the request completed and the status is 200-299
  int code = 0;      // the HTTP status; 0 when none arrived
  std::string body;  // empty when none
  // "request <n>" when the request could not be started, else "result <n>" with the transport's result
  // number (0 after any completed request, whatever its status).
  std::string err;
};

enum class NoCache { No, Yes };  // Yes sends "Cache-Control: no-cache"
enum class Review { Skip, Allow };

class Live : public qv::Node {
 public:
  // The content host's origin (the CMake value QV_CONTENT_ORIGIN), no trailing slash.
  static const std::string_view CDN;
  // The only game whose pins are read.
  static constexpr std::string_view GAME = "island";
  static constexpr double BUDGET_S = 8;
  static constexpr double MANIFEST_TIMEOUT_S = 2 * BUDGET_S;
  static constexpr double FILE_TIMEOUT_S = 60;
  static constexpr double DEFAULT_TIMEOUT_S = 30;
  static constexpr int MAX_REDIRECTS = 3;

  // Named "Live". Reads "QV_CA_BUNDLE" and "QV_HTTPS_PROXY" now; later changes have no effect on this node.
  Live();
  ~Live() override;

  // ---- catalogue

  // Loads the head and the manifest once: from the network (the manifest from the cache when its copy there
  // passes the check), else from the cache alone. Later calls return at once; calls while it runs wait for
  // it. With `offline` set before the first call it makes no request and reads no cache file.
  qv::Task<void> ensure();
  // After `ensure`, loads the part the head names `name` and merges it, once; a failed part is never tried
  // again. A caller that finds the part loading waits until that load has ended.
  qv::Task<void> ensure_part(std::string name);

  // Whether a manifest is in use (loaded or injected).
  bool available() const { return !_manifest.empty(); }
  // Whether `ensure` has finished (with or without a manifest), or `inject` was called.
  bool is_ready() const { return _ready; }

  // The candidate release ids of an asset in order of preference: its pin for GAME alone, else cur then hist.
  std::vector<std::string> release_order(std::string_view asset_id) const;
  // The first usable candidate's release record, or an empty object. Without a review argument, releases in
  // review are allowed exactly when `review_ids` holds the asset id at the time of the call.
  qv::Json pick_release(std::string_view asset_id) const;
  qv::Json pick_release(std::string_view asset_id, Review review) const;
  // {"q": release number (0 when absent), "review": bool} of pick_release's record, or an empty object.
  qv::Json release_info(std::string_view asset_id) const;
  // The file URL of the first role in `roles` that the asset's release offers, or "". The release is picked
  // at the first call per asset and kept (an empty pick too) until a merged part names the asset again.
  std::string url(std::string_view asset_id, const std::vector<std::string>& roles);
  // The file URL of the first role in `roles` whose entry in the record's "f" is valid, or "". Its origin is
  // `cdn_override` when set, else CDN.
  static std::string file_url(const qv::Json& record, const std::vector<std::string>& roles);
  // The "m" object of a fresh pick_release, or an empty object.
  qv::Json meta(std::string_view asset_id) const;

  // The live manifest in use with every loaded part merged in; empty when none.
  const qv::Json& manifest() const { return _manifest; }
  // The normalised head of `manifest`: exactly "n", "file" and "parts"; empty when none.
  const qv::Json& head() const { return _head; }

  const std::vector<std::string>& review_ids() const { return _review_ids; }
  void set_review_ids(std::vector<std::string> ids) { _review_ids = std::move(ids); }
  // Set before the first `ensure`: `ensure` then loads nothing. `http_get` and `fetch_file` work either way.
  bool offline() const { return _offline; }
  void set_offline(bool on) { _offline = on; }

  // Emitted when `ensure` finishes and each time a part load ends.
  qv::Signal<> ready_signal;

  // ---- transfer

  // One GET with no header but "Cache-Control: no-cache" when asked. A body past max_bytes (after gzip
  // decoding) stops the transfer and fails it.
  qv::Task<FetchResult> http_get(std::string url, double timeout_s = DEFAULT_TIMEOUT_S,
                                 NoCache no_cache = NoCache::No,
                                 std::size_t max_bytes = live_format::MAX_FILE_BYTES);
  // The file's bytes, or "" on any failure. A URL ending in "/f/<sha256>.<ext>" is answered from the cache
  // when the cached copy still has that hash, else downloaded, and its bytes are given (and cached) only when
  // their hash is the one in the URL. Any other URL is fetched and given as it comes, never cached.
  // With `mock_fetch` set, its answer is given instead, with neither cache nor network.
  qv::Task<std::string> fetch_file(std::string url);
  static std::string sha256_hex(std::string_view bytes);

  // The checks every head and manifest passes, from the network or the cache: the head in normalised form,
  // and the manifest (or part) named `name` under head number `n`; nullopt for one that is refused.
  static std::optional<qv::Json> check_head(std::string_view bytes);
  static std::optional<qv::Json> check_manifest(std::string_view bytes, std::string_view name,
                                                std::int64_t n);

  // Takes `manifest` as it is (no check) and makes the node ready and offline: `ensure` and `ensure_part`
  // return at once while `url`, `pick_release` and the rest answer from it.
  void inject(qv::Json manifest);

  // A developer hook: when set, `fetch_file` answers every non-empty URL from it.
  std::function<std::string(const std::string& url)> mock_fetch;

  // Process-wide: when not empty, this origin replaces CDN in the file URLs of every Live (head and
  // manifests are not affected).
  static void set_cdn_override(std::string origin);
  static std::string cdn_override();
  // Test hook, process-wide: the head's URL and the origin that manifest names are joined to, in place of
  // CDN's; empty strings restore CDN.
  static void set_content_host_for_testing(std::string head_url, std::string manifest_origin);

  // What this node's requests use for trust, proxy and redirects, as read from the environment.
  const qv::net::WorkerSettings& network_settings() const { return _network; }
  // The reading of "QV_CA_BUNDLE" and "QV_HTTPS_PROXY" (nullopt: unset).
  static qv::net::WorkerSettings network_settings_from(const std::optional<std::string>& ca_bundle,
                                                       const std::optional<std::string>& https_proxy);

  std::string log_tag() const override { return "live"; }

 private:
  enum class PartState { Loading, Ok, Fail };

  qv::Task<std::optional<qv::Json>> load_manifest_file(std::string name, std::int64_t n);
  bool take_cached_manifest();
  void merge_part(const qv::Json& part);
  void finish_ensure();
  qv::net::HttpWorker* worker();

  qv::Json _manifest = qv::Json::object();
  qv::Json _head = qv::Json::object();
  std::vector<std::string> _review_ids;
  bool _offline = false;
  bool _started = false;
  bool _ready = false;
  // Counts injections, so that a load that was under way when a manifest was injected leaves it alone.
  std::uint64_t _generation = 0;
  std::map<std::string, qv::Json, std::less<>> _picked;
  std::map<std::string, PartState, std::less<>> _parts;

  qv::net::WorkerSettings _network;
  std::unique_ptr<qv::net::HttpWorker> _worker;
  qv::Weak<qv::SceneTree> _worker_tree;
};

}  // namespace qavrin
