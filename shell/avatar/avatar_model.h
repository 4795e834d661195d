// AvatarModel: what the child chose for its avatar in the editor (hair style, hair colour, skin tone, and for
// each of eight clothing layers the item worn, whether it is shown and its colours), the look a doll is built
// from, and the hub messages that save it.
//
// Everything it reads comes from outside (the hub's me record, its answers, the device copy of the outfit
// that any program may have written), so every value is checked against the tables below: an unknown hair
// style, layer or item, an index outside the hair colours or skin tones, a colour that is no 24-bit RGB
// value, a colour list of the wrong length or a revision past MAX_REV is dropped and the default stays,
// field by field, without a word. Fields it does not read (the hub's own) travel back unchanged.
//
// Outfit record (the hub's "of" "o", and the device copy "avatar_outfit.json" in the user-data folder):
//   {"v": 1, "wd": {"worn": {layer: item}, "vis": {layer: 0|1}, "col": {item: [main, trim|null]},
//    "fab": {}, "th": {}}, "skin": index}
//
//   AvatarModel model;
//   model.load_me(hub->me_data());
//   if (model.set_hair("ponytail")) preview->build_look(model.look());
//   for (const qv::Json& m : model.flush()) hub->send_msg(m);
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "engine/core/json.h"

namespace qavrin {

class AvatarModel {
 public:
  struct Choice {
    std::string_view id;
    std::string_view word;
  };
  // In the order the editor shows them; the empty id is no hair.
  static constexpr std::array<Choice, 5> HAIR_STYLES = {{{"", "בלי שיער"},
                                                         {"bob", "בוב"},
                                                         {"ponytail", "קוקו"},
                                                         {"longwavy", "גלי ארוך"},
                                                         {"shortclassic", "קצר"}}};
  // Also the order of the garments in the look.
  static constexpr std::array<std::string_view, 8> LAYERS = {"top",   "under", "outer",  "bottom",
                                                             "socks", "shoes", "gloves", "swim"};
  static constexpr std::array<std::string_view, 8> LAYER_WORD = {"חולצה",  "גופייה", "מעיל",  "מכנס",
                                                                 "גרביים", "נעליים", "כפפות", "בגד ים"};
  // The garment colours the editor offers, 0xRRGGBB.
  static constexpr std::array<std::uint32_t, 12> PALETTE = {0xE0463C, 0xF2893A, 0xF5C93C, 0x9CCC4E,
                                                            0x3FAA5A, 0x2EB3A6, 0x4FA7E8, 0x3A63C8,
                                                            0x8A5BD1, 0xEE6FB0, 0xF4F4F4, 0x2A2A30};
  static constexpr std::uint32_t FALLBACK_COLOR = PALETTE[7];
  static constexpr std::uint32_t MAX_COLOR = 0xFFFFFF;
  static constexpr int HAIR_COLOR_COUNT = 12;
  static constexpr int SKIN_COUNT = 10;
  static constexpr std::string_view DEFAULT_HAIR = "bob";
  static constexpr int DEFAULT_HAIR_COLOR = 2;
  // A revision past this is no revision the hub gave; it reads as 0.
  static constexpr std::int64_t MAX_REV = 2147483647;
  static constexpr std::string_view FILE_NAME = "avatar_outfit.json";
  // A longer device copy is ignored: the hub would refuse to store it anyway.
  static constexpr std::size_t MAX_FILE_BYTES = 8192;
  static constexpr std::string_view BODY = "ng9ze";

  // The items of a layer in the order the editor shows them; empty for an unknown layer.
  static std::span<const std::string_view> layer_items(std::string_view layer);
  static bool is_layer(std::string_view layer);
  // Whether `item` is worn on any layer.
  static bool is_item(std::string_view item);
  // The shown word of a layer or an item; the id itself when it has none.
  static std::string_view layer_word(std::string_view layer);
  static std::string_view item_word(std::string_view item);
  static bool is_hair_style(std::string_view id);

  struct Colors {
    std::uint32_t main = 0;
    std::optional<std::uint32_t> trim;
    bool operator==(const Colors&) const = default;
  };

  AvatarModel();

  void reset_defaults();
  // From a me record of the hub (any value: a non-object is an empty record). Without an outfit in it ("of"
  // missing or empty) the device copy is read, and marked for saving so the hub gets it.
  void load_me(const qv::Json& me);

  // Each true only when it changed the state; a refused or unchanged value leaves everything as it was.
  bool set_hair(std::string_view id);
  bool set_hair_color(int index);
  bool set_skin(int index);
  // An empty item takes the layer's garment off.
  bool wear(std::string_view layer, std::string_view item);
  bool set_visible(std::string_view layer, bool on);
  // `main` 0xRRGGBB; the item's trim is kept.
  bool set_color(std::string_view item, std::int64_t main);

  const std::string& hs() const { return _hs; }
  int hair_c() const { return _hair_c; }
  int skin() const { return _skin; }
  // The item of each layer that wears one.
  const std::map<std::string, std::string>& worn() const { return _worn; }
  // The item on `layer`; empty when it wears nothing.
  std::string worn_on(std::string_view layer) const;
  const std::map<std::string, Colors>& col() const { return _col; }
  std::int64_t rev() const { return _rev; }
  bool is_visible(std::string_view layer) const;
  std::uint32_t color_of(std::string_view item) const;

  // The look dictionary the doll builder takes.
  qv::Json look() const;
  // The outfit record of the current state, over the one last loaded or stored.
  qv::Json outfit() const;

  bool has_pending() const { return _pending_look || _pending_human || _pending_outfit; }
  // The messages that save what is pending, in the order they must be sent ("look" with "hs", "look" with
  // "human", "ofs"); they are no longer pending afterwards. An outfit change also writes the device copy.
  std::vector<qv::Json> flush();
  // Makes the changes carried by `unsent` (messages of flush() that never left) pending again, so the next
  // save sends them.
  void keep_pending(const std::vector<qv::Json>& unsent);
  // The outfit is pending again (a save the hub may never have seen).
  void mark_outfit_pending() { _pending_outfit = true; }
  // The hub's answer to a save ("ofs" or "look"); anything else is ignored.
  void on_server(const qv::Json& m);
  // Writes the device copy (temporary file and rename); a failure is silent.
  void save_local() const;

 private:
  void _apply_outfit(const qv::Json& o);
  void _read_device_copy();

  std::string _hs;
  int _hair_c = DEFAULT_HAIR_COLOR;
  int _skin = 0;
  std::map<std::string, std::string> _worn;
  std::map<std::string, int> _vis;
  std::map<std::string, Colors> _col;
  qv::Json _human = qv::Json::object();
  qv::Json _base = qv::Json::object();
  std::int64_t _rev = 0;
  bool _pending_look = false;
  bool _pending_human = false;
  bool _pending_outfit = false;
};

}  // namespace qavrin
