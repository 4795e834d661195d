/*
 * Drives a browser by sending JSON commands over one socket pair and reading answers and events
 * from another. start() forks the browser, attaches to a page and keeps the session id that later
 * page commands carry. Commands go through _call(), which reads messages with _read() until the
 * answer with its own id arrives. Load events met on the way are remembered in `_loaded`, so
 * _wait_for_load() also knows of a load that came before it was called. Calls share the id
 * counter, the input buffer and that flag without a lock, so one object serves one thread at a
 * time.
 */
#include "server/testing/headless_browser.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <thread>
#include <vector>

#include "engine/io/base64.h"
#include "engine/io/json_util.h"
#include "engine/io/random.h"

namespace qavrin::server::testing {

namespace {

constexpr auto ANSWER_LIMIT = std::chrono::seconds(20);
constexpr std::size_t MAX_MESSAGE_BYTES = 64u << 20;

// send() may take only part of the bytes, so the view shrinks by what was taken until nothing is
// left.
bool write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    // NOTE: a browser that went away is an error here, never a SIGPIPE for the whole test.
    const ssize_t n = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

}  // namespace

qv::Result<std::unique_ptr<HeadlessBrowser>> HeadlessBrowser::start(int width, int height) {
  if (::access(std::string(PROGRAM).c_str(), X_OK) != 0) {
    return qv::fail(std::string(PROGRAM) + " is not installed (Debian's chromium package)");
  }
  auto browser = std::unique_ptr<HeadlessBrowser>(new HeadlessBrowser());
  browser->_width = width;
  browser->_height = height;
  browser->_profile = std::filesystem::temp_directory_path() / ("qavrin_browser_" + qv::io::random_hex(12));
  std::filesystem::create_directories(browser->_profile);

  // Socket pairs rather than pipes, so a write to a browser that went away fails instead of raising SIGPIPE.
  int commands[2];
  // Each pair is used in one direction: the browser reads commands[0] and writes answers[1], while
  // the test writes commands[1] and reads answers[0].
  int answers[2];
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, commands) != 0) {
    return qv::fail(std::string("socketpair: ") + std::strerror(errno));
  }
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, answers) != 0) {
    ::close(commands[0]);
    ::close(commands[1]);
    return qv::fail(std::string("socketpair: ") + std::strerror(errno));
  }
  std::vector<std::string> args = {std::string(PROGRAM),
                                   "--headless",
                                   "--remote-debugging-pipe",
                                   "--disable-gpu",
                                   "--no-first-run",
                                   "--no-default-browser-check",
                                   "--disable-extensions",
                                   "--disable-background-networking",
                                   "--disable-sync",
                                   "--hide-scrollbars",
                                   "--lang=he",
                                   "--user-data-dir=" + browser->_profile.string(),
                                   "--window-size=" + std::to_string(width) + "," + std::to_string(height)};
  // The browser's own sandbox cannot run as root; the page it shows is ours, on loopback.
  if (::geteuid() == 0) args.emplace_back("--no-sandbox");
  args.emplace_back("about:blank");
  std::vector<char*> argv;
  for (auto& a : args)
    argv.push_back(a.data());
  argv.push_back(nullptr);

  const pid_t pid = ::fork();
  if (pid < 0) return qv::fail(std::string("fork: ") + std::strerror(errno));
  if (pid == 0) {
    // NOTE: only async-signal-safe calls between fork and exec. The browser reads commands on descriptor 3
    // and answers on 4; its chatter on the standard streams is nobody's business.
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    ::setpgid(0, 0);
    const int null_fd = ::open("/dev/null", O_RDWR);
    ::dup2(null_fd, STDIN_FILENO);
    ::dup2(null_fd, STDOUT_FILENO);
    ::dup2(null_fd, STDERR_FILENO);
    // dup() first: a descriptor already numbered 3 or 4 would keep its close-on-exec flag through dup2.
    const int command_fd = ::dup(commands[0]);
    const int answer_fd = ::dup(answers[1]);
    ::dup2(command_fd, 3);
    ::dup2(answer_fd, 4);
    ::execv(argv[0], argv.data());
    ::_exit(127);
  }
  ::close(commands[0]);
  ::close(answers[1]);
  // The child made itself a group leader with setpgid, so this number names both the process and
  // its group. From here on, an early return lets the destructor shut the browser down.
  browser->_pid = pid;
  browser->_to_browser = commands[1];
  browser->_from_browser = answers[0];

  // No session exists yet, so this goes to the browser itself. The command waits in the socket
  // until the browser reads it, so no separate wait for startup is needed; if exec failed, the
  // closed sockets turn this call into an error.
  auto targets = browser->_call("Target.getTargets", qv::Json::object(), false);
  if (!targets) return std::unexpected(targets.error());
  std::string target_id;
  for (const auto& info : (*targets)["targetInfos"]) {
    if (qv::io::to_text(qv::io::get_path(info, "type")) == "page") {
      target_id = qv::io::to_text(qv::io::get_path(info, "targetId"));
      break;
    }
  }
  if (target_id.empty()) {
    auto made = browser->_call("Target.createTarget", {{"url", "about:blank"}}, false);
    if (!made) return std::unexpected(made.error());
    target_id = qv::io::to_text(qv::io::get_path(*made, "targetId"));
  }
  // With `flatten`, page messages travel on this same connection marked with a sessionId, instead
  // of being wrapped inside other messages.
  auto attached =
      browser->_call("Target.attachToTarget", {{"targetId", target_id}, {"flatten", true}}, false);
  if (!attached) return std::unexpected(attached.error());
  browser->_session = qv::io::to_text(qv::io::get_path(*attached, "sessionId"));
  if (browser->_session.empty()) return qv::fail("the browser gave no page session");
  // Load events are sent only after this command, so it must come before the first navigation.
  if (auto r = browser->_call("Page.enable", qv::Json::object()); !r) return std::unexpected(r.error());
  // A scale factor of 1 makes a CSS pixel one picture pixel: a window 720 wide gives a picture 720
  // wide.
  auto metrics =
      browser->_call("Emulation.setDeviceMetricsOverride",
                     {{"width", width}, {"height", height}, {"deviceScaleFactor", 1}, {"mobile", false}});
  if (!metrics) return std::unexpected(metrics.error());
  return browser;
}

HeadlessBrowser::~HeadlessBrowser() {
  // A start() that failed halfway ends here too; without a process only the descriptors and the
  // folder are left to clear.
  if (_pid > 0) {
    (void)_call("Browser.close", qv::Json::object(), false);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    int status = 0;
    // With WNOHANG, 0 means the browser still runs; its id or an error ends the loop.
    while (::waitpid(_pid, &status, WNOHANG) == 0) {
      if (std::chrono::steady_clock::now() > deadline) {
        ::kill(-_pid, SIGKILL);
        ::kill(_pid, SIGKILL);
        ::waitpid(_pid, &status, 0);
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    // The browser's helper processes share its group; none may outlive the test.
    ::kill(-_pid, SIGKILL);
  }
  // The descriptors stay open until now because Browser.close above needs both of them. The
  // profile goes last, when the browser can no longer write into it.
  if (_to_browser >= 0) ::close(_to_browser);
  if (_from_browser >= 0) ::close(_from_browser);
  std::error_code ignored;
  if (!_profile.empty()) std::filesystem::remove_all(_profile, ignored);
}

// Messages end with a zero byte, and a read need not match their borders. What follows the first
// zero stays in `_pending`, so two messages that arrive together are returned by two calls, the
// second without touching the socket.
qv::Result<qv::Json> HeadlessBrowser::_read(std::chrono::steady_clock::time_point deadline) {
  for (;;) {
    if (const auto end = _pending.find('\0'); end != std::string::npos) {
      auto parsed = qv::io::parse_json(std::string_view(_pending).substr(0, end));
      _pending.erase(0, end + 1);
      if (!parsed || !parsed->is_object()) return qv::fail("the browser sent something that is not JSON");
      return std::move(*parsed);
    }
    // Reached only when no complete message is buffered, so this bounds an unfinished one: 64u <<
    // 20 is 67,108,864 bytes.
    if (_pending.size() > MAX_MESSAGE_BYTES) return qv::fail("the browser's message is too large");
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    // The cast drops fractions, so less than a millisecond left counts as expired. It also keeps a
    // negative timeout from poll(), which would wait without end.
    if (left.count() <= 0) return qv::fail("the browser did not answer in time");
    pollfd p{_from_browser, POLLIN, 0};
    const int ready = ::poll(&p, 1, static_cast<int>(left.count()));
    if (ready < 0 && errno == EINTR) continue;
    // A timeout goes round again, and the deadline check above then reports it.
    if (ready <= 0) continue;
    char chunk[65536];
    const ssize_t n = ::read(_from_browser, chunk, sizeof chunk);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return qv::fail("the browser went away");
    _pending.append(chunk, static_cast<std::size_t>(n));
  }
}

qv::Result<qv::Json> HeadlessBrowser::_call(std::string_view method, qv::Json params, bool to_page) {
  if (_to_browser < 0) return qv::fail("no browser");
  const int id = _next_id++;
  qv::Json message = {{"id", id}, {"method", method}, {"params", std::move(params)}};
  if (to_page) message["sessionId"] = _session;
  // The terminator is built by length, because a "\0" literal would convert to an empty string and
  // the browser would keep waiting for the message's end.
  if (!write_all(_to_browser, qv::io::dump_json(message) + std::string(1, '\0'))) {
    return qv::fail("the browser does not read its commands");
  }
  const auto deadline = std::chrono::steady_clock::now() + ANSWER_LIMIT;
  for (;;) {
    auto got = _read(deadline);
    if (!got) return std::unexpected(got.error());
    // The load event may come ahead of the answer being waited for. It is noted here because the
    // message is then dropped, and _wait_for_load() would otherwise wait for an event already
    // read.
    if (qv::io::to_text(qv::io::get_path(*got, "method")) == "Page.loadEventFired") _loaded = true;
    // Events carry no id and become -1, which never matches since ids start at 1. A late answer to
    // an earlier call that timed out is skipped the same way.
    if (qv::io::to_int(qv::io::get_path(*got, "id"), -1) != id) continue;
    if (got->contains("error")) {
      return qv::fail(std::string(method) + ": " + qv::io::dump_json((*got)["error"]));
    }
    return got->value("result", qv::Json::object());
  }
}

qv::Result<void> HeadlessBrowser::_wait_for_load() {
  const auto deadline = std::chrono::steady_clock::now() + ANSWER_LIMIT;
  while (!_loaded) {
    auto got = _read(deadline);
    if (!got) return std::unexpected(got.error());
    if (qv::io::to_text(qv::io::get_path(*got, "method")) == "Page.loadEventFired") _loaded = true;
  }
  // The event is used up, so the next wait needs a new one.
  _loaded = false;
  return {};
}

qv::Result<void> HeadlessBrowser::open(const std::string& url) {
  // Cleared before the command goes out, not after: the new page's load event can arrive inside
  // _call(), and clearing the flag then would lose it.
  _loaded = false;
  auto went = _call("Page.navigate", {{"url", url}});
  if (!went) return std::unexpected(went.error());
  // A navigation that fails, such as a refused connection, is still a successful protocol answer;
  // the failure shows only in this field.
  if (const std::string error = qv::io::to_text(qv::io::get_path(*went, "errorText")); !error.empty()) {
    return qv::fail("the page did not open: " + error);
  }
  return _wait_for_load();
}

qv::Result<qv::Json> HeadlessBrowser::eval(const std::string& expression) {
  // `returnByValue` brings the value itself as JSON; without it an object would come back as a
  // handle into the page.
  auto got = _call("Runtime.evaluate", {{"expression", expression}, {"returnByValue", true}});
  if (!got) return std::unexpected(got.error());
  // A script that throws also gets a normal answer, so the exception has to be looked for.
  if (got->contains("exceptionDetails")) {
    return qv::fail("the script failed: " + qv::io::dump_json((*got)["exceptionDetails"]));
  }
  return qv::io::get_path(*got, "result", "value");
}

qv::Result<void> HeadlessBrowser::run_and_wait_for_page(const std::string& expression) {
  // Cleared before the script runs, as a click may lead to a page that loads before eval()
  // returns.
  _loaded = false;
  auto ran = eval(expression);
  if (!ran) return std::unexpected(ran.error());
  return _wait_for_load();
}

qv::Result<std::string> HeadlessBrowser::url() {
  auto got = eval("location.href");
  if (!got) return std::unexpected(got.error());
  return qv::io::to_text(*got);
}

qv::Result<std::string> HeadlessBrowser::text() {
  auto got = eval("document.body.innerText");
  if (!got) return std::unexpected(got.error());
  return qv::io::to_text(*got);
}

qv::Result<std::string> HeadlessBrowser::screenshot_png() {
  // NOTE: the window grows to the page's height for the picture rather than capturing beyond it: a capture
  // beyond the window draws a right-to-left page shifted sideways.
  auto height = eval("Math.ceil(document.documentElement.scrollHeight)");
  if (!height) return std::unexpected(height.error());
  // The picture is never lower than the window: with a window of 1280, a page of 3000 gives 3000
  // and a page of 900 gives 1280.
  const int page_height = std::max(_height, qv::io::to_int(*height, _height));
  auto grown =
      _call("Emulation.setDeviceMetricsOverride",
            {{"width", _width}, {"height", page_height}, {"deviceScaleFactor", 1}, {"mobile", false}});
  if (!grown) return std::unexpected(grown.error());
  auto got = _call("Page.captureScreenshot", {{"format", "png"}});
  // The window's size is put back before the capture's result is examined, so a failed capture
  // does not return with the tall window still set.
  auto back = _call("Emulation.setDeviceMetricsOverride",
                    {{"width", _width}, {"height", _height}, {"deviceScaleFactor", 1}, {"mobile", false}});
  if (!got) return std::unexpected(got.error());
  auto png = qv::io::base64_decode(qv::io::to_text(qv::io::get_path(*got, "data")));
  if (!png || png->empty()) return qv::fail("the browser's picture is not base64");
  return std::move(*png);
}

}  // namespace qavrin::server::testing
