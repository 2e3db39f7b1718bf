#pragma once
// Labels the 4-connected regions of a raster, working on runs of pixels.

#include <cstdint>
#include <vector>

#include "pixRChar.h"

struct pixelRun_t {
  int32_t start = 0;
  // The run covers columns start ... start + lastOffset.
  int32_t lastOffset = 0;
  int32_t label = 0;
};

using rowRuns_t = std::vector<std::vector<pixelRun_t>>;

// Appends, per row, every maximal run of pixels that are not background, label 0. Throws
// std::out_of_range when rowRuns has fewer rows than the raster.
void collectRuns(const PixRChar& raster, rowRuns_t& rowRuns, uint8_t background);

// Gives runs that share a column with a run of the next or previous row (no diagonal
// joining) one label, 1, 2, 3, ... in the order the regions first appear row by row.
// Answers the number of regions.
int32_t labelRuns(rowRuns_t& rowRuns);

// Writes each run's label into its pixels of a label raster of four bytes a pixel, and 0
// into every other pixel, so that any number of regions stay apart; then, below the first
// row, a 0 pixel between the first and the last column takes its left neighbour's label
// when its right neighbour is labelled, else the label above it, which absorbs thin
// background lines into the regions beside them.
void writeLabels(pixRCharHandle_t& labels, const rowRuns_t& rowRuns);
// The same for one row of `columns` pixels of four bytes, below the finished row above (none
// for the first row).
void writeLabelRow(const std::vector<pixelRun_t>& runs, uint8_t* row, const uint8_t* above, int columns);

// The source's runs that are not background, labelled, into rowRuns (one list per row, the
// lists' storage kept); answers the number of regions.
int32_t labelRowRuns(const PixRChar& source, rowRuns_t& rowRuns, uint8_t background);

// Makes labels a four-byte raster of the source's size (reusing the one it holds when that
// is its own and of that size) and labels it; answers the number of regions.
int32_t labelComponents(const PixRChar& source, pixRCharHandle_t& labels, uint8_t background);
// The same with the runs' lists kept by the caller: their rows' storage serves the next raster.
int32_t labelComponents(const PixRChar& source, pixRCharHandle_t& labels, uint8_t background, rowRuns_t& runs);
