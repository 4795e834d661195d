/*
 * Checks the form, cookie, URL and text helpers of the site with tables and single calls, broken
 * input included.
 */
#include "server/web_form.h"

#include <gtest/gtest.h>

#include <string>

namespace qavrin::server {
namespace {

TEST(WebForm, ReadsFormBodies) {
  using Fields = std::map<std::string, std::string, std::less<>>;
  struct Case {
    std::string body;
    std::optional<Fields> want;
  };
  // In the third body %2B decodes to a plus that is not turned into a space, the empty pair in
  // "&&" is skipped, and flag without '=' has an empty value.
  const Case cases[] = {
      {"", Fields{}},
      {"a=1&b=x+y", Fields{{"a", "1"}, {"b", "x y"}}},
      {"name=%D7%90%20%2B&&flag", Fields{{"name", "א +"}, {"flag", ""}}},
      {"a=1&a=2", Fields{{"a", "1"}}},
      {"a=%zz", std::nullopt},
      {"a=%4", std::nullopt},
  };
  for (const Case& c : cases)
    EXPECT_EQ(parse_form(c.body), c.want) << c.body;

  std::string many;
  // The <= makes 17 fields, one above the limit of 16; the trailing '&' adds none.
  for (std::size_t i = 0; i <= MAX_FORM_FIELDS; ++i)
    many += "f" + std::to_string(i) + "=1&";
  EXPECT_EQ(parse_form(many), std::nullopt) << "one field too many";
}

TEST(WebForm, ReadsCookiesAndOrigins) {
  // The space before ';' is not part of the value.
  EXPECT_EQ(cookie_value("a=1; qv_site=abc ;b=2", "qv_site"), "abc");
  EXPECT_EQ(cookie_value("xqv_site=1; qv_site2=2", "qv_site"), std::nullopt);
  EXPECT_EQ(cookie_value("", "a"), std::nullopt);
  EXPECT_EQ(authority_of("http://127.0.0.1:8480"), "127.0.0.1:8480");
  EXPECT_EQ(authority_of("https://x.org/parent?m=1"), "x.org");
  EXPECT_EQ(authority_of("null"), "");
  EXPECT_EQ(authority_of("//x.org/"), "");
}

TEST(WebForm, EscapesAndMeasuresText) {
  EXPECT_EQ(html_escape(R"(<a href="x">'&'</a>)"), "&lt;a href=&quot;x&quot;&gt;&#39;&amp;&#39;&lt;/a&gt;");
  struct Case {
    std::string text;
    std::optional<std::size_t> chars;
  };
  // The first text is 20 bytes long: nine two-byte letters and two spaces make 11 code points.
  const Case cases[] = {
      {"אמא של נועה", 11},
      {"abc", 3},
      {"a\nb", std::nullopt},
      {"\xD7", std::nullopt},
      {"\xC0\xAF", std::nullopt} /* an overlong "/" */,
      {"\xED\xA0\x80", std::nullopt} /* a surrogate */,
      {"\x7F", std::nullopt},
  };
  for (const Case& c : cases)
    EXPECT_EQ(plain_text_length(c.text), c.chars) << c.text;
}

}  // namespace
}  // namespace qavrin::server
