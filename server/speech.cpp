/*
 * Runs one espeak-ng process per text and turns its WAV output into samples. synthesize() starts
 * the process with a pipe on its standard output, collects the bytes on the executor, reaps the
 * process and hands the whole stream to parse_wav(). A timer and a size limit can each kill the
 * process; the timer's handler shares a small record with the coroutine, so it knows whether the
 * process id may still be signalled.
 */
#include "server/speech.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <boost/asio/as_tuple.hpp>
#include <boost/asio/buffer.hpp>
#include <boost/asio/posix/stream_descriptor.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <cerrno>
#include <cstring>
#include <memory>

extern char** environ;

namespace qavrin::server {
namespace {

constexpr std::string_view ESPEAK = "espeak-ng";

constexpr SpeechVoice VOICES[] = {
    // The app's default voice: a little slower than espeak-ng's 175 words a minute, for young listeners.
    {"school", "he", 150, 55},
};

// Little-endian: the bytes 40 1F 00 00 (hex) give 0x1F40, 8000. Each byte goes through unsigned
// char, or one above 7F could sign-extend over the higher bits. The caller makes sure that four
// bytes are there.
std::uint32_t u32_at(std::string_view b, std::size_t at) {
  return static_cast<std::uint32_t>(static_cast<unsigned char>(b[at])) |
         static_cast<std::uint32_t>(static_cast<unsigned char>(b[at + 1])) << 8 |
         static_cast<std::uint32_t>(static_cast<unsigned char>(b[at + 2])) << 16 |
         static_cast<std::uint32_t>(static_cast<unsigned char>(b[at + 3])) << 24;
}

std::uint16_t u16_at(std::string_view b, std::size_t at) {
  return static_cast<std::uint16_t>(static_cast<unsigned char>(b[at]) | static_cast<unsigned char>(b[at + 1])
                                                                            << 8);
}

// Ends the process when the synthesis outlives its time limit; a no-op once the process has been reaped.
struct Reaper {
  pid_t pid = -1;
  // Once waitpid has taken the process, the system may give its id to another one, so no signal
  // may be sent after that.
  bool reaped = false;
};

int wait_for(pid_t pid) {
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return status;
}

}  // namespace

const SpeechVoice* find_voice(std::string_view name) {
  for (const SpeechVoice& v : VOICES) {
    if (v.name == name) return &v;
  }
  return nullptr;
}

qv::Result<Pcm> parse_wav(std::string_view b) {
  if (b.size() < 12 || b.substr(0, 4) != "RIFF" || b.substr(8, 4) != "WAVE")
    return qv::fail("not a WAV stream");
  std::size_t at = 12;
  Pcm pcm;
  bool have_format = false;
  while (at + 8 <= b.size()) {
    const std::string_view id = b.substr(at, 4);
    const std::size_t length = u32_at(b, at + 4);
    const std::size_t body = at + 8;
    if (id == "fmt ") {
      if (length < 16 || body + 16 > b.size()) return qv::fail("WAV format chunk cut short");
      const int format = u16_at(b, body);
      const int channels = u16_at(b, body + 2);
      const int bits = u16_at(b, body + 14);
      if (format != 1 || channels != 1 || bits != 16) return qv::fail("WAV is not mono 16-bit PCM");
      pcm.rate_hz = static_cast<int>(u32_at(b, body + 4));
      if (pcm.rate_hz < 8000 || pcm.rate_hz > 48000) return qv::fail("WAV sample rate out of range");
      have_format = true;
    } else if (id == "data") {
      if (!have_format) return qv::fail("WAV data before its format");
      // NOTE: a stream written to a pipe cannot go back to fix its lengths; whatever follows is the data.
      const std::size_t end = length <= b.size() - body ? body + length : b.size();
      // With 1044 bytes and the data at 44, a declared length of 2000 is cut to the 1000 present,
      // which makes 500 samples. An odd last byte is left out.
      const std::size_t count = (end - body) / 2;
      pcm.samples.resize(count);
      for (std::size_t i = 0; i < count; ++i)
        pcm.samples[i] = static_cast<std::int16_t>(u16_at(b, body + 2 * i));
      return pcm;
    }
    if (length > b.size() - body) break;
    // Chunks start on even offsets: a body of 5 bytes is followed by one pad byte, so the walk
    // moves on by 6.
    at = body + length + (length & 1);
  }
  return qv::fail("WAV stream has no data");
}

asio::awaitable<qv::Result<Pcm>> synthesize(asio::any_io_executor executor, std::string text,
                                            const SpeechVoice& voice, SpeechLimits limits) {
  if (text.find('\0') != std::string::npos) co_return qv::fail("text holds a NUL");
  std::string program(ESPEAK), voice_name(voice.espeak_voice);
  std::string speed = std::to_string(voice.words_per_minute), pitch = std::to_string(voice.pitch);
  std::string v_flag = "-v", s_flag = "-s", p_flag = "-p", b_flag = "-b", utf8 = "1", to_stdout = "--stdout";
  std::string end_of_options = "--";
  // "--" before the text: a text that begins with "-" is spoken, not read as an option.
  std::array<char*, 13> argv = {program.data(), v_flag.data(),    voice_name.data(),     s_flag.data(),
                                speed.data(),   p_flag.data(),    pitch.data(),          b_flag.data(),
                                utf8.data(),    to_stdout.data(), end_of_options.data(), text.data(),
                                nullptr};

  int fds[2];
  // Close-on-exec keeps both ends out of any other child; the copy that dup2 makes as standard
  // output does not carry the flag.
  if (::pipe2(fds, O_CLOEXEC) != 0) co_return qv::fail(std::string("pipe: ") + std::strerror(errno));
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
  // The server's sockets stay with the server.
  posix_spawn_file_actions_addclosefrom_np(&actions, STDERR_FILENO + 1);
  pid_t pid = -1;
  const int spawned = ::posix_spawnp(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
  // The parent's write end goes next: while it is open, the read would not reach the end of the
  // stream.
  posix_spawn_file_actions_destroy(&actions);
  ::close(fds[1]);
  if (spawned != 0) {
    ::close(fds[0]);
    co_return qv::fail(std::string("cannot start espeak-ng: ") + std::strerror(spawned));
  }

  auto reaper = std::make_shared<Reaper>(Reaper{pid});
  asio::steady_timer deadline(executor);
  deadline.expires_after(limits.time);
  // cancel() cannot call back a handler that is already queued, so it may run after this coroutine
  // is gone. It therefore owns a share of the record and looks at reaped.
  deadline.async_wait([reaper](const boost::system::error_code& ec) {
    if (!ec && !reaper->reaped) ::kill(reaper->pid, SIGKILL);
  });

  asio::posix::stream_descriptor out(executor, fds[0]);
  std::string wav;
  std::array<char, 16 * 1024> chunk;
  bool too_large = false;
  for (;;) {
    auto [ec, n] = co_await out.async_read_some(asio::buffer(chunk), asio::as_tuple(asio::use_awaitable));
    wav.append(chunk.data(), n);
    if (wav.size() > limits.wav_bytes) {
      too_large = true;
      ::kill(pid, SIGKILL);
      break;
    }
    if (ec) break;  // the end of the stream, or the pipe broke
  }
  // The read end is closed before the wait, so a child still writing gets an error and does not
  // block on a full pipe. The wait follows a kill too, or the child would remain a zombie.
  out.close();
  const int status = wait_for(pid);
  reaper->reaped = true;
  deadline.cancel();

  // Asked first: the kill for size also ends the process by a signal, which the next test would
  // report as the time limit.
  if (too_large) co_return qv::fail("espeak-ng wrote more than the limit");
  if (WIFSIGNALED(status)) co_return qv::fail("espeak-ng was stopped at its time limit");
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
    co_return qv::fail("espeak-ng failed with exit code " + std::to_string(WEXITSTATUS(status)));
  co_return parse_wav(wav);
}

}  // namespace qavrin::server
