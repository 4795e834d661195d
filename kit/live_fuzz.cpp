// The content host's head and manifests: the head check, the manifest check under the name the manifest's
// own hash gives, and then the release picker and URL builder over every asset and pin an accepted
// manifest names. Input: the head, a line "@@", the manifest.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "kit/live.h"

using qavrin::Live;
namespace lf = qavrin::live_format;

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  qv::fuzz::start();
  return 0;
}

namespace {

void use_manifest(const qv::Json& manifest) {
  Live live;
  live.inject(manifest);
  std::vector<std::string> ids;
  for (const char* key : {"assets", "releases"}) {
    const qv::Json& table = manifest.at(key);
    for (const auto& [id, value] : table.items())
      ids.push_back(id);
  }
  for (const auto& [game, pins] : manifest.at("pins").items()) {
    if (!pins.is_object()) continue;
    for (const auto& [id, release] : pins.items())
      ids.push_back(id);
  }
  live.set_review_ids({ids.empty() ? std::string("x") : ids.front()});
  const std::vector<std::string> roles = {"main", "glb", "png", "qtrn"};
  for (const std::string& id : ids) {
    (void)live.release_order(id);
    const qv::Json record = live.pick_release(id, qavrin::Review::Skip);
    (void)live.pick_release(id, qavrin::Review::Allow);
    (void)live.release_info(id);
    (void)live.meta(id);
    const std::string url = live.url(id, roles);
    QV_FUZZ_CHECK(url.empty() || url.starts_with(Live::CDN));
    (void)Live::file_url(record, roles);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input = qv::fuzz::as_text(data, size);
  const auto split = input.find("\n@@\n");
  const std::string_view head_bytes = input.substr(0, split);
  const std::string_view manifest_bytes = split == std::string_view::npos ? input : input.substr(split + 4);

  std::int64_t n = 1;
  if (auto head = Live::check_head(head_bytes)) {
    QV_FUZZ_CHECK(head->size() == 3 && head->at("parts").is_object());
    n = head->at("n").get<std::int64_t>();
    QV_FUZZ_CHECK(n >= 0 && n <= lf::MAX_MANIFEST_NUMBER);
    QV_FUZZ_CHECK(lf::is_manifest_name(head->at("file").get<std::string>()));
    // What the head check gives back passes it again unchanged.
    auto again = Live::check_head(head->dump());
    QV_FUZZ_CHECK(again && *again == *head);
  }
  const std::string hash8 = Live::sha256_hex(manifest_bytes).substr(0, 8);
  auto manifest = Live::check_manifest(manifest_bytes, lf::manifest_name(n, hash8), n);
  // A name whose digits are not the bytes' hash is refused whatever the bytes hold.
  std::string wrong = hash8;
  wrong[0] = wrong[0] == '0' ? '1' : '0';
  QV_FUZZ_CHECK(!Live::check_manifest(manifest_bytes, lf::manifest_name(n, wrong), n));
  if (manifest) use_manifest(*manifest);
  return 0;
}
