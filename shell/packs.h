// Packs: the pack store. Games, worlds and the shared kit arrive as pack files that the server lists in its
// update manifest; Packs downloads them into the user-data folder "packs", checks them (SHA-256 and the
// engine in the header) and mounts them over the app's own files, "kit" first.
//
// Four moments: preboot() before the Shell exists (manifest within 4 s, each changed pack within 20 s);
// apply_cached() mounting what is stored; refresh() later, which stores changed packs for the next start; and
// ensure(), which makes one game openable now.
//
// NOTE: a pack mounted in this run is never changed under the app. A download goes to "incoming-<id>.pck" and
// is renamed over the stored file; the mounted source keeps its own descriptor of the old file, so it stays
// readable until the next start mounts the new one (pending_update() names those packs).
//
// Folder "packs": "<id>.pck" per stored pack, "incoming-<id>.pck" while downloading, "state.json" (the pack
// state: id -> {"v", "sha", "file"}), "update.json" (the last valid manifest) and "apk.txt" (the build number
// that filled the folder; when it is missing or differs, every pack file and the state are deleted).
#pragma once

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/core/json.h"
#include "engine/core/node.h"
#include "engine/core/signal.h"
#include "engine/core/task.h"
#include "engine/io/app_files.h"
#include "shell/net.h"
#include "shell/services.h"

namespace qavrin {

class Packs : public qv::Node {
 public:
  static constexpr double PREBOOT_MANIFEST_S = 4.0;
  static constexpr double PREBOOT_PACK_S = 20.0;
  static constexpr double REFRESH_MANIFEST_S = 20.0;
  static constexpr double PACK_S = 120.0;

  // Mounts into `files` (the app's files unless a test gives its own).
  explicit Packs(qv::io::AppFiles& files = qv::io::app_files());
  ~Packs() override;

  // The requests Packs makes, as Net makes them, and where the app path is. set_services() fills it from a
  // Net; a test may give its own. Empty functions mean no network.
  struct Transport {
    std::function<std::string()> app_url;
    std::function<qv::Task<Net::Bytes>(std::string url, Approval approval, double timeout_s)> get_bytes;
    std::function<qv::Task<int>(std::string url, std::string path, Approval approval, double timeout_s)>
        download;
  };
  // Its net: Boot's short-lived Net during the pre-boot, then the Shell's. A null net for none.
  void set_services(const Services& services);
  void set_transport(Transport transport);
  bool has_net() const { return static_cast<bool>(_transport.get_bytes); }

  // Mounts the stored packs in mount order (unless the saved manifest asks for a newer build); returns how
  // many mounted. Call once at start, after preboot().
  int apply_cached();
  // Brings the stored packs up to date before the Shell exists. Mounts nothing. Returns at once on the web
  // build or without a Net.
  qv::Task<> preboot(double limit_s = PREBOOT_MANIFEST_S);
  // Fetches the manifest again (with the download approval) and stores changed packs for the next start. A
  // call while one runs starts nothing and returns when that one ends.
  qv::Task<> refresh();
  // Makes the game `id` openable: built in or mounted already, else stored (downloaded if need be) and
  // mounted now. True when its pack info is readable afterwards.
  qv::Task<bool> ensure(std::string id);
  // Mounts the stored pack of `id`; false (and a warning) when it is missing, of another engine, fails its
  // SHA-256 (the file and its state are deleted) or cannot be read. The self-check calls it too.
  bool _load_pck(const std::string& id);
  // Puts `entry` ({"v", "sha", "file"}) into the pack state under `id` and saves it: the self-check's way to
  // plant a pack. Refused, changing nothing, for an unusable id or a "file" that is not a plain file name.
  bool _add_state_entry(const std::string& id, qv::Json entry);
  // A pack state entry's "file": a plain name, never a path (no "/", "\\" or ".."); an absent "file" counts
  // as plain, since the stored file is named by the id.
  static bool is_plain_file_entry(const qv::Json& entry);

  // The pack's "pack.json" under games/<id>/, else worlds/<id>/; an empty object when there is none.
  qv::Json game_info(std::string_view id) const;
  // In the pack state, or its pack info is readable.
  bool is_cached(std::string_view id) const;
  // [{"id", "name"}]: the manifest's games in its order, then game folders of the app's files not listed yet.
  qv::Json games() const;
  // Stored packs that differ from what this run mounted (and that would mount: their header passes), in the
  // pack state's order.
  std::vector<std::string> pending_update() const;
  // "גרסה 0.9 · kit 1a2b3c4d · לבה APK · אי APK": the first 8 digits of each mounted pack's SHA-256.
  std::string version_text() const;

  // The last valid manifest; an empty object until one is known.
  const qv::Json& manifest() const { return _manifest; }
  // The pack state, as saved in "state.json".
  const qv::Json& cached() const { return _cached; }
  // The ids mounted in this run, in mount order.
  const std::vector<std::string>& loaded() const { return _loaded; }
  bool is_loaded(std::string_view id) const;
  // The pack state's "sha" of `id` when it was mounted; "" when it is not mounted.
  std::string loaded_sha(std::string_view id) const;
  // Set once a manifest asks for a newer build (nothing is then mounted at start or downloaded).
  bool apk_blocked() const { return _apk_blocked; }
  // Set once a refreshed manifest names another engine (nothing is then downloaded).
  bool engine_blocked() const { return _engine_blocked; }
  bool is_refreshing() const { return _refreshing; }

  // Not empty and without "/", "\" or "..": any other id is never available and touches no file.
  static bool is_usable_id(std::string_view id);
  // The user-data folder "packs".
  static std::filesystem::path folder();
  static std::filesystem::path stored_path(std::string_view id);
  // Sorted for mounting: "kit" first, then the rest by id.
  static std::vector<std::string> mount_order(std::vector<std::string> ids);
  // Whether a file's header carries the pack magic and this build's engine version.
  static bool passes_header(const std::filesystem::path& path);

  // (text, url): the server has a newer build of the app.
  qv::Signal<std::string, std::string> notice;
  // A valid manifest arrived in a refresh.
  qv::Signal<> changed;

 private:
  struct Download;
  class DownloadGuard;
  class RefreshGuard;

  // Downloads and checks the pack of `id` named by the current manifest, and stores it; shares a download of
  // the same id already under way.
  qv::Task<bool> _fetch(std::string id, double timeout_s, Approval approval);
  bool _needs_update(const std::string& id) const;
  const qv::Json* _entry(std::string_view id) const;
  std::string _app_url() const;
  void _emit_notice();

  void _guard_build_number();
  void _read_state();
  void _save_state();
  void _save_manifest();
  bool _is_stored(const std::string& id) const;

  qv::io::AppFiles& _files;
  Transport _transport;
  qv::Json _manifest = qv::Json::object();
  qv::Json _cached = qv::Json::object();
  std::vector<std::string> _loaded;
  std::map<std::string, std::string, std::less<>> _loaded_sha;
  std::map<std::string, std::shared_ptr<Download>, std::less<>> _downloads;
  bool _apk_blocked = false;
  bool _engine_blocked = false;
  bool _refreshing = false;
  qv::Signal<> _refresh_done;
};

}  // namespace qavrin
