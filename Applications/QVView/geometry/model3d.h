#pragma once
// One model on the table: a welded, repaired triangle mesh shared by every copy, placed in the
// world by its own transform.

#include "box3d.h"
#include "drawNormals.h"
#include "largePages.h"
#include "matrix4d.h"
#include "plane3d.h"
#include "sectionCloser.h"
#include "stripPieces.h"
#include "triangle3d.h"
#include "triangleMesh.h"
#include "visEntity.h"

#include <cstddef>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

// The mesh of a model and what is drawn from it, all in model coordinates. Made once per model
// built from triangles; copies of the model share it.
class qvGeometry3D {
 public:
  qvGeometry3D() = default;
  virtual ~qvGeometry3D() = default;
  qvGeometry3D(const qvGeometry3D&) = delete;
  qvGeometry3D& operator=(const qvGeometry3D&) = delete;

  const triangleMesh_t& mesh() const { return mesh_; }
  size_t getTriangleCount() const { return mesh_.getTriangleCount(); }
  // Face j's corners, in the mesh's order.
  triangle3d_t getTriangle(size_t j) const;

  // The strips as the view draws them, read back: their number, and strip s's vertices and
  // their unit normals (each the flat normal of the triangle it completes).
  size_t stripCount() const { return stripFirsts_.size(); }
  std::vector<vec3d_t> stripVertices(size_t s) const;
  std::vector<vec3d_t> stripNormals(size_t s) const;
  // Two end points per drawn feature edge; empty until the wireframe is first built.
  const std::vector<vec3d_t>& wireframeLines() const { return wireframeLines_; }
  // Two end points per border edge.
  const std::vector<vec3d_t>& borderLines() const { return borderLines_; }
  // Every edge is shared by exactly two faces that run it in opposite directions, and the
  // enclosed volume is positive: seen from outside, every back face lies behind a front one.
  bool closedOutward() const { return closedOutward_; }
  // The box of the strip vertices, in model coordinates; empty without vertices.
  const box3d_t& stripBox() const { return stripBox_; }
  // What the draw hands to OpenGL, built once: the strips' vertices as three floats each and
  // their normals as three normalized shorts (drawNormals.h), strip after strip, each strip's
  // first vertex and count in them, and for a closed model the strips cut into pieces.
  const largeVector_t<float>& drawPositions() const { return drawPositions_; }
  const largeVector_t<drawNormal_t>& drawNormals() const { return drawNormals_; }
  const largeVector_t<int>& stripFirsts() const { return stripFirsts_; }
  const largeVector_t<int>& stripCounts() const { return stripCounts_; }
  const std::vector<stripPiece_t>& stripPieces() const { return stripPieces_; }

  // Calls `take` with every vertex that a strip holds, once each, in the mesh's order.
  template <typename Take>
  void forEachStripVertex(Take&& take) const;

 private:
  friend class qvModel3D;

  triangleMesh_t mesh_;
  std::vector<vec3d_t> wireframeLines_;
  std::vector<vec3d_t> borderLines_;
  bool closedOutward_ = false;
  box3d_t stripBox_;
  largeVector_t<float> drawPositions_;
  largeVector_t<drawNormal_t> drawNormals_;
  largeVector_t<int> stripFirsts_;
  largeVector_t<int> stripCounts_;
  std::vector<stripPiece_t> stripPieces_;
  // Per stored vertex, whether a face holds it; empty when every one does (no face was dropped).
  std::vector<bool> vertexDrawn_;
};

template <typename Take>
void qvGeometry3D::forEachStripVertex(Take&& take) const {
  // Every face lies in a strip and a strip holds only the corners of its faces: the strip
  // vertices are the stored vertices that faces hold, each read once.
  const vertexTree_t& store = mesh_.vertices();
  for (size_t i = 0; i < store.vertexCount(); ++i) {
    if (vertexDrawn_.empty() || vertexDrawn_[i]) take(store.vertex(i));
  }
}

// Whether every face has one neighbour across each of its edges, running that edge the other
// way, and the faces enclose a positive volume.
bool meshIsClosedOutward(const triangleMesh_t& mesh);

// The end points of the edge records whose value is at most the threshold, in record order.
std::vector<vec3d_t> buildLineList(const std::vector<featureEdge_t>& records, double threshold);

class qvModel3D;

// The pieces of a chop, and whether the cut faces were closed.
struct chopResult_t {
  std::vector<std::unique_ptr<qvModel3D>> pieces;
  capResult_t caps = capResult_t::closed;
};

class qvModel3D : public qvVisEntity {
 public:
  static constexpr double kJunctionTolerance = 1e-5;
  static constexpr double kDefaultWireframeValue = 0.99;

  // Shuffles the triangles, welds them, builds the topology, repairs T-junctions and closes holes
  // when there are border edges, and builds the strips. The box holds the raw vertex bounds and
  // the footprint is empty until whoever places the model calls updateBounds.
  qvModel3D(std::vector<triangle3d_t> triangles, double margin);
  // The same from the single-precision triangles of a binary STL file.
  qvModel3D(std::vector<floatTriangle_t> triangles, double margin);
  // Copies marks, box, margin, footprint, name, placement and flags; shares the geometry.
  qvModel3D(const qvModel3D& other) = default;
  qvModel3D& operator=(const qvModel3D& other) = default;
  ~qvModel3D() override = default;

  virtual std::unique_ptr<qvModel3D> clone() const;

  const std::string& name() const { return name_; }
  void setName(std::string name) { name_ = std::move(name); }
  // Model to world coordinates.
  const transform3d_t& placement() const { return placement_; }
  void setPlacement(const matrix4d_t& m) { placement_.setMatrix(m); }
  // Drawn with clockwise front faces while set.
  bool mirrored() const { return mirrored_; }
  void setMirrored(bool mirrored) { mirrored_ = mirrored; }
  // Set by a reader that had to mend its source file; copies keep it.
  bool sourceHadErrors() const { return sourceHadErrors_; }
  void setSourceHadErrors(bool errors) { sourceHadErrors_ = errors; }
  // Shared by every copy: its identity tells copies of one model apart from other models.
  const qvGeometry3D* geometry() const { return geometry_.get(); }

  size_t getTriangleCount() const { return geometry_ ? geometry_->getTriangleCount() : 0; }
  triangle3d_t getTriangle(size_t j) const { return geometry_->getTriangle(j); }

  // Box and footprint from the placed strip vertices: the convex hull seen from above.
  void updateBounds() override;
  // Moves in world coordinates; box and footprint move along, nothing is recomputed.
  void translate(const vec3d_t& offset) override;
  bool intersects(const qvVisEntity& other) const override;
  void draw(const entityDrawParams& params) override;

  // Reflects in x about the box's centre.
  void mirror();
  // Scales about the box's centre.
  void scale(const vec3d_t& factors);
  // Turns by degrees about the axis through the centre. About a vertical axis the footprint
  // turns with the model and the box follows it instead of being recomputed.
  void rotate(const vec3d_t& axis, double degrees, const vec3d_t& centre);

  // Lists the feature edges on first use; rebuilds the drawn lines then, or when forced, from
  // the edges whose value is at most the threshold.
  void updateWireframe(double threshold, bool force);

  // The nearest triangle the segment p0-p1 (model coordinates) crosses, or the closed loop of
  // drawn feature edges through an edge of it, as the flags ask; null when none.
  std::unique_ptr<qvHitInfo> pick(const vec3d_t& p0, const vec3d_t& p1, int flags) const;

  // One triangle per face, in world coordinates; a large model on up to `threads` threads.
  // Each part of them, from the given face on, goes to `collected` on the thread that made it.
  using collectedPart_t = std::function<void(size_t first, std::span<const triangle3d_t> part)>;
  std::vector<triangle3d_t> getWorldTriangles(int threads = 1, const collectedPart_t& collected = {}) const;

  // Cuts the placed model by the plane: the piece on the negative side, then the one on the
  // positive side, each when it has triangles, as new selected models in world coordinates.
  [[nodiscard]] chopResult_t chop(const plane3d_t& plane) const;

  // The footprint meets the x-y rectangle of the box.
  bool footprintIntersectsRect(const box3d_t& box) const;

 private:
  // The constructors' work, for either kind of triangle.
  template <typename Triangle>
  void build(std::vector<Triangle> triangles);
  void buildDrawData();
  // placement = m · placement.
  void applyAfter(const matrix4d_t& m);
  std::vector<std::unique_ptr<qvHitInfo>> pickFace(const meshFace_t& face, const vec3d_t& p0,
                                                   const vec3d_t& p1, int flags) const;
  // The closed loop of drawn feature edges that runs through the edge a-b; empty when none.
  std::vector<vec3d_t> edgeLoop(const vec3d_t& a, const vec3d_t& b) const;

  std::string name_;
  transform3d_t placement_;
  std::shared_ptr<qvGeometry3D> geometry_;
  bool mirrored_ = false;
  bool sourceHadErrors_ = false;
};
