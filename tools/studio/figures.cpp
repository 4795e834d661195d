/*
 * Builds GLB files for bodies, garments, hair and clips, with the JSON metadata that goes beside
 * them, and hands both to an Output. The model builders fill a GlbScene that points at rigs and
 * meshes held elsewhere, so those must stay alive and unmoved until write_figure_glb returns.
 * Inside a scene, meshes pick materials and materials pick textures by position, which makes the
 * order of the pushes part of the result. generate_figures makes the two bodies first and then
 * shares them, read-only, among parallel jobs. A placeholder instead merges body, garments, hair
 * and animations into one scene.
 */
#include "tools/studio/figures.h"

#include <glm/geometric.hpp>

#include <cmath>
#include <memory>

#include <fmt/format.h>

#include "engine/render/image.h"
#include "kit/mesh_fingerprint.h"
#include "tools/studio/face_atlas.h"
#include "tools/studio/figure_glb.h"
#include "tools/studio/generators.h"
#include "tools/studio/pixels.h"

namespace qavrin::studio {
namespace {

// Decodes one sRGB channel in 0..1 to linear light: a straight segment near black, a power curve
// above it. 0x3A is 0.227 encoded and comes out as about 0.042.
float linear(float c) {
  return c <= 0.04045f ? c / 12.92f : std::pow((c + 0.055f) / 1.055f, 2.4f);
}

// Unpacks 0xRRGGBB with full alpha. glTF colour factors are linear while picked colours are sRGB,
// so skipping the decode would wash the cloth out. 0x3A63C8 becomes about (0.042, 0.125, 0.578).
glm::vec4 linear_rgb(std::uint32_t rgb) {
  return {linear(static_cast<float>((rgb >> 16) & 0xFF) / 255.0f),
          linear(static_cast<float>((rgb >> 8) & 0xFF) / 255.0f),
          linear(static_cast<float>(rgb & 0xFF) / 255.0f), 1.0f};
}

// `rgba` replaces the image's own buffer, so it must hold width * height * 4 bytes. A failed
// encode gives an empty vector rather than an error.
std::vector<std::uint8_t> png(const std::vector<std::uint8_t>& rgba, int width, int height) {
  qv::render::Image image(width, height, qv::render::PixelFormat::Rgba8);
  image.pixels = rgba;
  auto bytes = qv::render::encode_png(image);
  return bytes ? std::move(*bytes) : std::vector<std::uint8_t>{};
}

// The fingerprint is taken from positions and indices alone, so changing uvs, normals or skin
// weights leaves a node's entry as it was.
qv::Json fingerprint_node(const std::string& name, const FigureMesh& mesh) {
  std::vector<float> flat;
  for (const glm::vec3& p : mesh.positions)
    flat.insert(flat.end(), {p.x, p.y, p.z});
  const FingerprintSurface surface{flat, mesh.indices};
  const MeshFingerprint fp = mesh_fingerprint(std::span(&surface, 1));
  return {{"n", name}, {"t", fp.tris}, {"fp", fp.fp}};
}

// The body's mesh without the triangles the masks hide (for models that wear their clothes for good).
FigureMesh without(const FigureMesh& mesh, const std::vector<const HideMask*>& masks) {
  // The vertex arrays stay whole, so normals, uvs and skin keep lining up with the indices; just
  // the triangle list is rebuilt. A mask speaks of triangles by their number in this mesh, so it
  // must have been made for the same body at the same detail. Triangle 5, if kept, copies indices
  // 15 to 17.
  FigureMesh out = mesh;
  out.indices.clear();
  for (int t = 0; t < mesh.triangle_count(); ++t) {
    bool hidden = false;
    for (const HideMask* m : masks)
      hidden = hidden || m->covers(t);
    if (!hidden)
      out.indices.insert(out.indices.end(), mesh.indices.begin() + 3 * t, mesh.indices.begin() + 3 * t + 3);
  }
  return out;
}

// The hair moved from its bone's space into the model and bound wholly to that bone.
FigureMesh hair_on_bone(const Body& body, const Hair& hair) {
  FigureMesh m = hair.mesh;
  const int head = body.rig.find("Head");
  // Rest bones have no rotation, so adding the joint's global position is the whole transform and
  // the normals can stay as they are.
  const glm::vec3 at = body.rig.global(head);
  for (glm::vec3& p : m.positions)
    p += at;
  // The default weights are (1, 0, 0, 0), so the zeros in the other joint slots have no pull on
  // the vertices.
  Skin4 s;
  s.joints = {static_cast<std::uint16_t>(head), 0, 0, 0};
  m.skin.assign(m.positions.size(), s);
  return m;
}

std::vector<GlbAnimation> baked_animations(const Rig& rig) {
  const std::vector<ClipDef> fix = clip_file("clips-fix");
  std::vector<GlbAnimation> out;
  // The scale of 1 leaves the hips' travel in the rig's own units, unlike clip_file_model, which
  // passes the reference scale.
  for (ClipDef& c : clip_file("clips-a"))
    out.push_back(sample_clip(with_overlay(std::move(c), fix), rig, 1.0f));
  return out;
}

}  // namespace

std::string body_asset_id(std::string_view body) {
  return fmt::format("character/base-{}", body);
}

std::string body_release_id(std::string_view body) {
  return fmt::format("{}@{}", body_asset_id(body), FIGURE_RELEASE);
}

std::string garment_node_name(std::string_view body, std::string_view key) {
  return fmt::format("wd2-{}-{}", body, key);
}

std::string hair_asset_name(std::string_view body, std::string_view style) {
  return fmt::format("hair-{}-{}", style, body);
}

std::string garment_layer(std::string_view key) {
  // A key without a hyphen counts as its own last word, so "pants" and a key ending in "-pants"
  // both give "bottom". The match is on the whole word, and whatever is not listed falls through
  // to "top", as "tee" and "rashs" do.
  const std::string_view last = key.substr(key.rfind('-') == std::string_view::npos ? 0 : key.rfind('-') + 1);
  if (last == "pants" || last == "trunks" || last == "swim" || last == "swims") return "bottom";
  if (last == "jacket" || last == "wetsuit") return "outer";
  if (last == "socks" || last == "shoes" || last == "gloves") return "under";
  return "top";
}

ClipDef with_overlay(ClipDef clip, const std::vector<ClipDef>& overlay) {
  for (const ClipDef& o : overlay) {
    if (o.name != clip.name) continue;
    // The new function captures copies of the old pose function and of the overlay clip, so the
    // result does not depend on `overlay` staying alive. The capture is made before the
    // assignment, so `base` is the earlier function and not the new one calling itself. If two
    // overlays share the name, the later wraps the earlier and wins on bones they both list.
    clip.pose = [base = clip.pose, over = o](const Rig& rig, float t) {
      Pose p = base(rig, t);
      const Pose q = over.pose(rig, t);
      for (const std::string& bone : over.only_bones) {
        const int b = rig.find(bone);
        // Just the rotations of the listed bones are taken over; the rest of the pose, with any
        // hips travel, stays the base clip's. Bones the rig lacks are passed over.
        if (b >= 0) p.rot[static_cast<std::size_t>(b)] = q.rot[static_cast<std::size_t>(b)];
      }
      return p;
    };
  }
  return clip;
}

Model body_model(const Body& body) {
  int w = 0, h = 0;
  const std::vector<std::uint8_t> texture = body_texture_rgba(body, w, h);
  GlbScene scene;
  scene.rig = &body.rig;
  scene.textures_png.push_back(png(texture, w, h));
  // The 0 after the colour picks the texture pushed above; the white factor leaves its colours
  // unchanged.
  scene.materials.push_back({"skin", glm::vec4(1), 0, 0.6f, false});
  scene.meshes.push_back({"Body", &body.mesh, 0, true});
  Model m;
  m.glb = write_figure_glb(scene);
  m.gd = {{"nodes", qv::Json::array({fingerprint_node("Body", body.mesh)})},
          {"tris", body.mesh.triangle_count()}};
  return m;
}

Model garment_model(const Body& body, const Garment& garment) {
  GlbScene scene;
  scene.rig = &body.rig;
  // A garment has no texture (-1), so its colour is carried by the factor alone.
  scene.materials.push_back({"cloth", linear_rgb(garment.color), -1, 0.85f, true});
  const std::string name = garment_node_name(body.kind, garment.key);
  // The hide mask travels with the garment because its bits number the body's triangles; the
  // triangle count goes along with it as hideMaskN.
  scene.meshes.push_back({name,
                          &garment.mesh,
                          0,
                          true,
                          {{"hideMask", garment.mask.base64()}, {"hideMaskN", garment.mask.triangles()}}});
  Model m;
  m.glb = write_figure_glb(scene);
  m.gd = {{"nodes", qv::Json::array({fingerprint_node(name, garment.mesh)})}};
  return m;
}

Model hair_model(const Body& body, const Hair& hair) {
  GlbScene scene;
  scene.textures_png.push_back(png(hair.texture_rgba, hair.texture_width, hair.texture_height));
  scene.materials.push_back({"hair", glm::vec4(1), 0, 0.6f, true});
  const std::string name = hair_asset_name(body.kind, hair.style);
  // No rig is set and the mesh is written unskinned: its vertices stay relative to the head joint,
  // and the "bone" extra names the joint to hang it on. hair_on_bone is the skinned counterpart
  // for placeholders.
  scene.meshes.push_back(
      {name,
       &hair.mesh,
       0,
       false,
       {{"bone", "Head"}, {"hairRGB", {hair.mean_rgb[0], hair.mean_rgb[1], hair.mean_rgb[2]}}}});
  Model m;
  m.glb = write_figure_glb(scene);
  m.gd = {{"nodes", qv::Json::array({fingerprint_node(name, hair.mesh)})}};
  return m;
}

std::string clip_file_model(std::string_view file, const Rig& rig) {
  const float k = clip_file_hips_scale(rig);
  // Kept in a named local because the scene holds its address until the GLB is written.
  const Rig reference = scaled_rig(rig, k);
  GlbScene scene;
  scene.rig = &reference;
  for (const ClipDef& c : clip_file(file)) {
    // Poses are made on the body rig; only the hips' travel is in the reference figure's units.
    scene.animations.push_back(sample_clip(c, rig, k));
  }
  return write_figure_glb(scene);
}

std::string baked_clips_model(const Rig& rig) {
  GlbScene scene;
  scene.rig = &rig;
  scene.animations = baked_animations(rig);
  return write_figure_glb(scene);
}

std::string placeholder_model(std::string_view name) {
  struct Look {
    std::string_view body;
    std::vector<std::pair<std::string_view, std::uint32_t>> items;
    std::string_view hair;
  };
  // An unknown name gets the last look, the same as "character".
  const Look look =
      name == "bot-g1"
          ? Look{GIRL_BODY, {{"teet", 0xF5C93C}, {"swim", 0x3A63C8}, {"shoes", 0xF4F4F4}}, "ponytail"}
      : name == "bot-b1"
          ? Look{BOY_BODY, {{"rashs", 0x2EB3A6}, {"pants", 0x2A2A30}, {"shoes", 0xE0463C}}, "shortclassic"}
          : Look{GIRL_BODY, {{"tee", 0x4FA7E8}, {"pants", 0x3A63C8}, {"shoes", 0xF4F4F4}}, "bob"};
  // Lighter than the content host's bodies, and still above the level-of-detail reduction's threshold.
  const Body body = make_body(look.body, 0.6f);
  std::vector<Garment> garments;
  std::vector<const HideMask*> masks;
  for (const auto& [key, color] : look.items) {
    garments.push_back(make_garment(body, key));
    garments.back().color = color;
  }
  // Mask addresses are taken in a second loop because push_back may move the garments to new
  // storage, which would leave earlier pointers dangling.
  for (const Garment& g : garments)
    masks.push_back(&g.mask);
  const FigureMesh dressed = without(body.mesh, masks);
  const Hair hair_paint = make_hair(body, look.hair, 11);
  const FigureMesh hair = hair_on_bone(body, hair_paint);

  int w = 0, h = 0;
  const std::vector<std::uint8_t> texture = body_texture_rgba(body, w, h);
  GlbScene scene;
  scene.rig = &body.rig;
  // Skin is texture 0 and hair texture 1, and their materials take the same numbers below. The
  // mesh entries rely on this order.
  scene.textures_png.push_back(png(texture, w, h));
  scene.textures_png.push_back(
      png(hair_paint.texture_rgba, hair_paint.texture_width, hair_paint.texture_height));
  scene.materials.push_back({"skin", glm::vec4(1), 0, 0.6f, false});
  scene.materials.push_back({"hair", glm::vec4(1), 1, 0.6f, true});
  scene.meshes.push_back({"Body", &dressed, 0, true});
  // Garment materials follow skin and hair, so garment i gets material 2 + i; the third one is 4.
  // Reading the size right after the push keeps the index correct if shared materials are added
  // before the loop.
  for (std::size_t i = 0; i < garments.size(); ++i) {
    scene.materials.push_back({garments[i].key, linear_rgb(garments[i].color), -1, 0.85f, true});
    scene.meshes.push_back({garment_node_name(body.kind, garments[i].key), &garments[i].mesh,
                            static_cast<int>(scene.materials.size()) - 1, true});
  }
  scene.meshes.push_back({hair_asset_name(body.kind, look.hair), &hair, 1, true});
  scene.animations = baked_animations(body.rig);
  return write_figure_glb(scene);
}

// The generators.

qv::Result<void> generate_figures(Output& out) {
  // The strings are views, so what garment_keys and hair_styles refer to must outlive the parallel
  // loop.
  struct Job {
    std::string_view body;
    enum Kind { BodyModel, GarmentModel, HairModel } kind;
    std::string_view name;
  };
  std::vector<Job> jobs;
  std::vector<std::string_view> styles = {"base"};
  for (std::string_view s : hair_styles())
    styles.push_back(s);
  for (std::string_view body : {GIRL_BODY, BOY_BODY}) {
    jobs.push_back({body, Job::BodyModel, ""});
    for (std::string_view key : garment_keys())
      jobs.push_back({body, Job::GarmentModel, key});
    for (std::string_view s : styles)
      jobs.push_back({body, Job::HairModel, s});
  }
  // Bodies are finished before any job starts, since garments and hair are fitted to them. The
  // vector is sized up front so each worker writes its own slot: 0 for the girl, 1 for the boy,
  // the order the jobs look them up in.
  const std::vector<Body> bodies = [] {
    std::vector<Body> b(2);
    parallel_for(2,
                 [&](int i) { b[static_cast<std::size_t>(i)] = make_body(i == 0 ? GIRL_BODY : BOY_BODY); });
    return b;
  }();
  // Jobs call `out` from inside the parallel loop, so its methods have to accept concurrent calls.
  parallel_for(static_cast<int>(jobs.size()), [&](int j) {
    const Job& job = jobs[static_cast<std::size_t>(j)];
    const Body& body = bodies[job.body == GIRL_BODY ? 0 : 1];
    const std::string kind(job.body);
    Asset asset;
    asset.contract = "skel-1";
    asset.q = FIGURE_RELEASE;
    if (job.kind == Job::BodyModel) {
      const Model m = body_model(body);
      asset.files["gd"] = out.file(fmt::format("character/base-{}.glb", kind), m.glb);
      asset.meta = {{"gd", m.gd}, {"height", 1.3}};
      // The atlas has one fixed file name, so a single job writes it.
      if (job.body == GIRL_BODY)
        asset.files["face"] = out.file("character/face-ng9ze.webp", encode_webp(face_atlas(), -1));
      out.asset(body_asset_id(kind), std::move(asset));
    } else if (job.kind == Job::GarmentModel) {
      const Garment g = make_garment(body, job.name);
      const Model m = garment_model(body, g);
      const std::string name = garment_node_name(kind, job.name);
      asset.files["gd"] = out.file(fmt::format("avatar-part/{}.glb", name), m.glb);
      // forBody ties the garment to one body release, because its hide mask fits that body's
      // triangles.
      asset.meta = {{"gd", m.gd}, {"forBody", body_release_id(kind)}, {"layer", garment_layer(job.name)}};
      out.asset("avatar-part/" + name, std::move(asset));
    } else {
      // The seed name holds the style but not the body, so both bodies ask for the same seed for a
      // style.
      const Hair hair = make_hair(body, job.name, out.seed_of(fmt::format("hair-{}", job.name)));
      const Model m = hair_model(body, hair);
      const std::string name = hair_asset_name(kind, job.name);
      asset.files["gd"] = out.file(fmt::format("avatar-part/{}.glb", name), m.glb);
      asset.meta = {{"gd", m.gd}};
      out.asset("avatar-part/" + name, std::move(asset));
    }
  });
  return out.status();
}

qv::Result<void> generate_clips(Output& out) {
  // Just the rig is used from this body, so a low mesh detail is enough.
  const Body body = make_body(GIRL_BODY, 0.3f);
  const std::vector<std::string_view> files(clip_files().begin(), clip_files().end());
  parallel_for(static_cast<int>(files.size()), [&](int i) {
    const std::string_view file = files[static_cast<std::size_t>(i)];
    qv::Json clips = qv::Json::object();
    for (const ClipDef& c : clip_file(file))
      clips[c.name] = {{"len", c.length_s}, {"loop", c.loop}};
    Asset asset;
    asset.contract = "skel-1";
    asset.q = FIGURE_RELEASE;
    asset.files["gd"] = out.file(fmt::format("clips/{}.glb", file), clip_file_model(file, body.rig));
    asset.meta = {{"clips", std::move(clips)}};
    // These marks are literals in ascending order, not computed from the clips, so retiming the
    // jump means editing them here too.
    if (file == "clips-a")
      asset.meta["jumpFlat"] = {{"crouch", 1.03}, {"launch", 1.4}, {"touch", 2.25}, {"end", 3.0}};
    out.asset(fmt::format("clips/{}", file), std::move(asset));
  });
  out.pack_file("kit/clips_baked.glb", baked_clips_model(body.rig));
  return out.status();
}

qv::Result<void> generate_placeholders(Output& out) {
  // The count 3 is repeated in the vector size and both loops below; a new name must change them
  // together.
  const std::string_view names[] = {"character", "bot-g1", "bot-b1"};
  std::vector<std::string> models(3);
  // Models are built in parallel into their own slots, then written one after another in the order
  // of the names.
  parallel_for(3, [&](int i) { models[static_cast<std::size_t>(i)] = placeholder_model(names[i]); });
  for (int i = 0; i < 3; ++i)
    out.pack_file(fmt::format("kit/placeholder/{}.glb", names[i]), models[static_cast<std::size_t>(i)]);
  return out.status();
}

}  // namespace qavrin::studio
