/*
 * Compiles the table, grid, ruler and build volume into OpenGL display lists and replays them when
 * draw is called. After construction, allocateListIds must run before buildDisplayLists, which
 * bakes the colours, grid steps and glyph list numbers into the lists; a change to these shows
 * only after a rebuild. The shown flags are read by draw itself and take effect at once. The
 * camera matrix stays outside the lists and serves the two view tests.
 */
#include "viewScene.h"

#include "boxEdges.h"
#include "glInterface.h"
#include "placement.h"
#include "solidBox.h"
#include "viewCamera.h"

#include <cmath>
#include <cstdio>
#include <string>

namespace {

constexpr rgbaColor_t kBlack{0, 0, 0, 1};
constexpr rgbaColor_t kRed{1, 0, 0, 1};
constexpr rgbaColor_t kGreen{0, 1, 0, 1};
constexpr rgbaColor_t kBlue{0, 0, 1, 1};
constexpr double kInch = 25.4;
// Outline glyph lists start at character '.'.
constexpr int kFirstOutlineCharacter = 46;

}  // namespace

// Adding 0.5 before the cut to int rounds values of 0 and up: 20 at step 10 and unit 1 gives
// int(20.5), "20". A step of 12.7 has a fraction, so 25.4 at unit 25.4 gives "1.0".
std::string rulerLabel(double value, double step, double unit) {
  char text[64];
  const double fraction = step - std::trunc(step);
  if (fraction > 0)
    std::snprintf(text, sizeof text, "%.1f", value / unit);
  else
    std::snprintf(text, sizeof text, "%d", int(value / unit + 0.5));
  return text;
}

viewScene_t::viewScene_t(const vec3d_t& size) : tableSize(size) {
  for (sceneItemList_t& item : items) item.colour = kBlack;
  slabBox = box3d_t::fromCorners({0, 0, kSlabBottom}, {size.x, size.y, 0});
  buildVolume = box3d_t::fromCorners({0, 0, 0}, size);
  cameraTransform = transform3d_t(perspectivePresetMatrix(slabBox.sum / 2, {0, 0, 0}));
  styles[tableStyle] = {{0.75f, 0.75f, 0.75f, 1}, true};
  styles[buildBoxStyle] = {{0, 0, 0, 1}, false};
  styles[gridStyle] = {{0.55f, 0.55f, 0.55f, 1}, true};
  styles[rulerStyle] = {{1, 1, 1, 1}, true};
  cameraChanged = true;
}

// Numbers follow the order of this loop, not of the enum: a counter at 10 gives slab 11, build box
// 12, outline 13, grid 14 and ruler 15, and is left at 15.
void viewScene_t::allocateListIds(int& counter) {
  for (int item : {slabItem, buildBoxItem, outlineItem, gridItem, rulerItem})
    items[item].list = ++counter;
  items[slabItem].colour = styles[tableStyle].colour;
  items[buildBoxItem].colour = styles[buildBoxStyle].colour;
  items[outlineItem].colour = kBlack;
  items[gridItem].colour = styles[gridStyle].colour;
  items[rulerItem].colour = styles[rulerStyle].colour;
}

void viewScene_t::buildDisplayLists(int units, double stepX, double stepY) const {
  qvgl::glInterface_t& gl = qvgl::current();
  auto compile = [&](int item, auto body) {
    gl.newList(unsigned(items[item].list), qvgl::COMPILE);
    gl.color4fv(items[item].colour.data());
    body();
    gl.endList();
  };
  compile(slabItem, [&] { compileSlab(); });
  compile(outlineItem, [&] { compileOutline(); });
  compile(gridItem, [&] { compileGrid(stepX, stepY); });
  compile(rulerItem, [&] { compileRuler(units == 0 ? 1.0 : kInch, stepX, stepY); });
  compile(buildBoxItem, [&] { compileBuildBox(); });
}

void viewScene_t::compileSlab() const {
  drawSolidBox({0, 0, kSlabBottom}, {tableSize.x, tableSize.y, kSlabTop});
}

void viewScene_t::compileOutline() const {
  const double X = tableSize.x, Y = tableSize.y;
  drawBoxEdges(nullptr, {0, 0, kSlabBottom}, {X, Y, 0});
  drawBoxEdges(nullptr, {-kRim, -kRim, kSlabBottom}, {X + kRim, Y + kRim, 0});
  qvgl::current().color4fv(styles[tableStyle].colour.data());
  drawSolidBox({-kRim, -kRim, kSlabBottom}, {0, Y + kRim, 0});
  drawSolidBox({-kRim, -kRim, kSlabBottom}, {X + kRim, 0, 0});
  drawSolidBox({X, -kRim, kSlabBottom}, {X + kRim, Y + kRim, 0});
  drawSolidBox({-kRim, Y, kSlabBottom}, {X + kRim, Y + kRim, 0});
}

void viewScene_t::compileGrid(double stepX, double stepY) const {
  qvgl::glInterface_t& gl = qvgl::current();
  const double X = tableSize.x, Y = tableSize.y;
  gl.lineWidth(1);
  gl.begin(qvgl::LINES);
  // With a step of 0 the loop would never end, hence the test. Multiplying k by the step keeps
  // rounding errors from adding up.
  if (stepX > 0) {
    for (int k = 1; k * stepX <= X; ++k) {
      gl.vertex3d(k * stepX, 0, 0);
      gl.vertex3d(k * stepX, Y, 0);
    }
  }
  if (stepY > 0) {
    for (int k = 1; k * stepY <= Y; ++k) {
      gl.vertex3d(0, k * stepY, 0);
      gl.vertex3d(X, k * stepY, 0);
    }
  }
  gl.end();
  gl.lineWidth(2.5f);
  const rgbaColor_t* colours[3] = {&kRed, &kGreen, &kBlue};
  for (int axis = 0; axis < 3; ++axis) {
    gl.color4fv(colours[axis]->data());
    gl.begin(qvgl::LINES);
    gl.vertex3d(0, 0, 0);
    gl.vertex3d(axis == 0 ? kAxisLength : 0, axis == 1 ? kAxisLength : 0,
                axis == 2 ? kAxisLength : 0);
    gl.end();
  }
  gl.lineWidth(1);
  gl.pushAttrib(qvgl::LIST_BIT | qvgl::POLYGON_BIT);
  gl.listBase(0);
  for (int axis = 0; axis < 3; ++axis) {
    // The colour must come before rasterPos3d, which fixes the colour of the bitmap drawn at that
    // position.
    gl.color4fv(colours[axis]->data());
    gl.rasterPos3d(axis == 0 ? kAxisLabelAt : 0, axis == 1 ? kAxisLabelAt : 0,
                   axis == 2 ? kAxisLabelAt : 0);
    gl.callList(unsigned(firstAxisGlyphList + axis));
  }
  gl.popAttrib();
}

void viewScene_t::compileRuler(double unit, double stepX, double stepY) const {
  qvgl::glInterface_t& gl = qvgl::current();
  gl.pushAttrib(qvgl::LIST_BIT | qvgl::POLYGON_BIT);
  // callLists adds each byte to this base: with the first outline list at 100 the base is 54, so
  // '.' (46) calls list 100 and '0' (48) calls list 102.
  gl.listBase(unsigned(firstOutlineGlyphList - kFirstOutlineCharacter));
  gl.pushMatrix();
  // Glyphs are 4 times the size the outline lists give them.
  gl.scaled(4, 4, 4);
  auto label = [&](double x, double y, double value, double step) {
    gl.pushMatrix();
    // Dividing by 4 cancels the scale for the position: x = 50 becomes 12.5 and lands at 50 again,
    // while z ends at 1.
    gl.translated(x / 4, y / 4, 0.25);
    const std::string text = rulerLabel(value, step, unit);
    gl.callLists(int(text.size()), qvgl::UNSIGNED_BYTE, text.data());
    gl.popMatrix();
  };
  if (stepX > 0)
    for (int k = 0; k * stepX <= tableSize.x; ++k) label(k * stepX, 0, k * stepX, stepX);
  if (stepY > 0)
    for (int k = 1; k * stepY <= tableSize.y; ++k) label(0, k * stepY, k * stepY, stepY);
  gl.popMatrix();
  gl.popAttrib();
}

void viewScene_t::compileBuildBox() const {
  drawBoxEdges(nullptr, buildVolume.minCorner(), buildVolume.maxCorner());
}

void viewScene_t::draw(const viewCamera_t& camera) const {
  qvgl::glInterface_t& gl = qvgl::current();
  if (styles[tableStyle].shown) {
    if (tableTopFacesEye(camera)) gl.callList(unsigned(items[slabItem].list));
    gl.callList(unsigned(items[outlineItem].list));
  }
  if (styles[gridStyle].shown) gl.callList(unsigned(items[gridItem].list));
  if (styles[rulerStyle].shown) gl.callList(unsigned(items[rulerItem].list));
  if (styles[buildBoxStyle].shown) gl.callList(unsigned(items[buildBoxItem].list));
}

bool viewScene_t::tableTopFacesEye(const viewCamera_t& camera) const {
  const matrix4d_t& m = cameraTransform.matrix();
  // Elements 12 to 14 over 15 are the image of the origin, and u is the image of the table's
  // upward direction. With t - eye = (0, 100, 0) and u = (0, -1, 0) the product is -100, so the
  // top faces the eye; edge-on gives 0 and counts as facing.
  const vec3d_t t = vec3d_t{m.m[12], m.m[13], m.m[14]} / m.m[15];
  const vec3d_t u = m.transformPoint({0, 0, 1}) - t;
  return u.dot(t - camera.eye) <= 0;
}

bool viewScene_t::isVerticalView() const {
  // The comparison is exact: a matrix whose rotations leave 1e-17 in element 8 does not pass.
  const matrix4d_t& m = cameraTransform.matrix();
  return m.m[8] == 0 && m.m[10] == 0 && std::fabs(m.m[9]) == 1;
}

// The leading :: is needed because this member hides the free function of the same name.
void viewScene_t::placeBesideModels(const qvModelsContainer& existing,
                                    qvVisEntity& toPlace) const {
  ::placeBesideModels(tableSize, existing, toPlace);
}
