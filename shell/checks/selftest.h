// Selftest: the shell's self-check ("--shelltest"). One long sequence drives the whole running app against
// the test server of `qavrin-server --test-server` the way a child would: guest identity and home, sign-in
// with the parents' approval, codes, the hub of the website-code account, lumi, voice, captions and text
// corrections, sounds, invitations, the hub's reconnection, the home tiles and the web view, packs and a
// damaged pack, the lava game with its party screens and a caption over its lobby, and a replaced hub, with
// model checks of the party kit and the lava kit first.
//
// The fixtures (names, passwords, codes, ids) are the server's own (server/fixtures.h), so both sides agree.
// The run starts on an empty user-data folder; a second run needs an empty one again.
#pragma once

#include <string>

#include "engine/core/json.h"
#include "shell/checks/check_node.h"

namespace qavrin {

class Friends;
namespace lava {
class Game;
struct CourseData;
}  // namespace lava

class Selftest : public CheckNode {
 public:
  Selftest() : CheckNode("Selftest", SHELL_TEST) {}

  // The account token as saved on the device ("tok" of section "acct" of session.cfg); empty when the file
  // cannot be read or has none.
  static std::string _saved_tok();
  // Whether the hub's clan record has `pid` as its leader.
  bool hub_lead_is(const std::string& pid) const;

 protected:
  qv::Task<> _run() override;

 private:
  // Model checks: fresh objects, no server, no waits.
  void _lobby_model_checks();
  void _lava_checks();
  void _party_settings_checks();
  void _doll_bodies_checks();

  // Sub-checks of screens.
  qv::Task<> _usermenu_checks();
  qv::Task<> _newuser_checks();
  qv::Task<> _avatar_checks();
  qv::Task<> _friends_checks();
  qv::Task<> _lava_open_checks();
  qv::Task<> _lava_play_checks();
  qv::Task<> _lava_game_checks();
  void _course_scene_checks(const lava::CourseData& data);
  void _rising_lava_checks();
  qv::Task<> _caption_over_lobby();
  qv::Task<> _lod_checks();
  lava::Game* _lava() const;
  qv::Task<> _clan_checks();
  qv::Task<> _group_checks();
  // The open friends screen, its open dialog, and whether every button of that dialog carries a word.
  Friends* _friends() const;
  qv::Node* _dialog() const;
  bool _dialog_words_ok() const;

  // The main sequence, phase by phase.
  qv::Task<> _guest_and_home();
  qv::Task<> _sign_in_and_out();
  qv::Task<> _codes();
  qv::Task<> _website_hub();
  qv::Task<> _lumi_and_voice();
  qv::Task<> _captions_checks();
  void _sound_checks();
  qv::Task<> _invites_and_reconnect();
  qv::Task<> _tiles_and_web();
  qv::Task<> _preboot_checks();
  qv::Task<> _pack_checks();
  qv::Task<> _replaced_and_out();

  // The test server's record ("/__stats"); an empty object when it cannot be read.
  qv::Task<qv::Json> _record();
  // Whether the record's "soc" holds a message of type `t` whose fields include `fields`.
  static bool has_soc(const qv::Json& record, const std::string& t, const qv::Json& fields);

  std::string _guest_id;
};

}  // namespace qavrin
