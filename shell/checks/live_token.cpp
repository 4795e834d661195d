/*
 * Reads a token from the environment or, failing that, from a file closed to group and others,
 * then checks its length and characters. Each refusal returns an empty string and stores its
 * reason in why, if the caller gave one.
 */
#include "shell/checks/live_token.h"

#include <sys/stat.h>

#include <fstream>
#include <iterator>
#include <utility>

#include "engine/os/env.h"
#include "shell/shell.h"

namespace qavrin {

std::string live_token(std::string* why) {
  const auto refuse = [why](std::string reason) {
    if (why) *why = std::move(reason);
    return std::string();
  };
  std::string tok;
  // A variable that is set but empty counts as absent, and the file is tried.
  if (auto from_env = qv::os::env(LIVE_TOKEN_ENV); from_env && !from_env->empty()) {
    tok = *from_env;
  } else if (std::string path = Shell::_arg(LIVE_TOKEN_FILE_ARG); !path.empty()) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return refuse("אין קובץ אסימון");
    // Anyone else who may read the file may act as the child.
    if ((info.st_mode & (S_IRWXG | S_IRWXO)) != 0) return refuse("קובץ האסימון פתוח לאחרים (צריך 0600)");
    // The two extra bytes leave room for a line end such as "\r\n", trimmed below; the exact limit
    // is applied after trimming.
    if (info.st_size > static_cast<off_t>(MAX_LIVE_TOKEN_BYTES) + 2) return refuse("קובץ האסימון ארוך מדי");
    std::ifstream in(path, std::ios::binary);
    tok.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    while (!tok.empty() && (tok.back() == '\n' || tok.back() == '\r' || tok.back() == ' '))
      tok.pop_back();
  } else {
    return refuse("אין אסימון (משתנה הסביבה או קובץ)");
  }
  if (tok.size() > MAX_LIVE_TOKEN_BYTES) return refuse("האסימון ארוך מדי");
  if (tok.find_first_of(" \t\n\r") != std::string::npos) return refuse("האסימון לא תקין");
  return tok;
}

}  // namespace qavrin
