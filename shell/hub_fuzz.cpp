// The hub client's frame handler: each input line is one text frame of the hub, fed to Hub::handle_frame as
// the link feeds it, and after each frame the social state is read the way the screens read it. Nothing a
// hub sends may throw out of the handler or the readers: the app has no one above them to catch it.
#include <cstdint>
#include <memory>
#include <string_view>

#include "engine/core/scene_tree.h"
#include "engine/io/user_data.h"
#include "fuzz/fuzz_support.h"
#include "shell/hub.h"
#include "shell/services.h"
#include "shell/session.h"

using qavrin::Hub;

namespace {

qv::SceneTree& tree() {
  static qv::SceneTree* t = new qv::SceneTree();
  return *t;
}

// Signed in as "me0000000001", so that what depends on the child's own id (its groups' requests, whether it
// leads the clan) is read too.
qavrin::Session* session() {
  static qavrin::Session* s = [] {
    qv::fuzz::put_file(qv::io::user_path(qavrin::Session::FILE_NAME),
                       "[device]\ndv=\"0123456789abcdef0123456789abcdef\"\n"
                       "[acct]\npid=\"me0000000001\"\ntok=\"t\"\n");
    return tree().root()->add_child(std::make_unique<qavrin::Session>());
  }();
  return s;
}

void read_state(const Hub& hub) {
  (void)hub.me_data().dump();
  (void)hub.members().dump();
  (void)hub.groups().dump();
  (void)hub.friends_info().dump();
  (void)hub.clan().dump();
  (void)hub.friend_code();
  (void)hub.lumi();
  (void)hub.lumi_locked();
  (void)hub.friends();
  (void)hub.friends_online();
  (void)hub.online_count();
  (void)hub.blocked();
  (void)hub.group_requests();
  (void)hub.social_badge();
  (void)hub.in_clan();
  (void)hub.clan_is_leader();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  qv::fuzz::start();
  QV_FUZZ_CHECK(session()->pid() == "me0000000001");
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto made = std::make_unique<Hub>();
  qavrin::Services services;
  services.session = qv::Weak<qavrin::Session>(session());
  made->set_services(services);
  Hub* hub = tree().root()->add_child(std::move(made));
  std::string_view input = qv::fuzz::as_text(data, size);
  while (!input.empty()) {
    hub->handle_frame(qv::fuzz::next_line(input));
    read_state(*hub);
  }
  hub->stop();
  read_state(*hub);
  tree().root()->remove_child(hub);
  return 0;
}
