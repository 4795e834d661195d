// Live without a network: release choice, file URLs and the cache, on injected manifests. The transfer side
// against the real server is live_server_test.cpp.
#include "kit/live.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

#include "engine/core/scene_tree.h"
#include "engine/io/files.h"
#include "engine/io/user_data.h"

namespace qavrin {
namespace {

using qv::Json;

// Sixty-four copies of one hex digit have the length of a SHA-256 in hex, so url accepts them as a
// file name, and the digit shows which release an URL came from.
std::string hash_of(char c) {
  return std::string(64, c);
}

// Shaped as url reads it: "h" becomes the file name and "e" its extension, so file_entry('2') ends
// up as /f/222...2.glb.
Json file_entry(char c, std::string ext = "glb") {
  return {{"h", hash_of(c)}, {"e", ext}};
}

// `extra` is merged last, so it can add "rv", "g", "q" or "m" and would also replace a key set
// here. The contract is skel-1 throughout; records that need another one are written out by hand
// in the manifest.
Json release(std::string asset, Json files, Json extra = Json::object()) {
  Json r = {{"a", asset}, {"c", "skel-1"}, {"f", std::move(files)}};
  r.update(extra);
  return r;
}

// One asset per rule of the release choice.
Json choice_manifest() {
  // Each release has a digit of its own, so no two picks can be mistaken for each other. Pins are
  // grouped by name, and only the "island" group counts here: "other" pins x/plain to an id that
  // does not exist, yet plain@1 must still be picked.
  return {
      {"v", 1},
      {"n", 4},
      {"assets",
       {
           {"x/plain", {{"cur", "plain@1"}}},
           {"x/review-cur", {{"cur", "rc@2"}, {"hist", {"rc@1"}}}},
           {"x/g-review", {{"cur", "g@2"}, {"hist", {"g@1"}}}},
           {"x/pinned", {{"cur", "p@2"}, {"hist", {"p@1"}}}},
           {"x/pinned-review", {{"cur", "pr@1"}}},
           {"x/pinned-missing", {{"cur", "pm@1"}}},
           {"x/other-asset", {{"cur", "oa@1"}, {"hist", {"oa@0"}}}},
           {"x/contract", {{"cur", "uc@1"}}},
           {"x/no-files", {{"cur", "nf@1"}}},
           {"x/not-object", "rel"},
       }},
      {"releases",
       {
           {"plain@1", release("x/plain", {{"gd", file_entry('1')}}, {{"q", 7}})},
           {"rc@2", release("x/review-cur", {{"gd", file_entry('2')}}, {{"rv", 1}, {"q", 2}})},
           {"rc@1", release("x/review-cur", {{"gd", file_entry('3')}}, {{"rv", 0}, {"q", 1}})},
           {"g@2", release("x/g-review", {{"gd", file_entry('4')}}, {{"g", "review"}})},
           {"g@1", release("x/g-review", {{"gd", file_entry('5')}})},
           {"p@2", release("x/pinned", {{"gd", file_entry('6')}})},
           {"p@1", release("x/pinned", {{"gd", file_entry('7')}})},
           {"pr@0", release("x/pinned-review", {{"gd", file_entry('8')}}, {{"rv", 1}})},
           {"pr@1", release("x/pinned-review", {{"gd", file_entry('9')}})},
           {"pm@1", release("x/pinned-missing", {{"gd", file_entry('a')}})},
           {"oa@1", release("x/plain", {{"gd", file_entry('b')}})},
           {"oa@0", release("x/other-asset", {{"gd", file_entry('c')}})},
           {"uc@1", {{"a", "x/contract"}, {"c", "skel-9"}, {"f", {{"gd", file_entry('d')}}}}},
           {"nf@1", {{"a", "x/no-files"}, {"c", "v1"}, {"f", "gd"}}},
       }},
      {"pins",
       {{"island", {{"x/pinned", "p@1"}, {"x/pinned-review", "pr@0"}, {"x/pinned-missing", "pm@9"}}},
        {"other", {{"x/plain", "nothing@1"}}}}},
  };
}

// The Live stays outside any tree, which is enough for choosing releases and building URLs: inject
// hands it the manifest without a request.
std::unique_ptr<Live> injected(Json manifest = choice_manifest()) {
  auto live = std::make_unique<Live>();
  live->inject(std::move(manifest));
  return live;
}

// Every asset is asked for in both review modes on one Live, so an answer given under Skip must
// not colour the one under Allow.
TEST(Live, PicksTheFirstUsableReleaseInPinCurHistOrder) {
  auto live = injected();
  struct Case {
    const char* asset;
    const char* skipping;  // the release picked when releases in review are skipped ("" for none)
    const char* allowing;  // ... and when they are allowed
  } cases[] = {
      {"x/plain", "plain@1", "plain@1"},
      {"x/review-cur", "rc@1", "rc@2"},  // rv 0 is not in review
      {"x/g-review", "g@1", "g@2"},
      {"x/pinned", "p@1", "p@1"},         // the pin wins over cur
      {"x/pinned-review", "", "pr@0"},    // a pin in review never falls back to cur
      {"x/pinned-missing", "", ""},       // a pin to nothing leaves the asset without a release
      {"x/other-asset", "oa@0", "oa@0"},  // a record of another asset is skipped
      {"x/contract", "", ""},             // so is an unknown contract
      {"x/no-files", "", ""},             // and an "f" that is no object
      {"x/not-object", "", ""},
      {"x/absent", "", ""},
  };
  const Json& releases = live->manifest()["releases"];
  for (const Case& c : cases) {
    // An empty id stands for no release, which pick_release reports as an empty object. Otherwise
    // the whole record is compared, not just its id.
    const Json expect_skip = *c.skipping ? releases[c.skipping] : Json::object();
    const Json expect_allow = *c.allowing ? releases[c.allowing] : Json::object();
    EXPECT_EQ(live->pick_release(c.asset, Review::Skip), expect_skip) << c.asset;
    EXPECT_EQ(live->pick_release(c.asset, Review::Allow), expect_allow) << c.asset;
  }
  // A pin replaces the candidates altogether: p@2 is cur, yet it is not even listed. Without a pin
  // the order is cur, then hist, and rc@2 is listed although it is in review, so the review filter
  // works on this list afterwards.
  EXPECT_EQ(live->release_order("x/pinned"), std::vector<std::string>{"p@1"});
  EXPECT_EQ(live->release_order("x/review-cur"), (std::vector<std::string>{"rc@2", "rc@1"}));
}

// With no mode given, an asset skips releases in review unless its id is among the review ids. The
// same assets are therefore asked before and after set_review_ids.
TEST(Live, ReviewIdsDecideTheDefaultAndReleaseInfoDescribesThePick) {
  auto live = injected();
  EXPECT_EQ(live->release_info("x/review-cur"), (Json{{"q", 1}, {"review", false}}));
  // g@2 is passed over for its "g" mark, and g@1 carries no "q", which reads as 0.
  EXPECT_EQ(live->release_info("x/g-review"), (Json{{"q", 0}, {"review", false}}));
  // The only candidate is the pin pr@0, which is in review, so there is nothing to describe.
  EXPECT_EQ(live->release_info("x/pinned-review"), Json::object());
  live->set_review_ids({"x/review-cur", "x/pinned-review"});
  // Now rc@2 is allowed and comes first, so its q of 2 replaces the 1 of rc@1.
  EXPECT_EQ(live->release_info("x/review-cur"), (Json{{"q", 2}, {"review", true}}));
  EXPECT_EQ(live->release_info("x/pinned-review"), (Json{{"q", 0}, {"review", true}}));
  // plain@1 has no "m" member; meta answers with an empty object, not null.
  EXPECT_EQ(live->meta("x/plain"), Json::object());
}

TEST(Live, UrlTakesTheFirstValidRoleOnTheContentHostOrItsOverride) {
  const std::string big = hash_of('e');
  // One release whose roles are each broken in a different way, apart from albedo:1k and albedo,
  // so the digit in the resulting URL tells which role was taken.
  Json m = {{"v", 1},
            {"n", 1},
            {"assets", {{"texture/sand", {{"cur", "s@1"}}}}},
            {"releases",
             {{"s@1",
               {{"a", "texture/sand"},
                {"c", "mat-1"},
                {"f",
                 {{"albedo:512", {{"h", std::string(63, 'a') + "A"}, {"e", "webp"}}},  // upper-case hex
                  {"albedo:2k", {{"h", hash_of('b')}, {"e", "webpxx"}}},               // six characters
                  {"albedo:1k", {{"h", big}, {"e", "webp"}}},
                  {"albedo", {{"h", hash_of('c')}, {"e", "webp"}}},
                  {"normal", "not an entry"}}},
                {"m", {{"tileM", 4}}}}}}},
            {"pins", Json::object()}};
  auto live = injected(m);
  const std::vector<std::string> sizes = {"albedo:512", "albedo:1k", "albedo:2k", "albedo"};
  // The caller's list sets the preference: albedo:512 is refused for its upper-case digit, then
  // albedo:1k is valid and wins over the equally valid albedo at the end.
  EXPECT_EQ(live->url("texture/sand", sizes), std::string(Live::CDN) + "/f/" + big + ".webp");
  // "normal" is there but is a string, and "orm" is missing. Both are passed over, and with no
  // role left the URL is empty.
  EXPECT_EQ(live->url("texture/sand", {"normal", "orm"}), "");
  EXPECT_EQ(live->meta("texture/sand"), (Json{{"tileM", 4}}));

  // The same Live has already answered this question with the CDN base, so whatever it remembers
  // of a pick must not include the host. The override replaces the whole base, path included.
  Live::set_cdn_override("http://127.0.0.1:9/dev");
  EXPECT_EQ(live->url("texture/sand", sizes), "http://127.0.0.1:9/dev/f/" + big + ".webp");
  // The override is static and would outlive this test; later ones compare with Live::CDN.
  Live::set_cdn_override("");
}

TEST(Live, UrlKeepsItsFirstPickWhateverReviewIdsSayLater) {
  auto live = injected();
  // This first call settles the matter: the pin is in review and not yet allowed, so the empty
  // answer itself is remembered.
  EXPECT_EQ(live->url("x/pinned-review", {"gd"}), "");
  live->set_review_ids({"x/pinned-review", "x/review-cur"});
  EXPECT_EQ(live->url("x/pinned-review", {"gd"}), "");
  // pick_release reads review_ids afresh; the memo of url does not.
  EXPECT_FALSE(live->pick_release("x/pinned-review").empty());
  // x/review-cur was never asked for before the ids changed, so its first pick is made under the
  // new ones and gives rc@2, the file of twos.
  EXPECT_EQ(live->url("x/review-cur", {"gd"}), std::string(Live::CDN) + "/f/" + hash_of('2') + ".glb");
}

TEST(Live, InjectMakesItReadyAndOfflineAndEnsureReturnsAtOnce) {
  qv::SceneTree tree;
  auto* live = tree.root()->add_child(std::make_unique<Live>());
  EXPECT_FALSE(live->available());
  live->inject(choice_manifest());
  EXPECT_TRUE(live->available());
  EXPECT_TRUE(live->offline());
  // The head is made up from the manifest: "n" is copied from it, and there are no parts to load.
  EXPECT_EQ(live->head(), (Json{{"n", 4}, {"file", "m/mock"}, {"parts", Json::object()}}));
  int signals = 0;
  // Connected after inject, so the count covers only what ensure and ensure_part emit. On a Live
  // that is already available they must finish without a frame and without a second signal.
  live->ready_signal.connect([&] { ++signals; });
  qv::Task<void> ensure = live->ensure();
  qv::Task<void> part = live->ensure_part("terrain");
  EXPECT_TRUE(ensure.is_done());
  EXPECT_TRUE(part.is_done());
  EXPECT_EQ(signals, 0);
}

TEST(Live, FetchFileServesACachedFileOnlyWhileItsHashMatchesItsName) {
  qv::SceneTree tree;
  auto* live = tree.root()->add_child(std::make_unique<Live>());
  const std::string bytes = "glTF model bytes";
  const std::string hash = Live::sha256_hex(bytes);
  // The cache names a file by its bare hash, without the extension the URL carries.
  const auto cached = qv::io::user_path("qv") / "f" / hash;
  ASSERT_TRUE(qv::io::make_folders(cached.parent_path()));
  ASSERT_TRUE(qv::io::write_file_atomic(cached, bytes));
  // Nothing listens on port 9: whatever does not come from the cache comes back empty.
  const std::string url = "http://127.0.0.1:9/cdn/f/" + hash + ".glb";

  qv::Task<std::string> hit = live->fetch_file(url);
  ASSERT_TRUE(hit.is_done());  // no request: answered before the first frame
  EXPECT_EQ(hit.result(), bytes);

  // Same length, one letter changed: a check of the size alone would still serve this copy.
  ASSERT_TRUE(qv::io::write_file_atomic(cached, "glTF model bytez"));
  qv::Task<std::string> altered = live->fetch_file(url);
  EXPECT_FALSE(altered.is_done());  // the altered copy is ignored and the file asked for
  // The request needs the tree to run. It fails because nobody answers on the port, and the
  // failure must come back as an empty result, never as the altered bytes.
  EXPECT_TRUE(tree.run_until_realtime([&] { return altered.is_done(); }, 10));
  EXPECT_EQ(altered.result(), "");
  EXPECT_EQ(qv::io::read_file(cached).value_or(""), "glTF model bytez");  // ignored, not deleted
}

TEST(Live, MockFetchAnswersWithoutCacheOrNetwork) {
  auto live = std::make_unique<Live>();  // not even in a tree
  std::vector<std::string> asked;
  live->mock_fetch = [&](const std::string& url) {
    asked.push_back(url);
    return std::string("mocked");
  };
  const std::string url = "http://127.0.0.1:9/f/" + hash_of('1') + ".glb";
  qv::Task<std::string> task = live->fetch_file(url);
  ASSERT_TRUE(task.is_done());
  EXPECT_EQ(task.result(), "mocked");
  EXPECT_EQ(asked, std::vector<std::string>{url});
  // An empty URL is answered before the mock is reached, so the count of calls stays at one.
  qv::Task<std::string> empty = live->fetch_file("");
  EXPECT_EQ(empty.result(), "");
  EXPECT_EQ(asked.size(), 1u);
  // The mocked answer must not be stored. This relies on a user folder that is fresh for each
  // test, since the cache test above creates the same qv/f.
  EXPECT_FALSE(std::filesystem::exists(qv::io::user_path("qv") / "f"));
}

TEST(Live, HttpGetOutsideATreeCannotStart) {
  Live live;
  // Requests run through the tree. Without one the task is finished on return, with code 0 because
  // no HTTP status was ever received.
  qv::Task<FetchResult> task = live.http_get("http://127.0.0.1:9/x");
  ASSERT_TRUE(task.is_done());
  EXPECT_FALSE(task.result().ok);
  EXPECT_EQ(task.result().code, 0);
  EXPECT_TRUE(task.result().err.starts_with("request ")) << task.result().err;
}

TEST(Live, ReadsTheProxyAsHostColonPortAndIgnoresAnythingElse) {
  struct Case {
    const char* value;
    const char* host;
    int port;
  } cases[] = {
      {"127.0.0.1:3128", "127.0.0.1", 3128},
      {"proxy.lan:8080:extra", "proxy.lan", 8080},  // up to a second colon
      {"127.0.0.1", "", 0},                         // no colon
      {":3128", "", 0},                             // no host
      {"127.0.0.1:", "", 0},
      {"127.0.0.1:0", "", 0},
      {"127.0.0.1:65536", "", 0},
      {"127.0.0.1:80x", "", 0},
      {"127.0.0.1:-80", "", 0},
      {"http://127.0.0.1:3128", "", 0},  // "//127.0.0.1" is no port
  };
  // A port counts only from 1 to 65535 and with nothing but digits. Host and port stand or fall
  // together: a bad port also clears a good host, and the redirect limit stays 3 either way.
  for (const Case& c : cases) {
    const auto s = Live::network_settings_from(std::nullopt, std::string(c.value));
    EXPECT_EQ(s.proxy_host, c.host) << c.value;
    EXPECT_EQ(s.proxy_port, c.port) << c.value;
    EXPECT_EQ(s.max_redirects, 3);
  }
  EXPECT_EQ(Live::network_settings_from(std::nullopt, std::nullopt).proxy_host, "");
}

TEST(Live, IgnoresACertificateBundleThatDoesNotLoad) {
  const auto empty = qv::io::user_path("empty.pem");
  const auto junk = qv::io::user_path("junk.pem");
  ASSERT_TRUE(qv::io::write_file_atomic(empty, ""));
  // The marker lines are right and only the body is not, so looking for the markers would accept
  // this file; it takes a real attempt to load it.
  ASSERT_TRUE(qv::io::write_file_atomic(
      junk, "-----BEGIN CERTIFICATE-----\nnot base64\n-----END CERTIFICATE-----\n"));
  // Four ways to have no usable bundle: no path, no file, an empty file and a broken one. Each
  // must leave ca_bundle empty instead of passing on a path that cannot be loaded.
  for (const std::string& path :
       {std::string(), qv::io::user_path("missing.pem").string(), empty.string(), junk.string()}) {
    EXPECT_TRUE(Live::network_settings_from(path, std::nullopt).ca_bundle.empty()) << path;
  }
}

}  // namespace
}  // namespace qavrin
