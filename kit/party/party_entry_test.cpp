// The party entry screen: its pictures (entry-*.png in the build folder), the search and its offer, the idle
// pulse, the fit, and the portrait of the player's doll on the Join chip.
#include "kit/party/party_entry.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/core/log.h"
#include "engine/render/material.h"
#include "engine/render/mesh.h"
#include "engine/render/primitives.h"
#include "engine/scene3d/mesh_instance3d.h"
#include "kit/party/portrait.h"
#include "kit/test_canvas.h"
#include "kit/test_screen.h"

namespace qavrin {
namespace {

using qv::Json;
using qv::render::Vec2;

// Both texts the screen shows are present, so the pictures have a full banner.
Json def() {
  return {{"id", "lava"}, {"name", "הרצפה היא לבה"}, {"tagline", "קופצים על אבנים מעל הלבה"}};
}

// A figure to take a portrait of: a capsule body and a head, standing at the origin.
std::unique_ptr<qv::scene3d::Node3D> doll() {
  auto root = std::make_unique<qv::scene3d::Node3D>("Doll");
  auto skin = std::make_shared<qv::render::StandardMaterial>();
  // Strong red (232) against weaker green (106): the portrait test relies on that difference to
  // recognise the figure.
  skin->set_albedo(qv::render::Color::from_hex("e86ab0"));
  auto* body = root->add_child(std::make_unique<qv::scene3d::MeshInstance3D>("Body"));
  body->set_mesh(*qv::render::Mesh::create(qv::render::capsule_mesh({.radius = 0.25f, .height = 1.0f})));
  body->set_material(skin);
  body->set_position({0, 0.5f, 0});
  auto* head = root->add_child(std::make_unique<qv::scene3d::MeshInstance3D>("Head"));
  head->set_mesh(*qv::render::Mesh::create(qv::render::sphere_mesh({.radius = 0.2f})));
  head->set_material(skin);
  head->set_position({0, 1.15f, 0});
  return root;
}

class EntryTest : public ScreenTest {
 protected:
  // One offscreen canvas serves the whole suite, opened before the first test and closed after the
  // last.
  static void SetUpTestSuite() { _oc.open(); }
  static void TearDownTestSuite() { _oc.close(); }
  // A fatal failure here makes gtest skip the test body, so no test draws without a context.
  void SetUp() override { ASSERT_TRUE(_oc.is_open()) << "no GL context"; }

  // The tree owns the entry; the returned pointer is good until the entry is freed. On return the
  // screen is built, laid out and about 0.05 s old.
  PartyEntry* open(qv::render::Vec2i size = {720, 1280}) {
    set_size(size);
    auto entry = std::make_unique<PartyEntry>();
    entry->setup(def());
    PartyEntry* e = add(std::move(entry));
    settle();
    return e;
  }
  // Design size and target are equal, so one canvas unit is one pixel and touch positions can be
  // given in pixels.
  void set_size(qv::render::Vec2i size) {
    _size = size;
    ui.set_design_size(size);
    ui.set_target(size);
  }
  // Several rounds are needed: a layout may resize the screen and so build it, a later layout
  // sizes the new widgets, and only the process after that sees them on screen.
  void settle() {
    for (int i = 0; i < 3; ++i) {
      tree.step(1.0 / 60);
      ui.layout();
    }
  }
  // The condition never holds, so the tree runs for the full time.
  void run(double seconds) {
    tree.run_until([] { return false; }, seconds);
    ui.layout();
  }
  // A failed ASSERT leaves only this helper; the test that called it goes on.
  void press(qv::ui::Control* c) {
    ASSERT_NE(c, nullptr);
    ASSERT_TRUE(c->is_visible_in_tree());
    tap(c->global_rect().center());
  }
  // Settles first, so each picture also moves the screen's clocks on by 3/60 s. Gives an empty
  // image when the pixels cannot be read.
  qv::render::Image shoot(const char* file) {
    settle();
    _oc.bind(_size, qv::render::colors::BLACK);
    ui.draw(_oc.canvas());
    auto image = _oc.target().read_pixels();
    EXPECT_TRUE(image.has_value());
    if (image) {
      EXPECT_TRUE(write_png(*image, testing_canvas::output_path(file)).has_value());
    }
    return image ? std::move(*image) : qv::render::Image{};
  }

  qv::render::Vec2i _size{720, 1280};
  static inline testing_canvas::OffscreenCanvas _oc;
};

TEST_F(EntryTest, PicturesAndWords) {
  const struct {
    const char* file;
    qv::render::Vec2i size;
    char mode;
    float em;
  } cases[] = {
      {"entry-portrait.png", {720, 1280}, 'p', 21},
      {"entry-landscape.png", {1280, 500}, 'l', 16},
  };
  for (const auto& c : cases) {
    PartyEntry* entry = open(c.size);
    EXPECT_EQ(entry->name(), "PartyEntry");
    EXPECT_EQ(entry->mode(), c.mode);
    EXPECT_FLOAT_EQ(entry->em(), c.em);
    // The words belong in the button's title; the text of the underlying control must stay empty.
    for (Pt::Btn* b : {entry->open_button(), entry->join_button(), entry->offer_button()}) {
      EXPECT_FALSE(b->title.empty()) << b->name();
      EXPECT_TRUE(b->text().empty()) << b->name();
    }
    // Brings up the status and the offer, so that the picture shows every part of the screen.
    entry->no_server();
    shoot(c.file);
    // The entry must be gone before the next case adds its own at another size.
    entry->queue_free();
    tree.step(1.0 / 60);
  }
}

TEST_F(EntryTest, JoinSearchesThenOffersToOpen) {
  PartyEntry* entry = open();
  // Shortened from 30 s. The two runs below add up to 0.35 s, so the first ends before the offer
  // and the second after it.
  entry->offer_after_s = 0.3;
  Count joins(entry->join_requested);
  Count opens(entry->open_requested);
  EXPECT_FALSE(entry->offer_button()->is_visible());
  press(entry->join_button());
  EXPECT_EQ(joins.n, 1);
  EXPECT_EQ(entry->status(), PartyEntry::SEARCHING);
  EXPECT_TRUE(entry->join_button()->is_disabled());
  run(0.2);
  EXPECT_FALSE(entry->offer_button()->is_visible());
  run(0.15);
  EXPECT_EQ(entry->status(), PartyEntry::NOT_FOUND);
  ASSERT_TRUE(entry->offer_button()->is_visible());
  EXPECT_TRUE(entry->join_button()->is_disabled()) << "the way on is the offer or Open";
  press(entry->offer_button());
  EXPECT_EQ(opens.n, 1);
  // Open stays usable during and after a search, and both ways lead to the same signal.
  press(entry->open_button());
  EXPECT_EQ(opens.n, 2);
}

TEST_F(EntryTest, NoServerOffersAtOnceAndCancelGoesBack) {
  PartyEntry* entry = open();
  // The search is still running here, so the offer comes from no_server and not from the 30 s
  // wait.
  press(entry->join_button());
  entry->no_server();
  EXPECT_EQ(entry->status(), PartyEntry::NOT_FOUND);
  EXPECT_TRUE(entry->offer_button()->is_visible());
  entry->cancel_search();
  EXPECT_EQ(entry->status(), "");
  EXPECT_FALSE(entry->offer_button()->is_visible());
  EXPECT_FALSE(entry->join_button()->is_disabled());
  // A negative time means no search, so the offer cannot come up later by itself.
  EXPECT_LT(entry->search_time(), 0);
}

TEST_F(EntryTest, TheOpenButtonPulsesWhileNobodyTouches) {
  PartyEntry* entry = open();
  // With the 0.05 s from settling this makes about 4.95 s idle, just short of HINT_S. The next run
  // goes to about 5.25 s, where the scale is near 1.038.
  run(4.9);
  EXPECT_EQ(entry->open_button()->face_scale(), 1);
  run(0.3);
  EXPECT_NE(entry->open_button()->face_scale(), 1);
  // The pulse is 0.04 at most; the rest is room for float rounding.
  EXPECT_LE(std::abs(entry->open_button()->face_scale() - 1), 0.0401f);
  touch({30, 30}, true);  // the background, far from every button
  EXPECT_EQ(entry->open_button()->face_scale(), 1);
  EXPECT_LT(entry->idle_time(), 0.05);
  touch({30, 30}, false);
  // Counted from the release: 4 s is too early, and 1.3 s more reaches about 5.3 s, near the top
  // of the pulse.
  run(4.0);
  EXPECT_EQ(entry->open_button()->face_scale(), 1);
  run(1.3);
  EXPECT_NE(entry->open_button()->face_scale(), 1) << "the pulse comes back 5 s later";
  // A press on a button counts as a touch too.
  touch(entry->join_button()->global_rect().center(), true);
  EXPECT_EQ(entry->open_button()->face_scale(), 1);
}

TEST_F(EntryTest, ResizingDuringASearchRebuildsWhileTheSearchRunsOn) {
  PartyEntry* entry = open({720, 1280});
  entry->offer_after_s = 0.5;
  press(entry->join_button());
  run(0.2);
  const int builds = entry->builds();
  set_size({1280, 500});
  settle();
  // From here on the widgets are new ones, so they must be fetched from the entry again and not
  // kept from before.
  EXPECT_GT(entry->builds(), builds);
  EXPECT_EQ(entry->mode(), 'l');
  EXPECT_FALSE(entry->join_button()->is_disabled());
  EXPECT_EQ(entry->status(), "");
  // 0.2 s of search plus the settling: the clock was not restarted by the rebuild.
  EXPECT_GT(entry->search_time(), 0.2);
  // Takes the search to about 0.65 s, past the 0.5 s limit, so the offer appears on the new build.
  run(0.4);
  EXPECT_EQ(entry->status(), PartyEntry::NOT_FOUND);
  EXPECT_TRUE(entry->offer_button()->is_visible());
}

TEST_F(EntryTest, EachBuildSaysOnceThatItIsOnScreen) {
  std::vector<std::string> lines;
  qv::LogCapture capture([&](qv::LogLevel, std::string_view tag, std::string_view text) {
    if (tag == "party") lines.emplace_back(text);
  });
  PartyEntry* entry = open({720, 1280});
  EXPECT_EQ(lines, std::vector<std::string>{"מסך הכניסה מוצג: 720×1280, פריסה p"});
  // Turned wide: the frame whose layout builds the screen anew has not laid the new build out yet.
  set_size({1280, 500});
  // The resize during this layout builds the screen, so at the next step the new Open button still
  // has no width and process writes no line.
  ui.layout();
  tree.step(1.0 / 60);
  EXPECT_EQ(lines.size(), 1u) << "the new build is not on screen yet";
  settle();
  ASSERT_EQ(entry->mode(), 'l');
  EXPECT_EQ(lines, (std::vector<std::string>{"מסך הכניסה מוצג: 720×1280, פריסה p",
                                             "מסך הכניסה מוצג: 1280×500, פריסה l"}));
}

TEST_F(EntryTest, ADollHandedOverEarlyBecomesTheJoinChip) {
  auto figure = doll();
  auto entry = std::make_unique<PartyEntry>();
  entry->setup(def());
  // Outside the tree the doll is only remembered; the render starts when the entry is added below.
  entry->set_my_doll(figure.get());
  EXPECT_EQ(entry->my_tex(), nullptr);
  set_size({720, 1280});
  PartyEntry* e = add(std::move(entry));
  settle();
  ASSERT_NE(e->join_button(), nullptr);
  // The render takes some frames, so wait for the picture, for 2 s at most.
  ASSERT_TRUE(tree.run_until([&] { return e->my_tex() != nullptr; }, 2));
  EXPECT_EQ(e->join_button()->chip_tex, e->my_tex());
  const qv::render::Image& tex = *e->my_tex();
  EXPECT_EQ(tex.width, Portrait::DEFAULT_SIZE);
  // Four bytes a pixel with alpha last: index 3 is the alpha of the first pixel.
  EXPECT_EQ(tex.pixels[3], 0) << "the corner is transparent";
  const uint8_t* mid = tex.row(tex.height / 2) + 4 * (tex.width / 2);
  EXPECT_EQ(mid[3], 255) << "the figure stands in the middle";
  EXPECT_GT(mid[0], mid[1]) << "in its own pink";
  shoot("entry-portrait-chip.png");
}

TEST_F(EntryTest, APortraitNeedsAHostInTheTree) {
  auto figure = doll();
  // Never added to a tree, so the render has to finish at once with no picture.
  qv::Node outside;
  auto none = Portrait::from_doll(&outside, figure.get());
  ASSERT_TRUE(none.is_done());
  EXPECT_EQ(none.result(), nullptr);
  auto no_doll = Portrait::from_doll(tree.root(), nullptr);
  ASSERT_TRUE(no_doll.is_done());
  EXPECT_EQ(no_doll.result(), nullptr);
  // A host freed during the render ends it without a picture.
  auto* host = add(std::make_unique<qv::Node>("Host"));
  auto freed = Portrait::from_doll(host, figure.get());
  // Still waiting for frames, so freeing the host below really happens in the middle of the
  // render.
  EXPECT_FALSE(freed.is_done());
  host->queue_free();
  tree.run_until([] { return false; }, 0.2);
  EXPECT_EQ(freed.result(), nullptr);
}

}  // namespace
}  // namespace qavrin
