#pragma once
// What a layer's cut lines divide it into: per region its size, kind, borders with its
// neighbours, whether it is a ring, and which regions enclose which.

#include <array>
#include <cstdint>
#include <functional>
#include <vector>

#include "loopAssembly.h"
#include "pixRChar.h"

struct regionPixel_t {
  int32_t column = 0;
  int32_t row = 0;
};

class regionAnalysis_t {
 public:
  static constexpr int labelCount = 256;
  // Labels from this one on are not analysed.
  static constexpr uint32_t firstUnanalysedLabel = 255;
  static constexpr int minRingPixels = 200;
  // Longer border lists keep a random fifth of their points.
  static constexpr size_t longBorder = 50;
  static constexpr int minNestedPixels = 10;

  regionAnalysis_t();
  // Back to a new analysis's state, keeping the storage.
  void clear();

  // labels: four bytes a pixel; layerPicture: one byte, 60 on waste.
  void analyse(const pixRCharHandle_t& labels, const PixRChar& layerPicture);
  // The same over labels of four bytes a pixel handed over a row at a time: labelRow(y) is
  // asked for y = 0, 1, ... in turn; the last three rows asked must stay readable.
  // saturated: the same labels one byte a pixel, those from the unanalysed one on made it;
  // the analysis keeps it as its label picture.
  void analyseRows(int rows, int columns, const std::function<const uint8_t*(int)>& labelRow,
                   const PixRChar& layerPicture, const pixRCharHandle_t& saturated);

  std::vector<uint8_t> ringShaped;
  std::vector<int32_t> pixelCount;
  std::vector<int32_t> cornerBalance;
  std::vector<regionPixel_t> centroid;
  std::vector<int32_t> firstRow;
  std::vector<int32_t> lastRow;
  std::vector<int32_t> kind;
  std::vector<std::vector<regionPixel_t>> unused;
  std::vector<std::vector<int32_t>> children;
  std::vector<int32_t> parent;
  std::vector<segmentPath_t> regionPaths;
  // The labels, one byte a pixel, those from the unanalysed one on made it.
  pixRCharHandle_t labelPicture;
  int32_t columns = 0;
  int32_t rows = 0;

  // The pixels of region h that touch region n.
  const std::vector<regionPixel_t>& border(uint32_t h, uint32_t n) const;

 private:
  std::vector<regionPixel_t>& borderFor(uint32_t h, uint32_t n);

  // Per pair of labels h × labelCount + n, 1 + the index of its list in borderLists_, 0 for
  // none: a layer's regions touch few others, and a list for every pair of 256 labels cost a
  // layer more than its analysis.
  // Only analysed labels have lists, so there are fewer than 2^16 of them.
  std::vector<uint16_t> borderSlot_;
  std::vector<std::vector<regionPixel_t>> borderLists_;
  std::vector<uint32_t> borderPairs_;
};

// A row of four-byte labels as one byte a pixel, those from the unanalysed label on made it.
void saturateLabelRow(const uint8_t* labels, uint8_t* out, int columns);
// A raster of four-byte labels so.
pixRCharHandle_t saturatedLabels(const PixRChar& labels);
