#include "boxEdges.h"

#include "glInterface.h"

void drawBoxEdges(const float*, const vec3d_t& min, const vec3d_t& max) {
  qvgl::glInterface_t& gl = qvgl::current();
  // Three vertical edges as lines; the strip below covers the fourth and both rims.
  gl.begin(qvgl::LINES);
  const double uprights[3][2] = {{max.x, min.y}, {max.x, max.y}, {min.x, max.y}};
  for (const auto& xy : uprights) {
    gl.vertex3d(xy[0], xy[1], min.z);
    gl.vertex3d(xy[0], xy[1], max.z);
  }
  gl.end();
  gl.begin(qvgl::LINE_STRIP);
  for (double z : {min.z, max.z}) {
    gl.vertex3d(min.x, min.y, z);
    gl.vertex3d(max.x, min.y, z);
    gl.vertex3d(max.x, max.y, z);
    gl.vertex3d(min.x, max.y, z);
    gl.vertex3d(min.x, min.y, z);
  }
  gl.end();
}
