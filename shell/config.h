// Config: the build's fixed server and version settings, and the server base the app talks to this run.
#pragma once

#include <string>
#include <string_view>

namespace qavrin::Config {

// The built-in web origin (the CMake value QV_WEB_ORIGIN): scheme and host, no trailing slash.
extern const std::string_view BASE;
inline constexpr std::string_view APP_PATH = "/api/app/";
// Sent as "Origin" with every request and socket opening, also when the base is overridden.
extern const std::string_view ORIGIN;
// The engine version that the manifest's "engine" and every pack header must match.
inline constexpr std::string_view ENGINE = "4.5.1";
inline constexpr int APK_VERSION = 9;
inline constexpr std::string_view VERSION_NAME = "0.9";

// The server base without a trailing slash, decided on every call: the page's origin on the web build (when
// it begins with "http"), else the first "--base=" argument on the desktop build, else BASE. A "--base=" that
// is empty or only slashes counts as absent.
std::string base();
// base() followed by APP_PATH.
std::string app_url();
// The running engine's version, "major.minor.patch".
std::string engine_now();

}  // namespace qavrin::Config
