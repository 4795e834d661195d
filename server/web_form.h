// Reading what a browser sends the site: HTML forms (application/x-www-form-urlencoded), cookies and the
// origin of a request; and HTML-escaping what the pages show. Everything runs in one pass over its input.
#pragma once

#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace qavrin::server {

// Fields of one form; a form of ours has a handful.
inline constexpr std::size_t MAX_FORM_FIELDS = 16;

// The fields of a form body ("a=1&b=x+y"), '+' as a space and percent escapes decoded; the first of a
// repeated name wins. Nothing for a broken escape or more than MAX_FORM_FIELDS fields.
std::optional<std::map<std::string, std::string, std::less<>>> parse_form(std::string_view body);

// The value of the cookie `name` in a Cookie header ("a=1; b=2"), or nothing.
std::optional<std::string> cookie_value(std::string_view header, std::string_view name);

// The host (with its port) of an origin or URL ("https://x.org:8443/p" gives "x.org:8443"); empty when it
// has no scheme.
std::string_view authority_of(std::string_view url);

// The text with &, <, >, " and ' as entities, for element text and quoted attribute values alike.
std::string html_escape(std::string_view text);

// Code points in valid UTF-8 text; nothing for invalid UTF-8 or a control character.
std::optional<std::size_t> plain_text_length(std::string_view text);

}  // namespace qavrin::server
