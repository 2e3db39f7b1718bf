#pragma once
// Fills row buffers with the inside of polygons, one scan line at a time, keeping an
// active edge list that is rebuilt only when the scan line passes a vertex.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "vec2d.h"

struct scanPolygon_t {
  struct point_t {
    float x, y;
  };

  uint8_t value = 1;
  // Closed from the last vertex back to the first.
  std::vector<point_t> vertices;
  // Vertex indices by rising y, made on the first row that needs them.
  std::vector<int> sortedIndex;
  // How many sorted vertices lie below the last scan line.
  int sweepPosition = 0;
  // Edge k runs from vertex k to vertex k + 1.
  std::vector<int> activeEdges;
  // The active edges were made for a scan line through a vertex.
  bool lastOnVertex = false;
  point_t min = {3.402823466e38f, 3.402823466e38f};
  point_t max = {-3.402823466e38f, -3.402823466e38f};
};

class scanFiller_t {
 public:
  void addPolygon(const vec2d_t* points, size_t count, uint8_t value);
  // Sets the pixels of buffer[0 .. width - 1] whose centres on scan line row lie inside a
  // polygon to that polygon's value.
  void fillRow(uint8_t* buffer, int width, int row);

  std::vector<scanPolygon_t> polygons;
  scanPolygon_t::point_t origin = {0.0f, 0.0f};
  scanPolygon_t::point_t scale = {1.0f, 1.0f};
  // 0: rows run along y.
  uint8_t axis = 0;

 private:
  void fillPolygonRow(scanPolygon_t& polygon, uint8_t* buffer, int width, float y);
  void rebuildActiveEdges(scanPolygon_t& polygon, float y);

  std::vector<float> crossings_;
};
