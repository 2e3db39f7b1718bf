#pragma once
// The Z slicer: cuts the placed models of a container by one horizontal plane per layer into
// lists of 2D line segments, and the peeling-cut frames into a list of their own.

#include "box3d.h"
#include "largePages.h"
#include "model3d.h"
#include "modelsContainer.h"
#include "twoDsegm.h"
#include "vec2d.h"
#include "vec3d.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <span>
#include <utility>
#include <vector>

// One segment of a layer's cut; the value holder of the path segments.
template <typename T>
using edgeSegm_t = twoDsegm_t;

template <typename Segment>
class LineVectorProducer {
 public:
  virtual ~LineVectorProducer() = default;
  virtual std::vector<Segment>& getLineVector(int32_t layer) = 0;
  virtual std::vector<Segment>& getLineVectorActive(int32_t layer) = 0;
};

// The record a slicer's prepared triangles read their layer thickness and plane offset from.
struct cuttingParams_t {
  double thickness = 0;
  double offset = 0;
};

// A triangle prepared for cutting by horizontal planes.
class STriangle {
 public:
  // Below this a coordinate counts as lying on a layer plane, and a triangle as flat.
  static constexpr double eps = 0x1p-26;

  // Orders the placed vertices by height and precomputes the edges; params must outlive it.
  STriangle(const vec3d_t& p0, const vec3d_t& p1, const vec3d_t& p2, const cuttingParams_t& params);
  // From vertices already ordered by height (A lowest), as a slicer keeps them.
  static STriangle fromOrdered(const vec3d_t& a, const vec3d_t& b, const vec3d_t& c, bool flipped,
                               const cuttingParams_t& params);

  // The segment where the plane at height z crosses the triangle, which must span it.
  edgeSegm_t<double> getCut(double z) const;
  // Its begin and end alone.
  void cutEnds(double z, vec2d_t& begin, vec2d_t& end) const;

  bool valid() const { return valid_; }
  bool flipped() const { return flipped_; }
  double zA() const { return zA_; }
  double zB() const { return zB_; }
  double zC() const { return zC_; }
  bool spans(double z) const { return zA_ <= z && z <= zC_; }
  const vec3d_t& A() const { return A_; }
  const vec3d_t& B() const { return B_; }
  const vec3d_t& C() const { return C_; }
  // A copy that reads another record, for a slicer's clone.
  void rebind(const cuttingParams_t& params) { params_ = &params; }

  // The height a vertex is cut at: moved up off a layer plane it lies on.
  static double movedHeight(double z, const cuttingParams_t& params);
  // Whether the unmoved triangle has an area.
  static bool hasArea(const vec3d_t& a, const vec3d_t& b, const vec3d_t& c);

 private:
  struct edge_t {
    vec2d_t base;  // where the edge's line reaches the base height
    vec2d_t step;  // its move per thickness of height
    bool flat = true;
  };

  STriangle() = default;
  void prepare();
  edge_t makeEdge(const vec3d_t& a, double za, const vec3d_t& b, double zb) const;
  vec2d_t pointOf(const edge_t& e, double g) const { return e.base + e.step * g; }

  vec3d_t A_, B_, C_;
  const cuttingParams_t* params_ = nullptr;
  double zA_ = 0, zB_ = 0, zC_ = 0;
  edge_t long_, lower_, upper_;
  double baseLevel_ = 0;  // ceil(zA' / t)
  bool valid_ = false;
  bool flipped_ = false;
};

// A slicer's triangles placed, ordered and moved off the planes of one offset, sorted by their
// lowest height; shared read-only by a slicer's clones.
struct placedTriangles_t {
  struct entry {
    vec3d_t a, b, c;
    double zA, zC;
    bool flipped;
  };
  double offset = 0;
  double thickness = 0;
  // Tens of megabytes for a large model, filled once per build: on large pages, it is faulted
  // in with a few hundred traps instead of thousands.
  largeVector_t<entry> byLowest;
};

// Room a slicer sorts its cuts in, kept from layer to layer.
struct cutSortRoom_t {
  std::vector<std::pair<uint64_t, size_t>> keys;
  std::vector<std::pair<uint64_t, size_t>> keySpare;
  std::vector<std::pair<vec2d_t, vec2d_t>> ends;
};

class qvBaseZSlicer3D : public LineVectorProducer<edgeSegm_t<double>> {
 public:
  ~qvBaseZSlicer3D() override = default;

  std::vector<edgeSegm_t<double>>& getLineVector(int32_t layer) override { return getSlice(layer); }
  std::vector<edgeSegm_t<double>>& getLineVectorActive(int32_t layer) override {
    return getSliceActive(layer);
  }
  virtual void setThickness(double t);
  // Heights then count from the bottom of startLayer, startHeight above the box's lowest Z.
  virtual void setLayerParams(double startHeight, int32_t startLayer, double thickness);
  // The sorted segments of the layer; valid until the next call.
  virtual std::vector<edgeSegm_t<double>>& getSlice(int32_t layer) = 0;
  // The cuts of the peeling-cut frames at the layer's height; valid until the next call.
  virtual std::vector<edgeSegm_t<double>>& getSliceActive(int32_t layer);
  virtual std::unique_ptr<qvBaseZSlicer3D> clone() const = 0;
  virtual box3d_t getBoundingBox() const = 0;

  // The cutting height of the layer.
  double layerZ(int32_t layer) const;
  double thickness() const { return thickness_; }
  double offset() const { return offset_; }
  int32_t startLayer() const { return startLayer_; }
  double startHeight() const { return startHeight_; }
  const cuttingParams_t& cuttingParams() const { return params_; }
  const std::vector<STriangle>& activeTriangles() const { return active_; }
  const std::vector<STriangle>& frameTriangles() const { return frames_; }

 protected:
  explicit qvBaseZSlicer3D(const cuttingParams_t& params);
  qvBaseZSlicer3D(const qvBaseZSlicer3D& other);
  qvBaseZSlicer3D& operator=(const qvBaseZSlicer3D&) = delete;

  void updateOffset();

  double thickness_ = 0;
  double offset_ = 0;
  double lastZ_ = 0;
  int32_t startLayer_ = 0;
  double startHeight_ = 0;
  std::vector<edgeSegm_t<double>> slice_;
  std::vector<edgeSegm_t<double>> cut_;
  cuttingParams_t params_;
  std::vector<STriangle> active_;
  std::vector<STriangle> frames_;
  bool firstCall_ = true;
};

class qvZSlicerModel3D : public qvBaseZSlicer3D {
 public:
  qvZSlicerModel3D(const qvModel3D& model, const cuttingParams_t& params);
  qvZSlicerModel3D(const qvZSlicerModel3D& other);

  std::vector<edgeSegm_t<double>>& getSlice(int32_t layer) override;
  std::unique_ptr<qvBaseZSlicer3D> clone() const override;
  box3d_t getBoundingBox() const override { return model_->getBoundingBox(); }

  const qvModel3D& model() const { return *model_; }
  // The placed triangles made now rather than at the first slice, so that clones made from
  // here on share them.
  void placeTriangles();
  // The same from the model's triangles already placed in the world, read instead of the
  // model's faces; ignored unless it holds as many as the model.
  void placeTriangles(std::span<const triangle3d_t> world);
  // Room for them taken on this thread, for a placeTriangles run on another in parts on
  // as many threads.
  void reservePlacement(int parts);
  // After reservePlacement, the sort keys of the model's triangles from first on, made from
  // those triangles placed in the world as they are collected, each once, on any thread; a
  // placeTriangles from the same triangles in the world then takes them.
  void keyPlaced(size_t first, std::span<const triangle3d_t> part);
  // Null until the first slice or placeTriangles.
  const placedTriangles_t* placedTriangles() const { return placed_.get(); }

 private:
  // The placed triangles for the current offset, made again when the offset moved.
  bool refreshPlaced();
  // The active triangles made anew: every placed triangle spanning z.
  void collectActive(double z);
  // Adds those that begin above the last height and reach z, for a height above the last.
  void advanceActive(double z);

  // Never changed: shared with the clones.
  std::shared_ptr<const qvModel3D> model_;
  std::shared_ptr<const placedTriangles_t> placed_;
  std::shared_ptr<placedTriangles_t> reserved_;
  using placingKey_t = std::pair<uint64_t, uint32_t>;
  struct placingRoom_t {
    std::vector<placingKey_t> keys, spare;
  } placingRoom_;
  int placingParts_ = 1;
  std::span<const triangle3d_t> world_;
  static constexpr placingKey_t unplacedKey{~uint64_t(0), ~uint32_t(0)};
  std::atomic<size_t> keyed_{0};
  double keyedOffset_ = 0;
  // The layer's cuts as plain points, sorted before they become segments.
  std::vector<std::pair<vec2d_t, vec2d_t>> cutEnds_;
  cutSortRoom_t sortRoom_;
  // The placed triangles below this index begin at or below the last height.
  size_t nextPlaced_ = 0;
};

class qvZSlicerGroup : public qvBaseZSlicer3D {
 public:
  // frameParams holds the thickness and offset the frames are prepared with: it stays the
  // caller's and must outlive the group and every clone of it.
  qvZSlicerGroup(const qvModelsContainer& container, const cuttingParams_t& frameParams);
  qvZSlicerGroup(const qvZSlicerGroup& other);

  void setThickness(double t) override;
  void setLayerParams(double startHeight, int32_t startLayer, double thickness) override;
  std::vector<edgeSegm_t<double>>& getSlice(int32_t layer) override;
  // The models' segments of the layer appended to out, as getSlice lists them.
  void appendSlice(int32_t layer, std::vector<edgeSegm_t<double>>& out);
  std::unique_ptr<qvBaseZSlicer3D> clone() const override;
  box3d_t getBoundingBox() const override { return container_->getBoundingBox(); }

  const std::vector<std::unique_ptr<qvZSlicerModel3D>>& modelSlicers() const { return slicers_; }
  void placeTriangles();
  // world: the models' triangles placed in the world one model after the other, as the
  // container lists them; with another number of them, the models' own.
  void placeTriangles(std::span<const triangle3d_t> world);
  void reservePlacement(int parts);
  // The model's, by its index in the container.
  void keyPlaced(size_t model, size_t first, std::span<const triangle3d_t> part);

 private:
  std::vector<std::unique_ptr<qvZSlicerModel3D>> slicers_;
  const qvModelsContainer* container_;
};
