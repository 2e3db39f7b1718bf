#pragma once
// The common base of what the table shows and lets the user select and pick: marks, box, margin
// and footprint, and the hit records that picks return.

#include "box3d.h"
#include "entityDrawParams.h"
#include "geoPolygon.h"
#include "triangle3d.h"
#include "vec3d.h"

#include <cstdint>
#include <memory>
#include <vector>

class qvModel3D;

// What a pick looks for; a hit's kind is the flag that found it.
enum pickFlags : int {
  pickBoxFaces = 2,
  pickTriangles = 4,
  pickCuts = 8,
  pickGrownBoxFaces = 32,  // the container's box widened by 5 in x and y
  pickEdgeLoops = 64,
  // Modes of the cut-resizing tools: only cuts parallel to the grabbed one are tested.
  pickSameY = 0x80,   // the grabbed cut's p0 and p2 share y
  pickSameX = 0x100,  // they share x
};

class qvVisEntity {
 public:
  static constexpr uint32_t kSelectedBit = 1;
  static constexpr uint32_t kInvalidBit = 4;

  virtual ~qvVisEntity() = default;

  virtual void select() { flags_ |= kSelectedBit; }
  virtual void deselect() { flags_ &= ~kSelectedBit; }
  virtual bool isSelected() const { return (flags_ & kSelectedBit) != 0; }
  // Invalid: outside the build volume, drawn in the invalid colours.
  virtual void setInvalid(bool invalid) {
    flags_ = invalid ? (flags_ | kInvalidBit) : (flags_ & ~kInvalidBit);
  }
  virtual bool isInvalid() const { return (flags_ & kInvalidBit) != 0; }
  // Recomputes box and footprint.
  virtual void updateBounds() = 0;
  virtual const box3d_t& getBoundingBox() const { return boundingBox_; }
  // Moves by a world-space offset.
  virtual void translate(const vec3d_t& offset) = 0;
  // The boxes, each grown by 0.001 on every side, overlap (touching counts).
  virtual bool intersects(const qvVisEntity& other) const;
  virtual void draw(const entityDrawParams& params) = 0;

  uint32_t flags() const { return flags_; }
  double margin() const { return margin_; }
  void setMargin(double margin) { margin_ = margin; }
  // The convex outline seen from above, in world coordinates; empty until updateBounds.
  const qvGeoPolygon& footprint() const { return footprint_; }

  // The footprint as an upright prism between the box's bottom and top, when footprints are
  // shown; leaves lighting off.
  void drawFootprint(const entityDrawParams& params) const;

 protected:
  // A new entity is selected and valid, with an empty box and footprint.
  explicit qvVisEntity(double margin) : margin_(margin) {}
  qvVisEntity(const qvVisEntity&) = default;
  qvVisEntity& operator=(const qvVisEntity&) = default;

  // Colour index of the footprint: invalid, selected or plain.
  size_t footprintColour() const;

  uint32_t flags_ = kSelectedBit;
  box3d_t boundingBox_;
  double margin_ = 0;
  qvGeoPolygon footprint_;
};

// Draws the footprint prism: the upright edges, then the bottom and top outlines.
void drawFootprintPrism(const qvGeoPolygon& footprint, double z0, double z1);

// One hit of a pick. The entity is not owned: a hit is good while the picked scene is unchanged.
class qvHitInfo {
 public:
  virtual ~qvHitInfo() = default;

  int kind = 0;
  // Where along the pick segment: 0 at its first point, 1 at its second.
  double rayParameter = 0.0;
  // Set by peeling-cut picks only; negative means not set.
  double distance = -1.0;
  bool secondary = false;
  // In the model's own coordinates for model hits, in world coordinates for box hits.
  vec3d_t point;
  qvVisEntity* entity = nullptr;

  // The hit entity when it is a model, else null.
  qvModel3D* asModel() const;
};

class qvTriangleHitInfo : public qvHitInfo {
 public:
  // In the model's coordinates, corners in the mesh's order.
  triangle3d_t triangle;
};

class qvBoundingBoxHitInfo : public qvHitInfo {
 public:
  // 1 bottom, 2 top, 3 largest x, 4 smallest x, 5 largest y, 6 smallest y.
  int face = 0;
};

class qvEdgeHitInfo : public qvHitInfo {
 public:
  vec3d_t edgeStart;
  vec3d_t edgeEnd;
  // The closed loop of feature edges through the picked edge.
  std::vector<vec3d_t> polyline;
};

// The order in which the hits of a pick are sorted. With both distances set, a hit that is not
// secondary comes before one that is, then the nearer one; otherwise the smaller ray parameter.
// A ray parameter that is not a number sorts last, so the order stays strict.
bool hitPrecedes(const qvHitInfo& a, const qvHitInfo& b);

// Where the point lies along the segment from `from` by `direction`, read on the first axis on
// which the direction is not 0; 0 for a segment of no length.
inline double parameterAlong(const vec3d_t& from, const vec3d_t& direction, const vec3d_t& point) {
  if (direction.x != 0) return (point.x - from.x) / direction.x;
  if (direction.y != 0) return (point.y - from.y) / direction.y;
  if (direction.z != 0) return (point.z - from.z) / direction.z;
  return 0;
}

// Sorts the hits by hitPrecedes (stable) and returns the first, or null when there is none.
std::unique_ptr<qvHitInfo> firstHit(std::vector<std::unique_ptr<qvHitInfo>>& hits);
