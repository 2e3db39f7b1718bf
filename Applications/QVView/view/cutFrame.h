#pragma once
// The handle of a peeling cut that a tool hovers or drags: one of the cut's four edges.

#include "peelingCut.h"
#include "vec3d.h"

inline constexpr int HANDLE_TOP = 1;     // p1 → p2
inline constexpr int HANDLE_BOTTOM = 2;  // p3 → p0
inline constexpr int HANDLE_START = 3;   // p0 → p1
inline constexpr int HANDLE_END = 4;     // p3 → p2

struct cutFrame_t {
  vec3d_t endA;
  vec3d_t endB;
  qvPeelingCut3D* cut = nullptr;  // not owned
  int handleKind = 0;
  vec3d_t grabPoint;

  // Ends A and B again from the cut's points by the handle table; kind 0 leaves them.
  void update();
};
