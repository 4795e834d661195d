/*
 * Gives the live-check driver its tools: a blocking HTTP client, a hub link that is polled,
 * account set-up with a private file to keep accounts in, and a child process for the app. HubPeer
 * reads its socket in poll(), parses the messages into _inbox and hands them out through next() or
 * wait_for(); nothing runs in the background, so a link lives only while its owner keeps polling.
 * open_account() joins two of these parts, taking a guest identity from the hub and turning it
 * into an account over HTTP. AppProcess reads the app's output through a non-blocking pipe and
 * reaps the process exactly once.
 */
#include "tools/peer/peer.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "engine/io/json_util.h"
#include "engine/io/random.h"
#include "engine/net/url.h"
#include "kit/hub_protocol.h"

namespace qavrin::peer {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace hp = hub_protocol;
using qv::Json;
using namespace std::chrono_literals;

namespace {

constexpr auto HTTP_LIMIT = 15s;
constexpr auto OPEN_LIMIT = 10s;
// The hub ends a link that has been silent for long; the app pings every 30 s, the children more often.
constexpr auto PING_EVERY = 20s;
constexpr std::string_view GUEST_ALPHABET = "abcdefghijklmnopqrstuvwxyz0123456789";
// The app's build number, which the server's routes expect in X-Qavrin-App.
constexpr std::string_view APP_BUILD = "9";

// Failures here take the shape of a server refusal, so callers of post() test "ok" and need no
// second error path.
Json refused(std::string_view why) {
  return {{"ok", false}, {"error", why}};
}

}  // namespace

qv::Result<Server> Server::parse(std::string_view base) {
  auto parts = qv::net::parse_url(base);
  if (!parts) return std::unexpected(parts.error());
  if (parts->scheme != "http") return qv::fail("the driver speaks plain http:// only");
  Server server;
  server.base = std::string(base);
  while (!server.base.empty() && server.base.back() == '/')
    server.base.pop_back();
  server.host = parts->host;
  server.port = parts->port;
  return server;
}

// Does not throw for network trouble: any standard exception from resolving, connecting, writing
// or reading becomes the error "net". The HTTP status is not looked at, so an error status with a
// JSON object as its body comes back as that object.
Json Server::post(std::string_view path, const Json& body) const {
  try {
    asio::io_context io;
    asio::ip::tcp::resolver resolver(io);
    beast::tcp_stream stream(io);
    stream.expires_after(HTTP_LIMIT);
    stream.connect(resolver.resolve(host, std::to_string(port)));
    http::request<http::string_body> request(http::verb::post, std::string(path), 11);
    request.set(http::field::host, host + ":" + std::to_string(port));
    request.set(http::field::content_type, "application/json");
    request.set("X-Qavrin-App", APP_BUILD);
    request.body() = body.dump();
    request.prepare_payload();
    http::write(stream, request);
    beast::flat_buffer buffer;
    http::response_parser<http::string_body> parser;
    // Bodies are taken up to 1 MiB; a longer one makes the read throw and so ends as "net".
    parser.body_limit(1 << 20);
    http::read(stream, buffer, parser);
    // With exceptions turned off, bad JSON gives a discarded value, which is not an object and so
    // becomes the error "server".
    Json reply = Json::parse(parser.get().body(), nullptr, false);
    return reply.is_object() ? reply : refused("server");
  } catch (const std::exception&) {
    return refused("net");
  }
}

// ---- HubPeer

HubPeer::HubPeer(const Server& server, std::string label) : _server(server), _label(std::move(label)) {}

// Turns the polled connect into a blocking one: it polls every 5 ms until the socket is open,
// closed or out of time. Each call replaces the socket, but messages already in _inbox stay.
bool HubPeer::_open(std::chrono::milliseconds limit) {
  auto url = qv::net::websocket_url(qv::net::join_url(_server.base, hp::PATH));
  if (!url) return false;
  _socket = std::make_unique<qv::net::WebSocket>();
  if (!_socket->connect(*url, {{"Origin", _server.base}})) return false;
  const auto until = Clock::now() + limit;
  while (Clock::now() < until) {
    _socket->poll();
    if (_socket->state() == qv::net::SocketState::Open) {
      // Counting from the opening puts the first ping a good 20 s later.
      _last_ping = Clock::now();
      return true;
    }
    if (_socket->state() == qv::net::SocketState::Closed) return false;
    std::this_thread::sleep_for(5ms);
  }
  return false;
}

// True means that the link opened and the message was handed to the socket, not that the hub let
// the child in; callers wait for the hub's ME for that.
bool HubPeer::join(const std::string& pid, const std::string& tok) {
  _pid = pid;
  if (!_open(OPEN_LIMIT)) return false;
  return send({{hp::key::TYPE, hp::msg::JOIN},
               {hp::key::ID, pid},
               {hp::key::CHARACTER, "unicorn"},
               {hp::key::NK, 0},
               {hp::key::LK, Json::array()},
               {hp::key::KEEP, 1},
               {hp::key::APP, 1},
               {hp::key::TOKEN, tok}});
}

// The id is chosen here, 10 characters out of 36, and the hub answers with the token that belongs
// to it. The link is closed on success and failure alike once the wait is over, so the caller must
// join anew to use the identity.
std::optional<std::pair<std::string, std::string>> HubPeer::make_guest() {
  if (!_open(OPEN_LIMIT)) return std::nullopt;
  const std::string id = qv::io::random_id(10, GUEST_ALPHABET);
  send({{hp::key::TYPE, hp::msg::JOIN},
        {hp::key::ID, id},
        {hp::key::CHARACTER, "unicorn"},
        {hp::key::NK, 0},
        {hp::key::LK, Json::array()},
        {hp::key::APP, 1},
        {hp::key::GUEST, 1}});
  auto answer = wait_for(hp::msg::GUEST_TOKEN, OPEN_LIMIT);
  _socket->close();
  _socket.reset();
  if (!answer) return std::nullopt;
  std::string tok = qv::io::to_text(qv::io::get_path(*answer, hp::key::TOKEN));
  if (tok.empty()) return std::nullopt;
  return std::pair{id, std::move(tok)};
}

// The ping is sent from here, so a caller that stops polling also stops keeping the link alive.
void HubPeer::poll() {
  if (!_socket) return;
  _socket->poll();
  while (auto text = _socket->pop_message()) {
    // The keep-alive answer is skipped before parsing, so it never reaches a caller as a message.
    if (*text == hp::PONG) continue;
    Json message = Json::parse(*text, nullptr, false);
    if (message.is_object()) _inbox.push_back(std::move(message));
  }
  if (_socket->is_open() && Clock::now() - _last_ping > PING_EVERY) {
    _socket->send_text(std::string(hp::PING));
    _last_ping = Clock::now();
  }
}

bool HubPeer::send(const Json& message) {
  return _socket && _socket->send_text(message.dump());
}

std::optional<Json> HubPeer::next() {
  if (_inbox.empty()) return std::nullopt;
  Json message = std::move(_inbox.front());
  _inbox.pop_front();
  return message;
}

// Messages of other types that arrive before the wanted one are taken from the inbox and lost;
// those behind it stay for the next call. Ask for replies in the order they come: waiting for a
// later one first throws the earlier one away.
std::optional<Json> HubPeer::wait_for(std::string_view type, std::chrono::milliseconds limit) {
  const auto until = Clock::now() + limit;
  while (Clock::now() < until) {
    poll();
    while (auto message = next())
      if (qv::io::to_text(qv::io::get_path(*message, hp::key::TYPE)) == type) return message;
    if (!is_open() && _inbox.empty()) return std::nullopt;
    std::this_thread::sleep_for(5ms);
  }
  return std::nullopt;
}

bool HubPeer::is_open() const {
  return _socket && _socket->is_open();
}

// ---- accounts

std::string fresh_name(std::string_view stem) {
  return std::string(stem) + qv::io::random_id(5, "0123456789");
}

// The account keeps the guest's pid and token, so the same pair joins the hub afterwards. Every
// call makes a new guest and sends a fresh random "dv" value.
qv::Result<Account> open_account(const Server& server, std::string name) {
  HubPeer hub(server, "guest");
  auto guest = hub.make_guest();
  if (!guest) return qv::fail("the hub made no guest identity");
  const Json opened = server.post("/api/kid/open", {{"pid", guest->first},
                                                    {"tok", guest->second},
                                                    {"name", name},
                                                    {"pw", "2580"},
                                                    {"dv", qv::io::random_hex(32)}});
  if (opened.value("ok", false) != true)
    return qv::fail("the account " + name + " was not opened: " + qv::io::to_text(opened["error"], "?"));
  return Account{guest->first, guest->second, std::move(name)};
}

qv::Result<std::string> typed_code(const Server& server, const Account& account) {
  const Json reply =
      server.post("/api/kid/webcode", {{"pid", account.pid}, {"tok", account.tok}, {"typed", 1}});
  std::string code = qv::io::to_text(qv::io::get_path(reply, "code"));
  // Both are checked because a reply may say ok and still carry no code.
  if (reply.value("ok", false) != true || code.empty()) return qv::fail("no sign-in code came");
  return code;
}

qv::Result<void> save_accounts(const std::string& path,
                               const std::vector<std::pair<std::string, Account>>& rows) {
  // The rows go to a file beside the target and are then renamed over it, so a reader finds the
  // old file or the whole new one, never half of it.
  const std::string temp = path + ".part";
  // The file holds tokens, so it is created for its owner alone; load_accounts() refuses one that
  // gives any right to group or others.
  const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) return qv::fail("cannot write " + temp + ": " + std::strerror(errno));
  std::string text;
  for (const auto& [label, a] : rows)
    text += label + "\t" + a.pid + "\t" + a.tok + "\t" + a.name + "\n";
  // A short write counts as a failure, and close() is checked too because some file systems report
  // a write error only there.
  const bool written = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
  const bool closed = ::close(fd) == 0;
  if (!written || !closed || std::rename(temp.c_str(), path.c_str()) != 0) {
    ::unlink(temp.c_str());
    return qv::fail("cannot write " + path);
  }
  return {};
}

// One row per line, four cells parted by tabs: label, pid, token, name. A name with a tab in it
// would give five cells, and its row would be skipped.
qv::Result<std::vector<std::pair<std::string, Account>>> load_accounts(const std::string& path) {
  constexpr std::uintmax_t MAX_BYTES = 64 * 1024;
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) return qv::fail("no accounts file " + path);
  if ((info.st_mode & (S_IRWXG | S_IRWXO)) != 0) return qv::fail(path + " may be read by others (want 0600)");
  if (static_cast<std::uintmax_t>(info.st_size) > MAX_BYTES) return qv::fail(path + " is too long");
  std::ifstream in(path);
  std::vector<std::pair<std::string, Account>> rows;
  std::string line;
  while (std::getline(in, line)) {
    std::vector<std::string> cells;
    std::stringstream split(line);
    for (std::string cell; std::getline(split, cell, '\t');)
      cells.push_back(cell);
    // An empty name also loses its row, since getline() yields no cell after a final tab.
    if (cells.size() != 4) continue;
    rows.push_back({cells[0], Account{cells[1], cells[2], cells[3]}});
  }
  return rows;
}

// ---- AppProcess

qv::Result<std::unique_ptr<AppProcess>> AppProcess::start(std::vector<std::string> args,
                                                          std::vector<std::string> env) {
  if (args.empty()) return qv::fail("no app to run");
  int out[2];
  // Both ends close on exec, so the app does not inherit the pipe itself; the copy that dup2()
  // puts on its standard output does not carry that flag and stays open. Standard error is left as
  // the driver's own.
  if (::pipe2(out, O_CLOEXEC) != 0) return qv::fail(std::string("pipe: ") + std::strerror(errno));
  const pid_t pid = ::fork();
  if (pid < 0) return qv::fail(std::string("fork: ") + std::strerror(errno));
  if (pid == 0) {
    ::dup2(out[1], STDOUT_FILENO);
    // putenv() keeps the pointer instead of copying, which is fine here because env is still alive
    // when execv() replaces the process.
    for (std::string& e : env)
      ::putenv(e.data());
    std::vector<char*> argv;
    for (std::string& a : args)
      argv.push_back(a.data());
    // execv() finds the end of the arguments by this null pointer.
    argv.push_back(nullptr);
    ::execv(argv[0], argv.data());
    // Reached only when execv() failed. _Exit() skips the exit handlers and buffered output copied
    // from the parent, and 127 is the shell's code for a command that could not be run.
    std::_Exit(127);
  }
  ::close(out[1]);
  ::fcntl(out[0], F_SETFL, ::fcntl(out[0], F_GETFL) | O_NONBLOCK);
  auto app = std::unique_ptr<AppProcess>(new AppProcess());
  app->_pid = pid;
  app->_out = out[0];
  return app;
}

AppProcess::~AppProcess() {
  // The app is stopped while the pipe is still open, since a write to a pipe without a reader
  // would raise SIGPIPE in it.
  stop();
  if (_out >= 0) ::close(_out);
}

// Never blocks: reading ends when the pipe is empty for now, at its end or on an error. Only whole
// lines are returned, without their line ends, and the rest waits in _partial: "ab\ncd" gives "ab"
// and keeps "cd" for the next call.
std::vector<std::string> AppProcess::lines() {
  std::vector<std::string> whole;
  char buffer[4096];
  for (;;) {
    const ssize_t n = _out >= 0 ? ::read(_out, buffer, sizeof buffer) : 0;
    if (n <= 0) break;
    _partial.append(buffer, static_cast<std::size_t>(n));
  }
  std::size_t start = 0;
  for (std::size_t end; (end = _partial.find('\n', start)) != std::string::npos; start = end + 1)
    whole.push_back(_partial.substr(start, end - start));
  _partial.erase(0, start);
  // A line without an end that grows past this is taken as it is, so the buffer stays bounded.
  constexpr std::size_t MAX_LINE = 1 << 16;
  if (_partial.size() > MAX_LINE) whole.push_back(std::exchange(_partial, {}));
  return whole;
}

std::optional<int> AppProcess::exit_code() {
  // The code is kept because waitpid() reports an ended child only once. Without a process the
  // result is empty.
  if (_code || _pid < 0) return _code;
  int status = 0;
  if (::waitpid(_pid, &status, WNOHANG) != _pid) return std::nullopt;
  // A death by signal is told as a shell does, 128 plus the signal's number: SIGTERM, 15, gives
  // 143.
  _code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return _code;
}

// May be called again: once the exit code is known it is returned and no signal is sent, so a pid
// the system has given to another process is not hit.
int AppProcess::stop() {
  if (exit_code() || _pid < 0) return _code.value_or(-1);
  ::kill(_pid, SIGTERM);
  // The app gets 5 s to end by itself, and exit_code() reaps it as soon as it does.
  const auto until = Clock::now() + 5s;
  while (Clock::now() < until) {
    if (exit_code()) return *_code;
    std::this_thread::sleep_for(20ms);
  }
  ::kill(_pid, SIGKILL);
  // SIGKILL cannot be caught, so this wait may block; it also keeps the dead child from staying
  // behind as a zombie. The code told is 128 + 9 = 137.
  int status = 0;
  ::waitpid(_pid, &status, 0);
  _code = 128 + SIGKILL;
  return *_code;
}

// "[live] playing" gives "playing", and a line without the tag gives nothing. The result points
// into the caller's line and must not outlive it.
std::optional<std::string_view> live_line(std::string_view line) {
  constexpr std::string_view TAG = "[live] ";
  if (!line.starts_with(TAG)) return std::nullopt;
  return line.substr(TAG.size());
}

}  // namespace qavrin::peer
