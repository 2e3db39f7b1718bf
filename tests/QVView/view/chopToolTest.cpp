// The chop tool on the headless view, seen from the top, and the chop on a worker thread.

#include "toolDriver.h"

#include "chopTool.h"
#include "randomGenerator.h"
#include "toolNames.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <thread>

namespace {

using viewfix::boxModel;
using viewfix::headlessView;
using viewfix::mouseAt;

class chopToolTest : public ::testing::Test {
 protected:
  void SetUp() override {
    theMouseInput = {};
    view.core.setViewPreset(0, false);  // Top
    view.container.addModel(boxModel({20, 20, 0}, {20, 20, 20}));  // the one to chop
    view.container.addModel(boxModel({120, 150, 0}, {30, 30, 10}));
    view.container.setMarginAll(2);
    view.container.deselect();
    view.container.getModels()[0]->select();
    view.core.modelUndo().push(L"Open");
    tool.setAxis(0);
    tool.activate();
  }
  void TearDown() override { theMouseInput = {}; }

  // Moves the cursor over the top of the chopped cube at x.
  void hoverAt(double x) {
    const auto scope = view.core.makeCurrent();
    const point2i_t p = viewfix::pixelOf(view.core, {x, 30, 20});
    mouseAt(p.x, p.y, 0);
    tool.mouseMove();
  }
  // The dialog's road: a copy, the chop on it, the copy back.
  chopOutcome_t chopAsTheDialogDoes() {
    qvModelsContainer copy(view.container);
    const chopSnapshot_t snap = tool.snapshot();
    const chopOutcome_t outcome = runChopOnCopy(copy, [&](qvModelsContainer& c) {
      qvChopModelFunction_t::chopModels(c, snap, view.core.scene());
    });
    const auto scope = view.core.makeCurrent();
    tool.applyChop(outcome, copy);
    return outcome;
  }
  // Each model's box corners, six values a model.
  static std::vector<std::vector<double>> boxes(const qvModelsContainer& c) {
    std::vector<std::vector<double>> out;
    for (const qvModel3D* m : c.getModels()) {
      const vec3d_t a = m->getBoundingBox().minCorner(), b = m->getBoundingBox().maxCorner();
      out.push_back({a.x, a.y, a.z, b.x, b.y, b.z});
    }
    return out;
  }

  headlessView view;
  qvChopModelFunction_t tool{kChopModelToolName, &view.core.modelUndo(), &view.core.scene(),
                             &view.core.camera(), &view.container};
};

TEST_F(chopToolTest, ACubeChoppedAtItsMiddleGivesTwoPiecesPlacedBesideTheOthers) {
  hoverAt(30);
  ASSERT_TRUE(tool.planeShown());
  EXPECT_EQ(tool.chopPosition(), 30);
  const chopOutcome_t outcome = chopAsTheDialogDoes();
  ASSERT_TRUE(outcome.ok);
  const auto models = view.container.getModels();
  ASSERT_EQ(models.size(), 3u);
  EXPECT_NEAR(models[0]->getBoundingBox().minCorner().x, 120, 1e-9);  // the other stays
  for (size_t i = 1; i < 3; ++i) {
    const vec3d_t size = models[i]->getBoundingBox().size();
    EXPECT_NEAR(size.x, 10, 1e-9);
    EXPECT_NEAR(size.y, 20, 1e-9);
    EXPECT_NEAR(size.z, 20, 1e-9);
  }
  // Placed beside each other and the model left: the margin-grown boxes do not overlap.
  for (size_t i = 0; i < 3; ++i)
    for (size_t j = i + 1; j < 3; ++j) {
      const box3d_t a = models[i]->getBoundingBox(), b = models[j]->getBoundingBox();
      const bool apart = a.maxCorner().x + 2 <= b.minCorner().x - 2 + 1e-9 ||
                         b.maxCorner().x + 2 <= a.minCorner().x - 2 + 1e-9 ||
                         a.maxCorner().y + 2 <= b.minCorner().y - 2 + 1e-9 ||
                         b.maxCorner().y + 2 <= a.minCorner().y - 2 + 1e-9;
      EXPECT_TRUE(apart) << i << " " << j;
    }
  EXPECT_EQ(view.core.modelUndo().recordCount(), 2);
  EXPECT_EQ(view.core.modelUndo().currentName(), L"Chop Model\nChop Model");
  EXPECT_EQ(tool.position(), 0);
  EXPECT_FALSE(tool.planeShown());
}

TEST_F(chopToolTest, APositionNearTheMiddleSnapsAndDrawsTheSnapOutline) {
  const double reach = view.core.camera().angle * 0.1;
  ASSERT_LT(2 * reach, 10);  // both test positions lie on the cube
  struct snapCase {
    double x;
    bool snapped;
  } cases[] = {{30 + 0.5 * reach, true}, {30 - 0.5 * reach, true}, {30 + 2 * reach, false}};
  for (const snapCase& c : cases) {
    hoverAt(c.x);
    bool snapped = false;
    const double at = tool.chopPosition(&snapped);
    EXPECT_EQ(snapped, c.snapped) << c.x;
    if (c.snapped) {
      EXPECT_EQ(at, 30) << c.x;
    } else {
      EXPECT_NEAR(at, c.x, 0.5) << c.x;  // the cursor's pixel
    }
    const plane3d_t plane = tool.chopPlane();
    EXPECT_EQ(plane.a, 1);
    EXPECT_EQ(plane.d, -at);
    view.gl.calls.clear();
    {
      const auto scope = view.core.makeCurrent();
      tool.drawOverlay(drawStyle_t{});
    }
    const auto colours = view.gl.named("glColor4fv");
    ASSERT_EQ(colours.size(), 2u);
    const std::vector<double> outline =
        c.snapped ? std::vector<double>{0.75f, 0.0f, 1.0f, 0.0f} : std::vector<double>{0, 0, 0, 1};
    EXPECT_EQ(colours[1].args, outline);
    // The quad lies in the plane and spans the grown selection box (18 … 42 in y, 0 … 20 in z).
    const auto vertices = view.gl.named("glVertex3d");
    ASSERT_EQ(vertices.size(), 4u + 5u);
    for (const auto& v : vertices) EXPECT_EQ(v.args[0], at);
    EXPECT_EQ(vertices[0].args[1], 18);
    EXPECT_EQ(vertices[2].args[1], 42);
    EXPECT_EQ(vertices[2].args[2], 20);
  }
  // Off the models the plane goes.
  {
    const auto scope = view.core.makeCurrent();
    const point2i_t p = viewfix::pixelOf(view.core, {100, 240, 0});
    mouseAt(p.x, p.y, 0);
    tool.mouseMove();
  }
  EXPECT_FALSE(tool.planeShown());
}

TEST_F(chopToolTest, AnEmptyPreviewSelectsEverythingAndRefills) {
  view.container.deselect();
  tool.activate();
  EXPECT_TRUE(tool.preview().getModels().empty());
  hoverAt(30);
  EXPECT_EQ(tool.preview().getModels().size(), 2u);
  EXPECT_TRUE(view.container.isSelected());
  EXPECT_EQ(view.core.modelUndo().recordCount(), 1);
}

TEST_F(chopToolTest, ThePlaneLosesTheCutsTouchingTheSelection) {
  EXPECT_FALSE(tool.losesPeelingCuts());  // no plane yet
  hoverAt(30);
  EXPECT_FALSE(tool.losesPeelingCuts());
  view.container.addCut(qvPeelingCut3D({30, 10, 0}, {30, 10, 20}, {30, 50, 20}));
  EXPECT_TRUE(tool.losesPeelingCuts());
  ASSERT_TRUE(chopAsTheDialogDoes().ok);
  EXPECT_TRUE(view.container.getCuts().empty());
}

TEST_F(chopToolTest, AChopOnAWorkerThreadOnACopyGivesTheSamePieces) {
  hoverAt(30);
  const chopSnapshot_t snap = tool.snapshot();
  qvModelsContainer here(view.container), there(view.container);
  // New meshes shuffle their triangles with the thread's own generator: both chops start it
  // from the default seed, as a fresh worker thread does.
  qvplatform::randomSeed(qvplatform::kDefaultRandomSeed);
  qvChopModelFunction_t::chopModels(here, snap, view.core.scene());
  chopOutcome_t outcome;
  std::thread worker([&] {
    qvplatform::randomSeed(qvplatform::kDefaultRandomSeed);
    outcome = runChopOnCopy(there, [&](qvModelsContainer& c) {
      qvChopModelFunction_t::chopModels(c, snap, view.core.scene());
    });
  });
  // The live tool changes while the worker runs; the worker chops by its snapshot.
  tool.setAxis(1);
  worker.join();
  ASSERT_TRUE(outcome.ok);
  EXPECT_EQ(boxes(there), boxes(here));
  EXPECT_EQ(boxes(there).size(), 3u);
  // The document's own models were not touched.
  EXPECT_EQ(view.container.getModels().size(), 2u);
}

TEST_F(chopToolTest, AnErrorInsideTheChopComesBackAsAFailureAndTheDocumentStays) {
  hoverAt(30);
  const auto before = boxes(view.container);
  qvModelsContainer copy(view.container);
  const chopSnapshot_t snap = tool.snapshot();
  chopOutcome_t outcome;
  std::thread worker([&] {
    outcome = runChopOnCopy(copy, [&](qvModelsContainer& c) {
      qvChopModelFunction_t::chopModels(c, snap, view.core.scene());
      throw std::length_error("too many faces in one mesh");
    });
  });
  worker.join();
  EXPECT_FALSE(outcome.ok);
  EXPECT_EQ(outcome.failure, "too many faces in one mesh");
  EXPECT_TRUE(copy.getModels().empty());
  {
    const auto scope = view.core.makeCurrent();
    EXPECT_FALSE(tool.applyChop(outcome, copy));
  }
  EXPECT_EQ(boxes(view.container), before);
  EXPECT_EQ(view.core.modelUndo().recordCount(), 1);
}

}  // namespace
