#pragma once
// Reading STL files, binary and ASCII, into triangles: the form chosen by the file's length,
// the ASCII coordinates rounded, repeated facets of ASCII files removed.

#include "fileProgress.h"
#include "triangle3d.h"

#include <cstdint>
#include <istream>
#include <vector>

struct stlTriangles_t {
  std::vector<triangle3d_t> triangles;
  // From readStlFacets, a binary file's facets as it holds them (its triangles stay empty).
  std::vector<floatTriangle_t> facets;
  bool binary = false;
  size_t duplicatesRemoved = 0;
  size_t nonFiniteRemoved = 0;
  // The file had faults that reading mended: the user is told its source had errors.
  bool repaired() const { return duplicatesRemoved != 0 || nonFiniteRemoved != 0; }
};

// The whole file: stream at its start, length its size in bytes. Throws std::runtime_error
// with the format's texts ("Bad STL file", "Bad STL file (expecting solid)", ...) and
// fileIOaborted_ex when the progress sees the abort event.
stlTriangles_t readStlTriangles(std::istream& in, uint64_t length, fileProgress_t& progress);
// The same, a binary file's facets left in single precision: the triangles of a large file in
// half the room.
stlTriangles_t readStlFacets(std::istream& in, uint64_t length, fileProgress_t& progress);

// The binary form from byte 84 on, with the facet count read before.
std::vector<floatTriangle_t> readStlBinary(std::istream& in, uint64_t length, uint32_t count,
                                           fileProgress_t& progress);
// The ASCII form from byte 0; coordinates come out rounded.
std::vector<triangle3d_t> readStlAscii(std::istream& in, uint64_t length, fileProgress_t& progress);

// An ASCII coordinate keeps 14 or 15 significant bits: floor(f s + 0.5) / s with s = 4^k,
// k = 70 - the top 7 exponent bits of the float; 0 stays 0.
double roundAsciiCoordinate(float f);

// Removes triangles with a coordinate that no float holds (one that is not a finite number,
// or that the ASCII rounding took beyond the largest float); returns how many.
size_t removeNonFiniteFacets(std::vector<triangle3d_t>& triangles);
size_t removeNonFiniteFacets(std::vector<floatTriangle_t>& triangles);
// Removes every facet whose three vertices equal another's, in any order, keeping one of
// each group; 1000 facets or more come out sorted by their centroid's distance from
// (-1000, 0, 0). Returns how many were removed.
size_t removeDuplicateFacets(std::vector<triangle3d_t>& triangles);
