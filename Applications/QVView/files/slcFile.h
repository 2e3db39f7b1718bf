#pragma once
// The interface of a slice-file writer, and the layer records a build hands to it.

#include "box3d.h"
#include "twoDsegm.h"

#include <cstdint>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

// What a build tells the writer about its job.
struct zsHeaderInfo_t {
  std::wstring name;
  double thickness = 0;   // millimetres
  box3d_t box;            // the placed models, millimetres
  double layerValue = 0;  // millimetres
};

// One tool's paths of a layer, in drawing order, in millimetres; a list of them is a layer.
struct zsToolPaths_t {
  int32_t tool = 0;
  std::vector<twoDsegm_t> paths;
};

// A point in slice-file units (0.01 mm).
struct zsPoint_t {
  int32_t x = 0;
  int32_t y = 0;
  bool operator==(const zsPoint_t&) const = default;
};

class qvSLCFile {
 public:
  // Slice-file units per millimetre, and arc angle units per degree.
  static constexpr double unitsPerMillimetre = 100.0;
  static constexpr double angleUnitsPerDegree = 1048576.0;
  // A segment that begins this close (in units) to where the last one ended is drawn on
  // without lifting the pen: 0.05 mm.
  static constexpr int64_t jumpDistance = 5;

  virtual ~qvSLCFile() = default;
  qvSLCFile(const qvSLCFile&) = delete;
  qvSLCFile& operator=(const qvSLCFile&) = delete;

  virtual void writeHeader(std::ostream& out, const zsHeaderInfo_t& info) = 0;
  virtual void writeHeaderEnd(std::ostream& out) = 0;
  virtual void changeTool(std::ostream& out, int32_t tool) = 0;
  virtual void penUpDown(std::ostream& out, int down) = 0;
  // Radius in millimetres, angles in degrees.
  virtual void writeArc(std::ostream& out, double radius, double beginAngle, double sweep);
  virtual void addPoint(std::ostream& out, zsPoint_t point) = 0;
  virtual void flushPolyline(std::ostream& out) = 0;
  virtual void endLayer(std::ostream& out);

  void setLayerParams(const zsHeaderInfo_t& info);
  // One whole layer: groups in order, empty ones left out.
  void writeLayers(std::ostream& out, const std::vector<zsToolPaths_t>& groups);
  // The bytes writeLayers would write of the layer, for another thread to write later.
  std::string layerText(const std::vector<zsToolPaths_t>& groups);
  // Writes a layerText as writeLayers writes a layer.
  virtual void writeLayerText(std::ostream& out, const std::string& text);
  void writeToolPaths(std::ostream& out, const zsToolPaths_t& group);
  void writePaths(std::ostream& out, const std::vector<twoDsegm_t>& paths);

  const std::wstring& path() const { return path_; }
  void setPath(const std::wstring& path) { path_ = path; }
  int32_t layerValue() const { return layerValue_; }
  bool isDynamic() const { return dynamic_ != 0; }

  // trunc(value), or INT32_MIN for a value outside the 32-bit range or not a number, as
  // the machine's truncating conversion gives.
  static int32_t truncateToInt32(double value);
  static zsPoint_t toUnits(const vec2d_t& millimetres);

 protected:
  explicit qvSLCFile(bool dynamic) : dynamic_(dynamic ? 1 : 0) {}

  std::wstring path_;
  int32_t layerValue_ = 0;
  uint8_t penDown_ = 0;
  int32_t currentTool_ = -1;
  // Where the last path ended; a layer starts with none, so its first path always moves
  // there with the pen up, wherever it begins.
  zsPoint_t lastPoint_{-1, -1};
  bool hasLastPoint_ = false;
  std::vector<zsPoint_t> pendingPoints_;
  std::string layerBuffer_;
  uint8_t dynamic_;
};
