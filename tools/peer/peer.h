// The pieces of qavrin-peer, the outside driver of the app's live checks: it plays the other children (B and
// C) on a real server as further devices would, over the same hub protocol as the app (kit/hub_protocol.h),
// and runs the app itself, reading its standard output line by line for the phase markers.
//
// Everything here is synchronous and polled: a driver loop polls the app's output and every child's hub
// socket, a few milliseconds apart, and no call blocks for longer than its own time limit.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/core/error.h"
#include "engine/core/json.h"
#include "engine/net/web_socket.h"

namespace qavrin::peer {

using Clock = std::chrono::steady_clock;

// The server the children and the app talk to: "http://host:port" (https is not spoken by the driver).
struct Server {
  std::string base;
  std::string host;
  int port = 0;

  static qv::Result<Server> parse(std::string_view base);
  // One JSON POST below the base, answered within 15 s; {"ok": false, "error": "net"} without an answer,
  // {"ok": false, "error": "server"} when the answer is not a JSON object.
  qv::Json post(std::string_view path, const qv::Json& body) const;
};

// One child's link to the family hub.
class HubPeer {
 public:
  HubPeer(const Server& server, std::string label);

  // Opens the socket and sends the join of `pid` with `tok`; false when the socket did not open within 10 s.
  bool join(const std::string& pid, const std::string& tok);
  // The one-shot guest creation: a fresh id and the hub's token for it; nothing when none came within 10 s.
  std::optional<std::pair<std::string, std::string>> make_guest();

  // Moves the socket on, keeps it alive, and queues what came.
  void poll();
  bool send(const qv::Json& message);
  // The oldest message not yet taken.
  std::optional<qv::Json> next();
  // Polls until a message of `type` comes; the messages before it are dropped.
  std::optional<qv::Json> wait_for(std::string_view type, std::chrono::milliseconds limit);

  bool is_open() const;
  const std::string& pid() const { return _pid; }
  const std::string& label() const { return _label; }

 private:
  bool _open(std::chrono::milliseconds limit);

  const Server& _server;
  std::string _label;
  std::string _pid;
  std::unique_ptr<qv::net::WebSocket> _socket;
  std::deque<qv::Json> _inbox;
  Clock::time_point _last_ping{};
};

// A kid account of the server: its id, its token and its name.
struct Account {
  std::string pid;
  std::string tok;
  std::string name;
};

// A new account opened from a new guest identity with `name` and a password; the server must let a new guest
// open one (qavrin-server --guest-min-age=0). The reason when it did not.
qv::Result<Account> open_account(const Server& server, std::string name);
// A name of Hebrew letters and digits that no earlier run chose: `stem` and five random digits.
std::string fresh_name(std::string_view stem);
// A one-time website code of the account, as a child types it on another device.
qv::Result<std::string> typed_code(const Server& server, const Account& account);

// Accounts kept in a file for a later run, readable by its owner only (they carry tokens), one per line:
// label, id, token and name separated by tabs.
qv::Result<void> save_accounts(const std::string& path,
                               const std::vector<std::pair<std::string, Account>>& rows);
qv::Result<std::vector<std::pair<std::string, Account>>> load_accounts(const std::string& path);

// The app, run with `args` (args[0] its path) and `env` added to the driver's own environment; its standard
// output is read here, its standard error goes to the driver's.
class AppProcess {
 public:
  static qv::Result<std::unique_ptr<AppProcess>> start(std::vector<std::string> args,
                                                       std::vector<std::string> env);
  ~AppProcess();
  AppProcess(const AppProcess&) = delete;
  AppProcess& operator=(const AppProcess&) = delete;

  // Whole lines that came since the last call, without their line ends; reads without waiting.
  std::vector<std::string> lines();
  // The exit code once the app has ended (128 plus the signal when a signal ended it); nothing while it runs.
  std::optional<int> exit_code();
  // Ends the app (SIGTERM, then SIGKILL after 5 s) and returns its exit code.
  int stop();

 private:
  AppProcess() = default;

  pid_t _pid = -1;
  int _out = -1;
  std::string _partial;
  std::optional<int> _code;
};

// A line of the live checks' own output: the text after "[live] ", or nothing for another line.
std::optional<std::string_view> live_line(std::string_view line);

}  // namespace qavrin::peer
