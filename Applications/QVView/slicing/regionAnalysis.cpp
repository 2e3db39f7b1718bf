/*
 * Measures the regions of a label raster in one pass over its rows, then derives from the sums
 * what needs the whole raster. Row runs of one label add to pixel counts, coordinate sums and
 * corner balances, and border pixels go into lists found through a slot table indexed by label
 * pair. Afterwards come centroids, kinds, ring flags, the thinning of long border lists and the
 * nesting, which reads the one-byte labels and needs kinds and centroids ready. The pass adds to
 * what the object already holds, so a used object has to go through clear() before the next
 * analysis.
 */
#include "regionAnalysis.h"

#include <algorithm>
#include <cstring>
#include <functional>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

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
      unused(labelCount),
      children(labelCount),
      parent(labelCount, -1),
      regionPaths(labelCount) {}

void regionAnalysis_t::clear() {
  std::fill(ringShaped.begin(), ringShaped.end(), 1);
  std::fill(pixelCount.begin(), pixelCount.end(), 0);
  std::fill(cornerBalance.begin(), cornerBalance.end(), 0);
  std::fill(centroid.begin(), centroid.end(), regionPixel_t{});
  std::fill(firstRow.begin(), firstRow.end(), -1);
  std::fill(lastRow.begin(), lastRow.end(), 300);
  std::fill(kind.begin(), kind.end(), 0);
  for (std::vector<regionPixel_t>& list : unused) list.clear();
  for (std::vector<int32_t>& list : children) list.clear();
  std::fill(parent.begin(), parent.end(), -1);
  for (segmentPath_t& path : regionPaths) path.clear();
  labelPicture.releasePixRChar();
  columns = 0;
  rows = 0;
  // Only the pairs met hold a slot.
  for (const uint32_t pair : borderPairs_) borderSlot_[pair] = 0;
  // Emptied after the slots are zeroed, since this list is the record of which slots are set.
  borderPairs_.clear();
  for (std::vector<regionPixel_t>& list : borderLists_) list.clear();
  borderLists_.clear();
}

const std::vector<regionPixel_t>& regionAnalysis_t::border(uint32_t h, uint32_t n) const {
  static const std::vector<regionPixel_t> none;
  // Before the first analysis the slot table is empty, so asking then gives the shared empty list
  // as well.
  if (h >= uint32_t(labelCount) || n >= uint32_t(labelCount) || borderSlot_.empty()) return none;
  const uint32_t slot = borderSlot_[size_t(h) * labelCount + n];
  return slot == 0 ? none : borderLists_[slot - 1];
}

// Finds or makes the list of a pair. A slot holds the list count after the addition, so the third
// pair met gets slot 3 for index 2, and 0 stays free for none. The reference holds until the next
// new pair, whose list may move the others in memory.
std::vector<regionPixel_t>& regionAnalysis_t::borderFor(uint32_t h, uint32_t n) {
  const uint32_t pair = h * uint32_t(labelCount) + n;
  uint16_t& slot = borderSlot_[pair];
  if (slot == 0) {
    borderLists_.emplace_back();
    borderPairs_.push_back(pair);
    slot = uint16_t(borderLists_.size());
  }
  return borderLists_[slot - 1];
}

pixRCharHandle_t saturatedLabels(const PixRChar& labels) {
  const uint32_t rows = labels.rows(), columns = labels.columns();
  pixRCharHandle_t saturated = pixRCharHandle_t::make(rows, columns, 1);
  byteRaster_t out(saturated);
  for (uint32_t y = 0; y < rows; ++y)
    saturateLabelRow(labels.data() + size_t(y) * labels.rowBytes(), out.row(int(y)), int(columns));
  return saturated;
}

void saturateLabelRow(const uint8_t* labels, uint8_t* out, int columns) {
  int x = 0;
#ifdef __SSE2__
  // Labels are below 2^31: signed saturation to 16 bits, then unsigned to 8, keeps 0 ... 255
  // and makes every larger label 255.
  for (; x + 16 <= columns; x += 16) {
    __m128i words[4];
    for (int k = 0; k < 4; ++k) words[k] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(labels + size_t(x + 4 * k) * 4));
    const __m128i low = _mm_packs_epi32(words[0], words[1]), high = _mm_packs_epi32(words[2], words[3]);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + x), _mm_packus_epi16(low, high));
  }
#endif
  for (; x < columns; ++x) {
    uint32_t label;
    std::memcpy(&label, labels + size_t(x) * 4, 4);
    out[x] = uint8_t(std::min<uint32_t>(label, regionAnalysis_t::firstUnanalysedLabel));
  }
}

void regionAnalysis_t::analyse(const pixRCharHandle_t& labelHandle, const PixRChar& layerPicture) {
  // Labels of another pixel size are kept as the picture but not measured; a null handle ends here
  // too.
  if (!labelHandle || labelHandle->bytesPerPixel() != 4) {
    labelPicture = labelHandle;
    return;
  }
  const PixRChar& labels = *labelHandle.get();
  analyseRows(int(labels.rows()), int(labels.columns()),
              [&labels](int y) { return labels.data() + size_t(y) * labels.rowBytes(); }, layerPicture,
              saturatedLabels(labels));
}

void regionAnalysis_t::analyseRows(int rowCount, int columnCount, const std::function<const uint8_t*(int)>& labelRow,
                                   const PixRChar& layerPicture, const pixRCharHandle_t& saturated) {
  labelPicture = saturated;
  rows = rowCount;
  columns = columnCount;
  // Made on the first analysis: a record whose analysis is taken over from an earlier one
  // never clears a table of its own.
  if (borderSlot_.empty()) borderSlot_.assign(size_t(labelCount) * labelCount, 0);
  std::vector<int64_t> sumX(labelCount, 0), sumY(labelCount, 0);
  std::vector<int32_t> clear(labelCount, 0);
  const auto enter = [&](uint32_t h, uint32_t n, int x, int y) {
    // h is below 255 here, but n may be larger: 255 still gets a list, labels beyond it have no
    // slot in the table.
    if (n < uint32_t(labelCount)) borderFor(h, n).push_back({x, y});
  };
  const auto word = [](const uint8_t* row, int x) {
    uint32_t value;
    std::memcpy(&value, row + size_t(x) * 4, 4);
    return value;
  };
  // Pixels beyond the layer picture count as clear.
  const int pictureColumns = int(layerPicture.columns());
  const int pictureRows = int(layerPicture.rows());
  uint32_t topLeft = labelCount;
  const uint8_t* above = rows > 0 ? labelRow(0) : nullptr;
  if (above && columns > 0) topLeft = word(above, 0);
  const uint8_t* row = rows > 1 ? labelRow(1) : nullptr;
  // Row by row in runs of one label: the counts go by run, the borders by pixel.
  for (int y = 1; y + 1 < rows; ++y) {
    const uint8_t* below = labelRow(y + 1);
    const uint8_t* picture =
        y < pictureRows ? layerPicture.data() + size_t(y) * layerPicture.rowBytes() : nullptr;
    const size_t pictureStep = layerPicture.bytesPerPixel();
    for (int x = 1; x + 1 < columns;) {
      const uint32_t h = word(row, x);
      const int end = sameWordsEnd(row, x + 1, columns - 1, h);
      if (h >= firstUnanalysedLabel) {
        x = end;
        continue;
      }
      const int64_t n = end - x;
      pixelCount[h] += int32_t(n);
      // Sum of the columns x to end − 1: for x = 3 and end = 7 it is 4 · 9 / 2 = 18 = 3 + 4 + 5 +
      // 6. The product is even for odd n as well, so the halving is exact.
      sumX[h] += n * (x + end - 1) / 2;
      sumY[h] += n * y;
      if (firstRow[h] == -1) firstRow[h] = y;
      lastRow[h] = y;
      // Starts with the whole run as clear and takes off the pixels of 60, so pixels outside the
      // picture stay clear.
      int32_t clearInRun = int32_t(n);
      const int pictureEnd = std::min(end, pictureColumns);
      if (picture && pictureStep == 1 && x < pictureEnd)
        clearInRun -= countBytes(picture + x, pictureEnd - x, 60);
      else if (picture)
        for (int p = x; p < pictureEnd; ++p) clearInRun -= picture[size_t(p) * pictureStep] == 60;
      clear[h] += clearInRun;

      for (int p = x; p < end; ++p) {
        // Inside the run only a pixel with another label above or below has a border.
        if (p > x) p = sameWordsInBothEnd(above, below, p, end - 1, h);
        // Neighbours are tried in the order above, left, right, below, and the first with another
        // label takes the pixel. A corner pixel thus enters one list, even when it touches two
        // regions.
        const uint32_t u = word(above, p);
        const uint32_t l = p == x ? word(row, p - 1) : h;
        if (u != h) {
          enter(h, u, p, y);
          // The balance counts outer outlines less holes. The top edge of a filled rectangle three
          // wide gives −3 + 3 + 1 = 1. The edge below a hole two wide gives −2 + 1 = −1, as its
          // last pixel has its own label above to the right, which brings a ring to 0.
          --cornerBalance[h];
          if (word(above, p + 1) != h) ++cornerBalance[h];
          if (word(above, p - 1) != h && l != h) ++cornerBalance[h];
          continue;
        }
        if (l != h) {
          enter(h, l, p, y);
          continue;
        }
        const uint32_t r = p + 1 == end ? word(row, p + 1) : h;
        if (r != h) {
          enter(h, r, p, y);
          continue;
        }
        const uint32_t d = word(below, p);
        if (d != h) enter(h, d, p, y);
      }
      x = end;
    }
    above = row;
    row = below;
  }

  for (uint32_t h = 0; h < firstUnanalysedLabel; ++h) {
    if (pixelCount[h] > 0)
      centroid[h] = {static_cast<int32_t>(sumX[h] / pixelCount[h]), static_cast<int32_t>(sumY[h] / pixelCount[h])};
    // One pixel of 60 makes the whole region 60: 499 clear of 500 gives 60, while 500 of 500, or a
    // label without pixels, gives 250.
    kind[h] = clear[h] < pixelCount[h] ? 60 : 250;
    if (pixelCount[h] < minRingPixels || cornerBalance[h] != 0) ringShaped[h] = 0;
  }
  if (topLeft < uint32_t(labelCount)) kind[topLeft] = 250;

  // In the order of the pairs: the shuffles draw from the layer's random sequence.
  std::vector<uint32_t> pairs = borderPairs_;
  std::sort(pairs.begin(), pairs.end());
  for (const uint32_t pair : pairs) {
    std::vector<regionPixel_t>& border = borderLists_[borderSlot_[pair] - 1];
    if (border.size() > longBorder) {
      randomShuffle(border);
      // A list of 51 points keeps 10; one of 50 stays whole and in raster order.
      border.resize(border.size() / 5);
    }
  }

  // A region lies inside the region met last on both sides of its centroid's row. Labels
  // from the unanalysed one on are passed over: their one-byte form serves.
  if (!saturated) return;
  const PixRChar& labels = *saturated.get();
  for (uint32_t i = 1; i < firstUnanalysedLabel; ++i) {
    if (pixelCount[i] < minNestedPixels || centroid[i].column < 0 || centroid[i].row < 0) continue;
    const int y = centroid[i].row;
    if (y >= rows) continue;
    const uint8_t* line = labels.data() + size_t(y) * labels.rowBytes();
    // Walks from a raster edge towards region i and returns the last label of the other kind
    // before it, or −1. Labels of i's own kind in between are passed over, so a neighbour of the
    // same kind does not hide the region round both.
    const auto lastOtherKind = [&](int from, int to, int step) {
      int64_t met = -1;
      for (int x = from; x != to; x += step) {
        const uint32_t label = line[x];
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
