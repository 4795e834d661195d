/*
 * Sends log lines, one at a time under a mutex, to the installed sink or else to the standard
 * streams. LogCapture swaps the sink and puts the former one back, so nested captures must end in
 * reverse order.
 */
#include "engine/core/log.h"

#include <cstdio>
#include <mutex>

namespace qv {
namespace {

std::mutex& log_mutex() {
  static std::mutex m;
  return m;
}

LogSink& current_sink() {
  static LogSink sink;
  return sink;
}

}  // namespace

std::string format_log_line(std::string_view tag, std::string_view text) {
  if (tag.empty()) return std::string(text);
  return fmt::format("[{}] {}", tag, text);
}

void write_log(LogLevel level, std::string_view tag, std::string_view text) {
  // Stays locked while the sink runs, so a sink must not log or end a capture itself: std::mutex
  // is not recursive.
  std::lock_guard lock(log_mutex());
  if (auto& sink = current_sink()) {
    sink(level, tag, text);
    return;
  }
  std::string line = format_log_line(tag, text);
  switch (level) {
    case LogLevel::Info:
      std::fprintf(stdout, "%s\n", line.c_str());
      std::fflush(stdout);
      break;
    case LogLevel::Warning:
      std::fprintf(stderr, "WARNING: %s\n", line.c_str());
      break;
    case LogLevel::Error:
      std::fprintf(stderr, "ERROR: %s\n", line.c_str());
      break;
  }
}

LogCapture::LogCapture(LogSink sink) {
  std::lock_guard lock(log_mutex());
  _previous = std::move(current_sink());
  current_sink() = std::move(sink);
}

LogCapture::~LogCapture() {
  std::lock_guard lock(log_mutex());
  current_sink() = std::move(_previous);
}

}  // namespace qv
