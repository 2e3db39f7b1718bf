#include "jobStreamParser.h"

#include <gtest/gtest.h>

#include "machineMessages.h"

namespace {

using qvtest::bytes_t;

bytes_t filled(bytes_t start) {
  start.resize(jobBlockBytes, 0);
  return start;
}

TEST(JobStreamParser, ZsLayersCountAtTheirEndsAndTheModelEndClosesTheStream) {
  jobStreamParser_t parser;
  EXPECT_EQ(parser.take(qvtest::oneLayerBlock().data()), jobStreamParser_t::result_t::taken);
  EXPECT_EQ(parser.completeLayers(), 1);
  EXPECT_EQ(parser.take(qvtest::oneLayerBlock().data()), jobStreamParser_t::result_t::taken);
  EXPECT_EQ(parser.take(qvtest::endOfModelBlock().data()), jobStreamParser_t::result_t::modelEnded);
  EXPECT_EQ(parser.completeLayers(), 2);
  EXPECT_TRUE(parser.hasModelEnded());
}

TEST(JobStreamParser, BzsLayersEndAtTheNextLayerStartAndAtTheModelEnd) {
  // The first layer has no start of its own; 113 ends it and starts the second.
  jobStreamParser_t parser;
  parser.take(
      filled({fileSelectTool, 2, filePen, 1, fileLayerStart, 7, filePen, 0, fileEndOfModel, 3})
          .data());
  EXPECT_EQ(parser.completeLayers(), 2);
  EXPECT_TRUE(parser.hasModelEnded());
}

TEST(JobStreamParser, ARunOfPointsFlowsIntoTheNextBlock) {
  // 20 points: 2 + 80 bytes, so the run fills the first block and 22 bytes of the second.
  bytes_t stream{fileLayerStart, 0, filePoints, 19};
  for (int i = 0; i < 20; ++i) qvtest::add32(stream, 0x00100010u);
  stream.insert(stream.end(), {fileLayerEnd, 1});
  jobStreamParser_t parser;
  const bytes_t first(stream.begin(), stream.begin() + 60);
  EXPECT_EQ(parser.take(first.data()), jobStreamParser_t::result_t::taken);
  EXPECT_EQ(parser.completeLayers(), 0);
  const bytes_t second = filled(bytes_t(stream.begin() + 60, stream.end()));
  EXPECT_EQ(parser.take(second.data()), jobStreamParser_t::result_t::taken);
  EXPECT_EQ(parser.completeLayers(), 1);
  EXPECT_EQ(parser.commandCount(), 3);
}

TEST(JobStreamParser, ABadBlockLeavesTheParserAsItWas) {
  // Each begins with the last 6 bytes of the arc that the block before left open.
  const std::vector<bytes_t> badBlocks = {
      filled({7, 8, 9, 10, 11, 12, 0x55}),                            // no file command
      filled({7, 8, 9, 10, 11, 12, fileText, 3, 'a', 'b', 'c'}),      // text of odd length
      filled({7, 8, 9, 10, 11, 12, filePen, 1, 0, fileLayerEnd, 0}),  // filler in a layer
  };
  for (const bytes_t& bad : badBlocks) {
    jobStreamParser_t parser;
    // A layer whose arc runs on into the next block: 14 bytes, 8 of them here.
    bytes_t first{fileLayerStart, 0};
    while (first.size() < 52) first.insert(first.end(), {filePen, 1});
    first.insert(first.end(), {fileArc, 0, 1, 2, 3, 4, 5, 6});
    ASSERT_EQ(parser.take(first.data()), jobStreamParser_t::result_t::taken);
    EXPECT_EQ(parser.take(bad.data()), jobStreamParser_t::result_t::bad);
    EXPECT_FALSE(parser.lastProblem().empty());
    // The arc still waits for its last 6 bytes.
    EXPECT_EQ(parser.take(filled({7, 8, 9, 10, 11, 12, fileLayerEnd, 0}).data()),
              jobStreamParser_t::result_t::taken);
    EXPECT_EQ(parser.completeLayers(), 1);
  }
}

TEST(JobStreamParser, BlocksAfterTheModelEndAreNotRead) {
  jobStreamParser_t parser;
  parser.take(qvtest::endOfModelBlock().data());
  EXPECT_EQ(parser.take(filled({0x55}).data()), jobStreamParser_t::result_t::modelEnded);
}

}  // namespace
