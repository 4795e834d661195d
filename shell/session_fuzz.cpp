// The files of the user-data folder that ConfigFile reads: "session.cfg" through a Session joining the tree,
// "prefs.cfg" and "captions.cfg" through PrefFile. What a session takes from its file (the device id, the
// saved accounts, the guest identity) must be what the next session reads back after any rewrite.
#include <cstdint>
#include <memory>
#include <string>

#include "engine/core/scene_tree.h"
#include "engine/io/user_data.h"
#include "fuzz/fuzz_support.h"
#include "shell/captions.h"
#include "shell/pref_file.h"
#include "shell/session.h"
#include "shell/settings/prefs.h"

using qavrin::Session;

namespace {

qv::SceneTree& tree() {
  static qv::SceneTree* t = new qv::SceneTree();
  return *t;
}

struct Seen {
  std::string dv, gpid, gtok, dpid, dtok;
  std::int64_t gat = 0;
  std::vector<qavrin::SavedAccount> saved;
};

Seen start_session() {
  Session* s = tree().root()->add_child(std::make_unique<Session>());
  Seen seen{s->dv(), s->gpid(), s->gtok(), s->dpid(), s->dtok(), s->gat(), s->saved()};
  QV_FUZZ_CHECK(seen.dv.size() == 32);
  tree().root()->remove_child(s);
  return seen;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  qv::fuzz::start();
  (void)tree();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text = qv::fuzz::as_text(data, size);
  std::error_code ec;
  std::filesystem::remove_all(qv::io::user_data_dir(), ec);
  qv::fuzz::put_file(qv::io::user_path(Session::FILE_NAME), text);
  const Seen first = start_session();
  const Seen second = start_session();
  QV_FUZZ_CHECK(second.dv == first.dv);
  QV_FUZZ_CHECK(second.saved == first.saved);
  if (!first.gpid.empty() && !first.gtok.empty()) {
    QV_FUZZ_CHECK(second.gpid == first.gpid && second.gtok == first.gtok && second.gat == first.gat);
  }
  if (!first.dpid.empty() && !first.dtok.empty()) {
    QV_FUZZ_CHECK(second.dpid == first.dpid && second.dtok == first.dtok);
  }

  for (std::string_view name : {qavrin::Captions::FILE_NAME, qavrin::Prefs::FILE_NAME}) {
    qv::fuzz::put_file(qv::io::user_path(name), text);
    (void)qavrin::PrefFile::read(name);
    (void)qavrin::PrefFile::flag(name, "c", "on", true);
    // A write keeps the file readable and the value set, whatever the file held before.
    QV_FUZZ_CHECK(qavrin::PrefFile::set(name, "c", "on", false));
    QV_FUZZ_CHECK(!qavrin::PrefFile::flag(name, "c", "on", true));
  }
  return 0;
}
