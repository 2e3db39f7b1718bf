#pragma once
// The machine path builder of a build: its context, the triangle binning into the
// crossing grid, and the strip outline with each layer's strip path.

#include <functional>
#include <mutex>
#include <span>
#include <utility>
#include <vector>

#include "crossingGrid.h"
#include "loopAssembly.h"
#include "pixRChar.h"
#include "pixelFrame.h"
#include "triangle3d.h"
#include "twoDsegm.h"
#include "vec2d.h"
#include "vec3d.h"

// What a build thread drives a path builder through.
class modelBuilder3D_t {
 public:
  explicit modelBuilder3D_t(double pixel = 0.1) : builderPixel(pixel) {}
  virtual ~modelBuilder3D_t() = default;
  modelBuilder3D_t(const modelBuilder3D_t&) = delete;
  modelBuilder3D_t& operator=(const modelBuilder3D_t&) = delete;

  virtual void setMinToolRadius(double r) = 0;
  virtual void setStripDistance(double d) = 0;
  virtual void setStripWidths(double upper, double middle, double lower) = 0;
  virtual void setGlueStripJump(double j) = 0;
  virtual void setLastLayer(int n) = 0;
  virtual void setStripPrimerEvery(int n) = 0;
  virtual void prepareBuild() = 0;

  double builderPixel;
};

// An outline vertex and the way from it to its point of the farther offset contour.
struct stripGuide_t {
  vec2d_t vertex;
  vec2d_t vector;
};

double pathLength(const segmentPath_t& segments);

// The unit pixel sides between the pixels within `reach` pixels of the filled polygon and
// those beyond, as traced on a raster of rows × columns pixels that holds the polygon moved
// `shift` pixels right and down, moved back by the shift.
segmentPath_t offsetContour(const segmentPath_t& polygon, int reach, int shift, uint32_t rows, uint32_t columns);

class Big3dMachine : public modelBuilder3D_t {
 public:
  static constexpr int gridBorder = 25;

  Big3dMachine(const vec3d_t& minCorner, const vec3d_t& maxCorner, double pixel, bool useUpDownDivision,
               bool useDarkAllDivision, double upDownIgnoreDistance, double darkAllIgnoreDistance);

  void setMinToolRadius(double r) override { minToolRadius = r; }
  void setStripDistance(double d) override { stripDistancePx = d / pixel; }
  void setStripWidths(double upper, double middle, double lower) override;
  void setGlueStripJump(double j) override { glueStripJump = j; }
  void setLastLayer(int n) override { lastLayer = n <= 0 ? 1 : n; }
  void setStripPrimerEvery(int n) override { stripPrimerEvery = n; }
  void prepareBuild() override;

  // The placed triangles in table coordinates, entered once after construction; with more
  // than one thread each takes a band of the grid's rows.
  void binTriangles(std::span<const triangle3d_t> triangles, int threads = 1);
  // One triangle relative to the grid's origin.
  void enterTriangle(const triangle3d_t& triangle) { enterTriangle(triangle, grid, 0, rows); }
  // Into the given grid, only its rows from firstRow up to endRow.
  void enterTriangle(const triangle3d_t& triangle, crossingGrid_t& into, int64_t firstRow, int64_t endRow) const;

  // (fraction of the way to the offset contour, rounded layer).
  std::pair<double, int> stripFraction(int layer) const;
  void stripOfLayer(int layer, segmentPath_t& out) const;
  void stripPathOfLayer(int layer, segmentPath_t& path, std::vector<vec2d_t>& points, twoDsegm_t& connector) const;
  // The convex hull, in grid pixels, of the footprint pushed out by the strip distance.
  std::vector<vec2d_t> footprintHull() const;
  // The guide polygon at a fraction.
  std::vector<vec2d_t> guidePolygon(double fraction) const;

  // Appends the loops, in millimetres, along which the kinds of waste of the layer at
  // height z part.
  void wasteCutsOfLayer(double z, std::vector<segmentPath_t>& out) const;
  void cleanClasses(pixRCharHandle_t& classes) const;

  // The crossing grid's pixels on the table.
  pixelFrame_t gridFrame() const { return {pixel, {origin.x, origin.y}}; }

  // The strip outline's picture on a layer raster of the frame and size given, as make
  // draws it: the same for every layer, and for every build of a request on its own thread
  // with this machine, so made once and shared.
  pixRCharHandle_t stripPicture(const pixelFrame_t& frame, uint32_t rows, uint32_t columns,
                                const std::function<pixRCharHandle_t()>& make) const;

  double pixel;
  vec3d_t origin;
  uint32_t columns;
  uint32_t rows;
  crossingGrid_t grid;
  double assemblyTolerance = 0.1;
  double simplifyLimit = 8.0;
  int lastLayer = 100;
  int progressCounter = 0;
  double stripDistancePx = 50.0;
  double upperStripPx = 150.0;
  double lowerStripPx = 50.0;
  double middleStripPx = 0.0;
  double stripReach = 0.0;
  bool useUpDownDivision;
  bool useDarkAllDivision;
  int upDownIgnorePx;
  int darkAllIgnorePx;
  double glueStripJump = 10.0;
  double stripOutlineLength = 0.0;
  double minToolRadius = 2.0;
  int stripPrimerEvery = 2;
  segmentPath_t stripOutline;
  std::vector<stripGuide_t> stripGuides;
  bool useTaalatTaninim = true;

 private:
  struct stripPicture_t {
    pixelFrame_t frame;
    uint32_t rows = 0, columns = 0;
    pixRCharHandle_t picture;
  };
  mutable std::mutex stripPictureMutex_;
  mutable stripPicture_t stripPicture_;

  int primerPeriod() const { return stripPrimerEvery < 1 ? 1 : stripPrimerEvery; }
  void prepareRectangle();
};
