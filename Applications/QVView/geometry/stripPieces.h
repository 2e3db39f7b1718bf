#pragma once
// Triangle strips cut into short pieces whose faces point about one way, so that a draw can
// leave out, before OpenGL sees them, the pieces that face away from the camera: on a software
// renderer the vertices of a large model's back half cost as much as those of its front half
// even when every back face is culled.

#include "drawNormals.h"
#include "matrix4d.h"
#include "vec3d.h"

#include <span>
#include <vector>

struct stripPiece_t {
  // Vertices [first, first + count) of the strips laid one after the other; a piece starts on
  // an even triangle of its strip, so that drawn alone it keeps the strip's winding.
  int first = 0;
  int count = 0;
  // The centre of the piece, the axis of the cone holding its faces' unit normals, the cone's
  // half angle, and the range of the faces' plane offsets (p − centre) · n.
  vec3d_t centre;
  vec3d_t axis;
  double cosSpread = -1;
  double sinSpread = 0;
  double offsetLow = 0;
  double offsetHigh = 0;
  double radius = 0;
};

// Cuts strips into pieces of at most maxTriangles triangles, an even number. The strips are
// laid one after the other as the view draws them: three floats a vertex for its position and
// a draw normal (drawNormals.h), the flat normal of the triangle it completes (the first two
// carrying the first triangle's); strip s holds counts[s] vertices from firsts[s] on, and a piece's
// vertices are counted the same way.
std::vector<stripPiece_t> buildStripPieces(const float* positions, const drawNormal_t* normals,
                                           std::span<const int> firsts, std::span<const int> counts,
                                           int maxTriangles);

// The camera as a homogeneous point of model space, signed so that a face with a point p and a
// unit normal n is drawn as a front face exactly when (eye − eyeWeight · p) · n > 0. Valid
// while the model lies wholly beyond the near plane.
struct stripViewPoint_t {
  vec3d_t eye;
  double eyeWeight = 0;
};
stripViewPoint_t stripViewPointOf(const matrix4d_t& modelToClip, bool frontIsClockwise);

// Whether every face of the piece is a back face, with a margin wide enough that OpenGL's own
// rounding cannot make one of them a front face.
bool stripPieceFacesAway(const stripPiece_t& piece, const stripViewPoint_t& view);

// The vertex ranges to draw: the pieces not facing away, neighbours of one strip joined.
void stripRangesToDraw(const std::vector<stripPiece_t>& pieces, const stripViewPoint_t& view,
                       std::vector<int>& firsts, std::vector<int>& counts);
