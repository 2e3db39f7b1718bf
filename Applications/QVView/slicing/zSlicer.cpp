#include "zSlicer.h"

#include "applicationLog.h"
#include "largePages.h"
#include "partsPool.h"
#include "radixSort.h"
#include "triangle3d.h"

#include <algorithm>
#include <cstring>
#include <cmath>
#include <locale>
#include <sstream>
#include <utility>

namespace {

bool isFinite(const vec3d_t& p) {
  return std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z);
}

vec2d_t xy(const vec3d_t& p) { return {p.x, p.y}; }

// Rotated so that the middle height comes second, then turned over when the last is lowest.
void orderByHeight(const vec3d_t& p0, const vec3d_t& p1, const vec3d_t& p2, vec3d_t& a,
                   vec3d_t& b, vec3d_t& c, bool& flipped) {
  const triangle3d_t t(p0, p1, p2, false);
  a = t.p0;
  b = t.p1;
  c = t.p2;
  flipped = false;
  if (c.z < a.z) {
    std::swap(a, c);
    flipped = true;
  }
}

// A triangle in the world ordered and moved off the planes; false when it has no area.
bool placeTriangle(const triangle3d_t& t, const cuttingParams_t& params, placedTriangles_t::entry& e) {
  orderByHeight(t.p0, t.p1, t.p2, e.a, e.b, e.c, e.flipped);
  if (!STriangle::hasArea(e.a, e.b, e.c)) return false;
  e.zA = STriangle::movedHeight(e.a.z, params);
  e.zC = STriangle::movedHeight(e.c.z, params);
  return true;
}

void logCutProblem() { writeApplicationLogLine(L"\t\tSTriangle::getCut problem"); }

// Ascending by begin x, begin y, end x, end y.
bool segmentBefore(const std::pair<vec2d_t, vec2d_t>& s, const std::pair<vec2d_t, vec2d_t>& t) {
  if (s.first.x != t.first.x) return s.first.x < t.first.x;
  if (s.first.y != t.first.y) return s.first.y < t.first.y;
  if (s.second.x != t.second.x) return s.second.x < t.second.x;
  return s.second.y < t.second.y;
}

// In segmentBefore's order. Segments it counts equal are then the same bits, so any sort
// gives one order, unless a coordinate is zero (-0 equals +0): those keep std::sort. Else
// a radix sort by the begin x, of the keys alone, and std::sort only over runs of one
// begin x.
void sortCutEnds(std::vector<std::pair<vec2d_t, vec2d_t>>& ends, cutSortRoom_t& room) {
  const bool zero = std::any_of(ends.begin(), ends.end(), [](const std::pair<vec2d_t, vec2d_t>& s) {
    return s.first.x == 0 || s.first.y == 0 || s.second.x == 0 || s.second.y == 0;
  });
  if (zero) {
    std::sort(ends.begin(), ends.end(), segmentBefore);
    return;
  }
  room.keys.resize(ends.size());
  for (size_t k = 0; k < ends.size(); ++k) room.keys[k] = {orderedBits(ends[k].first.x), k};
  radixSortStable(room.keys, [](const std::pair<uint64_t, size_t>& key) { return key.first; }, room.keySpare);
  room.ends.resize(ends.size());
  for (size_t k = 0; k < ends.size(); ++k) room.ends[k] = ends[room.keys[k].second];
  ends.swap(room.ends);
  for (size_t k = 0; k < ends.size();) {
    size_t end = k + 1;
    while (end < ends.size() && ends[end].first.x == ends[k].first.x) ++end;
    if (end - k > 1)
      std::sort(ends.begin() + std::ptrdiff_t(k), ends.begin() + std::ptrdiff_t(end), segmentBefore);
    k = end;
  }
}

// Refills the list with line segments, reusing the bodies it already holds.
void fillSegments(const std::vector<std::pair<vec2d_t, vec2d_t>>& ends,
                  std::vector<edgeSegm_t<double>>& segments) {
  const size_t kept = std::min(ends.size(), segments.size());
  for (size_t k = 0; k < kept; ++k) {
    twoDsegmBase_t* body = segments[k].body();
    if (body != nullptr && body->isLine()) {
      body->setA(ends[k].first);
      body->setB(ends[k].second);
    } else {
      segments[k] = twoDsegm_t::makeLine(ends[k].first, ends[k].second);
    }
  }
  segments.resize(kept);
  for (size_t k = kept; k < ends.size(); ++k)
    segments.push_back(twoDsegm_t::makeLine(ends[k].first, ends[k].second));
}

}  // namespace

// ---------------------------------------------------------------------------------------------

STriangle::STriangle(const vec3d_t& p0, const vec3d_t& p1, const vec3d_t& p2,
                     const cuttingParams_t& params)
    : params_(&params) {
  orderByHeight(p0, p1, p2, A_, B_, C_, flipped_);
  prepare();
}

STriangle STriangle::fromOrdered(const vec3d_t& a, const vec3d_t& b, const vec3d_t& c,
                                 bool flipped, const cuttingParams_t& params) {
  STriangle t;
  t.A_ = a;
  t.B_ = b;
  t.C_ = c;
  t.flipped_ = flipped;
  t.params_ = &params;
  t.prepare();
  return t;
}

double STriangle::movedHeight(double z, const cuttingParams_t& params) {
  const double k = (z - params.offset) / params.thickness;
  return std::fabs(k - std::floor(k + 0.5)) <= eps ? z + 2 * eps : z;
}

bool STriangle::hasArea(const vec3d_t& a, const vec3d_t& b, const vec3d_t& c) {
  if (!isFinite(a) || !isFinite(b) || !isFinite(c)) return false;
  vec3d_t n;
  (a - b).crossProduct(c - b, n);
  return std::fabs(n.x) + std::fabs(n.y) + std::fabs(n.z) >= 2 * eps;
}

STriangle::edge_t STriangle::makeEdge(const vec3d_t& a, double za, const vec3d_t& b,
                                      double zb) const {
  edge_t e;
  const double h = zb - za;
  if (h == 0) return e;
  const double t = params_->thickness;
  const double s = (baseLevel_ * t - za) / h;
  e.base = xy(a) * (1 - s) + xy(b) * s;
  e.step = (xy(b) - xy(a)) * (t / h);
  e.flat = false;
  return e;
}

void STriangle::prepare() {
  zA_ = movedHeight(A_.z, *params_);
  zB_ = movedHeight(B_.z, *params_);
  zC_ = movedHeight(C_.z, *params_);
  valid_ = hasArea(A_, B_, C_);
  if (!valid_) return;
  baseLevel_ = std::ceil(zA_ / params_->thickness);
  long_ = makeEdge(A_, zA_, C_, zC_);
  lower_ = makeEdge(A_, zA_, B_, zB_);
  upper_ = makeEdge(B_, zB_, C_, zC_);
}

edgeSegm_t<double> STriangle::getCut(double z) const {
  vec2d_t p, q;
  cutEnds(z, p, q);
  return twoDsegm_t::makeLine(p, q);
}

void STriangle::cutEnds(double z, vec2d_t& p, vec2d_t& q) const {
  const double g = z / params_->thickness - baseLevel_;
  if (z > zB_) {
    if (long_.flat || upper_.flat) logCutProblem();
    // Neither edge can be flat here while the triangle spans z; kept safe all the same.
    p = upper_.flat ? xy(B_) : pointOf(upper_, g);
    q = long_.flat ? xy(A_) : pointOf(long_, g);
  } else {
    if (lower_.flat || long_.flat) logCutProblem();
    if (long_.flat) {
      // The whole triangle lies in the plane: nothing to cut, and the empty segment is dropped.
      p = q = xy(A_);
    } else if (lower_.flat) {
      // The lower edge lies in the plane: it is the cut, oriented as the cuts just below B are.
      p = xy(B_);
      q = pointOf(long_, g);
    } else {
      p = pointOf(lower_, g);
      q = pointOf(long_, g);
    }
  }
  if (flipped_) std::swap(p, q);
}

// ---------------------------------------------------------------------------------------------

qvBaseZSlicer3D::qvBaseZSlicer3D(const cuttingParams_t& params)
    : thickness_(params.thickness), params_(params) {}

qvBaseZSlicer3D::qvBaseZSlicer3D(const qvBaseZSlicer3D& other)
    : LineVectorProducer(other),
      thickness_(other.thickness_),
      offset_(other.offset_),
      lastZ_(other.lastZ_),
      startLayer_(other.startLayer_),
      startHeight_(other.startHeight_),
      slice_(other.slice_),
      cut_(other.cut_),
      params_(other.params_),
      active_(other.active_),
      frames_(other.frames_),
      firstCall_(other.firstCall_) {
  // Model triangles read the slicer's own record; frames keep reading the caller's.
  for (STriangle& t : active_) t.rebind(params_);
}

void qvBaseZSlicer3D::updateOffset() {
  offset_ = getBoundingBox().minCorner().z + thickness_ / 2;
}

void qvBaseZSlicer3D::setThickness(double t) {
  thickness_ = t;
  updateOffset();
}

void qvBaseZSlicer3D::setLayerParams(double startHeight, int32_t startLayer, double thickness) {
  startHeight_ = startHeight;
  startLayer_ = startLayer;
  thickness_ = thickness;
}

double qvBaseZSlicer3D::layerZ(int32_t layer) const {
  if (startLayer_ <= 0) return static_cast<uint32_t>(layer) * thickness_ + offset_;
  return (static_cast<double>(layer) - startLayer_) * thickness_ + startHeight_ + offset_;
}

std::vector<edgeSegm_t<double>>& qvBaseZSlicer3D::getSliceActive(int32_t layer) {
  cut_.clear();
  updateOffset();
  params_.offset = offset_;
  const double z = layerZ(layer);
  for (const STriangle& f : frames_)
    if (f.valid() && f.spans(z)) cut_.push_back(f.getCut(z));
  return cut_;
}

// ---------------------------------------------------------------------------------------------

qvZSlicerModel3D::qvZSlicerModel3D(const qvModel3D& model, const cuttingParams_t& params)
    : qvBaseZSlicer3D(params), model_(model.clone()) {
  updateOffset();
}

qvZSlicerModel3D::qvZSlicerModel3D(const qvZSlicerModel3D& other)
    : qvBaseZSlicer3D(other),
      model_(other.model_),
      placed_(other.placed_),
      nextPlaced_(other.nextPlaced_) {}

std::unique_ptr<qvBaseZSlicer3D> qvZSlicerModel3D::clone() const {
  return std::make_unique<qvZSlicerModel3D>(*this);
}

void qvZSlicerModel3D::placeTriangles() {
  // As the slice does it: the offset depends on the box and the thickness alone.
  updateOffset();
  params_.offset = offset_;
  refreshPlaced();
}

void qvZSlicerModel3D::placeTriangles(std::span<const triangle3d_t> world) {
  world_ = world;
  placeTriangles();
}

void qvZSlicerModel3D::reservePlacement(int parts) {
  const size_t n = model_->getTriangleCount();
  reserved_ = std::make_shared<placedTriangles_t>();
  reserved_->byLowest.reserve(n);
  placingParts_ = std::max(1, parts);
  placingRoom_.keys.resize(n);
  placingRoom_.spare.reserve(n);
  // The keys of the triangles as they are collected are those of the placing to come.
  updateOffset();
  params_.offset = offset_;
  keyedOffset_ = offset_;
  keyed_ = 0;
}

void qvZSlicerModel3D::keyPlaced(size_t first, std::span<const triangle3d_t> part) {
  std::vector<placingKey_t>& keys = placingRoom_.keys;
  if (first > keys.size() || part.size() > keys.size() - first) return;
  placedTriangles_t::entry e{};
  for (size_t i = 0; i < part.size(); ++i) {
    const size_t j = first + i;
    keys[j] = placeTriangle(part[i], params_, e) ? placingKey_t{orderedBits(e.zA), uint32_t(j)} : unplacedKey;
  }
  keyed_ += part.size();
}

bool qvZSlicerModel3D::refreshPlaced() {
  // The triangles the build collected are the model's placed the same way: read in order,
  // they spare the faces' scattered vertices. Only for the placing they were given for.
  std::span<const triangle3d_t> world = std::exchange(world_, {});
  // Bit equality on purpose: any change of the offset moves other vertices off the planes.
  if (placed_ && std::memcmp(&placed_->offset, &params_.offset, sizeof(double)) == 0 &&
      std::memcmp(&placed_->thickness, &params_.thickness, sizeof(double)) == 0)
    return false;
  // Reserved, the placing runs beside the build's set-up: its parts give way to the set-up's,
  // and are smaller, so that a thread is soon free for the set-up.
  const bool background = reserved_ != nullptr;
  auto placed = reserved_ ? std::move(reserved_) : std::make_shared<placedTriangles_t>();
  placed->offset = params_.offset;
  placed->thickness = params_.thickness;
  const size_t n = model_->getTriangleCount();
  // A part pays for its thread only with some thousands of triangles.
  const int parts = int(std::clamp<size_t>(n / 4096, 1, size_t(placingParts_) * (background ? 4 : 1)));
  if (world.size() != n) world = {};
  // Keyed as the build collected the triangles, for this offset.
  const bool keyed = background && !world.empty() && keyed_ == n &&
                     std::memcmp(&keyedOffset_, &params_.offset, sizeof(double)) == 0;
  const matrix4d_t& m = model_->placement().matrix();
  const auto place = [&](size_t j, placedTriangles_t::entry& e) {
    if (!world.empty()) return placeTriangle(world[j], params_, e);
    triangle3d_t t = model_->getTriangle(j);
    t.transform(m);
    return placeTriangle(t, params_, e);
  };
  largeVector_t<placedTriangles_t::entry>& list = placed->byLowest;
  // Sorted by their lowest heights, equal heights in the model's order whatever the parts
  // (the cuts of a layer are sorted again, so that order cannot change a slice). The keys
  // are sorted apart from the entries, which are large.
  std::vector<placingKey_t>& keys = placingRoom_.keys;
  if (parts == 1 && !keyed) {
    keys.clear();
    list.reserve(n);
    keys.reserve(n);
    placedTriangles_t::entry e{};
    for (size_t j = 0; j < n; ++j)
      if (place(j, e)) {
        keys.emplace_back(orderedBits(e.zA), uint32_t(list.size()));
        list.push_back(e);
      }
    radixSortStable(keys, [](const placingKey_t& key) { return key.first; }, placingRoom_.spare);
    // Moved along the permutation's cycles: keys[k].second is where the entry that belongs
    // at k is now, ~0 once it is there.
    for (size_t k = 0; k < list.size(); ++k) {
      if (keys[k].second == ~uint32_t(0) || keys[k].second == k) continue;
      const placedTriangles_t::entry held = list[k];
      size_t to = k;
      for (size_t from = keys[to].second; from != k; from = keys[to].second) {
        list[to] = list[from];
        keys[to].second = ~uint32_t(0);
        to = from;
      }
      list[to] = held;
      keys[to].second = ~uint32_t(0);
    }
  } else {
    keys.resize(n);
    list.reserve(n);
    // The room of the list is cleared at once below: its pages are faulted in by the parts first.
    const auto faultIn = [&](size_t begin, size_t end) {
      faultInForWriting(reinterpret_cast<const char*>(list.data()) + begin * sizeof(placedTriangles_t::entry),
                        (end - begin) * sizeof(placedTriangles_t::entry));
    };
    size_t count = 0;
    if (keyed) {
      runInParts(n, parts, [&](int, size_t begin, size_t end) { faultIn(begin, end); }, background);
      count = size_t(std::remove(keys.begin(), keys.end(), unplacedKey) - keys.begin());
    } else {
      // Each part keeps its keys from where its triangles begin; they are closed up after.
      std::vector<size_t> kept(static_cast<size_t>(parts));
      runInParts(
          n, parts,
          [&](int part, size_t begin, size_t end) {
            faultIn(begin, end);
            size_t to = begin;
            placedTriangles_t::entry e{};
            for (size_t j = begin; j < end; ++j)
              if (place(j, e)) keys[to++] = {orderedBits(e.zA), uint32_t(j)};
            kept[size_t(part)] = to - begin;
          },
          background);
      for (int part = 0; part < parts; ++part) {
        const size_t begin = n * size_t(part) / size_t(parts);
        if (begin != count)
          std::copy_n(keys.begin() + std::ptrdiff_t(begin), kept[size_t(part)], keys.begin() + std::ptrdiff_t(count));
        count += kept[size_t(part)];
      }
    }
    keys.resize(count);
    radixSortStable(keys, [](const placingKey_t& key) { return key.first; }, placingRoom_.spare);
    // Placed rather than gathered from a second list, each part over its own stretch of the
    // triangles, writing each where the sort put it: read in the sorted order, the triangles
    // would come from all over memory.
    list.resize(count);
    std::vector<uint32_t> sortedAt(n, ~uint32_t(0));
    runInParts(
        count, parts,
        [&](int, size_t begin, size_t end) {
          for (size_t k = begin; k < end; ++k) sortedAt[keys[k].second] = uint32_t(k);
        },
        background);
    runInParts(
        n, parts,
        [&](int, size_t begin, size_t end) {
          for (size_t j = begin; j < end; ++j)
            if (sortedAt[j] != ~uint32_t(0)) place(j, list[sortedAt[j]]);
        },
        background);
  }
  placingRoom_ = {};
  placed_ = std::move(placed);
  return true;
}

void qvZSlicerModel3D::collectActive(double z) {
  active_.clear();
  const auto& list = placed_->byLowest;
  nextPlaced_ = 0;
  if (!(z == z)) return;  // no height: nothing spans it
  nextPlaced_ = static_cast<size_t>(
      std::upper_bound(list.begin(), list.end(), z,
                       [](double h, const placedTriangles_t::entry& e) { return h < e.zA; }) -
      list.begin());
  size_t spanning = 0;
  for (size_t k = 0; k < nextPlaced_; ++k) spanning += list[k].zC >= z;
  // Room for them all at once: the first layer of a big model takes most of its triangles.
  active_.reserve(spanning);
  for (size_t k = 0; k < nextPlaced_; ++k)
    if (list[k].zC >= z)
      active_.push_back(STriangle::fromOrdered(list[k].a, list[k].b, list[k].c, list[k].flipped,
                                               params_));
}

void qvZSlicerModel3D::advanceActive(double z) {
  std::erase_if(active_, [z](const STriangle& t) { return t.zA() > z || t.zC() < z; });
  const auto& list = placed_->byLowest;
  for (; nextPlaced_ < list.size() && list[nextPlaced_].zA <= z; ++nextPlaced_) {
    const placedTriangles_t::entry& e = list[nextPlaced_];
    if (e.zC >= z) active_.push_back(STriangle::fromOrdered(e.a, e.b, e.c, e.flipped, params_));
  }
}

std::vector<edgeSegm_t<double>>& qvZSlicerModel3D::getSlice(int32_t layer) {
  updateOffset();
  params_.offset = offset_;
  const double z = layerZ(layer);
  if (applicationLogger() != nullptr) {
    std::wostringstream line;
    line.imbue(std::locale::classic());
    line << L"\t\tgetSlice: layer #" << layer << L", Z=" << z;
    writeApplicationLogLine(line.str());
  }
  cutEnds_.clear();

  // Triangles are placed once per offset and swept upwards; a height below the last one, a new
  // offset or the first call collects the spanning triangles anew. Either way the list holds
  // exactly the triangles that span z.
  const bool fresh = refreshPlaced();
  if (firstCall_ || fresh || !(z >= lastZ_))
    collectActive(z);
  else
    advanceActive(z);

  cutEnds_.reserve(active_.size());
  for (const STriangle& t : active_) {
    vec2d_t p, q;
    t.cutEnds(z, p, q);
    // Empty segments go; so does one with a NaN end, which would upset the sort.
    if ((q - p).lengthSquared() > 0) cutEnds_.emplace_back(p, q);
  }
  sortCutEnds(cutEnds_, sortRoom_);
  fillSegments(cutEnds_, slice_);
  lastZ_ = z;
  firstCall_ = false;
  return slice_;
}

// ---------------------------------------------------------------------------------------------

qvZSlicerGroup::qvZSlicerGroup(const qvModelsContainer& container,
                               const cuttingParams_t& frameParams)
    : qvBaseZSlicer3D(frameParams), container_(&container) {
  updateOffset();
  for (const qvModel3D* m : container.getModels())
    slicers_.push_back(std::make_unique<qvZSlicerModel3D>(*m, frameParams));
  for (const qvPeelingCut3D* cut : container.listCuts()) {
    const auto& p = cut->placementPoints();
    frames_.emplace_back(p[0], p[1], p[2], frameParams);
    frames_.emplace_back(p[0], p[2], p[0] + p[2] - p[1], frameParams);
  }
}

qvZSlicerGroup::qvZSlicerGroup(const qvZSlicerGroup& other)
    : qvBaseZSlicer3D(other), container_(other.container_) {
  for (const auto& s : other.slicers_) slicers_.push_back(std::make_unique<qvZSlicerModel3D>(*s));
}

void qvZSlicerGroup::placeTriangles() {
  for (auto& s : slicers_) s->placeTriangles();
}

void qvZSlicerGroup::placeTriangles(std::span<const triangle3d_t> world) {
  size_t total = 0;
  for (const auto& s : slicers_) total += s->model().getTriangleCount();
  if (world.size() != total) world = {};
  size_t first = 0;
  for (auto& s : slicers_) {
    const size_t n = s->model().getTriangleCount();
    s->placeTriangles(world.empty() ? world : world.subspan(first, n));
    first += n;
  }
}

void qvZSlicerGroup::reservePlacement(int parts) {
  for (auto& s : slicers_) s->reservePlacement(parts);
}

void qvZSlicerGroup::keyPlaced(size_t model, size_t first, std::span<const triangle3d_t> part) {
  if (model < slicers_.size()) slicers_[model]->keyPlaced(first, part);
}

std::unique_ptr<qvBaseZSlicer3D> qvZSlicerGroup::clone() const {
  return std::make_unique<qvZSlicerGroup>(*this);
}

void qvZSlicerGroup::setThickness(double t) {
  qvBaseZSlicer3D::setThickness(t);
  for (auto& s : slicers_) s->setThickness(t);
}

void qvZSlicerGroup::setLayerParams(double startHeight, int32_t startLayer, double thickness) {
  qvBaseZSlicer3D::setLayerParams(startHeight, startLayer, thickness);
  for (auto& s : slicers_) s->setLayerParams(startHeight, startLayer, thickness);
}

std::vector<edgeSegm_t<double>>& qvZSlicerGroup::getSlice(int32_t layer) {
  slice_.clear();
  appendSlice(layer, slice_);
  return slice_;
}

void qvZSlicerGroup::appendSlice(int32_t layer, std::vector<edgeSegm_t<double>>& out) {
  for (auto& s : slicers_) {
    const auto& part = s->getSlice(layer);
    out.insert(out.end(), part.begin(), part.end());
  }
}
