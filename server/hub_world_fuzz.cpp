// The hub world as three connections see it. Input lines: a digit (which connection, 0-2), then what it
// sends, handled as the hub socket handles a text message (a join first, then the world's reactions);
// "!" and a letter instead is a control route ("!d0" drops connection 0's identity, "!r", "!c", "!i", "!g",
// "!v" the others), "~" and a digit ends a connection. The world must never throw (each reaction checks its
// fields first), and everything it sends must be a JSON object with a "t".
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/io/json_util.h"
#include "fuzz/fuzz_support.h"
#include "server/fixtures.h"
#include "server/fuzz_hub_link.h"
#include "server/hub_world.h"
#include "server/store.h"

using namespace qavrin::server;

namespace {

struct Connection {
  std::shared_ptr<FuzzHubLink> link = std::make_shared<FuzzHubLink>();
  std::string joined;
};

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  qv::fuzz::start();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  MemoryStore store;
  seed_fixtures(store);
  HubWorld world(store);
  Connection connections[3];
  std::string_view input = qv::fuzz::as_text(data, size);
  while (!input.empty()) {
    const std::string_view line = qv::fuzz::next_line(input);
    if (line.size() < 2) continue;
    Connection& c = connections[static_cast<unsigned char>(line[1]) % 3];
    if (line[0] == '~') {
      if (!c.joined.empty()) world.leave(c.joined, c.link.get());
      c = Connection{};
      continue;
    }
    if (line[0] == '!') {
      const std::optional<std::string_view> to =
          c.joined.empty() ? std::nullopt : std::optional<std::string_view>(c.joined);
      const std::string other = std::string(line.substr(2));
      switch (line[1]) {
        case 'd':
          world.drop(to);
          break;
        case 'r':
          world.replace(to);
          break;
        case 'c':
          world.clan_join(to, other);
          break;
        case 'i':
          world.clan_invite(to, other);
          break;
        case 'g':
          world.group_invite(to, other);
          break;
        case 'v':
          world.game_invite(to, other, other.size() % 2 == 0);
          break;
        default:
          break;
      }
      continue;
    }
    const std::string_view message = line.substr(1);
    auto parsed = qv::io::parse_json(message);
    if (!parsed || !parsed->is_object()) continue;
    try {
      if (qv::io::to_text(qv::io::get_path(*parsed, "t")) == "join") {
        if (qv::io::to_int(qv::io::get_path(*parsed, "tk")) != 1 && c.joined.empty())
          c.joined = world.join(c.link, *parsed).value_or("");
      } else if (!c.joined.empty()) {
        world.handle(c.joined, c.link.get(), *parsed);
      }
    } catch (const std::exception& e) {
      std::fprintf(stderr, "the hub world threw on %.*s: %s\n", static_cast<int>(message.size()),
                   message.data(), e.what());
      QV_FUZZ_CHECK(!"a hub message threw");
    }
  }
  for (Connection& c : connections) {
    if (!c.joined.empty()) world.leave(c.joined, c.link.get());
  }
  (void)store.stats().dump();
  return 0;
}
