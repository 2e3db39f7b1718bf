/*
 * Writes a list of placed meshes as one STL solid. Each facet is fetched from its mesh, placed and
 * given a unit normal, then handed to the binary or ASCII formatter, which appends it to a string.
 * That string goes to the stream whenever it reaches 64 KB and once more at the end, and a stream
 * failure is noticed at these flushes. Facets are counted before the first is written, so the
 * meshes must not change during a write.
 */
#include "stlWriter.h"

#include <bit>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <stdexcept>
#include <string>

namespace {

// Facets gathered before they go to the stream.
constexpr size_t bytesPerWrite = 1 << 16;

struct placedFacet_t {
  vec3d_t normal;
  vec3d_t v[3];
};

// The vertices are reordered while still in mesh coordinates, before the placement moves them; the
// normal is taken afterwards, from the placed triangle.
placedFacet_t placeFacet(const stlMeshSource_t& mesh, size_t j) {
  triangle3d_t t = mesh.triangle(j);
  t.reorderVertices();
  t.transform(mesh.placement());
  placedFacet_t f{t.normal(), {t.p0, t.p1, t.p2}};
  f.normal.normalize();
  return f;
}

size_t totalFacets(const std::vector<const stlMeshSource_t*>& meshes) {
  size_t total = 0;
  // Null meshes are skipped here just as in forEachFacet; the two must agree, or the count in the
  // binary header would not match the facets that follow.
  for (const stlMeshSource_t* mesh : meshes)
    if (mesh) total += mesh->triangleCount();
  return total;
}

void flushTo(std::ostream& out, std::string& pending) {
  out.write(pending.data(), std::streamsize(pending.size()));
  pending.clear();
  if (!out) throw std::runtime_error("Unable to write to file");
}

// Calls write(facet) for every facet in order, with the progress every 10 facets.
template <class writeFacet_t>
void forEachFacet(const std::vector<const stlMeshSource_t*>& meshes, fileProgress_t& progress,
                  writeFacet_t write) {
  const size_t total = totalFacets(meshes);
  size_t written = 0;
  for (const stlMeshSource_t* mesh : meshes) {
    if (!mesh) continue;
    const size_t count = mesh->triangleCount();
    for (size_t j = 0; j < count; ++j, ++written) {
      // total cannot be 0 here, since there is a facet to write.
      if (written % 10 == 0) progress.setProgress(int32_t(uint64_t(100) * written / total));
      write(placeFacet(*mesh, j));
    }
  }
}

// Values beyond a float's range become infinite instead of undefined.
float toFloat(double v) {
  if (std::fabs(v) > double(std::numeric_limits<float>::max()) && std::isfinite(v))
    return std::copysign(std::numeric_limits<float>::infinity(), float(v < 0 ? -1 : 1));
  return static_cast<float>(v);
}

void appendFloat(std::string& out, double v) {
  const uint32_t bits = std::bit_cast<uint32_t>(toFloat(v));
  // Least significant byte first on any host: 1.0f is appended as 00 00 80 3F.
  for (int i = 0; i < 4; ++i) out += char(bits >> (8 * i));
}

// Six significant digits, as a stream writes a number by default.
void appendNumber(std::string& out, double v) {
  char digits[32];
  const std::to_chars_result r =
      std::to_chars(digits, digits + sizeof digits, v, std::chars_format::general, 6);
  // to_chars adds no terminator, so r.ptr marks the end of the digits; 1234567 comes out as
  // 1.23457e+06.
  out.append(digits, r.ptr);
}

void appendVector(std::string& out, const char* prefix, const vec3d_t& v) {
  out += prefix;
  appendNumber(out, v.x);
  out += ' ';
  appendNumber(out, v.y);
  out += ' ';
  appendNumber(out, v.z);
  out += "\r\n";
}

}  // namespace

void writeStlBinary(std::ostream& out, const std::vector<const stlMeshSource_t*>& meshes,
                    fileProgress_t& progress) {
  std::string pending(80, '\0');
  // The other header bytes stay zero. Many readers take a file that starts with solid for ASCII,
  // so this text must not begin with that word.
  std::memcpy(pending.data(), "STL model", 9);
  const uint32_t count = static_cast<uint32_t>(totalFacets(meshes));
  for (int i = 0; i < 4; ++i) pending += char(count >> (8 * i));
  // A facet adds 50 bytes and the size is checked after each one, so the 64 spare bytes keep the
  // string from growing again.
  pending.reserve(bytesPerWrite + 64);
  forEachFacet(meshes, progress, [&](const placedFacet_t& f) {
    for (const vec3d_t& v : {f.normal, f.v[0], f.v[1], f.v[2]}) {
      appendFloat(pending, v.x);
      appendFloat(pending, v.y);
      appendFloat(pending, v.z);
    }
    pending.append(2, '\0');
    if (pending.size() >= bytesPerWrite) flushTo(out, pending);
  });
  flushTo(out, pending);
}

void writeStlAscii(std::ostream& out, const std::vector<const stlMeshSource_t*>& meshes,
                   fileProgress_t& progress) {
  std::string pending = "solid\r\n";
  forEachFacet(meshes, progress, [&](const placedFacet_t& f) {
    appendVector(pending, "facet normal ", f.normal);
    pending += "outer loop\r\n";
    for (const vec3d_t& v : f.v) appendVector(pending, "vertex ", v);
    pending += "endloop\r\nendfacet\r\n";
    if (pending.size() >= bytesPerWrite) flushTo(out, pending);
  });
  pending += "endsolid\r\n";
  flushTo(out, pending);
}
