/*
 * Exercises GltfDocument::parse and its readers against one generated model, a two-bone arm
 * written to GLB bytes. Tests of good input parse those bytes, or a lightly edited copy, and
 * compare what the readers return with the arrays the fixture was written from. Tests of bad input
 * split the GLB into its JSON and BIN parts, change one thing, join them again and expect an error
 * holding a given phrase. Where spelling matters, the JSON is edited as text instead, because a
 * parsed value no longer carries its spacing, escapes or repeated keys. The fixture's bytes are
 * shared between tests, so each edit is made on a copy.
 */
#include "engine/io/gltf_document.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <numeric>
#include <string>
#include <vector>

#include "engine/io/base64.h"
#include "engine/io/test_gltf.h"

namespace qv::io {
namespace {

using test::GlbParts;

// Built on the first call and kept for the whole run. It is handed out by const reference, so a
// test that changes bytes has to copy them first.
const std::vector<uint8_t>& arm_glb() {
  static const std::vector<uint8_t> bytes = test::write_glb(test::two_bone_arm());
  return bytes;
}

// The byte of the BIN chunk where element `element`, component `component` of an accessor lies.
std::size_t bin_offset(const GlbParts& parts, int accessor, int element, int component_bytes, int component) {
  // Reads the offsets and the stride from `parts` as they are at the time of the call, so an edit
  // to the view or accessor must come before it.
  const Json& a = parts.json["accessors"][accessor];
  const Json& view = parts.json["bufferViews"][a["bufferView"].get<int>()];
  const std::size_t stride = view.value("byteStride", 0) ? view["byteStride"].get<std::size_t>() : 0;
  // Without a stride the elements are taken as tightly packed, and just VEC4 is counted as wider
  // than one component. For packed one-byte joints, element 3, component 2 lies 3 * 4 + 2 = 14
  // bytes past the start. A packed VEC3 needs a stride in its view, or element 0, for the result
  // to hold.
  const std::size_t element_size = stride ? stride : component_bytes * (a["type"] == "VEC4" ? 4 : 1);
  return view.value("byteOffset", std::size_t(0)) + a.value("byteOffset", std::size_t(0)) +
         element * element_size + component * component_bytes;
}

// Looks at the first primitive of the first mesh and returns an accessor index, not a buffer view
// index.
int attribute(const GlbParts& parts, const char* name) {
  return parts.json["meshes"][0]["primitives"][0]["attributes"][name].get<int>();
}

TEST(GltfDocument, KeepsNodeNamesAndExtrasAsWritten) {
  auto doc = GltfDocument::parse(arm_glb());
  ASSERT_TRUE(doc) << doc.error().message;
  std::vector<std::string> names;
  for (const auto& node : doc->model().nodes)
    names.push_back(node.name);
  EXPECT_EQ(names,
            (std::vector<std::string>{"Armature", "Arm", "Shoulder", "Elbow", "Twin", "Twin", "odd/name:1"}));
  // Nodes 4 and 5 share the name "Twin"; the lower index wins.
  EXPECT_EQ(doc->find_node("Twin"), 4);
  EXPECT_EQ(doc->find_node("odd/name:1"), 6);
  // Matching is by exact bytes, so a difference in case alone finds nothing.
  EXPECT_EQ(doc->find_node("twin"), -1);

  const Json& arm = doc->node_extras(1);
  ASSERT_TRUE(arm.is_object());
  EXPECT_EQ(arm.dump(), R"({"bone":"Head","hideMask":"AAE=","hideMaskN":16})");
  EXPECT_EQ(doc->node_extras(0)["rig"], "arm");
  // A node without extras and an index past the last node both read as null, so a caller cannot
  // tell the two apart by the result.
  EXPECT_TRUE(doc->node_extras(2).is_null());
  EXPECT_TRUE(doc->node_extras(99).is_null());
  EXPECT_EQ(doc->mesh_extras(0)["kind"], "arm");

  // Entry n is the parent of node n: "Elbow" (3) hangs from "Shoulder" (2), which hangs from the
  // root "Armature" (0).
  EXPECT_EQ(doc->node_parents(), (std::vector<int>{-1, 0, 0, 2, 0, 0, 0}));
  ASSERT_EQ(doc->model().skins.size(), 1u);
  EXPECT_EQ(doc->model().skins[0].joints, (std::vector<int>{2, 3}));
  ASSERT_EQ(doc->model().animations.size(), 2u);
  EXPECT_EQ(doc->model().animations[0].name, "wave");
  EXPECT_EQ(doc->model().animations[1].name, "lift");
  EXPECT_EQ(doc->model().materials[0].name, "Sleeve");
}

// Extras are read from their own place in the text; they must be what the whole document's parse gives,
// however the text is spaced, escaped or repeats a key, whether or not the whole document was read first.
TEST(GltfDocument, ExtrasAreThoseOfTheWholeDocument) {
  const GlbParts parts = test::split_glb(arm_glb());
  // Placeholder strings mark where each case's raw text goes. Splicing into text is needed because
  // a Json value could not hold a repeated key or odd spacing.
  Json marked = parts.json;
  marked["nodes"][1]["extras"] = "@extras@";
  marked["meshes"][0]["extras"] = "@mesh@";
  const std::string text = marked.dump();
  struct Case {
    const char* name;
    const char* node;  // replaces "extras":<the node's extras>
    const char* mesh;
  };
  // Each replacement covers the key as well as the value, so a case can put space before the key,
  // repeat it, or slip another member such as "name" in between.
  const Case cases[] = {
      {"spaced and nested", R"( "extras" :  { "a" : [ 1, 2.5e3, -4, {"b" : null} ] , "t" : true } )",
       R"("extras":[])"},
      {"escapes and letters beyond ASCII", R"("extras":{"s":"\u05e9\u05dc\"x\\\/","ש":"ל"})",
       R"("extras":"\n\t")"},
      {"a repeated key inside", R"("extras":{"k":1,"k":2})", R"("extras":{})"},
      {"a repeated extras key", R"("extras":1,"name":"Arm","extras":{"z":false})",
       R"("extras":{"x":1},"extras":null)"},
      {"a scalar", R"("extras":-0.5)", R"("extras":"plain")"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string edited = text;
    for (auto [mark, with] :
         {std::pair{"\"extras\":\"@extras@\"", c.node}, {"\"extras\":\"@mesh@\"", c.mesh}}) {
      // The mark is matched with no space after the colon, so it depends on dump() writing compact
      // JSON. A mark that is not found stops the test rather than letting it pass on unedited
      // text.
      const auto at = edited.find(mark);
      ASSERT_NE(at, std::string::npos);
      edited.replace(at, std::strlen(mark), with);
    }
    const auto glb = test::join_glb_text(edited, parts.bin);
    // Extras are built lazily and then kept inside the document, so each order of calls needs a
    // freshly parsed one: first extras before json(), then json() before extras.
    for (bool whole_first : {false, true}) {
      auto doc = GltfDocument::parse(glb);
      ASSERT_TRUE(doc) << doc.error().message;
      if (whole_first) (void)doc->json();
      std::vector<Json> nodes, meshes;
      for (std::size_t n = 0; n < doc->model().nodes.size(); ++n)
        nodes.push_back(doc->node_extras(static_cast<int>(n)));
      meshes.push_back(doc->mesh_extras(0));
      // The expected values come from a plain parse of the same text, so for a repeated key the
      // test asks for agreement with that parse and does not itself fix which value wins.
      const Json whole = Json::parse(edited);
      // Nodes without extras are compared too, with null as the default. This catches extras
      // attached to the wrong node, not just wrong contents.
      for (std::size_t n = 0; n < nodes.size(); ++n)
        EXPECT_EQ(nodes[n], whole["nodes"][n].value("extras", Json())) << "node " << n;
      EXPECT_EQ(meshes[0], whole["meshes"][0].value("extras", Json()));
      EXPECT_EQ(nodes[1].dump(), whole["nodes"][1]["extras"].dump());  // key order as written
    }
  }
}

TEST(GltfDocument, ReadsAccessorsInTheFilesOwnOrder) {
  auto doc = GltfDocument::parse(arm_glb());
  ASSERT_TRUE(doc) << doc.error().message;
  EXPECT_EQ(doc->vertex_count(0, 0).value(), test::ARM_VERTICES);
  EXPECT_EQ(doc->read_floats(doc->attribute_accessor(0, 0, "POSITION")).value(), test::arm_positions());
  EXPECT_EQ(doc->read_floats(doc->attribute_accessor(0, 0, "_TRIM")).value(), test::arm_trim());
  const auto written = test::arm_indices();
  EXPECT_EQ(doc->read_indices(0, 0).value(), std::vector<uint32_t>(written.begin(), written.end()));
  EXPECT_EQ(doc->attribute_accessor(0, 0, "_FOOT"), -1);

  // Joints as integers, weights as floats, each four per vertex.
  auto joints = doc->read_uints(doc->attribute_accessor(0, 0, "JOINTS_0"));
  ASSERT_TRUE(joints);
  EXPECT_EQ(joints->size(), 4u * test::ARM_VERTICES);
  // The first influence of vertex 14, the last of the 15. The value 1 indexes the skin's joint
  // list {2, 3}, so it means node 3 and not node 1.
  EXPECT_EQ((*joints)[4 * 14], 1u);
  EXPECT_FALSE(doc->read_uints(doc->attribute_accessor(0, 0, "WEIGHTS_0")));

  // The raw bytes are the buffer's own: the JSON's view and accessor offsets find the same floats.
  const Json& json = doc->json();
  const int trim = json["meshes"][0]["primitives"][0]["attributes"]["_TRIM"].get<int>();
  const Json& view = json["bufferViews"][json["accessors"][trim]["bufferView"].get<int>()];
  float last;
  // Reads the last of 15 packed floats, 4 * 14 = 56 bytes past the start of the view. This relies
  // on the accessor starting where its view does. The copy goes through memcpy because the buffer
  // is plain bytes with no promise of float alignment.
  std::memcpy(
      &last, doc->buffer(0).data() + view["byteOffset"].get<std::size_t>() + 4 * (test::ARM_VERTICES - 1), 4);
  EXPECT_EQ(last, 1.0f);
}

TEST(GltfDocument, ReadsNormalizedAndStridedAccessors) {
  GlbParts parts = test::split_glb(arm_glb());
  // Re-type the weights as normalized unsigned bytes read through a stride of 4 (their first 15 floats'
  // bytes become 15 elements of four bytes each).
  const int weights = attribute(parts, "WEIGHTS_0");
  Json& a = parts.json["accessors"][weights];
  a["componentType"] = TINYGLTF_COMPONENT_TYPE_UNSIGNED_BYTE;
  a["normalized"] = true;
  // A stride of 16 is the width of the four floats that were there, so each vertex's four bytes
  // sit at the start of its old slot and the next 12 are skipped. The last element ends at 14 * 16
  // + 4 = 228, within the 240 bytes the floats took.
  parts.json["bufferViews"][a["bufferView"].get<int>()]["byteStride"] = 16;
  // Has to follow the stride edit above: with 16 in place, element 2 begins 32 bytes in, while
  // packed bytes would put it at 8.
  std::size_t at = bin_offset(parts, weights, 2, 1, 0);
  parts.bin[at] = 255;
  parts.bin[at + 1] = 0;
  auto doc = GltfDocument::parse(test::join_glb(parts.json, parts.bin));
  ASSERT_TRUE(doc) << doc.error().message;
  auto values = doc->read_floats(weights);
  ASSERT_TRUE(values);
  ASSERT_EQ(values->size(), 4u * test::ARM_VERTICES);
  // The output is packed whatever the stride, so vertex 2 starts at value 2 * 4 = 8. Byte 255
  // becomes 255 / 255 = 1.
  EXPECT_FLOAT_EQ((*values)[8], 1.0f);
  EXPECT_FLOAT_EQ((*values)[9], 0.0f);
}

TEST(GltfDocument, APrimitiveWithoutIndicesCountsEveryVertex) {
  GlbParts parts = test::split_glb(arm_glb());
  // With the member gone, the reader has to make up the list 0 to 14 from the count of POSITION.
  parts.json["meshes"][0]["primitives"][0].erase("indices");
  auto doc = GltfDocument::parse(test::join_glb(parts.json, parts.bin));
  ASSERT_TRUE(doc) << doc.error().message;
  std::vector<uint32_t> all(test::ARM_VERTICES);
  std::iota(all.begin(), all.end(), 0u);
  EXPECT_EQ(doc->read_indices(0, 0).value(), all);
}

TEST(GltfDocument, ReadsADataUriButRefusesEveryOtherUri) {
  const GlbParts arm = test::split_glb(arm_glb());
  {
    GlbParts parts = arm;
    const std::string bin(parts.bin.begin(), parts.bin.end());
    parts.json["buffers"][0]["uri"] = "data:application/octet-stream;base64," + base64_encode(bin);
    // The BIN part is left empty, so the positions read below can only have come from the data
    // URI.
    auto doc = GltfDocument::parse(test::join_glb(parts.json, {}));
    ASSERT_TRUE(doc) << doc.error().message;
    EXPECT_EQ(doc->read_floats(doc->attribute_accessor(0, 0, "POSITION")).value(), test::arm_positions());
  }
  struct Case {
    const char* what;
    std::function<void(Json&)> change;
  };
  const Case cases[] = {
      {"a buffer in a file beside it", [](Json& j) { j["buffers"][0]["uri"] = "arm.bin"; }},
      {"a buffer by absolute path", [](Json& j) { j["buffers"][0]["uri"] = "/etc/passwd"; }},
      {"a buffer by URL", [](Json& j) { j["buffers"][0]["uri"] = "https://example.org/arm.bin"; }},
      {"a buffer URI that is no string", [](Json& j) { j["buffers"][0]["uri"] = 7; }},
      {"an image in a file above",
       [](Json& j) {
         j["images"] = Json::array({Json{{"uri", "../secret.png"}}});
       }},
      {"an image by file URL",
       [](Json& j) {
         j["images"] = Json::array({Json{{"uri", "file:///tmp/x.png"}}});
       }},
  };
  for (const Case& c : cases) {
    GlbParts parts = arm;
    c.change(parts.json);
    // The BIN bytes stay in place for these cases, so a refusal cannot be put down to missing
    // buffer data. The phrase checked below ties it to the URI.
    auto doc = GltfDocument::parse(test::join_glb(parts.json, parts.bin));
    ASSERT_FALSE(doc) << c.what;
    EXPECT_NE(doc.error().message.find("outside the file"), std::string::npos)
        << c.what << ": " << doc.error().message;
  }
}

TEST(GltfDocument, RefusesBrokenFilesWithAnError) {
  const GlbParts arm = test::split_glb(arm_glb());
  // Looked up once in the intact file and captured by the cases. The numbers hold in each copy
  // because the edits do not reorder accessors or views.
  const int position = attribute(arm, "POSITION");
  const int joints = attribute(arm, "JOINTS_0");
  const int indices = arm.json["meshes"][0]["primitives"][0]["indices"].get<int>();
  const int view = arm.json["accessors"][position]["bufferView"].get<int>();
  struct Case {
    const char* what;
    std::function<void(GlbParts&)> change;
    const char* error;
    // Cases that change nothing in the file rely on this alone: 14 is one under the 15 vertices,
    // and a node depth of 1 is passed by node 3, which has two ancestors, 2 and 0.
    GltfLimits limits{};
  };
  // The numbers are picked to reach one particular check. For the huge count, 2^62 positions of 12
  // bytes come to 3 * 2^64, which wraps to 0 in 64 bits, so a range check that simply multiplied
  // would let it through.
  const Case cases[] = {
      {"a negative count", [&](GlbParts& p) { p.json["accessors"][position]["count"] = -1; }, "bad count"},
      {"a fractional count", [&](GlbParts& p) { p.json["accessors"][position]["count"] = 1.5; }, "bad count"},
      {"a huge count", [&](GlbParts& p) { p.json["accessors"][position]["count"] = 1ull << 62; },
       "leaves its buffer view"},
      {"a count one past the view",
       [&](GlbParts& p) { p.json["accessors"][position]["count"] = test::ARM_VERTICES + 1; },
       "leaves its buffer view"},
      {"a huge accessor offset",
       [&](GlbParts& p) { p.json["accessors"][position]["byteOffset"] = 1ull << 40; },
       "starts past its buffer view"},
      {"a negative view offset", [&](GlbParts& p) { p.json["bufferViews"][view]["byteOffset"] = -4; },
       "bad offset"},
      {"a view past its buffer", [&](GlbParts& p) { p.json["bufferViews"][view]["byteLength"] = 1ull << 33; },
       "leaves its buffer"},
      {"a stride of 2", [&](GlbParts& p) { p.json["bufferViews"][view]["byteStride"] = 2; },
       "stride outside"},
      {"a stride of 256", [&](GlbParts& p) { p.json["bufferViews"][view]["byteStride"] = 256; },
       "stride outside"},
      {"a stride narrower than a position",
       [&](GlbParts& p) { p.json["bufferViews"][view]["byteStride"] = 8; }, "wider than their stride"},
      {"a view of a missing buffer", [&](GlbParts& p) { p.json["bufferViews"][view]["buffer"] = 3; },
       "bad buffer"},
      {"a buffer longer than the BIN chunk",
       [&](GlbParts& p) { p.json["buffers"][0]["byteLength"] = p.bin.size() + 4; },
       "longer than the BIN chunk"},
      {"an index past the vertices",
       [&](GlbParts& p) {
         // Rewrites the sixth index, two bytes with the low one first, as 15. Valid indices run
         // from 0 to 14, so this is the smallest value that must be refused.
         const std::size_t at = bin_offset(p, indices, 5, 2, 0);
         p.bin[at] = test::ARM_VERTICES;
         p.bin[at + 1] = 0;
       },
       "past its 15 vertices"},
      {"signed indices", [&](GlbParts& p) { p.json["accessors"][indices]["componentType"] = 5122; },
       "not unsigned"},
      {"a joint its skin lacks", [&](GlbParts& p) { p.bin[bin_offset(p, joints, 3, 1, 2)] = 2; },
       "joint its skin does not have"},
      {"an attribute with another count",
       [&](GlbParts& p) { p.json["accessors"][attribute(p, "_TRIM")]["count"] = 3; }, "one value per vertex"},
      {"eight influences",
       [&](GlbParts& p) {
         auto& attrs = p.json["meshes"][0]["primitives"][0]["attributes"];
         // The second set points at the same accessors as the first, so each attribute is well
         // formed by itself and just the number of influences is wrong.
         attrs["JOINTS_1"] = attrs["JOINTS_0"];
         attrs["WEIGHTS_1"] = attrs["WEIGHTS_0"];
       },
       "more than 4 bone influences"},
      {"a missing mesh", [&](GlbParts& p) { p.json["nodes"][1]["mesh"] = 5; }, "missing mesh"},
      {"a child with two parents", [&](GlbParts& p) { p.json["nodes"][3]["children"] = {2}; }, "two parents"},
      {"a ring of nodes",
       [&](GlbParts& p) {
         // Node 0 gives up 4 and 5 first. Otherwise each would have two parents and be refused for
         // that, before the ring they form was the reason.
         p.json["nodes"][0]["children"] = {1, 2, 6};
         p.json["nodes"][4]["children"] = {5};
         p.json["nodes"][5]["children"] = {4};
       },
       "cycle"},
      {"a scene root that is a child", [&](GlbParts& p) { p.json["scenes"][0]["nodes"] = {3}; }, "bad root"},
      {"a skin over the bone cap",
       [&](GlbParts& p) { p.json["skins"][0]["joints"] = Json(std::vector<int>(257, 2)); },
       "257 bones, over the cap of 256"},
      {"skinned vertices over the cap", [&](GlbParts&) {}, "15 skinned vertices, over the cap of 14",
       GltfLimits{.max_skinned_vertices = 14}},
      {"nodes nested over the depth cap", [&](GlbParts&) {}, "node 3 lies deeper than 1 levels",
       GltfLimits{.max_node_depth = 1}},
      {"a body over the size cap", [&](GlbParts&) {}, "over the cap of 1000", GltfLimits{.max_bytes = 1000}},
      {"animation values that do not match their times",
       [&](GlbParts& p) {
         const int out = p.json["animations"][0]["samplers"][0]["output"].get<int>();
         p.json["accessors"][out]["count"] = 2;
       },
       "do not fit its path and times"},
      {"animation times that fall",
       [&](GlbParts& p) {
         const int in = p.json["animations"][0]["samplers"][0]["input"].get<int>();
         // Moves the first key to time 9, so the sequence stops rising as long as the fixture's
         // next key is not later than that.
         float late = 9.0f;
         std::memcpy(&p.bin[bin_offset(p, in, 0, 4, 0)], &late, 4);
       },
       "finite and rising"},
      {"a sparse accessor", [&](GlbParts& p) { p.json["accessors"][position]["sparse"] = Json::object(); },
       "sparse"},
      {"an accessor without a view", [&](GlbParts& p) { p.json["accessors"][position].erase("bufferView"); },
       "no buffer view"},
      {"deeply nested extras",
       [&](GlbParts& p) {
         // Ends as 101 arrays inside one another, the empty one plus 100 wrappers, well over the
         // default nesting cap of 64.
         Json deep = Json::array();
         for (int i = 0; i < 100; ++i)
           deep = Json::array({deep});
         p.json["nodes"][0]["extras"] = deep;
       },
       "nests deeper"},
      {"no asset version", [&](GlbParts& p) { p.json.erase("asset"); }, "gltf: "},
  };
  for (const Case& c : cases) {
    GlbParts parts = arm;
    c.change(parts);
    auto doc = GltfDocument::parse(test::join_glb(parts.json, parts.bin), c.limits);
    ASSERT_FALSE(doc) << c.what;
    // A broken file may fail for more than one reason, so the phrase shows that the intended check
    // refused it and not some other one.
    EXPECT_NE(doc.error().message.find(c.error), std::string::npos) << c.what << ": " << doc.error().message;
  }
}

TEST(GltfDocument, ReadsTheJsonAsWrittenWhateverItsSpelling) {
  const GlbParts arm = test::split_glb(arm_glb());
  const std::string text = arm.json.dump();
  const auto replaced = [&](const std::string& from, const std::string& to) {
    std::string out = text;
    const auto at = out.find(from);
    // A gtest ASSERT cannot be used in a lambda that returns a value, so a missing pattern is
    // recorded as a failure here and the text comes back unchanged.
    EXPECT_NE(at, std::string::npos) << from;
    if (at != std::string::npos) out.replace(at, from.size(), to);
    return out;
  };
  // Prefix and length are matched together so that a new member lands after the complete number.
  // This needs byteLength to be the first key of the first buffer.
  const std::string buffer = R"("buffers":[{"byteLength":)";
  const std::string length = std::to_string(arm.json["buffers"][0]["byteLength"].get<uint64_t>());
  struct Case {
    const char* what;
    std::string json;
    const char* error;  // empty: it reads
  };
  // 1.5e1 equals 15 but is not written as an integer, and 18446744073709551616 is 2^64, one more
  // than a uint64_t holds. The negative zero case moves the old offset to an unused key "x", which
  // keeps the JSON well formed whatever that number was.
  const Case cases[] = {
      {"an escaped uri key", replaced(buffer + length, buffer + length + R"(,"\u0075ri":"arm.bin")"),
       "outside the file"},
      {"two uris, the last outside",
       replaced(buffer + length, buffer + length + R"(,"uri":"data:,","uri":"arm.bin")"), "outside the file"},
      {"a count written with an exponent", replaced(R"("count":15)", R"("count":1.5e1)"), "bad count"},
      {"a count past 64 bits", replaced(R"("count":15)", R"("count":18446744073709551616)"), "bad count"},
      {"a negative zero offset", replaced(R"("byteOffset":)", R"("byteOffset":-0,"x":)"), "bad"},
      {"spaces and escapes that change nothing",
       replaced(R"("name":"Armature")", " \"name\" :\n\t\"Arm\\u0061ture\\/\" "), ""},
  };
  for (const Case& c : cases) {
    auto doc = GltfDocument::parse(test::join_glb_text(c.json, arm.bin));
    if (!*c.error) {
      ASSERT_TRUE(doc) << c.what << ": " << doc.error().message;
      // The escapes in the edited name decode to "a" and "/", so the name gains a trailing slash,
      // which also proves that the edited text was the one read.
      EXPECT_EQ(doc->model().nodes[0].name, "Armature/");
      continue;
    }
    ASSERT_FALSE(doc) << c.what;
    EXPECT_NE(doc.error().message.find(c.error), std::string::npos) << c.what << ": " << doc.error().message;
  }
}

TEST(GltfDocument, RefusesBrokenContainers) {
  const std::vector<uint8_t>& good = arm_glb();
  const auto with = [&](std::function<void(std::vector<uint8_t>&)> change) {
    std::vector<uint8_t> bytes = good;
    change(bytes);
    return bytes;
  };
  // In a GLB, bytes 0 to 3 are the magic, 4 the version, 12 the first chunk's length, 16 its type
  // and 20 the start of the JSON. The length written at 12 is 0x7fffffff, far past the end and the
  // largest signed 32-bit value, so adding a header size to it in an int would overflow. Halving
  // the file leaves the total length in its header larger than the bytes present.
  const std::vector<uint8_t> cases[] = {
      {},
      {'g', 'l', 'T', 'F'},
      with([](auto& b) { b[0] = 'G'; }),
      with([](auto& b) { b[4] = 1; }),
      with([](auto& b) { b.resize(b.size() / 2); }),
      with([](auto& b) { b[12] = 0xff, b[13] = 0xff, b[14] = 0xff, b[15] = 0x7f; }),
      with([](auto& b) { b[16] = 'X'; }),
      with([](auto& b) { b[20] = '['; }),
  };
  for (const auto& bytes : cases) {
    auto doc = GltfDocument::parse(bytes);
    ASSERT_FALSE(doc) << bytes.size();
    // Searching backwards from position 0 can match only at the very start, so this is a prefix
    // test.
    EXPECT_EQ(doc.error().message.rfind("gltf: ", 0), 0u) << doc.error().message;
  }
}

}  // namespace
}  // namespace qv::io
