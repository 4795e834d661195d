// For the tests of the invitations overlay and the clan bar: the hub online on the test server's fixture
// world, the home on its layer with the clan bar on its screen, and the invitations on the layer above,
// keeping the party tickets it accepts.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "engine/core/json.h"
#include "engine/ui/canvas_layer.h"
#include "shell/clan_bar.h"
#include "shell/home.h"
#include "shell/invites.h"
#include "shell/test_social.h"

namespace qavrin::testing_invites {

class InvitesTest : public testing_social::SocialTest {
 protected:
  static constexpr int HOME_LAYER = 5;
  static constexpr int INVITES_LAYER = 100;

  // Online, then the home, its clan bar and the invitations; `game_names` names the games on the cards
  // (without it a card shows the game's id).
  void open(Invites::GameNames game_names = {}) {
    go_online();
    if (HasFatalFailure()) return;
    home = add(std::make_unique<Home>(), add(std::make_unique<qv::ui::CanvasLayer>(HOME_LAYER)));
    auto made_bar = std::make_unique<ClanBar>();
    made_bar->setup(hub, kid, home);
    bar = home->screen()->add_child(std::move(made_bar));
    auto made = std::make_unique<Invites>();
    made->set_services({.hub = hub});
    made->set_game_names(std::move(game_names));
    invites = add(std::move(made), add(std::make_unique<qv::ui::CanvasLayer>(INVITES_LAYER)));
    invites->accepted.connect(*invites, [this](const qv::Json& ticket) { tickets.push_back(ticket); });
    frames();
  }

  // The panel of the open card `tag`; null when there is none.
  qv::ui::Control* card(const std::string& tag) const {
    auto it = invites->_cards().find(tag);
    return it == invites->_cards().end() ? nullptr : it->second.card.get();
  }

  Home* home = nullptr;
  ClanBar* bar = nullptr;
  Invites* invites = nullptr;
  // The party tickets the overlay accepted, oldest first.
  std::vector<qv::Json> tickets;
};

}  // namespace qavrin::testing_invites
