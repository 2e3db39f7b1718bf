#pragma once
// Writing placed meshes as one STL solid, binary or ASCII.

#include "fileProgress.h"
#include "matrix4d.h"
#include "triangle3d.h"

#include <cstddef>
#include <ostream>
#include <vector>

// One placed mesh to write: its triangles in mesh coordinates and order, and its placement.
class stlMeshSource_t {
 public:
  virtual ~stlMeshSource_t() = default;
  virtual size_t triangleCount() const = 0;
  virtual triangle3d_t triangle(size_t j) const = 0;
  virtual const matrix4d_t& placement() const = 0;
};

class stlTriangleList_t : public stlMeshSource_t {
 public:
  stlTriangleList_t(std::vector<triangle3d_t> triangles, const matrix4d_t& placement)
      : triangles(std::move(triangles)), matrix(placement) {}
  size_t triangleCount() const override { return triangles.size(); }
  triangle3d_t triangle(size_t j) const override { return triangles[j]; }
  const matrix4d_t& placement() const override { return matrix; }

 private:
  std::vector<triangle3d_t> triangles;
  matrix4d_t matrix;
};

// Every facet of every mesh, each vertex cycle turned as the geometry orders it, placed, with
// its unit normal by the right-hand rule. Throws std::runtime_error "Unable to write to
// file" when the stream fails and fileIOaborted_ex on abort.
void writeStlBinary(std::ostream& out, const std::vector<const stlMeshSource_t*>& meshes,
                    fileProgress_t& progress);
// Lines end with CR LF whatever the stream does with line ends.
void writeStlAscii(std::ostream& out, const std::vector<const stlMeshSource_t*>& meshes,
                   fileProgress_t& progress);
