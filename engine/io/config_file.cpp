/*
 * Keeps sections of key=value settings with JSON values in memory, and reads and writes them as
 * INI-like text. Sections and entries live in vectors that hold their order, each with a map from
 * name to index for lookup, so the indexes must be rebuilt whenever elements shift. Parsing feeds
 * each good line through set_value(), the same way callers add values. The strict parse stops at
 * the first bad line and leaves the object empty, while the tolerant one skips bad lines and
 * reports them. Names are checked on the way in, so that the text written from them can be parsed
 * again.
 */
#include "engine/io/config_file.h"

#include <algorithm>

#include <fmt/format.h>

#include "engine/core/log.h"
#include "engine/io/files.h"
#include "engine/io/json_util.h"

namespace qv::io {
namespace {

constexpr std::string_view BOM = "\xEF\xBB\xBF";

// Refuses keys that would not read back the same: '=' would split them early, a leading '[', ';'
// or '#' would turn the line into a header or comment, and outer blanks would be trimmed off.
bool is_valid_key(std::string_view key) {
  return !key.empty() && key.find_first_of("=\r\n") == std::string_view::npos && key.front() != ' ' &&
         key.back() != ' ' && key.front() != '\t' && key.back() != '\t' && key.front() != '[' &&
         key.front() != ';' && key.front() != '#';
}

// The empty name is valid and stands for the keys before any header.
bool is_valid_section(std::string_view section) {
  return section.find_first_of("]\r\n") == std::string_view::npos;
}

std::string_view trim(std::string_view text) {
  constexpr std::string_view SPACE = " \t";
  auto first = text.find_first_not_of(SPACE);
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(SPACE) - first + 1);
}

}  // namespace

// The pointer goes into _sections, so it holds only until a section is added or removed.
const ConfigFile::Section* ConfigFile::find_section(std::string_view name) const {
  auto it = _places.find(name);
  return it == _places.end() ? nullptr : &_sections[it->second];
}

ConfigFile::Section* ConfigFile::find_section(std::string_view name) {
  // Casting const away is sound because this overload runs on a non-const object.
  return const_cast<Section*>(std::as_const(*this).find_section(name));
}

const ConfigFile::Entry* ConfigFile::find_entry(const Section& section, std::string_view key) {
  auto it = section.places.find(key);
  return it == section.places.end() ? nullptr : &section.entries[it->second];
}

void ConfigFile::place_sections() {
  _places.clear();
  for (std::size_t i = 0; i < _sections.size(); ++i)
    _places.emplace(_sections[i].name, i);
}

void ConfigFile::set_value(std::string_view section, std::string_view key, Json value) {
  if (!is_valid_section(section) || !is_valid_key(key)) {
    log_error("config", "refusing to set [{}] {}: not a valid section and key name", section, key);
    return;
  }
  Section* s = find_section(section);
  if (!s) {
    if (section.empty()) {
      // Keys of the "" section are written before any header, so that section always comes first.
      _sections.insert(_sections.begin(), Section{std::string(section), {}, {}});
      // Inserting at the front moves every other section up by one, so all indexes are rebuilt.
      // Appending, as below, needs only one new index.
      place_sections();
      s = &_sections.front();
    } else {
      // The size before the append is the index the new section will get, so this must come before
      // emplace_back().
      _places.emplace(section, _sections.size());
      s = &_sections.emplace_back(Section{std::string(section), {}, {}});
    }
  }
  if (auto it = s->places.find(key); it != s->places.end()) {
    // An existing key keeps its place in the order; only its value changes.
    s->entries[it->second].value = std::move(value);
  } else {
    s->places.emplace(key, s->entries.size());
    s->entries.push_back(Entry{std::string(key), std::move(value)});
  }
}

Json ConfigFile::get_value(std::string_view section, std::string_view key, Json fallback) const {
  const Section* s = find_section(section);
  const Entry* e = s ? find_entry(*s, key) : nullptr;
  // The fallback is for a missing section or key only. A stored JSON null is returned as it is.
  return e ? e->value : fallback;
}

bool ConfigFile::has_section(std::string_view section) const {
  return find_section(section) != nullptr;
}

bool ConfigFile::has_section_key(std::string_view section, std::string_view key) const {
  const Section* s = find_section(section);
  return s && find_entry(*s, key);
}

std::vector<std::string> ConfigFile::sections() const {
  std::vector<std::string> names;
  for (const auto& s : _sections)
    names.push_back(s.name);
  return names;
}

std::vector<std::string> ConfigFile::section_keys(std::string_view section) const {
  std::vector<std::string> keys;
  if (const Section* s = find_section(section)) {
    for (const auto& e : s->entries)
      keys.push_back(e.key);
  }
  return keys;
}

void ConfigFile::erase_section_key(std::string_view section, std::string_view key) {
  Section* s = find_section(section);
  if (!s) return;
  auto it = s->places.find(key);
  if (it == s->places.end()) return;
  s->entries.erase(s->entries.begin() + static_cast<std::ptrdiff_t>(it->second));
  // Removing the last key removes its section too, so has_section() turns false and no bare header
  // is written.
  if (s->entries.empty()) return erase_section(section);
  // Entries after the erased one have moved down by one, so their old indexes no longer fit.
  s->places.clear();
  for (std::size_t i = 0; i < s->entries.size(); ++i)
    s->places.emplace(s->entries[i].key, i);
}

void ConfigFile::erase_section(std::string_view section) {
  if (std::erase_if(_sections, [&](const Section& s) { return s.name == section; }) > 0) place_sections();
}

void ConfigFile::clear() {
  _sections.clear();
  _places.clear();
}

Result<void> ConfigFile::load(const std::filesystem::path& path) {
  // Cleared before reading, so a file that cannot be read leaves no old settings behind.
  clear();
  auto text = read_file(path, MAX_FILE_BYTES);
  if (!text) return std::unexpected(text.error());
  if (auto parsed = parse(*text); !parsed) {
    // The parse message begins with the line number, so the result reads like "path:3: reason".
    return fail(fmt::format("{}:{}", path.string(), parsed.error().message));
  }
  return {};
}

Result<void> ConfigFile::parse(std::string_view text) {
  return parse_lines(text, nullptr);
}

ConfigFile::Skipped ConfigFile::parse_readable(std::string_view text) {
  Skipped skipped;
  (void)parse_lines(text, &skipped);
  return skipped;
}

Result<void> ConfigFile::parse_lines(std::string_view text, Skipped* skipped) {
  clear();
  if (text.starts_with(BOM)) text.remove_prefix(BOM.size());  // a byte-order mark from a Windows editor
  std::string section;
  // Set while the latest header is broken. Without it, the keys below that header would end up in
  // the section before it.
  bool in_bad_section = false;
  int line_number = 0;
  // The reason a line is bad, or empty for a good one.
  auto check_line = [&](std::string_view line) -> std::string {
    // The caller passes no empty lines, so front() and back() are valid. A line that starts with
    // '[' and ends with ']' has at least two characters, so size() - 2 cannot wrap.
    if (line.front() == '[') {
      in_bad_section = true;
      if (line.back() != ']') return "a section header must end with ']'";
      std::string_view name = line.substr(1, line.size() - 2);
      if (!is_valid_section(name)) return "a section name holds no ']'";
      // Only the name is remembered here. A section comes into being with its first key, and a
      // header seen twice continues the same section.
      section = name;
      in_bad_section = false;
      return {};
    }
    if (in_bad_section) return "in a section whose header is broken";
    // Splits at the first '=', so the value may hold more of them: a="x=y" gives the key a and the
    // value "x=y".
    auto equals = line.find('=');
    if (equals == std::string_view::npos) return "expected [section] or key=value";
    std::string_view key = trim(line.substr(0, equals));
    if (!is_valid_key(key)) return fmt::format("'{}' is not a valid key", key);
    auto value = parse_json(trim(line.substr(equals + 1)));
    if (!value) return fmt::format("the value of '{}' is not JSON: {}", key, value.error().message);
    // Both names have passed their checks, so set_value() does not refuse them. When a key is
    // repeated, the last line wins.
    set_value(section, key, std::move(*value));
    return {};
  };
  while (!text.empty()) {
    ++line_number;
    auto end = text.find('\n');
    std::string_view line = text.substr(0, end);
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    // Must come before trim(), which strips only spaces and tabs and would leave blanks in front
    // of the '\r'.
    if (line.ends_with('\r')) line.remove_suffix(1);
    line = trim(line);
    if (line.empty() || line.front() == ';' || line.front() == '#') continue;
    std::string reason = check_line(line);
    if (reason.empty()) continue;
    std::string message = fmt::format("{}: {}", line_number, reason);
    if (!skipped) {
      // Drops the lines already taken in, so a strict parse gives all of the text or nothing.
      clear();
      return fail(std::move(message));
    }
    // Counts each bad line but keeps the message of the first one only.
    if (skipped->lines++ == 0) skipped->first = std::move(message);
  }
  return {};
}

std::string ConfigFile::to_text() const {
  std::string text;
  // A first key that begins with a byte-order mark would lose it to parse(), which skips one there.
  if (!_sections.empty() && _sections.front().name.empty() && !_sections.front().entries.empty() &&
      _sections.front().entries.front().key.starts_with(BOM)) {
    text = BOM;
  }
  for (const auto& s : _sections) {
    if (!s.name.empty()) {
      // Puts a blank line between sections, but none at the top of the text.
      if (!text.empty()) text += '\n';
      text += fmt::format("[{}]\n", s.name);
    }
    // The parser takes one line per key, so the dumped value has to stay on a single line.
    for (const auto& e : s.entries)
      text += fmt::format("{}={}\n", e.key, dump_json(e.value));
  }
  return text;
}

Result<void> ConfigFile::save(const std::filesystem::path& path, mode_t mode) const {
  return write_file_atomic(path, to_text(), mode);
}

}  // namespace qv::io
