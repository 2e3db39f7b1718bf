// The window drawn by Mesa under Xvfb: colours at projected points, the set-up failure, the
// glyph lists, peeling cuts over the models in straight views, screenshots.

#include <gtest/gtest.h>

#include "cameraTools.h"
#include "fontLists.h"
#include "peelingCut.h"
#include "screenshots.h"
#include "viewWindowFakes.h"

#include <QColor>
#include <QOpenGLContext>
#include <cstring>

using namespace viewwin;
using qvtest::glCall;

namespace {

// Alpha is dropped, so the result is opaque and can be compared with pixels read from a picture.
QColor colourOf(const rgbaColor_t& c) { return QColor::fromRgbF(c.red, c.green, c.blue); }

// Every channel must lie within the tolerance, bounds included; alpha is not looked at. One
// channel further off is enough to make two colours differ.
bool near(QColor a, QColor b, int tolerance = 40) {
  return std::abs(a.red() - b.red()) <= tolerance && std::abs(a.green() - b.green()) <= tolerance &&
         std::abs(a.blue() - b.blue()) <= tolerance;
}

// A dark blue background, so that lit faces (white where the light shines back) stand out.
const rgbaColor_t kBackground{0.1f, 0.1f, 0.3f, 1};

struct colourCase_t {
  const char* what;
  vec3d_t world;
  enum { background, table, model } expected;
};

// The background and table colours come from the view itself, so a test may change the settings
// first. The picture must be a frame painted with the present camera, because pixelOf projects
// through the view as it is now.
void expectColours(shownView_t& v, const QImage& picture, const std::vector<colourCase_t>& cases) {
  const QColor background = colourOf(v.view->backgroundColour());
  const QColor table = colourOf(v.view->core().scene().styles[viewScene_t::tableStyle].colour);
  for (const colourCase_t& c : cases) {
    const QPoint p = pixelOf(*v.view, c.world);
    // A failed assertion leaves only this helper: the remaining cases are skipped, but the calling
    // test goes on.
    ASSERT_TRUE(picture.rect().contains(p)) << c.what;
    const QColor got = picture.pixelColor(p);
    switch (c.expected) {
      case colourCase_t::background:
        // The background is flat, so only rounding is allowed for: 0.1 * 255 = 25.5 may be read
        // back as 25 or 26.
        EXPECT_TRUE(near(got, background, 2)) << c.what << " " << got.name().toStdString();
        break;
      case colourCase_t::table:
        EXPECT_TRUE(near(got, table)) << c.what << " " << got.name().toStdString();
        break;
      case colourCase_t::model:
        // A lit face has no single expected colour, so it is recognised by exclusion: some channel
        // must be more than 60 from the background and some channel more than 30 from the table.
        EXPECT_FALSE(near(got, background, 60) || near(got, table, 30))
            << c.what << " " << got.name().toStdString();
        break;
    }
  }
}

}  // namespace

TEST(viewWindowPaint, ACubeInThePerspectivePresetShowsBackgroundTableAndModel) {
  shownView_t v;
  v.host.config.backgroundColor.value = kBackground;
  // The changed setting reaches the view only through this call, so it comes before the frame is
  // taken.
  v.view->applyViewConfig();
  v.addCube(kCubeCorner, 20);
  v.view->onDocumentLoaded(true);
  const QImage picture = v.frame();
  qvtest::saveScreenshot(v.view.get(), "view-perspective");
  // No preset is chosen in this test; the perspective view is the one that loading the document
  // leaves.
  EXPECT_EQ(v.view->core().camera().presetKind, viewCamera_t::perspectiveView);
  expectColours(v, picture,
                {{"cube top", {102.5, 127, 20}, colourCase_t::model},
                 {"cube front face", {102.5, 117, 10}, colourCase_t::model},
                 {"table near the front-left corner", {15, 15, 0}, colourCase_t::table},
                 {"table behind the cube", {150, 210, 0}, colourCase_t::table},
                 {"beyond the table's back edge", {20, 300, 0}, colourCase_t::background},
                 {"left of the table", {-60, 10, 0}, colourCase_t::background}});
}

TEST(viewWindowPaint, TheTopPresetAndAFreeRotationShowTheSameColoursWhereTheyProject) {
  shownView_t v;
  v.host.config.backgroundColor.value = kBackground;
  v.view->applyViewConfig();
  v.addCube(kCubeCorner, 20);
  v.view->onDocumentLoaded(true);
  v.view->core().setViewPreset(viewCamera_t::topView, true);
  QImage picture = v.frame();
  expectColours(v, picture,
                {{"cube top from above", {102.5, 127, 20}, colourCase_t::model},
                 {"table left of the cube", {30, 130, 0}, colourCase_t::table},
                 {"table right of the cube", {170, 70, 0}, colourCase_t::table},
                 {"left of the table", {-40, 130, 0}, colourCase_t::background}});

  // A middle-button drag turns the camera freely.
  const transform3d_t before = v.view->core().scene().cameraTransform;
  // Moves name no changed button and carry the middle button in the held mask; the release names
  // the button and holds none. The drag ends 80 pixels right of and 70 above the press.
  v.mouse(QEvent::MouseButtonPress, {320, 240}, Qt::MiddleButton, Qt::MiddleButton);
  v.mouse(QEvent::MouseMove, {360, 200}, Qt::NoButton, Qt::MiddleButton);
  v.mouse(QEvent::MouseMove, {400, 170}, Qt::NoButton, Qt::MiddleButton);
  v.mouse(QEvent::MouseButtonRelease, {400, 170}, Qt::MiddleButton, Qt::NoButton);
  EXPECT_EQ(v.view->core().camera().presetKind, viewCamera_t::freeView);
  // Only the matrices are compared, bit by bit, since a transform also caches its inverse, which
  // may change without any turn.
  EXPECT_NE(std::memcmp(&v.view->core().scene().cameraTransform.matrix(), &before.matrix(), sizeof(matrix4d_t)), 0);
  // The points now project through the turned camera, so the earlier picture no longer fits them.
  picture = v.frame();
  expectColours(v, picture,
                {{"cube top after turning", {102.5, 127, 20}, colourCase_t::model},
                 {"table corner after turning", {30, 230, 0}, colourCase_t::table}});
}

TEST(viewWindowPaint, NoContextForFixedFunctionDrawingShowsTheErrorAndCreatesNoWindow) {
  // The check is replaced before the view is built, because set-up runs while shownView_t is
  // constructed. It is put back before the first assertion, so that a failing one can't leave it
  // in place for later tests.
  CQVViewView::setContextCheck([](QOpenGLWidget&) { return false; });
  shownView_t v;
  CQVViewView::setContextCheck(nullptr);
  ASSERT_EQ(v.presenter.boxes.size(), 1u);
  EXPECT_EQ(v.presenter.boxes[0].text, L"Error initializing OpenGL.");
  EXPECT_EQ(v.presenter.boxes[0].type, MB_ICONSTOP);
  EXPECT_FALSE(v.view->isCreated());
}

TEST(viewWindowPaint, CreationNumbersGlyphsSceneListsAndOneSpare) {
  shownView_t v;
  ASSERT_TRUE(v.view->isCreated());
  // Numbers run on without gaps: 3 axis glyphs take 1 to 3, 12 outline glyphs 4 to 15, the scene's
  // items 16 to 20, the spare one 21, so 22 is next.
  EXPECT_EQ(firstAxisGlyphList, 1);
  EXPECT_EQ(firstOutlineGlyphList, 4);
  // Starting values outside the expected range: with no items at all they would stay and fail the
  // checks below.
  int lowest = 1000, highest = 0;
  for (const sceneItemList_t& item : v.view->core().scene().items) {
    lowest = std::min(lowest, item.list);
    highest = std::max(highest, item.list);
  }
  EXPECT_EQ(lowest, 16);
  EXPECT_EQ(highest, 20);
  EXPECT_EQ(v.view->nextListNumber(), 22);
}

TEST(viewWindowPaint, GlyphListsAreBitmapsForTheAxesAndFilledOutlinesThatAdvance) {
  windowRecorder_t gl;
  const qvgl::scopedCurrent current(gl);
  // Starting at 7 rather than 1 shows that the numbering follows the argument: 7 + 3 axis lists +
  // 12 outline lists = 22.
  int next = 7;
  createFontLists(next, gl, gl);
  EXPECT_EQ(next, 22);
  EXPECT_EQ(firstAxisGlyphList, 7);
  EXPECT_EQ(firstOutlineGlyphList, 10);
  ASSERT_EQ(gl.bitmaps.size(), 3u);
  for (const auto& b : gl.bitmaps) {
    EXPECT_GT(b.xMove, 0);
    EXPECT_LE(b.height, kAxisGlyphPixels + 4);
    // At least one byte must be non-zero, so a blank bitmap fails; so does one without any bytes,
    // where both counts are 0.
    EXPECT_NE(std::count(b.bits.begin(), b.bits.end(), 0), long(b.bits.size())) << "ink";
  }
  // Each outline list: triangles inside one em, then the move by the advance.
  std::vector<glCall> list;
  int lists = 0;
  for (const auto& c : gl.calls) {
    // Each list is gathered afresh from its glNewList, so calls made between lists are dropped and
    // list[0] always holds the list's number.
    if (c.name == "glNewList") list.clear();
    list.push_back(c);
    // Lists 7 to 9 are the axis bitmaps, checked above; only complete outline lists go on.
    if (c.name != "glEndList" || list[0].args[0] < 10) continue;
    ++lists;
    // List 10 is '.', 11 is '/', 12 is '0' and so on up to 21, which is '9'.
    const char glyph = char('.' + int(list[0].args[0]) - 10);
    ASSERT_GE(list.size(), 4u) << glyph;
    EXPECT_EQ(list[list.size() - 2].name, "glTranslated") << glyph;
    // The last call before glEndList moves the origin to where the next glyph starts; its x is the
    // advance, in ems.
    const double advance = list[list.size() - 2].args[0];
    EXPECT_GT(advance, 0.2) << glyph;
    EXPECT_LT(advance, 0.8) << glyph;
    int vertices = 0;
    for (const auto& v : list)
      if (v.name == "glVertex3d") {
        ++vertices;
        EXPECT_GE(v.args[0], -0.05) << glyph;
        EXPECT_LE(v.args[0], advance + 0.05) << glyph;
        // Glyphs may dip below the baseline, as a slash can, but must not rise above one em.
        EXPECT_GE(v.args[1], -0.3) << glyph;
        EXPECT_LE(v.args[1], 1.0) << glyph;
      }
    EXPECT_GE(vertices, 3) << glyph;
  }
  // Without this count, a recording with no outline lists would pass the loop unchecked.
  EXPECT_EQ(lists, 12);
}

namespace {

// Whether the cuts were drawn between a glDisable and a glEnable of the depth test.
bool cutsDrawnWithoutDepthTest(const std::vector<glCall>& calls) {
  // Follows the latest switch of the depth test up to the first blending; a recording that never
  // touches it counts as depth-tested.
  bool depthOff = false;
  for (const glCall& c : calls) {
    if (c.name == "glDisable" && c.args[0] == qvgl::DEPTH_TEST) depthOff = true;
    if (c.name == "glEnable" && c.args[0] == qvgl::DEPTH_TEST) depthOff = false;
    // The cuts are the only translucent things: their drawing starts by blending.
    if (c.name == "glEnable" && c.args[0] == qvgl::BLEND) return depthOff;
  }
  // The failure is added here because the false returned below would otherwise satisfy the views
  // that expect depth-tested cuts.
  ADD_FAILURE() << "no cut drawn";
  return false;
}

}  // namespace

TEST(viewWindowPaint, PeelingCutsDrawWithoutDepthTestOnlyInStraightViewsAlongZ) {
  windowRecorder_t gl;
  shownView_t v(gl.target());
  v.addCube(kCubeCorner, 20);
  // The three points span the upright plane y = 127 through the middle of the cube, from the table
  // to the cube's top; looking along z it is seen edge-on.
  v.document.models.addCut(qvPeelingCut3D({92.5, 127, 0}, {92.5, 127, 20}, {112.5, 127, 20}));
  v.view->onDocumentLoaded(true);
  struct {
    const char* what;
    int preset;
    bool depthOff;
  } cases[] = {{"top", viewCamera_t::topView, true},
               {"bottom", viewCamera_t::bottomView, true},
               {"front", viewCamera_t::frontView, false},
               {"left", viewCamera_t::leftView, false},
               {"perspective", viewCamera_t::perspectiveView, false}};
  for (const auto& c : cases) {
    v.view->core().setViewPreset(c.preset, false);
    // Cleared just before painting, since the helper answers from the first blending it meets and
    // would otherwise judge the previous view's frame.
    gl.calls.clear();
    v.frame();
    EXPECT_EQ(cutsDrawnWithoutDepthTest(gl.calls), c.depthOff) << c.what;
  }
  // Turned a little away from straight down: depth-tested again.
  v.view->core().setViewPreset(viewCamera_t::topView, false);
  v.frame();
  // The cast is unchecked and relies on rotateCameraTool naming a qvRotateCamera_t. A turn of 0.01
  // is enough to end the straight view.
  static_cast<qvRotateCamera_t&>(v.view->tool(rotateCameraTool)).rotateAboutPivot(0, 0, 0.01, 0);
  gl.calls.clear();
  v.frame();
  EXPECT_FALSE(cutsDrawnWithoutDepthTest(gl.calls)) << "after a free rotation";
}

TEST(viewWindowPaint, ScreenshotsOfTheTopViewWithACutAndOfTheWireframe) {
  shownView_t v;
  v.addCube(kCubeCorner, 20);
  v.addCube({40, 60, 0}, 30);
  // The cut follows y = x + 25, so it enters the first cube at (92.5, 117.5) and leaves it at
  // (112, 137), almost corner to corner. It overhangs on both sides and stands 5 mm above the top.
  v.document.models.addCut(qvPeelingCut3D({85, 110, 0}, {85, 110, 25}, {120, 145, 25}));
  v.view->onDocumentLoaded(true);
  v.view->core().setViewPreset(viewCamera_t::topView, true);
  v.frame();
  EXPECT_FALSE(qvtest::saveScreenshot(v.view.get(), "view-top").empty());

  v.host.config.showSolid.value = false;
  v.host.config.showWireframe.value = true;
  v.view->applyViewConfig();
  v.view->core().setViewPreset(viewCamera_t::perspectiveView, true);
  const QImage picture = v.frame();
  EXPECT_FALSE(qvtest::saveScreenshot(v.view.get(), "view-wireframe").empty());
  // Inside the cube's top face, away from its edges and diagonals, the table shows through:
  // no faces are filled.
  const QColor table = colourOf(v.view->core().scene().styles[viewScene_t::tableStyle].colour);
  // The top spans 92.5 to 112.5 in x and 117 to 137 in y. At x = 97 its diagonals pass y = 121.5
  // and 132.5 and the cut y = 122, so y = 128 is clear of them all.
  EXPECT_TRUE(near(picture.pixelColor(pixelOf(*v.view, {97, 128, 20})), table, 30));
}
