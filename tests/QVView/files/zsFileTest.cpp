/*
 * Checks the text that the slice writer produces for single layers, whole jobs and direct calls of
 * its record methods. Small builders turn millimetre coordinates into segments and tool groups,
 * which the writer puts into a stream as hundredths of a millimetre, framed by "@", the layer
 * value and "#". Results are compared with literal text, with hex listings, or by the size of the
 * file on disk. Layer parameters must be set before a layer is written, because the number after
 * "@" comes from them and stays 0 otherwise.
 */
#include <gtest/gtest.h>

#include "hexListing.h"
#include "longNameFileStream.h"
#include "quadSegm.h"
#include "testEnvironment.h"
#include "textEncoding.h"
#include "zsFile.h"

#include <fstream>
#include <sstream>
#include <streambuf>

namespace {

twoDsegm_t line(double x0, double y0, double x1, double y1) {
  return twoDsegm_t::makeLine({x0, y0}, {x1, y1});
}

// Begin and sweep are in degrees and the sign of the sweep gives the direction: begin 90 with
// sweep -360 is a full clockwise turn that starts and ends at the top of the circle.
twoDsegm_t circleArc(double cx, double cy, double r, double begin, double sweep) {
  return twoDsegm_t(
      std::make_unique<quadSegmBody_t>(vec2d_t{cx, cy}, r, degreeAngle_t(begin), sweep));
}

zsToolPaths_t group(int32_t tool, std::vector<twoDsegm_t> paths) {
  zsToolPaths_t g;
  g.tool = tool;
  g.paths = std::move(paths);
  return g;
}

// Returns its argument unchanged; it only gives a braced list of groups its vector type at the
// call.
std::vector<zsToolPaths_t> layer(std::vector<zsToolPaths_t> groups) { return groups; }

// Runs one layer through a fresh writer, so no tool or position from another test can show. The
// default layer value of 5.0 mm becomes the "@ 500" seen in the expected texts.
std::string layerText(const std::vector<zsToolPaths_t>& groups, double layerValue = 5.0) {
  std::unique_ptr<qvZSFile> writer = qvZSFile::create(false);
  zsHeaderInfo_t info;
  info.layerValue = layerValue;
  writer->setLayerParams(info);
  std::ostringstream out;
  writer->writeLayers(out, groups);
  return out.str();
}

std::string zsGolden(const std::string& name) {
  const std::vector<uint8_t> bytes = qvtest::hexListingFile(name);
  return std::string(bytes.begin(), bytes.end());
}

// The arc about (15, 20) with radius 5 begins at angle 0, which is (20, 20), exactly where the
// second line ends. It therefore continues the contour without a jump and ends at (10, 20).
TEST(qvZSFile, exampleLayerByteForByte) {
  std::vector<zsToolPaths_t> groups;
  groups.push_back(group(4, {}));
  groups[0].paths.push_back(line(10, 10, 20, 10));
  groups[0].paths.push_back(line(20, 10, 20, 20));
  groups[0].paths.push_back(circleArc(15, 20, 5, 0, 180));
  EXPECT_EQ(layerText(groups), zsGolden("zs_example_layer.hex"));
}

TEST(qvZSFile, twoLayerJobHeaderLayersAndEnd) {
  zsHeaderInfo_t info;
  info.name = L"two layers";
  info.thickness = 0.1;
  info.layerValue = 5.0;
  info.box = box3d_t::fromCorners({-10.506, 0.125, 0}, {120.25, 80.75, 2.5});

  std::vector<zsToolPaths_t> first;
  first.push_back(group(0, {}));
  first[0].paths.push_back(line(0, 0, 10, 0));
  first[0].paths.push_back(line(10, 0, 10, 10));
  first[0].paths.push_back(line(10, 10, 0, 10));
  first[0].paths.push_back(line(0, 10, 0, 0));
  // The second group changes the tool and also starts away from the closed square, so this layer
  // covers a tool change and a jump together.
  first.push_back(group(2, {}));
  first[1].paths.push_back(line(20, 20, 30, 20));
  std::vector<zsToolPaths_t> second;
  second.push_back(group(2, {}));
  second[0].paths.push_back(circleArc(5, 5, 2.5, 90, -360));

  const std::filesystem::path file = qvtest::makeScratchDir("zsJob") / "two layers.zs";
  std::unique_ptr<qvZSFile> writer = qvZSFile::create(false);
  ASSERT_TRUE(writer);
  {
    // The stream lives in its own scope, so the file is closed, with all bytes on disk, before it
    // is read back below.
    longname_ofstream out(qvplatform::wideFromUtf8(file.string()),
                          std::ios_base::out | std::ios_base::binary | std::ios_base::trunc);
    ASSERT_TRUE(out.is_open());
    writer->setPath(qvplatform::wideFromUtf8(file.string()));
    writer->setLayerParams(info);
    writer->writeHeader(out, info);
    writer->writeLayers(out, first);
    writer->writeLayers(out, second);
    writer->writeHeaderEnd(out);
  }
  std::ifstream in(file, std::ios::binary);
  const std::string written((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(written, zsGolden("zs_two_layer_job.hex"));
  // The writer keeps the layer value in units, not millimetres: 5.0 x 100 = 500.
  EXPECT_EQ(writer->layerValue(), 500);
}

TEST(qvZSFile, eachRecordReachesTheFileAsItIsWritten) {
  // The link server reads the file while the build still writes it.
  const std::filesystem::path file = qvtest::makeScratchDir("zsGrowing") / "growing.zs";
  std::unique_ptr<qvZSFile> writer = qvZSFile::create(false);
  longname_ofstream out(qvplatform::wideFromUtf8(file.string()),
                        std::ios_base::out | std::ios_base::binary | std::ios_base::trunc);
  zsHeaderInfo_t info;
  info.name = L"g";
  info.box = box3d_t::fromCorners({0, 0, 0}, {1, 1, 1});
  const std::string header = "$ 0 100 0 100 0 100 0 0 g\n";
  const std::string block = "@ 0\nT 1\nP 0\nL 0 0\nP 1\nL 100 0 \n#\n\n";
  writer->writeHeader(out, info);
  // The stream is still open here and file_size sees only what has left its buffer, so this fails
  // if writeHeader stops flushing. The same holds for the layer below.
  EXPECT_EQ(std::filesystem::file_size(file), header.size());
  writer->writeLayers(out, layer({group(1, {line(0, 0, 1, 0)})}));
  EXPECT_EQ(std::filesystem::file_size(file), header.size() + block.size());
}

// The name shares one line with the header's numbers, so a line break in it must not survive:
// blanks and line breaks become "_", while a tab stays. U+00E9, which fits in one Latin-1 byte,
// becomes "*", and U+4E2D, which does not, becomes "?". An empty name still leaves the blank that
// separates it from the last number.
TEST(qvZSFile, headerTagMarksDynamicJobAndNameIsMadeSafe) {
  struct {
    bool dynamic;
    std::wstring name;
    std::string line;
  } const cases[] = {
      {false, L"my part\n", "$ 0 0 0 0 0 0 0 0 my_part_\n"},
      {true, L"caf\u00e9", "$D 0 0 0 0 0 0 0 0 caf*\n"},
      {false, L"", "$ 0 0 0 0 0 0 0 0 \n"},
      {false, L"tab\tstays", "$ 0 0 0 0 0 0 0 0 tab\tstays\n"},
      {false, L"\u4e2d", "$ 0 0 0 0 0 0 0 0 ?\n"},
  };
  for (const auto& c : cases) {
    std::unique_ptr<qvZSFile> writer = qvZSFile::create(c.dynamic);
    EXPECT_EQ(writer->isDynamic(), c.dynamic);
    zsHeaderInfo_t info;
    info.name = c.name;
    info.box = box3d_t::fromCorners({0, 0, 0}, {0, 0, 0});
    std::ostringstream out;
    writer->writeHeader(out, info);
    EXPECT_EQ(out.str(), c.line);
  }
}

// The fields are the x, y and z ranges as minimum and maximum, then the layer value in 0.01 mm and
// the thickness in nanometres. Cutting toward zero turns -1.9 into -1, where rounding down would
// give -2, and 2.99 into 2.
TEST(qvZSFile, headerFieldsTruncateTowardZero) {
  zsHeaderInfo_t info;
  info.box = box3d_t::fromCorners({-0.019, -1.999, 0.005}, {0.019, 1.999, 0.999});
  info.layerValue = 0.0299;
  info.thickness = 0.0000019;  // 1.9 nm
  std::ostringstream out;
  qvZSFile::create(false)->writeHeader(out, info);
  EXPECT_EQ(out.str(), "$ -1 1 -199 199 0 99 2 1 \n");
}

// Groups without paths leave no trace, not even a tool record.
TEST(qvZSFile, emptyLayerIsFrameOnly) {
  const std::string frame = "@ 500\n#\n\n";
  EXPECT_EQ(layerText({}), frame);
  EXPECT_EQ(layerText(layer({group(3, {}), group(7, {})})), frame);
}

// Two conditions meet here: the tool is unchanged and the second group begins where the first
// ended. So neither a "T" nor a pen move comes between them, and both end points land in one "L"
// record.
TEST(qvZSFile, successiveGroupsOfOneToolShareToolRecordAndPolyline) {
  const std::string text =
      layerText(layer({group(1, {line(0, 0, 1, 0)}), group(1, {line(1, 0, 1, 1)})}));
  EXPECT_EQ(text, "@ 500\nT 1\nP 0\nL 0 0\nP 1\nL 100 0 100 100 \n#\n\n");
}

// The tag "L" is written once. After the 10th and 20th point only a line break follows, and the
// record goes on with bare numbers, so a reader must not take a line's end for the end of the
// polyline.
TEST(qvZSFile, polylineOfTwentyFivePointsBreaksAfterEveryTen) {
  std::vector<twoDsegm_t> paths;
  for (int i = 0; i < 25; ++i) paths.push_back(line(i, 0, i + 1, 0));
  const std::string text = layerText(layer({group(0, std::move(paths))}));
  std::string expected = "@ 500\nT 0\nP 0\nL 0 0\nP 1\nL ";
  for (int i = 1; i <= 25; ++i) {
    expected += std::to_string(100 * i) + " 0 ";
    if (i % 10 == 0) expected += "\n";
  }
  expected += "\n#\n\n";
  EXPECT_EQ(text, expected);
}

// When the gap is small enough the new start point is dropped: (104, 3) appears nowhere in the
// text and the line runs straight from (100, 0) to (200, 0).
TEST(qvZSFile, beginWithinFiveUnitsDrawsOnAndFurtherAwayJumps) {
  // (1.04, 0.03) mm lies 5 units from (1, 0): squared 4 + 3 x 3 = 25, not more than 25.
  const std::string near = layerText(layer({group(0, {line(0, 0, 1, 0), line(1.04, 0.03, 2, 0)})}));
  EXPECT_EQ(near, "@ 500\nT 0\nP 0\nL 0 0\nP 1\nL 100 0 200 0 \n#\n\n");
  // (1.05, 0.03): squared 5 x 5 + 3 x 3 = 34.
  const std::string far = layerText(layer({group(0, {line(0, 0, 1, 0), line(1.05, 0.03, 2, 0)})}));
  EXPECT_EQ(far, "@ 500\nT 0\nP 0\nL 0 0\nP 1\nL 100 0 \nP 0\nL 105 3\nP 1\nL 200 0 \n#\n\n");
}

TEST(qvZSFile, firstSegmentNearTableCornerStillMovesThereWithPenUp) {
  // A contour starting at (-0.01, -0.01) mm lies on the unit point (-1, -1), the old marker
  // of "no position yet"; its first segment must still be drawn from there.
  const std::string text = layerText(
      layer({group(0, {line(-0.01, -0.01, 1, -0.01), line(1, -0.01, 1, 1), line(5, 5, 6, 5)})}));
  EXPECT_EQ(text,
            "@ 500\nT 0\nP 0\nL -1 -1\nP 1\nL 100 -1 100 100 \nP 0\nL 500 500\nP 1\nL 600 500 \n"
            "#\n\n");
}

// The second layer begins exactly where the first ended and uses the same tool, yet it must repeat
// "T 0" and the move to its start, so that each layer can be read alone.
TEST(qvZSFile, everyLayerStartsWithoutPosition) {
  std::unique_ptr<qvZSFile> writer = qvZSFile::create(false);
  std::ostringstream out;
  writer->writeLayers(out, layer({group(0, {line(0, 0, 1, 0)})}));
  out.str("");
  writer->writeLayers(out, layer({group(0, {line(1, 0, 2, 0)})}));
  EXPECT_EQ(out.str(), "@ 0\nT 0\nP 0\nL 100 0\nP 1\nL 200 0 \n#\n\n");
}

// In signed 32 bits 2.5e9 would wrap to a negative number, which is not more than 25, and the jump
// would be drawn as a line.
TEST(qvZSFile, jumpAcrossTheWholeRangeIsSeenAsJump) {
  // 50000 units squared is 2.5e9, beyond 32 bits.
  const std::string text = layerText(layer({group(0, {line(0, 0, 1, 0), line(501, 0, 502, 0)})}));
  EXPECT_EQ(text, "@ 500\nT 0\nP 0\nL 0 0\nP 1\nL 100 0 \nP 0\nL 50100 0\nP 1\nL 50200 0 \n#\n\n");
}

// The radius is rounded to the nearest unit, unlike the header fields, which are cut. Angles are
// degrees times 1048576, so 90 gives 94371840, and a negative begin angle stays negative instead
// of being turned into 270 degrees.
TEST(qvZSFile, arcsCarryRadiusInUnitsAndAnglesScaledByTwoToTheTwenty) {
  struct {
    double radius, begin, sweep;
    std::string record;
  } const cases[] = {
      {10.004, 0, 90, "A 1000 0 94371840"},            // 1000.4 + 0.5 truncated
      {10.006, -90, 45, "A 1001 -94371840 47185920"},  // 1000.6 + 0.5; -90 x 2^20
      {0.25, 30.5, -0.5, "A 25 31981568 -524288"},
  };
  for (const auto& c : cases) {
    const std::string text =
        layerText(layer({group(1, {circleArc(0, 0, c.radius, c.begin, c.sweep)})}));
    // An arc record follows a blank line. The match starts at the first of the two line breaks, so
    // the record itself starts two characters later and runs to its own line break.
    const size_t at = text.find("\n\nA ");
    ASSERT_NE(at, std::string::npos) << text;
    EXPECT_EQ(text.substr(at + 2, text.find('\n', at + 2) - at - 2), c.record);
  }
}

TEST(qvZSFile, arcFlushesPendingPointsAndEndsWhereItEnds) {
  // A half circle from (10, 0) about the origin ends at (-10, 0); the line after it begins
  // there and draws on without a jump.
  const std::string text = layerText(
      layer({group(0, {line(20, 0, 10, 0), circleArc(0, 0, 10, 0, 180), line(-10, 0, -20, 0)})}));
  EXPECT_EQ(text,
            "@ 500\nT 0\nP 0\nL 2000 0\nP 1\nL 1000 0 \n\nA 1000 0 188743680\nL -2000 0 \n#\n\n");
}

// An "A" record has room for one radius only, so an ellipse goes out as points. Coordinates are
// cut, not rounded: 999.848 becomes 999 and 8.726 becomes 8.
TEST(qvZSFile, ellipticalArcIsWrittenAsItsSamplePointsThenItsEnd) {
  // x = 10 cos t, y = 5 sin t from 0 to 3 degrees, sampled at 1 and 2 degrees:
  // (9.99848, 0.08726), (9.99391, 0.17450), end (9.98630, 0.26168).
  std::vector<twoDsegm_t> paths;
  paths.emplace_back(
      std::make_unique<quadSegmBody_t>(vec2d_t{0, 0}, vec2d_t{10, 0}, 0.5, degreeAngle_t(0), 3.0));
  EXPECT_EQ(layerText(layer({group(1, std::move(paths))})),
            "@ 500\nT 1\nP 0\nL 1000 0\nP 1\nL 999 8 999 17 998 26 \n#\n\n");
}

// The methods are called directly, with points already in units. A repeated tool is dropped, but a
// repeated pen state is written again.
TEST(qvZSFile, sameToolWritesNothingAndEveryPenCallIsWritten) {
  std::unique_ptr<qvZSFile> writer = qvZSFile::create(false);
  std::ostringstream out;
  writer->changeTool(out, 3);
  writer->penUpDown(out, 1);
  writer->penUpDown(out, 1);
  writer->addPoint(out, {7, 8});
  writer->changeTool(out, 3);
  writer->penUpDown(out, 0);
  writer->penUpDown(out, 0);
  writer->endLayer(out);
  EXPECT_EQ(out.str(), "@ 0\nT 3\nP 1\nP 1\nL 7 8\nP 0\nP 0\n#\n\n");
}

// 3e7 mm is 3e9 units, above the largest 32-bit value 2147483647. Overflow in either direction
// gives the same smallest value, so the sign of the coordinate is lost.
TEST(qvZSFile, coordinatesBeyondThirtyTwoBitsBecomeTheMarkerValue) {
  const std::string text = layerText(layer({group(0, {line(0, 0, 3e7, -1e300)})}));
  EXPECT_EQ(text, "@ 500\nT 0\nP 0\nL 0 0\nP 1\nL -2147483648 -2147483648 \n#\n\n");
}

// A stream buffer that takes nothing.
class refusingLayerBuffer : public std::streambuf {
 protected:
  // The buffer has no put area, so every character comes here and is refused, and the stream sets
  // its badbit on the first write.
  int_type overflow(int_type) override { return traits_type::eof(); }
};

TEST(qvZSFile, writeErrorsStayInTheStreamState) {
  refusingLayerBuffer refusing;
  std::ostream out(&refusing);
  // With this mask the stream itself throws when a write fails. The writer has to keep that
  // exception inside while leaving badbit set for the caller to test.
  out.exceptions(std::ios_base::badbit);
  std::unique_ptr<qvZSFile> writer = qvZSFile::create(false);
  zsHeaderInfo_t info;
  EXPECT_NO_THROW(writer->writeHeader(out, info));
  EXPECT_NO_THROW(writer->writeLayers(out, layer({group(0, {line(0, 0, 1, 0)})})));
  EXPECT_NO_THROW(writer->writeHeaderEnd(out));
  EXPECT_TRUE(out.bad());
}

TEST(qvZSFile, layerTextMadeByAnotherWriterReachesTheFileAsTheLayerWould) {
  // Layers built on other threads wait as text, which the build that writes the file writes
  // in turn; the writer that made a text carries nothing of it over to its next layer.
  const std::filesystem::path file = qvtest::makeScratchDir("zsLayerText") / "text.zs";
  std::unique_ptr<qvZSFile> writer = qvZSFile::create(false), maker = qvZSFile::create(false);
  longname_ofstream out(qvplatform::wideFromUtf8(file.string()),
                        std::ios_base::out | std::ios_base::binary | std::ios_base::trunc);
  zsHeaderInfo_t info;
  info.name = L"g";
  info.layerValue = 0.5;
  maker->setLayerParams(info);
  const std::string block = "@ 50\nT 1\nP 0\nL 0 0\nP 1\nL 100 0 \n#\n\n";
  const std::string text = maker->layerText(layer({group(1, {line(0, 0, 1, 0)})}));
  EXPECT_EQ(text, block);
  EXPECT_EQ(maker->layerText(layer({group(1, {line(0, 0, 1, 0)})})), block);
  // This writer was never given a layer value; the 50 in the frame travels inside the text.
  writer->writeLayerText(out, text);
  EXPECT_EQ(std::filesystem::file_size(file), block.size());
}

TEST(qvSLCFile, baseEndLayerOnlyEmptiesTheBuffer) {
  // A writer of another slice format that draws no arcs: the base's arc is a no-op.
  class countingWriter : public qvSLCFile {
   public:
    countingWriter() : qvSLCFile(false) {}
    void writeHeader(std::ostream&, const zsHeaderInfo_t&) override {}
    void writeHeaderEnd(std::ostream&) override {}
    void changeTool(std::ostream&, int32_t) override { layerBuffer_ += 'T'; }
    void penUpDown(std::ostream&, int) override { layerBuffer_ += 'P'; }
    void addPoint(std::ostream&, zsPoint_t) override { layerBuffer_ += 'L'; }
    // Drops the line's end point without writing it, so the expected "TPLP" is the tool, the pen
    // up, the start point and the pen down.
    void flushPolyline(std::ostream&) override { pendingPoints_.clear(); }
    void endLayer(std::ostream& out) override {
      // The text must go out before the base call, which empties the buffer. If the base did not
      // empty it, the empty second layer would write "TPLP" again.
      out << layerBuffer_;
      qvSLCFile::endLayer(out);
    }
  } writer;
  std::ostringstream out;
  writer.writeLayers(out, layer({group(0, {line(0, 0, 1, 0), circleArc(0, 0, 1, 0, 90)})}));
  writer.writeLayers(out, layer({}));
  EXPECT_EQ(out.str(), "TPLP");
}

}  // namespace
