#include "model3d.h"

#include "glInterface.h"
#include "peelingCut.h"
#include "planeCut.h"
#include "largePages.h"
#include "partsPool.h"
#include "randomShuffle.h"
#include "splitStripDrawer.h"

#include <cfloat>
#include <algorithm>
#include <cmath>
#include <numbers>
#include <span>
#include <utility>

namespace {

// std::fmin and std::fmax without a call into the maths library for each of a large model's
// corners: a NaN gives way to the other value, and of equal values the second is taken.
inline double lesser(double a, double b) {
  if (std::isnan(a)) return b;
  if (std::isnan(b)) return a;
  return a < b ? a : b;
}
inline double greater(double a, double b) {
  if (std::isnan(a)) return b;
  if (std::isnan(b)) return a;
  return a > b ? a : b;
}

// A vertical axis turns the footprint with the model instead of recomputing it.
constexpr double kVerticalAxisLimit = 0x1p-52;

vec3d_t unitCross(const vec3d_t& a, const vec3d_t& b) {
  vec3d_t n;
  a.crossProduct(b, n);
  n.normalize();
  return n;
}

matrix4d_t translation(const vec3d_t& v) {
  matrix4d_t m;
  m.m[12] = v.x;
  m.m[13] = v.y;
  m.m[14] = v.z;
  return m;
}

matrix4d_t diagonal(double x, double y, double z) {
  matrix4d_t m;
  m.m[0] = x;
  m.m[5] = y;
  m.m[10] = z;
  return m;
}

// An empty box has no centre: it counts as the origin, so that nothing becomes undefined.
vec3d_t centreOf(const box3d_t& box) { return box.isEmpty() ? vec3d_t{} : box.sum / 2; }

box3d_t boxOfRect(const qvGeoFrect2d& r, double z0, double z1) {
  return box3d_t::fromCorners({r.xmin, r.ymin, z0}, {r.xmax, r.ymax, z1});
}

// The face has the directed edge a -> b among p0 -> p1 -> p2 -> p0.
bool faceRunsEdge(const meshFace_t& f, const vec3d_t* a, const vec3d_t* b) {
  return (f.p0 == a && f.p1 == b) || (f.p1 == a && f.p2 == b) || (f.p2 == a && f.p0 == b);
}

// Every corner of the box (model coordinates) lies strictly on the far side of the near clip
// plane of modelToClip: z + w > 0 in clip coordinates. The plane is flat, so the whole box does.
bool boxBeyondNearPlane(const box3d_t& box, const matrix4d_t& modelToClip) {
  if (box.isEmpty()) return false;
  const vec3d_t lo = box.minCorner();
  const vec3d_t hi = box.maxCorner();
  const double* m = modelToClip.m;
  for (int corner = 0; corner < 8; ++corner) {
    const double x = (corner & 1) != 0 ? hi.x : lo.x;
    const double y = (corner & 2) != 0 ? hi.y : lo.y;
    const double z = (corner & 4) != 0 ? hi.z : lo.z;
    const double clipZ = m[2] * x + m[6] * y + m[10] * z + m[14];
    const double clipW = m[3] * x + m[7] * y + m[11] * z + m[15];
    if (!(clipZ + clipW > 0)) return false;
  }
  return true;
}

// A strip piece this short spans a few degrees of a smooth surface, so little of a model's back
// half is drawn for lying in a piece that also reaches the front.
constexpr int kStripPieceTriangles = 32;

}  // namespace

namespace {

std::vector<vec3d_t> readBack(const largeVector_t<float>& xyz, int first, int count) {
  std::vector<vec3d_t> out;
  for (int k = first; k < first + count; ++k) {
    const float* p = xyz.data() + 3 * size_t(k);
    out.push_back({p[0], p[1], p[2]});
  }
  return out;
}

std::vector<vec3d_t> readBack(const largeVector_t<drawNormal_t>& normals, int first, int count) {
  std::vector<vec3d_t> out;
  for (int k = first; k < first + count; ++k)
    out.push_back(drawNormalAt(normals.data(), size_t(k)));
  return out;
}

}  // namespace

std::vector<vec3d_t> qvGeometry3D::stripVertices(size_t s) const {
  return readBack(drawPositions_, stripFirsts_[s], stripCounts_[s]);
}

std::vector<vec3d_t> qvGeometry3D::stripNormals(size_t s) const {
  return readBack(drawNormals_, stripFirsts_[s], stripCounts_[s]);
}

triangle3d_t qvGeometry3D::getTriangle(size_t j) const {
  const meshFace_t& f = mesh_.faces()[j];
  return triangle3d_t(*f.p0, *f.p1, *f.p2, true);
}

bool meshIsClosedOutward(const triangleMesh_t& mesh) {
  const std::span<const meshFace_t> faces = mesh.faces();
  if (faces.empty() || !mesh.borderEdges().empty()) return false;
  double volume6 = 0;
  // The neighbours lie anywhere in memory: they are loaded a few faces ahead.
  constexpr size_t kAhead = 8;
  for (size_t i = 0; i < faces.size(); ++i) {
    if (i + kAhead < faces.size()) {
      const meshFace_t& ahead = faces[i + kAhead];
      for (size_t k = 0; k < ahead.neighbourCount() && k < 3; ++k) {
        __builtin_prefetch(ahead.neighbour(k));
      }
    }
    const meshFace_t& f = faces[i];
    if (f.neighbourCount() != 3) return false;
    // One neighbour across each edge, running it the other way and holding no other corner of
    // the face: no neighbour runs an edge the same way, and no edge has two neighbours.
    int codes = 0;
    for (size_t k = 0; k < 3; ++k) {
      const int code = f.neighbourCode(k);
      codes |= 1 << code;
      const vec3d_t* a = code == 1 ? f.p0 : (code == 2 ? f.p2 : f.p1);
      const vec3d_t* b = code == 1 ? f.p1 : (code == 2 ? f.p0 : f.p2);
      const vec3d_t* off = code == 1 ? f.p2 : (code == 2 ? f.p1 : f.p0);
      const meshFace_t& g = *f.neighbour(k);
      if (!faceRunsEdge(g, b, a) || g.p0 == off || g.p1 == off || g.p2 == off) return false;
    }
    if (codes != 0b1110) return false;
    vec3d_t c;
    f.p1->crossProduct(*f.p2, c);
    volume6 += f.p0->x * c.x + f.p0->y * c.y + f.p0->z * c.z;
  }
  return volume6 > 0;
}

std::vector<vec3d_t> buildLineList(const std::vector<featureEdge_t>& records, double threshold) {
  std::vector<vec3d_t> points;
  for (const featureEdge_t& e : records) {
    if (!(e.value <= threshold)) continue;
    points.push_back(e.a);
    points.push_back(e.b);
  }
  return points;
}

qvModel3D::qvModel3D(std::vector<triangle3d_t> triangles, double margin)
    : qvVisEntity(margin), geometry_(std::make_shared<qvGeometry3D>()) {
  build(std::move(triangles));
}

qvModel3D::qvModel3D(std::vector<floatTriangle_t> triangles, double margin)
    : qvVisEntity(margin), geometry_(std::make_shared<qvGeometry3D>()) {
  build(std::move(triangles));
}

template <typename Triangle>
void qvModel3D::build(std::vector<Triangle> triangles) {
  randomShuffle(triangles);
  for (const Triangle& t : triangles) {
    for (const vec3d_t& v : {t.corner(0), t.corner(1), t.corner(2)}) {
      const box3d_t point = box3d_t::fromCorners(v, v);
      if (boundingBox_.isEmpty()) {
        boundingBox_ = point;
      } else {
        const vec3d_t lo = boundingBox_.minCorner();
        const vec3d_t hi = boundingBox_.maxCorner();
        boundingBox_ = box3d_t::fromCorners(
            {lesser(lo.x, v.x), lesser(lo.y, v.y), lesser(lo.z, v.z)},
            {greater(hi.x, v.x), greater(hi.y, v.y), greater(hi.z, v.z)});
      }
    }
  }
  triangleMesh_t& mesh = geometry_->mesh_;
  mesh.clear();
  mesh.addTriangles(std::move(triangles));
  if (!boundingBox_.isEmpty()) mesh.setBounds(boundingBox_.minCorner(), boundingBox_.maxCorner());
  mesh.buildTopology();
  if (!mesh.borderEdges().empty()) {
    mesh.repairTJunctions(kJunctionTolerance);
    mesh.closeHoles();
  }
  buildDrawData();
}

void qvModel3D::buildDrawData() {
  qvGeometry3D& g = *geometry_;
  const triangleMesh_t& mesh = g.mesh_;
  g.vertexDrawn_.clear();
  if (!mesh.facesHoldEveryVertex()) {
    g.vertexDrawn_.assign(mesh.vertices().vertexCount(), false);
    for (const meshFace_t& f : mesh.faces()) {
      for (const vec3d_t* v : {f.p0, f.p1, f.p2}) g.vertexDrawn_[mesh.vertices().indexOf(v)] = true;
    }
  }
  // The arrays hold floats because that is what OpenGL draws with; handing it doubles makes it
  // convert every vertex on every frame. A strip of m faces holds at most m + 3 vertices: the
  // room for that many is mapped but only the part filled is ever touched.
  const size_t mostVertices = 4 * mesh.getTriangleCount();
  releaseRoom(g.drawPositions_);
  releaseRoom(g.drawNormals_);
  releaseRoom(g.stripFirsts_);
  releaseRoom(g.stripCounts_);
  g.drawPositions_.reserve(3 * mostVertices);
  g.drawNormals_.reserve(3 * mostVertices);
  g.mesh_.forEachStrip([&](std::span<const vec3d_t* const> s) {
    if (s.size() < 3) return;
    const size_t first = g.drawPositions_.size();
    g.stripFirsts_.push_back(int(first / 3));
    g.stripCounts_.push_back(int(s.size()));
    g.drawPositions_.resize(first + 3 * s.size());
    g.drawNormals_.resize(first + 3 * s.size());
    float* position = g.drawPositions_.data() + first;
    drawNormal_t* normal = g.drawNormals_.data() + first;
    for (size_t k = 0; k < s.size(); ++k) {
      float* to = position + 3 * k;
      to[0] = float(s[k]->x);
      to[1] = float(s[k]->y);
      to[2] = float(s[k]->z);
    }
    // Every vertex from the fourth on carries the flat normal of the triangle it completes, in
    // that triangle's strip winding, which alternates.
    const vec3d_t firstNormal = unitCross(*s[1] - *s[0], *s[2] - *s[0]);
    for (size_t k = 0; k < 3; ++k) packDrawNormal(firstNormal, normal + 3 * k);
    double sign = -1;
    for (size_t k = 3; k < s.size(); ++k) {
      packDrawNormal(unitCross(*s[k - 1] - *s[k - 2], *s[k] - *s[k - 2]) * sign, normal + 3 * k);
      sign = -sign;
    }
  });
  g.stripBox_.makeEmpty();
  bool first = true;
  vec3d_t lo, hi;
  g.forEachStripVertex([&](const vec3d_t& v) {
    if (first) lo = hi = v;
    first = false;
    lo = {lesser(lo.x, v.x), lesser(lo.y, v.y), lesser(lo.z, v.z)};
    hi = {greater(hi.x, v.x), greater(hi.y, v.y), greater(hi.z, v.z)};
  });
  if (!first) g.stripBox_ = box3d_t::fromCorners(lo, hi);
  g.closedOutward_ = meshIsClosedOutward(mesh);
  // Pieces serve only the draw that culls back faces, which only a closed outward model takes.
  g.stripPieces_.clear();
  if (g.closedOutward_) {
    g.stripPieces_ = buildStripPieces(g.drawPositions_.data(), g.drawNormals_.data(),
                                      g.stripFirsts_, g.stripCounts_, kStripPieceTriangles);
  }
  std::vector<featureEdge_t> borders;
  mesh.listBorderEdges(borders);
  g.borderLines_ = buildLineList(borders, 1.0);
}

std::unique_ptr<qvModel3D> qvModel3D::clone() const { return std::make_unique<qvModel3D>(*this); }

void qvModel3D::updateWireframe(double threshold, bool force) {
  if (!geometry_) return;
  qvGeometry3D& g = *geometry_;
  if (g.mesh_.featureEdges().empty()) {
    g.mesh_.listFeatureEdges();
  } else if (!force) {
    return;
  }
  g.wireframeLines_ = buildLineList(g.mesh_.featureEdges(), threshold);
}

void qvModel3D::applyAfter(const matrix4d_t& m) {
  matrix4d_t product;
  matrix4d_t::multiply(product, placement_.matrix(), m);
  placement_.setMatrix(product);
}

void qvModel3D::translate(const vec3d_t& offset) {
  applyAfter(translation(offset));
  if (!boundingBox_.isEmpty()) boundingBox_.sum = boundingBox_.sum + offset * 2;
  footprint_ = footprint_.translated(qvGeoFpoint2d::fromXY(offset.x, offset.y));
}

void qvModel3D::updateBounds() {
  footprint_.clear();
  boundingBox_.makeEmpty();
  if (!geometry_) return;
  const matrix4d_t& m = placement_.matrix();
  // The strip vertices, placed: read again where asked rather than held, which for a large
  // model would take as much room as its faces.
  const vertexTree_t& store = geometry_->mesh_.vertices();
  const std::vector<bool>& drawn = geometry_->vertexDrawn_;
  std::vector<uint32_t> drawnIndices;
  for (size_t i = 0; i < drawn.size(); ++i) {
    if (drawn[i]) drawnIndices.push_back(static_cast<uint32_t>(i));
  }
  const size_t count = drawn.empty() ? store.vertexCount() : drawnIndices.size();
  // A model just made from triangles is not placed yet: its points are its vertices.
  const matrix4d_t identity;
  const bool unplaced = std::equal(m.m, m.m + 16, identity.m);
  auto placed = [&](size_t i) {
    const vec3d_t& v = store.vertex(drawn.empty() ? i : drawnIndices[i]);
    return unplaced ? v : m.transformPoint(v);
  };
  if (count == 0) return;
  double zLow = DBL_MAX;
  double zHigh = -DBL_MAX;
  for (size_t i = 0; i < count; ++i) {
    const double z = placed(i).z;
    zLow = lesser(zLow, z);
    zHigh = greater(zHigh, z);
  }
  // The hull's search reads every point once per corner it finds: of a large model's points
  // only those near the outline can be corners.
  qvGeoPolygon points;
  const auto pointAt = [&](size_t i) {
    const vec3d_t w = placed(i);
    return vec2d_t{w.x, w.y};
  };
  for (const size_t i : hullBoundaryCandidates(count, pointAt)) {
    const vec2d_t p = pointAt(i);
    points.push_back(qvGeoFpoint2d::fromXY(p.x, p.y));
  }
  points.convexHull(footprint_, true);
  if (footprint_.empty()) return;
  footprint_.removeCollinear(0.001);
  boundingBox_ = boxOfRect(footprint_.boundingRect(), zLow, zHigh);
}

bool qvModel3D::intersects(const qvVisEntity& other) const {
  return qvVisEntity::intersects(other);
}

void qvModel3D::mirror() {
  const vec3d_t c = centreOf(boundingBox_);
  translate(-c);
  applyAfter(diagonal(-1, 1, 1));
  translate(c);
  mirrored_ = !mirrored_;
  updateBounds();
}

void qvModel3D::scale(const vec3d_t& s) {
  const vec3d_t c = centreOf(boundingBox_);
  translate(-c);
  applyAfter(diagonal(s.x, s.y, s.z));
  for (qvGeoFpoint2d& p : footprint_) p = qvGeoFpoint2d::fromXY(p.x * s.x, p.y * s.y);
  if (!boundingBox_.isEmpty()) {
    const vec3d_t hi = boundingBox_.maxCorner();
    const vec3d_t lo = boundingBox_.minCorner();
    boundingBox_ = box3d_t::fromCorners({hi.x * s.x, hi.y * s.y, hi.z * s.z},
                                        {lo.x * s.x, lo.y * s.y, lo.z * s.z});
  }
  translate(c);
  updateBounds();
}

void qvModel3D::rotate(const vec3d_t& axis, double degrees, const vec3d_t& centre) {
  const double across = std::sqrt(axis.y * axis.y + axis.x * axis.x);
  const bool vertical = across < kVerticalAxisLimit;
  translate(-centre);
  const double radians = std::numbers::pi * degrees * (1.0 / 180);
  vec3d_t unit = axis;
  unit.normalize();
  const transform3d_t turn = transform3d_t::rotation(unit * radians);
  applyAfter(turn.matrix());
  if (vertical) {
    for (qvGeoFpoint2d& p : footprint_) {
      const vec3d_t q = turn.matrix().transformPoint({p.x, p.y, 0});
      p = qvGeoFpoint2d::fromXY(q.x, q.y);
    }
  }
  translate(centre);
  if (vertical) {
    if (!footprint_.empty() && !boundingBox_.isEmpty()) {
      boundingBox_ = boxOfRect(footprint_.boundingRect(), boundingBox_.minCorner().z,
                               boundingBox_.maxCorner().z);
    }
  } else {
    updateBounds();
  }
}

void qvModel3D::draw(const entityDrawParams& params) {
  qvgl::glInterface_t& gl = qvgl::current();
  gl.pushMatrix();
  gl.multMatrixd(placement_.matrix().m);
  if (geometry_ && params.showShadedModels) {
    gl.enable(qvgl::LIGHTING);
    if (mirrored_) gl.frontFace(qvgl::CW);
    size_t colour = colourModel;
    if (isInvalid()) {
      colour = isSelected() ? colourSelectedInvalidModel : colourInvalid;
    } else if (isSelected()) {
      colour = colourSelected;
    }
    gl.materialfv(qvgl::FRONT_AND_BACK, qvgl::DIFFUSE, params.colours[colour]);
    // Back faces of a closed model seen from outside are all hidden behind front faces; the
    // software renderer spends most of a large model's frame setting up triangles, half of
    // which are those. A near plane cutting into the model would show them, so only a model
    // wholly beyond it skips them.
    bool cullBackFaces = false;
    matrix4d_t modelToClip;
    if (params.hasWorldToClip && geometry_->closedOutward_) {
      matrix4d_t worldToClip;
      std::copy(params.worldToClip, params.worldToClip + 16, worldToClip.m);
      matrix4d_t::multiply(modelToClip, placement_.matrix(), worldToClip);
      cullBackFaces = boxBeyondNearPlane(geometry_->stripBox_, modelToClip);
    }
    if (cullBackFaces) {
      // Only front faces are left, so lighting back sides is wasted work; on the software
      // renderer it also sends every triangle through a slower path to pick its side.
      gl.enable(qvgl::CULL_FACE);
      gl.pushAttrib(qvgl::LIGHTING_BIT);
      gl.lightModeli(qvgl::LIGHT_MODEL_TWO_SIDE, 0);
    }
    gl.enable(qvgl::NORMALIZE);
    gl.enableClientState(qvgl::NORMAL_ARRAY);
    gl.vertexPointer(3, qvgl::FLOAT, 0, geometry_->drawPositions_.data());
    gl.normalPointer(qvgl::SHORT, 0, geometry_->drawNormals_.data());
    const auto drawRanges = [&](const int* firsts, const int* counts, int drawCount) {
      const vec3d_t low = geometry_->stripBox_.minCorner();
      const vec3d_t high = geometry_->stripBox_.maxCorner();
      const double lowXyz[3] = {low.x, low.y, low.z};
      const double highXyz[3] = {high.x, high.y, high.z};
      if (params.stripDrawer == nullptr || geometry_->stripBox_.isEmpty() ||
          !params.stripDrawer->drawStrips(geometry_->drawPositions_.data(),
                                          geometry_->drawNormals_.data(), firsts, counts,
                                          drawCount, lowXyz, highXyz)) {
        gl.multiDrawArrays(qvgl::TRIANGLE_STRIP, firsts, counts, drawCount);
      }
    };
    if (cullBackFaces) {
      std::vector<int> firsts;
      std::vector<int> counts;
      // Pieces facing wholly away are left out here: OpenGL would light their vertices and set
      // up their triangles only to cull them.
      stripRangesToDraw(geometry_->stripPieces_, stripViewPointOf(modelToClip, mirrored_), firsts,
                        counts);
      drawRanges(firsts.data(), counts.data(), int(firsts.size()));
    } else {
      drawRanges(geometry_->stripFirsts_.data(), geometry_->stripCounts_.data(),
                 int(geometry_->stripFirsts_.size()));
    }
    gl.enable(qvgl::POLYGON_OFFSET_FILL);
    gl.polygonOffset(0.5f, 0.5f);
    gl.disableClientState(qvgl::NORMAL_ARRAY);
    gl.disable(qvgl::NORMALIZE);
    if (cullBackFaces) {
      gl.popAttrib();
      gl.disable(qvgl::CULL_FACE);
    }
    if (mirrored_) gl.frontFace(qvgl::CCW);
  }
  if (geometry_ && params.showWireframe) {
    size_t colour = colourWireframe;
    if (isInvalid()) {
      colour = colourInvalid;
    } else if (isSelected()) {
      colour = colourSelectedWireframe;
    }
    gl.disable(qvgl::LIGHTING);
    gl.color4fv(params.colours[colour]);
    if (geometry_->wireframeLines_.empty()) updateWireframe(kDefaultWireframeValue, true);
    const std::vector<vec3d_t>& lines = geometry_->wireframeLines_;
    if (!lines.empty()) {
      gl.vertexPointer(3, qvgl::DOUBLE, 0, lines.data());
      gl.drawArrays(qvgl::LINES, 0, static_cast<int>(lines.size()));
    }
    gl.enable(qvgl::LIGHTING);
  }
  gl.popMatrix();
  if (params.showFootprints && !footprint_.empty()) {
    gl.color4fv(params.colours[footprintColour()]);
    gl.disable(qvgl::LIGHTING);
    drawFootprintPrism(footprint_, boundingBox_.minCorner().z, boundingBox_.maxCorner().z);
  }
}

std::vector<triangle3d_t> qvModel3D::getWorldTriangles(int threads, const collectedPart_t& collected) const {
  std::vector<triangle3d_t> out;
  if (!geometry_) return out;
  const std::span<const meshFace_t> faces = geometry_->mesh_.faces();
  const matrix4d_t& m = placement_.matrix();
  // The vertices are read all over memory: parts of a large model go to other threads.
  const size_t parts = faces.size() < 50000 ? 1 : size_t(std::clamp(threads, 1, 16));
  if (parts == 1) {
    out.reserve(faces.size());
    adviseLargePages(out.data(), faces.size() * sizeof(triangle3d_t));
    for (const meshFace_t& f : faces) {
      triangle3d_t t(*f.p0, *f.p1, *f.p2, false);
      t.transform(m);
      out.push_back(t);
    }
    if (collected) collected(0, out);
    return out;
  }
  // The parts fault in their share of the room first, then it is cleared at once.
  out.reserve(faces.size());
  adviseLargePages(out.data(), faces.size() * sizeof(triangle3d_t));
  const auto faultIn = [&](int, size_t first, size_t end) {
    faultInForWriting(reinterpret_cast<const char*>(out.data()) + first * sizeof(triangle3d_t),
                      (end - first) * sizeof(triangle3d_t));
  };
  runInParts(faces.size(), int(parts), faultIn);
  out.resize(faces.size());
  const auto place = [&](int, size_t first, size_t end) {
    for (size_t j = first; j < end; ++j) {
      const meshFace_t& f = faces[j];
      out[j] = triangle3d_t(*f.p0, *f.p1, *f.p2, false);
      out[j].transform(m);
    }
    if (collected) collected(first, std::span<const triangle3d_t>(out).subspan(first, end - first));
  };
  runInParts(faces.size(), int(parts), place);
  return out;
}

chopResult_t qvModel3D::chop(const plane3d_t& plane) const {
  std::vector<triangle3d_t> positive;
  std::vector<triangle3d_t> negative;
  chopResult_t result;
  result.caps = cutGeometryByPlane(getWorldTriangles(), plane, positive, negative);
  // A plane that misses the model leaves one list empty: that side is no model.
  if (!negative.empty()) {
    result.pieces.push_back(std::make_unique<qvModel3D>(std::move(negative), margin_));
  }
  if (!positive.empty()) {
    result.pieces.push_back(std::make_unique<qvModel3D>(std::move(positive), margin_));
  }
  return result;
}

bool qvModel3D::footprintIntersectsRect(const box3d_t& box) const {
  if (box.isEmpty()) return false;
  const vec3d_t lo = box.minCorner();
  const vec3d_t hi = box.maxCorner();
  const qvGeoFrect2d rect(lo.x, lo.y, hi.x, hi.y);
  const qvGeoPolygon& fp = footprint_;
  for (const qvGeoFpoint2d& p : fp) {
    if (rect.contains(p)) return true;
  }
  const size_t n = fp.size();
  for (const auto& [x, y] : {std::pair{lo.x, lo.y}, std::pair{hi.x, lo.y}, std::pair{hi.x, hi.y},
                             std::pair{lo.x, hi.y}}) {
    int crossings = 0;
    for (size_t i = 0; i < n; ++i) {
      const qvGeoFpoint2d& p = fp[i];
      const qvGeoFpoint2d& q = fp[fp.nextIndex(i)];
      if (!(x <= p.x || x <= q.x)) continue;
      if ((y - p.y) * (y - q.y) > 0) continue;
      if (qvGeoLine2d::throughPoints(p, q).xAtY(y) > x) ++crossings;
    }
    if (crossings % 2 == 1) return true;
  }
  qvGeoFpoint2d first;
  qvGeoFpoint2d second;
  for (size_t i = 0; i < n; ++i) {
    if (rect.segmentCrossings(fp[i], fp[fp.nextIndex(i)], first, second) > 0) return true;
  }
  return false;
}
