#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "byteRaster.h"
#include "regionAnalysis.h"

namespace {

// A label raster and its layer picture, drawn as rectangles of labels over a background.
struct layer_t {
  layer_t(uint32_t rows, uint32_t columns, uint32_t background, uint8_t backgroundCode)
      : labels(pixRCharHandle_t::make(rows, columns, 4)), picture(pixRCharHandle_t::make(rows, columns, 1)) {
    rect(0, 0, int(rows), int(columns), background, backgroundCode);
  }

  void rect(int r0, int c0, int r1, int c1, uint32_t label, uint8_t code) {
    for (int r = r0; r < r1; ++r)
      for (int c = c0; c < c1; ++c) {
        std::memcpy(&labels.pixel(uint32_t(r), uint32_t(c)), &label, 4);
        picture.pixel(uint32_t(r), uint32_t(c)) = code;
      }
  }

  regionAnalysis_t analyse() {
    regionAnalysis_t regions;
    regions.analyse(labels, *picture.get());
    return regions;
  }

  pixRCharHandle_t labels;
  pixRCharHandle_t picture;
};

}  // namespace

TEST(RegionAnalysis, ASquareWithAnIslandIsARingAndTheIslandItsChild) {
  layer_t layer(30, 30, 1, 250);
  layer.rect(3, 3, 27, 27, 2, 60);
  layer.rect(10, 10, 20, 20, 3, 250);
  const regionAnalysis_t regions = layer.analyse();
  EXPECT_EQ(regions.pixelCount[2], 24 * 24 - 100);
  EXPECT_EQ(regions.pixelCount[3], 100);
  EXPECT_EQ(regions.cornerBalance[2], 0);
  EXPECT_EQ(regions.cornerBalance[3], 1);
  EXPECT_EQ(regions.ringShaped[2], 1);
  EXPECT_EQ(regions.ringShaped[3], 0);
  EXPECT_EQ(regions.kind[2], 60);
  EXPECT_EQ(regions.kind[3], 250);
  EXPECT_EQ(regions.kind[1], 250);
  EXPECT_EQ(regions.centroid[3].column, 14);
  EXPECT_EQ(regions.centroid[3].row, 14);
  EXPECT_EQ(regions.firstRow[3], 10);
  EXPECT_EQ(regions.lastRow[3], 19);
  EXPECT_EQ(regions.parent[3], 2);
  EXPECT_EQ(regions.children[2], std::vector<int32_t>{3});
  EXPECT_EQ(regions.parent[2], 1);
  EXPECT_EQ(regions.parent[1], -1);
  // The island's whole edge borders the ring: top and bottom rows, both sides between.
  EXPECT_EQ(regions.border(3, 2).size(), 10u + 2 * 8u + 10u);
}

TEST(RegionAnalysis, CornerBalanceCountsComponentsLessHoles) {
  layer_t twoHoles(30, 40, 1, 250);
  twoHoles.rect(2, 2, 28, 38, 2, 60);
  twoHoles.rect(8, 6, 14, 14, 3, 250);
  twoHoles.rect(8, 24, 14, 32, 4, 250);
  const regionAnalysis_t regions = twoHoles.analyse();
  EXPECT_EQ(regions.cornerBalance[2], -1);
  EXPECT_EQ(regions.ringShaped[2], 0);
  EXPECT_EQ(regions.cornerBalance[3], 1);
}

TEST(RegionAnalysis, ARingOf199PixelsIsNotRingShaped) {
  for (const int extra : {0, 1}) {
    // A 10 x 25 block with a 3 x 17 hole: 250 - 51 = 199 pixels; one more with a bump.
    layer_t layer(20, 40, 1, 250);
    layer.rect(2, 2, 12, 27, 2, 60);
    layer.rect(5, 5, 8, 22, 3, 250);
    if (extra) layer.rect(12, 10, 13, 11, 2, 60);
    const regionAnalysis_t regions = layer.analyse();
    ASSERT_EQ(regions.pixelCount[2], 199 + extra);
    EXPECT_EQ(regions.cornerBalance[2], 0);
    EXPECT_EQ(regions.ringShaped[2], extra) << extra;
  }
}

TEST(RegionAnalysis, LongBordersKeepARandomFifth) {
  layer_t layer(30, 120, 1, 60);
  layer.rect(10, 2, 20, 118, 2, 60);
  const regionAnalysis_t regions = layer.analyse();
  // 116 pixels in the top and in the bottom row and 2 × 8 at the sides face region 1; a
  // fifth of them is kept, each an edge pixel of the region.
  EXPECT_EQ(regions.border(2, 1).size(), (2 * 116u + 2 * 8u) / 5);
  for (const regionPixel_t& p : regions.border(2, 1)) {
    EXPECT_TRUE(p.row == 10 || p.row == 19 || p.column == 2 || p.column == 117) << p.column << "," << p.row;
  }
}

TEST(RegionAnalysis, LabelsFrom255OnAreLeftOut) {
  layer_t layer(20, 20, 1, 250);
  layer.rect(5, 5, 15, 15, 300, 60);
  layer.rect(2, 2, 4, 4, 255, 60);
  const regionAnalysis_t regions = layer.analyse();
  EXPECT_EQ(regions.pixelCount[255], 0);
  EXPECT_EQ(regions.pixelCount[1], 18 * 18 - 100 - 4);
}

TEST(RegionAnalysis, AClearedAnalysisOfAnotherLayerIsThatOfANewOne) {
  layer_t first(30, 30, 1, 250);
  first.rect(3, 3, 27, 27, 2, 60);
  first.rect(10, 10, 20, 20, 3, 250);
  layer_t second(24, 40, 1, 60);
  second.rect(4, 2, 20, 30, 4, 250);
  second.rect(8, 33, 12, 37, 2, 60);
  regionAnalysis_t reused;
  reused.analyse(first.labels, *first.picture.get());
  reused.clear();
  reused.analyse(second.labels, *second.picture.get());
  const regionAnalysis_t fresh = second.analyse();
  EXPECT_EQ(reused.pixelCount, fresh.pixelCount);
  EXPECT_EQ(reused.cornerBalance, fresh.cornerBalance);
  EXPECT_EQ(reused.ringShaped, fresh.ringShaped);
  EXPECT_EQ(reused.kind, fresh.kind);
  EXPECT_EQ(reused.firstRow, fresh.firstRow);
  EXPECT_EQ(reused.lastRow, fresh.lastRow);
  EXPECT_EQ(reused.parent, fresh.parent);
  EXPECT_EQ(reused.children, fresh.children);
  EXPECT_EQ(reused.rows, 24);
  for (uint32_t h = 0; h < 5; ++h) {
    EXPECT_EQ(reused.centroid[h].column, fresh.centroid[h].column) << h;
    EXPECT_EQ(reused.centroid[h].row, fresh.centroid[h].row) << h;
    for (uint32_t n = 0; n < 5; ++n) EXPECT_EQ(reused.border(h, n).size(), fresh.border(h, n).size()) << h << "," << n;
  }
  // The first layer's island (label 3) and its ring's border are gone.
  EXPECT_EQ(reused.pixelCount[3], 0);
  EXPECT_TRUE(reused.border(3, 2).empty());
}

// The clear pixels of a run are counted sixteen at a time: every length and start, with
// the value anywhere or nowhere, counts as one by one.
TEST(RegionAnalysis, PixelsOfAValueAreCountedAsOneByOne) {
  std::mt19937 random(54);
  std::vector<uint8_t> row(200);
  for (uint8_t& v : row) v = random() % 3 == 0 ? 60 : uint8_t(random());
  for (int start = 0; start < 20; ++start)
    for (int count = 0; start + count <= int(row.size()); ++count)
      ASSERT_EQ(countBytes(row.data() + start, count, 60), int(std::count(row.begin() + start, row.begin() + start + count, 60)))
          << start << " " << count;
  const std::vector<uint8_t> all(300, 60);
  EXPECT_EQ(countBytes(all.data(), 300, 60), 300);
  EXPECT_EQ(countBytes(all.data(), 300, 61), 0);
}

// The layer record hands the labels over a row at a time through three rows of its own,
// and keeps them one byte a pixel: the analysis reads no older row, tells a label of 255
// from larger ones, and keeps the one-byte labels as its picture.
TEST(RegionAnalysis, LabelsHandedOverThreeRowsAtATime) {
  layer_t layer(20, 20, 1, 250);
  layer.rect(5, 5, 15, 15, 300, 60);
  layer.rect(2, 2, 4, 4, 255, 60);
  const size_t rowBytes = 20 * 4;
  std::vector<uint8_t> ring(3 * rowBytes);
  int asked = -1;
  const auto labelRow = [&](int y) {
    EXPECT_EQ(y, asked + 1);
    asked = y;
    uint8_t* row = ring.data() + size_t(y % 3) * rowBytes;
    // Written over the row three back.
    std::memcpy(row, layer.labels->data() + size_t(y) * layer.labels->rowBytes(), rowBytes);
    return static_cast<const uint8_t*>(row);
  };
  regionAnalysis_t regions;
  regions.analyseRows(20, 20, labelRow, *layer.picture.get(), saturatedLabels(*layer.labels.get()));
  EXPECT_EQ(asked, 19);
  EXPECT_EQ(regions.pixelCount[1], 18 * 18 - 100 - 4);
  // The pixels of region 1 beside the square of 255: two above, two below, two on each side.
  EXPECT_EQ(regions.border(1, 255).size(), 8u);
  EXPECT_EQ(regions.labelPicture.pixelValue(10, 10), 255);
  EXPECT_EQ(regions.labelPicture.pixelValue(2, 2), 255);
  EXPECT_EQ(regions.labelPicture.pixelValue(1, 1), 1);
}
