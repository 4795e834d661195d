#include "shell/shell_options.h"

#include "engine/net/url.h"

namespace qavrin {

std::string base_problem(std::string_view url) {
  if (url.find_first_not_of('/') == std::string_view::npos) return "";
  if (url.find_first_of(" \t\r\n") != std::string_view::npos) return "is not a URL: it holds a space";
  auto parts = qv::net::parse_url(url);
  if (!parts || (parts->scheme != "http" && parts->scheme != "https")) return "is not an http or https URL";
  return "";
}

void declare_shell_options(qv::os::OptionRegistry& options) {
  options.add({.name = "base",
               .value = qv::os::OptionValue::Required,
               .value_name = "URL",
               .help = "talk to the server at URL (http or https) instead of the built-in one",
               .check = base_problem});
  options.add({.name = "game",
               .value = qv::os::OptionValue::Required,
               .value_name = "ID",
               .help = "open the game or world pack ID at start"});
}

}  // namespace qavrin
