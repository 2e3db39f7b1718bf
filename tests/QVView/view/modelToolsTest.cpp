// The select, move, rotate, scale and align tools on the headless view, seen from the top.

#include "toolDriver.h"

#include "modelTools.h"
#include "toolNames.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

using viewfix::boxModel;
using viewfix::headlessView;
using viewfix::mouseAt;
using viewfix::toolDriver;

// atan2 of zero over a negative number is pi, so the constant does not depend on M_PI, which
// standard C++ does not define.
const double kPi = std::atan2(0, -1);

// Every test starts from one undo record, so a record count of 1 means the tool pushed nothing and
// 2 means it pushed once. theMouseInput is shared by the whole program and is cleared before and
// after each test; otherwise a button left down by one test would reach the next.
class modelToolsTest : public ::testing::Test {
 protected:
  // The cubes span x 20 to 40, 80 to 100 and 140 to 160, all with y 20 to 40 and z 0 to 20; the
  // expected numbers in the tests come from these. The record is pushed last, so it is taken with
  // the cubes in place and deselected.
  void SetUp() override {
    theMouseInput = {};
    view.core.setViewPreset(0, false);  // Top, orthographic
    // Three cubes in a row, none selected.
    for (double x : {20.0, 80.0, 140.0}) view.container.addModel(boxModel({x, 20, 0}, {20, 20, 20}));
    view.container.deselect();
    view.core.modelUndo().push(L"Open");
  }
  void TearDown() override { theMouseInput = {}; }

  // Looks the model up again on each call, because tests clear the container or undo, after which
  // a pointer kept from earlier may no longer be the model at that index. The index must exist.
  qvModel3D* model(int i) { return view.container.getModels()[size_t(i)]; }
  point2i_t pixel(const vec3d_t& p) { return viewfix::pixelOf(view.core, p); }
  // The top face's centre of model i.
  point2i_t onModel(int i) {
    // Half of sum is the middle of the box: for the first cube (20 + 40) / 2 = 30 in x and in y.
    // The z comes from the top, 20, so the projected point lies on the face that the top view
    // sees.
    const box3d_t& b = model(i)->getBoundingBox();
    return pixel({b.sum.x / 2, b.sum.y / 2, b.maxCorner().z});
  }
  // One flag per model in container order, so a whole selection can be compared with a single
  // list.
  std::vector<bool> selection() {
    std::vector<bool> out;
    for (qvModel3D* m : view.container.getModels()) out.push_back(m->isSelected());
    return out;
  }
  // The tool gets the fixture's own undo, scene, camera and container, so its effects can be read
  // back through view. It must not outlive the fixture.
  template <typename T>
  T make(const std::wstring& name) {
    return T(name, &view.core.modelUndo(), &view.core.scene(), &view.core.camera(),
             &view.container);
  }

  // GoogleTest builds a new fixture for each test, so models, camera and undo records never carry
  // over.
  headlessView view;
};

// Checks the selection at two moments, after the press and after the release, because the select
// and move tools differ only in between.
TEST_F(modelToolsTest, SelectionEdgeCases) {
  struct selectionCase {
    const char* what;
    bool moveTool;
    std::vector<bool> before;
    std::vector<bool> afterPress;
  } cases[] = {
      // Select clears the others at once; move keeps them until the release.
      {"press on a selected model, select tool", false, {true, true, false}, {true, false, false}},
      {"press on a selected model, move tool", true, {true, true, false}, {true, true, false}},
      {"press on an unselected model, move tool", true, {false, true, false}, {true, false, false}},
      {"press on the empty table, select tool", false, {true, true, true}, {false, false, false}},
  };
  for (const selectionCase& c : cases) {
    // The cases share the same three cubes, so each one sets all three flags, whatever the
    // previous case left behind.
    for (size_t i = 0; i < 3; ++i) c.before[i] ? model(int(i))->select() : model(int(i))->deselect();
    qvSelectFunction_t select = make<qvSelectFunction_t>(kSelectToolName);
    qvMoveModelFunction_t moveTool = make<qvMoveModelFunction_t>(kMoveModelToolName);
    // The cast gives both branches the base class, so the reference binds to the chosen tool
    // itself and calls go through its virtual methods.
    qvBaseMouseFunction_t& tool = c.moveTool ? static_cast<qvBaseMouseFunction_t&>(moveTool) : select;
    // The view stays current for as long as this object lives, which here is until the end of the
    // iteration, so it covers the events and the picks they cause.
    const auto scope = view.core.makeCurrent();
    toolDriver d{tool};
    // The case's text decides where to press: a name containing "table" aims at y = 200, well
    // beyond the cubes that end at 40, and any other name aims at the first cube. Rewording a case
    // can therefore change what it tests.
    const point2i_t at = std::string(c.what).find("table") != std::string::npos
                             ? pixel({100, 200, 0})
                             : onModel(0);
    d.move(at);
    d.press(at);
    EXPECT_EQ(selection(), c.afterPress) << c.what;
    d.release(at);
    // The release of a click without a drag keeps only the clicked model.
    if (std::string(c.what).find("table") == std::string::npos) {
      EXPECT_EQ(selection(), (std::vector<bool>{true, false, false})) << c.what;
    }
  }
}

TEST_F(modelToolsTest, ADragStartingOnAnUnselectedModelMovesItWithTheSelection) {
  model(1)->select();
  qvMoveModelFunction_t tool = make<qvMoveModelFunction_t>(kMoveModelToolName);
  const auto scope = view.core.makeCurrent();
  toolDriver d{tool};
  // Both corners are kept as values, since the drag below changes the boxes they are read from.
  const vec3d_t a0 = model(0)->getBoundingBox().minCorner();
  const vec3d_t b0 = model(1)->getBoundingBox().minCorner();
  // Shift keeps the others at the press; the first move selects the hovered model.
  d.keys = MF_SHIFT;
  d.dragFromTo(onModel(0), {onModel(0).x + 40, onModel(0).y});
  EXPECT_EQ(selection(), (std::vector<bool>{true, true, false}));
  const double dx = model(0)->getBoundingBox().minCorner().x - a0.x;
  // Only a lower bound, as the millimetres in 40 pixels depend on the camera. The exact check is
  // the next one: the second cube must move by the same distance as the first.
  EXPECT_GT(dx, 10);
  EXPECT_NEAR(model(1)->getBoundingBox().minCorner().x - b0.x, dx, 1e-9);
  EXPECT_NEAR(model(2)->getBoundingBox().minCorner().x, 140, 1e-9);
}

TEST_F(modelToolsTest, APlainBandSelectsWhatItCoversAndAShiftBandAdds) {
  qvSelectFunction_t tool = make<qvSelectFunction_t>(kSelectToolName);
  const auto scope = view.core.makeCurrent();
  toolDriver d{tool};
  // The third cube is selected beforehand to show that a plain band also drops what it does not
  // cover.
  model(2)->select();
  // From empty table below the row to the middle of the second cube: covers the first two.
  d.dragFromTo(pixel({10, 5, 0}), pixel({90, 30, 0}));
  // The band stops at x = 90, halfway through the second cube's 80 to 100, so partial cover is
  // enough to select.
  EXPECT_EQ(selection(), (std::vector<bool>{true, true, false}));
  EXPECT_EQ(tool.band().active, 0);
  // A band over the third cube alone, with Shift: the first two stay.
  d.keys = MF_SHIFT;
  d.dragFromTo(pixel({130, 5, 0}), pixel({150, 30, 0}));
  EXPECT_EQ(selection(), (std::vector<bool>{true, true, true}));
  // Without Shift, the same band leaves only the third.
  d.keys = 0;
  d.dragFromTo(pixel({130, 5, 0}), pixel({150, 30, 0}));
  EXPECT_EQ(selection(), (std::vector<bool>{false, false, true}));
  // Selection changes refresh the current record instead of pushing one.
  EXPECT_EQ(view.core.modelUndo().recordCount(), 1);
}

TEST_F(modelToolsTest, TheBandIsDrawnFromTheTableToTheBoxTop) {
  qvSelectFunction_t tool = make<qvSelectFunction_t>(kSelectToolName);
  const auto scope = view.core.makeCurrent();
  toolDriver d{tool};
  d.move(pixel({10, 5, 0}));
  d.press(pixel({10, 5, 0}));
  d.move(pixel({90, 30, 0}), true);
  d.move(pixel({91, 30, 0}), true);
  ASSERT_EQ(tool.band().active, 1);
  // Forgets the GL calls recorded so far, so the checks below see only what drawOverlay issues.
  view.gl.calls.clear();
  tool.drawOverlay(drawStyle_t{});
  const auto colours = view.gl.named("glColor4fv");
  ASSERT_FALSE(colours.empty());
  // The expected values are float literals widened to double, because the comparison is exact and
  // 0.8f is not the same number as 0.8.
  EXPECT_EQ(colours.back().args, (std::vector<double>{0.8f, 1.0f, 0.8f, 1.0f}));
  // The start values make both checks below fail if no vertex is drawn: zMax would stay at -1 and
  // zMin at 1.
  double zMax = -1, zMin = 1;
  for (const auto& v : view.gl.named("glVertex3d")) zMax = std::fmax(zMax, v.args[2]), zMin = std::fmin(zMin, v.args[2]);
  EXPECT_NEAR(zMin, 0, 1e-9);
  EXPECT_NEAR(zMax, 20, 1e-9);
}

TEST_F(modelToolsTest, AMoveDragFollowsTheTablePicksAndLeavesOneRecord) {
  model(0)->select();
  qvMoveModelFunction_t tool = make<qvMoveModelFunction_t>(kMoveModelToolName);
  const auto scope = view.core.makeCurrent();
  toolDriver d{tool};
  const point2i_t from = onModel(0), to{from.x + 50, from.y};
  const vec3d_t before = model(0)->getBoundingBox().minCorner();
  d.dragFromTo(from, to);
  // Restricting the pick to the table ignores the cube under the pointer, so a and b are the table
  // points below both ends of the drag. Their difference is the distance the model must have
  // travelled.
  const vec3d_t a = tool.pickAt(from, PICK_TABLE, kExactPick)->point;
  const vec3d_t b = tool.pickAt(to, PICK_TABLE, kExactPick)->point;
  const vec3d_t after = model(0)->getBoundingBox().minCorner();
  EXPECT_NEAR(after.x - before.x, b.x - a.x, 1e-9);
  EXPECT_NEAR(after.y - before.y, b.y - a.y, 1e-9);
  EXPECT_EQ(after.z, before.z);
  // One record from SetUp and one for the whole drag, however many mouse moves it had.
  EXPECT_EQ(view.core.modelUndo().recordCount(), 2);
  EXPECT_EQ(view.core.modelUndo().currentName(), L"Move Model");
  view.core.modelUndo().undo();
  EXPECT_NEAR(view.container.getModels()[0]->getBoundingBox().minCorner().x, before.x, 1e-12);
}

TEST_F(modelToolsTest, RotateWaitsTwentyPixelsThenTurnsPointTwoDegreesAPixel) {
  // A long bar, so the turn shows in its corners.
  view.container.clear();
  view.container.addModel(boxModel({60, 100, 0}, {40, 10, 10}));
  view.container.deselect();
  qvRotateModelFunction_t tool = make<qvRotateModelFunction_t>(kRotateModelToolName);
  const auto scope = view.core.makeCurrent();
  toolDriver d{tool};
  const point2i_t at = onModel(0);
  d.move(at);
  d.press(at);
  d.move({at.x + 10, at.y}, true);
  // Exactly 20 pixels still counts as inside the dead zone; the turn begins only beyond it.
  d.move({at.x + 20, at.y}, true);
  EXPECT_FALSE(d.release({at.x + 20, at.y})) << "nothing turned, nothing for the view to do";
  // For a turn about z this element is minus the sine of the angle, so zero shows that the bar has
  // not turned.
  EXPECT_TRUE(model(0)->placement().matrix().at(0, 1) == 0);
  EXPECT_EQ(view.core.modelUndo().recordCount(), 1);
  // Out of the dead zone at +21, then 100 pixels to the right.
  d.move(at);
  d.press(at);
  // This move only leaves the dead zone, and the turn is counted from here: 121 - 21 = 100 pixels
  // at 0.2 degrees each give the 20 degrees checked below. Counted from the press it would be
  // 24.2.
  d.move({at.x + 21, at.y}, true);
  d.move({at.x + 71, at.y}, true);
  d.move({at.x + 121, at.y}, true);
  // The release records the turn; the view refreshes the document only on true.
  EXPECT_TRUE(d.release({at.x + 121, at.y}));
  const matrix4d_t& m = model(0)->placement().matrix();
  // The first column of a turn about z holds the cosine and the sine, so atan2 gives back the
  // signed angle, positive when counter-clockwise from above.
  const double angle = std::atan2(m.at(1, 0), m.at(0, 0)) * 180 / kPi;
  EXPECT_NEAR(angle, 20, 1e-9);
  EXPECT_EQ(view.core.modelUndo().recordCount(), 2);
  EXPECT_EQ(view.core.modelUndo().currentName(), L"Rotate Model");
}

TEST_F(modelToolsTest, AbsoluteMoveToTheOriginPutsTheGrownCornerThere) {
  view.container.setMarginAll(3);
  model(1)->select();
  model(2)->select();
  qvMoveModelFunction_t tool = make<qvMoveModelFunction_t>(kMoveModelToolName);
  EXPECT_TRUE(tool.getPosition().equals({0, 0, 0}));  // relative mode shows zero
  tool.setAbsoluteMode();
  // The corner of the second cube less the margin: 80 - 3 and 20 - 3. The margin does not grow the
  // box in z, which stays 0.
  EXPECT_TRUE(tool.getPosition().equals({77, 17, 0}));
  tool.moveSelection({0, 0, 0});
  const box3d_t grown = selectionBoxOf(view.container.getSelectedModels());
  EXPECT_NEAR(grown.minCorner().x, 0, 1e-12);
  EXPECT_NEAR(grown.minCorner().y, 0, 1e-12);
  EXPECT_NEAR(grown.minCorner().z, 0, 1e-12);
  EXPECT_NEAR(model(0)->getBoundingBox().minCorner().x, 20, 1e-12);
  EXPECT_EQ(view.core.modelUndo().currentName(), L"Move Model");
  // Absolute with nothing selected does nothing.
  view.container.deselect();
  tool.moveBy({50, 50, 0}, false);
  // The second cube still stands where the absolute move put it, one margin in from the origin.
  EXPECT_NEAR(model(1)->getBoundingBox().minCorner().x, 3, 1e-12);
  EXPECT_FALSE(tool.hasSelection());
}

TEST_F(modelToolsTest, CenterAllModelsKeepsTheLayoutAndCentresTheGrownBox) {
  view.container.clear();
  view.container.addModel(boxModel({30, 40, 5}, {20, 20, 20}));
  view.container.addModel(boxModel({50, 200, 5}, {10, 10, 10}));
  view.container.setMarginAll(2);
  qvMoveModelFunction_t tool = make<qvMoveModelFunction_t>(kMoveModelToolName);
  tool.centerAllModels();
  // Grown box before: x 28 … 62, y 38 … 212, z 5 … 25.
  const vec3d_t a = model(0)->getBoundingBox().minCorner();
  const vec3d_t b = model(1)->getBoundingBox().minCorner();
  // In y the grown box is moved to the table's edge: 38 goes to 0, so the first model goes from 40
  // to 2. In z the lowest point comes down from 5 to 0.
  EXPECT_NEAR(a.y, 2, 1e-12);
  EXPECT_NEAR(a.z, 0, 1e-12);
  // The offsets between the models are as before: 200 - 40 in y and 50 - 30 in x.
  EXPECT_NEAR(b.y - a.y, 160, 1e-12);
  EXPECT_NEAR(b.x - a.x, 20, 1e-12);
  // 34 wide on a 205 table: the grown box from 85.5 to 119.5.
  EXPECT_NEAR(a.x - 2, 205.0 / 2 - 17, 1e-12);
  EXPECT_EQ(view.core.modelUndo().currentName(), L"Move Model");
}

struct alignCase {
  const char* face;
  vec3d_t pressAt;  // a point on the face
  bool fromTheTop;  // press in the top view; else in the front view
};

TEST_F(modelToolsTest, AlignToFaceTurnsTheFaceDownAndKeepsTheLowestZ) {
  // A 30 × 20 × 10 slab standing 5 above the table; the faces are told apart by their size.
  const alignCase cases[] = {
      {"top", {85, 130, 15}, true},
      {"front side", {85, 120, 10}, false},
      {"bottom", {85, 130, 5}, false},
  };
  for (const alignCase& c : cases) {
    view.container.clear();
    view.container.addModel(boxModel({70, 120, 5}, {30, 20, 10}));
    view.container.deselect();
    qvAlignToFaceFunction_t tool = make<qvAlignToFaceFunction_t>(kAlignToFaceToolName);
    qvModel3D* m = model(0);
    // A copy, because the tool changes the placement it is read from.
    const matrix4d_t before = m->placement().matrix();
    // The face's outward normal, in the model's own coordinates, and what it becomes.
    const vec3d_t normal = std::string(c.face) == "top"      ? vec3d_t{0, 0, 1}
                           : std::string(c.face) == "bottom" ? vec3d_t{0, 0, -1}
                                                             : vec3d_t{0, -1, 0};
    // A pick hits the nearest surface along the ray, so the camera has to look straight at the
    // face under test, or another face would be picked.
    if (c.fromTheTop) {
      view.core.setViewPreset(0, false);
    } else if (std::string(c.face) == "bottom") {
      view.core.setViewPreset(1, false);  // Bottom
    } else {
      view.core.setViewPreset(4, false);  // Front
    }
    const auto scope = view.core.makeCurrent();
    // Projected after the preset is set, since the pixel depends on the current camera.
    const point2i_t at = pixel(c.pressAt);
    mouseAt(at.x, at.y, MF_LEFT);
    ASSERT_TRUE(tool.handleButtonDown()) << c.face;
    const matrix4d_t& after = m->placement().matrix();
    // Rotation part of after × before⁻¹ applied to the normal: before is the identity here.
    ASSERT_EQ(before.at(0, 0), 1);
    // Only the 3 × 3 part is applied, since a normal is a direction and the translation must not
    // affect it.
    const vec3d_t turned{after.at(0, 0) * normal.x + after.at(0, 1) * normal.y + after.at(0, 2) * normal.z,
                         after.at(1, 0) * normal.x + after.at(1, 1) * normal.y + after.at(1, 2) * normal.z,
                         after.at(2, 0) * normal.x + after.at(2, 1) * normal.y + after.at(2, 2) * normal.z};
    EXPECT_NEAR(turned.x, 0, 1e-9) << c.face;
    EXPECT_NEAR(turned.y, 0, 1e-9) << c.face;
    EXPECT_NEAR(turned.z, -1, 1e-9) << c.face;
    // The height may change while the lowest point stays: with its front side down the slab stands
    // 20 high, from 5 to 25.
    EXPECT_NEAR(m->getBoundingBox().minCorner().z, 5, 1e-9) << c.face;
    EXPECT_TRUE(m->isSelected());
    EXPECT_EQ(view.core.modelUndo().currentName(), L"Align To Face");
  }
}

TEST_F(modelToolsTest, AlignToFaceOverTheEmptyTableChangesNothing) {
  qvAlignToFaceFunction_t tool = make<qvAlignToFaceFunction_t>(kAlignToFaceToolName);
  const auto scope = view.core.makeCurrent();
  const point2i_t at = pixel({100, 200, 0});
  mouseAt(at.x, at.y, MF_LEFT);
  EXPECT_FALSE(tool.handleButtonDown());
  EXPECT_EQ(view.core.modelUndo().recordCount(), 1);
}

TEST_F(modelToolsTest, AlignToFaceLosesTheCutsTouchingTheModel) {
  // The cut is an upright rectangle at x = 30, from y 10 to 50, so it passes through the first
  // cube and stays clear of the second, which starts at x = 80.
  view.container.addCut(qvPeelingCut3D({30, 10, 0}, {30, 10, 20}, {30, 50, 20}));
  qvAlignToFaceFunction_t tool = make<qvAlignToFaceFunction_t>(kAlignToFaceToolName);
  const auto scope = view.core.makeCurrent();
  mouseAt(onModel(1).x, onModel(1).y, 0);
  EXPECT_FALSE(tool.losesPeelingCuts());
  // The cut runs through the centre of the cube's top, so the pointer is placed 15 pixels to the
  // side of it. No button is down: the question is asked before the press that removes the cut.
  mouseAt(onModel(0).x + 15, onModel(0).y, 0);
  EXPECT_TRUE(tool.losesPeelingCuts());
  mouseAt(onModel(0).x + 15, onModel(0).y, MF_LEFT);
  EXPECT_TRUE(tool.handleButtonDown());
  EXPECT_TRUE(view.container.getCuts().empty());
}

TEST_F(modelToolsTest, AlignToModelMovesTheSelectionOntoTheClickedCentre) {
  model(0)->select();
  qvAlignToModelFunction_t tool = make<qvAlignToModelFunction_t>(kAlignToModelToolName);
  const auto scope = view.core.makeCurrent();
  // Onto a selected model: nothing.
  mouseAt(onModel(0).x, onModel(0).y, MF_LEFT);
  EXPECT_FALSE(tool.handleButtonDown());
  EXPECT_EQ(view.core.modelUndo().recordCount(), 1);
  // Onto the third along X.
  tool.alignMatchesX = 1;
  mouseAt(onModel(2).x, onModel(2).y, MF_LEFT);
  EXPECT_TRUE(tool.handleButtonDown());
  // Only x is matched. The clicked centre is at x = 150 and the moved cube is 20 wide, so its
  // corner lands at 140, inside the third cube's place.
  EXPECT_NEAR(model(0)->getBoundingBox().minCorner().x, 140, 1e-12);
  EXPECT_NEAR(model(0)->getBoundingBox().minCorner().y, 20, 1e-12);
  EXPECT_EQ(view.core.modelUndo().currentName(), L"Align To Model");
  // With nothing selected: nothing.
  view.container.deselect();
  mouseAt(onModel(1).x, onModel(1).y, MF_LEFT);
  EXPECT_FALSE(tool.handleButtonDown());
}

TEST_F(modelToolsTest, RotateDialogOperations) {
  qvRotateModelFunction_t tool = make<qvRotateModelFunction_t>(kRotateModelToolName);
  view.container.addCut(qvPeelingCut3D({30, 10, 0}, {30, 10, 20}, {30, 50, 20}));
  view.container.deselect();
  model(0)->select();
  // A turn about x would tilt the upright cut, while one about z leaves it upright, so only the
  // first loses it.
  EXPECT_TRUE(tool.rotationLosesCuts({1, 0, 0}));
  EXPECT_FALSE(tool.rotationLosesCuts({0, 0, 1}));
  model(0)->deselect();
  model(1)->select();
  EXPECT_FALSE(tool.rotationLosesCuts({1, 0, 0}));
  // Each selected model turns about its own centre unless everything is selected.
  model(2)->select();
  tool.rotateSelection({0, 0, 1}, 90, true);
  // A quarter turn about its own centre maps a square footprint onto itself, so both corners stay
  // put. About a shared centre they would have moved.
  EXPECT_NEAR(model(1)->getBoundingBox().minCorner().x, 80, 1e-9);
  EXPECT_NEAR(model(2)->getBoundingBox().minCorner().x, 140, 1e-9);
  EXPECT_EQ(view.core.modelUndo().currentName(), L"Rotate Model");
  view.container.select();
  const int records = view.core.modelUndo().recordCount();
  tool.rotateSelection({0, 0, 1}, 180, false);
  // Together about the common centre (x 20 … 160): the first cube ends where the third was.
  EXPECT_NEAR(model(0)->getBoundingBox().minCorner().x, 140, 1e-9);
  // The last argument is false here, and the turn adds no record.
  EXPECT_EQ(view.core.modelUndo().recordCount(), records);
  tool.removeSelectedCuts();
  EXPECT_TRUE(view.container.getCuts().empty());
}

TEST_F(modelToolsTest, ScaleSelectionRecordsAndTheMouseNeverScales) {
  qvScaleModelFunction_t tool = make<qvScaleModelFunction_t>(kScaleModelToolName);
  model(1)->select();
  // Scaling keeps the centre at x = 90, so the cube grows from 80 to 100 into 70 to 110. The drag
  // below must leave both the width of 40 and the corner at 70 unchanged.
  tool.scaleSelection({2, 1, 1});
  EXPECT_NEAR(model(1)->getBoundingBox().size().x, 40, 1e-9);
  EXPECT_EQ(view.core.modelUndo().currentName(), L"Scale Model");
  const int records = view.core.modelUndo().recordCount();
  const auto scope = view.core.makeCurrent();
  toolDriver d{tool};
  d.dragFromTo(onModel(1), {onModel(1).x + 60, onModel(1).y});
  EXPECT_NEAR(model(1)->getBoundingBox().size().x, 40, 1e-9);
  EXPECT_NEAR(model(1)->getBoundingBox().minCorner().x, 70, 1e-9);
  EXPECT_EQ(view.core.modelUndo().recordCount(), records);
  EXPECT_FALSE(tool.hoversCuts());
  EXPECT_TRUE(tool.clickReplacesSelection());
}

}  // namespace
