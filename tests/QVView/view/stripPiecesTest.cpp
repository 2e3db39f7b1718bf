#include "stripPieces.h"

#include "gluFormulas.h"
#include "meshFixtures.h"
#include "model3d.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

namespace {

// The camera at eye looking at the origin with z up, through the view's own perspective or,
// with near = 0, orthographic projection.
matrix4d_t stripCamera(const vec3d_t& eye, double near) {
  const matrix4d_t view = lookAtMatrix(eye, {0, 0, 0}, {0, 0, 1});
  const matrix4d_t projection =
      near > 0 ? perspectiveMatrix(53, 1, near, 100) : orthoMatrix(-2, 2, -2, 2, -100, 100);
  matrix4d_t out;
  matrix4d_t::multiply(out, view, projection);
  return out;
}

// Twice the signed area of the triangle in normalised device coordinates.
double windowArea(const matrix4d_t& m, const vec3d_t& a, const vec3d_t& b, const vec3d_t& c) {
  double x[3], y[3];
  const vec3d_t* p[3] = {&a, &b, &c};
  for (int i = 0; i < 3; ++i) {
    const double w =
        m.at(3, 0) * p[i]->x + m.at(3, 1) * p[i]->y + m.at(3, 2) * p[i]->z + m.at(3, 3);
    EXPECT_GT(w, 0);
    x[i] = (m.at(0, 0) * p[i]->x + m.at(0, 1) * p[i]->y + m.at(0, 2) * p[i]->z + m.at(0, 3)) / w;
    y[i] = (m.at(1, 0) * p[i]->x + m.at(1, 1) * p[i]->y + m.at(1, 2) * p[i]->z + m.at(1, 3)) / w;
  }
  return (x[1] - x[0]) * (y[2] - y[0]) - (x[2] - x[0]) * (y[1] - y[0]);
}

double facing(const stripViewPoint_t& view, const vec3d_t& a, const vec3d_t& b, const vec3d_t& c) {
  vec3d_t n;
  (b - a).crossProduct(c - a, n);
  return (view.eye - a * view.eyeWeight).dot(n);
}

struct stripCameraCase {
  vec3d_t eye;
  double near;
};
const stripCameraCase kStripCameras[] = {
    {{3, -4, 5}, 1}, {{0.5, 0.2, -6}, 2}, {{-7, 1, 0.3}, 0.5}, {{2, 2, 9}, 0}, {{-3, 0, -4}, 0}};

}  // namespace

TEST(stripPieces, TheViewPointTurnsEveryFaceTheWayItsProjectionWinds) {
  std::mt19937 random(7);
  std::uniform_real_distribution<double> unit(-1, 1);
  matrix4d_t mirror;
  mirror.at(0, 0) = -1;
  mirror.at(1, 3) = 0.25;  // and a shift, so the placement is no pure mirror
  for (const stripCameraCase& camera : kStripCameras) {
    const matrix4d_t worldToClip = stripCamera(camera.eye, camera.near);
    for (const bool mirrored : {false, true}) {
      matrix4d_t modelToClip = worldToClip;
      if (mirrored) matrix4d_t::multiply(modelToClip, mirror, worldToClip);
      // A mirrored model's faces wind the other way on screen; the view then takes clockwise
      // as front, and so must the view point.
      const stripViewPoint_t view = stripViewPointOf(modelToClip, mirrored);
      int checked = 0;
      for (int i = 0; i < 200; ++i) {
        const vec3d_t a{unit(random), unit(random), unit(random)};
        const vec3d_t b{unit(random), unit(random), unit(random)};
        const vec3d_t c{unit(random), unit(random), unit(random)};
        const double area = windowArea(modelToClip, a, b, c) * (mirrored ? -1 : 1);
        if (std::fabs(area) < 1e-9) continue;
        ++checked;
        EXPECT_EQ(facing(view, a, b, c) > 0, area > 0)
            << camera.eye.x << " " << camera.near << " " << mirrored << " " << i;
      }
      EXPECT_GT(checked, 150);
    }
  }
}

TEST(stripPieces, OnlyPiecesOfBackFacesAreLeftOutAndEveryFrontFaceIsDrawn) {
  const qvModel3D model(meshfix::sphere(60, 120), 0);
  const qvGeometry3D& g = *model.geometry();
  const std::vector<stripPiece_t> pieces = buildStripPieces(
      g.drawPositions().data(), g.drawNormals().data(), g.stripFirsts(), g.stripCounts(), 8);
  // Each strip's first vertex among all strips laid end to end.
  std::vector<int> stripStart;
  std::vector<std::vector<vec3d_t>> strips;
  std::vector<vec3d_t> all;
  for (size_t s = 0; s < g.stripCount(); ++s) {
    strips.push_back(g.stripVertices(s));
    stripStart.push_back(int(all.size()));
    all.insert(all.end(), strips.back().begin(), strips.back().end());
  }
  auto stripOf = [&](int vertex) {
    return int(std::upper_bound(stripStart.begin(), stripStart.end(), vertex) -
               stripStart.begin()) -
           1;
  };
  for (const stripCameraCase& camera : kStripCameras) {
    const matrix4d_t modelToClip = stripCamera(camera.eye, camera.near);
    std::vector<int> firsts, counts;
    stripRangesToDraw(pieces, stripViewPointOf(modelToClip, false), firsts, counts);
    ASSERT_EQ(firsts.size(), counts.size());
    // Triangle k of the strips laid end to end: the one whose corners start at vertex k.
    std::vector<bool> drawn(all.size(), false);
    size_t drawnCount = 0;
    for (size_t r = 0; r < firsts.size(); ++r) {
      const int strip = stripOf(firsts[r]);
      // A range keeps to one strip and starts on an even triangle of it, so it winds as the strip.
      ASSERT_LE(firsts[r] + counts[r],
                stripStart[size_t(strip)] + int(strips[size_t(strip)].size()));
      EXPECT_EQ((firsts[r] - stripStart[size_t(strip)]) % 2, 0);
      ASSERT_GE(counts[r], 3);
      if (r > 0) {
        EXPECT_GT(firsts[r], firsts[r - 1] + counts[r - 1] - 2) << "neighbours not joined";
      }
      for (int k = firsts[r]; k + 2 < firsts[r] + counts[r]; ++k) drawn[size_t(k)] = true;
      drawnCount += size_t(counts[r] - 2);
    }
    size_t triangles = 0, front = 0;
    for (size_t s = 0; s < strips.size(); ++s) {
      const std::vector<vec3d_t>& v = strips[s];
      for (size_t k = 0; k + 2 < v.size(); ++k) {
        ++triangles;
        const bool even = k % 2 == 0;
        const double area =
            windowArea(modelToClip, v[even ? k : k + 1], v[even ? k + 1 : k], v[k + 2]);
        if (area <= 0) continue;
        ++front;
        EXPECT_TRUE(drawn[size_t(stripStart[s]) + k])
            << "front face left out, strip " << s << " " << k;
      }
    }
    // Most of the back half is left out.
    EXPECT_GT(front, triangles / 3);
    EXPECT_LT(drawnCount, front + (triangles - front) / 4)
        << camera.eye.x << " " << drawnCount << " " << front << " " << triangles;
  }
}
