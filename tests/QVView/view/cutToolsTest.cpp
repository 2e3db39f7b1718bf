// The peeling-cuts tool and the cut-handle editing of the resize tools, on the headless view.

#include "toolDriver.h"

#include "addCutsTool.h"
#include "modelTools.h"
#include "toolNames.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

using viewfix::boxModel;
using viewfix::headlessView;
using viewfix::mouseAt;
using viewfix::toolDriver;

class cutToolsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    theMouseInput = {};
    view.core.setViewPreset(0, false);  // Top
    // The models' box, and so the cut area: x 40 … 160, y 40 … 200, z 0 … 30.
    view.container.addModel(boxModel({40, 40, 0}, {120, 160, 30}));
    view.container.deselect();
    view.core.modelUndo().push(L"Open");
  }
  void TearDown() override { theMouseInput = {}; }

  point2i_t pixel(const vec3d_t& p) { return viewfix::pixelOf(view.core, p); }
  qvPeelingCut3D* cut(const vec3d_t& start, const vec3d_t& far, double bottom = 0, double top = 30) {
    return view.container.addCut(qvPeelingCut3D({start.x, start.y, bottom}, {start.x, start.y, top},
                                                {far.x, far.y, top}));
  }
  template <typename T>
  T make(const std::wstring& name) {
    return T(name, &view.core.modelUndo(), &view.core.scene(), &view.core.camera(),
             &view.container);
  }

  headlessView view;
};

TEST_F(cutToolsTest, TwoPressesWithoutAMoveLeaveNoCutAndNoRecord) {
  qvAddCutsFunction_t tool = make<qvAddCutsFunction_t>(kPeelingCutsToolName);
  tool.activate();
  const auto scope = view.core.makeCurrent();
  toolDriver d{tool};
  d.move(pixel({100, 100, 30}));
  EXPECT_TRUE(d.press(pixel({100, 100, 30})));
  EXPECT_EQ(view.container.getCuts().size(), 1u);
  d.release(pixel({100, 100, 30}));
  d.press(pixel({100, 100, 30}));
  EXPECT_TRUE(view.container.getCuts().empty());
  EXPECT_EQ(tool.grab().cut, nullptr);
  EXPECT_EQ(view.core.modelUndo().recordCount(), 1);
}

TEST_F(cutToolsTest, ACutFromAnEndHoversNeitherCutAndEndsExactlyOnAThirdCutsEnd) {
  qvPeelingCut3D* a = cut({60, 60, 0}, {60, 120, 0});
  qvPeelingCut3D* c = cut({140, 100, 0}, {140, 160, 0});
  qvAddCutsFunction_t tool = make<qvAddCutsFunction_t>(kPeelingCutsToolName);
  tool.activate();
  const auto scope = view.core.makeCurrent();
  toolDriver d{tool};
  d.move(pixel({60, 120, 30}));
  ASSERT_EQ(tool.hover().cut, a);
  ASSERT_EQ(tool.hover().handleKind, HANDLE_END);
  d.press(pixel({60, 120, 30}));
  qvPeelingCut3D* placed = view.container.getCuts().back();
  ASSERT_EQ(tool.grab().cut, placed);
  EXPECT_TRUE(placed->corner(0).equals({60, 120, 0}));
  ASSERT_EQ(tool.startJoins().size(), 1u);
  EXPECT_EQ(tool.startJoins()[0].cut, a);
  // Along the start cut and past the new cut's own start: nothing hovers.
  for (const vec3d_t& p : {vec3d_t{60, 100, 30}, vec3d_t{60, 121, 30}, vec3d_t{90, 110, 30}}) {
    d.move(pixel(p));
    EXPECT_EQ(tool.hover().cut, nullptr) << p.x << " " << p.y;
  }
  // The far end follows the cursor between the presses.
  EXPECT_NEAR(placed->corner(2).x, 90, 0.5);
  d.move(pixel({139.6, 100.3, 30}));
  ASSERT_EQ(tool.hover().cut, c);
  ASSERT_EQ(tool.hover().handleKind, HANDLE_START);
  d.press(pixel({139.6, 100.3, 30}));
  EXPECT_EQ(placed->corner(2).x, 140);
  EXPECT_EQ(placed->corner(2).y, 100);
  EXPECT_EQ(placed->corner(3).x, 140);
  EXPECT_EQ(placed->corner(3).y, 100);
  EXPECT_EQ(placed->corner(2).z, 30);
  EXPECT_EQ(tool.grab().cut, nullptr);
  EXPECT_EQ(tool.hover().cut, placed);
  EXPECT_EQ(view.core.modelUndo().recordCount(), 2);
  EXPECT_EQ(view.core.modelUndo().currentName(), L"Peeling Cuts");
}

TEST_F(cutToolsTest, LeavingTheToolDeletesAHalfMadeCut) {
  qvAddCutsFunction_t tool = make<qvAddCutsFunction_t>(kPeelingCutsToolName);
  tool.activate();
  const auto scope = view.core.makeCurrent();
  toolDriver d{tool};
  d.move(pixel({100, 100, 30}));
  d.press(pixel({100, 100, 30}));
  d.move(pixel({120, 100, 30}));
  ASSERT_EQ(view.container.getCuts().size(), 1u);
  tool.deactivate();
  EXPECT_TRUE(view.container.getCuts().empty());
  EXPECT_EQ(tool.grab().cut, nullptr);
}

TEST_F(cutToolsTest, TheOverlayShowsGuidesAndTheHoveredHandle) {
  qvPeelingCut3D* a = cut({60, 60, 0}, {60, 120, 0});
  qvAddCutsFunction_t tool = make<qvAddCutsFunction_t>(kPeelingCutsToolName);
  tool.activate();
  drawStyle_t style;
  const float guide[4] = {0.1f, 0.2f, 0.3f, 1.0f};
  std::copy(guide, guide + 4, style.colours[7]);
  const auto scope = view.core.makeCurrent();
  toolDriver d{tool};
  d.move(pixel({60, 120, 30}));
  ASSERT_EQ(tool.hover().cut, a);
  view.gl.calls.clear();
  tool.drawOverlay(style);
  const auto colours = view.gl.named("glColor4fv");
  ASSERT_EQ(colours.size(), 2u);
  EXPECT_EQ(colours[0].args, (std::vector<double>{0.1f, 0.2f, 0.3f, 1.0f}));
  // A hovered end inside the area: the handle colour; in a top view a solid box marks it.
  EXPECT_EQ(colours[1].args, (std::vector<double>{1, 0, 0, 0}));
  const auto vertices = view.gl.named("glVertex3d");
  ASSERT_GE(vertices.size(), 6u);
  // Guides: along X through the anchor's Y across the area, at the box bottom (the top view
  // looks down on the table's top, so at the box top), then along Y, then upright.
  EXPECT_NEAR(vertices[0].args[0], 40, 1e-9);
  EXPECT_NEAR(vertices[1].args[0], 160, 1e-9);
  EXPECT_NEAR(vertices[0].args[1], vertices[1].args[1], 1e-12);
  EXPECT_NEAR(vertices[2].args[1], 40, 1e-9);
  EXPECT_NEAR(vertices[3].args[1], 200, 1e-9);
  EXPECT_NEAR(vertices[4].args[2], 0, 1e-9);
  EXPECT_NEAR(vertices[5].args[2], 30, 1e-9);
  EXPECT_EQ(view.gl.named("glBegin").back().args[0], qvgl::QUADS);
  // The box spans 2.5 below the box bottom to 2.5 above its top, 2.5 × angle / 35 around the end.
  const double s = view.core.camera().angle / 35;
  double xMin = 1e9, zMin = 1e9, zMax = -1e9;
  for (size_t i = 6; i < vertices.size(); ++i) {
    xMin = std::fmin(xMin, vertices[i].args[0]);
    zMin = std::fmin(zMin, vertices[i].args[2]);
    zMax = std::fmax(zMax, vertices[i].args[2]);
  }
  EXPECT_NEAR(xMin, 60 - 2.5 * s, 1e-9);
  EXPECT_NEAR(zMin, -2.5, 1e-9);
  EXPECT_NEAR(zMax, 32.5, 1e-9);
}

TEST_F(cutToolsTest, InAnObliqueViewTheHandleIsAWideLineLiftedOffTheTable) {
  // In front of the model, inside the area grown by the margin.
  view.container.setMarginAll(10);
  qvPeelingCut3D* a = cut({60, 35, 0}, {120, 35, 0});
  view.core.setViewPreset(7, false);  // perspective
  qvSelectFunction_t tool = make<qvSelectFunction_t>(kSelectToolName);
  tool.activate();
  const auto scope = view.core.makeCurrent();
  toolDriver d{tool};
  d.move(pixel({90, 35, 0}));
  ASSERT_EQ(tool.hover().cut, a);
  ASSERT_EQ(tool.hover().handleKind, HANDLE_BOTTOM);
  view.gl.calls.clear();
  tool.drawOverlay(drawStyle_t{});
  const auto widths = view.gl.named("glLineWidth");
  ASSERT_EQ(widths.size(), 2u);
  EXPECT_EQ(widths[0].args[0], 5);
  EXPECT_EQ(widths[1].args[0], 1);
  const auto vertices = view.gl.named("glVertex3d");
  ASSERT_EQ(vertices.size(), 2u);
  const double lift = view.core.camera().angle * 0.05;
  EXPECT_NEAR(vertices[0].args[2], lift, 1e-12);
  EXPECT_NEAR(vertices[1].args[2], lift, 1e-12);
  // On the box bottom: the snap colour.
  EXPECT_EQ(view.gl.named("glColor4fv").back().args, (std::vector<double>{0.75f, 0, 1, 0}));
}

// Pressing on where two ends meet: which cut's end moves, by which cuts are selected.
TEST_F(cutToolsTest, JoinedEndsMoveTogetherAndAnUnselectedEndHandsTheGrabOver) {
  struct joinCase {
    bool aSelected, bSelected;
    bool aMoves, bMoves;
  } cases[] = {
      {false, true, false, true},  // the grab passes to the selected cut's end
      {true, true, true, true},    // both ends move together
      {true, false, true, false},  // the selected grabbed end moves alone
  };
  for (const joinCase& c : cases) {
    for (qvPeelingCut3D* old : view.container.getCuts()) view.container.removeCut(old);
    qvPeelingCut3D* a = cut({60, 60, 0}, {100, 60, 0});   // far end at the joint
    qvPeelingCut3D* b = cut({100, 60, 0}, {140, 60, 0});  // start end at the joint
    c.aSelected ? a->select() : a->deselect();
    c.bSelected ? b->select() : b->deselect();
    qvSelectFunction_t tool = make<qvSelectFunction_t>(kSelectToolName);
    tool.activate();
    const auto scope = view.core.makeCurrent();
    toolDriver d{tool};
    d.move(pixel({100, 60, 30}));
    // Unselected, the far end of a is hovered first and hands the grab over.
    ASSERT_EQ(tool.hover().cut, a);
    ASSERT_EQ(tool.hover().handleKind, HANDLE_END);
    d.press(pixel({100, 60, 30}));
    d.release(pixel({100, 60, 30}));
    d.move(pixel({100, 90, 30}));
    const double aEnd = a->corner(2).y, bStart = b->corner(0).y;
    EXPECT_EQ(aEnd > 80, c.aMoves) << aEnd;
    EXPECT_EQ(bStart > 80, c.bMoves) << bStart;
    EXPECT_TRUE(a->corner(0).equals({60, 60, 0}));
    EXPECT_TRUE(b->corner(2).equals({140, 60, 30}));
    const int records = view.core.modelUndo().recordCount();
    d.press(pixel({100, 90, 30}));
    EXPECT_EQ(tool.grab().cut, nullptr);
    EXPECT_EQ(view.core.modelUndo().recordCount(), records + 1);
    EXPECT_EQ(view.core.modelUndo().currentName(), L"Select");
  }
}

TEST_F(cutToolsTest, AStepWhoseRefitMovesTheOtherEndIsUndone) {
  struct stepCase {
    const char* what;
    vec3d_t p0, p2;
    bool stands;
  } cases[] = {
      {"inside the area", {60, 150, 0}, {100, 150, 30}, true},
      // The start end lies outside the area (x from 40): every refit clips it by 20.
      {"start end outside", {20, 100, 0}, {100, 100, 30}, false},
  };
  for (const stepCase& c : cases) {
    for (qvPeelingCut3D* old : view.container.getCuts()) view.container.removeCut(old);
    qvPeelingCut3D* k = view.container.addCut(
        qvPeelingCut3D(c.p0, {c.p0.x, c.p0.y, c.p2.z}, c.p2));
    qvSelectFunction_t tool = make<qvSelectFunction_t>(kSelectToolName);
    tool.activate();
    const auto scope = view.core.makeCurrent();
    toolDriver d{tool};
    d.move(pixel({c.p2.x, c.p2.y, 30}));
    ASSERT_EQ(tool.hover().cut, k) << c.what;
    ASSERT_EQ(tool.hover().handleKind, HANDLE_END) << c.what;
    d.press(pixel({c.p2.x, c.p2.y, 30}));
    d.move(pixel({c.p2.x + 20, c.p2.y, 30}));
    if (c.stands) {
      EXPECT_NEAR(k->corner(2).x, c.p2.x + 20, 0.5) << c.what;
    } else {
      // The dragged end stays at its last accepted place.
      EXPECT_TRUE(k->corner(2).equals(c.p2)) << c.what;
    }
  }
}

TEST_F(cutToolsTest, AStepThatLeavesTheEndsLeaningIsUndone) {
  view.container.setMarginAll(10);
  view.core.setViewPreset(7, false);  // perspective
  // In front of the model; the ends lean at atan(2 / 20), under 0.175 rad.
  qvPeelingCut3D* k = view.container.addCut(qvPeelingCut3D({60, 35, 0}, {80, 35, 2}, {120, 35, 2}));
  qvPeelingCut3D* upright =
      view.container.addCut(qvPeelingCut3D({60, 32, 0}, {60, 32, 10}, {100, 32, 10}));
  qvSelectFunction_t tool = make<qvSelectFunction_t>(kSelectToolName);
  const auto scope = view.core.makeCurrent();
  toolDriver d{tool};
  struct leanCase {
    qvPeelingCut3D* cut;
    bool stands;
    double inside;  // how far inside the face from the far end the cursor stays
  } cases[] = {{k, false, 2}, {upright, true, 1}};
  for (const leanCase& c : cases) {
    tool.activate();
    const vec3d_t far = (c.cut->corner(2) + c.cut->corner(3)) / 2 - vec3d_t{c.inside, 0, 0};
    d.move(pixel(far));
    ASSERT_EQ(tool.hover().cut, c.cut);
    ASSERT_EQ(tool.hover().handleKind, HANDLE_END);
    const vec3d_t before = c.cut->corner(2);
    d.press(pixel(far));
    d.move(pixel(far + vec3d_t{15, 0, 0}));
    if (c.stands) {
      // The end goes to the cursor: the grab is taken on the end's edge, nearest the cursor.
      EXPECT_NEAR(c.cut->corner(2).x, far.x + 15, 0.5);
    } else {
      EXPECT_TRUE(c.cut->corner(2).equals(before));
    }
    d.press(pixel(far + vec3d_t{15, 0, 0}));
  }
}

// In front of the model (the margin widens the area to y 30 … 210), seen from the front.
class cutEdgeTest : public cutToolsTest {
 protected:
  void SetUp() override {
    cutToolsTest::SetUp();
    view.container.setMarginAll(10);
    view.core.setViewPreset(4, false);  // Front: screen right +x, up +z
  }
  // Hovers the top edge of the cut at x and presses there.
  void grabTopEdge(qvSelectFunction_t& tool, toolDriver& d, qvPeelingCut3D* k, double x) {
    tool.activate();
    // Just under the edge: the pick meets the face and names its nearest edge.
    const vec3d_t at{x, 35, k->corner(1).z - 0.7};
    d.move(pixel(at));
    ASSERT_EQ(tool.hover().cut, k);
    ASSERT_EQ(tool.hover().handleKind, HANDLE_TOP);
    d.press(pixel(at));
    ASSERT_EQ(tool.grab().cut, k);
  }
};

TEST_F(cutEdgeTest, ATopEdgeDraggedOntoTheBottomStaysHalfAMillimetreAbove) {
  qvPeelingCut3D* k = cut({60, 35, 0}, {120, 35, 0}, 0, 30);
  qvSelectFunction_t tool = make<qvSelectFunction_t>(kSelectToolName);
  const auto scope = view.core.makeCurrent();
  toolDriver d{tool};
  grabTopEdge(tool, d, k, 90);
  d.move(pixel({90, 35, 12}));
  EXPECT_NEAR(k->corner(1).z, 12, 0.5);
  d.move(pixel({90, 35, -4}));  // below the table: the cursor point is held at the box bottom
  EXPECT_EQ(k->corner(1).z, 0.5);
  EXPECT_EQ(k->corner(2).z, 0.5);
  EXPECT_EQ(k->corner(0).z, 0);
  d.press(pixel({90, 35, -4}));
  EXPECT_EQ(view.core.modelUndo().currentName(), L"Select");
}

TEST_F(cutEdgeTest, NearTheBoxTopTheTopGoesToTheBoxTopAndTheBottomHalfAMillimetreBelow) {
  qvPeelingCut3D* k = cut({60, 35, 0}, {120, 35, 0}, 20, 30);
  qvSelectFunction_t tool = make<qvSelectFunction_t>(kSelectToolName);
  const auto scope = view.core.makeCurrent();
  toolDriver d{tool};
  grabTopEdge(tool, d, k, 90);
  // The grabbed cut's bottom now lies 0.3 below the box top.
  std::array<vec3d_t, 3> p = k->placementPoints();
  p[0].z = 29.7;
  k->setPlacementPoints(p);
  d.move(pixel({90, 35, 29.9}));
  EXPECT_EQ(k->corner(1).z, 30);
  EXPECT_EQ(k->corner(0).z, 29.5);
}

TEST_F(cutEdgeTest, CtrlMovesTheTopsOfTheSelectedCutsAtThatHeightOnly) {
  for (bool ctrl : {true, false}) {
    for (qvPeelingCut3D* old : view.container.getCuts()) view.container.removeCut(old);
    qvPeelingCut3D* first = cut({60, 35, 0}, {80, 35, 0}, 0, 30);
    qvPeelingCut3D* second = cut({90, 35, 0}, {110, 35, 0}, 0, 30);
    qvPeelingCut3D* unselected = cut({120, 35, 0}, {140, 35, 0}, 0, 30);
    qvPeelingCut3D* lower = cut({145, 35, 0}, {165, 35, 0}, 0, 25);
    unselected->deselect();
    qvSelectFunction_t tool = make<qvSelectFunction_t>(kSelectToolName);
    const auto scope = view.core.makeCurrent();
    toolDriver d{tool};
    d.keys = ctrl ? MF_CTRL : 0;
    grabTopEdge(tool, d, first, 70);
    EXPECT_EQ(tool.sameHeightGroup().size(), ctrl ? 2u : 0u);
    d.move(pixel({70, 35, 20}));
    d.press(pixel({70, 35, 20}));
    EXPECT_NEAR(first->corner(1).z, 20, 0.5) << ctrl;
    EXPECT_EQ(second->corner(1).z, ctrl ? first->corner(1).z : 30) << ctrl;
    EXPECT_EQ(unselected->corner(1).z, 30) << ctrl;
    EXPECT_EQ(lower->corner(1).z, 25) << ctrl;
  }
}

TEST_F(cutToolsTest, ShiftKeepsTheEndOnItsAxisLineAndHoversOnlyParallelCuts) {
  qvPeelingCut3D* g = cut({60, 100, 0}, {100, 100, 0});     // along X
  qvPeelingCut3D* across = cut({140, 60, 0}, {140, 90, 0});  // along Y
  qvPeelingCut3D* parallel = cut({120, 140, 0}, {150, 140, 0});
  qvSelectFunction_t tool = make<qvSelectFunction_t>(kSelectToolName);
  tool.activate();
  const auto scope = view.core.makeCurrent();
  toolDriver d{tool};
  d.move(pixel({100, 100, 30}));
  ASSERT_EQ(tool.hover().cut, g);
  d.press(pixel({100, 100, 30}));
  d.release(pixel({100, 100, 30}));
  d.keys = MF_SHIFT;
  d.move(pixel({125, 110, 30}));  // nearer the X line than the Y line through the start
  ASSERT_TRUE(tool.isParallelConstrained());  // nearer the X line than the Y line through the start
  EXPECT_EQ(g->corner(2).y, 100);
  EXPECT_NEAR(g->corner(2).x, 125, 0.5);
  d.move(pixel({75, 150, 30}));  // nearer the Y line
  EXPECT_EQ(g->corner(2).x, 60);
  EXPECT_NEAR(g->corner(2).y, 150, 0.5);
  // Snap targets: only cuts parallel to the grabbed one at the press.
  d.move(pixel({140, 90, 30}));
  EXPECT_EQ(tool.hover().cut, nullptr);
  d.move(pixel({135, 140, 30}));
  EXPECT_EQ(tool.hover().cut, parallel);
  d.keys = 0;
  d.move(pixel({140, 90, 30}));
  EXPECT_EQ(tool.hover().cut, across);
}

TEST_F(cutToolsTest, AltOnATopEdgeSplitsTheCutAndTheMeetingPointFollows) {
  cut({60, 100, 0}, {140, 100, 0});
  qvSelectFunction_t tool = make<qvSelectFunction_t>(kSelectToolName);
  tool.activate();
  const auto scope = view.core.makeCurrent();
  toolDriver d{tool};
  d.keys = MF_ALT;
  d.move(pixel({100, 100, 30}));
  ASSERT_EQ(tool.hover().handleKind, HANDLE_TOP);
  d.press(pixel({100, 100, 30}));
  const auto cuts = view.container.getCuts();
  ASSERT_EQ(cuts.size(), 2u);
  EXPECT_TRUE(cuts[0]->corner(0).equals({60, 100, 0}));
  EXPECT_TRUE(cuts[1]->corner(2).equals({140, 100, 30}));
  EXPECT_NEAR(cuts[0]->corner(2).x, 100, 0.5);
  EXPECT_TRUE(cuts[0]->corner(2).equals(cuts[1]->corner(1)));
  EXPECT_TRUE(cuts[0]->isSelected() && cuts[1]->isSelected());
  d.keys = 0;
  d.release(pixel({100, 100, 30}));
  d.move(pixel({100, 130, 30}));
  EXPECT_NEAR(cuts[0]->corner(2).y, 130, 0.5);
  EXPECT_NEAR(cuts[1]->corner(0).y, 130, 0.5);
  EXPECT_NEAR(cuts[0]->corner(2).x, cuts[1]->corner(0).x, 1e-9);
  EXPECT_NEAR(cuts[0]->corner(2).y, cuts[1]->corner(0).y, 1e-9);
}

TEST_F(cutToolsTest, InATopViewAPlainPressOnATopEdgeSelectsTheCut) {
  qvPeelingCut3D* k = cut({60, 100, 0}, {140, 100, 0});
  k->deselect();
  qvSelectFunction_t tool = make<qvSelectFunction_t>(kSelectToolName);
  tool.activate();
  const auto scope = view.core.makeCurrent();
  toolDriver d{tool};
  d.move(pixel({100, 100, 30}));
  ASSERT_EQ(tool.hover().cut, k);
  ASSERT_EQ(tool.hover().handleKind, HANDLE_TOP);
  d.press(pixel({100, 100, 30}));
  EXPECT_TRUE(k->isSelected());
  EXPECT_EQ(tool.grab().cut, nullptr);
  d.release(pixel({100, 100, 30}));
  EXPECT_TRUE(k->isSelected());
  EXPECT_EQ(view.container.getCuts().size(), 1u);
}

TEST_F(cutEdgeTest, ADraggedEdgeSnapsToTheHeightOfATouchingCut) {
  qvPeelingCut3D* k = cut({60, 35, 0}, {120, 35, 0}, 0, 30);
  qvPeelingCut3D* crossing = cut({100, 30, 0}, {100, 40, 0}, 0, 20);  // across k
  qvPeelingCut3D* apart = cut({140, 35, 0}, {160, 35, 0}, 0, 18);
  qvSelectFunction_t tool = make<qvSelectFunction_t>(kSelectToolName);
  const auto scope = view.core.makeCurrent();
  toolDriver d{tool};
  grabTopEdge(tool, d, k, 80);
  const double near = 20 + 0.5 * tool.pickTolerance();
  d.move(pixel({80, 35, near}));
  ASSERT_EQ(tool.hover().cut, crossing);
  EXPECT_EQ(tool.hover().handleKind, HANDLE_TOP);
  EXPECT_NE(k->corner(1).z, 20);
  d.press(pixel({80, 35, near}));
  EXPECT_EQ(k->corner(1).z, 20);
  EXPECT_EQ(k->corner(2).z, 20);
  EXPECT_EQ(apart->corner(1).z, 18);
  EXPECT_EQ(view.core.modelUndo().currentName(), L"Select");
}

TEST_F(cutToolsTest, TheHoverShowsTheModelPointFromItsCorner) {
  qvSelectFunction_t tool = make<qvSelectFunction_t>(kSelectToolName);
  tool.activate();
  const auto scope = view.core.makeCurrent();
  toolDriver d{tool};
  d.move(pixel({100, 120, 30}));
  ASSERT_TRUE(tool.hasPosition());
  const vec3d_t shown = tool.position();
  const vec3d_t hit = tool.pickAt(pixel({100, 120, 30}), PICK_SURFACE, kExactPick)->point;
  // Relative to the model's lower corner (40, 40, 0), plus 0.00001 on each axis.
  EXPECT_NEAR(shown.x, hit.x - 40 + 0.00001, 1e-12);
  EXPECT_NEAR(shown.y, hit.y - 40 + 0.00001, 1e-12);
  EXPECT_NEAR(shown.z, 30.00001, 1e-12);
  EXPECT_EQ(tool.hoveredEntity(), view.container.getModels()[0]);
  // Over the bare table the table point itself.
  d.move(pixel({20, 230, 0}));
  ASSERT_TRUE(tool.hasPosition());
  EXPECT_NEAR(tool.position().x, 20, 0.5);
  EXPECT_EQ(tool.position().z, 0);
  EXPECT_EQ(tool.hoveredEntity(), nullptr);
  // A drag with nothing grabbed shows nothing.
  d.press(pixel({20, 230, 0}));
  d.move(pixel({25, 230, 0}), true);
  EXPECT_FALSE(tool.hasPosition());
}

TEST_F(cutToolsTest, BeyondTheAreaTheStartIsHeldOnItsOutline) {
  qvAddCutsFunction_t tool = make<qvAddCutsFunction_t>(kPeelingCutsToolName);
  tool.activate();
  const auto scope = view.core.makeCurrent();
  toolDriver d{tool};
  // Just outside the area's left side (x 40): the pick meets the grown box, the point is held
  // at x = 40, on the outline.
  d.move(pixel({37, 100, 30}));
  ASSERT_TRUE(tool.canStartCut());
  view.gl.calls.clear();
  tool.drawOverlay(drawStyle_t{});
  // The start-end marker at the anchor, in the snap colour.
  EXPECT_EQ(view.gl.named("glColor4fv").back().args, (std::vector<double>{0.75f, 0, 1, 0}));
  d.press(pixel({37, 100, 30}));
  qvPeelingCut3D* placed = view.container.getCuts().back();
  EXPECT_EQ(placed->corner(0).x, 40);
  EXPECT_NEAR(placed->corner(0).y, 100, 0.5);
  // While a cut is being placed, nothing starts on the outline.
  d.move(pixel({37, 120, 30}));
  EXPECT_FALSE(tool.canStartCut());
  // Inside the area nothing is on the outline.
  tool.deactivate();
  d.move(pixel({100, 100, 30}));
  EXPECT_FALSE(tool.canStartCut());
}

TEST_F(cutToolsTest, ACutStartedOnAnEdgeStartsAtTheHoveredPoint) {
  qvPeelingCut3D* a = cut({60, 60, 0}, {60, 140, 0});
  qvAddCutsFunction_t tool = make<qvAddCutsFunction_t>(kPeelingCutsToolName);
  tool.activate();
  const auto scope = view.core.makeCurrent();
  toolDriver d{tool};
  d.move(pixel({60, 100, 30}));
  ASSERT_EQ(tool.hover().cut, a);
  ASSERT_EQ(tool.hover().handleKind, HANDLE_TOP);
  d.press(pixel({60, 100, 30}));
  qvPeelingCut3D* placed = view.container.getCuts().back();
  EXPECT_EQ(placed->corner(0).x, 60);
  EXPECT_NEAR(placed->corner(0).y, 100, 0.5);
  ASSERT_EQ(tool.startJoins().size(), 1u);
  EXPECT_EQ(tool.startJoins()[0].cut, a);
  d.move(pixel({100, 100, 30}));
  d.press(pixel({100, 100, 30}));
  EXPECT_NEAR(placed->corner(2).x, 100, 0.5);
  EXPECT_EQ(view.core.modelUndo().currentName(), L"Peeling Cuts");
}

}  // namespace
