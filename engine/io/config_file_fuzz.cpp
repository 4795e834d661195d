// ConfigFile text, both ways. Half the inputs are parsed as a file: one that parses must write out a text
// that parses to the same sections, keys and values and writes out the same text again. The other half build
// a file by set_value from lines "section|key|json": whatever the setter takes must survive a write and read.
#include <cstdint>
#include <string>
#include <string_view>

#include "engine/io/config_file.h"
#include "engine/io/json_util.h"
#include "fuzz/fuzz_support.h"

using qv::io::ConfigFile;

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  qv::fuzz::start();
  return 0;
}

namespace {

void check_same(const ConfigFile& a, const ConfigFile& b) {
  QV_FUZZ_CHECK(a.sections() == b.sections());
  for (const std::string& section : a.sections()) {
    QV_FUZZ_CHECK(a.section_keys(section) == b.section_keys(section));
    for (const std::string& key : a.section_keys(section)) {
      QV_FUZZ_CHECK(b.has_section_key(section, key));
      QV_FUZZ_CHECK(a.get_value(section, key) == b.get_value(section, key));
    }
  }
}

void check_round_trip(const ConfigFile& file) {
  const std::string text = file.to_text();
  ConfigFile again;
  QV_FUZZ_CHECK(again.parse(text).has_value());
  check_same(file, again);
  QV_FUZZ_CHECK(again.to_text() == text);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  std::string_view input = qv::fuzz::as_text(data + 1, size - 1);
  ConfigFile file;
  if (data[0] & 1) {
    if (file.parse(input)) check_round_trip(file);
    return 0;
  }
  while (!input.empty()) {
    const std::string_view line = qv::fuzz::next_line(input);
    const auto bar1 = line.find('|');
    const auto bar2 = bar1 == std::string_view::npos ? bar1 : line.find('|', bar1 + 1);
    if (bar2 == std::string_view::npos) continue;
    auto value = qv::io::parse_json(line.substr(bar2 + 1));
    if (!value) continue;
    file.set_value(line.substr(0, bar1), line.substr(bar1 + 1, bar2 - bar1 - 1), std::move(*value));
  }
  check_round_trip(file);
  return 0;
}
