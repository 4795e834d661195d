// HubWorld: the family hub's social side. It keeps one social world per identity (the website-code account's
// fixture world, a plain world for every other account and guest) and the one live connection of each
// identity, answers the hub messages of the app with the reactions of the test hub, and lets the control
// routes make things happen on a connection.
//
// On the app's server the hub world hands every message of a joined identity to SocialRules, the real social
// world between accounts kept in a SocialBook; the test server has none and answers from the fixture worlds.
//
// A connection is a HubLink: the socket session that owns it sends and closes through it, so that a reaction
// or a control route can push a message to a socket whose coroutine is busy reading.
//
// Rules that hold throughout:
// - One connection per identity: a second good join of the same id sends "err" "replaced" on the first, which
//   from then on is answered by nobody.
// - A message that fails its checks (an unknown "t", a field of the wrong type) is ignored and logged by type
//   only; nothing a connection sends ever closes another connection.
// - Worlds live for the run: a dropped and re-joined connection finds its world as it left it.
//
// NOTE: not thread-safe; the server runs every session and route on one thread.
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/core/json.h"
#include "server/social_rules.h"

namespace qavrin::server {

class PartyRooms;
class Store;

class HubLink {
 public:
  virtual ~HubLink() = default;
  // Queues one text message; messages go out in the order queued.
  virtual void send(std::string text) = 0;
  // The same for a binary message (only the tests' raw frames are binary).
  virtual void send_binary(std::string bytes) = 0;
  // Closes with `code` once what is queued went out; later sends are dropped.
  virtual void close(int code) = 0;
};

struct SocialWorld {
  qv::Json me = qv::Json::object();
  qv::Json members = qv::Json::array();
  qv::Json groups = qv::Json::array();
  // The friends info without its "t": "un", "nm", "pn", "pins", "rj".
  qv::Json info = qv::Json::object();
  int bal = 0;
  int hd = 0;
  // {"lead", "ms", "inv", "max"}; "lead" empty outside a clan.
  qv::Json clan = qv::Json::object();
  // Game invitations of the control routes: party room id to whether the card is small ("soft").
  std::map<std::string, bool, std::less<>> game_invites;
  // Group invitations of the control routes: group code to the group's kind.
  std::map<std::string, int, std::less<>> group_invites;
  bool is_account = false;
  int groups_made = 0;
};

class HubWorld final : public SocialOutbox {
 public:
  // The close code of "/__drop": the server going away, not the app's own 1000.
  static constexpr int DROP_CLOSE_CODE = 1001;
  // The close code of a join whose records could not be read (the store failed): a fault of the server's,
  // after which the app joins again with its back-off. "auth" instead would end its link for good.
  static constexpr int FAULT_CLOSE_CODE = 1011;

  // With `social`, the app's real social world kept there; without, the test server's fixture worlds.
  explicit HubWorld(Store& store, SocialBook* social = nullptr);
  ~HubWorld() override;
  HubWorld(const HubWorld&) = delete;
  HubWorld& operator=(const HubWorld&) = delete;

  // A hub join (not a guest creation): recorded in "joins", then the identity is checked. A good one makes
  // `link` the identity's connection and is answered with "me", the roster and the clan; a bad one with
  // "err" "auth"; one whose records cannot be read is closed with FAULT_CLOSE_CODE. Returns the id joined, or
  // nullopt.
  std::optional<std::string> join(const std::shared_ptr<HubLink>& link, const qv::Json& msg);
  // A message of a joined connection. Nothing when `link` is no longer the identity's connection.
  void handle(const std::string& id, const HubLink* link, const qv::Json& msg);
  // The connection ended; the identity's world stays.
  void leave(const std::string& id, const HubLink* link);

  // --- control routes: each acts on the connection of `to`, else on the most recent join still connected,
  // and is false when there is none.
  bool clan_join(std::optional<std::string_view> to, const std::string& player);
  bool clan_invite(std::optional<std::string_view> to, const std::string& from);
  bool group_invite(std::optional<std::string_view> to, const std::string& from);
  bool game_invite(std::optional<std::string_view> to, const std::string& s, bool soft);
  // Closes the socket without an error message; the identity's next join is accepted at once.
  bool drop(std::optional<std::string_view> to);
  // Sends "err" "replaced", as when the account signed in on another device.
  bool replace(std::optional<std::string_view> to);
  // Sends `data` exactly as given (a test of what the app does with broken frames).
  enum class Frame { Text, Binary };
  bool push_raw(std::optional<std::string_view> to, std::string data, Frame frame);

  int connection_count() const { return static_cast<int>(_links.size()); }
  // The app's server: game invitations open their rooms there.
  void set_party_rooms(PartyRooms* rooms);

  // SocialOutbox: a message to the identity's connection, if it has one.
  void push(const std::string& id, const qv::Json& msg) override { _push(id, msg); }
  bool is_online(std::string_view id) const override { return _links.find(id) != _links.end(); }

  // One reaction to a message of the app; the table of them is in hub_world.cpp.
  struct Context;
  using Reaction = void (HubWorld::*)(Context&);

 private:
  SocialWorld& _world_of(const std::string& id, const qv::Json& join);
  // The target of a control route: its id, or nullopt.
  std::optional<std::string> _target(std::optional<std::string_view> to) const;
  void _push(const std::string& id, const qv::Json& msg);
  void _forget(const std::string& id);

  void _send_roster(Context& c);
  void _send_info(Context& c);
  void _send_clan(Context& c);

  void _on_fnd(Context& c);
  void _on_fra(Context& c);
  void _on_frd(Context& c);
  void _on_frm(Context& c);
  void _on_fnr(Context& c);
  void _on_fnq(Context& c);
  void _on_fnp(Context& c);
  void _on_rpt(Context& c);
  void _on_blk(Context& c);
  void _on_ublk(Context& c);
  void _on_cnv(Context& c);
  void _on_cnk(Context& c);
  void _on_cnl(Context& c);
  void _on_cna(Context& c);
  void _on_gin(Context& c);
  void _on_gia(Context& c);
  void _on_fcg(Context& c);
  void _on_gja(Context& c);
  void _on_gjd(Context& c);
  void _on_gcreate(Context& c);
  void _on_gfs(Context& c);
  void _on_gfq(Context& c);
  void _on_gleave(Context& c);
  void _on_gdelete(Context& c);
  void _on_look(Context& c);
  void _on_ofs(Context& c);
  void _on_gvy(Context& c);
  void _on_walq(Context& c);
  void _on_fns(Context& c);
  void _on_nothing(Context& c);

  Store& _store;
  std::unique_ptr<SocialRules> _social;
  std::map<std::string, SocialWorld, std::less<>> _worlds;
  std::map<std::string, std::shared_ptr<HubLink>, std::less<>> _links;
  // Joined ids still connected, oldest join first.
  std::vector<std::string> _join_order;
};

}  // namespace qavrin::server
