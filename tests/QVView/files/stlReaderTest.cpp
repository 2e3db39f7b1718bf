/*
 * Feeds the STL reader byte strings, built in memory by binaryStl or read from data files by
 * fileText, and checks the triangles, flags, counts and error texts that come back. Most tests go
 * through readText, or through errorOf when a refusal is expected; those that need a wrong length,
 * an abort or the percent make their own stream and progress object. Two more tests call
 * removeDuplicateFacets directly, to fix which repeat stays and in what order the facets come out.
 */
#include <gtest/gtest.h>

#include "stlReader.h"
#include "testEnvironment.h"

#include <bit>
#include <cmath>
#include <fstream>
#include <sstream>

namespace {

using qvplatform::sharedCriticalSection_t;

struct facet_t {
  float v[9];
};

void putFloat(std::string& s, float f) {
  // The bit pattern is taken as it is, so NaN and infinity reach the file too. The shifts put the
  // lowest byte first whatever the host's byte order: 1.0f is 0x3F800000 and becomes 00 00 80 3F.
  const uint32_t bits = std::bit_cast<uint32_t>(f);
  for (int i = 0; i < 4; ++i) s += char(bits >> (8 * i));
}

// A binary STL: 80 header bytes, the count, the facets (normal 0, 0, 1 and two attribute
// bytes each), then the extra bytes.
std::string binaryStl(uint32_t count, const std::vector<facet_t>& facets,
                      const std::string& header = "binary", size_t extra = 0) {
  std::string s = header;
  s.resize(80, '\0');
  // The count is written as given and not taken from facets.size(), which lets a test promise more
  // facets than it supplies.
  for (int i = 0; i < 4; ++i) s += char(count >> (8 * i));
  for (const facet_t& f : facets) {
    putFloat(s, 0);
    putFloat(s, 0);
    putFloat(s, 1);
    for (float c : f.v) putFloat(s, c);
    // With these two bytes a facet takes 12 * 4 + 2 = 50 bytes, so a file without extra bytes is
    // 84 + 50 * n long.
    s += "\x01\x02";
  }
  s.append(extra, '\0');
  return s;
}

const facet_t unitFacet = {{0, 0, 0, 1, 0, 0, 0, 1, 0}};
const facet_t raisedFacet = {{0, 0, 5, 1, 0, 5, 0, 1, 5}};

// Takes bytes of either form and passes their true length. The lock and the progress object are
// new in each call, so no abort or percent carries over from an earlier read.
stlTriangles_t readText(const std::string& bytes) {
  sharedCriticalSection_t lock;
  fileProgress_t progress(lock);
  std::istringstream in(bytes);
  return readStlTriangles(in, bytes.size(), progress);
}

std::string fileText(const std::string& name) {
  std::ifstream in(qvtest::dataFile(name), std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Only a std::runtime_error is turned into text; an exception of another type leaves this function
// and fails the test.
std::string errorOf(const std::string& bytes) {
  try {
    readText(bytes);
  } catch (const std::runtime_error& e) {
    return e.what();
  }
  return "no error";
}

bool sameVertex(const vec3d_t& v, double x, double y, double z) {
  return v.x == x && v.y == y && v.z == z;
}

TEST(stlReader, everyFaultGivesItsText) {
  struct {
    const char* file;
    const char* text;
  } const cases[] = {
      {"stl_ascii_no_solid_keyword.stl", "Bad STL file (expecting solid)"},
      {"stl_ascii_facet_without_normal.stl", "Bad STL file (expecting normal)"},
      {"stl_ascii_loop_without_outer.stl", "Bad STL file (expecting outer)"},
      {"stl_ascii_outer_without_loop.stl", "Bad STL file (expecting loop)"},
      {"stl_ascii_two_vertices.stl", "Bad STL file (expecting vertex)"},
      {"stl_ascii_letter_in_coordinate.stl", "Bad STL file (expecting vertex)"},
      {"stl_ascii_four_vertices.stl", "Bad STL file (expecting endloop)"},
      {"stl_ascii_facet_without_endfacet.stl", "Bad STL file (expecting endfacet)"},
      {"stl_ascii_no_endsolid.stl", "Bad STL file (expecting endsolid)"},
      {"stl_ascii_stray_word.stl", "Bad STL file (expecting facet)"},
  };
  for (const auto& c : cases) EXPECT_EQ(errorOf(fileText(c.file)), c.text) << c.file;
}

TEST(stlReader, asciiFileEndingRightAfterLastFacetIsWhole) {
  // Unlike stl_ascii_no_endsolid.stl in the table above, this file is accepted without endsolid,
  // because the input stops right at the last word.
  const stlTriangles_t read = readText(fileText("stl_ascii_no_endsolid_no_line_end.stl"));
  EXPECT_FALSE(read.binary);
  ASSERT_EQ(read.triangles.size(), 1u);
  EXPECT_FALSE(read.repaired());
}

TEST(stlReader, capitalKeywordsAndCrLfLinesAreRead) {
  const stlTriangles_t read = readText(fileText("stl_ascii_capital_keywords.stl"));
  ASSERT_EQ(read.triangles.size(), 1u);
  EXPECT_TRUE(sameVertex(read.triangles[0].p1, 1, 0, 0));
}

TEST(stlReader, emptySolidGivesNoTriangles) {
  const stlTriangles_t read = readText(fileText("stl_ascii_empty_solid.stl"));
  EXPECT_TRUE(read.triangles.empty());
  EXPECT_FALSE(read.repaired());
  // The same rule on a single word: the end of the input directly after it closes the solid, but a
  // line end makes the reader look for endsolid.
  EXPECT_TRUE(readText("solid").triangles.empty());
  EXPECT_EQ(errorOf("solid\n"), "Bad STL file (expecting endsolid)");
  EXPECT_EQ(errorOf(""), "Bad STL file (expecting solid)");
}

TEST(stlReader, asciiCoordinatesKeepFourteenOrFifteenBits) {
  // The expected values are multiples of 1 / 2^(2k), with k noted beside them. For k = 9 that is
  // 1/262144, and 0.1 * 262144 = 26214.4 rounds to 26214; for k = 8, 0.3 * 65536 = 19660.8 rounds
  // up to 19661.
  const stlTriangles_t read = readText(fileText("stl_ascii_rounded_coordinates.stl"));
  ASSERT_EQ(read.triangles.size(), 1u);
  const triangle3d_t& t = read.triangles[0];
  EXPECT_EQ(t.p0.x, 26214.0 / 262144);  // 0.1: k = 9
  EXPECT_EQ(t.p0.y, 19661.0 / 65536);   // 0.3: k = 8, 0.3000030517578125
  EXPECT_EQ(t.p0.z, 0.0);               // zero stays zero
  EXPECT_EQ(t.p1.x, 1.0);               // exact values stay
  EXPECT_EQ(t.p1.y, 2.5);
  EXPECT_EQ(t.p1.z, -26214.0 / 262144);   // -0.1 mirrors 0.1
  EXPECT_EQ(t.p2.x, 16777.0 / 16777216);  // +1e-3: k = 12
  EXPECT_EQ(t.p2.y, -375.0);
  EXPECT_EQ(roundAsciiCoordinate(0.1f), 0.09999847412109375);
  EXPECT_EQ(roundAsciiCoordinate(0.3f), 0.3000030517578125);
}

TEST(stlReader, repeatedAsciiFacetIsRemovedAndMarked) {
  const stlTriangles_t read = readText(fileText("stl_ascii_repeated_facet.stl"));
  EXPECT_EQ(read.duplicatesRemoved, 1u);
  EXPECT_TRUE(read.repaired());
  ASSERT_EQ(read.triangles.size(), 2u);
  // The later of the two is kept, in its place.
  EXPECT_TRUE(sameVertex(read.triangles[0].p0, 1, 0, 0));
  EXPECT_TRUE(sameVertex(read.triangles[1].p0, 0, 0, 1));
}

TEST(stlReader, repeatedBinaryFacetsAreKept) {
  // The same facet twice stays two facets, since repeats are taken out of the ASCII form only.
  const stlTriangles_t read = readText(binaryStl(2, {unitFacet, unitFacet}));
  EXPECT_TRUE(read.binary);
  EXPECT_EQ(read.triangles.size(), 2u);
  EXPECT_FALSE(read.repaired());
}

TEST(stlReader, binaryFormIsChosenByLength) {
  const std::vector<facet_t> facets = {unitFacet, raisedFacet};
  for (size_t extra : {0, 4}) {
    const stlTriangles_t read = readText(binaryStl(2, facets, "binary", extra));
    EXPECT_TRUE(read.binary) << extra;
    ASSERT_EQ(read.triangles.size(), 2u);
    EXPECT_TRUE(sameVertex(read.triangles[1].p2, 0, 1, 5));
  }
  // Two facets need 84 + 2 * 50 = 184 bytes. Up to 188 passed above, but at 189 the length no
  // longer fits the count, so the bytes are read as text, and the header word "binary" is not
  // solid.
  EXPECT_EQ(errorOf(binaryStl(2, facets, "binary", 5)), "Bad STL file (expecting solid)");
}

TEST(stlReader, binaryHeaderStartingWithSolidIsStillBinary) {
  // The 84 + 50 = 134 bytes fit a count of one, and this outweighs the header's first word, which
  // would otherwise send the file to the text reader.
  const stlTriangles_t read = readText(binaryStl(1, {raisedFacet}, "solid exported by a CAD"));
  EXPECT_TRUE(read.binary);
  ASSERT_EQ(read.triangles.size(), 1u);
  EXPECT_TRUE(sameVertex(read.triangles[0].p0, 0, 0, 5));
}

TEST(stlReader, binaryVerticesAreTakenAsFloatsWithoutRounding) {
  const facet_t fine = {{0.1f, 0.3f, 1e-7f, 1, 0, 0, 0, 1, 0}};
  const stlTriangles_t read = readText(binaryStl(1, {fine}));
  EXPECT_EQ(read.triangles[0].p0.x, double(0.1f));
  EXPECT_EQ(read.triangles[0].p0.y, double(0.3f));
  EXPECT_EQ(read.triangles[0].p0.z, double(1e-7f));
}

TEST(stlReader, countThatLiesMakesFileAsciiAndRefused) {
  // Two facets present, a million promised: the length does not fit, so it is not binary.
  EXPECT_EQ(errorOf(binaryStl(1000000, {unitFacet, raisedFacet})),
            "Bad STL file (expecting solid)");
  EXPECT_EQ(errorOf(binaryStl(0xFFFFFFFFu, {unitFacet})), "Bad STL file (expecting solid)");
  // One byte short of the 84 that header and count take, so there is no whole count to go by.
  EXPECT_EQ(errorOf(std::string(83, 's')), "Bad STL file (expecting solid)");
}

TEST(stlReader, binaryStreamShorterThanItsLengthIsBadFile) {
  const std::string whole = binaryStl(3, {unitFacet, raisedFacet, unitFacet});
  sharedCriticalSection_t lock;
  fileProgress_t progress(lock);
  // Header, count, one whole facet and 20 bytes of the second. The length passed below is still
  // that of the whole file, 234 bytes, so the binary form is chosen and the shortage shows only
  // while the facets are read.
  std::istringstream cutInFirstFacets(whole.substr(0, 84 + 50 + 20));
  // The inner catch checks the text and throws again, because EXPECT_THROW looks only at the type.
  EXPECT_THROW(
      {
        try {
          readStlTriangles(cutInFirstFacets, whole.size(), progress);
        } catch (const std::runtime_error& e) {
          EXPECT_STREQ(e.what(), "Bad STL file");
          throw;
        }
      },
      std::runtime_error);
  // Only the attribute bytes of the last facet missing: the facet is whole.
  std::istringstream lastAttributeMissing(whole.substr(0, whole.size() - 2));
  EXPECT_EQ(readStlTriangles(lastAttributeMissing, whole.size(), progress).triangles.size(), 3u);
}

TEST(stlReader, facetsWithCoordinatesThatAreNoNumbersAreDroppedAndCounted) {
  const stlTriangles_t ascii = readText(fileText("stl_ascii_not_a_number.stl"));
  EXPECT_EQ(ascii.nonFiniteRemoved, 2u);  // nan, and 1e39 beyond a float
  EXPECT_TRUE(ascii.repaired());
  ASSERT_EQ(ascii.triangles.size(), 1u);
  EXPECT_TRUE(sameVertex(ascii.triangles[0].p1, 1, 0, 0));

  // Element 3 is x of the second vertex and element 7 of the next facet is y of the third: one bad
  // coordinate is enough to drop a facet.
  const facet_t broken = {{0, 0, 0, NAN, 0, 0, 0, 1, 0}};
  const facet_t endless = {{0, 0, 0, 1, 0, 0, 0, INFINITY, 0}};
  const stlTriangles_t binary = readText(binaryStl(3, {broken, raisedFacet, endless}));
  EXPECT_EQ(binary.nonFiniteRemoved, 2u);
  EXPECT_TRUE(binary.repaired());
  ASSERT_EQ(binary.triangles.size(), 1u);
  EXPECT_TRUE(sameVertex(binary.triangles[0].p0, 0, 0, 5));
}

// The rounding of the ASCII form takes a coordinate near the largest float up to 2^128, which
// no float holds: its facet goes as one beyond a float does, not into an endless model.
TEST(stlReader, anAsciiCoordinateThatRoundsBeyondEveryFloatIsDroppedAndCounted) {
  // Near the largest float the rounding step is 2^114, and 2^128 is 16384 such steps. 3.4e38 is
  // about 16370.4 steps and becomes 16370, while 3.4028e38 is about 16383.9 and becomes 16384, so
  // its facet is dropped. 1e-50 is too small for a float and is kept as zero.
  struct {
    const char* number;
    bool kept;
    double read;
  } const cases[] = {
      {"3.4e38", true, 16370.0 * 0x1p114},
      {"-3.4e38", true, -16370.0 * 0x1p114},
      {"1e-50", true, 0.0},
      {"3.4028e38", false, 0},
      {"-3.4028235e38", false, 0},
      {"1e39", false, 0},
  };
  for (const auto& c : cases) {
    const std::string text =
        std::string("solid s\nfacet normal 0 0 1\nouter loop\nvertex 0 0 0\n") +
        "vertex 1 0 0\nvertex 0 " + c.number + " 0\nendloop\nendfacet\nendsolid s\n";
    const stlTriangles_t read = readText(text);
    ASSERT_EQ(read.triangles.size(), c.kept ? 1u : 0u) << c.number;
    EXPECT_EQ(read.nonFiniteRemoved, c.kept ? 0u : 1u) << c.number;
    if (c.kept) {
      EXPECT_EQ(read.triangles[0].p2.y, c.read) << c.number;
    }
  }
}

TEST(stlReader, facetsOfABinaryFileStayFloatsAndAnAsciiFileGivesTriangles) {
  sharedCriticalSection_t lock;
  fileProgress_t progress(lock);
  const facet_t fine = {{0.1f, 0.3f, 1e-7f, 1, 0, 0, 0, 1, 0}};
  const facet_t broken = {{0, 0, 0, NAN, 0, 0, 0, 1, 0}};
  const std::string binary = binaryStl(3, {fine, broken, raisedFacet});
  std::istringstream in(binary);
  // A binary file comes back in facets and leaves triangles empty; an ASCII file, further down,
  // does the reverse. A caller has to look at both or at the binary flag.
  const stlTriangles_t read = readStlFacets(in, binary.size(), progress);
  EXPECT_TRUE(read.binary);
  EXPECT_TRUE(read.triangles.empty());
  EXPECT_EQ(read.nonFiniteRemoved, 1u);
  ASSERT_EQ(read.facets.size(), 2u);
  for (int k = 0; k < 9; ++k) {
    EXPECT_EQ(read.facets[0].c[k], fine.v[k]) << k;
    EXPECT_EQ(read.facets[1].c[k], raisedFacet.v[k]) << k;
  }
  // The triangles of the same file are the facets' corners.
  const stlTriangles_t triangles = readText(binary);
  ASSERT_EQ(triangles.triangles.size(), 2u);
  EXPECT_TRUE(triangles.facets.empty());
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(triangles.triangles[0].corner(i).x, double(read.facets[0].c[3 * i]));
    EXPECT_EQ(triangles.triangles[1].corner(i).z, double(read.facets[1].c[3 * i + 2]));
  }

  const std::string ascii = fileText("stl_ascii_rounded_coordinates.stl");
  std::istringstream text(ascii);
  const stlTriangles_t fromText = readStlFacets(text, ascii.size(), progress);
  EXPECT_FALSE(fromText.binary);
  EXPECT_TRUE(fromText.facets.empty());
  EXPECT_EQ(fromText.triangles.size(), readText(ascii).triangles.size());
}

// Facet i starts at x = i, so all n differ, and the z of its last vertex runs through 0, 1, 2.
std::vector<triangle3d_t> manyFacets(size_t n) {
  std::vector<triangle3d_t> t(n);
  for (size_t i = 0; i < n; ++i)
    t[i].set({double(i), 0, 0}, {double(i) + 1, 0, 0}, {double(i), 1, double(i % 3)});
  return t;
}

TEST(stlReader, duplicatesOfLargeFileAreFoundAndFileIsSortedByCentroidDistance) {
  std::vector<triangle3d_t> t = manyFacets(1500);
  // Farthest first, so the rising order checked at the end can come only from the sort.
  std::reverse(t.begin(), t.end());
  // Three repeats of facet 700 and one of 3, with their vertices turned.
  for (size_t k : {700, 700, 700, 3}) {
    triangle3d_t r = manyFacets(k + 1)[k];
    t.emplace_back();
    // Turning keeps the winding but changes which vertex comes first: the repeat of facet 700
    // starts with (700, 1, 1) instead of (700, 0, 0). The checks of p0 below would notice if it
    // had replaced the original.
    t.back().set(r.p2, r.p0, r.p1);
  }
  EXPECT_EQ(removeDuplicateFacets(t), 4u);
  ASSERT_EQ(t.size(), 1500u);
  // Centroids lie at x = i + 1/3, so the distance from (-1000, 0, 0) grows with i; of equal
  // facets the one first in the file stays, vertices as they were.
  for (size_t i = 0; i < t.size(); ++i) {
    EXPECT_TRUE(sameVertex(t[i].p0, double(i), 0, 0)) << i;
    EXPECT_TRUE(sameVertex(t[i].p2, double(i), 1, double(i % 3))) << i;
  }
}

TEST(stlReader, duplicatesAmongFacetsAtEqualDistanceAreFound) {
  // Mirror images in y lie at the same distance from (-1000, 0, 0); the repeat of a facet
  // must be found even with its mirror image sorted between them.
  std::vector<triangle3d_t> t = manyFacets(1000);
  // The centroids (16/3, 7/3, 0) and (16/3, -7/3, 0) are equally far from (-1000, 0, 0). The third
  // triangle is the first with its vertices turned, and it is added after the mirror image.
  triangle3d_t a, mirror, again;
  a.set({5, 2, 0}, {6, 2, 0}, {5, 3, 0});
  mirror.set({5, -2, 0}, {6, -2, 0}, {5, -3, 0});
  again.set({6, 2, 0}, {5, 3, 0}, {5, 2, 0});
  t.push_back(a);
  t.push_back(mirror);
  t.push_back(again);
  EXPECT_EQ(removeDuplicateFacets(t), 1u);
  EXPECT_EQ(t.size(), 1002u);
}

TEST(stlReader, abortSetBeforeReadingStopsAtFirstPoll) {
  sharedCriticalSection_t lock;
  fileProgress_t progress(lock);
  // Set before any read and not cleared by one: the second read below must throw on the same
  // progress object.
  progress.abort();
  const std::string binary = binaryStl(1, {unitFacet});
  std::istringstream in(binary);
  EXPECT_THROW(readStlTriangles(in, binary.size(), progress), fileIOaborted_ex);

  std::string ascii = "solid big\n";
  // The text reader has to poll for the abort before it is through these twenty facets.
  for (int i = 0; i < 20; ++i)
    ascii += "facet normal 0 0 1 outer loop vertex 0 0 " + std::to_string(i) +
             " vertex 1 0 0 vertex 0 1 0 endloop endfacet\n";
  std::istringstream text(ascii);
  EXPECT_THROW(readStlTriangles(text, ascii.size(), progress), fileIOaborted_ex);
}

TEST(stlReader, progressEndsAtNinetyNine) {
  sharedCriticalSection_t lock;
  fileProgress_t progress(lock);
  const std::string binary = binaryStl(25, std::vector<facet_t>(25, unitFacet));
  std::istringstream in(binary);
  readStlTriangles(in, binary.size(), progress);
  // When the read returns, the percent stands at 99 and not at 100.
  EXPECT_EQ(progress.getProgress().percent, 99);
}

}  // namespace
