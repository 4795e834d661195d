// Invites: the invitations that reach the child from the family hub, shown as timed cards over everything
// else (the Shell puts it on a canvas layer above the running game): game invitations (a large card, or a
// small one when the hub marks the invitation soft), group invitations and clan invitations. The child joins
// or declines each; a game invitation accepted in the last WAIT_S seconds hands its party ticket on through
// `accepted`, and the Shell opens that game with it.
//
// The overlay covers the whole screen but takes touches only on its cards. Each card is filed under a tag
// (a game card under its party room id "s", a group card under "grp_" + code + inviter id, a clan card under
// "clan_" + leader id); a tag names at most one open card, and an invitation for an open tag is ignored.
//
// NOTE: a card's life timer and a waiting entry's timer belong to that card or that entry: a timer that
// outlives its card (answered, withdrawn) never removes a newer card filed under the same tag, and an old
// waiting timer never drops a newer wait for the same room.
//
// An answer that the hub cannot take (it is offline) keeps a joining card open with "אין חיבור כרגע", so the
// child can try again while the card lives; a decline closes the card all the same. When the hub stops (the
// Shell stops it whenever the child changes or signs out) every card goes unanswered and no yes waits any
// more.
//
//   auto invites = std::make_unique<Invites>();
//   invites->set_services(services);
//   invites->set_game_names([this](const std::string& id) { return _game_name_of(id); });
//   invites->accepted.connect(*this, [this](const qv::Json& ticket) { _on_invite_ticket(ticket); });
//   layer->add_child(std::move(invites));
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/core/json.h"
#include "engine/core/signal.h"
#include "engine/core/timer.h"
#include "engine/ui/control.h"
#include "shell/hub.h"
#include "shell/services.h"

namespace qavrin {

// The bar of a large game card: full when the card appears, empty when its life ends.
class InviteBar : public qv::ui::Control {
 public:
  static constexpr float HEIGHT = 14;

  // `born_s`: the tree's real time at which the card appeared; `life_s` above 0.
  InviteBar(double born_s, double life_s);
  // 1 at birth, 0 once the life is over; 1 outside a tree.
  float fraction() const;

 protected:
  void draw(qv::render::Canvas& canvas) override;

 private:
  double _born_s;
  double _life_s;
};

class Invites : public qv::ui::Control {
 public:
  // A yes waits this long for its party ticket.
  static constexpr double WAIT_S = 6.0;
  // Every card's life is kept within these bounds, whatever "ms" the hub sent.
  static constexpr double MIN_LIFE_S = 1;
  static constexpr double MAX_LIFE_S = 600;
  // The answer times in milliseconds when an invitation has none.
  static constexpr int GAME_MS = 20000;
  static constexpr int GROUP_MS = 600000;
  static constexpr int CLAN_MS = 120000;
  // A small game card without an answer time; and a large one, which has no life of its own to show then.
  static constexpr double SMALL_NO_TIME_S = 90;
  static constexpr double LARGE_NO_TIME_S = GAME_MS / 1000.0;
  // Added to the answer time, so the hub withdraws a card before it runs out by itself.
  static constexpr double SMALL_GRACE_S = 3;
  static constexpr double GRACE_S = 2;
  static constexpr float EDGE = 16;  // from the top edge (small cards: from the bottom edge)

  static constexpr std::string_view GAME_TITLE = "מזמינים אותך למשחק!";
  static constexpr std::string_view SMALL_TITLE = "חבר מזמין אותך למשחק";
  static constexpr std::string_view GROUP_TITLE = "מזמינים אותך לקבוצה!";
  static constexpr std::string_view CLAN_TITLE = "מזמינים אותך לקלאן!";
  static constexpr std::string_view JOIN = "להצטרף";
  static constexpr std::string_view NOT_NOW = "לא עכשיו";

  enum class Kind { LargeGame, SmallGame, Group, Clan };

  // The life of a card of `kind` in seconds, from the invitation's "ms" field as it came (null when
  // missing), within MIN_LIFE_S..MAX_LIFE_S.
  static double life_s(Kind kind, const qv::Json& ms);

  // A game's pack id to the name the child reads.
  using GameNames = std::function<std::string(const std::string& id)>;

  struct Card {
    qv::Weak<qv::ui::Control> card;  // the card's panel
    std::string game;                // the game id of a game card; empty for the others
    Kind kind = Kind::LargeGame;
    double life_s = 0;
    qv::Weak<qv::ui::Control> holder;  // fills the overlay and holds the card alone
    qv::Weak<qv::Timer> life;
  };
  // The open cards in the order they came, oldest first, each found by its tag. Only a few are ever open at
  // once, so a scan does better than a second index that would have to be kept in step.
  class Cards {
   public:
    using Entry = std::pair<std::string, Card>;
    using const_iterator = std::vector<Entry>::const_iterator;

    const_iterator begin() const { return _entries.begin(); }
    const_iterator end() const { return _entries.end(); }
    std::size_t size() const { return _entries.size(); }
    bool empty() const { return _entries.empty(); }
    const_iterator find(std::string_view tag) const;
    bool contains(std::string_view tag) const { return find(tag) != end(); }
    // Throws std::out_of_range when no card has that tag.
    const Card& at(std::string_view tag) const;
    // The tags, oldest card first.
    std::vector<std::string> tags() const;

    Card* get(std::string_view tag);
    // Files `card` as the newest; a card already under `tag` goes first.
    void add(std::string tag, Card card);
    // Takes the card of `tag` out; false when none has it.
    bool take(std::string_view tag, Card& out);

   private:
    std::vector<Entry> _entries;
  };

  Invites();
  ~Invites() override;

  // Set before the overlay joins the tree; it reads the hub.
  void set_services(const Services& services);
  Hub* hub() const;
  // Without one, a card shows the game's id.
  void set_game_names(GameNames names);

  // The party ticket of an accepted game invitation that arrived within WAIT_S of the yes.
  qv::Signal<qv::Json> accepted;

  int open_count() const { return static_cast<int>(_cards_by_tag.size()); }
  // The open cards, oldest first.
  const Cards& _cards() const { return _cards_by_tag; }
  // Whether a yes for the party room `s` is waiting for its ticket.
  bool is_waiting(std::string_view s) const { return _waiting.contains(s); }

  // Answers the game invitation of party room `s` as its buttons do: a yes that the hub took waits WAIT_S for
  // the ticket (a second yes starts its own wait); a yes the hub could not take keeps the card with the
  // no-connection line; a no closes the card whatever happens to the answer.
  void _answer(const std::string& s, Answer answer);

 protected:
  void ready() override;

 private:
  struct Waiting {
    std::uint64_t gen = 0;
    qv::Weak<qv::Timer> timer;
  };

  void _on_invite(const qv::Json& msg);
  void _on_group_invite(const qv::Json& msg);
  void _on_clan_invite(const qv::Json& msg);
  void _on_ticket(const qv::Json& ticket);
  void _answer_group(const std::string& tag, const std::string& code, const std::string& inviter,
                     Answer answer);
  void _answer_clan(const std::string& tag, const std::string& lead, Answer answer);
  std::string _game_name(const std::string& id) const;
  // Files `card` (built for `entry.kind`) under `tag`, places it, plays the chime and starts its life.
  void _open(const std::string& tag, std::unique_ptr<qv::ui::Control> card, Card entry);
  // Frees the card of `tag` (at the end of the frame) and forgets the tag; nothing when none is open.
  void _remove(std::string_view tag);
  // Frees every card unanswered and drops every wait, with their timers.
  void _forget_all();
  // Shows the no-connection line on the card of `tag`.
  void _show_offline(std::string_view tag);

  qv::Weak<Hub> _hub;
  GameNames _game_names;
  Cards _cards_by_tag;
  std::map<std::string, Waiting, std::less<>> _waiting;
  std::uint64_t _wait_gen = 0;
};

}  // namespace qavrin
