/*
 * Checks the STL writers byte for byte against stored listings, and by reading their output back
 * through readStlTriangles. Meshes are given as triangle lists with a matrix that places them, and
 * the expected coordinates are the placed ones. The remaining tests cover a stream that refuses
 * bytes, an abort set beforehand and an empty list of meshes.
 */
#include <gtest/gtest.h>

#include "placementSupport.h"
#include "hexListing.h"
#include "stlReader.h"
#include "stlWriter.h"

#include <set>
#include <sstream>
#include <streambuf>
#include <tuple>

namespace {

using qvplatform::sharedCriticalSection_t;
using qvtest::translation;

triangle3d_t tri(const vec3d_t& a, const vec3d_t& b, const vec3d_t& c) {
  triangle3d_t t;
  t.set(a, b, c);
  return t;
}

// Ignores which vertex comes first, and the winding with it, so a triangle turned by the trip
// through a file still compares equal.
std::set<std::tuple<double, double, double>> vertexSet(const triangle3d_t& t) {
  return {{t.p0.x, t.p0.y, t.p0.z}, {t.p1.x, t.p1.y, t.p1.z}, {t.p2.x, t.p2.y, t.p2.z}};
}

std::string golden(const std::string& name) {
  const std::vector<uint8_t> bytes = qvtest::hexListingFile(name);
  return std::string(bytes.begin(), bytes.end());
}

const stlTriangleList_t movedFacet({tri({0, 0, 0}, {1, 0, 0}, {0, 1, 0})}, translation(10, 0, 0.5));
const stlTriangleList_t tiltedFacet({tri({0, 0, 2}, {1, 0, 0}, {0, 1, 1})}, matrix4d_t());

TEST(stlWriter, asciiSolidByteForByte) {
  sharedCriticalSection_t lock;
  fileProgress_t progress(lock);
  std::ostringstream out;
  writeStlAscii(out, {&movedFacet, &tiltedFacet}, progress);
  EXPECT_EQ(out.str(), golden("stl_written_ascii_two_meshes.hex"));
}

TEST(stlWriter, binarySolidByteForByte) {
  sharedCriticalSection_t lock;
  fileProgress_t progress(lock);
  std::ostringstream out;
  writeStlBinary(out, {&movedFacet}, progress);
  EXPECT_EQ(out.str(), golden("stl_written_binary_one_facet.hex"));
}

TEST(stlWriter, twoPlacedMeshesWriteAsOneSolidAndReadBack) {
  std::vector<triangle3d_t> three, five;
  // One z changes with i so that no two facets are alike; the ASCII reader removes repeats and
  // would return fewer than eight.
  for (int i = 0; i < 3; ++i) three.push_back(tri({0, 0, 0}, {1, 0, double(i)}, {0, 1, 0}));
  for (int i = 0; i < 5; ++i) five.push_back(tri({0, 0, 0}, {2, 0, 0}, {0, 2, double(i)}));
  const stlTriangleList_t a(three, translation(100, 0, 0));
  const stlTriangleList_t b(five, translation(0, -50, 3));

  for (const bool binary : {true, false}) {
    sharedCriticalSection_t lock;
    fileProgress_t progress(lock);
    std::stringstream file;
    if (binary)
      writeStlBinary(file, {&a, &b}, progress);
    else
      writeStlAscii(file, {&a, &b}, progress);
    const std::string bytes = file.str();
    if (binary) {
      // 80 header bytes, 4 for the count and 50 for each of the eight facets make 484. The
      // explicit length 4 in the next line is needed because the literal holds zero bytes.
      EXPECT_EQ(bytes.size(), 84u + 50 * 8);
      EXPECT_EQ(bytes.substr(80, 4), std::string("\x08\0\0\0", 4));
    }
    std::istringstream in(bytes);
    const stlTriangles_t read = readStlTriangles(in, bytes.size(), progress);
    EXPECT_EQ(read.binary, binary);
    ASSERT_EQ(read.triangles.size(), 8u);
    // Mesh 1 moved by (100, 0, 0), mesh 2 by (0, -50, 3), in mesh order.
    for (int i = 0; i < 3; ++i)
      EXPECT_EQ(vertexSet(read.triangles[i]),
                vertexSet(tri({100, 0, 0}, {101, 0, double(i)}, {100, 1, 0})));
    for (int i = 0; i < 5; ++i)
      EXPECT_EQ(vertexSet(read.triangles[3 + i]),
                vertexSet(tri({0, -50, 3}, {2, -50, 3}, {0, -48, 3.0 + i})));
  }
}

// A stream buffer that takes nothing.
class refusingBuffer : public std::streambuf {
 protected:
  // The buffer has no room of its own, so each character comes here, and the end-of-file result
  // makes the stream go bad at the first one.
  int_type overflow(int_type) override { return traits_type::eof(); }
};

TEST(stlWriter, failedStreamIsUnableToWrite) {
  sharedCriticalSection_t lock;
  fileProgress_t progress(lock);
  refusingBuffer refusing;
  std::ostream out(&refusing);
  for (const bool binary : {true, false}) {
    try {
      if (binary)
        writeStlBinary(out, {&movedFacet}, progress);
      else
        writeStlAscii(out, {&movedFacet}, progress);
      // Reached only when a writer returns as if it had succeeded.
      ADD_FAILURE() << "no error";
    } catch (const std::runtime_error& e) {
      EXPECT_STREQ(e.what(), "Unable to write to file");
    }
  }
}

TEST(stlWriter, abortStopsWriting) {
  sharedCriticalSection_t lock;
  fileProgress_t progress(lock);
  progress.abort();
  std::ostringstream out;
  // Even a single facet must not get through, so each writer has to look at the abort before it
  // returns.
  EXPECT_THROW(writeStlBinary(out, {&movedFacet}, progress), fileIOaborted_ex);
  EXPECT_THROW(writeStlAscii(out, {&movedFacet}, progress), fileIOaborted_ex);
}

TEST(stlWriter, noMeshesWriteAnEmptySolid) {
  sharedCriticalSection_t lock;
  fileProgress_t progress(lock);
  std::ostringstream ascii, binary;
  writeStlAscii(ascii, {}, progress);
  writeStlBinary(binary, {}, progress);
  EXPECT_EQ(ascii.str(), "solid\r\nendsolid\r\n");
  // Header and a count of zero, with no facet after them.
  EXPECT_EQ(binary.str().size(), 84u);
}

}  // namespace
