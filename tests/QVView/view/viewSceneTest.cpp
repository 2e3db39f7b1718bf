// The table scene's display lists on the recorder, its draw order and its view tests.

#include "viewFixtures.h"

#include "solidBox.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace {

using qvtest::glCall;
using viewfix::headlessView;

// Compiles a scene's display lists into a recorder of its own, so that a test can read back the GL
// calls of a single list. The glyph list numbers live outside the scene and are set before the
// build, because the compiled calls contain them. The ids must also be allocated before the build,
// which passes them to glNewList.
struct compiledScene {
  qvtest::glRecorder gl;
  viewScene_t scene{viewfix::kShippedTable};

  compiledScene(int units, double stepX, double stepY) {
    firstAxisGlyphList = 1;
    firstOutlineGlyphList = 4;
    // Allocation counts up before it assigns, so a counter of 15 gives the lists 16 to 20.
    int counter = 15;
    scene.allocateListIds(counter);
    // Calls from the scene reach this recorder only while it is current, so this has to stand
    // before the build.
    const qvgl::scopedCurrent current(gl);
    scene.buildDisplayLists(units, stepX, stepY);
  }

  // The calls compiled into one list, between its glNewList and glEndList.
  std::vector<glCall> list(int item) const {
    std::vector<glCall> out;
    bool inside = false;
    for (const glCall& c : gl.calls) {
      // A glNewList for a different item switches collecting off again. The glNewList and
      // glEndList calls are not part of the result, so its front is the list's first real call.
      if (c.name == "glNewList") inside = int(c.args[0]) == scene.items[item].list;
      else if (c.name == "glEndList") inside = false;
      else if (inside) out.push_back(c);
    }
    return out;
  }
};

// Keeps the calls in recorded order, so tests can pair the k-th entry of one name with the k-th of
// another when the counts agree.
std::vector<glCall> named(const std::vector<glCall>& calls, const std::string& name) {
  std::vector<glCall> out;
  for (const glCall& c : calls)
    if (c.name == name) out.push_back(c);
  return out;
}

// Needs a call with at least three arguments, as glVertex3d, glNormal3d and glRasterPos3d have.
vec3d_t at(const glCall& c) { return {c.args[0], c.args[1], c.args[2]}; }

struct quadFace {
  vec3d_t normal;
  vec3d_t corners[4];
};

// The quads of a list: the normal set before each group of four vertices.
std::vector<quadFace> quads(const std::vector<glCall>& calls) {
  std::vector<quadFace> out;
  vec3d_t normal;
  int corner = 0;
  bool inQuads = false;
  for (const glCall& c : calls) {
    // Another glBegin mode ends the collecting, so line vertices in the same list are not taken
    // for corners.
    if (c.name == "glBegin") inQuads = c.args[0] == qvgl::QUADS;
    // GL keeps a normal until the next one is set, so it is remembered here and copied when a face
    // opens.
    if (c.name == "glNormal3d") normal = at(c);
    if (c.name != "glVertex3d" || !inQuads) continue;
    // The first of four vertices opens a face and the next three fill it. After corner 3 the index
    // returns to 0, so vertices 0 to 3 form face 0 and 4 to 7 form face 1.
    if (corner == 0) out.push_back({normal, {}});
    out.back().corners[corner] = at(c);
    corner = (corner + 1) % 4;
  }
  return out;
}

// Every face points away from the box's centre and winds counter-clockwise seen from outside.
void expectOutwardBox(const std::vector<quadFace>& faces, const vec3d_t& lo, const vec3d_t& hi) {
  // A failed ASSERT leaves only this helper; the calling test goes on.
  ASSERT_EQ(faces.size(), 6u);
  const vec3d_t centre = (lo + hi) / 2;
  for (const quadFace& f : faces) {
    // For the box (0, 0, 0) to (1, 2, 3), the face at y = 0 has its middle at (0.5, 0, 1.5) and
    // the box centre is (0.5, 1, 1.5). The difference (0, -1, 0) dotted with the normal (0, -1, 0)
    // is 1, so that face points outward.
    const vec3d_t mid = (f.corners[0] + f.corners[1] + f.corners[2] + f.corners[3]) / 4;
    EXPECT_GT((mid - centre).dot(f.normal), 0);
    // The cross product of the first edge and the diagonal points along the normal when the
    // corners run counter-clockwise, and against it when they run clockwise.
    vec3d_t turn;
    (f.corners[1] - f.corners[0]).crossProduct(f.corners[2] - f.corners[0], turn);
    EXPECT_GT(turn.dot(f.normal), 0);
    // Compared without a tolerance: the drawn corners must equal the box's limits exactly.
    for (const vec3d_t& c : f.corners) {
      EXPECT_TRUE(c.x == lo.x || c.x == hi.x);
      EXPECT_TRUE(c.y == lo.y || c.y == hi.y);
      EXPECT_TRUE(c.z == lo.z || c.z == hi.z);
    }
  }
}

TEST(viewScene, ListNumbersAndColoursFollowTheAllocationOrder) {
  compiledScene s(0, 10, 10);
  // slab, build box, outline, grid, ruler
  EXPECT_EQ(s.scene.items[viewScene_t::slabItem].list, 16);
  EXPECT_EQ(s.scene.items[viewScene_t::buildBoxItem].list, 17);
  EXPECT_EQ(s.scene.items[viewScene_t::outlineItem].list, 18);
  EXPECT_EQ(s.scene.items[viewScene_t::gridItem].list, 19);
  EXPECT_EQ(s.scene.items[viewScene_t::rulerItem].list, 20);
  // Each list starts with its colour.
  const std::vector<glCall> slab = s.list(viewScene_t::slabItem);
  EXPECT_EQ(slab.front().name, "glColor4fv");
  EXPECT_FLOAT_EQ(float(slab.front().args[0]), 0.75f);
  const std::vector<glCall> outline = s.list(viewScene_t::outlineItem);
  EXPECT_EQ(outline.front().args, (std::vector<double>{0, 0, 0, 1}));
  EXPECT_FLOAT_EQ(float(s.list(viewScene_t::gridItem).front().args[0]), 0.55f);
  EXPECT_EQ(s.list(viewScene_t::rulerItem).front().args, (std::vector<double>{1, 1, 1, 1}));
  // COMPILE stores the calls without running them, so building the lists draws nothing.
  for (const glCall& c : s.gl.named("glNewList")) EXPECT_EQ(c.args[1], qvgl::COMPILE);
}

TEST(viewScene, StylesBoxesAndCameraStartAsTheirDefaults) {
  const viewScene_t scene(viewfix::kShippedTable);
  EXPECT_TRUE(scene.styles[viewScene_t::tableStyle].shown);
  // The build box is the one style hidden at the start; a test that wants it drawn has to switch
  // it on.
  EXPECT_FALSE(scene.styles[viewScene_t::buildBoxStyle].shown);
  EXPECT_TRUE(scene.styles[viewScene_t::gridStyle].shown);
  EXPECT_TRUE(scene.styles[viewScene_t::rulerStyle].shown);
  EXPECT_TRUE(scene.slabBox.minCorner().equals({0, 0, -5}));
  EXPECT_TRUE(scene.slabBox.maxCorner().equals({205, 254, 0}));
  EXPECT_TRUE(scene.buildVolume.maxCorner().equals({205, 254, 135}));
}

TEST(viewScene, SlabIsSixOutwardQuadsWithItsTopBelowTheTable) {
  compiledScene s(0, 10, 10);
  const std::vector<glCall> slab = s.list(viewScene_t::slabItem);
  // The scene's slab box reaches z = 0, but the drawn top stops at -0.168. This keeps the face off
  // the plane z = 0, where the table's outline has lines.
  expectOutwardBox(quads(slab), {0, 0, -5}, {205, 254, -0.168});
  EXPECT_EQ(named(slab, "glBegin").front().args[0], qvgl::QUADS);
}

TEST(viewScene, DrawSolidBoxFacesComeInTheirOrder) {
  qvtest::glRecorder gl;
  const qvgl::scopedCurrent current(gl);
  // Three different edge lengths make a mix-up of axes show in the corner check.
  drawSolidBox({1, 2, 3}, {0, 0, 0});
  const std::vector<quadFace> faces = quads(gl.calls);
  ASSERT_EQ(faces.size(), 6u);
  const vec3d_t order[6] = {{0, -1, 0}, {0, 1, 0}, {-1, 0, 0}, {1, 0, 0}, {0, 0, 1}, {0, 0, -1}};
  for (int i = 0; i < 6; ++i) EXPECT_TRUE(faces[size_t(i)].normal.equals(order[i])) << i;
  expectOutwardBox(faces, {0, 0, 0}, {1, 2, 3});
}

TEST(viewScene, OutlineHasBothBoxOutlinesAndFourRimBoxes) {
  compiledScene s(0, 10, 10);
  const std::vector<glCall> outline = s.list(viewScene_t::outlineItem);
  // Line vertices of the two outlines: every one on a corner of its box.
  std::vector<vec3d_t> lineVertices;
  bool inLines = false;
  for (const glCall& c : outline) {
    // The rim's quads are in the same list, so only vertices under another primitive count as
    // outline vertices.
    if (c.name == "glBegin") inLines = c.args[0] != qvgl::QUADS;
    if (c.name == "glVertex3d" && inLines) lineVertices.push_back(at(c));
  }
  int onTable = 0, onRim = 0;
  for (const vec3d_t& v : lineVertices) {
    // The table's corners and those of the rim, 5 mm further out on each side, have no point in
    // common. No vertex is counted twice, so a sum equal to the total proves that each one lies on
    // a corner.
    if ((v.x == 0 || v.x == 205) && (v.y == 0 || v.y == 254)) ++onTable;
    if ((v.x == -5 || v.x == 210) && (v.y == -5 || v.y == 259)) ++onRim;
    EXPECT_TRUE(v.z == -5 || v.z == 0);
  }
  EXPECT_EQ(onTable + onRim, int(lineVertices.size()));
  EXPECT_EQ(onTable, onRim);
  // The rim in the table colour: four boxes of six quads.
  const std::vector<glCall> colours = named(outline, "glColor4fv");
  ASSERT_EQ(colours.size(), 2u);
  EXPECT_FLOAT_EQ(float(colours[1].args[0]), 0.75f);
  const std::vector<quadFace> faces = quads(outline);
  ASSERT_EQ(faces.size(), 24u);
  // Left, front, right and back strip. Each runs the full outer length, so neighbours overlap in a
  // 5 × 5 mm square at the corners.
  const vec3d_t rims[4][2] = {{{-5, -5, -5}, {0, 259, 0}},
                              {{-5, -5, -5}, {210, 0, 0}},
                              {{205, -5, -5}, {210, 259, 0}},
                              {{-5, 254, -5}, {210, 259, 0}}};
  // Box b owns faces 6b to 6b + 5, for example 12 to 17 for the right strip.
  for (int b = 0; b < 4; ++b)
    expectOutwardBox({faces.begin() + 6 * b, faces.begin() + 6 * b + 6}, rims[b][0], rims[b][1]);
}

TEST(viewScene, GridOfTenMillimetresAxesAndGlyphs) {
  compiledScene s(0, 10, 10);
  const std::vector<glCall> grid = s.list(viewScene_t::gridItem);
  std::vector<double> xs, ys;
  // The grid lines are the first glBegin's vertex pairs.
  size_t i = 0;
  while (grid[i].name != "glBegin") ++i;
  // Steps over glBegin, then takes two vertices per line until another call follows. The vertices
  // must come in pairs, as grid[i + 1] is read without a check.
  for (++i; grid[i].name == "glVertex3d"; i += 2) {
    const vec3d_t a = at(grid[i]), b = at(grid[i + 1]);
    // Equal x means a line along y, which marks an x position; otherwise the line marks a y
    // position.
    if (a.x == b.x) {
      EXPECT_EQ(a.y, 0);
      EXPECT_EQ(b.y, 254);
      xs.push_back(a.x);
    } else {
      EXPECT_EQ(a.x, 0);
      EXPECT_EQ(b.x, 205);
      ys.push_back(a.y);
    }
  }
  // 205 / 10 = 20.5 gives 20 lines and 254 / 10 = 25.4 gives 25. There is no line at 0.
  ASSERT_EQ(xs.size(), 20u);  // 10 … 200
  ASSERT_EQ(ys.size(), 25u);  // 10 … 250
  EXPECT_EQ(xs.front(), 10);
  EXPECT_EQ(xs.back(), 200);
  EXPECT_EQ(ys.back(), 250);

  const std::vector<glCall> colours = named(grid, "glColor4fv");
  ASSERT_EQ(colours.size(), 7u);  // the grid's, then the three axes, then the three glyphs
  EXPECT_EQ(colours[1].args, (std::vector<double>{1, 0, 0, 1}));
  EXPECT_EQ(colours[2].args, (std::vector<double>{0, 1, 0, 1}));
  EXPECT_EQ(colours[3].args, (std::vector<double>{0, 0, 1, 1}));
  const std::vector<glCall> widths = named(grid, "glLineWidth");
  ASSERT_EQ(widths.size(), 3u);
  EXPECT_EQ(widths[1].args[0], 2.5);
  // GL keeps the line width between calls, so the return to 1 stops the axes' 2.5 from reaching
  // later lines.
  EXPECT_EQ(widths[2].args[0], 1);

  const std::vector<glCall> raster = named(grid, "glRasterPos3d");
  const std::vector<glCall> glyphs = named(grid, "glCallList");
  ASSERT_EQ(raster.size(), 3u);
  ASSERT_EQ(glyphs.size(), 3u);
  EXPECT_TRUE(at(raster[0]).equals({21, 0, 0}));
  EXPECT_TRUE(at(raster[1]).equals({0, 21, 0}));
  EXPECT_TRUE(at(raster[2]).equals({0, 0, 21}));
  for (int k = 0; k < 3; ++k) EXPECT_EQ(glyphs[size_t(k)].args[0], firstAxisGlyphList + k);
  EXPECT_EQ(named(grid, "glListBase").front().args[0], 0);
  // The list runs at each draw, so a push without its pop would fill GL's attribute stack after
  // some frames.
  EXPECT_EQ(named(grid, "glPushAttrib").size(), 1u);
  EXPECT_EQ(named(grid, "glPopAttrib").size(), 1u);
}

TEST(viewScene, RulerLabelsByUnitsAndStep) {
  // Units 0 label in millimetres, 1 in inches. A step of 50 mm has no fraction, so 50 / 25.4 =
  // 1.97 is rounded to "2"; with a step of 12.7 mm the labels keep one decimal and start 0.0, 0.5.
  struct labelCase {
    int units;
    double step;
    std::vector<std::string> xLabels;  // the first few along x
    std::string firstY;
  } cases[] = {
      {0, 10, {"0", "10", "20", "30"}, "10"},
      {1, 12.7, {"0.0", "0.5", "1.0", "1.5"}, "0.5"},
      // The fraction is the step's in mm: 25.4 has one, so inch labels keep their decimal.
      {1, 25.4, {"0.0", "1.0", "2.0", "3.0"}, "1.0"},
      {1, 50, {"0", "2", "4", "6"}, "2"},
      {0, 12.5, {"0.0", "12.5", "25.0", "37.5"}, "12.5"},
  };
  for (const labelCase& c : cases) {
    compiledScene s(c.units, c.step, c.step);
    const std::vector<glCall> ruler = s.list(viewScene_t::rulerItem);
    const std::vector<glCall> texts = named(ruler, "glCallLists");
    const std::vector<glCall> moves = named(ruler, "glTranslated");
    ASSERT_EQ(texts.size(), moves.size());
    // The x labels include the one at 0: for a step of 10 that makes 21 along x and 25 along y.
    // They are drawn first, so index alongX is the first y label.
    const size_t alongX = size_t(std::floor(205 / c.step)) + 1;
    const size_t alongY = size_t(std::floor(254 / c.step));
    ASSERT_EQ(texts.size(), alongX + alongY) << c.step;
    for (size_t k = 0; k < c.xLabels.size(); ++k) EXPECT_EQ(texts[k].text, c.xLabels[k]);
    EXPECT_EQ(texts[alongX].text, c.firstY);
    // x labels at (x, 0, 1) mm under the scale of 4; no label at y = 0.
    EXPECT_DOUBLE_EQ(moves[1].args[0] * 4, c.step);
    EXPECT_EQ(moves[1].args[2], 0.25);
    EXPECT_EQ(moves[alongX].args[0], 0);
    EXPECT_DOUBLE_EQ(moves[alongX].args[1] * 4, c.step);
  }
  compiledScene s(0, 10, 10);
  const std::vector<glCall> ruler = s.list(viewScene_t::rulerItem);
  // 4 - 46 wraps as GL's unsigned list base does, so that base + '0' is list 6.
  EXPECT_EQ(named(ruler, "glListBase").front().args[0], double(unsigned(firstOutlineGlyphList - 46)));
  EXPECT_EQ(named(ruler, "glScaled").front().args, (std::vector<double>{4, 4, 4}));
  EXPECT_EQ(rulerLabel(7, 10, 1), "7");
  EXPECT_EQ(rulerLabel(12.7 * 3, 12.7, 25.4), "1.5");
}

TEST(viewScene, AStepOfZeroOrLessLeavesOutThatAxis) {
  // A step of 0 would never move a loop forward and a negative one would move it away from the far
  // edge, so both must be caught before any line is placed.
  compiledScene none(0, 0, -3);
  const std::vector<glCall> grid = none.list(viewScene_t::gridItem);
  // Only the three axes have vertices left.
  EXPECT_EQ(named(grid, "glVertex3d").size(), 6u);
  // The label at x = 0 goes too, although it does not depend on the step.
  EXPECT_TRUE(named(none.list(viewScene_t::rulerItem), "glCallLists").empty());

  compiledScene onlyY(0, 0, 50);
  EXPECT_EQ(named(onlyY.list(viewScene_t::rulerItem), "glCallLists").size(), 5u);  // 50 … 250
}

TEST(viewScene, BuildBoxListOutlinesTheBuildVolume) {
  compiledScene s(0, 10, 10);
  const std::vector<glCall> box = s.list(viewScene_t::buildBoxItem);
  for (const glCall& c : named(box, "glVertex3d")) {
    EXPECT_TRUE(c.args[0] == 0 || c.args[0] == 205);
    EXPECT_TRUE(c.args[1] == 0 || c.args[1] == 254);
    EXPECT_TRUE(c.args[2] == 0 || c.args[2] == 135);
  }
  // Without this check an empty list would pass, since the loop above would test nothing.
  EXPECT_FALSE(named(box, "glVertex3d").empty());
}

// Records one draw on a fresh recorder and returns the list numbers in call order. The lists need
// ids but no contents, as only the calls to them are read.
std::vector<double> drawnLists(const viewScene_t& scene, const viewCamera_t& camera) {
  qvtest::glRecorder gl;
  const qvgl::scopedCurrent current(gl);
  scene.draw(camera);
  std::vector<double> out;
  for (const glCall& c : gl.named("glCallList")) out.push_back(c.args[0]);
  return out;
}

TEST(viewScene, DrawOrderAndTheSlabSkippedFromBelow) {
  headlessView v;
  viewScene_t& scene = v.core.scene();
  int counter = 0;
  scene.allocateListIds(counter);  // slab 1, build box 2, outline 3, grid 4, ruler 5
  scene.styles[viewScene_t::buildBoxStyle].shown = true;
  v.core.setViewPreset(0, false);
  EXPECT_TRUE(scene.tableTopFacesEye(v.core.camera()));
  // The build box comes last although its number is 2: the order of drawing is not the order of
  // allocation.
  EXPECT_EQ(drawnLists(scene, v.core.camera()), (std::vector<double>{1, 3, 4, 5, 2}));
  v.core.setViewPreset(1, false);
  EXPECT_FALSE(scene.tableTopFacesEye(v.core.camera()));
  EXPECT_EQ(drawnLists(scene, v.core.camera()), (std::vector<double>{3, 4, 5, 2}));
  // With all styles off the outline disappears as well.
  for (sceneItemStyle_t& style : scene.styles) style.shown = false;
  EXPECT_TRUE(drawnLists(scene, v.core.camera()).empty());
}

TEST(viewScene, VerticalViewHoldsForTopAndBottomOnly) {
  for (int kind = 0; kind <= 6; ++kind) {
    // A new view for each kind keeps one preset from influencing the next.
    headlessView v;
    v.core.setViewPreset(kind, false);
    EXPECT_EQ(v.core.scene().isVerticalView(), kind <= 1) << kind;
  }
  headlessView v;
  v.core.setViewPreset(0, false);
  transform3d_t& camera = v.core.scene().cameraTransform;
  // The camera is both target and operand here, so multiply has to work in place. A tilt of 1e-9
  // already ends the vertical view, so any tolerance must be smaller than that.
  camera.multiply(camera, transform3d_t::rotation({1e-9, 0, 0}));
  EXPECT_FALSE(v.core.scene().isVerticalView());
}

}  // namespace
