/*
 * Turns an STL stream into triangles. The facet count at byte 80 decides the form: if it accounts
 * for the file's length, the facets are read as binary in blocks, otherwise the stream is rewound
 * and its whole text is parsed word by word. Both paths then drop facets with coordinates no float
 * holds. That has to come before the duplicate search that ASCII facets go through next, because
 * its sorting and exact comparisons need numbers that can be ordered. Malformed input ends in an
 * exception.
 */
#include "stlReader.h"

#include "floatRange.h"

#include <algorithm>
#include <bit>
#include <charconv>
#include <clocale>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <locale.h>
#include <memory>
#include <numeric>
#include <stdexcept>
#include <string>
#include <string_view>
#include <sys/mman.h>

namespace {

constexpr uint64_t binaryHeaderSize = 84;
// Twelve 4-byte floats, the normal and three vertices, and 2 attribute bytes: 12 * 4 + 2 = 50.
constexpr uint64_t binaryFacetSize = 50;
// Facets read from the stream at a time.
constexpr uint32_t facetsPerRead = 8192;
// Below this many facets repeated ones are found by comparing every pair.
constexpr size_t pairwiseDuplicateLimit = 999;

// A million facets take 72 MB: touching them page by page costs as much as reading the
// file, so large blocks ask for the kernel's 2 MB pages.
void adviseLargePages(void* block, size_t bytes) {
  // Only whole aligned pages inside the block are advised, so begin is rounded up and end down: a
  // block from 3 MB to 9 MB gives 4 MB to 8 MB. A block that holds no whole page gives end <=
  // begin and is left alone.
  constexpr uintptr_t largePage = uintptr_t(1) << 21;
  const uintptr_t begin = (reinterpret_cast<uintptr_t>(block) + largePage - 1) & ~(largePage - 1);
  const uintptr_t end = (reinterpret_cast<uintptr_t>(block) + bytes) & ~(largePage - 1);
  if (end > begin) madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
}

template <class T>
void reserveLarge(std::vector<T>& v, size_t n) {
  // The advice comes before any element is written, so that the first touch of a page can already
  // map a large one.
  v.reserve(n);
  adviseLargePages(v.data(), v.capacity() * sizeof(T));
}

[[noreturn]] void fail(const char* text) { throw std::runtime_error(text); }

float floatAt(const uint8_t* p) {
  // Least significant byte first, whatever the host's byte order or the alignment of p: 00 00 80
  // 3F gives 0x3F800000, which is 1.0f.
  const uint32_t bits =
      uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
  return std::bit_cast<float>(bits);
}

// Reads the ASCII form's words and numbers as a text stream would: the end counts as
// reached once a read ran into it, and once a read fails every later read fails.
class stlWords_t {
 public:
  explicit stlWords_t(std::string_view text) : text(text) {}

  size_t position() const { return at; }
  bool atEnd() const { return reachedEnd; }
  bool good() const { return !failed && !reachedEnd; }

  std::string_view word() {
    if (failed) return {};
    skipBlanks();
    const size_t begin = at;
    while (at < text.size() && !isBlank(text[at])) ++at;
    // A word that stops at the last byte marks the end although it was read well, so a caller has
    // to look at the word before it asks atEnd(): a text may finish with endsolid and no line
    // break.
    if (at == text.size()) reachedEnd = true;
    if (begin == at) failed = true;
    return text.substr(begin, at - begin);
  }

  // Only w is folded to lower case, so lowerKeyword must be given in lower case.
  bool isKeyword(std::string_view w, std::string_view lowerKeyword) const {
    if (w.size() != lowerKeyword.size()) return false;
    for (size_t i = 0; i < w.size(); ++i) {
      char c = w[i];
      if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
      if (c != lowerKeyword[i]) return false;
    }
    return true;
  }

  // Bad numbers surface here too. number() only sets failed and returns 0; after that word()
  // returns an empty word, which matches no keyword, so the next expect throws its own text.
  void expect(std::string_view lowerKeyword, const char* error) {
    if (!isKeyword(word(), lowerKeyword)) fail(error);
  }

  void dropLine() {
    if (failed) return;
    while (at < text.size() && text[at] != '\n') ++at;
    if (at < text.size())
      ++at;
    else
      reachedEnd = true;
  }

  float number() {
    if (failed) return 0;
    skipBlanks();
    size_t begin = at;
    // from_chars accepts a minus sign but no plus sign, so a leading plus is stepped over.
    if (begin < text.size() && text[begin] == '+') ++begin;
    double value = 0;
    const char* first = text.data() + begin;
    const char* last = text.data() + text.size();
    const std::from_chars_result r = std::from_chars(first, last, value);
    // Here from_chars leaves value untouched but still sets r.ptr behind the number, which gives
    // the digits to convert again.
    if (r.ec == std::errc::result_out_of_range) {
      value = outOfRangeValue(first, r.ptr);
    } else if (r.ec != std::errc()) {
      failed = true;
      if (at == text.size()) reachedEnd = true;
      return 0;
    }
    // Reading resumes where the number stopped, not at the next blank: 1.5abc leaves abc for the
    // following read.
    at = size_t(r.ptr - text.data());
    if (at == text.size()) reachedEnd = true;
    // Casting a finite double beyond the float range is undefined, so 1e39 becomes infinity. It
    // stays infinite through the rounding, and the facet is dropped later.
    if (std::isfinite(value) && !fitsFloat(value)) return std::copysign(INFINITY, value);
    return static_cast<float>(value);
  }

 private:
  static bool isBlank(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }
  void skipBlanks() {
    while (at < text.size() && isBlank(text[at])) ++at;
  }
  // A number too large for a double is infinite and one too small is zero, as the C
  // library reads them.
  static double outOfRangeValue(const char* first, const char* last) {
    // Made once and kept for the life of the process; with it a decimal comma in the current
    // locale cannot change how the digits are read.
    static locale_t classic = newlocale(LC_ALL_MASK, "C", locale_t(0));
    const std::string digits(first, last);
    return strtod_l(digits.c_str(), nullptr, classic);
  }

  std::string_view text;
  size_t at = 0;
  // Nothing clears this once it is set, so one bad read makes all later words empty and all later
  // numbers 0.
  bool failed = false;
  bool reachedEnd = false;
};

// The file's bytes, at most length of them, without filling the block first.
struct fileText_t {
  std::unique_ptr<char[]> bytes;
  size_t size = 0;
};

fileText_t readWholeStream(std::istream& in, uint64_t length) {
  fileText_t text;
  if (length > uint64_t(SIZE_MAX / 2)) fail("Bad STL file");
  text.bytes.reset(new char[size_t(length) + 1]);
  adviseLargePages(text.bytes.get(), size_t(length));
  constexpr size_t chunk = size_t(1) << 20;
  while (text.size < length) {
    const size_t wanted = size_t(std::min<uint64_t>(chunk, length - text.size));
    in.read(text.bytes.get() + text.size, std::streamsize(wanted));
    text.size += size_t(in.gcount());
    // A short read means the stream has ended; size then tells how much text there is, and that is
    // not an error here.
    if (size_t(in.gcount()) < wanted) break;
  }
  return text;
}

// The same three vertices, compared exactly, in any order, give the same canonical form.
struct canonicalFacet_t {
  vec3d_t v[3];
  // Three compare-and-swap steps sort the vertices: c b a becomes b c a, then b a c, then a b c.
  // The winding is lost with the order, so a facet and its flipped twin count as equal.
  explicit canonicalFacet_t(const triangle3d_t& t) : v{t.p0, t.p1, t.p2} {
    if (vec3d_t::lexLess(v[1], v[0])) std::swap(v[0], v[1]);
    if (vec3d_t::lexLess(v[2], v[1])) std::swap(v[1], v[2]);
    if (vec3d_t::lexLess(v[1], v[0])) std::swap(v[0], v[1]);
  }
  bool operator==(const canonicalFacet_t& o) const {
    for (int i = 0; i < 3; ++i)
      if (v[i].x != o.v[i].x || v[i].y != o.v[i].y || v[i].z != o.v[i].z) return false;
    return true;
  }
  bool operator<(const canonicalFacet_t& o) const {
    for (int i = 0; i < 3; ++i) {
      if (vec3d_t::lexLess(v[i], o.v[i])) return true;
      if (vec3d_t::lexLess(o.v[i], v[i])) return false;
    }
    return false;
  }
  // The squared distance of the centroid from (-1000, 0, 0); a centroid at (2, 3, 4) gives 1002 *
  // 1002 + 9 + 16 = 1004029. Floating-point sums depend on the order of their terms, so adding the
  // sorted vertices is what gives equal facets exactly the same key.
  double centroidKey() const {
    const double cx = (v[0].x + v[1].x + v[2].x) / 3, cy = (v[0].y + v[1].y + v[2].y) / 3,
                 cz = (v[0].z + v[1].z + v[2].z) / 3;
    return (cx + 1000) * (cx + 1000) + cy * cy + cz * cz;
  }
};

size_t removeDuplicatesPairwise(std::vector<triangle3d_t>& triangles) {
  const size_t n = triangles.size();
  std::vector<canonicalFacet_t> canonical;
  canonical.reserve(n);
  for (const triangle3d_t& t : triangles) canonical.emplace_back(t);
  std::vector<bool> removed(n, false);
  // A facet goes if an equal one is still present, so the last of each group stays. With equal
  // facets at 0, 2 and 5, facet 0 finds 2, facet 2 finds 5, and facet 5 finds only removed ones.
  for (size_t i = 0; i < n; ++i)
    for (size_t j = 0; j < n; ++j)
      if (j != i && !removed[j] && canonical[i] == canonical[j]) {
        removed[i] = true;
        break;
      }
  size_t kept = 0;
  // Compacts in place: kept is at most i, so no facet is overwritten before it has been looked at.
  for (size_t i = 0; i < n; ++i)
    if (!removed[i]) triangles[kept++] = triangles[i];
  triangles.resize(kept);
  return n - kept;
}

// Sorts small entries of key and index instead of whole facets, then copies the facets out in that
// order. The index has 32 bits, which bounds the number of facets this can take.
size_t removeDuplicatesSorted(std::vector<triangle3d_t>& triangles) {
  struct entry_t {
    double key;
    uint32_t index;
  };
  const size_t n = triangles.size();
  std::vector<canonicalFacet_t> canonical;
  reserveLarge(canonical, n);
  for (const triangle3d_t& t : triangles) canonical.emplace_back(t);
  std::vector<entry_t> order;
  reserveLarge(order, n);
  for (size_t i = 0; i < n; ++i) order.push_back({canonical[i].centroidKey(), uint32_t(i)});
  // Equal keys are ordered by their vertices, so that equal facets always end up side by
  // side even among others at the same distance (a mirror-symmetric model has many).
  std::stable_sort(order.begin(), order.end(), [&](const entry_t& a, const entry_t& b) {
    if (a.key != b.key) return a.key < b.key;
    return canonical[a.index] < canonical[b.index];
  });
  std::vector<triangle3d_t> sorted;
  reserveLarge(sorted, n);
  for (size_t i = 0; i < n; ++i) {
    // Equal facets form one run, so comparing with the direct predecessor is enough even if that
    // one was skipped itself. The sort is stable, so the facet kept is the first of its group in
    // the file.
    if (i != 0 && canonical[order[i].index] == canonical[order[i - 1].index]) continue;
    sorted.push_back(triangles[order[i].index]);
  }
  const size_t removed = n - sorted.size();
  triangles = std::move(sorted);
  return removed;
}

}  // namespace

double roundAsciiCoordinate(float f) {
  if (f == 0) return 0;
  const uint32_t bits = std::bit_cast<uint32_t>(f);
  // The mask drops the sign, and the shift drops the exponent's lowest bit, so two neighbouring
  // powers of two share a scale. For 0.1f the seven bits are 61, so k = 9 and s = 2^18 = 262144;
  // 0.1 * s is about 26214.4, and 26214 / s gives about 0.0999985.
  const int k = 70 - int((bits >> 24) & 0x7F);
  const double s = std::ldexp(1.0, 2 * k);
  // Halves go up for negative values too, since floor is taken after adding 0.5.
  return std::floor(double(f) * s + 0.5) / s;
}

namespace {

// The ASCII rounding takes a coordinate near the largest float up to 2^128, beyond every float:
// such a facet goes as an infinite one does.
template <typename Triangle>
size_t removeNonFinite(std::vector<Triangle>& triangles) {
  auto held = [](const vec3d_t& v) { return fitsFloat(v.x) && fitsFloat(v.y) && fitsFloat(v.z); };
  const size_t before = triangles.size();
  std::erase_if(triangles, [&](const Triangle& t) {
    return !held(t.corner(0)) || !held(t.corner(1)) || !held(t.corner(2));
  });
  return before - triangles.size();
}

}  // namespace

size_t removeNonFiniteFacets(std::vector<triangle3d_t>& triangles) {
  return removeNonFinite(triangles);
}

size_t removeNonFiniteFacets(std::vector<floatTriangle_t>& triangles) {
  return removeNonFinite(triangles);
}

size_t removeDuplicateFacets(std::vector<triangle3d_t>& triangles) {
  // The branches differ in more than speed: the pairwise one keeps the file's order, the other
  // returns the facets sorted.
  if (triangles.size() <= pairwiseDuplicateLimit) return removeDuplicatesPairwise(triangles);
  return removeDuplicatesSorted(triangles);
}

// The stream must stand at byte 84, where reading the count leaves it. A count of 0 skips the
// loop, and with it the division by count.
std::vector<floatTriangle_t> readStlBinary(std::istream& in, uint64_t length, uint32_t count,
                                           fileProgress_t& progress) {
  // Checked by the caller; the count cannot promise more facets than the file holds.
  if (binaryHeaderSize + binaryFacetSize * count > length) fail("Bad STL file");
  std::vector<floatTriangle_t> triangles;
  reserveLarge(triangles, count);
  std::vector<uint8_t> block(size_t(facetsPerRead) * binaryFacetSize);
  // c counts facets over all blocks and is advanced by the inner loop.
  for (uint32_t c = 0; c < count;) {
    const uint32_t wanted = std::min(facetsPerRead, count - c);
    in.read(reinterpret_cast<char*>(block.data()), std::streamsize(wanted) * binaryFacetSize);
    const uint64_t got = uint64_t(in.gcount());
    // If the last 3 facets are wanted and 148 bytes arrive, whole is 2 and 48 bytes are left over.
    // They hold the third facet's normal and vertices, so it is counted as read as well.
    uint32_t whole = uint32_t(got / binaryFacetSize);
    // The last facet may lack its attribute bytes at the end of the file.
    const bool lastVerticesRead = c + whole + 1 == count && got % binaryFacetSize >= 48;
    if (whole < wanted && !lastVerticesRead) fail("Bad STL file");
    if (whole < wanted) ++whole;
    for (uint32_t i = 0; i < whole; ++i, ++c) {
      if (c % 10 == 0) progress.setProgress(int32_t(uint64_t(100) * c / count));
      const uint8_t* facet = block.data() + size_t(i) * binaryFacetSize;
      floatTriangle_t& t = triangles.emplace_back();
      // The first 12 bytes are the file's normal, which is not kept; the nine floats after it are
      // the three vertices.
      for (int k = 0; k < 9; ++k) t.c[k] = floatAt(facet + 12 + 4 * k);
    }
    if (!in && !in.eof()) fail("Bad STL file");
  }
  progress.setProgress(99);
  return triangles;
}

std::vector<triangle3d_t> readStlAscii(std::istream& in, uint64_t length,
                                       fileProgress_t& progress) {
  const fileText_t file = readWholeStream(in, length);
  const std::string_view text(file.bytes.get(), file.size);
  stlWords_t words(text);
  if (!words.isKeyword(words.word(), "solid")) fail("Bad STL file (expecting solid)");
  // The rest of the line is the solid's name, which could itself contain a word such as facet.
  words.dropLine();

  // The shortest facet takes 84 characters, so this never holds more than the file could.
  std::vector<triangle3d_t> triangles;
  reserveLarge(triangles, text.size() / 84);
  const uint64_t total = std::max<uint64_t>(text.size(), 1);
  uint64_t nextReport = 10;
  while (words.good()) {
    const uint64_t percent = uint64_t(words.position()) * 100 / total;
    if (percent >= nextReport) {
      progress.setProgress(int32_t(percent));
      // Progress moves in steps of ten: after a report at 37 percent the next is due at 40.
      nextReport = percent / 10 * 10 + 10;
    }
    const std::string_view w = words.word();
    if (words.isKeyword(w, "facet")) {
      words.expect("normal", "Bad STL file (expecting normal)");
      // The file's normal is parsed only to get past it.
      for (int i = 0; i < 3; ++i) words.number();
      words.expect("outer", "Bad STL file (expecting outer)");
      words.expect("loop", "Bad STL file (expecting loop)");
      vec3d_t v[3];
      for (vec3d_t& vertex : v) {
        words.expect("vertex", "Bad STL file (expecting vertex)");
        vertex.x = roundAsciiCoordinate(words.number());
        vertex.y = roundAsciiCoordinate(words.number());
        vertex.z = roundAsciiCoordinate(words.number());
      }
      words.expect("endloop", "Bad STL file (expecting endloop)");
      words.expect("endfacet", "Bad STL file (expecting endfacet)");
      triangles.emplace_back();
      triangles.back().set(v[0], v[1], v[2]);
    } else if (words.isKeyword(w, "endsolid")) {
      // Text after the first endsolid is not looked at, so a further solid in the same file is not
      // read.
      break;
    } else if (words.atEnd()) {
      fail("Bad STL file (expecting endsolid)");
    } else {
      fail("Bad STL file (expecting facet)");
    }
  }
  progress.setProgress(99);
  return triangles;
}

stlTriangles_t readStlTriangles(std::istream& in, uint64_t length, fileProgress_t& progress) {
  stlTriangles_t result = readStlFacets(in, length, progress);
  result.triangles.reserve(result.facets.size());
  for (const floatTriangle_t& f : result.facets) {
    result.triangles.emplace_back(f.corner(0), f.corner(1), f.corner(2), true);
  }
  // Swapping with an empty vector gives the memory back, while clear() would keep the capacity.
  // For an ASCII file facets is empty already and the loop above adds nothing.
  std::vector<floatTriangle_t>().swap(result.facets);
  return result;
}

stlTriangles_t readStlFacets(std::istream& in, uint64_t length, fileProgress_t& progress) {
  stlTriangles_t result;
  uint32_t count = 0;
  uint8_t countBytes[4];
  // A file too short to hold the count leaves count at 0 and the stream in a failed state; its
  // length is then below 84, so it is read as ASCII.
  if (in.seekg(80) && in.read(reinterpret_cast<char*>(countBytes), 4))
    count = uint32_t(countBytes[0]) | uint32_t(countBytes[1]) << 8 | uint32_t(countBytes[2]) << 16 |
            uint32_t(countBytes[3]) << 24;
  // Up to 4 bytes after the last facet are tolerated.
  const uint64_t binaryLength = binaryHeaderSize + binaryFacetSize * uint64_t(count);
  // With 12 facets binaryLength is 84 + 600 = 684, so lengths 684 to 688 are binary. In a text
  // file these four bytes are characters: four spaces make a count of 538976288 and a length of
  // about 27 GB, which the file does not have.
  if (length >= binaryLength && length <= binaryLength + 4) {
    result.binary = true;
    result.facets = readStlBinary(in, length, count, progress);
  } else {
    // The flags must be cleared first, because seekg does not move a stream whose fail bit is set.
    in.clear();
    in.seekg(0);
    result.triangles = readStlAscii(in, length, progress);
  }
  result.nonFiniteRemoved = result.binary ? removeNonFiniteFacets(result.facets)
                                          : removeNonFiniteFacets(result.triangles);
  // Repeated facets of a binary file stay, so for such a file repaired() depends on
  // nonFiniteRemoved alone.
  if (!result.binary) result.duplicatesRemoved = removeDuplicateFacets(result.triangles);
  return result;
}
