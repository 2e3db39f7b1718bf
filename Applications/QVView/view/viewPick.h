#pragma once
// Turning the cursor into scene hits: the two points under a window point, the table-plane hit,
// the order of hits.

#include "modelsContainer.h"
#include "visEntity.h"
#include "windowRect.h"

#include <memory>
#include <vector>

// Pick requests; each is also the kind of the hits it yields.
inline constexpr int PICK_BOX = 2;
inline constexpr int PICK_SURFACE = 4;
inline constexpr int PICK_CUT = 8;
inline constexpr int PICK_TABLE = 0x10;
inline constexpr int PICK_CUT_AREA = 0x20;
inline constexpr int PICK_EDGE = 0x40;
inline constexpr int PICK_SAME_Y = 0x80;
inline constexpr int PICK_SAME_X = 0x100;

// The tolerance of every pick but hover and press picks: 2^-52.
inline constexpr double kExactPick = 0x1p-52;

// The scene points under the window point at depth 0 and 1, from the current state mirror.
void unprojectCursor(const point2i_t& point, vec3d_t& nearPoint, vec3d_t& farPoint);

// True when a comes first: with both distances set, a clear flag before a set one, then the
// smaller distance; otherwise the smaller depth.
bool compareHits(const qvHitInfo& a, const qvHitInfo& b);

// The best hit at the window point, owned by the caller, or null. `camera` is the scene's
// camera transform; with PICK_TABLE there is always a hit.
std::unique_ptr<qvHitInfo> pickScene(const point2i_t& point, int bits, double tolerance,
                                     const transform3d_t& camera, qvModelsContainer& container,
                                     const std::vector<const qvPeelingCut3D*>& exclusions);
