// The room client's inbound validation: whatever the room sends, _clean never throws, keeps only known types,
// and what it gives back passes it again unchanged (the rebuilt message is its own clean form).
#include <cstdint>
#include <string_view>

#include "engine/io/json_util.h"
#include "fuzz/fuzz_support.h"
#include "kit/party/party_net.h"

using qavrin::PartyNet;

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  qv::fuzz::start();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input = qv::fuzz::as_text(data, size);
  const qv::Json m = PartyNet::_clean(input);
  if (m.empty()) return 0;
  const std::string t = m.at("t").get<std::string>();
  QV_FUZZ_CHECK(std::ranges::find(PartyNet::KNOWN, t) != std::end(PartyNet::KNOWN));
  QV_FUZZ_CHECK(PartyNet::_clean(qv::io::dump_json(m)) == m);
  return 0;
}
