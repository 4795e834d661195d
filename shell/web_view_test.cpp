/*
 * Runs WebView under feature tags set for each build, while recorders collect the browser commands
 * and page scripts it would start and a fake plug-in collects what reaches the native view. The
 * tests compare those counts with a table per build, check which URLs are refused, and read the
 * navigation script back to see that the URL survives quoting. Overrides and recorders are scoped
 * objects, so each case starts from its own state.
 */
#include "shell/web_view.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/core/json.h"
#include "engine/os/features.h"
#include "engine/os/open_url.h"
#include "engine/os/singletons.h"
#include "engine/os/web_page.h"

namespace qavrin {
namespace {

// The phone's plug-in as the build would register it.
struct FakeNativeView : qv::os::Singleton {
  std::vector<std::string> opened;
  bool call(std::string_view method, const std::vector<std::string>& args) override {
    // Only the agreed call, "open" with one argument, is recorded, so any other call shows up as a
    // missing entry in the counts.
    if (method != "open" || args.size() != 1) return false;
    opened.push_back(args[0]);
    return true;
  }
};

enum class Build { Desktop, Web, Phone };

// The build's tags, and the plug-in when asked, for one case.
struct BuildScope {
  // All three tags are set, two of them to off, so the tags of the machine running the tests do
  // not decide the outcome. Without `plugin` the fake exists but is not registered, and its list
  // must stay empty.
  BuildScope(Build build, bool plugin)
      : web("web", build == Build::Web),
        mobile("mobile", build == Build::Phone),
        desktop("desktop", build == Build::Desktop) {
    if (plugin) registered.emplace(std::string(WebView::SINGLETON), native);
  }
  qv::os::ScopedFeature web, mobile, desktop;
  std::shared_ptr<FakeNativeView> native = std::make_shared<FakeNativeView>();
  // Declared last, so the registration ends before the fake and the tags go.
  std::optional<qv::os::ScopedSingleton> registered;
};

// The URL a recorded script navigates the tab to; empty when it is no navigation.
std::string navigated_to(const std::string& script) {
  const std::string head = "window.location.href = ";
  if (!script.starts_with(head) || !script.ends_with(";")) return "";
  return qv::Json::parse(script.substr(head.size(), script.size() - head.size() - 1)).get<std::string>();
}

TEST(WebView, EachBuildOpensInsideAndOutsideTheAppItsOwnWay) {
  const std::string url = "https://qavrin.test/?appcode=AB12&go=school";
  const struct {
    const char* name;
    Build build;
    bool plugin;
    const char* way;
    int browser, tab, native;  // what open() starts
    int ext_browser, ext_tab;  // what open_external() starts
  } cases[] = {
      {"desktop", Build::Desktop, false, "browser", 1, 0, 0, 1, 0},
      {"web", Build::Web, false, "tab", 0, 1, 0, 0, 1},
      {"phone with the plug-in", Build::Phone, true, "webview", 0, 0, 1, 1, 0},
      {"phone without it", Build::Phone, false, "browser", 1, 0, 0, 1, 0},
  };
  for (const auto& c : cases) {
    // The quiet round expects the same answer and the same records as the loud one, with every
    // count of things started at 0.
    for (const bool quiet : {false, true}) {
      SCOPED_TRACE(std::string(c.name) + (quiet ? ", quiet" : ""));
      BuildScope build(c.build, c.plugin);
      EXPECT_EQ(WebView::has_native(), c.plugin);
      WebView view;
      view.quiet = quiet;
      {
        // These recorders live for this block only, so the counts for open_external() below start
        // from nothing.
        qv::os::UrlOpenRecorder browser;
        qv::os::PageScriptRecorder page;
        EXPECT_EQ(view.open(url), c.way) << "quiet still answers the way it would take";
        EXPECT_EQ(static_cast<int>(browser.calls().size()), quiet ? 0 : c.browser);
        EXPECT_EQ(static_cast<int>(page.scripts().size()), quiet ? 0 : c.tab);
        EXPECT_EQ(static_cast<int>(build.native->opened.size()), quiet ? 0 : c.native);
        if (!browser.calls().empty()) {
          EXPECT_EQ(browser.calls()[0], (std::vector<std::string>{"xdg-open", url}));
        }
        if (!page.scripts().empty()) {
          EXPECT_EQ(navigated_to(page.scripts()[0]), url);
        }
        if (!build.native->opened.empty()) {
          EXPECT_EQ(build.native->opened[0], url);
        }
      }
      {
        qv::os::UrlOpenRecorder browser;
        qv::os::PageScriptRecorder page;
        // The suffix tells the two records apart, so a URL put in the wrong list is noticed.
        view.open_external(url + "&x");
        EXPECT_EQ(static_cast<int>(browser.calls().size()), quiet ? 0 : c.ext_browser);
        EXPECT_EQ(static_cast<int>(page.scripts().size()), quiet ? 0 : c.ext_tab);
        // The fake's list is not reset between the blocks, so it must still hold just what open()
        // put there: 1 on the phone with the plug-in, otherwise 0.
        EXPECT_EQ(build.native->opened.size(), quiet ? 0u : static_cast<size_t>(c.native))
            << "never the in-app view";
      }
      EXPECT_EQ(view.opened, std::vector<std::string>{url});
      EXPECT_EQ(view.opened_external, std::vector<std::string>{url + "&x"});
    }
  }
}

TEST(WebView, OnlyHttpAndHttpsOpenAndEveryAskIsRecorded) {
  const struct {
    const char* url;
    bool opens;
  } cases[] = {
      {"http://127.0.0.1:8480/parent", true},
      {"HTTPS://Qavrin.Test/", true},
      {"javascript:alert(1)", false},
      {"file:///etc/passwd", false},
      {"ftp://qavrin.test/", false},
      {"intent://qavrin.test/#Intent;end", false},
      {"http://", false},
      {"", false},
      {"-a https://qavrin.test/", false},
      {"https://qavrin.test/\nrm -rf", false},
  };
  for (const Build b : {Build::Desktop, Build::Web}) {
    BuildScope build(b, false);
    for (const auto& c : cases) {
      SCOPED_TRACE(c.url);
      EXPECT_EQ(WebView::is_openable(c.url), c.opens);
      WebView view;
      qv::os::UrlOpenRecorder browser;
      qv::os::PageScriptRecorder page;
      const std::string way = view.open(c.url);
      view.open_external(c.url);
      EXPECT_EQ(way.empty(), !c.opens);
      // An accepted URL opens twice, once through each method; the desktop build adds both to the
      // browser's list and the web build to the page's.
      EXPECT_EQ(browser.calls().size() + page.scripts().size(), c.opens ? 2u : 0u);
      EXPECT_EQ(view.opened.size(), 1u);
      EXPECT_EQ(view.opened_external.size(), 1u);
    }
  }
}

TEST(WebView, TheTabGoesToExactlyTheUrlWhateverItHolds) {
  BuildScope build(Build::Web, false);
  // Characters that could end or alter a script's string literal: quotes, backslashes, U+2028 (a
  // line separator) and a closing script tag, and then Hebrew letters as plain UTF-8.
  const std::string urls[] = {
      R"(https://qavrin.test/?q="x";alert(1);//)",
      R"(https://qavrin.test/a\b\"c)",
      "https://qavrin.test/\xe2\x80\xa8</script>",
      "https://qavrin.test/?name=\xd7\xa9\xd7\x9c\xd7\x95\xd7\x9d",
  };
  for (const std::string& url : urls) {
    SCOPED_TRACE(url);
    qv::os::PageScriptRecorder page;
    WebView::web_goto(url);
    ASSERT_EQ(page.scripts().size(), 1u);
    EXPECT_EQ(navigated_to(page.scripts()[0]), url);
    EXPECT_EQ(page.scripts()[0].find('\n'), std::string::npos);
  }
  // Overrides the web tag set by `build` for the rest of the test.
  qv::os::ScopedFeature desktop("web", false);
  qv::os::PageScriptRecorder page;
  WebView::web_goto(urls[0]);
  EXPECT_TRUE(page.scripts().empty()) << "no tab outside the web build";
}

}  // namespace
}  // namespace qavrin
