// ConfigFile: the app's settings and session files, a sectioned key-value text whose values are JSON.
//
//   [audio]
//   volume=0.8
//   muted=false
//   [player]
//   name="דנה"
//   colors=["#ff0000",{"a":1}]
//
// A value is one line of JSON, so bools, numbers, texts (UTF-8, Hebrew included), lists and dictionaries all
// round-trip. Sections and keys keep the order they were first set in; setting an existing key keeps its
// place. Blank lines and lines starting with ';' or '#' are skipped. Keys written before any section header
// belong to the section "" and are written first. Only a byte-order mark at the very start of the text is
// skipped; a text whose first key begins with one is written after a mark of its own, so that key reads back.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include <sys/types.h>

#include "engine/core/error.h"
#include "engine/core/json.h"

namespace qv::io {

class ConfigFile {
 public:
  // NOTE: a key must be non-empty, hold no '=' and no line break, and neither start nor end with a space; a
  // section holds no ']' and no line break. Names that break this are dropped with a logged error (they are
  // program constants, so that is a bug to fix, not input to handle).
  void set_value(std::string_view section, std::string_view key, Json value);
  Json get_value(std::string_view section, std::string_view key, Json fallback = nullptr) const;
  bool has_section(std::string_view section) const;
  bool has_section_key(std::string_view section, std::string_view key) const;
  std::vector<std::string> sections() const;
  std::vector<std::string> section_keys(std::string_view section) const;
  // Removing a section's last key removes the section.
  void erase_section_key(std::string_view section, std::string_view key);
  void erase_section(std::string_view section);
  void clear();
  bool is_empty() const { return _sections.empty(); }

  // Replace everything with the file's contents. A file that cannot be read or holds one bad line (not a
  // header, no '=', a value that is not JSON) leaves this empty, and the error names the line and the reason.
  // Files over MAX_FILE_BYTES are refused.
  Result<void> load(const std::filesystem::path& path);
  Result<void> parse(std::string_view text);

  // What parse_readable() skipped: how many lines, and the first one's number and reason.
  struct Skipped {
    int lines = 0;
    std::string first;
  };
  // Like parse(), but a bad line is skipped and the rest kept. After a bad section header, the lines up to
  // the next good header are skipped too, so that none of them lands in the section before it.
  Skipped parse_readable(std::string_view text);
  static constexpr std::size_t MAX_FILE_BYTES = 16u << 20;

  // Written atomically (see io/files.h): a crash mid-save leaves the previous file.
  Result<void> save(const std::filesystem::path& path, mode_t mode = 0644) const;
  std::string to_text() const;

 private:
  // Looks up a std::string key by a string_view without making a string of it.
  struct NameHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view name) const { return std::hash<std::string_view>{}(name); }
  };
  // Name -> place in the vector beside it, so that loading n lines costs n lookups of constant time.
  using Places = std::unordered_map<std::string, std::size_t, NameHash, std::equal_to<>>;

  struct Entry {
    std::string key;
    Json value;
  };
  struct Section {
    std::string name;
    std::vector<Entry> entries;
    Places places;  // of entries
  };

  const Section* find_section(std::string_view name) const;
  Section* find_section(std::string_view name);
  static const Entry* find_entry(const Section& section, std::string_view key);
  void place_sections();
  // Strict when `skipped` is null: the first bad line clears everything and is the error.
  Result<void> parse_lines(std::string_view text, Skipped* skipped);

  std::vector<Section> _sections;
  Places _places;  // of _sections
};

}  // namespace qv::io
