// The party rooms under whatever their players send. Input: lines "N:text", each the text that connection N
// (of four: a host by ticket, an anonymous host and two finders) sends; "N:-" ends connection N. Checks: the
// rooms never throw, every message they send is a JSON object of a room type, no room holds more players than
// MAX_PLAYERS, and a cleaned message cleans to itself.
#include <array>
#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <string_view>

#include "engine/io/json_util.h"
#include "fuzz/fuzz_support.h"
#include "server/party_rooms.h"

using qavrin::server::PartyLink;
using qavrin::server::PartyRooms;

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  qv::fuzz::start();
  return 0;
}

namespace {

struct Link final : PartyLink {
  void send(std::string text) override {
    auto m = qv::io::parse_json(text);
    QV_FUZZ_CHECK(m && m->is_object());
    static const std::set<std::string> ROOM_TYPES = {"wel", "lob", "go", "out", "say", "ps", "err", "po"};
    QV_FUZZ_CHECK(ROOM_TYPES.contains(m->at("t").get<std::string>()));
    if (m->at("t") == "lob")
      QV_FUZZ_CHECK(m->at("who").size() <= static_cast<std::size_t>(PartyRooms::MAX_PLAYERS));
  }
  void close(int) override {}
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input = qv::fuzz::as_text(data, size);
  PartyRooms rooms;
  double now = 0;
  rooms.now_s = [&] { return now; };
  const auto opened = rooms.open_hosted("lava", "host");
  QV_FUZZ_CHECK(opened.has_value());
  const std::array<std::string, 4> queries = {"g=lava&k=" + opened->k, "g=lava&m=o", "g=lava&m=j",
                                              "g=lava&m=j"};
  std::array<std::uint64_t, 4> conns{};
  for (std::size_t k = 0; k < conns.size(); ++k)
    conns[k] = rooms.connect(std::make_shared<Link>(), queries[k]);
  std::size_t at = 0;
  while (at < input.size()) {
    std::size_t end = input.find('\n', at);
    if (end == std::string_view::npos) end = input.size();
    const std::string_view line = input.substr(at, end - at);
    at = end + 1;
    now += 0.05;
    if (line.size() < 2 || line[1] != ':' || line[0] < '0' || line[0] > '3') continue;
    const std::uint64_t conn = conns[static_cast<std::size_t>(line[0] - '0')];
    const std::string_view text = line.substr(2);
    if (conn == 0) continue;
    if (text == "-") {
      rooms.leave(conn);
      continue;
    }
    rooms.handle(conn, text);
    const qv::Json clean = qavrin::server::clean_peer_message(text);
    if (!clean.empty()) QV_FUZZ_CHECK(qavrin::server::clean_peer_message(qv::io::dump_json(clean)) == clean);
  }
  return 0;
}
