// The update reload under the avatar editor, against the real server: the editor's change reaches the hub
// before the old Shell closes its link, and the new Shell's hub brings it back.
#include <gtest/gtest.h>

#include <string>

#include "engine/io/config_file.h"
#include "engine/io/user_data.h"
#include "server/fixtures.h"
#include "shell/avatar/avatar_screen.h"
#include "shell/hub.h"
#include "shell/test_reload.h"

namespace qavrin {
namespace {

namespace fx = server::fixtures;
using testing_shell::ReloadTest;

TEST_F(ReloadTest, TheAvatarEditorsChangeIsSavedBeforeTheReload) {
  start_server();
  qv::io::ConfigFile file;
  file.set_value("acct", "pid", std::string(fx::WEBSITE_KID.pid));
  file.set_value("acct", "tok", std::string(fx::WEBSITE_KID.tok));
  (void)qv::io::make_folders(qv::io::user_path(""));
  ASSERT_TRUE(file.save(qv::io::user_path("session.cfg"), 0600).has_value());
  boot();
  ASSERT_TRUE(wait([&] { return shell->hub()->status() == HubStatus::Online && shell->hub()->me_ok(); }));
  const std::string before = shell->hub()->me_data().value("hs", "");
  const std::string hair = before == "ponytail" ? "short" : "ponytail";

  shell->open_avatar();
  ASSERT_NE(shell->avatar_screen(), nullptr);
  ASSERT_TRUE(shell->avatar_screen()->model().set_hair(hair));
  publish_update(1);
  resume(16.0);
  ASSERT_EQ(boots, 2) << "the hub took the change, so nothing held the reload";
  EXPECT_EQ(shell->avatar_screen(), nullptr);

  ASSERT_TRUE(wait([&] { return shell->hub()->status() == HubStatus::Online && shell->hub()->me_ok(); }));
  EXPECT_EQ(shell->hub()->me_data().value("hs", ""), hair);
}

}  // namespace
}  // namespace qavrin
