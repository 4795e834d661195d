// Tagged log lines. Every line goes through write_log(), so a test can capture them and nothing else prints.
// A line reads "[tag] text"; warnings and errors go to standard error with "WARNING: " or "ERROR: " before
// it. NOTE: tokens, passwords, parents' and website codes never reach a log line; callers pass none.
#pragma once

#include <fmt/format.h>

#include <functional>
#include <string>
#include <string_view>

namespace qv {

enum class LogLevel { Info, Warning, Error };

void write_log(LogLevel level, std::string_view tag, std::string_view text);

template <class... A>
void log_info(std::string_view tag, fmt::format_string<A...> f, A&&... args) {
  write_log(LogLevel::Info, tag, fmt::format(f, std::forward<A>(args)...));
}
template <class... A>
void log_warning(std::string_view tag, fmt::format_string<A...> f, A&&... args) {
  write_log(LogLevel::Warning, tag, fmt::format(f, std::forward<A>(args)...));
}
template <class... A>
void log_error(std::string_view tag, fmt::format_string<A...> f, A&&... args) {
  write_log(LogLevel::Error, tag, fmt::format(f, std::forward<A>(args)...));
}

// Replaces the output for as long as the returned guard lives (tests read what was logged). Not thread-safe
// against concurrent writers; set it up before threads start.
using LogSink = std::function<void(LogLevel, std::string_view tag, std::string_view text)>;

class LogCapture {
 public:
  explicit LogCapture(LogSink sink);
  ~LogCapture();
  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;

 private:
  LogSink _previous;
};

// The formatted line as it is printed, without the level prefix: "[tag] text", or just text for an empty tag.
std::string format_log_line(std::string_view tag, std::string_view text);

}  // namespace qv
