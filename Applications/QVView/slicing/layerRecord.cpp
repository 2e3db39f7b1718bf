/*
 * Joins a layer's slicer segments into loops and paints them, with the strip and the cuts, into
 * byte rasters whose regions are then labelled and analysed. The grid refreshes the contour cache
 * while it builds a record and draws from the cache's loops, so the cache must hold that same
 * layer during the drawing. Put-away loops and records carry stamps from a counter, and the lowest
 * stamp goes first. A record that goes leaves its cuts for later askers and its rasters for the
 * next record built.
 */
#include "layerRecord.h"

#include <cmath>
#include <cstring>
#include <utility>

#include "byteRaster.h"
#include "layerRandom.h"
#include "rasterDrawing.h"
#include "rasterLabels.h"

void contourCache_t::refresh(layerSource_t& source, int wanted) {
  if (layer == wanted) return;
  if (keptBytesLimit_ != 0 && layer >= 0) {
    // Counted before the move empties the loops. A layer is either current or in kept_, not both,
    // since a hit is taken out of the map, so its bytes are counted once.
    keptBytes_ += bytesOf(loops);
    kept_[layer] = {std::move(loops), ++counter_};
    loops.clear();
  }
  // Looked up before keepWithin drops anything, so the wanted layer is not lost to make room for
  // the one just put away.
  const auto found = kept_.find(wanted);
  if (found != kept_.end()) {
    keptBytes_ -= bytesOf(found->second.loops);
    loops = std::move(found->second.loops);
    kept_.erase(found);
    layer = wanted;
    return;
  }
  keepWithin(keptBytesLimit_);
  seedLayerRandom(wanted, layerRandomStep_t::contourJoin);
  segments_.clear();
  source.layerSegments(wanted, segments_);
  closer_.tolerance = joinTolerance;
  closer_.exactTolerance = exactJoinTolerance;
  closer_.simplifyTolerance = simplifyTolerance;
  closer_.run(std::move(segments_), false);
  loops.clear();
  simplifyLoops(closer_.takeLoops(), simplifyTolerance, loops);
  layer = wanted;
}

void contourCache_t::keepOtherLayersWithin(size_t bytes) {
  keptBytesLimit_ = bytes;
  keepWithin(bytes);
}

size_t contourCache_t::bytesOf(const std::vector<segmentPath_t>& loops) {
  size_t bytes = 0;
  // Capacity instead of size: a moved vector keeps it, so the bytes taken off later equal those
  // added.
  for (const segmentPath_t& loop : loops) bytes += loop.capacity() * sizeof(twoDsegm_t) + sizeof(segmentPath_t);
  return bytes;
}

void contourCache_t::keepWithin(size_t bytes) {
  // With 1000 bytes allowed and layers of 600, 500 and 300 stamped 1, 2 and 3, the total of 1400
  // sheds the first and stops at 800.
  while (!kept_.empty() && keptBytes_ > bytes) {
    auto oldest = kept_.begin();
    for (auto it = kept_.begin(); it != kept_.end(); ++it)
      if (it->second.stamp < oldest->second.stamp) oldest = it;
    keptBytes_ -= bytesOf(oldest->second.loops);
    kept_.erase(oldest);
  }
}

void markOutsideOfRows(pixRCharHandle_t& handle) {
  byteRaster_t raster(handle);
  const int columns = raster.columns();
  for (int y = 0; y < raster.rows(); ++y) {
    uint8_t* row = raster.row(y);
    const int first = sameBytesEnd(row, 0, columns, lineCode, false);
    std::memset(row, outsideCode, size_t(first));
    // The search from the right needs a line pixel to stop at. With 8 columns and lines at 2 and
    // 5, pixels 0, 1, 6 and 7 become outsideCode, while 3 and 4 keep their value.
    if (first == columns) continue;
    int last = columns - 1;
    while (row[last] != lineCode) --last;
    std::memset(row + last + 1, outsideCode, size_t(columns - 1 - last));
  }
}

// For a box 100 mm wide from x = 0 the origin lies at -1 mm and a row has (100 + 2) / 0.1 + 20 =
// 1040 pixels. The small subtraction keeps a rounding error just above 1020 from adding a column.
rasterGrid_t::rasterGrid_t(const vec3d_t& minCorner, const vec3d_t& maxCorner, Big3dMachine& machine,
                           layerSource_t& source, contourCache_t& cache)
    : frame{pixelSize, {minCorner.x - border * pixelSize, minCorner.y - border * pixelSize}},
      columns(static_cast<uint32_t>(std::ceil((maxCorner.x - minCorner.x + 2.0) / pixelSize - 0.00001)) + 2 * border),
      rows(static_cast<uint32_t>(std::ceil((maxCorner.y - minCorner.y + 2.0) / pixelSize - 0.00001)) + 2 * border),
      machine_(machine),
      source_(source),
      cache_(cache) {}

// Drops records until one more fits within recordCapacity, which must be at least 1. A reference
// got from record() ends with the record it names.
void rasterGrid_t::makeRoom() {
  while (records_.size() >= recordCapacity) {
    auto oldest = records_.begin();
    for (auto it = records_.begin(); it != records_.end(); ++it)
      if (it->second.stamp < oldest->second.stamp) oldest = it;
    layerRecord_t& going = oldest->second.record;
    if (keptCuts_.size() >= keptCutsCount) keptCuts_.erase(keptCuts_.begin());
    keptCuts_.push_back(
        {oldest->first, std::move(going.wasteCuts), std::move(going.extraCuts), std::move(going.stripPath)});
    keepBuffersOf(going);
    records_.erase(oldest);
  }
}

const rasterGrid_t::keptCuts_t* rasterGrid_t::keptCutsOf(int layer) const {
  for (const keptCuts_t& kept : keptCuts_)
    if (kept.layer == layer) return &kept;
  return nullptr;
}

void rasterGrid_t::forgetCutsOf(int layer) {
  std::erase_if(keptCuts_, [layer](const keptCuts_t& kept) { return kept.layer == layer; });
}

void rasterGrid_t::appendCuts(int layer, std::vector<segmentPath_t>& out) {
  // A record and kept cuts of one layer never exist together: building or storing it forgets them.
  const auto append = [&out](const auto& from) {
    out.push_back(from.wasteCuts);
    out.push_back(from.extraCuts);
    out.push_back(from.stripPath);
  };
  // Kept cuts are tried first, as they spare a build that could push another record out.
  if (const keptCuts_t* kept = keptCutsOf(layer)) return append(*kept);
  append(record(layer));
}

void rasterGrid_t::keepBuffersOf(layerRecord_t& record) {
  // The analysis shares the label raster: dropped first, the raster may be this grid's alone.
  record.regions.labelPicture.releasePixRChar();
  if (spareRegions_.empty()) spareRegions_.push_back(std::move(record.regions));
  spareLabels_ = std::move(record.regionLabels);
  spareLayerPicture_ = std::move(record.layerPicture);
}

layerRecord_t& rasterGrid_t::record(int layer) {
  auto found = records_.find(layer);
  if (found == records_.end()) {
    // The record that goes gives its buffers to this one.
    makeRoom();
    // The build runs before the entry exists, so a throw leaves no empty record in the map.
    found = records_.emplace(layer, entry_t{buildLayerRecord(layer), 0}).first;
    forgetCutsOf(layer);
  }
  found->second.stamp = ++counter_;
  return found->second.record;
}

void rasterGrid_t::storeRecord(int layer, layerRecord_t record) {
  // Old kept cuts would otherwise win over the new record in appendCuts.
  forgetCutsOf(layer);
  auto found = records_.find(layer);
  if (found == records_.end()) {
    makeRoom();
    found = records_.emplace(layer, entry_t{}).first;
  }
  found->second.record = std::move(record);
  found->second.stamp = ++counter_;
}

void rasterGrid_t::drawPath(const segmentPath_t& path, pixRCharHandle_t& picture) const {
  pixelWriter_t writer(picture, lineCode);
  for (const twoDsegm_t& segment : path) drawSegment(frame, segment, writer);
}

void rasterGrid_t::drawLoops(const std::vector<segmentPath_t>& loops, pixRCharHandle_t& picture) const {
  for (const segmentPath_t& loop : loops) drawPath(loop, picture);
}

void rasterGrid_t::fillLayerPicture(const pixRCharHandle_t& cutPicture, layerRecord_t& record) const {
  // A buffer of the record's own of the same size takes a copy; otherwise the cut picture is
  // shared and copied on the first write.
  const PixRChar* own = record.layerPicture.get();
  if (own && own->refCount() == 1 && !own->isBorrowed() && own->byteCount() == cutPicture->byteCount() &&
      own->rows() == cutPicture->rows() && own->bytesPerPixel() == cutPicture->bytesPerPixel())
    std::memcpy(record.layerPicture.writable()->data(), cutPicture->data(), cutPicture->byteCount());
  else
    record.layerPicture = cutPicture;
  // The contours as lines in pixels, no vertex exactly on a row, each running downwards.
  std::vector<twoDsegm_t> lines;
  const auto prepared = [&](const vec2d_t& p) {
    vec2d_t q = (p - frame.origin) / frame.pixel;
    // A y within 0.001 of a row grows by 0.003: 42.0005 becomes 42.0035 and 41.9995 becomes
    // 42.0025, both clear of 42. Equal points shift equally, so segments that met still meet.
    if (std::fabs(q.y - std::round(q.y)) <= 0.001) q.y += 0.003;
    return q;
  };
  for (const segmentPath_t& loop : cache_.loops)
    for (const twoDsegm_t& segment : loop) {
      // The end points alone go in, so an arc would count as its chord.
      vec2d_t b = prepared(segment.begPoint()), e = prepared(segment.endPoint());
      if (b.y > e.y) std::swap(b, e);
      lines.push_back(twoDsegm_t::makeLine(b, e));
    }
  // The lines are in pixels already: a frame that leaves them as they are.
  const pixelFrame_t identity{1.0, {0.5, 0.5}};
  scanFillLoops(identity, lines, record.layerPicture);
  drawPath(record.stripOfNextLayers, record.layerPicture);
  // Done last so that the strip's line pixels count too: marked earlier, pixels between the
  // contours and the strip would already be outsideCode.
  markOutsideOfRows(record.layerPicture);
}

void rasterGrid_t::drawCuts(pixRCharHandle_t& cutPicture, const layerRecord_t& record,
                            const segmentPath_t& stripOutline) const {
  drawPath(record.wasteCuts, cutPicture);
  drawPath(stripOutline, cutPicture);
  drawPath(record.extraCuts, cutPicture);
}

void rasterGrid_t::analyseRegions(const PixRChar& cutPicture, layerRecord_t& record) {
  labelRowRuns(cutPicture, labelRuns_, lineCode);
  // The labels of four bytes are written three rows at a time, as the analysis goes down
  // them; the record keeps them as one byte, which is all the regions analysed need.
  record.regionLabels = reusedRaster(spareLabels_, rows, columns, 1);
  byteRaster_t saturated(record.regionLabels);
  const size_t rowBytes = size_t(columns) * 4;
  labelRows_.resize(3 * rowBytes);
  // Rows must be asked for from 0 on without a gap, as each is written from the one before. Row 4
  // goes to slot 1 and reads row 3 in slot 0; a returned pointer holds good until the row three
  // further on overwrites its slot.
  const auto labelRow = [&](int y) {
    uint8_t* row = labelRows_.data() + size_t(y % 3) * rowBytes;
    writeLabelRow(labelRuns_[size_t(y)], row, y > 0 ? labelRows_.data() + size_t((y - 1) % 3) * rowBytes : nullptr,
                  int(columns));
    saturateLabelRow(row, saturated.row(y), int(columns));
    return static_cast<const uint8_t*>(row);
  };
  record.regions.analyseRows(int(rows), int(columns), labelRow, *record.layerPicture.get(), record.regionLabels);
}

layerRecord_t rasterGrid_t::buildLayerRecord(int layer) {
  seedLayerRandom(layer, layerRandomStep_t::record);
  layerRecord_t record;
  record.contourLoops = cache_.loops;
  machine_.stripOfLayer(layer + 2, record.stripOfNextLayers);
  std::vector<vec2d_t> points;
  machine_.stripPathOfLayer(layer, record.stripPath, points, record.connector);

  // Inside is judged row by row: with the outline at columns 30 and 80, pixels 31 to 79 stay
  // insideStripCode and those beyond the two become outsideCode.
  record.stripPicture = machine_.stripPicture(frame, rows, columns, [this] {
    pixRCharHandle_t picture = pixRCharHandle_t::make(rows, columns, 1);
    picture.writable()->fill(&insideStripCode);
    drawPath(machine_.stripOutline, picture);
    markOutsideOfRows(picture);
    return picture;
  });

  for (const vec2d_t& p : points) {
    const intPoint2d_t q = frame.toPixel(p);
    record.stripPoints.push_back({double(q.x), double(q.y)});
  }

  cutPicture_ = reusedRaster(cutPicture_, rows, columns, 1);
  pixRCharHandle_t& cutPicture = cutPicture_;
  cutPicture.writable()->fill(&unfilledCode);
  // Must come before the drawing, as drawLoops and fillLayerPicture both work from the cache's
  // loops.
  cache_.refresh(source_, layer);
  // Whether the cache joined the loops just now or held them, the same draws follow.
  seedLayerRandom(layer, layerRandomStep_t::record);
  drawLoops(cache_.loops, cutPicture);
  record.layerPicture = reusedRaster(spareLayerPicture_, rows, columns, 1);
  // Filled before drawCuts adds to the cut picture, so the waste and extra cuts are not drawn into
  // the layer picture.
  fillLayerPicture(cutPicture, record);

  wasteCutsAtLayer(machine_, source_, layer, record.wasteCuts);
  std::vector<twoDsegm_t> active;
  source_.layerActiveSegments(layer, active);
  // Reads both pictures, so they have to be complete by here; the clipped segments become the
  // extra cuts drawn next.
  clipSegmentsToCodes(frame, active, record.extraCuts, *record.layerPicture.get(), *record.stripPicture.get());

  drawCuts(cutPicture, record, machine_.stripOutline);
  if (!spareRegions_.empty()) {
    record.regions = std::move(spareRegions_.back());
    spareRegions_.pop_back();
    record.regions.clear();
  }
  // Comes last, since contours, strip outline and cuts together part the regions, and the analysis
  // also reads the finished layer picture.
  analyseRegions(*cutPicture.get(), record);
  return record;
}
