/*
 * Checks how slice files are read into tool groups of line and arc segments, and how these are
 * drawn. Fixtures are written to a scratch folder and loaded; a successful load counts the layers
 * and shows the second one if there is one, which is why many fixtures begin with an empty layer.
 * Parsing another layer replaces the groups, and drawing walks them and issues OpenGL calls. The
 * drawing tests make a recorder the current OpenGL target before they call draw, then compare the
 * recorded calls.
 */
#include <gtest/gtest.h>

#include "glRecorder.h"
#include "longNameFileStream.h"
#include "quadSegm.h"
#include "testEnvironment.h"
#include "textEncoding.h"
#include "zsFile.h"
#include "zsViewer.h"

#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace {

constexpr double kZsViewerPi = 3.14159265358979323846;

std::wstring writeZsViewerFixture(const std::string& name, const std::string& text) {
  const std::filesystem::path path = qvtest::makeScratchDir("zsviewer") / name;
  // The temporary stream is destroyed at the end of this statement, which closes the file before
  // its path is handed out. Binary mode keeps the line breaks as single bytes.
  std::ofstream(path, std::ios::binary) << text;
  return qvplatform::wideFromUtf8(path.string());
}

// A header, then one "@ 500" block per layer body.
std::string zsViewerFile(const std::vector<std::string>& layers,
                         const std::string& header = "$ 0 1000 0 1000 0 500 500 100000 part\n") {
  // Each body must be empty or end in a line break, because the closing "#" is appended directly
  // and has to begin its own line. The final "$" line ends the model.
  std::string text = header;
  for (const std::string& body : layers) text += "@ 500\n" + body + "#\n\n";
  return text + "$\n";
}

// Gives null when the segment is of the other kind, so callers assert on the pointer before using
// it. A group or segment index out of range throws from at().
const zsViewer_t::lineSegment_t* zsViewerLineAt(const zsViewer_t& viewer, size_t group, size_t i) {
  return dynamic_cast<const zsViewer_t::lineSegment_t*>(viewer.groups.at(group).segments.at(i).get());
}
const zsViewer_t::arcSegment_t* zsViewerArcAt(const zsViewer_t& viewer, size_t group, size_t i) {
  return dynamic_cast<const zsViewer_t::arcSegment_t*>(viewer.groups.at(group).segments.at(i).get());
}

TEST(zsViewer, aOneLayerFileOpensOnNoLayerUntilOneIsEntered) {
  zsViewer_t viewer;
  viewer.load(writeZsViewerFixture("one.zs", zsViewerFile({"T 0\nP 1\nL 0 0 100 0 \n"})));
  EXPECT_EQ(viewer.layerCount(), 1);
  EXPECT_EQ(viewer.modelName(), L"part");
  EXPECT_EQ(viewer.currentLayer, 0);
  EXPECT_TRUE(viewer.groups.empty());
  viewer.parseLayer(1);
  EXPECT_EQ(viewer.currentLayer, 1);
  ASSERT_EQ(viewer.groups.size(), 1u);
  // Every point read with the pen down makes a segment, the first one running from where the pen
  // stood before. Two points therefore give two segments.
  EXPECT_EQ(viewer.groups[0].segments.size(), 2u);
}

TEST(zsViewer, layerNumbersOutsideTheFileKeepTheShownLayer) {
  zsViewer_t viewer;
  viewer.load(writeZsViewerFixture(
      "three.zs", zsViewerFile({"T 0\nP 1\nL 0 0 100 0 \n", "T 4\nP 1\nL 0 0 100 0 100 100 \n",
                                "T 5\n"})));
  ASSERT_EQ(viewer.layerCount(), 3);
  ASSERT_EQ(viewer.currentLayer, 2);
  // Layers are numbered from 1, so 0 and 4 are the nearest numbers outside a three-layer file. The
  // smallest int is the value from which not even 1 can be subtracted without overflow.
  for (int entered : {0, -1, 4, std::numeric_limits<int32_t>::min()}) {
    SCOPED_TRACE(entered);
    viewer.parseLayer(entered);
    EXPECT_EQ(viewer.currentLayer, 2);
    ASSERT_EQ(viewer.groups.size(), 1u);
    EXPECT_EQ(viewer.groups[0].tool, 4);
    EXPECT_EQ(viewer.groups[0].segments.size(), 3u);
  }
  viewer.parseLayer(3);
  ASSERT_EQ(viewer.groups.size(), 1u);
  // The tool record alone opens a group, so a layer with just "T 5" has one group without
  // segments. This also shows that 3, the last layer, is accepted.
  EXPECT_TRUE(viewer.groups[0].segments.empty());
}

// Of the two points read with the pen up only the last counts: the drawn line starts at (700,
// 800), which is (7, 8) in millimetres.
TEST(zsViewer, aPenUpPolylineOnlyMovesTheStartOfTheNextDrawnOne) {
  zsViewer_t viewer;
  viewer.load(writeZsViewerFixture(
      "penup.zs", zsViewerFile({"", "T 6\nP 0\nL 500 600 700 800 \nP 1\nL 900 1000 \n"})));
  ASSERT_EQ(viewer.groups.size(), 1u);
  ASSERT_EQ(viewer.groups[0].segments.size(), 1u);
  const auto* line = zsViewerLineAt(viewer, 0, 0);
  ASSERT_NE(line, nullptr);
  EXPECT_DOUBLE_EQ(line->from.x, 7.0);
  EXPECT_DOUBLE_EQ(line->from.y, 8.0);
  EXPECT_DOUBLE_EQ(line->to.x, 9.0);
  EXPECT_DOUBLE_EQ(line->to.y, 10.0);
}

// The record holds no centre, so the reader has to work it out from the pen position; a wrong pen
// position shifts the arc and everything drawn after it.
TEST(zsViewer, anArcStartsWhereThePenIsAndLeavesItAtItsEnd) {
  // From (10, 0), radius 1000 units, begin 0, sweep -90 degrees: the centre is
  // (10, 0) - 10 (cos 0, sin 0) = (0, 0) and the end (0, 0) + 10 (cos -90, sin -90) = (0, -10),
  // where the next line starts.
  zsViewer_t viewer;
  viewer.load(writeZsViewerFixture(
      "arc.zs", zsViewerFile({"", "T 0\nP 0\nL 1000 0\nP 1\n\nA 1000 0 -94371840\nL 0 -2000 \n"})));
  ASSERT_EQ(viewer.groups.size(), 1u);
  ASSERT_EQ(viewer.groups[0].segments.size(), 2u);
  const auto* arc = zsViewerArcAt(viewer, 0, 0);
  ASSERT_NE(arc, nullptr);
  EXPECT_NEAR(arc->centre.x, 0, 1e-12);
  EXPECT_NEAR(arc->centre.y, 0, 1e-12);
  EXPECT_DOUBLE_EQ(arc->radius, 10.0);
  EXPECT_DOUBLE_EQ(arc->beginAngle, 0.0);
  // Angles are kept in radians: -94371840 / 1048576 is -90 degrees, which is -π/2.
  EXPECT_NEAR(arc->sweep, -kZsViewerPi / 2, 1e-12);
  const auto* after = zsViewerLineAt(viewer, 0, 1);
  ASSERT_NE(after, nullptr);
  EXPECT_NEAR(after->from.x, 0, 1e-9);
  EXPECT_NEAR(after->from.y, -10, 1e-9);
}

// The "@" inside the name must neither count as a layer nor shift the start of the real ones. Tool
// 4 proves that the second block, and not the first, was opened as layer 2.
TEST(zsViewer, onlyAnAtThatBeginsALineStartsALayer) {
  zsViewer_t viewer;
  viewer.load(writeZsViewerFixture(
      "name.zs", zsViewerFile({"T 0\n", "T 4\n"}, "$ 0 1 0 1 0 1 500 100000 bracket@2\n")));
  EXPECT_EQ(viewer.modelName(), L"bracket@2");
  EXPECT_EQ(viewer.layerCount(), 2);
  ASSERT_EQ(viewer.groups.size(), 1u);
  EXPECT_EQ(viewer.groups[0].tool, 4);
}

// Names are read one byte to a character, so the byte E9 becomes U+00E9, although alone it would
// not be valid UTF-8. Underscores that the writer put in place of blanks are not turned back.
TEST(zsViewer, headerNamesAndTheDynamicTag) {
  struct headerCase_t {
    const char* header;
    const wchar_t* name;
  };
  const headerCase_t cases[] = {
      {"$ 0 1 0 1 0 1 500 100000 my_part_\n", L"my_part_"},
      // An empty name leaves a blank at the line's end: the layer's "@" is no name.
      {"$ 0 1 0 1 0 1 500 100000 \n", L""},
      {"$D 0 1 0 1 0 1 500 100000 dynamic\n", L""},
      {"$ -5 1 0 1 0 1 500 100000 caf\xe9\n", L"caf\u00e9"},
  };
  for (const headerCase_t& c : cases) {
    SCOPED_TRACE(c.header);
    zsViewer_t viewer;
    viewer.load(writeZsViewerFixture("header.zs", zsViewerFile({"T 0\n", "T 5\n"}, c.header)));
    EXPECT_EQ(viewer.modelName(), c.name);
    EXPECT_EQ(viewer.layerCount(), 2);
    EXPECT_EQ(viewer.currentLayer, 2);
  }
}

TEST(zsViewer, aFileThatCannotBeReadLeavesTheViewerEmpty) {
  const std::wstring file = writeZsViewerFixture("first.zs", zsViewerFile({"T 0\n", "T 4\nP 1\nL 0 0 1 1 \n"}));
  // A folder named like a ZS file opens as a stream of the largest size.
  const std::wstring folder = file.substr(0, file.rfind(L'/')) + L"/folder.zs";
  std::filesystem::create_directories(qvplatform::utf8FromWide(folder));
  for (const std::wstring& unreadable : {std::wstring(L"/nonexistent/folder/job.zs"), folder}) {
    zsViewer_t viewer;
    EXPECT_TRUE(viewer.load(file));
    ASSERT_EQ(viewer.groups.size(), 1u);
    // These two values are moved away from their defaults so that the failed load can be seen to
    // reset the view settings as well as the layers.
    viewer.fontScale = 3;
    viewer.settings[4].shown = 0;
    EXPECT_FALSE(viewer.load(unreadable));
    EXPECT_EQ(viewer.layerCount(), 0);
    EXPECT_EQ(viewer.currentLayer, 0);
    EXPECT_TRUE(viewer.groups.empty());
    EXPECT_EQ(viewer.fontScale, 1.0);
    EXPECT_EQ(viewer.settings[4].shown, 1);
    // With a layer count of 0 even layer 1 is out of range, so the call must leave the viewer
    // empty.
    viewer.parseLayer(1);
    EXPECT_EQ(viewer.currentLayer, 0);
  }
}

// A segment needs a group to go into, and only a tool record opens one. Whatever was read before
// the layer ends is kept, so the unknown tag "X" leaves the two segments before it and the "T"
// without a number leaves one.
TEST(zsViewer, aDrawnPointBeforeAnyToolEndsTheLayerAtItsNextNumber) {
  struct penCase_t {
    const char* body;
    size_t groups;
    size_t segments;  // of the last group
  };
  const penCase_t cases[] = {
      // A one-point polyline is only dropped; the reading goes on.
      {"P 1\nL 100 100\nT 0\nL 200 200 \n", 1, 1},
      // The second point's number ends the layer.
      {"P 1\nL 100 100 200 200 \nT 0\nL 300 300 \n", 0, 0},
      // An arc drawn before any tool ends it too; one moved with the pen up does not.
      {"P 1\n\nA 100 0 100\nT 0\nL 1 1 \n", 0, 0},
      {"P 0\n\nA 100 0 100\nT 0\nP 1\nL 1 1 \n", 1, 1},
      // Anything but the four tags ends the layer.
      {"T 0\nP 1\nL 0 0 1 1 \nX\nL 2 2 \n", 1, 2},
      {"T 0\nP 1\nL 0 0 \nT\nL 2 2 \n", 1, 1},
  };
  for (const penCase_t& c : cases) {
    SCOPED_TRACE(c.body);
    zsViewer_t viewer;
    // The body goes into the second layer because load opens that one by itself.
    viewer.load(writeZsViewerFixture("pen.zs", zsViewerFile({"", c.body})));
    ASSERT_EQ(viewer.groups.size(), c.groups);
    if (c.groups > 0) {
      EXPECT_EQ(viewer.groups.back().segments.size(), c.segments);
    }
  }
}

// The copies are reached through base pointers, so the casts prove that clone keeps the real type.
// The angles and radius are compared exactly because a copy involves no arithmetic.
TEST(zsViewer, segmentsCloneToEqualCopies) {
  const zsViewer_t::lineSegment_t line({1, 2}, {3, 4});
  const zsViewer_t::arcSegment_t arc({5, 6}, 7, 0.5, -1.5);
  const auto lineCopy = line.clone();
  const auto arcCopy = arc.clone();
  const auto* l = dynamic_cast<const zsViewer_t::lineSegment_t*>(lineCopy.get());
  const auto* a = dynamic_cast<const zsViewer_t::arcSegment_t*>(arcCopy.get());
  ASSERT_NE(l, nullptr);
  ASSERT_NE(a, nullptr);
  EXPECT_TRUE(l->from.equals({1, 2}) && l->to.equals({3, 4}));
  EXPECT_TRUE(a->centre.equals({5, 6}));
  EXPECT_EQ(a->radius, 7);
  EXPECT_EQ(a->beginAngle, 0.5);
  EXPECT_EQ(a->sweep, -1.5);
}

// The writer cuts coordinates to whole units of 0.01 mm, so what is read back may differ by almost
// one unit: 10.006 is written as 1000 and returns as 10.00. Hence the tolerance of 0.01 for
// lengths, while angles are stored far more finely.
TEST(zsViewer, aFileOfTheZsWriterReadsBackToItsOwnSegments) {
  std::vector<zsToolPaths_t> layer(3);
  layer[0].tool = 0;
  layer[0].paths.push_back(twoDsegm_t::makeLine({10.004, 10.006}, {20.5, 10.25}));
  layer[0].paths.push_back(twoDsegm_t::makeLine({20.5, 10.25}, {20.5, 30.125}));
  layer[0].paths.push_back(twoDsegm_t(
      std::make_unique<quadSegmBody_t>(vec2d_t{15.5, 30.125}, 5.0, degreeAngle_t(0), 180.0)));
  layer[1].tool = 4;
  layer[1].paths.push_back(twoDsegm_t::makeLine({-3.333, 7.777}, {-40.123, 8.456}));
  layer[2].tool = 6;
  // 23 connected lines exceed the ten points that the writer puts on one row, so the reader has to
  // carry the polyline over two line breaks to get 23 segments in one group.
  for (int i = 0; i < 23; ++i)
    layer[2].paths.push_back(twoDsegm_t::makeLine({i * 1.01, i * 0.5}, {(i + 1) * 1.01, (i + 1) * 0.5}));

  std::unique_ptr<qvZSFile> writer = qvZSFile::create(false);
  zsHeaderInfo_t info;
  info.name = L"round trip";
  info.layerValue = 5.0;
  info.thickness = 0.1;
  writer->setLayerParams(info);
  std::ostringstream out;
  writer->writeHeader(out, info);
  // The empty layer makes the one under test the second, which load shows.
  writer->writeLayers(out, {});
  writer->writeLayers(out, layer);
  writer->writeHeaderEnd(out);

  zsViewer_t viewer;
  viewer.load(writeZsViewerFixture("written.zs", out.str()));
  EXPECT_EQ(viewer.modelName(), L"round_trip");
  ASSERT_EQ(viewer.layerCount(), 2);
  ASSERT_EQ(viewer.groups.size(), layer.size());
  for (size_t g = 0; g < layer.size(); ++g) {
    EXPECT_EQ(viewer.groups[g].tool, layer[g].tool);
    // The counts match because the move to a group's start is made with the pen up and adds no
    // segment.
    ASSERT_EQ(viewer.groups[g].segments.size(), layer[g].paths.size());
    for (size_t i = 0; i < layer[g].paths.size(); ++i) {
      SCOPED_TRACE(testing::Message() << "group " << g << " segment " << i);
      const twoDsegm_t& written = layer[g].paths[i];
      if (written->isArc()) {
        const auto* arc = zsViewerArcAt(viewer, g, i);
        ASSERT_NE(arc, nullptr);
        // The centre is rebuilt from the written pen position: (20.50, 30.12) minus the radius 5
        // along angle 0 gives (15.50, 30.12), 0.005 away from the original y.
        EXPECT_NEAR(arc->centre.x, 15.5, 0.01);
        EXPECT_NEAR(arc->centre.y, 30.125, 0.01);
        EXPECT_NEAR(arc->radius, 5.0, 0.01);
        EXPECT_NEAR(arc->beginAngle, 0.0, 1e-6);
        EXPECT_NEAR(arc->sweep, kZsViewerPi, 1e-6);
      } else {
        const auto* line = zsViewerLineAt(viewer, g, i);
        ASSERT_NE(line, nullptr);
        EXPECT_NEAR(line->from.x, written.begPoint().x, 0.01);
        EXPECT_NEAR(line->from.y, written.begPoint().y, 0.01);
        EXPECT_NEAR(line->to.x, written.endPoint().x, 0.01);
        EXPECT_NEAR(line->to.y, written.endPoint().y, 0.01);
      }
    }
  }
}

// --- drawing -----------------------------------------------------------------------------

struct zsViewerPrimitive_t {
  double mode;
  std::vector<double> vertices;  // x, y, z per vertex
};

// Collects the vertices of each glBegin into one entry. A vertex call recorded before the first
// glBegin would reach back() on an empty vector, so the drawing code must open a primitive first.
std::vector<zsViewerPrimitive_t> zsViewerPrimitives(const qvtest::glRecorder& gl) {
  std::vector<zsViewerPrimitive_t> out;
  for (const qvtest::glCall& c : gl.calls) {
    if (c.name == "glBegin") out.push_back({c.args[0], {}});
    if (c.name == "glVertex3d") out.back().vertices.insert(out.back().vertices.end(), c.args.begin(), c.args.end());
  }
  return out;
}

void expectZsViewerVertices(const std::vector<double>& actual, const std::vector<double>& expected) {
  // An assertion that fails here leaves only this helper; the calling test goes on. Without the
  // size check the loop could read past the end of the expected values.
  ASSERT_EQ(actual.size(), expected.size());
  for (size_t i = 0; i < actual.size(); ++i) EXPECT_NEAR(actual[i], expected[i], 1e-9) << "at " << i;
}

TEST(zsViewer, drawsQuadsForHalfWidthsLinesWithoutAtTheToolsHeightAndColour) {
  zsViewer_t viewer;
  viewer.load(writeZsViewerFixture(
      "draw.zs", zsViewerFile({"", "T 0\nP 0\nL 1000 1000\nP 1\nL 2000 1000 \n"
                                   "T 4\nP 1\nL 2000 3000 \n"})));
  // A half width of 0 switches the tool from filled quads to plain lines.
  viewer.settings[4].halfWidth = 0;
  qvtest::glRecorder gl;
  {
    qvgl::scopedCurrent scope(gl);
    viewer.draw(100);
  }
  ASSERT_FALSE(gl.calls.empty());
  EXPECT_EQ(gl.calls[0].name, "glLineWidth");
  EXPECT_EQ(gl.calls[0].args[0], 1.0);
  const auto colours = gl.named("glColor4fv");
  // The colour is set once for each group, not for each segment.
  ASSERT_EQ(colours.size(), 2u);
  EXPECT_EQ(colours[0].args, (std::vector<double>{0, 0, 0, 1}));
  EXPECT_EQ(colours[1].args, (std::vector<double>{1, 1, 0, 1}));
  const auto primitives = zsViewerPrimitives(gl);
  ASSERT_EQ(primitives.size(), 2u);
  // Tool 0 at z = 0.5 + 0.06 with its half width 0.25: the segment (10, 10) → (20, 10) runs
  // along +x, so the offset turns 90 degrees to +y.
  EXPECT_EQ(primitives[0].mode, qvgl::QUADS);
  // The corners go around the strip, out along one side and back along the other; another order
  // would make the quad cross itself.
  expectZsViewerVertices(primitives[0].vertices,
                         {10, 10.25, 0.56, 20, 10.25, 0.56, 20, 9.75, 0.56, 10, 9.75, 0.56});
  // Tool 4 at z = 0.5 + 0.02, half width 0: one line from where tool 0 ended.
  EXPECT_EQ(primitives[1].mode, qvgl::LINES);
  // Changing the tool does not move the pen, so this line begins at (20, 10).
  expectZsViewerVertices(primitives[1].vertices, {20, 10, 0.52, 20, 30, 0.52});
  EXPECT_TRUE(gl.named("glCallLists").empty());
}

TEST(zsViewer, toolsWithoutColourHiddenToolsAndToolsOutOfRangeDrawNothing) {
  // The pen is lowered once and stays down through all the tool changes, so each tool gets two
  // segments. Tool 5 comes last, which shows that the skipped groups before it do not stop the
  // drawing.
  std::string body = "P 1\n";
  for (int tool : {1, 2, 3, 7, 8, 9, 10, 11, 12, -1, 5})
    body += "T " + std::to_string(tool) + "\nL 0 0 100 100 \n";
  zsViewer_t viewer;
  viewer.load(writeZsViewerFixture("tools.zs", zsViewerFile({"", body})));
  // Reading keeps a group for every tool number, even -1 and 12; leaving them out is up to draw,
  // which must not look up settings for them.
  ASSERT_EQ(viewer.groups.size(), 11u);
  viewer.settings[5].halfWidth = 0;
  {
    qvtest::glRecorder gl;
    qvgl::scopedCurrent scope(gl);
    viewer.draw(100);
    const auto primitives = zsViewerPrimitives(gl);
    // Only tool 5 (blue, at z = 0.51) draws.
    ASSERT_EQ(primitives.size(), 2u);
    for (const auto& p : primitives) {
      EXPECT_EQ(p.mode, qvgl::LINES);
      EXPECT_NEAR(p.vertices[2], 0.51, 1e-12);
    }
    // A single colour call means that the skipped groups do not even set a colour.
    ASSERT_EQ(gl.named("glColor4fv").size(), 1u);
    EXPECT_EQ(gl.named("glColor4fv")[0].args, (std::vector<double>{0, 0, 1, 1}));
  }
  viewer.settings[5].shown = 0;
  qvtest::glRecorder hidden;
  qvgl::scopedCurrent scope(hidden);
  viewer.draw(100);
  EXPECT_TRUE(zsViewerPrimitives(hidden).empty());
}

TEST(zsViewer, arcsDrawInChordsOfTwoHundredthsOfARadianTheLastClamped) {
  struct chordCase_t {
    int32_t sweepUnits;
    size_t chords;
  };
  // 90 degrees is 1.5708 rad: 78 whole chords and a short one. 1 degree (0.01745 rad): one.
  const chordCase_t cases[] = {{94371840, 79}, {-94371840, 79}, {1048576, 1}, {0, 0}};
  for (const chordCase_t& c : cases) {
    SCOPED_TRACE(c.sweepUnits);
    zsViewer_t viewer;
    // The pen moves to (10, 0) and the arc has radius 10 and begin angle 0, so its centre is the
    // origin and the points are simply 10 cos a and 10 sin a.
    viewer.load(writeZsViewerFixture(
        "chords.zs",
        zsViewerFile({"", "T 6\nP 0\nL 1000 0\nP 1\n\nA 1000 0 " + std::to_string(c.sweepUnits) + "\n"})));
    // Without a width each chord is one line with two vertices, so counting primitives counts
    // chords.
    viewer.settings[6].halfWidth = 0;
    qvtest::glRecorder gl;
    qvgl::scopedCurrent scope(gl);
    viewer.draw(100);
    const auto primitives = zsViewerPrimitives(gl);
    ASSERT_EQ(primitives.size(), c.chords);
    if (c.chords == 0) continue;
    const double sweep = c.sweepUnits * zsViewer_t::angleUnitToRadians;
    const double sign = sweep < 0 ? -1 : 1;
    // Each chord runs from the angle where the previous one ended; the last ends at the sweep.
    for (size_t k = 0; k < c.chords; ++k) {
      const double a0 = sign * 0.02 * double(k);
      // For 90 degrees chord 78 starts at 1.56 and would end at 1.58, past the sweep of 1.5708, so
      // its end is set to the sweep itself.
      const double a1 = k + 1 == c.chords ? sweep : sign * 0.02 * double(k + 1);
      expectZsViewerVertices(primitives[k].vertices, {10 * std::cos(a0), 10 * std::sin(a0), 0.5,
                                                     10 * std::cos(a1), 10 * std::sin(a1), 0.5});
    }
  }
}

TEST(zsViewer, numbersCountPerGroupAtLineMiddlesAndPastAnArcsMiddleScaledAtHalfAMillimetre) {
  zsViewer_t viewer;
  viewer.load(writeZsViewerFixture(
      "numbers.zs",
      zsViewerFile({"", "T 0\nP 0\nL 0 0\nP 1\nL 1000 0 1000 2000 \n\nA 1000 0 94371840\n"
                        "T 4\nL 0 0 \n"})));
  viewer.numbered = 1;
  viewer.fontScale = 2.5;
  qvtest::glRecorder gl;
  {
    qvgl::scopedCurrent scope(gl);
    viewer.draw(200);
  }
  const auto lists = gl.named("glCallLists");
  // The arc is drawn in many chords but gets a single number, and counting starts again at 1 for
  // tool 4.
  ASSERT_EQ(lists.size(), 4u);
  EXPECT_EQ(lists[0].text, "1");
  EXPECT_EQ(lists[1].text, "2");
  EXPECT_EQ(lists[2].text, "3");
  EXPECT_EQ(lists[3].text, "1");
  // glCallLists adds the list base to each character code, so the font's first list stands for
  // ".": with base 200, "1" (49) calls list 200 - 46 + 49 = 203.
  for (const auto& base : gl.named("glListBase")) EXPECT_EQ(base.args[0], 200.0 - '.');
  for (const auto& scale : gl.named("glScaled"))
    EXPECT_EQ(scale.args, (std::vector<double>{2.5, 2.5, 1}));
  const auto at = gl.named("glTranslated");
  ASSERT_EQ(at.size(), 4u);
  EXPECT_EQ(at[0].args, (std::vector<double>{5, 0, 0.5}));
  EXPECT_EQ(at[1].args, (std::vector<double>{10, 10, 0.5}));
  // The arc about (0, 20) from (10, 20) through 90 degrees (middle π/4): the first chord that
  // starts past it starts at 0.80 rad (chord 40) and ends at 0.82.
  const double c0 = 0.8, c1 = 0.82;
  // The number sits midway between the chord's two ends, so half of the radius 10 multiplies the
  // sum of the cosines. Chord 39 starts at 0.78, still before π/4 = 0.7854, and is passed over.
  EXPECT_NEAR(at[2].args[0], 5 * (std::cos(c0) + std::cos(c1)), 1e-9);
  EXPECT_NEAR(at[2].args[1], 20 + 5 * (std::sin(c0) + std::sin(c1)), 1e-9);
  EXPECT_EQ(at[2].args[2], 0.5);
  // The arc ends at (0, 30); tool 4 draws on to (0, 0).
  EXPECT_NEAR(at[3].args[0], 0, 1e-9);
  EXPECT_NEAR(at[3].args[1], 15, 1e-9);
}

}  // namespace
