// qavrin-peer: the outside driver of the app's live checks. It opens the accounts a check needs on a real
// server, plays the other children on the family hub, runs the app with the check's options and reacts to the
// phase markers on the app's standard output, which it passes on unchanged. Its exit code is the app's.
//
//   qavrin-peer friendslive --base=http://127.0.0.1:8480 -- build/app/qavrin
//   qavrin-peer prepare --base=... --accounts=FILE     (accounts for a later avatarlive or guestlive)
//   qavrin-peer guestlive --base=... --accounts=FILE -- build/app/qavrin
//
// The child A's token reaches the app in the environment variable QAVRIN_LIVE_TOK, never on its command line.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "engine/os/args.h"
#include "tools/peer/friends_peers.h"
#include "tools/peer/party_peers.h"
#include "tools/peer/peer.h"

namespace {

using namespace qavrin::peer;
using namespace std::chrono_literals;

constexpr std::string_view USAGE =
    "Usage: qavrin-peer MODE --base=URL [--accounts=FILE] [--limit=S] [-- APP [APP OPTIONS...]]\n"
    "\n"
    "Modes:\n"
    "  friendslive  open A, B and C, play B and C, run the app's friends live check as A\n"
    "  partylive    open A, B and C, play B and C in A's lava room, run the party live check as A (host)\n"
    "  avatarlive   run the app's avatar live check with the sign-in code of an unused account\n"
    "  guestlive    run the app's guest live check with the sign-in code of an unused account\n"
    "  prepare      open the accounts avatarlive and guestlive need and keep them in --accounts=FILE\n"
    "\n"
    "Opening accounts needs a server that lets a new guest open one (qavrin-server --guest-min-age=0);\n"
    "guestlive needs one that does not, so its accounts are prepared beforehand. --limit ends the app after\n"
    "S seconds (default 900).\n";

// The name that the app's guest check expects the server to hold as taken.
constexpr std::string_view TAKEN_NAME = "נועה";

int fail(const std::string& why) {
  std::fprintf(stderr, "[peer] %s\n", why.c_str());
  return 2;
}

// The app and its own options: everything after "--".
std::vector<std::string> app_command(int argc, char** argv) {
  std::vector<std::string> command;
  bool after = false;
  for (int i = 1; i < argc; ++i) {
    if (after) command.emplace_back(argv[i]);
    if (std::string_view(argv[i]) == "--") after = true;
  }
  return command;
}

// Runs the app until it ends or the limit passes, passing its lines on and each marker to `on_marker`.
template <class OnMarker, class Poll>
int run_app(std::vector<std::string> command, const Account* acting, double limit_s, OnMarker on_marker,
            Poll poll) {
  std::vector<std::string> env;
  if (acting) env.push_back("QAVRIN_LIVE_TOK=" + acting->tok);
  auto app = AppProcess::start(std::move(command), std::move(env));
  if (!app) return fail("the app did not start: " + app.error().message);
  const auto until =
      Clock::now() + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(limit_s));
  for (;;) {
    for (const std::string& line : (*app)->lines()) {
      std::fwrite(line.data(), 1, line.size(), stdout);
      std::fputc('\n', stdout);
      std::fflush(stdout);
      if (auto marker = live_line(line)) on_marker(*marker);
    }
    if (auto code = (*app)->exit_code()) {
      for (const std::string& line : (*app)->lines())
        std::printf("%s\n", line.c_str());
      return *code;
    }
    if (Clock::now() > until) {
      std::fprintf(stderr, "[peer] the app did not end within %.0f s; it is stopped\n", limit_s);
      (*app)->stop();
      return 1;
    }
    poll();
    std::this_thread::sleep_for(5ms);
  }
}

qv::Result<Account> account_from(const std::string& file, std::string_view label) {
  auto rows = load_accounts(file);
  if (!rows) return std::unexpected(rows.error());
  for (auto& [name, account] : *rows)
    if (name == label) return account;
  return qv::fail("no account " + std::string(label) + " in " + file);
}

}  // namespace

// The checks where the app is child A while the peer plays B and C: three new accounts, the peers' set-up,
// then the app with the check's flag, the base and what the peers add.
template <class Peers>
int run_with_peers(const Server& server, std::vector<std::string> command, std::string_view mode,
                   double limit_s) {
  auto a = open_account(server, fresh_name("אלף"));
  auto b = open_account(server, fresh_name("בית"));
  auto c = open_account(server, fresh_name("גימל"));
  if (!a || !b || !c) return fail("the accounts were not opened: " + (!a ? a : !b ? b : c).error().message);
  Peers peers(server, *a, *b, *c);
  if (auto ready = peers.prepare(); !ready) return fail(ready.error().message);
  command.push_back("--" + std::string(mode));
  command.push_back("--base=" + server.base);
  for (std::string& option : peers.app_args())
    command.push_back(std::move(option));
  return run_app(
      std::move(command), &peers.a(), limit_s, [&](std::string_view m) { peers.on_marker(m); },
      [&] { peers.poll(); });
}

int main(int argc, char** argv) {
  const qv::os::Args args = qv::os::Args::parse(argc, argv);
  const std::string mode = argc > 1 ? argv[1] : "";
  if (mode.empty() || args.has("help") || mode == "--help") {
    std::fputs(USAGE.data(), stdout);
    return mode.empty() ? 2 : 0;
  }
  auto server = Server::parse(args.value_or("base", "http://127.0.0.1:8480"));
  if (!server) return fail("--base: " + server.error().message);
  const std::string accounts = args.value_or("accounts", "");
  double limit_s = 900;
  if (auto limit = args.value("limit")) {
    char* end = nullptr;
    const std::string text(*limit);
    limit_s = std::strtod(text.c_str(), &end);
    if (end == text.c_str() || *end != '\0' || !(limit_s > 0) || limit_s > 86400)
      return fail("--limit wants seconds");
  }
  std::vector<std::string> command = app_command(argc, argv);
  if (mode != "prepare" && command.empty()) return fail("no app to run: give it after --");

  if (mode == "prepare") {
    if (accounts.empty()) return fail("prepare wants --accounts=FILE");
    // The taken name may be taken by an earlier run already, which is what the check wants.
    (void)open_account(*server, std::string(TAKEN_NAME));
    auto code_account = open_account(*server, fresh_name("קוד"));
    if (!code_account) return fail(code_account.error().message);
    if (auto saved = save_accounts(accounts, {{"code", *code_account}}); !saved)
      return fail(saved.error().message);
    std::fprintf(stderr, "[peer] the accounts are in %s\n", accounts.c_str());
    return 0;
  }

  if (mode == "friendslive") return run_with_peers<FriendsPeers>(*server, std::move(command), mode, limit_s);
  if (mode == "partylive") return run_with_peers<PartyPeers>(*server, std::move(command), mode, limit_s);

  if (mode == "avatarlive" || mode == "guestlive") {
    qv::Result<Account> account =
        accounts.empty() ? open_account(*server, fresh_name("קוד")) : account_from(accounts, "code");
    if (!account) return fail(account.error().message);
    if (mode == "guestlive" && accounts.empty()) (void)open_account(*server, std::string(TAKEN_NAME));
    auto code = typed_code(*server, *account);
    if (!code) return fail(code.error().message);
    command.push_back("--" + mode);
    command.push_back("--base=" + server->base);
    command.push_back("--code=" + *code);
    return run_app(
        std::move(command), nullptr, limit_s, [](std::string_view) {}, [] {});
  }
  return fail("unknown mode " + mode + "\n" + std::string(USAGE));
}
