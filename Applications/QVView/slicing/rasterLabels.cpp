/*
 * Finds connected regions by working on runs of pixels rather than single pixels. Each row is cut
 * into runs, runs that overlap in neighbouring rows are joined through provisional labels, and the
 * final numbers are then written into a raster of four-byte labels. The run lists carry everything
 * between these steps, so they must be filled, labelled and written in that order. Writing also
 * spreads labels into background pixels, which the run lists do not show.
 */
#include "rasterLabels.h"

#include <algorithm>
#include <cstring>
#include <deque>
#include <stdexcept>

#include "byteRaster.h"

void collectRuns(const PixRChar& raster, rowRuns_t& rowRuns, uint8_t background) {
  const uint32_t rows = raster.rows();
  const uint32_t columns = raster.columns();
  const size_t step = raster.bytesPerPixel();
  if (rowRuns.size() < rows) throw std::out_of_range("invalid vector<T> subscript");
  for (uint32_t r = 0; r < rows; ++r) {
    const uint8_t* row = raster.data() + size_t(r) * raster.rowBytes();
    std::vector<pixelRun_t>& runs = rowRuns[r];
    uint32_t c = 0;
    while (c < columns) {
      if (step == 1)
        c = uint32_t(sameBytesEnd(row, int(c), int(columns), background));
      else
        while (c < columns && row[c * step] == background) ++c;
      if (c == columns) break;
      const uint32_t start = c;
      if (step == 1)
        c = uint32_t(sameBytesEnd(row, int(c), int(columns), background, false));
      else
        while (c < columns && row[c * step] != background) ++c;
      // c stands one past the run, so pixels 3 to 6 are stored as start 3 and lastOffset 3.
      runs.push_back({static_cast<int32_t>(start), static_cast<int32_t>(c - 1 - start), 0});
    }
  }
}

// The first pass gives each run a provisional label and notes which labels meet; the second
// numbers each connected group. Two runs labelled 0 and 1 that a run below joins both end as 1,
// and the next separate region gets 2.
int32_t labelRuns(rowRuns_t& rowRuns) {
  std::vector<std::vector<int32_t>> neighbours;
  const auto newLabel = [&] {
    neighbours.emplace_back();
    return static_cast<int32_t>(neighbours.size() - 1);
  };
  for (size_t r = 0; r < rowRuns.size(); ++r) {
    const std::vector<pixelRun_t>* above = r > 0 ? &rowRuns[r - 1] : nullptr;
    // Runs of both rows are in column order: the scan of the row above resumes where the
    // last run that ended left of the current one left off.
    size_t first = 0;
    for (pixelRun_t& run : rowRuns[r]) {
      const int64_t end = int64_t(run.start) + run.lastOffset;
      int32_t label = -1;
      if (above) {
        // Only runs that end left of this one are passed for good; a wider run above may also
        // touch the next run in this row.
        while (first < above->size() && int64_t((*above)[first].start) + (*above)[first].lastOffset < run.start)
          ++first;
        for (size_t p = first; p < above->size() && (*above)[p].start <= end; ++p) {
          const int32_t other = (*above)[p].label;
          if (label < 0) {
            label = other;
          } else if (other != label) {
            // Linked both ways, so the search below reaches the whole group from whichever label
            // it starts at.
            neighbours[label].push_back(other);
            neighbours[other].push_back(label);
          }
        }
      }
      run.label = label < 0 ? newLabel() : label;
    }
  }
  std::vector<int32_t> final(neighbours.size(), 0);
  int32_t next = 0;
  std::deque<int32_t> queue;
  // Provisional labels were handed out row by row, so starting from the lowest unnumbered one
  // gives final numbers in order of first appearance. A 0 in final means not reached yet.
  for (size_t start = 0; start < neighbours.size(); ++start) {
    if (final[start] != 0) continue;
    final[start] = ++next;
    queue.push_back(static_cast<int32_t>(start));
    while (!queue.empty()) {
      const int32_t label = queue.front();
      queue.pop_front();
      for (int32_t other : neighbours[label]) {
        if (final[other] != 0) continue;
        final[other] = next;
        queue.push_back(other);
      }
    }
  }
  for (std::vector<pixelRun_t>& runs : rowRuns)
    for (pixelRun_t& run : runs) run.label = final[run.label];
  return next;
}

void writeLabelRow(const std::vector<pixelRun_t>& runs, uint8_t* row, const uint8_t* above, int columns) {
  // c is the first column not yet written; gaps before, between and after the runs are cleared, as
  // a reused raster still holds old labels.
  int64_t c = 0;
  for (const pixelRun_t& run : runs) {
    const int64_t last = std::min<int64_t>(int64_t(run.start) + run.lastOffset, columns - 1);
    if (c < run.start) fillWords(row, c, std::min<int64_t>(run.start, columns), 0);
    fillWords(row, run.start, last + 1, static_cast<uint32_t>(run.label));
    c = std::max(c, last + 1);
  }
  if (c < columns) fillWords(row, c, columns, 0);
  if (!above) return;
  const auto word = [](const uint8_t* r, int x) {
    uint32_t value;
    std::memcpy(&value, r + size_t(x) * 4, 4);
    return value;
  };
  for (int x = sameWordsEnd(row, 1, columns - 1, 0, false); x + 1 < columns;
       x = sameWordsEnd(row, x + 1, columns - 1, 0, false)) {
    // The row changes while it is read, so a pixel on the left may have been filled just before.
    // In 5 0 0 7 below a row of 5s, the first 0 takes 5 from above and the second takes that 5
    // from its left. A label taken from above can pass on down through several background rows.
    const uint32_t value = word(row, x + 1) != 0 ? word(row, x - 1) : word(above, x);
    std::memcpy(row + size_t(x) * 4, &value, 4);
  }
}

void writeLabels(pixRCharHandle_t& labels, const rowRuns_t& rowRuns) {
  byteRaster_t raster(labels);
  // Rows beyond the end of the run lists are written as if they held no runs.
  static const std::vector<pixelRun_t> none;
  // Row by row, each written whole and its thin lines absorbed while it is at hand: a row
  // reads only itself and the finished row above.
  for (int r = 0; r < raster.rows(); ++r)
    writeLabelRow(size_t(r) < rowRuns.size() ? rowRuns[size_t(r)] : none, raster.row(r),
                  r > 0 ? raster.row(r - 1) : nullptr, raster.columns());
}

int32_t labelComponents(const PixRChar& source, pixRCharHandle_t& labels, uint8_t background) {
  rowRuns_t runs;
  return labelComponents(source, labels, background, runs);
}

int32_t labelComponents(const PixRChar& source, pixRCharHandle_t& labels, uint8_t background, rowRuns_t& rowRuns) {
  // A label raster of the right size held by no one else is written over rather than made
  // anew: fresh pages of a layer-sized raster cost more than the labelling itself.
  labels = reusedRaster(labels, source.rows(), source.columns(), 4);
  const int32_t count = labelRowRuns(source, rowRuns, background);
  writeLabels(labels, rowRuns);
  return count;
}

int32_t labelRowRuns(const PixRChar& source, rowRuns_t& rowRuns, uint8_t background) {
  rowRuns.resize(source.rows());
  // collectRuns appends, so runs left from an earlier raster would be labelled again; clearing
  // drops them but keeps each list's storage.
  for (std::vector<pixelRun_t>& runs : rowRuns) runs.clear();
  collectRuns(source, rowRuns, background);
  return labelRuns(rowRuns);
}
