#include "shell/packs.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <system_error>

#include <fmt/format.h>

#include "engine/core/log.h"
#include "engine/io/files.h"
#include "engine/io/json_util.h"
#include "engine/io/pack.h"
#include "engine/io/sha256.h"
#include "engine/io/user_data.h"
#include "engine/net/url.h"
#include "engine/os/features.h"
#include "shell/config.h"

namespace qavrin {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view TAG = "update";
constexpr std::string_view NOTICE_TEXT = "יש גרסה חדשה של האפליקציה";
constexpr std::size_t MANIFEST_CAP = 1u << 20;
constexpr std::size_t STATE_CAP = 1u << 20;

// The labels of the version line, in its order.
constexpr std::pair<std::string_view, std::string_view> VERSION_ITEMS[] = {
    {"kit", "kit"}, {"lava", "לבה"}, {"start", "אי"}};

bool is_plain_file_name(std::string_view name) {
  if (name.empty() || name == "." || name.find("..") != std::string_view::npos) return false;
  return std::none_of(name.begin(), name.end(), [](char c) {
    auto u = static_cast<unsigned char>(c);
    return c == '/' || c == '\\' || u < 0x20 || u == 0x7f;
  });
}

bool is_sha256_hex(std::string_view text) {
  return text.size() == 64 && std::all_of(text.begin(), text.end(), [](char c) {
           return std::isxdigit(static_cast<unsigned char>(c));
         });
}

std::string lower(std::string text) {
  for (char& c : text)
    c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

bool is_valid_manifest(const qv::Json& manifest) {
  return manifest.is_object() && manifest.contains("packs") && manifest["packs"].is_object();
}

qv::Json parse_manifest(std::string_view bytes) {
  auto parsed = qv::io::parse_json(bytes, {.max_bytes = MANIFEST_CAP, .max_depth = 32});
  return parsed && is_valid_manifest(*parsed) ? std::move(*parsed) : qv::Json();
}

int min_apk_of(const qv::Json& manifest) {
  return qv::io::to_int(qv::io::get_path(manifest, "min_apk"), 1);
}

std::string engine_of(const qv::Json& manifest) {
  const qv::Json& engine = qv::io::get_path(manifest, "engine");
  return engine.is_null() ? std::string(Config::ENGINE) : qv::io::to_text(engine);
}

int place_of(std::string_view id) {
  return id == "kit" ? 0 : 99;
}

// Flushes a finished download to disk before it is renamed into place, so a power cut never leaves a stored
// pack whose name is new and whose bytes are not.
void sync_file(const fs::path& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
}

void remove_quietly(const fs::path& path) {
  std::error_code ec;
  fs::remove(path, ec);
}

// The JSON in a file, or null when it is missing, too long or not JSON.
qv::Json read_json_file(const fs::path& path, std::size_t cap) {
  auto text = qv::io::read_file(path, cap);
  if (!text) return {};
  auto parsed = qv::io::parse_json(*text, {.max_bytes = cap, .max_depth = 32});
  return parsed ? std::move(*parsed) : qv::Json();
}

}  // namespace

// One download under way, which a second caller for the same id awaits instead of starting its own.
struct Packs::Download {
  std::string sha;  // the manifest's SHA-256 that it fetches
  qv::Signal<bool> done;
};

// Registers a download for its lifetime. NOTE: it also runs when the coroutine is cancelled (its frame is
// destroyed), possibly after Packs is gone, so it reaches Packs only through a Weak.
class Packs::DownloadGuard {
 public:
  DownloadGuard(Packs& packs, std::string id, std::string sha)
      : _packs(&packs), _id(std::move(id)), _download(std::make_shared<Download>()) {
    _download->sha = std::move(sha);
    packs._downloads[_id] = _download;
  }
  ~DownloadGuard() {
    if (Packs* packs = _packs.get()) {
      auto it = packs->_downloads.find(_id);
      if (it != packs->_downloads.end() && it->second == _download) packs->_downloads.erase(it);
    }
    _download->done.emit(_ok);
  }
  DownloadGuard(const DownloadGuard&) = delete;
  DownloadGuard& operator=(const DownloadGuard&) = delete;

  void succeed() { _ok = true; }

 private:
  qv::Weak<Packs> _packs;
  std::string _id;
  std::shared_ptr<Download> _download;
  bool _ok = false;
};

class Packs::RefreshGuard {
 public:
  explicit RefreshGuard(Packs& packs) : _packs(&packs) { packs._refreshing = true; }
  ~RefreshGuard() {
    if (Packs* packs = _packs.get()) {
      packs->_refreshing = false;
      packs->_refresh_done.emit();
    }
  }
  RefreshGuard(const RefreshGuard&) = delete;
  RefreshGuard& operator=(const RefreshGuard&) = delete;

 private:
  qv::Weak<Packs> _packs;
};

Packs::Packs(qv::io::AppFiles& files) : qv::Node("Packs"), _files(files) {}

Packs::~Packs() {
  expire();
}

void Packs::set_transport(Transport transport) {
  _transport = std::move(transport);
}

bool Packs::is_usable_id(std::string_view id) {
  return !id.empty() && id.find('/') == std::string_view::npos && id.find('\\') == std::string_view::npos &&
         id.find("..") == std::string_view::npos;
}

fs::path Packs::folder() {
  return qv::io::user_path("packs");
}

fs::path Packs::stored_path(std::string_view id) {
  return folder() / fmt::format("{}{}", id, qv::io::PACK_EXTENSION);
}

std::vector<std::string> Packs::mount_order(std::vector<std::string> ids) {
  std::sort(ids.begin(), ids.end(), [](const std::string& a, const std::string& b) {
    int pa = place_of(a), pb = place_of(b);
    return pa != pb ? pa < pb : a < b;
  });
  return ids;
}

bool Packs::passes_header(const fs::path& path) {
  auto header = qv::io::read_pack_header(path);
  return header && header->has_magic() && header->engine.text() == Config::ENGINE;
}

// ---- the pack folder

void Packs::_guard_build_number() {
  const fs::path dir = folder();
  const std::string build = std::to_string(Config::APK_VERSION);
  auto text = qv::io::read_file(dir / "apk.txt", 64);
  if (text) {
    std::string_view t = *text;
    while (!t.empty() && std::isspace(static_cast<unsigned char>(t.front())))
      t.remove_prefix(1);
    while (!t.empty() && std::isspace(static_cast<unsigned char>(t.back())))
      t.remove_suffix(1);
    if (t == build) return;
  }
  if (auto names = qv::io::list_folder(dir)) {
    for (const auto& name : *names) {
      if (name.ends_with(qv::io::PACK_EXTENSION)) remove_quietly(dir / name);
    }
  }
  remove_quietly(dir / "state.json");
  _cached = qv::Json::object();
  (void)qv::io::write_file_atomic(dir / "apk.txt", build);
}

void Packs::_read_state() {
  qv::Json state = read_json_file(folder() / "state.json", STATE_CAP);
  _cached = state.is_object() ? std::move(state) : qv::Json::object();
}

// A failed write is not reported: the old file stays whole (the write is atomic), and the next change writes
// again.
void Packs::_save_state() {
  (void)qv::io::write_file_atomic(folder() / "state.json", qv::io::dump_json(_cached, 2));
}

void Packs::_save_manifest() {
  (void)qv::io::write_file_atomic(folder() / "update.json", qv::io::dump_json(_manifest, 2));
}

// Listed in the pack state and holding at least a pack header. An empty, cut short or missing file, or a
// folder in its place, is not stored, so the next fetch heals it instead of every start going on without it;
// a header of another engine still counts, that pack is skipped but kept.
bool Packs::_is_stored(const std::string& id) const {
  std::error_code ec;
  const fs::path path = stored_path(id);
  return _cached.contains(id) && fs::is_regular_file(path, ec) && qv::io::read_pack_header(path).has_value();
}

const qv::Json* Packs::_entry(std::string_view id) const {
  const qv::Json& entry = qv::io::get_path(_manifest, "packs", id);
  return entry.is_object() && !entry.empty() ? &entry : nullptr;
}

bool Packs::_needs_update(const std::string& id) const {
  const qv::Json* entry = _entry(id);
  if (!entry || !is_usable_id(id)) return false;
  if (!_is_stored(id)) return true;
  return lower(qv::io::to_text(qv::io::get_path(_cached, id, "sha"))) !=
         lower(qv::io::to_text(qv::io::get_path(*entry, "sha256")));
}

std::string Packs::_app_url() const {
  return _transport.app_url ? _transport.app_url() : std::string();
}

void Packs::_emit_notice() {
  std::string apk = qv::io::to_text(qv::io::get_path(_manifest, "apk"));
  notice.emit(std::string(NOTICE_TEXT), _app_url() + apk);
}

// ---- mounting

int Packs::apply_cached() {
  (void)qv::io::make_folders(folder());
  _guard_build_number();
  _read_state();
  if (qv::Json saved = read_json_file(folder() / "update.json", MANIFEST_CAP); is_valid_manifest(saved)) {
    _manifest = std::move(saved);
    if (min_apk_of(_manifest) > Config::APK_VERSION) _apk_blocked = true;
  }
  if (_apk_blocked) return 0;
  std::vector<std::string> ids;
  for (const auto& [id, record] : _cached.items()) {
    if (is_usable_id(id)) ids.push_back(id);
  }
  int count = 0;
  for (const auto& id : mount_order(std::move(ids)))
    count += _load_pck(id) ? 1 : 0;
  return count;
}

bool Packs::is_plain_file_entry(const qv::Json& entry) {
  if (!entry.is_object() || !entry.contains("file")) return entry.is_object() || entry.is_null();
  const qv::Json& file = entry["file"];
  return file.is_string() && is_usable_id(file.get<std::string>());
}

bool Packs::_add_state_entry(const std::string& id, qv::Json entry) {
  if (!is_usable_id(id) || !entry.is_object() || !is_plain_file_entry(entry)) return false;
  _cached[id] = std::move(entry);
  _save_state();
  return true;
}

bool Packs::_load_pck(const std::string& id) {
  if (!is_usable_id(id)) return false;
  // An entry that names a path is no entry of ours: refused before any file or entry is touched.
  if (_cached.contains(id) && !is_plain_file_entry(_cached[id])) {
    qv::log_warning(TAG, "חבילה {}: שם הקובץ ברשימה אינו שם של קובץ, מדלגים", id);
    return false;
  }
  const fs::path path = stored_path(id);
  std::error_code ec;
  if (!fs::is_regular_file(path, ec)) return false;
  if (!passes_header(path)) {
    qv::log_warning(TAG, "חבילה {} נבנתה במנוע אחר, מדלגים", id);
    return false;
  }
  std::string want = lower(qv::io::to_text(qv::io::get_path(_cached, id, "sha")));
  if (!want.empty()) {
    auto have = qv::io::sha256_file_hex(path);
    if (!have || *have != want) {
      qv::log_warning(TAG, "חבילה {}: סכום הבדיקה של הקובץ לא תואם, נמחקה", id);
      remove_quietly(path);
      _cached.erase(id);
      _save_state();
      return false;
    }
  }
  auto source = qv::io::PackSource::open(path);
  if (!source) {
    qv::log_warning(TAG, "חבילה {}: הטעינה נכשלה", id);
    return false;
  }
  _files.mount(std::move(*source), id);
  if (!is_loaded(id)) _loaded.push_back(id);
  _loaded_sha[id] = want;
  return true;
}

// ---- network

qv::Task<> Packs::preboot(double limit_s) {
  if (qv::os::has_feature("web") || !has_net()) co_return;
  (void)qv::io::make_folders(folder());
  _guard_build_number();
  _read_state();

  Net::Bytes reply = co_await _transport.get_bytes(_app_url() + "update.json", Approval::No, limit_s);
  qv::Json manifest = reply.status == 200 ? parse_manifest(reply.bytes) : qv::Json();
  if (manifest.is_null()) co_return;
  _manifest = std::move(manifest);
  _save_manifest();
  if (min_apk_of(_manifest) > Config::APK_VERSION || engine_of(_manifest) != Config::ENGINE) co_return;

  std::vector<std::string> ids;
  for (const auto& [id, entry] : _manifest["packs"].items())
    ids.push_back(id);
  for (const auto& id : mount_order(std::move(ids))) {
    if (_needs_update(id)) co_await _fetch(id, PREBOOT_PACK_S, Approval::No);
  }
}

qv::Task<> Packs::refresh() {
  if (_refreshing) {
    co_await _refresh_done;
    co_return;
  }
  if (!has_net()) co_return;
  RefreshGuard guard(*this);

  Net::Bytes reply =
      co_await _transport.get_bytes(_app_url() + "update.json", Approval::Ask, REFRESH_MANIFEST_S);
  qv::Json manifest = reply.status == 200 ? parse_manifest(reply.bytes) : qv::Json();
  if (manifest.is_null()) co_return;
  _manifest = std::move(manifest);
  (void)qv::io::make_folders(folder());
  _save_manifest();

  if (min_apk_of(_manifest) > Config::APK_VERSION) {
    _apk_blocked = true;
    _emit_notice();
    changed.emit();
    co_return;
  }
  if (engine_of(_manifest) != Config::ENGINE) {
    _engine_blocked = true;
    _emit_notice();
    changed.emit();
    co_return;
  }
  changed.emit();

  const bool web = qv::os::has_feature("web");
  std::vector<std::string> ids;
  for (const auto& [id, entry] : _manifest["packs"].items())
    ids.push_back(id);
  for (const auto& id : ids) {
    // The web build keeps only what it already has up to date; a new game waits until it is opened.
    if (web && !_cached.contains(id)) continue;
    if (_needs_update(id)) co_await _fetch(id, PACK_S, Approval::Ask);
  }
}

qv::Task<bool> Packs::ensure(std::string id) {
  // The player sees only that the game did not open; whoever typed the id needs to know it was the id.
  if (!is_usable_id(id)) {
    qv::log_warning(TAG, "אין משחק בשם \"{}\" ברשימת החבילות", id);
    co_return false;
  }
  if (!game_info(id).empty()) co_return true;
  if (!_is_stored(id)) {
    if (_manifest.empty()) co_await refresh();
    // That refresh may have stored it already; a download of it that still runs is shared by _fetch.
    if (!_is_stored(id)) {
      if (!_manifest.empty() && !_entry(id)) {
        qv::log_warning(TAG, "אין משחק בשם \"{}\" ברשימת החבילות", id);
        co_return false;
      }
      // NOTE: not folded into the condition: GCC 12 mishandles a co_await inside `&&` (it crashed here).
      bool fetched = co_await _fetch(id, PACK_S, Approval::Ask);
      if (!fetched) co_return false;
    }
  }
  // NOTE: a pack mounted in this run is not mounted again: its newer stored copy waits for the next start.
  if (!is_loaded(id) && !_load_pck(id)) co_return false;
  co_return !game_info(id).empty();
}

qv::Task<bool> Packs::_fetch(std::string id, double timeout_s, Approval approval) {
  if (!is_usable_id(id) || _apk_blocked || _engine_blocked) co_return false;
  const qv::Json* entry = _entry(id);
  if (!entry) co_return false;
  const std::string pck = qv::io::to_text(qv::io::get_path(*entry, "pck"));
  const std::string sha = lower(qv::io::to_text(qv::io::get_path(*entry, "sha256")));
  if (!is_plain_file_name(pck) || !is_sha256_hex(sha)) {
    qv::log_warning(TAG, "חבילה {}: רשומה פסולה במניפסט, לא הורדה", id);
    co_return false;
  }
  // Copied now: the manifest may be replaced while the download runs.
  qv::Json record = {{"v", qv::io::to_int64(qv::io::get_path(*entry, "v"), 0)}, {"sha", sha}, {"file", pck}};

  // One download per id at a time; a caller who wants the same bytes shares the running one.
  for (;;) {
    auto it = _downloads.find(id);
    if (it == _downloads.end()) break;
    std::shared_ptr<Download> running = it->second;
    bool ok = co_await running->done;
    if (running->sha == sha) co_return ok;
  }
  if (!_transport.download) co_return false;

  DownloadGuard guard(*this, id, sha);
  (void)qv::io::make_folders(folder());
  const fs::path temp = folder() / fmt::format("incoming-{}{}", id, qv::io::PACK_EXTENSION);
  const std::string url = _app_url() + "packs/" + qv::net::encode_path_segment(pck);
  int status = co_await _transport.download(url, temp.string(), approval, timeout_s);
  if (status != 200) {
    remove_quietly(temp);
    qv::log_warning(TAG, "חבילה {}: ההורדה נכשלה ({})", id, status);
    co_return false;
  }
  // The table is read too: a pack the server built broken must not replace a good stored one.
  auto got = qv::io::sha256_file_hex(temp);
  if (!got || *got != sha || !passes_header(temp) || !qv::io::PackSource::open(temp)) {
    remove_quietly(temp);
    qv::log_warning(TAG, "חבילה {}: סכום הבדיקה או המנוע לא תואמים, נמחקה", id);
    co_return false;
  }
  sync_file(temp);
  // Renamed over the stored file in one step: a pack mounted from it keeps reading the old bytes (see
  // header).
  std::error_code ec;
  // A folder in the stored file's place would refuse the rename at every try.
  if (fs::is_directory(fs::symlink_status(stored_path(id), ec))) fs::remove_all(stored_path(id), ec);
  fs::rename(temp, stored_path(id), ec);
  if (ec) {
    remove_quietly(temp);
    qv::log_warning(TAG, "חבילה {}: הטעינה נכשלה", id);
    co_return false;
  }
  _cached[id] = std::move(record);
  _save_state();
  guard.succeed();
  co_return true;
}

// ---- what others read

qv::Json Packs::game_info(std::string_view id) const {
  if (!is_usable_id(id)) return qv::Json::object();
  for (std::string_view top : {"games", "worlds"}) {
    auto text = _files.read(fmt::format("{}/{}/pack.json", top, id));
    if (!text) continue;
    auto info = qv::io::parse_json(*text, {.max_bytes = MANIFEST_CAP, .max_depth = 32});
    if (info && info->is_object()) return std::move(*info);
  }
  return qv::Json::object();
}

bool Packs::is_cached(std::string_view id) const {
  if (!is_usable_id(id)) return false;
  return _cached.contains(id) || !game_info(id).empty();
}

qv::Json Packs::games() const {
  qv::Json list = qv::Json::array();
  auto listed = [&](std::string_view id) {
    return std::any_of(list.begin(), list.end(),
                       [&](const qv::Json& g) { return g.at("id") == std::string(id); });
  };
  const qv::Json& packs = qv::io::get_path(_manifest, "packs");
  if (packs.is_object()) {
    for (const auto& [id, entry] : packs.items()) {
      const qv::Json& game = qv::io::get_path(entry, "game");
      if (!is_usable_id(id) || !game.is_object() || listed(id)) continue;
      std::string name = qv::io::to_text(qv::io::get_path(game, "name"));
      list.push_back({{"id", id}, {"name", name.empty() ? id : name}});
    }
  }
  for (const auto& folder_name : _files.list("games").value_or(std::vector<std::string>{})) {
    if (!folder_name.ends_with('/')) continue;
    std::string id = folder_name.substr(0, folder_name.size() - 1);
    if (!is_usable_id(id) || listed(id)) continue;
    auto text = _files.read(fmt::format("games/{}/pack.json", id));
    auto info = text ? qv::io::parse_json(*text, {.max_bytes = MANIFEST_CAP, .max_depth = 32})
                     : qv::Result<qv::Json>(qv::Json());
    if (!info || !info->is_object()) continue;
    std::string name = qv::io::to_text(qv::io::get_path(*info, "name"));
    list.push_back({{"id", id}, {"name", name.empty() ? id : name}});
  }
  return list;
}

std::vector<std::string> Packs::pending_update() const {
  std::vector<std::string> ids;
  for (const auto& [id, record] : _cached.items()) {
    if (!is_usable_id(id)) continue;
    if (lower(qv::io::to_text(qv::io::get_path(record, "sha"))) == loaded_sha(id)) continue;
    // A stored pack that would not mount is no reason to reload.
    if (!passes_header(stored_path(id))) continue;
    ids.push_back(id);
  }
  return ids;
}

bool Packs::is_loaded(std::string_view id) const {
  return std::find(_loaded.begin(), _loaded.end(), id) != _loaded.end();
}

std::string Packs::loaded_sha(std::string_view id) const {
  auto it = _loaded_sha.find(id);
  return it == _loaded_sha.end() ? std::string() : it->second;
}

std::string Packs::version_text() const {
  std::string text = fmt::format("גרסה {}", Config::VERSION_NAME);
  for (const auto& [id, label] : VERSION_ITEMS) {
    std::string mark = is_loaded(id) ? loaded_sha(id).substr(0, 8) : "APK";
    text += fmt::format(" · {} {}", label, mark);
  }
  return text;
}

}  // namespace qavrin
