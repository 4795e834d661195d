// The app server's social world as three accounts see it, through the hub world's checks. Input lines: a
// digit (which account, 0-2), then what it sends as a text message; "~" and a digit ends that account's
// connection, "+" and a digit joins it again. In a message "@0", "@1" and "@2" stand for the three accounts'
// ids, "@r" for the newest search reference the sender got, "@g" for the newest group code it saw and "@j"
// for a join code of its roster, so that the rules meet what they handed out. Nothing may throw; everything
// sent must be a JSON object with a "t"; and whoever a roster shows as a friend shows the child as a friend
// in turn.
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>

#include "engine/io/json_util.h"
#include "fuzz/fuzz_support.h"
#include "server/fuzz_hub_link.h"
#include "server/hub_world.h"
#include "server/social_book.h"
#include "server/store.h"

using namespace qavrin::server;

namespace {

const std::string PIDS[3] = {"fz00000000", "fz11111111", "fz22222222"};
const std::string TOKEN = "tttttttttttttttttttttttttttttttttttttttttttttttt";

class Link : public FuzzHubLink {
 public:
  qv::Json roster;
  std::string ref, group, jcode;

 protected:
  void seen(qv::Json msg) override {
    const std::string t = qv::io::to_text(qv::io::get_path(msg, "t"));
    if (t == "fnf" || t == "gfr") {
      const qv::Json& res = qv::io::get_path(msg, "res");
      if (res.is_array() && !res.empty()) ref = qv::io::to_text(qv::io::get_path(res[0], "r"));
    }
    if (t == "gok" || t == "gii") group = qv::io::to_text(qv::io::get_path(msg, "code"));
    if (t == "roster") {
      const qv::Json& groups = qv::io::get_path(msg, "groups");
      if (groups.is_array() && !groups.empty()) jcode = qv::io::to_text(qv::io::get_path(groups[0], "jcode"));
      roster = std::move(msg);
    }
  }
};

std::string with_ids(std::string_view line, const Link& sender) {
  std::string out;
  for (std::size_t i = 0; i < line.size(); ++i) {
    const char next = i + 1 < line.size() ? line[i + 1] : '\0';
    if (line[i] != '@') {
      out += line[i];
      continue;
    }
    if (next >= '0' && next <= '2') {
      out += PIDS[next - '0'];
    } else if (next == 'r') {
      out += sender.ref;
    } else if (next == 'g') {
      out += sender.group;
    } else if (next == 'j') {
      out += sender.jcode;
    } else {
      out += line[i];
      continue;
    }
    ++i;
  }
  return out;
}

bool lists_as_friend(const qv::Json& roster, const std::string& id) {
  const qv::Json& members = qv::io::get_path(roster, "members");
  if (!members.is_array()) return false;
  for (const qv::Json& m : members) {
    if (qv::io::to_text(qv::io::get_path(m, "id")) == id && qv::io::get_path(m, "friend") == true)
      return true;
  }
  return false;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  qv::fuzz::start();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  MemoryStore store;
  for (int i = 0; i < 3; ++i) {
    KidAccount account;
    account.pid = PIDS[i];
    account.tok = TOKEN;
    account.name = std::string("ילד") + static_cast<char>('0' + i);
    store.accounts().put_account(account);
  }
  MemorySocialBook book;
  HubWorld world(store, &book);
  std::shared_ptr<Link> links[3];
  const auto join = [&](int i) {
    links[i] = std::make_shared<Link>();
    const qv::Json msg = {{"t", "join"}, {"id", PIDS[i]}, {"tok", TOKEN}};
    QV_FUZZ_CHECK(world.join(links[i], msg).has_value());
  };
  for (int i = 0; i < 3; ++i)
    join(i);
  std::string_view input = qv::fuzz::as_text(data, size);
  while (!input.empty()) {
    const std::string_view line = qv::fuzz::next_line(input);
    if (line.size() < 2) continue;
    const int who = static_cast<unsigned char>(line[1]) % 3;
    if (line[0] == '~') {
      if (links[who]) world.leave(PIDS[who], links[who].get());
      links[who].reset();
      continue;
    }
    if (line[0] == '+') {
      if (!links[who]) join(who);
      continue;
    }
    const int from = static_cast<unsigned char>(line[0]) % 3;
    if (!links[from]) continue;
    const std::string message = with_ids(line.substr(1), *links[from]);
    auto parsed = qv::io::parse_json(message);
    if (!parsed || !parsed->is_object()) continue;
    try {
      world.handle(PIDS[from], links[from].get(), *parsed);
    } catch (const std::exception& e) {
      std::fprintf(stderr, "the social world threw on %s: %s\n", message.c_str(), e.what());
      QV_FUZZ_CHECK(!"a hub message threw");
    }
    for (int a = 0; a < 3; ++a) {
      for (int b = 0; b < 3; ++b) {
        if (a == b || !links[a] || !links[b] || links[a]->roster.is_null() || links[b]->roster.is_null())
          continue;
        if (lists_as_friend(links[a]->roster, PIDS[b]))
          QV_FUZZ_CHECK(lists_as_friend(links[b]->roster, PIDS[a]));
      }
    }
  }
  for (int i = 0; i < 3; ++i) {
    if (links[i]) world.leave(PIDS[i], links[i].get());
  }
  return 0;
}
