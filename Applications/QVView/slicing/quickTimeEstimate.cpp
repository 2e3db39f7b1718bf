#include "quickTimeEstimate.h"

#include <cmath>
#include <limits>

namespace {

// 1 / 0.168 mm, the layers of a millimetre.
constexpr double layersPerMm = 5.952380952380952;
constexpr double secondsPerSolidLayer = 60.0;

}  // namespace

double enclosedVolume(const std::vector<triangle3d_t>& triangles, const vec3d_t& centre) {
  double sum = 0.0;
  for (const triangle3d_t& t : triangles) {
    const vec3d_t a = t.p0 - centre, b = t.p1 - centre, c = t.p2 - centre;
    double cx, cy, cz;
    b.cross(c, cx, cy, cz);
    sum += a.x * cx + a.y * cy + a.z * cz;
  }
  return sum / 6.0;
}

int quickBuildSeconds(const box3d_t& box, const std::vector<triangle3d_t>& triangles) {
  const vec3d_t size = box.size();
  const double boxVolume = size.x * size.y * size.z;
  const double layers = std::trunc(size.z * layersPerMm + 1);
  // A model without volume (a flat or a vertical sheet) has no waste to speak of; dividing
  // by its box would give no number at all.
  double wasteShare = 0.0;
  if (boxVolume > 0.0) {
    const vec3d_t centre = (box.minCorner() + box.maxCorner()) / 2;
    wasteShare = (boxVolume - enclosedVolume(triangles, centre)) / boxVolume;
  }
  const double seconds = layers * (wasteShare + 1) * secondsPerSolidLayer;
  if (!(seconds > 0.0)) return 0;
  if (seconds >= double(std::numeric_limits<int>::max())) return std::numeric_limits<int>::max();
  return static_cast<int>(seconds);
}
