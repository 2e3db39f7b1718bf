/*
 * Makes two binary STL files for benchmarks, a closed sphere and a soup of small loose facets, and
 * opens a file through the worker thread with a message queue as its owner. Both generators write
 * through one small class that puts the facet count into the file first, so the count must be
 * known before any facet is made.
 */
#include "stlCases.h"

#include <array>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "fileThread.h"
#include "messageTarget.h"
#include "modelsContainer.h"
#include "randomGenerator.h"
#include "textEncoding.h"

namespace {

using corner_t = std::array<float, 3>;

// Owns the open file and closes it when destroyed; a copy would close it twice, so copying is
// deleted. The number of put() calls must match the count given here, and good() must be checked
// first, as put() does not test for a file that failed to open.
class facetWriter_t {
 public:
  explicit facetWriter_t(const std::filesystem::path& path, uint32_t count)
      : file_(std::fopen(path.c_str(), "wb")) {
    if (file_ == nullptr) return;
    const char header[80] = {};
    std::fwrite(header, 1, sizeof header, file_);
    std::fwrite(&count, 4, 1, file_);
  }
  ~facetWriter_t() {
    if (file_ != nullptr) std::fclose(file_);
  }
  facetWriter_t(const facetWriter_t&) = delete;
  facetWriter_t& operator=(const facetWriter_t&) = delete;

  bool good() const { return file_ != nullptr; }
  // One facet: a zero normal, the corners, two attribute bytes.
  void put(const corner_t& a, const corner_t& b, const corner_t& c) {
    // Zeroed first, which supplies the normal in bytes 0 to 11 and the attribute in 48 and 49; the
    // corners start at 12, 24 and 36.
    char facet[50] = {};
    std::memcpy(facet + 12, a.data(), 12);
    std::memcpy(facet + 24, b.data(), 12);
    std::memcpy(facet + 36, c.data(), 12);
    std::fwrite(facet, 1, sizeof facet, file_);
  }

 private:
  std::FILE* file_;
};

}  // namespace

bool writeSphereStl(const std::filesystem::path& path) {
  constexpr int kRings = 500;
  constexpr int kSegments = 1001;
  auto point = [](int r, int s) -> corner_t {
    const double theta = M_PI * r / kRings, phi = 2 * M_PI * (s % kSegments) / kSegments;
    // The poles are given exactly, because the sine of the rounded pi is not quite 0 and each
    // segment would get a slightly different point.
    if (r == 0) return {0, 0, 50};
    if (r == kRings) return {0, 0, -50};
    return {float(50 * std::sin(theta) * std::cos(phi)),
            float(50 * std::sin(theta) * std::sin(phi)), float(50 * std::cos(theta))};
  };
  // (2 * 500 - 2) * 1001 = 998,998: the two pole rings have one triangle a segment instead of two.
  static_assert(kSphereStlFacets == (2 * kRings - 2) * kSegments);
  facetWriter_t out(path, kSphereStlFacets);
  if (!out.good()) return false;
  for (int r = 0; r < kRings; ++r) {
    for (int s = 0; s < kSegments; ++s) {
      const corner_t a = point(r, s), b = point(r + 1, s), c = point(r + 1, s + 1),
                     d = point(r, s + 1);
      // In the last ring b and c are both the pole, and in the first a and d are, so those
      // triangles would have no area.
      if (r != kRings - 1) out.put(a, b, c);
      if (r != 0) out.put(a, c, d);
    }
  }
  return true;
}

bool writeSoupStl(const std::filesystem::path& path) {
  facetWriter_t out(path, kSoupStlFacets);
  if (!out.good()) return false;
  // A fixed seed restarts the sequence, so the same file results on each call.
  qvplatform::randomSeed(1);
  for (uint32_t i = 0; i < kSoupStlFacets; ++i) {
    const float x = float((qvplatform::randomNext() % 10000) * 0.01);
    const float y = float((qvplatform::randomNext() % 10000) * 0.01);
    const float z = float((qvplatform::randomNext() % 10000) * 0.01);
    out.put({x, y, z}, {x + 0.05f, y, z + 0.01f}, {x, y + 0.05f, z + 0.02f});
  }
  return true;
}

size_t openAsWorkbench(const std::filesystem::path& path, qvModelsContainer& document) {
  qvplatform::messageQueue_t owner;
  openFileThread_t worker(&document, &owner);
  worker.start(qvplatform::wideFromUtf8(path.string()));
  qvplatform::windowMessage_t message;
  // Blocks without a time limit until the worker posts a message; the first one decides the
  // result.
  owner.waitFor(message, qvplatform::INFINITE);
  // The thread must have ended before the document it was filling is read.
  worker.wait();
  if (message.message != fileDoneMessage || document.getModels().empty()) return 0;
  return document.getModels()[0]->getTriangleCount();
}
