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

}  // namespace
