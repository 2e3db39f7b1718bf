#pragma once
// A peeling cut: an upright rectangle on the table given by three corners, drawn blended over
// the scene, picked by its face and edges, and kept inside the models' box.

#include "box3d.h"
#include "geoSegment2d.h"
#include "plane3d.h"
#include "vec3d.h"
#include "visEntity.h"

#include <array>
#include <memory>

// Which part of a cut a pick met.
enum peelingCutEdge : int {
  cutFace = 0,
  cutTopEdge = 1,     // P1-P2
  cutBottomEdge = 2,  // P3-P0
  cutStartEdge = 3,   // P0-P1
  cutFarEdge = 4,     // P2-P3
};

class qvPeelingCut3D : public qvVisEntity {
 public:
  static constexpr double kEdgeOnLimit = 0.03;
  static constexpr double kEdgePreference = 0.9900990099009901;  // 1 / 1.01
  static constexpr double kBoxGrowth = 0.001;
  static constexpr double kOnPlaneTolerance = 0x1p-26;

  // P1 and P2 are the top corners at the two ends, P0 the bottom corner below P1.
  qvPeelingCut3D(const vec3d_t& p0, const vec3d_t& p1, const vec3d_t& p2);

  std::unique_ptr<qvPeelingCut3D> clone() const { return std::make_unique<qvPeelingCut3D>(*this); }

  const std::array<vec3d_t, 3>& placementPoints() const { return points_; }
  // The editing tools place the three points directly; nothing is refitted.
  void setPlacementPoints(const std::array<vec3d_t, 3>& points) { points_ = points; }
  // P0, P1, P2, and P3 = P0 + P2 - P1 below P2.
  vec3d_t corner(int i) const;
  // No width: the container removes such cuts.
  bool isDegenerate() const { return points_[1].equals(points_[2]); }

  // A cut keeps no derived bounds: its box is computed whenever it is asked for.
  void updateBounds() override {}
  const box3d_t& getBoundingBox() const override;
  void translate(const vec3d_t& offset) override;
  // With a cut: the base lines cross inside both boxes. With a model: the base line meets the
  // model's footprint. Either way the boxes, grown by 0.001, must overlap.
  bool intersects(const qvVisEntity& other) const override;
  void draw(const entityDrawParams& params) override;

  box3d_t grownBox() const;

  // The pick segment w0-w1 (world coordinates, `line` its normalised line) against the face and
  // the edges; seen edge-on, the cut counts as reaching through the whole container box. The
  // resizing modes need `other`, the grabbed cut, and take only top and bottom edges.
  std::unique_ptr<qvHitInfo> pick(const vec3d_t& w0, const vec3d_t& w1, const ray3d_t& line,
                                  const box3d_t& containerBox, double tolerance, int flags,
                                  const qvPeelingCut3D* other) const;

  // Holds the cut in the container's box widened by its margin in x and y: by shifting it in,
  // or by clipping it; false when clipping leaves nothing.
  bool fitToContainer(const qvVisEntity& container, bool moveInside);

  // The base segment crosses the rectangle's sides (a base wholly inside does not).
  bool footprintIntersectsRect(const qvGeoFrect2d& rect) const;

  // A mirror in the plane x = c.
  void mirrorX(double c);
  void scaleAboutCentre(const vec3d_t& factors);
  // About the axis through the box's centre, or through the given centre.
  void rotate(const vec3d_t& axis, double degrees, bool aboutOwnCentre, const vec3d_t& centre);

 private:
  void transformAbout(const vec3d_t& centre, const matrix4d_t& m);

  std::array<vec3d_t, 3> points_;
};

class qvPeelingCutHitInfo : public qvHitInfo {
 public:
  // No pick sets it.
  int tag = -1;
  int edge = cutFace;

  // A hit on the face or a proper edge, not the stand-in top edge of a cut seen edge-on: in an
  // axis view it keeps the models from being picked through the cut.
  bool carriesPriority() const { return !secondary; }
};

// The hit's entity when it is a peeling cut, else null.
qvPeelingCut3D* asPeelingCut(const qvHitInfo& hit);
