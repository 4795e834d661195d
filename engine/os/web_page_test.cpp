/*
 * Checks that script_string() yields a closed, printable-ASCII literal that parses back to its
 * input, that script recorders nest, and that a scoped singleton puts back what it replaced.
 * Recorders and singletons are process-wide, so the tests hold them in guards whose blocks decide
 * which one is current.
 */
#include "engine/os/web_page.h"

#include <gtest/gtest.h>

#include <string>

#include "engine/core/json.h"
#include "engine/os/singletons.h"

namespace qv::os {
namespace {

TEST(WebPage, ScriptStringsKeepEveryTextInsideTheLiteral) {
  const std::string texts[] = {
      "https://a.b/?q=\"x\"&y=1",
      "a\\b\\\"c",
      "</script><script>alert(1)</script>",
      "line\nbreak\r\u2028\u2029",
      "\x01\x7f",
      "שלום",
      "",
  };
  for (const std::string& text : texts) {
    SCOPED_TRACE(text);
    const std::string literal = script_string(text);
    ASSERT_GE(literal.size(), 2u);
    EXPECT_EQ(literal.front(), '"');
    EXPECT_EQ(literal.back(), '"');
    for (unsigned char c : literal) {
      EXPECT_TRUE(c >= 0x20 && c < 0x7f) << "byte " << int(c) << " in " << literal;
    }
    // The only quotes left unescaped are the two ends.
    for (size_t i = 1; i + 1 < literal.size(); ++i) {
      if (literal[i] == '"') {
        EXPECT_EQ(literal[i - 1], '\\') << literal;
      }
    }
    // Escaping could pass the checks above and still lose characters; parsing the literal back
    // proves that the text survives.
    EXPECT_EQ(Json::parse(literal).get<std::string>(), text);
  }
}

TEST(WebPage, ScriptsAreRecordedByTheInnermostRecorderAndRunNowhereWithoutAPage) {
  run_page_script("window.x = 1;");  // no page, no recorder: nothing happens
  PageScriptRecorder outer;
  {
    PageScriptRecorder inner;
    run_page_script("window.a = 1;");
    EXPECT_EQ(inner.scripts(), std::vector<std::string>{"window.a = 1;"});
  }
  // The end of inner made outer current again. outer then holds this script alone, which shows
  // that inner did not pass its own outward.
  run_page_script("window.b = 2;");
  EXPECT_EQ(outer.scripts(), std::vector<std::string>{"window.b = 2;"});
}

struct Fake : Singleton {
  std::vector<std::string> calls;
  bool call(std::string_view method, const std::vector<std::string>& args) override {
    if (method != "open") return false;
    // An open without arguments is recorded as an empty string, so calls grows by one for each
    // accepted call.
    calls.push_back(args.empty() ? "" : args[0]);
    return true;
  }
};

TEST(Singletons, NoneOnThisBuildAndAScopedFakeRestoresWhatWasThere) {
  EXPECT_FALSE(has_singleton("QavrinWebView"));
  EXPECT_EQ(singleton("QavrinWebView"), nullptr);
  auto first = std::make_shared<Fake>();
  {
    ScopedSingleton a("QavrinWebView", first);
    {
      ScopedSingleton b("QavrinWebView", std::make_shared<Fake>());
      // b registered a different Fake under the same name, so first must stay hidden until b's
      // block ends.
      EXPECT_NE(singleton("QavrinWebView"), first);
    }
    ASSERT_EQ(singleton("QavrinWebView"), first);
    EXPECT_TRUE(singleton("QavrinWebView")->call("open", {"https://x.y/"}));
    EXPECT_FALSE(singleton("QavrinWebView")->call("close", {}));
    EXPECT_EQ(first->calls, std::vector<std::string>{"https://x.y/"});
  }
  EXPECT_FALSE(has_singleton("QavrinWebView"));
}

}  // namespace
}  // namespace qv::os
