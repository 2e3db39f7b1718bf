#include "regionAnalysis.h"

#include "byteRaster.h"
#include "randomShuffle.h"

regionAnalysis_t::regionAnalysis_t()
    : ringShaped(labelCount, 1),
      pixelCount(labelCount, 0),
      cornerBalance(labelCount, 0),
      centroid(labelCount),
      firstRow(labelCount, -1),
      lastRow(labelCount, 300),
      kind(labelCount, 0),
      borders(labelCount, std::vector<std::vector<regionPixel_t>>(labelCount)),
      unused(labelCount),
      children(labelCount),
      parent(labelCount, -1),
      regionPaths(labelCount) {}

void regionAnalysis_t::analyse(const pixRCharHandle_t& labelHandle, const PixRChar& layerPicture) {
  labelPicture = labelHandle;
  if (!labelHandle || labelHandle->bytesPerPixel() != 4) return;
  byteRaster_t labels(const_cast<PixRChar*>(labelHandle.get()));
  rows = labels.rows();
  columns = labels.columns();
  const auto pictureAt = [&](int x, int y) -> uint8_t {
    if (x >= int(layerPicture.columns()) || y >= int(layerPicture.rows())) return 0;
    return layerPicture.data()[size_t(y) * layerPicture.rowBytes() + size_t(x) * layerPicture.bytesPerPixel()];
  };
  std::vector<int64_t> sumX(labelCount, 0), sumY(labelCount, 0);
  std::vector<int32_t> clear(labelCount, 0);
  const auto enter = [&](uint32_t h, uint32_t n, int x, int y) {
    if (n < uint32_t(labelCount)) borders[h][n].push_back({x, y});
  };
  for (int y = 1; y + 1 < rows; ++y)
    for (int x = 1; x + 1 < columns; ++x) {
      const uint32_t h = labels.word(x, y);
      if (h >= firstUnanalysedLabel) continue;
      ++pixelCount[h];
      sumX[h] += x;
      sumY[h] += y;
      if (firstRow[h] == -1) firstRow[h] = y;
      lastRow[h] = y;
      if (pictureAt(x, y) != 60) ++clear[h];

      const uint32_t u = labels.word(x, y - 1), l = labels.word(x - 1, y), r = labels.word(x + 1, y);
      const uint32_t d = labels.word(x, y + 1), ul = labels.word(x - 1, y - 1), ur = labels.word(x + 1, y - 1);
      if (u != h) {
        enter(h, u, x, y);
        --cornerBalance[h];
        if (ur != h) ++cornerBalance[h];
        if (ul != h && l != h) ++cornerBalance[h];
      } else if (l != h) {
        enter(h, l, x, y);
      } else if (r != h) {
        enter(h, r, x, y);
      } else if (d != h) {
        enter(h, d, x, y);
      }
    }

  for (uint32_t h = 0; h < firstUnanalysedLabel; ++h) {
    if (pixelCount[h] > 0)
      centroid[h] = {static_cast<int32_t>(sumX[h] / pixelCount[h]), static_cast<int32_t>(sumY[h] / pixelCount[h])};
    kind[h] = clear[h] < pixelCount[h] ? 60 : 250;
    if (pixelCount[h] < minRingPixels || cornerBalance[h] != 0) ringShaped[h] = 0;
  }
  if (rows > 0 && columns > 0 && labels.word(0, 0) < uint32_t(labelCount)) kind[labels.word(0, 0)] = 250;

  for (auto& perLabel : borders)
    for (std::vector<regionPixel_t>& border : perLabel)
      if (border.size() > longBorder) {
        randomShuffle(border);
        border.resize(border.size() / 5);
      }

  // A region lies inside the region met last on both sides of its centroid's row.
  for (uint32_t i = 1; i < firstUnanalysedLabel; ++i) {
    if (pixelCount[i] < minNestedPixels || centroid[i].column < 0 || centroid[i].row < 0) continue;
    const int y = centroid[i].row;
    if (y >= rows) continue;
    const auto lastOtherKind = [&](int from, int to, int step) {
      int64_t met = -1;
      for (int x = from; x != to; x += step) {
        const uint32_t label = labels.word(x, y);
        if (label == i) break;
        if (label >= firstUnanalysedLabel) continue;
        if (kind[label] != kind[i]) met = label;
      }
      return met;
    };
    const int64_t left = lastOtherKind(1, columns, 1);
    const int64_t right = lastOtherKind(columns - 1, -1, -1);
    if (left >= 0 && left == right) {
      children[size_t(left)].push_back(int32_t(i));
      parent[i] = int32_t(left);
    }
  }
}
