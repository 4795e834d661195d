/*
 * Takes apart form bodies, Cookie headers and URLs, and escapes or measures text, without keeping
 * state between calls. The form and cookie parsers cut one item at a time off the front of a view.
 * Form pairs are split before their escapes are decoded, which lets an encoded '&' or '=' be part
 * of a name or value.
 */
#include "server/web_form.h"

#include "server/request_target.h"

namespace qavrin::server {

namespace {

std::string_view trim_spaces(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t'))
    text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t'))
    text.remove_suffix(1);
  return text;
}

// '+' is replaced before the escapes are decoded, so an escaped plus survives: "x+%2B" becomes "x
// +".
std::optional<std::string> form_decode(std::string_view text) {
  std::string spaced(text);
  for (char& c : spaced) {
    if (c == '+') c = ' ';
  }
  return percent_decode(spaced);
}

}  // namespace

std::optional<std::map<std::string, std::string, std::less<>>> parse_form(std::string_view body) {
  std::map<std::string, std::string, std::less<>> fields;
  std::size_t count = 0;
  while (!body.empty()) {
    const auto amp = body.find('&');
    const std::string_view pair = body.substr(0, amp);
    body = amp == std::string_view::npos ? std::string_view{} : body.substr(amp + 1);
    if (pair.empty()) continue;
    // Repeated names count too, empty pairs between two '&' do not; the 17th field fails the whole
    // form.
    if (++count > MAX_FORM_FIELDS) return std::nullopt;
    const auto eq = pair.find('=');
    auto name = form_decode(pair.substr(0, eq));
    auto value = form_decode(eq == std::string_view::npos ? std::string_view{} : pair.substr(eq + 1));
    if (!name || !value) return std::nullopt;
    fields.emplace(std::move(*name), std::move(*value));
  }
  return fields;
}

std::optional<std::string> cookie_value(std::string_view header, std::string_view name) {
  while (!header.empty()) {
    const auto semi = header.find(';');
    const std::string_view item = trim_spaces(header.substr(0, semi));
    header = semi == std::string_view::npos ? std::string_view{} : header.substr(semi + 1);
    const auto eq = item.find('=');
    // The whole name is compared, so qv_site2 does not match qv_site. The value runs from the
    // first '=' on: "a=b=c" gives "b=c".
    if (eq != std::string_view::npos && trim_spaces(item.substr(0, eq)) == name) {
      return std::string(trim_spaces(item.substr(eq + 1)));
    }
  }
  return std::nullopt;
}

// The result is a view into url and lives no longer than its text.
std::string_view authority_of(std::string_view url) {
  const auto scheme_end = url.find("://");
  if (scheme_end == std::string_view::npos || scheme_end == 0) return {};
  url.remove_prefix(scheme_end + 3);
  return url.substr(0, url.find_first_of("/?#"));
}

std::string html_escape(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  // Entities go to out and are not read again, so their own '&' is not escaped a second time.
  for (char c : text) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      case '\'':
        out += "&#39;";
        break;
      default:
        out += c;
    }
  }
  return out;
}

std::optional<std::size_t> plain_text_length(std::string_view text) {
  std::size_t chars = 0;
  for (std::size_t i = 0; i < text.size(); ++chars) {
    const auto c = static_cast<unsigned char>(text[i]);
    std::size_t len = 0;
    std::uint32_t cp = 0;
    if (c < 0x80) {
      len = 1, cp = c;
    } else if ((c & 0xE0) == 0xC0) {
      len = 2, cp = c & 0x1F;
    } else if ((c & 0xF0) == 0xE0) {
      len = 3, cp = c & 0x0F;
    } else if ((c & 0xF8) == 0xF0) {
      len = 4, cp = c & 0x07;
    } else {
      return std::nullopt;
    }
    if (i + len > text.size()) return std::nullopt;
    for (std::size_t k = 1; k < len; ++k) {
      const auto cc = static_cast<unsigned char>(text[i + k]);
      if ((cc & 0xC0) != 0x80) return std::nullopt;
      // Each continuation byte adds six bits: D7 90 starts as 0x17 and becomes 0x5D0.
      cp = (cp << 6) | (cc & 0x3F);
    }
    constexpr std::uint32_t MIN_OF_LENGTH[] = {0, 0, 0x80, 0x800, 0x10000};
    // A value too small for its length is an overlong form: C0 AF decodes to 0x2F, below the 0x80
    // that two bytes start at.
    if (cp < MIN_OF_LENGTH[len] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return std::nullopt;
    if (cp < 0x20 || (cp >= 0x7F && cp < 0xA0)) return std::nullopt;
    i += len;
  }
  return chars;
}

}  // namespace qavrin::server
