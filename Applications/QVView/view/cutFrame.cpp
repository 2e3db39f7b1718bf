/*
 * Refreshes a handle's two end points from its cut's corners, so that the frame follows after the
 * cut's points change.
 */
#include "cutFrame.h"

void cutFrame_t::update() {
  if (cut == nullptr || handleKind < HANDLE_TOP || handleKind > HANDLE_END) return;
  // p3 = p0 + p2 - p1 closes the parallelogram.
  const vec3d_t p0 = cut->corner(0), p1 = cut->corner(1), p2 = cut->corner(2),
                p3 = cut->corner(3);
  // Slot 0 is a filler that lets kinds 1 to 4 index the table directly.
  const vec3d_t ends[5][2] = {{}, {p1, p2}, {p3, p0}, {p0, p1}, {p3, p2}};
  endA = ends[handleKind][0];
  endB = ends[handleKind][1];
}
