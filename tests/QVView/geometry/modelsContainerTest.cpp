/*
 * Checks a container that owns models and peeling cuts and moves, scales, turns, mirrors, picks
 * and draws them as a group. Most tests start from two cubes with one cut through both and follow
 * the numbers through a single operation. The selection decides what an operation touches, and
 * cuts go along with the models they touch and are then fitted to the container's box. Drawing is
 * checked through the list of calls that a recorder collects.
 */
#include "modelsContainer.h"

#include "glRecorder.h"
#include "meshFixtures.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace {

using meshfix::box;

void expectPoint(const vec3d_t& p, const vec3d_t& q, double tolerance = 1e-9) {
  EXPECT_NEAR(p.x, q.x, tolerance);
  EXPECT_NEAR(p.y, q.y, tolerance);
  EXPECT_NEAR(p.z, q.z, tolerance);
}

// The bounds are brought up to date before the model is handed over, so the container takes in a
// model whose box and footprint are ready.
qvModel3D placedBox(const vec3d_t& lo, const vec3d_t& hi) {
  qvModel3D m(box(lo, hi), 0);
  m.updateBounds();
  return m;
}

// Cube A from x 0 to 10, cube B from 20 to 30, both 10 deep and high; a cut along x at y = 5
// through both.
struct twoCubes_t {
  qvModelsContainer container;
  // These pointers refer to objects that the container owns, so they are good only as long as it
  // keeps them. Tests that may refit or drop the cut fetch it again.
  qvModel3D* a = nullptr;
  qvModel3D* b = nullptr;
  qvPeelingCut3D* cut = nullptr;

  // The container stores copies, so the models have to be asked for after they were added. The
  // cut's three points are its lower start, the corner above it and the upper far corner; the
  // fourth follows from them.
  twoCubes_t() {
    container.addModel(placedBox({0, 0, 0}, {10, 10, 10}));
    container.addModel(placedBox({20, 0, 0}, {30, 10, 10}));
    cut = container.addCut(qvPeelingCut3D({2, 5, 0}, {2, 5, 10}, {28, 5, 10}));
    a = container.getModels()[0];
    b = container.getModels()[1];
  }
};

TEST(qvModelsContainer, StartsEmptySelectedAndValid) {
  qvModelsContainer c;
  EXPECT_TRUE(c.isSelected());
  EXPECT_FALSE(c.isInvalid());
  EXPECT_TRUE(c.getBoundingBox().isEmpty());
  EXPECT_TRUE(c.footprint().empty());
  EXPECT_EQ(c.wireframeValue(), 0.99);
  EXPECT_FALSE(c.hasOwnSlicingConfig());
  EXPECT_FALSE(c.cutsFirst());
  // With no models there is nothing to span, and the box has to stay empty and not shrink to a
  // point at the origin.
  c.updateBounds();
  EXPECT_TRUE(c.getBoundingBox().isEmpty());
}

TEST(qvModelsContainer, StoresIndependentCopies) {
  qvModelsContainer c;
  {
    auto model = std::make_unique<qvModel3D>(box({0, 0, 0}, {1, 1, 1}), 0);
    model->updateBounds();
    c.addModel(*model);
    c.addModel(*model);
    // Moved after it was added, and gone at the end of the block, so the checks below fail if the
    // container kept a reference to it.
    model->translate({100, 0, 0});
  }
  ASSERT_EQ(c.getModels().size(), 2u);
  EXPECT_NE(c.getModels()[0], c.getModels()[1]);
  EXPECT_EQ(c.getModels()[0]->getBoundingBox().minCorner().x, 0);
  expectPoint(c.getBoundingBox().maxCorner(), {1, 1, 1});

  // Both flags are set, but a copy takes over only the one for the slicing configuration;
  // cutsFirst() starts again at false.
  c.setCutsFirst(true);
  c.setHasOwnSlicingConfig(true);
  c.addCut(qvPeelingCut3D({0, 0, 0}, {0, 0, 1}, {1, 0, 1}));
  qvModelsContainer copy(c);
  EXPECT_FALSE(copy.cutsFirst());
  EXPECT_TRUE(copy.hasOwnSlicingConfig());
  ASSERT_EQ(copy.getCuts().size(), 1u);
  EXPECT_NE(copy.getCuts()[0], c.getCuts()[0]);
  EXPECT_NE(copy.getModels()[0], c.getModels()[0]);
  copy.getModels()[0]->translate({5, 0, 0});
  EXPECT_EQ(c.getModels()[0]->getBoundingBox().minCorner().x, 0);
  // Membership goes by identity: the copy holds an equal model, but not this object.
  EXPECT_FALSE(copy.contains(c.getModels()[0]));
  EXPECT_TRUE(copy.contains(copy.getCuts()[0]));

  qvModelsContainer assigned;
  assigned = c;
  EXPECT_EQ(assigned.getModels().size(), 2u);
  // Assigning to itself must not clear the lists before they are read.
  assigned = assigned;
  EXPECT_EQ(assigned.getModels().size(), 2u);

  std::vector<cloningPointer_t<qvModel3D>> clones;
  c.cloneModels(clones);
  ASSERT_EQ(clones.size(), 2u);
  EXPECT_EQ(clones[0]->geometry(), c.getModels()[0]->geometry());
}

TEST(qvModelsContainer, CutSelectionFollowsTheModelsItTouches) {
  twoCubes_t s;
  s.container.deselect();
  EXPECT_FALSE(s.container.isSelected());
  // Select A: B, which the cut touches too, is not selected.
  s.container.updateCutSelection(s.a, true);
  // The model's own flag changes only after the container was told, so the second argument is the
  // state the model is about to have.
  s.a->select();
  EXPECT_FALSE(s.cut->isSelected());
  // A is selected already and B is about to be, so the cut now has all the models it touches
  // selected and follows them.
  s.container.updateCutSelection(s.b, true);
  s.b->select();
  EXPECT_TRUE(s.cut->isSelected());
  // Deselect A: B is still selected.
  s.container.updateCutSelection(s.a, false);
  s.a->deselect();
  EXPECT_TRUE(s.cut->isSelected());
  s.container.updateCutSelection(s.b, false);
  s.b->deselect();
  EXPECT_FALSE(s.cut->isSelected());
}

TEST(qvModelsContainer, CutsTouchingBelongToTheListedModelsOnly) {
  twoCubes_t s;
  // The cut also touches B, which is not listed, so it is not counted and not removed below. It
  // belongs to a list only when all the models it touches are in it.
  EXPECT_TRUE(s.container.cutsTouching({s.a}).empty());
  EXPECT_EQ(s.container.cutsTouching({s.a, s.b}), (std::vector<qvPeelingCut3D*>{s.cut}));
  s.container.removeCutsTouching({s.a});
  EXPECT_EQ(s.container.getCuts().size(), 1u);
  s.container.removeCutsTouching({s.a, s.b});
  EXPECT_TRUE(s.container.getCuts().empty());
}

TEST(qvModelsContainer, ScaleWithinTheLimits) {
  qvModelsContainer c;
  c.addModel(placedBox({0, 0, 0}, {600, 10, 10}));
  // 600 doubled is 1200 and refused, 400 doubled is 800 and allowed. At the small end, 0.3 halved
  // is 0.15 and refused.
  EXPECT_FALSE(c.isScaleAllowed({2, 1, 1}));
  c.clear();
  c.addModel(placedBox({0, 0, 0}, {400, 10, 10}));
  EXPECT_TRUE(c.isScaleAllowed({2, 1, 1}));
  c.clear();
  c.addModel(placedBox({0, 0, 0}, {0.3, 10, 10}));
  EXPECT_FALSE(c.isScaleAllowed({0.5, 1, 1}));
  // Only selected models are measured; with none selected, no scale is refused.
  c.getModels()[0]->deselect();
  EXPECT_TRUE(c.isScaleAllowed({0.5, 1, 1}));
}

TEST(qvModelsContainer, ScaleTwoCubesAboutTheirCentreOntoTheTable) {
  twoCubes_t s;
  s.container.scaleSelected({2, 2, 2});
  // The group's centre (15, 5) stays; each cube doubles, its distance from the centre too.
  expectPoint(s.a->getBoundingBox().minCorner(), {-15, -5, 0});
  // In x, 15 + 2 · (10 - 15) = 5. In z the cube is twice as high and stands on the table, so it
  // runs from 0 to 20.
  expectPoint(s.a->getBoundingBox().maxCorner(), {5, 15, 20});
  expectPoint(s.b->getBoundingBox().minCorner(), {25, -5, 0});
  expectPoint(s.container.getBoundingBox().minCorner(), {-15, -5, 0});
  expectPoint(s.container.getBoundingBox().maxCorner(), {45, 15, 20});
  // The cut was scaled with them, put on the table with its models and refitted.
  ASSERT_EQ(s.container.getCuts().size(), 1u);
  // The ends at x = 2 and 28 go to 15 + 2 · (2 - 15) = -11 and 15 + 2 · (28 - 15) = 41. The height
  // follows that of the models, 0 to 20.
  const qvPeelingCut3D* cut = s.container.getCuts()[0];
  expectPoint(cut->corner(0), {-11, 5, 0});
  expectPoint(cut->corner(2), {41, 5, 20});
}

TEST(qvModelsContainer, RotateTogetherAndEachByItself) {
  twoCubes_t together;
  together.container.rotateSelected({0, 0, 1}, 90, false);
  // About (15, 5): A's centre (5, 5) goes to (15, -5), B's (25, 5) to (15, 15).
  expectPoint(together.a->getBoundingBox().sum / 2, {15, -5, 5});
  expectPoint(together.b->getBoundingBox().sum / 2, {15, 15, 5});
  // The cut lay along y = 5, through the centre of the turn, so afterwards all of it lies at x =
  // 15.
  const qvPeelingCut3D* cut = together.container.getCuts()[0];
  EXPECT_NEAR(cut->corner(1).x, 15, 1e-9);
  EXPECT_NEAR(cut->corner(2).x, 15, 1e-9);

  twoCubes_t apart;
  apart.container.rotateSelected({0, 0, 1}, 90, true);
  // Each cube turns about its own centre and stays where it was; the cut belongs to A, the first
  // model it touches, and turns about A's centre.
  expectPoint(apart.a->getBoundingBox().sum / 2, {5, 5, 5});
  expectPoint(apart.b->getBoundingBox().sum / 2, {25, 5, 5});
  EXPECT_TRUE(apart.container.getCuts()[0]->isSelected());
}

TEST(qvModelsContainer, RotatingEachByItselfDeselectsLooseCuts) {
  twoCubes_t s;
  // A cut between the cubes, touching neither; inside the box so that refitting keeps it.
  s.container.addCut(qvPeelingCut3D({12, 2, 0}, {12, 2, 5}, {18, 2, 5}));
  s.container.rotateSelected({0, 0, 1}, 90, true);
  const std::vector<qvPeelingCut3D*> cuts = s.container.getCuts();
  ASSERT_EQ(cuts.size(), 2u);
  EXPECT_TRUE(cuts[0]->isSelected());
  EXPECT_FALSE(cuts[1]->isSelected());
  expectPoint(cuts[1]->corner(0), {12, 2, 0});
}

TEST(qvModelsContainer, MirrorInXAboutTheSelection) {
  twoCubes_t s;
  s.container.mirrorSelected();
  // About x = 15: A goes to 20..30, B to 0..10; the cut from 2..28 to 28..2.
  expectPoint(s.a->getBoundingBox().minCorner(), {20, 0, 0});
  expectPoint(s.b->getBoundingBox().minCorner(), {0, 0, 0});
  EXPECT_TRUE(s.a->mirrored());
  // Each x becomes 30 - x and the corners keep their numbers, so the cut now runs from right to
  // left.
  EXPECT_NEAR(s.cut->corner(1).x, 28, 1e-9);
  EXPECT_NEAR(s.cut->corner(2).x, 2, 1e-9);
  expectPoint(s.container.getBoundingBox().maxCorner(), {30, 10, 10});
}

TEST(qvModelsContainer, PlaceOnTableTakesCutsAlong) {
  qvModelsContainer c;
  c.addModel(placedBox({0, 0, 10}, {10, 10, 20}));
  qvPeelingCut3D* own = c.addCut(qvPeelingCut3D({2, 5, 10}, {2, 5, 20}, {8, 5, 20}));
  qvPeelingCut3D* loose = c.addCut(qvPeelingCut3D({2, 20, 10}, {2, 20, 20}, {8, 20, 20}));
  static_cast<void>(own);
  static_cast<void>(loose);
  // Lowering the model can also drop cuts, so the pointers from above are not read any more and
  // the cuts are fetched anew.
  c.placeOnTable();
  expectPoint(c.getModels()[0]->getBoundingBox().minCorner(), {0, 0, 0});
  // Both cuts came down by 10; the loose one, outside the box in y, was clipped away.
  ASSERT_EQ(c.getCuts().size(), 1u);
  expectPoint(c.getCuts()[0]->corner(0), {2, 5, 0});
  expectPoint(c.getCuts()[0]->corner(1), {2, 5, 10});
}

TEST(qvModelsContainer, MarkModelsOutsideTheVolume) {
  qvModelsContainer c;
  c.addModel(placedBox({0, 0, 0}, {10, 10, 10}));
  const box3d_t volume = box3d_t::fromCorners({0, 0, 0}, {10, 10, 10});
  // The model fills the volume exactly; touching its border does not count as outside.
  c.markModelsOutside(volume);
  EXPECT_FALSE(c.isInvalid());
  // A thousandth beyond the border is enough, and both the model and the container report it.
  c.moveModels({0.001, 0, 0}, true);
  c.markModelsOutside(volume);
  EXPECT_TRUE(c.isInvalid());
  EXPECT_TRUE(c.getModels()[0]->isInvalid());
  // The margin counts.
  c.moveModels({-0.001, 0, 0}, true);
  // Back in place, the model fits again by itself, but a margin of 1 makes it need x from -1 to
  // 11.
  c.setMarginAll(1);
  c.markModelsOutside(volume);
  EXPECT_TRUE(c.isInvalid());
}

TEST(qvModelsContainer, MovingMovesSelectionAndFitsCutsIn) {
  twoCubes_t s;
  s.b->deselect();
  s.cut->deselect();
  // Only A is selected, so it moves alone. B still holds the box at y = 0, and the deselected cut
  // stays at y = 5.
  s.container.moveModels({0, 3, 0}, false);
  expectPoint(s.a->getBoundingBox().minCorner(), {0, 3, 0});
  expectPoint(s.b->getBoundingBox().minCorner(), {20, 0, 0});
  expectPoint(s.container.getBoundingBox().minCorner(), {0, 0, 0});
  // This moves everything, selected or not: B goes from x = 20 to 21 and the cut's first corner
  // from (2, 5, 0) to (3, 6, 1).
  s.container.translate({1, 1, 1});
  expectPoint(s.b->getBoundingBox().minCorner(), {21, 1, 1});
  expectPoint(s.cut->corner(0), {3, 6, 1});
}

TEST(qvModelsContainer, PickBoxFaceCutAndModelInOrder) {
  twoCubes_t s;
  const transform3d_t identity;
  // Straight down through A: the top face of the box, then A's top.
  const vec3d_t above{5, 2, 50}, below{5, 2, -50};
  std::unique_ptr<qvHitInfo> hit =
      s.container.pick(above, below, identity, pickBoxFaces | pickTriangles, 0.5);
  ASSERT_NE(hit, nullptr);
  EXPECT_EQ(hit->kind, pickBoxFaces);
  // The cast to a reference throws if the hit is of another type, so a wrong kind of hit fails the
  // test. Face 2 is the top of the box.
  EXPECT_EQ(dynamic_cast<qvBoundingBoxHitInfo&>(*hit).face, 2);
  expectPoint(hit->point, {5, 2, 10});
  // The same ray without the box faces: the answer now comes from the model below, although both
  // surfaces lie at z = 10.
  hit = s.container.pick(above, below, identity, pickTriangles, 0.5);
  ASSERT_NE(hit, nullptr);
  EXPECT_EQ(hit->kind, pickTriangles);
  EXPECT_EQ(hit->asModel(), s.a);
  // From the side along y: the cut at y = 5 comes before B's far side.
  hit = s.container.pick({25, -50, 5}, {25, 50, 5}, identity, pickCuts | pickTriangles, 0.5);
  ASSERT_NE(hit, nullptr);
  EXPECT_EQ(hit->asModel(), s.b);  // B's near side at y = 0 is nearer than the cut
  hit = s.container.pick({25, -50, 5}, {25, 50, 5}, identity, pickCuts, 0.5);
  ASSERT_NE(hit, nullptr);
  EXPECT_EQ(hit->kind, pickCuts);
  EXPECT_EQ(asPeelingCut(*hit), s.cut);
  // Outside the box: nothing, and the triangles are not asked.
  EXPECT_EQ(s.container.pick({50, 50, 50}, {50, 50, -50}, identity, pickTriangles, 0.5), nullptr);
  // Cuts alone do not need the box: a cut picked from below the table still answers.
  EXPECT_NE(s.container.pick({10, -50, 5}, {10, 50, 5}, identity, pickCuts, 0.5), nullptr);
  // Excluded cuts are skipped.
  EXPECT_EQ(s.container.pick({10, -50, 5}, {10, 50, 5}, identity, pickCuts, 0.5, {s.cut}), nullptr);
  // The grown faces reach 5 further.
  hit = s.container.pick({-3, 2, 50}, {-3, 2, -50}, identity, pickGrownBoxFaces, 0.5);
  ASSERT_NE(hit, nullptr);
  EXPECT_EQ(hit->kind, pickGrownBoxFaces);
}

TEST(qvModelsContainer, ModelHitsAreInModelCoordinates) {
  qvModelsContainer c;
  qvModel3D moved(box({0, 0, 0}, {1, 1, 1}), 0);
  // In the container's space the cube spans x from 10 to 11, so the ray at 10.5 meets it at 0.5 in
  // the model's own coordinates. The ray parameter is the same in both, (5 - 1) / 10 = 0.4.
  moved.translate({10, 0, 0});
  moved.updateBounds();
  c.addModel(moved);
  const std::unique_ptr<qvHitInfo> hit =
      c.pick({10.5, 0.5, 5}, {10.5, 0.5, -5}, transform3d_t(), pickTriangles, 0.5);
  ASSERT_NE(hit, nullptr);
  expectPoint(hit->point, {0.5, 0.5, 1});
  EXPECT_NEAR(hit->rayParameter, 0.4, 1e-12);
}

// A prism is drawn with exactly one line strip, so counting these gives the number of footprints.
size_t footprintPrisms(const qvtest::glRecorder& gl) {
  size_t strips = 0;
  for (const qvtest::glCall& call : gl.named("glBegin")) {
    if (call.args[0] == qvgl::LINE_STRIP) ++strips;
  }
  return strips;
}

TEST(qvModelsContainer, DrawsItsFootprintOnlyWithTwoModels) {
  qvModelsContainer c;
  c.addModel(placedBox({0, 0, 0}, {1, 1, 1}));
  entityDrawParams params;
  params.showFootprints = true;
  qvtest::glRecorder gl;
  qvgl::scopedCurrent current(gl);
  c.draw(params);
  // The model's own footprint only.
  EXPECT_EQ(footprintPrisms(gl), 1u);
  c.addModel(placedBox({3, 0, 0}, {4, 1, 1}));
  gl.calls.clear();
  c.draw(params);
  // One for each of the two models and one for the container around them. The recorder was emptied
  // before, so the first draw does not count.
  EXPECT_EQ(footprintPrisms(gl), 3u);
  EXPECT_EQ(gl.names().back(), "glEnable");

  // The box, widened by the margin, in the selected colour.
  params.showFootprints = false;
  params.showContainerBox = true;
  params.colours[colourSelected][1] = 0.5f;
  c.setMarginAll(2);
  gl.calls.clear();
  c.draw(params);
  EXPECT_EQ(gl.named("glColor4fv").back().args[1], 0.5);
  // The models span 0 to 4 in x and 0 to 1 in y, and a margin of 2 puts the first corner at (4 +
  // 2, 0 - 2). In z the box is not widened and starts at 0.
  EXPECT_EQ(gl.named("glVertex3d").front().args, (std::vector<double>{6, -2, 0}));
}

TEST(qvModelsContainer, DrawCutsBlended) {
  twoCubes_t s;
  entityDrawParams params;
  qvtest::glRecorder gl;
  qvgl::scopedCurrent current(gl);
  // Blending is switched on by the first call and off by the last, so it does not leak into what
  // is drawn next.
  s.container.drawCuts(params);
  const std::vector<std::string> names = gl.names();
  EXPECT_EQ(names.front(), "glEnable");
  EXPECT_EQ(gl.calls.front().args[0], qvgl::BLEND);
  EXPECT_EQ(gl.calls.back().args[0], qvgl::BLEND);
  EXPECT_EQ(names.back(), "glDisable");
  EXPECT_EQ(gl.named("glBegin").size(), 2u);
}

TEST(qvModelsContainer, ListsAndRemovals) {
  twoCubes_t s;
  EXPECT_EQ(s.container.collectWorldTriangles().size(), 24u);
  s.a->deselect();
  EXPECT_EQ(s.container.getSelectedModels(), (std::vector<qvModel3D*>{s.b}));
  EXPECT_TRUE(s.container.hasSelectedCuts());
  // The second and third corner coincide, so this cut has height but no width.
  qvPeelingCut3D* flat = s.container.addCut(qvPeelingCut3D({1, 1, 0}, {1, 1, 1}, {1, 1, 1}));
  EXPECT_TRUE(s.container.removeCutIfDegenerate(flat));
  EXPECT_FALSE(s.container.removeCutIfDegenerate(s.cut));
  // Only B is selected at this point, so A remains and the box shrinks back to it.
  s.container.deleteSelectedModels();
  EXPECT_EQ(s.container.getModels().size(), 1u);
  expectPoint(s.container.getBoundingBox().maxCorner(), {10, 10, 10});
  s.container.deleteSelectedCuts();
  EXPECT_TRUE(s.container.getCuts().empty());

  qvModelsContainer other;
  other.addModel(placedBox({0, 0, 0}, {2, 2, 2}));
  other.addCut(qvPeelingCut3D({-5, 1, 0}, {-5, 1, 2}, {5, 1, 2}));
  // The appended cut starts at x = -5, outside the box from 0 to 10 that A spans, so it is cut off
  // at 0.
  s.container.appendFrom(other);
  ASSERT_EQ(s.container.getCuts().size(), 1u);
  // Fitted to the new box, which the first model already spans from x = 0.
  EXPECT_NEAR(s.container.getCuts()[0]->corner(0).x, 0, 1e-12);
  qvModelsContainer target;
  // A is still deselected, so only the appended model is copied. This call takes the selected cuts
  // along, whereas addSelectedFrom() below takes models alone.
  s.container.copySelectedTo(target);
  EXPECT_EQ(target.getModels().size(), 1u);
  EXPECT_EQ(target.getCuts().size(), 1u);
  qvModelsContainer picked;
  picked.addSelectedFrom(s.container);
  EXPECT_EQ(picked.getModels().size(), 1u);
  EXPECT_TRUE(picked.getCuts().empty());
}

}  // namespace
