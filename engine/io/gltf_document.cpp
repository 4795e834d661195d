/*
 * Turns the bytes of a binary glTF file into a checked document and then answers reads of its
 * accessors, indices and extras. GltfDocument::parse splits the container, gathers facts from the
 * JSON text in one pass, checks buffer and view ranges against them, and only then lets tinygltf
 * build its model, which check() proves against the same facts. The checks run in a fixed order
 * because each relies on indices and layouts proven by an earlier one. The read methods add no
 * range checks on the data itself: they rest on the layouts that check_accessors stored. The JSON
 * tree and the extras are parsed later, on first use, from a copy of the text kept in the
 * document.
 */
#include "engine/io/gltf_document.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <exception>
#include <limits>
#include <mutex>
#include <new>

#include <fmt/format.h>

namespace qv::io {

namespace {

constexpr uint32_t GLB_MAGIC = 0x46546C67;  // "glTF"
// Chunk tags are compared as little-endian numbers: the bytes 4A 53 4F 4E, "JSON", read as
// 0x4E4F534A.
constexpr uint32_t CHUNK_JSON = 0x4E4F534A;
constexpr uint32_t CHUNK_BIN = 0x004E4942;
// The upper bound for a byteStride written in a buffer view; check_ranges pairs it with a lower
// bound of 4.
constexpr uint64_t MAX_STRIDE = 252;

// Built byte by byte, so neither the alignment of p nor the byte order of the host matters. The
// casts come before the shifts because a promoted int could not hold a high byte shifted by 24.
// The caller must have proven that four bytes are there.
uint32_t read_u32(const uint8_t* p) {
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

// One static null that functions returning a reference can hand out when there is no value, so the
// reference outlives the call.
const Json& null_json() {
  static const Json null;
  return null;
}

// Zero marks a type that is not known. check_accessors refuses it, so a stored layout has a size
// of 1, 2 or 4.
int component_size(int type) {
  switch (type) {
    case TINYGLTF_COMPONENT_TYPE_BYTE:
    case TINYGLTF_COMPONENT_TYPE_UNSIGNED_BYTE:
      return 1;
    case TINYGLTF_COMPONENT_TYPE_SHORT:
    case TINYGLTF_COMPONENT_TYPE_UNSIGNED_SHORT:
      return 2;
    case TINYGLTF_COMPONENT_TYPE_UNSIGNED_INT:
    case TINYGLTF_COMPONENT_TYPE_FLOAT:
      return 4;
    default:
      return 0;
  }
}

// Zero again means unknown. Multiplied by component_size this gives the bytes of one packed
// element, for example 3 * 4 = 12 for a VEC3 of floats.
int component_count(int type) {
  switch (type) {
    case TINYGLTF_TYPE_SCALAR:
      return 1;
    case TINYGLTF_TYPE_VEC2:
      return 2;
    case TINYGLTF_TYPE_VEC3:
      return 3;
    case TINYGLTF_TYPE_VEC4:
    case TINYGLTF_TYPE_MAT2:
      return 4;
    case TINYGLTF_TYPE_MAT3:
      return 9;
    case TINYGLTF_TYPE_MAT4:
      return 16;
    default:
      return 0;
  }
}

// -1 (none) or an index into an array of `size`.
bool index_or_none(int index, std::size_t size) {
  // For a size of 3 the values -1, 0, 1 and 2 pass, while -2 and 3 fail. The sign is tested before
  // the cast, since a negative int would turn into a huge size_t.
  return index >= -1 && (index < 0 || static_cast<std::size_t>(index) < size);
}

bool is_matrix(int type) {
  return type == TINYGLTF_TYPE_MAT2 || type == TINYGLTF_TYPE_MAT3 || type == TINYGLTF_TYPE_MAT4;
}

// Values are copied out with memcpy because an element may start at any byte offset, where a
// direct typed load would be undefined. With normalized set, 8 and 16 bit integers are scaled to
// 0..1 or -1..1.
float component_as_float(const uint8_t* p, int type, bool normalized) {
  switch (type) {
    case TINYGLTF_COMPONENT_TYPE_FLOAT: {
      float v;
      std::memcpy(&v, p, 4);
      return v;
    }
    case TINYGLTF_COMPONENT_TYPE_UNSIGNED_BYTE:
      return normalized ? p[0] / 255.0f : float(p[0]);
    case TINYGLTF_COMPONENT_TYPE_BYTE: {
      const auto v = static_cast<int8_t>(p[0]);
      // The signed range has one more step below zero than above: -128 / 127 is about -1.008, so
      // the result is clamped to -1. The 16-bit case does the same for -32768.
      return normalized ? std::max(v / 127.0f, -1.0f) : float(v);
    }
    case TINYGLTF_COMPONENT_TYPE_UNSIGNED_SHORT: {
      uint16_t v;
      std::memcpy(&v, p, 2);
      return normalized ? v / 65535.0f : float(v);
    }
    case TINYGLTF_COMPONENT_TYPE_SHORT: {
      int16_t v;
      std::memcpy(&v, p, 2);
      return normalized ? std::max(v / 32767.0f, -1.0f) : float(v);
    }
    // The normalized flag has no effect here, and a value above 2^24 may be rounded, as a float
    // holds 24 significant bits.
    case TINYGLTF_COMPONENT_TYPE_UNSIGNED_INT: {
      uint32_t v;
      std::memcpy(&v, p, 4);
      return float(v);
    }
    default:
      return 0.0f;
  }
}

// Signed types are read as their bit pattern, so a byte of -1 comes out as 255. Any type not
// listed is read as four bytes; read_uints turns floats away before it gets here.
uint32_t component_as_uint(const uint8_t* p, int type) {
  switch (type) {
    case TINYGLTF_COMPONENT_TYPE_UNSIGNED_BYTE:
    case TINYGLTF_COMPONENT_TYPE_BYTE:
      return p[0];
    case TINYGLTF_COMPONENT_TYPE_UNSIGNED_SHORT:
    case TINYGLTF_COMPONENT_TYPE_SHORT: {
      uint16_t v;
      std::memcpy(&v, p, 2);
      return v;
    }
    default: {
      uint32_t v;
      std::memcpy(&v, p, 4);
      return v;
    }
  }
}

// The largest component of an accessor of unsigned integers of type T; run over every index list at parse.
// Packed elements go through a small block of fixed size, a loop the compiler turns into vector code.
template <class T>
uint32_t largest(const uint8_t* base, const GltfAccessorLayout& layout) {
  // Starts at 0, which is also the answer for an accessor without elements; a caller that must
  // tell the two apart looks at the count first.
  T top = 0;
  if (layout.stride == layout.element_size) {
    constexpr std::size_t BLOCK = 1024;
    T block[BLOCK];
    const uint64_t n = layout.count * layout.components;
    for (uint64_t at = 0; at < n; at += BLOCK) {
      // The last block may be partly filled: 2500 components go through as 1024, 1024 and 452.
      const std::size_t k = static_cast<std::size_t>(std::min<uint64_t>(BLOCK, n - at));
      std::memcpy(block, base + at * sizeof(T), k * sizeof(T));
      // Clears what the previous block left behind. Zeros cannot raise the maximum of unsigned
      // values, so the loop below can run over the full block whatever k is.
      if (k < BLOCK) std::memset(block + k, 0, (BLOCK - k) * sizeof(T));
      for (std::size_t i = 0; i < BLOCK; ++i)
        top = block[i] > top ? block[i] : top;
    }
    return top;
  }
  // Interleaved data: each element starts a stride after the one before, and the bytes between
  // elements belong to something else and must not be compared.
  for (uint64_t i = 0; i < layout.count; ++i)
    for (int c = 0; c < layout.components; ++c) {
      T v;
      std::memcpy(&v, base + i * layout.stride + c * sizeof(T), sizeof(T));
      top = std::max(top, v);
    }
  return top;
}

// tinygltf reads images itself as it parses; this keeps their bytes undecoded (decoding, and its size caps,
// belong to whoever makes textures). Images in a buffer view stay there; those in a data URI are kept.
bool keep_image_bytes(tinygltf::Image* image, const int, std::string*, std::string*, int, int,
                      const unsigned char* bytes, int size, void*) {
  // Only an image without a buffer view needs its own copy, as the other kind can be read again
  // from its buffer. The return value is true whatever the bytes hold, so a picture that cannot be
  // decoded does not stop the parse here.
  if (image->bufferView < 0 && size > 0) image->image.assign(bytes, bytes + size);
  return true;
}

// Every file access is refused: only what the .glb holds is read.
bool no_file_exists(const std::string&, void*) {
  return false;
}
// Gives the path back unchanged, with no variables or home directory filled in.
std::string no_expand(const std::string& path, void*) {
  return path;
}
// The message is appended, since err may already hold earlier ones; parse puts the collected text
// into its own error.
bool no_read(std::vector<unsigned char>*, std::string* err, const std::string&, void*) {
  if (err) *err += "gltf: files outside the document are not read\n";
  return false;
}
bool no_write(std::string* err, const std::string&, const std::vector<unsigned char>&, void*) {
  if (err) *err += "gltf: no files are written\n";
  return false;
}

// The container and the checks that must hold before tinygltf reads any byte range: tinygltf trusts buffer
// views when it hands image bytes to the loader above.
struct Container {
  // Both spans point into the bytes given to read_container and own nothing, so they are good only
  // while those bytes live. This is why parse copies the JSON text it keeps.
  std::span<const uint8_t> json;
  std::span<const uint8_t> bin;
  // Tells a file without a BIN chunk from one whose BIN chunk has no bytes.
  bool has_bin = false;
};

// The layout is a header of 12 bytes (magic, version, total length) followed by chunks, each with
// a size, a type and then its data. Every size is checked against the header's length before a
// span is made from it.
Result<Container> read_container(std::span<const uint8_t> bytes, const GltfLimits& limits) {
  if (bytes.size() > limits.max_bytes)
    return fail(
        fmt::format("gltf: the file has {} bytes, over the cap of {}", bytes.size(), limits.max_bytes));
  // 12 bytes of header and 8 for the head of the first chunk: the fixed-offset reads that follow
  // need all 20.
  if (bytes.size() < 20) return fail("gltf: too short for a glTF binary");
  if (read_u32(bytes.data()) != GLB_MAGIC) return fail("gltf: not a glTF binary");
  if (read_u32(bytes.data() + 4) != 2) return fail("gltf: not glTF version 2");
  // Held in 64 bits, like the chunk sizes, so that the sums below cannot wrap as 32-bit ones
  // would. The length may be smaller than the file; bytes after it are then ignored, here and by
  // tinygltf.
  const uint64_t length = read_u32(bytes.data() + 8);
  if (length > bytes.size() || length < 20) return fail("gltf: the header's length does not fit the file");
  Container out;
  uint64_t at = 12;
  const uint64_t json_size = read_u32(bytes.data() + at);
  if (read_u32(bytes.data() + at + 4) != CHUNK_JSON) return fail("gltf: the first chunk is not JSON");
  // With a length of 100 a JSON chunk of 80 bytes just fits, 12 + 8 + 80 = 100, and one of 81 is
  // refused.
  if (json_size == 0 || at + 8 + json_size > length)
    return fail("gltf: the JSON chunk does not fit the file");
  out.json = bytes.subspan(at + 8, json_size);
  at += 8 + json_size;
  // The second chunk is optional, and a rest of fewer than 8 bytes is not taken for a chunk. Only
  // this one place is looked at: a second chunk of another type leaves has_bin false.
  if (at + 8 <= length) {
    const uint64_t bin_size = read_u32(bytes.data() + at);
    if (read_u32(bytes.data() + at + 4) == CHUNK_BIN) {
      if (at + 8 + bin_size > length) return fail("gltf: the BIN chunk does not fit the file");
      out.bin = bytes.subspan(at + 8, bin_size);
      out.has_bin = true;
    }
  }
  return out;
}

// What the byte-range checks need of the JSON chunk, gathered in one streaming pass without building the
// document: the fields of every buffer, buffer view, image and accessor, and how many nodes and meshes.
struct Field {
  // Absent lets a default apply, while Other means the key was there with a value that is no
  // unsigned integer or string, which the checks treat as an error.
  enum Kind : uint8_t { Absent, Unsigned, String, Other };
  Kind kind = Absent;
  uint64_t value = 0;
  // Only the "data:" prefix is noted; the string itself, which can be most of the file, is not
  // kept.
  bool data_uri = false;
};

// One record serves all four lists, and each list's checks look only at the fields that matter to
// it.
struct Element {
  // False when the array holds something else at this place, such as a number. The element is
  // still recorded, so positions here match the indices used in the document.
  bool object = true;
  bool sparse = false;
  Field uri{}, byte_length{}, byte_offset{}, byte_stride{}, buffer{}, buffer_view{}, count{};
};

// The order carries meaning. Lists up to ACCESSORS get an Element for each entry, NODES and MESHES
// get extras ranges at list - NODES, and the names in FactsReader::list_of follow the same order.
enum List { BUFFERS, VIEWS, IMAGES, ACCESSORS, NODES, MESHES, LISTS };

// Where the "extras" value of one node or mesh lies in the JSON text; an empty range when it has none.
struct TextRange {
  // Byte offsets from the start of the JSON text, with end one past the last byte.
  std::size_t begin = 0, end = 0;
};

struct Facts {
  bool root_object = false;
  bool too_deep = false;
  std::vector<Element> lists[ACCESSORS + 1];
  // Counts the entries of all six lists, objects or not, for the comparison with tinygltf's model
  // in check().
  std::size_t counts[LISTS] = {};
  // Only the scanner below knows places in the text; after the library's parser these stay unknown.
  bool extras_known = false;
  std::vector<TextRange> extras[2];  // NODES, MESHES
};

// Works out what each event means from the depth of its stack: one frame is the root, two a list
// of the root, three an element of that list. Both FactsScanner and the JSON library can drive it,
// and a false return stops either of them.
class FactsReader : public JsonEventTypes {
 public:
  explicit FactsReader(int max_depth) : _max_depth(max_depth) {}
  Facts facts;

  // An empty Field has the kind Absent, which begins() turns into Other. So "byteLength": null
  // counts as a bad value, not as a key left out.
  bool null() { return scalar({}); }
  bool boolean(bool) { return scalar({.kind = Field::Other}); }
  bool number_integer(number_integer_t) { return scalar({.kind = Field::Other}); }  // negative
  bool number_unsigned(number_unsigned_t v) { return scalar({.kind = Field::Unsigned, .value = v}); }
  bool number_float(number_float_t, const string_t&) { return scalar({.kind = Field::Other}); }
  bool string(string_t& v) { return scalar({.kind = Field::String, .data_uri = v.starts_with("data:")}); }
  bool binary(binary_t&) { return scalar({.kind = Field::Other}); }
  bool start_object(std::size_t) { return open(false); }
  bool start_array(std::size_t) { return open(true); }
  bool end_object() { return close(); }
  bool end_array() { return close(); }
  // Stays in the frame until the next key of the same object, so begins() can still see which
  // field a value belongs to. The string is moved out, which leaves the caller's buffer free for
  // reuse.
  bool key(string_t& k) {
    _stack.back().key = std::move(k);
    return true;
  }
  // Only ends the pass; read_facts words the error.
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) { return false; }

  // True when the value about to start is the "extras" of a node or mesh (the key has just been read).
  bool at_extras() const {
    // The depth test keeps out extras that lie further in. Those of a mesh primitive are met with
    // five frames open: root, meshes, mesh, primitives, primitive.
    return _stack.size() == 3 && (_stack[1].list == NODES || _stack[1].list == MESHES) && !_stack[2].array &&
           _stack[2].key == "extras";
  }
  // The range of that value, read by the scanner; of two equal keys the last wins, as for every field.
  void extras_range(std::size_t begin, std::size_t end) {
    // Called after the value has been read and its frames closed, so the stack is again at the
    // element, whose entry begins() appended last.
    facts.extras[_stack[1].list - NODES].back() = {begin, end};
  }

 private:
  struct Frame {
    bool array = false;
    int list = -1;  // an array of the root that is tracked
    std::string key{};
  };

  // Gives the List value of a root key, or -1 for a key whose contents are not tracked.
  static int list_of(const std::string& key) {
    static constexpr const char* NAMES[LISTS] = {"buffers",   "bufferViews", "images",
                                                 "accessors", "nodes",       "meshes"};
    for (int i = 0; i < LISTS; ++i)
      if (key == NAMES[i]) return i;
    return -1;
  }

  // A value starts at the current place: an element of a tracked list, or a field of such an element.
  void begins(const Field& field, bool is_object) {
    // Judged by the frames already open, so open() must call this before it pushes the new frame.
    if (_stack.size() == 2 && _stack[1].array && _stack[1].list >= 0) {
      const int list = _stack[1].list;
      ++facts.counts[list];
      if (list <= ACCESSORS) facts.lists[list].push_back({.object = is_object});
      // Every node and mesh gets an entry, empty at first, so that entry i belongs to node or mesh
      // i even when few of them have extras.
      if (list >= NODES) facts.extras[list - NODES].emplace_back();
      return;
    }
    // Past this point the value is a direct field of a buffer, view, image or accessor. Deeper
    // values, such as a bufferView inside an accessor's sparse block, have more frames open and
    // cannot overwrite the element's own fields.
    if (_stack.size() != 3 || _stack[1].list < 0 || _stack[1].list > ACCESSORS || _stack[2].array) return;
    Element& e = facts.lists[_stack[1].list].back();
    const std::string& k = _stack[2].key;
    if (k == "sparse") e.sparse = true;
    Field* into = k == "uri"          ? &e.uri
                  : k == "byteLength" ? &e.byte_length
                  : k == "byteOffset" ? &e.byte_offset
                  : k == "byteStride" ? &e.byte_stride
                  : k == "buffer"     ? &e.buffer
                  : k == "bufferView" ? &e.buffer_view
                  : k == "count"      ? &e.count
                                      : nullptr;
    // Plain assignment makes the last of two equal keys win.
    if (into) *into = field.kind == Field::Absent ? Field{.kind = Field::Other} : field;
  }

  bool scalar(const Field& field) {
    if (_stack.empty()) return true;  // a bare scalar document: the root is no object
    begins(field, false);
    return true;
  }

  bool open(bool array) {
    if (_stack.empty()) {
      facts.root_object = !array;
    } else {
      // An object or array where a number or string is expected is recorded as Other, so it is
      // reported as bad.
      begins({.kind = Field::Other}, !array);
    }
    Frame frame{.array = array};
    // Only an array directly under the root can be a tracked list; the same name deeper in the
    // document means nothing here.
    if (array && _stack.size() == 1) {
      frame.list = list_of(_stack[0].key);
      if (frame.list >= NODES) facts.extras[frame.list - NODES].clear();  // a repeated key: the last wins
    }
    _stack.push_back(std::move(frame));
    // Counted after the push, so a limit of 3 lets root, list and element through and stops at the
    // fourth open bracket. This also bounds the recursion of FactsScanner::value, which calls open
    // before it goes deeper.
    if (static_cast<int>(_stack.size()) > _max_depth) {
      facts.too_deep = true;
      return false;
    }
    return true;
  }

  bool close() {
    _stack.pop_back();
    return true;
  }

  int _max_depth;
  std::vector<Frame> _stack;
};

// The same events as the JSON library's streaming parser gives, from a scanner that builds nothing but the
// few strings it must compare: the facts pass runs on every import, and the library's lexer costs more than
// the rest of the checks. It reads valid JSON as the library does (escapes decoded, the last of two equal
// keys winning, an integer that overflows 64 bits taken as no integer); what it cannot read is handed to the
// library's parser, which has the last word on what is JSON.
class FactsScanner {
 public:
  // Borrows both the text and the reader, which must outlive the scanner.
  FactsScanner(std::span<const uint8_t> text, FactsReader& reader)
      : _begin(reinterpret_cast<const char*>(text.data())),
        _at(_begin),
        _end(_at + text.size()),
        _reader(reader) {}

  // True only when one value and the white space around it make up the whole text.
  bool scan() {
    if (!value()) return false;
    space();
    return _at == _end;
  }

 private:
  void space() {
    while (_at < _end && (*_at == ' ' || *_at == '\n' || *_at == '\r' || *_at == '\t'))
      ++_at;
  }

  static int hex(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  }

  // After the opening quote; leaves _at past the closing one. Characters beyond ASCII, which no name the
  // checks look for holds, become \x01.
  bool string(std::string& out) {
    out.clear();
    while (_at < _end) {
      const char c = *_at++;
      if (c == '"') return true;
      // JSON allows control characters in strings only as escapes.
      if (static_cast<unsigned char>(c) < 0x20) return false;
      if (c != '\\') {
        out.push_back(static_cast<unsigned char>(c) < 0x80 ? c : '\x01');
        continue;
      }
      if (_at >= _end) return false;
      const char e = *_at++;
      switch (e) {
        case '"':
        case '\\':
        case '/':
          out.push_back(e);
          break;
        case 'b':
          out.push_back('\b');
          break;
        case 'f':
          out.push_back('\f');
          break;
        case 'n':
          out.push_back('\n');
          break;
        case 'r':
          out.push_back('\r');
          break;
        case 't':
          out.push_back('\t');
          break;
        case 'u': {
          if (_end - _at < 4) return false;
          int code = 0;
          for (int i = 0; i < 4; ++i) {
            const int h = hex(*_at++);
            if (h < 0) return false;
            code = code * 16 + h;
          }
          out.push_back(code < 0x80 ? static_cast<char>(code) : '\x01');
          break;
        }
        default:
          return false;
      }
    }
    return false;
  }

  // Entered from value() with at least one character left, which the first test of *_at relies on.
  bool number() {
    const char* start = _at;
    bool negative = false, integral = true, overflow = false;
    uint64_t v = 0;
    if (*_at == '-') negative = true, ++_at;
    if (_at >= _end || *_at < '0' || *_at > '9') return false;
    while (_at < _end && *_at >= '0' && *_at <= '9') {
      const uint64_t digit = static_cast<uint64_t>(*_at++ - '0');
      // Asks before multiplying whether v * 10 + digit still fits. For 18446744073709551615 the
      // last step compares 1844674407370955161 with an equal bound and passes; with a final digit
      // of 6 the bound is one lower and overflow is set.
      if (v > (UINT64_MAX - digit) / 10) overflow = true;
      v = v * 10 + digit;
    }
    while (_at < _end && (*_at == '.' || *_at == 'e' || *_at == 'E' || *_at == '+' || *_at == '-' ||
                          (*_at >= '0' && *_at <= '9'))) {
      // A fraction or exponent makes the number no integer whatever its value, so a count written
      // as 4.0 is refused later as bad.
      integral = false;
      ++_at;
    }
    if (_at == start) return false;
    if (!negative && integral && !overflow) return _reader.number_unsigned(v);
    return _reader.number_integer(-1);  // any number that is not an unsigned integer
  }

  // All three words are reported as null, since to the checks a boolean and a null are both just a
  // value of the wrong kind. The length is compared first so that memcmp stays inside the text.
  bool literal(const char* word, std::size_t length) {
    if (static_cast<std::size_t>(_end - _at) < length || std::memcmp(_at, word, length) != 0) return false;
    _at += length;
    return _reader.null();
  }

  // Recursive descent: on success _at stands just past the value, with no white space consumed
  // after it, which the extras ranges depend on.
  bool value() {
    space();
    if (_at >= _end) return false;
    switch (*_at) {
      case '{': {
        ++_at;
        if (!_reader.start_object(0)) return false;
        space();
        if (_at < _end && *_at == '}') return ++_at, _reader.end_object();
        while (true) {
          space();
          // Also refuses a trailing comma: after "," the loop needs another quoted key, so a
          // closing brace fails here.
          if (_at >= _end || *_at++ != '"' || !string(_key) || !_reader.key(_key)) return false;
          space();
          if (_at >= _end || *_at++ != ':') return false;
          // Has to be asked between the key and its value, while the element's frame is on top and
          // holds that key.
          if (_reader.at_extras()) {
            // Skipped first so that the range starts at the value itself.
            space();
            const auto begin = static_cast<std::size_t>(_at - _begin);
            if (!value()) return false;
            _reader.extras_range(begin, static_cast<std::size_t>(_at - _begin));
          } else if (!value()) {
            return false;
          }
          space();
          if (_at >= _end) return false;
          const char c = *_at++;
          if (c == '}') return _reader.end_object();
          if (c != ',') return false;
        }
      }
      case '[': {
        ++_at;
        if (!_reader.start_array(0)) return false;
        space();
        if (_at < _end && *_at == ']') return ++_at, _reader.end_array();
        while (true) {
          if (!value()) return false;
          space();
          if (_at >= _end) return false;
          const char c = *_at++;
          if (c == ']') return _reader.end_array();
          if (c != ',') return false;
        }
      }
      case '"':
        ++_at;
        return string(_text) && _reader.string(_text);
      case 't':
        return literal("true", 4);
      case 'f':
        return literal("false", 5);
      case 'n':
        return literal("null", 4);
      default:
        // Also takes every character that starts no value, such as a stray "]"; number() then
        // finds no digit and fails.
        return number();
    }
  }

  // The start of the text, kept so that extras ranges can be given as offsets, which stay true for
  // the copy parse makes.
  const char* _begin;
  const char* _at;
  const char* _end;
  FactsReader& _reader;
  std::string _key, _text;
};

// Tries the quick scanner first and falls back to the library when the scanner fails or finds a
// root that is no object.
Result<Facts> read_facts(std::span<const uint8_t> text, int max_depth) {
  {
    FactsReader reader(max_depth);
    const bool ok = FactsScanner(text, reader).scan();
    // Final at once: the library would drive the same reader past the same limit.
    if (reader.facts.too_deep) return fail(fmt::format("gltf: the JSON nests deeper than {}", max_depth));
    reader.facts.extras_known = true;
    if (ok && reader.facts.root_object) return std::move(reader.facts);
  }
  // A new reader, because the first one may hold half of the document and an unfinished stack.
  FactsReader reader(max_depth);
  const auto* first = reinterpret_cast<const char*>(text.data());
  // On this path extras_known stays false, and GltfDocument::extras takes the values from the full
  // JSON tree instead.
  const bool ok = Json::sax_parse(first, first + text.size(), &reader);
  if (reader.facts.too_deep) return fail(fmt::format("gltf: the JSON nests deeper than {}", max_depth));
  if (!ok || !reader.facts.root_object) return fail("gltf: the JSON chunk is not a JSON object");
  return std::move(reader.facts);
}

Result<uint64_t> unsigned_field(const Field& f, uint64_t fallback, std::string_view where, const char* key) {
  if (f.kind == Field::Absent) return fallback;
  // A key that is present must be right: -1, 1.5, "8" and null are errors and do not fall back to
  // the default.
  if (f.kind != Field::Unsigned) return fail(fmt::format("gltf: {} has a bad {}", where, key));
  return f.value;
}

// Absent gives -1; present, it must lie in 0 .. size - 1.
Result<int> index_field(const Field& f, std::size_t size, std::string_view where, const char* key) {
  if (f.kind == Field::Absent) return -1;
  // Compared in 64 bits before the cast to int, so a huge index cannot wrap into range. With an
  // empty list every index is refused.
  if (f.kind != Field::Unsigned || f.value >= size)
    return fail(fmt::format("gltf: {} has a bad {}", where, key));
  return static_cast<int>(f.value);
}

// A URI may be left out, as the data then comes from the BIN chunk or a buffer view. One that is
// present must be a string starting with "data:".
bool is_embedded(const Field& uri) {
  return uri.kind == Field::Absent || (uri.kind == Field::String && uri.data_uri);
}

// Goes from buffers to views to images and accessors, since each step needs the sizes or counts of
// the one before. Returns the declared byte length of every buffer, by buffer index, for check()
// to compare with what tinygltf loaded.
Result<std::vector<uint64_t>> check_ranges(const Facts& facts, const Container& container,
                                           const GltfLimits& limits) {
  std::vector<uint64_t> buffer_sizes;
  uint64_t total = 0;
  const auto& buffers = facts.lists[BUFFERS];
  for (std::size_t i = 0; i < buffers.size(); ++i) {
    const Element& b = buffers[i];
    const std::string where = fmt::format("buffer {}", i);
    if (!b.object) return fail("gltf: " + where + " is not an object");
    if (!is_embedded(b.uri))
      return fail("gltf: " + where + " points outside the file; only embedded data is read");
    auto size = unsigned_field(b.byte_length, 0, where, "byteLength");
    if (!size) return std::unexpected(size.error());
    // A byteLength left out reads as 0 and so ends here too.
    if (*size == 0) return fail("gltf: " + where + " is empty");
    if (b.uri.kind == Field::Absent) {
      // Only the first buffer can take its data from the BIN chunk.
      if (i != 0 || !container.has_bin) return fail("gltf: " + where + " has no data");
      // The chunk may be longer than the buffer: 10 bytes of data usually sit in a chunk padded to
      // 12.
      if (*size > container.bin.size()) return fail("gltf: " + where + " is longer than the BIN chunk");
    }
    total += *size;
    if (total > limits.max_bytes) return fail("gltf: the buffers are over the size cap");
    buffer_sizes.push_back(*size);
  }
  const auto& views = facts.lists[VIEWS];
  for (std::size_t i = 0; i < views.size(); ++i) {
    const Element& v = views[i];
    const std::string where = fmt::format("buffer view {}", i);
    if (!v.object) return fail("gltf: " + where + " is not an object");
    auto buffer = index_field(v.buffer, buffer_sizes.size(), where, "buffer");
    if (!buffer) return std::unexpected(buffer.error());
    if (*buffer < 0) return fail("gltf: " + where + " names no buffer");
    auto offset = unsigned_field(v.byte_offset, 0, where, "byteOffset");
    auto length = unsigned_field(v.byte_length, 0, where, "byteLength");
    auto stride = unsigned_field(v.byte_stride, 0, where, "byteStride");
    if (!offset || !length || !stride) return fail("gltf: " + where + " has a bad offset, length or stride");
    const uint64_t size = buffer_sizes[static_cast<std::size_t>(*buffer)];
    // The subtraction comes after the first test and so cannot go below zero, where offset +
    // length could overflow. In a buffer of 100 bytes, offset 40 with length 60 passes and length
    // 61 does not.
    if (*offset > size || *length > size - *offset) return fail("gltf: " + where + " leaves its buffer");
    // Looks at whether the key is there, so a stride written as 0 is refused while one left out
    // means packed elements.
    if (v.byte_stride.kind != Field::Absent && (*stride < 4 || *stride > MAX_STRIDE))
      return fail("gltf: " + where + " has a stride outside 4..252");
  }
  const auto& images = facts.lists[IMAGES];
  for (std::size_t i = 0; i < images.size(); ++i) {
    const Element& image = images[i];
    const std::string where = fmt::format("image {}", i);
    if (!image.object) return fail("gltf: " + where + " is not an object");
    if (!is_embedded(image.uri))
      return fail("gltf: " + where + " points outside the file; only embedded data is read");
    // Only a wrong index fails; an image without a view gives -1 and passes.
    auto view = index_field(image.buffer_view, views.size(), where, "bufferView");
    if (!view) return std::unexpected(view.error());
  }
  const auto& accessors = facts.lists[ACCESSORS];
  for (std::size_t i = 0; i < accessors.size(); ++i) {
    const Element& a = accessors[i];
    const std::string where = fmt::format("accessor {}", i);
    if (!a.object) return fail("gltf: " + where + " is not an object");
    auto count = unsigned_field(a.count, 0, where, "count");
    auto offset = unsigned_field(a.byte_offset, 0, where, "byteOffset");
    // Only the kind of the numbers is settled here. Whether the elements fit their view depends on
    // the component type, which check_accessors reads from tinygltf's model.
    if (!count || !offset) return fail("gltf: " + where + " has a bad count or offset");
    if (a.buffer_view.kind == Field::Absent) return fail("gltf: " + where + " has no buffer view");
    if (a.sparse) return fail("gltf: " + where + " is sparse, which is not read");
  }
  return buffer_sizes;
}

}  // namespace

// Returns a document only after every check has passed; the read methods count on that. Failures
// come back as a message, including exceptions thrown by the libraries.
Result<GltfDocument> GltfDocument::parse(std::span<const uint8_t> bytes, const GltfLimits& limits) {
  try {
    auto container = read_container(bytes, limits);
    if (!container) return std::unexpected(container.error());
    auto facts = read_facts(container->json, limits.max_json_depth);
    if (!facts) return std::unexpected(facts.error());
    auto sizes = check_ranges(*facts, *container, limits);
    if (!sizes) return std::unexpected(sizes.error());

    GltfDocument doc;
    // Held by pointer because a std::once_flag cannot be moved, while the finished document is
    // moved out of this function.
    doc._json = std::make_unique<LazyJson>();
    // A copy, as the caller's bytes need not outlive the call and the text is parsed only when
    // first asked for.
    doc._json->text.assign(reinterpret_cast<const char*>(container->json.data()), container->json.size());
    doc._json->extras_known = facts->extras_known;
    for (int l = 0; l < 2; ++l)
      for (const TextRange& r : facts->extras[l])
        doc._json->ranges[l].push_back({r.begin, r.end});
    doc._buffer_sizes = std::move(*sizes);
    // The same five lists in the same order as the counts in check(); changing one means changing
    // the other.
    for (int list : {BUFFERS, VIEWS, ACCESSORS, NODES, MESHES})
      doc._json_counts.push_back(facts->counts[list]);
    doc._model = std::make_unique<tinygltf::Model>();
    tinygltf::TinyGLTF loader;
    // Set before loading, because the images are handed over during the parse.
    loader.SetImageLoader(keep_image_bytes, nullptr);
    loader.SetFsCallbacks({no_file_exists, no_expand, no_read, no_write, nullptr});
    std::string err, warn;
    // The header's length and not bytes.size(), so tinygltf sees exactly the range that
    // read_container checked.
    const auto length = static_cast<unsigned>(read_u32(bytes.data() + 8));
    if (!loader.LoadBinaryFromMemory(doc._model.get(), &err, &warn, bytes.data(), length, "")) {
      while (!err.empty() && (err.back() == '\n' || err.back() == ' '))
        err.pop_back();
      return fail("gltf: " + (err.empty() ? std::string("unreadable") : err));
    }
    if (auto checked = doc.check(limits); !checked) return std::unexpected(checked.error());
    return doc;
  } catch (const std::bad_alloc&) {
    return fail("gltf: out of memory while reading");
  } catch (const std::exception& e) {
    return fail(fmt::format("gltf: unreadable ({})", e.what()));
  }
}

// Accessors come first, since the later checks use their layouts. Nodes come before meshes,
// because check_meshes indexes meshes and skins through the nodes without testing those indices
// again.
Result<void> GltfDocument::check(const GltfLimits& limits) {
  const tinygltf::Model& m = *_model;
  // tinygltf reads the same JSON; the counts must agree, or an index proven against one would miss the other.
  const std::size_t counts[] = {m.buffers.size(), m.bufferViews.size(), m.accessors.size(), m.nodes.size(),
                                m.meshes.size()};
  if (!std::equal(std::begin(counts), std::end(counts), _json_counts.begin(), _json_counts.end()))
    return fail("gltf: the document's arrays are malformed");
  // A data URI may decode to fewer bytes than its buffer declares, and the view ranges were proven
  // only against the declared length.
  for (std::size_t i = 0; i < m.buffers.size(); ++i)
    if (m.buffers[i].data.size() < _buffer_sizes[i]) return fail(fmt::format("gltf: buffer {} is short", i));
  if (auto r = check_accessors(); !r) return r;
  if (auto r = check_nodes(limits); !r) return r;
  if (auto r = check_meshes(limits); !r) return r;
  return check_animations_and_materials();
}

Result<void> GltfDocument::check_accessors() {
  const tinygltf::Model& m = *_model;
  _accessors.reserve(m.accessors.size());
  for (std::size_t i = 0; i < m.accessors.size(); ++i) {
    const tinygltf::Accessor& a = m.accessors[i];
    const std::string where = fmt::format("accessor {}", i);
    const int size = component_size(a.componentType);
    const int components = component_count(a.type);
    if (size == 0 || components == 0) return fail("gltf: " + where + " has an unknown type");
    // glTF pads the columns of small integer matrices, which the size computed below would not
    // account for; floats need no padding.
    if (is_matrix(a.type) && a.componentType != TINYGLTF_COMPONENT_TYPE_FLOAT)
      return fail("gltf: " + where + " is a matrix of integers, which is not read");
    if (a.bufferView < 0 || static_cast<std::size_t>(a.bufferView) >= m.bufferViews.size())
      return fail("gltf: " + where + " has a bad buffer view");
    const tinygltf::BufferView& view = m.bufferViews[static_cast<std::size_t>(a.bufferView)];
    const uint64_t element = uint64_t(size) * components;
    // The model holds 0 where the view gives no stride, which means elements follow each other
    // directly.
    const uint64_t stride = view.byteStride ? view.byteStride : element;
    // Three floats take 12 bytes, so a stride of 8 would make neighbours overlap.
    if (stride < element) return fail("gltf: " + where + " has elements wider than their stride");
    const uint64_t count = a.count;
    const uint64_t offset = a.byteOffset;
    // In 64 bits and without overflow: count is at most the view's length (each element takes a byte), and
    // the view is proven inside its buffer.
    if (offset > view.byteLength) return fail("gltf: " + where + " starts past its buffer view");
    if (count > 0) {
      // The last element needs only its own size, not a full stride: 3 elements of 12 bytes at a
      // stride of 16 take 2 * 16 + 12 = 44 bytes. The count is tested first so that the product
      // stays small.
      if (count > view.byteLength || (count - 1) * stride + element > view.byteLength - offset)
        return fail("gltf: " + where + " leaves its buffer view");
    }
    const uint64_t absolute = view.byteOffset + offset;
    // The view's buffer index was proven by check_ranges.
    const auto& data = m.buffers[static_cast<std::size_t>(view.buffer)].data;
    if (count > 0 && absolute + (count - 1) * stride + element > data.size())
      return fail("gltf: " + where + " leaves its buffer");
    // The offset is counted from the start of the buffer, so readers need no view and find element
    // i at offset + i * stride. Entry i of the list is accessor i.
    _accessors.push_back({.buffer = view.buffer,
                          .offset = absolute,
                          .count = count,
                          .stride = static_cast<uint32_t>(stride),
                          .element_size = static_cast<uint32_t>(element),
                          .components = components,
                          .component_type = a.componentType,
                          .normalized = a.normalized});
  }
  return {};
}

Result<void> GltfDocument::check_nodes(const GltfLimits& limits) {
  const tinygltf::Model& m = *_model;
  const std::size_t n = m.nodes.size();
  // -1 stands for a root. The list is filled from the nodes' child lists, as glTF stores no
  // parent.
  _parents.assign(n, -1);
  for (std::size_t i = 0; i < n; ++i) {
    const tinygltf::Node& node = m.nodes[i];
    if (!index_or_none(node.mesh, m.meshes.size()) || !index_or_none(node.skin, m.skins.size()) ||
        !index_or_none(node.camera, m.cameras.size()))
      return fail(fmt::format("gltf: node {} names a missing mesh, skin or camera", i));
    for (int child : node.children) {
      if (child < 0 || static_cast<std::size_t>(child) >= n)
        return fail(fmt::format("gltf: node {} has a bad child", i));
      // Also catches a child listed twice by the same node, and a node that lists itself.
      if (_parents[static_cast<std::size_t>(child)] != -1 || static_cast<std::size_t>(child) == i)
        return fail(fmt::format("gltf: node {} has two parents", child));
      _parents[static_cast<std::size_t>(child)] = static_cast<int>(i);
    }
    // An empty array means the field was not given; anything else must have the exact length.
    if (!node.matrix.empty() && node.matrix.size() != 16)
      return fail(fmt::format("gltf: node {} has a bad matrix", i));
    if ((!node.translation.empty() && node.translation.size() != 3) ||
        (!node.rotation.empty() && node.rotation.size() != 4) ||
        (!node.scale.empty() && node.scale.size() != 3))
      return fail(fmt::format("gltf: node {} has a bad transform", i));
  }
  // One parent each still allows a ring; walking up from every node must reach a root within n steps.
  std::vector<uint8_t> state(n, 0);  // 0 unseen, 1 on the current walk, 2 proven to reach a root
  for (std::size_t i = 0; i < n; ++i) {
    std::size_t at = i;
    std::vector<std::size_t> walk;
    // Climbs until it meets a node seen before or, by the break below, a root that it has just
    // marked.
    while (state[at] == 0) {
      state[at] = 1;
      walk.push_back(at);
      if (_parents[at] < 0) break;
      at = static_cast<std::size_t>(_parents[at]);
    }
    // A walk that stops on a node marked 1 with a parent has met itself. With the parents 0 to 1,
    // 1 to 2 and 2 to 0, the walk from 0 returns to 0 and fails. A root is also marked 1 but has
    // no parent.
    if (state[at] == 1 && _parents[at] >= 0) return fail("gltf: the nodes form a cycle");
    // Later walks stop at these nodes, so each node is climbed through only once in total.
    for (std::size_t w : walk)
      state[w] = 2;
  }
  std::vector<int> depth(n, -1);
  for (std::size_t i = 0; i < n; ++i) {
    std::vector<std::size_t> walk;
    std::size_t at = i;
    // Ends only because the cycle check above has passed.
    while (depth[at] < 0 && _parents[at] >= 0) {
      walk.push_back(at);
      at = static_cast<std::size_t>(_parents[at]);
    }
    if (depth[at] < 0) depth[at] = 0;
    // From the top down, as each depth needs that of its parent. For 7 under 3 under the root 5,
    // the walk is 7, 3; then 3 gets depth 1 and 7 gets 2.
    for (auto it = walk.rbegin(); it != walk.rend(); ++it) {
      depth[*it] = depth[static_cast<std::size_t>(_parents[*it])] + 1;
      // Roots have depth 0, so a limit of 2 allows a chain of three nodes.
      if (depth[*it] > limits.max_node_depth)
        return fail(fmt::format("gltf: node {} lies deeper than {} levels", *it, limits.max_node_depth));
    }
  }
  // A scene may list only nodes without a parent.
  for (std::size_t s = 0; s < m.scenes.size(); ++s)
    for (int root : m.scenes[s].nodes)
      if (root < 0 || static_cast<std::size_t>(root) >= n || _parents[static_cast<std::size_t>(root)] != -1)
        return fail(fmt::format("gltf: scene {} has a bad root", s));
  if (!index_or_none(m.defaultScene, m.scenes.size())) return fail("gltf: the default scene is missing");
  for (std::size_t s = 0; s < m.skins.size(); ++s) {
    const tinygltf::Skin& skin = m.skins[s];
    if (static_cast<int>(skin.joints.size()) > limits.max_bones)
      return fail(fmt::format("gltf: skin {} has {} bones, over the cap of {}", s, skin.joints.size(),
                              limits.max_bones));
    for (int joint : skin.joints)
      if (joint < 0 || static_cast<std::size_t>(joint) >= n)
        return fail(fmt::format("gltf: skin {} has a bad joint", s));
    if (!index_or_none(skin.skeleton, n)) return fail(fmt::format("gltf: skin {} has a bad skeleton", s));
    if (skin.inverseBindMatrices >= 0) {
      if (static_cast<std::size_t>(skin.inverseBindMatrices) >= _accessors.size())
        return fail(fmt::format("gltf: skin {} has bad bind matrices", s));
      const auto& layout = _accessors[static_cast<std::size_t>(skin.inverseBindMatrices)];
      // More matrices than joints are accepted and fewer are not, so every joint has one.
      if (layout.components != 16 || layout.component_type != TINYGLTF_COMPONENT_TYPE_FLOAT ||
          layout.count < skin.joints.size())
        return fail(fmt::format("gltf: skin {} has bad bind matrices", s));
    }
  }
  return {};
}

Result<void> GltfDocument::check_meshes(const GltfLimits& limits) {
  const tinygltf::Model& m = *_model;
  const auto valid = [&](int accessor) {
    return accessor >= 0 && static_cast<std::size_t>(accessor) < _accessors.size();
  };
  // The largest joint a skinned use of each mesh may name: the smallest skin it is drawn with.
  std::vector<std::size_t> joint_cap(m.meshes.size(), std::numeric_limits<std::size_t>::max());
  // A mesh used with skins of 40 and 25 joints gets a cap of 25, so its highest allowed joint is
  // 24. A mesh that no node draws with a skin keeps the maximum, which the test further down reads
  // as "no cap".
  for (const tinygltf::Node& node : m.nodes)
    if (node.mesh >= 0 && node.skin >= 0)
      joint_cap[static_cast<std::size_t>(node.mesh)] =
          std::min(joint_cap[static_cast<std::size_t>(node.mesh)],
                   m.skins[static_cast<std::size_t>(node.skin)].joints.size());

  for (std::size_t mi = 0; mi < m.meshes.size(); ++mi) {
    const auto& primitives = m.meshes[mi].primitives;
    for (std::size_t pi = 0; pi < primitives.size(); ++pi) {
      const tinygltf::Primitive& p = primitives[pi];
      const std::string where = fmt::format("mesh {} primitive {}", mi, pi);
      auto position = p.attributes.find("POSITION");
      if (position == p.attributes.end() || !valid(position->second))
        return fail("gltf: " + where + " has no positions");
      const auto& positions = _accessors[static_cast<std::size_t>(position->second)];
      if (positions.components != 3 || positions.component_type != TINYGLTF_COMPONENT_TYPE_FLOAT)
        return fail("gltf: " + where + " has positions that are not three floats");
      // The count of the positions is the vertex count that all other attributes and the indices
      // are held to.
      const uint64_t vertices = positions.count;
      for (const auto& [name, accessor] : p.attributes) {
        if (!valid(accessor))
          return fail(fmt::format("gltf: {} attribute {} has a bad accessor", where, name));
        if (_accessors[static_cast<std::size_t>(accessor)].count != vertices)
          return fail(fmt::format("gltf: {} attribute {} does not have one value per vertex", where, name));
      }
      if (p.attributes.contains("JOINTS_1") || p.attributes.contains("WEIGHTS_1"))
        return fail("gltf: " + where +
                    " has more than 4 bone influences per vertex, which the shaders do not hold");
      auto joints = p.attributes.find("JOINTS_0");
      if (joints != p.attributes.end()) {
        // Applies to every primitive with joints, whether or not a node draws it with a skin.
        if (vertices > static_cast<uint64_t>(limits.max_skinned_vertices))
          return fail(fmt::format("gltf: {} has {} skinned vertices, over the cap of {}", where, vertices,
                                  limits.max_skinned_vertices));
        const auto& layout = _accessors[static_cast<std::size_t>(joints->second)];
        if (layout.components != 4 || (layout.component_type != TINYGLTF_COMPONENT_TYPE_UNSIGNED_BYTE &&
                                       layout.component_type != TINYGLTF_COMPONENT_TYPE_UNSIGNED_SHORT))
          return fail("gltf: " + where + " has joints that are not four unsigned integers");
        auto weights = p.attributes.find("WEIGHTS_0");
        // The accessor index needs no test of its own, because the loop over all attributes has
        // already proven it.
        if (weights == p.attributes.end() ||
            _accessors[static_cast<std::size_t>(weights->second)].components != 4)
          return fail("gltf: " + where + " has joints without four weights");
        if (joint_cap[mi] != std::numeric_limits<std::size_t>::max() && vertices > 0) {
          // Looks at all four joints of every vertex, so one that is out of range counts even
          // where its weight is 0.
          auto top = max_uint(joints->second);
          if (!top) return std::unexpected(top.error());
          if (*top >= joint_cap[mi]) return fail("gltf: " + where + " names a joint its skin does not have");
        }
      }
      // -1 means the primitive has no index list; any other negative value fails valid().
      if (p.indices != -1) {
        if (!valid(p.indices)) return fail("gltf: " + where + " has a bad index accessor");
        const auto& layout = _accessors[static_cast<std::size_t>(p.indices)];
        if (layout.components != 1 || layout.component_type == TINYGLTF_COMPONENT_TYPE_FLOAT ||
            layout.component_type == TINYGLTF_COMPONENT_TYPE_BYTE ||
            layout.component_type == TINYGLTF_COMPONENT_TYPE_SHORT)
          return fail("gltf: " + where + " has indices that are not unsigned integers");
        if (layout.count > 0) {
          auto top = max_uint(p.indices);
          if (!top) return std::unexpected(top.error());
          // Proving the largest index proves all of them: with 24 vertices, 23 passes and 24
          // fails.
          if (*top >= vertices)
            return fail(fmt::format("gltf: {} has index {} past its {} vertices", where, *top, vertices));
        }
      }
      // vertex_count narrows the count to 32 bits, and this makes that cast exact.
      if (vertices > std::numeric_limits<uint32_t>::max())
        return fail("gltf: " + where + " has too many vertices");
    }
  }
  return {};
}

Result<void> GltfDocument::check_animations_and_materials() {
  const tinygltf::Model& m = *_model;
  const auto scalar_floats = [&](int accessor) {
    if (accessor < 0 || static_cast<std::size_t>(accessor) >= _accessors.size()) return false;
    const auto& l = _accessors[static_cast<std::size_t>(accessor)];
    return l.components == 1 && l.component_type == TINYGLTF_COMPONENT_TYPE_FLOAT;
  };
  for (std::size_t ai = 0; ai < m.animations.size(); ++ai) {
    const tinygltf::Animation& anim = m.animations[ai];
    const std::string where = fmt::format("animation {}", ai);
    for (const tinygltf::AnimationSampler& s : anim.samplers) {
      if (!scalar_floats(s.input) || s.output < 0 || static_cast<std::size_t>(s.output) >= _accessors.size())
        return fail("gltf: " + where + " has a sampler with bad accessors");
      // Uses the public reader while the document is still being checked, which works because
      // check_accessors has filled the layouts by then.
      auto times = read_floats(s.input);
      if (!times) return std::unexpected(times.error());
      // Equal neighbours pass, so 0, 0.5, 0.5, 1 is accepted. A NaN has to be caught by itself,
      // since every comparison with it is false.
      for (std::size_t k = 0; k < times->size(); ++k)
        if (!std::isfinite((*times)[k]) || (k > 0 && (*times)[k] < (*times)[k - 1]))
          return fail("gltf: " + where + " has times that are not finite and rising");
    }
    for (const tinygltf::AnimationChannel& c : anim.channels) {
      if (c.sampler < 0 || static_cast<std::size_t>(c.sampler) >= anim.samplers.size() ||
          !index_or_none(c.target_node, m.nodes.size()))
        return fail("gltf: " + where + " has a channel with a bad sampler or node");
      // The sampler and node are already checked at this point; only the shape of the output
      // values goes unchecked for this path.
      if (c.target_path == "weights") continue;  // morph weights are not played
      const tinygltf::AnimationSampler& s = anim.samplers[static_cast<std::size_t>(c.sampler)];
      const auto& out = _accessors[static_cast<std::size_t>(s.output)];
      const uint64_t keys = _accessors[static_cast<std::size_t>(s.input)].count;
      // A cubic spline stores an in-tangent, a value and an out-tangent for each key, so 5 keys
      // need 15 output elements.
      const uint64_t per_key = s.interpolation == "CUBICSPLINE" ? 3 : 1;
      // Four for a quaternion; every other path is held to three components.
      const int width = c.target_path == "rotation" ? 4 : 3;
      if (out.components != width || out.component_type != TINYGLTF_COMPONENT_TYPE_FLOAT ||
          out.count != keys * per_key)
        return fail("gltf: " + where + " has a channel whose values do not fit its path and times");
    }
  }
  // -1 is allowed for both: a texture may leave out its image or its sampler.
  for (std::size_t t = 0; t < m.textures.size(); ++t)
    if (!index_or_none(m.textures[t].source, m.images.size()) ||
        !index_or_none(m.textures[t].sampler, m.samplers.size()))
      return fail(fmt::format("gltf: texture {} names a missing image or sampler", t));
  const auto texture_ok = [&](int index) { return index_or_none(index, m.textures.size()); };
  for (std::size_t i = 0; i < m.materials.size(); ++i) {
    const tinygltf::Material& mat = m.materials[i];
    if (!texture_ok(mat.pbrMetallicRoughness.baseColorTexture.index) ||
        !texture_ok(mat.pbrMetallicRoughness.metallicRoughnessTexture.index) ||
        !texture_ok(mat.normalTexture.index) || !texture_ok(mat.occlusionTexture.index) ||
        !texture_ok(mat.emissiveTexture.index))
      return fail(fmt::format("gltf: material {} names a missing texture", i));
  }
  for (std::size_t mi = 0; mi < m.meshes.size(); ++mi)
    for (const tinygltf::Primitive& p : m.meshes[mi].primitives)
      if (!index_or_none(p.material, m.materials.size()))
        return fail(fmt::format("gltf: mesh {} names a missing material", mi));
  return {};
}

// Parsed once, on the first call, even when several threads ask together; the reference stays good
// as long as the document's lazy state lives.
const Json& GltfDocument::json() const {
  std::call_once(_json->once, [this] {
    _json->json = Json::parse(_json->text, nullptr, /*allow_exceptions=*/false);
    if (_json->json.is_discarded()) _json->json = Json::object();  // the streaming pass already read it whole
  });
  return _json->json;
}

// The extras of every node and mesh, each parsed from its own range of the text: a reader of extras never
// pays for the rest of the document (accessors, animations) a second time after tinygltf has read it.
const std::vector<Json>& GltfDocument::extras(int list) const {
  // Has its own flag, separate from the one in json(): the work below may call json(), and
  // entering call_once again on the same flag would deadlock.
  std::call_once(_json->extras_once, [this] {
    for (int l = 0; l < 2; ++l) {
      std::vector<Json>& out = _json->extras[l];
      if (_json->extras_known) {
        out.reserve(_json->ranges[l].size());
        for (const auto& r : _json->ranges[l]) {
          // A null is stored for a node or mesh without extras, so positions keep matching node
          // and mesh indices.
          if (r.begin == r.end) {
            out.emplace_back();
            continue;
          }
          const char* first = _json->text.data() + r.begin;
          Json v = Json::parse(first, first + (r.end - r.begin), nullptr, /*allow_exceptions=*/false);
          out.push_back(v.is_discarded() ? Json() : std::move(v));
        }
        // Frees the ranges, which are not needed again once the values are parsed.
        _json->ranges[l] = {};
        continue;
      }
      // The way taken when the library's parser gathered the facts and no ranges are known; it
      // costs a parse of the whole text.
      const Json& root = json();
      const char* key = l == 0 ? "nodes" : "meshes";
      const Json& items = root.contains(key) ? root[key] : null_json();
      // Leaves the list empty, and node_extras and mesh_extras then answer null for every index.
      if (!items.is_array()) continue;
      for (const Json& item : items) {
        auto it = item.is_object() ? item.find("extras") : item.end();
        out.push_back(item.is_object() && it != item.end() ? *it : Json());
      }
    }
  });
  return _json->extras[list];
}

// A bad index gives an empty span. Otherwise the span points into the document's own data and must
// not outlive it.
std::span<const uint8_t> GltfDocument::buffer(int index) const {
  if (index < 0 || static_cast<std::size_t>(index) >= _model->buffers.size()) return {};
  return _model->buffers[static_cast<std::size_t>(index)].data;
}

Result<GltfAccessorLayout> GltfDocument::accessor_layout(int index) const {
  if (index < 0 || static_cast<std::size_t>(index) >= _accessors.size())
    return fail(fmt::format("gltf: no accessor {}", index));
  return _accessors[static_cast<std::size_t>(index)];
}

// Gives count * components values in element order, with padding between elements left out;
// integers are converted by component_as_float.
Result<std::vector<float>> GltfDocument::read_floats(int accessor) const {
  auto layout = accessor_layout(accessor);
  if (!layout) return std::unexpected(layout.error());
  // No bounds are tested from here on, as check_accessors has proven that the whole range lies in
  // the buffer.
  const uint8_t* base = buffer(layout->buffer).data() + layout->offset;
  const int size = component_size(layout->component_type);
  std::vector<float> out(layout->count * layout->components);
  float* to = out.data();
  // Packed floats already have the layout of the result, so a single copy does.
  if (layout->component_type == TINYGLTF_COMPONENT_TYPE_FLOAT && layout->stride == layout->element_size) {
    if (!out.empty()) std::memcpy(to, base, out.size() * sizeof(float));
    return out;
  }
  for (uint64_t i = 0; i < layout->count; ++i) {
    const uint8_t* element = base + i * layout->stride;
    for (int c = 0; c < layout->components; ++c)
      *to++ = component_as_float(element + c * size, layout->component_type, layout->normalized);
  }
  return out;
}

// The integer counterpart of read_floats: values are widened to 32 bits and never scaled, even
// when the accessor is marked as normalized.
Result<std::vector<uint32_t>> GltfDocument::read_uints(int accessor) const {
  auto layout = accessor_layout(accessor);
  if (!layout) return std::unexpected(layout.error());
  if (layout->component_type == TINYGLTF_COMPONENT_TYPE_FLOAT)
    return fail(fmt::format("gltf: accessor {} holds floats, not integers", accessor));
  const uint8_t* base = buffer(layout->buffer).data() + layout->offset;
  const int size = component_size(layout->component_type);
  std::vector<uint32_t> out(layout->count * layout->components);
  uint32_t* to = out.data();
  if (layout->stride == layout->element_size) {
    // Packed, as index lists nearly always are: one plain loop per width.
    const std::size_t n = out.size();
    // Picks the loop by width alone, so signed values come out as bit patterns, the same as on the
    // strided path below.
    if (size == 4) {
      if (n) std::memcpy(to, base, n * 4);
    } else if (size == 2) {
      for (std::size_t i = 0; i < n; ++i) {
        uint16_t v;
        std::memcpy(&v, base + 2 * i, 2);
        to[i] = v;
      }
    } else {
      for (std::size_t i = 0; i < n; ++i)
        to[i] = base[i];
    }
    return out;
  }
  // Interleaved elements are taken one by one, each found by its stride.
  for (uint64_t i = 0; i < layout->count; ++i) {
    const uint8_t* element = base + i * layout->stride;
    for (int c = 0; c < layout->components; ++c)
      *to++ = component_as_uint(element + c * size, layout->component_type);
  }
  return out;
}

// Scans without building a list, which is why the mesh checks use it. It does not refuse floats
// but would compare their bit patterns, so callers check the component type first; an empty
// accessor gives 0.
Result<uint32_t> GltfDocument::max_uint(int accessor) const {
  auto layout = accessor_layout(accessor);
  if (!layout) return std::unexpected(layout.error());
  const uint8_t* base = buffer(layout->buffer).data() + layout->offset;
  switch (layout->component_type) {
    case TINYGLTF_COMPONENT_TYPE_UNSIGNED_BYTE:
    case TINYGLTF_COMPONENT_TYPE_BYTE:
      return largest<uint8_t>(base, *layout);
    case TINYGLTF_COMPONENT_TYPE_UNSIGNED_SHORT:
    case TINYGLTF_COMPONENT_TYPE_SHORT:
      return largest<uint16_t>(base, *layout);
    default:
      return largest<uint32_t>(base, *layout);
  }
}

// Taken from the positions, which every primitive of a checked document has, so a result of -1 can
// only mean a bad mesh or primitive index.
Result<uint32_t> GltfDocument::vertex_count(int mesh, int primitive) const {
  const int accessor = attribute_accessor(mesh, primitive, "POSITION");
  if (accessor < 0) return fail(fmt::format("gltf: no mesh {} primitive {}", mesh, primitive));
  return static_cast<uint32_t>(_accessors[static_cast<std::size_t>(accessor)].count);
}

Result<std::vector<uint32_t>> GltfDocument::read_indices(int mesh, int primitive) const {
  auto vertices = vertex_count(mesh, primitive);
  if (!vertices) return std::unexpected(vertices.error());
  // Indexed directly because vertex_count has just failed for any mesh or primitive out of range.
  const tinygltf::Primitive& p =
      _model->meshes[static_cast<std::size_t>(mesh)].primitives[static_cast<std::size_t>(primitive)];
  if (p.indices >= 0) return read_uints(p.indices);
  // Without an index list the vertices are used in order: 4 vertices give 0, 1, 2, 3. Callers can
  // so treat every primitive as indexed.
  std::vector<uint32_t> out(*vertices);
  for (uint32_t i = 0; i < *vertices; ++i)
    out[i] = i;
  return out;
}

// -1 covers a bad mesh, a bad primitive and an attribute that is not there. Names are matched
// exactly, as in "POSITION".
int GltfDocument::attribute_accessor(int mesh, int primitive, std::string_view name) const {
  if (mesh < 0 || static_cast<std::size_t>(mesh) >= _model->meshes.size()) return -1;
  const auto& primitives = _model->meshes[static_cast<std::size_t>(mesh)].primitives;
  if (primitive < 0 || static_cast<std::size_t>(primitive) >= primitives.size()) return -1;
  const auto& attributes = primitives[static_cast<std::size_t>(primitive)].attributes;
  auto it = attributes.find(std::string(name));
  return it == attributes.end() ? -1 : it->second;
}

// A bad index and a node without extras both give null, so callers need no test of their own
// before reading.
const Json& GltfDocument::node_extras(int node) const {
  const auto& all = extras(0);
  return node < 0 || static_cast<std::size_t>(node) >= all.size() ? null_json()
                                                                  : all[static_cast<std::size_t>(node)];
}

const Json& GltfDocument::mesh_extras(int mesh) const {
  const auto& all = extras(1);
  return mesh < 0 || static_cast<std::size_t>(mesh) >= all.size() ? null_json()
                                                                  : all[static_cast<std::size_t>(mesh)];
}

// A linear search on each call; when several nodes share the name, the one with the lowest index
// is returned.
int GltfDocument::find_node(std::string_view name) const {
  for (std::size_t i = 0; i < _model->nodes.size(); ++i)
    if (_model->nodes[i].name == name) return static_cast<int>(i);
  return -1;
}

}  // namespace qv::io
