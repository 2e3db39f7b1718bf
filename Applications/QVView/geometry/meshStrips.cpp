#include <algorithm>

#include "triangleMesh.h"

void triangleMesh_t::walkStrip(meshStrip_t& list, meshFace_t* face,
                               std::vector<meshFace_t*>* taken) {
  for (;;) {
    const vec3d_t* x = list[list.size() - 1];
    const vec3d_t* y = list[list.size() - 2];
    const int code = face->edgeCode(x, y);
    meshFace_t* next = nullptr;
    for (size_t k = 0; k < face->neighbourCount(); ++k) {
      if (face->neighbourCode(k) == code && !face->neighbour(k)->marked()) {
        next = face->neighbour(k);
        break;
      }
    }
    if (next == nullptr) return;
    const vec3d_t* far = next->otherVertex(x, y);
    if (far == nullptr) return;
    list.push_back(far);
    next->setMark();
    if (taken != nullptr) taken->push_back(next);
    face = next;
  }
}

void triangleMesh_t::buildStrips(std::vector<meshStrip_t>& strips) {
  forEachStrip([&](std::span<const vec3d_t* const> strip) {
    strips.emplace_back(strip.begin(), strip.end());
  });
}

void triangleMesh_t::forEachStrip(const stripSink_t& take) {
  clearMarks();
  std::vector<meshFace_t*> taken;
  std::vector<meshFace_t*> bestTaken;
  meshStrip_t forward;
  meshStrip_t backward;
  meshStrip_t trialForward;
  meshStrip_t trialBackward;
  meshStrip_t strip;
  for (meshFace_t& seed : faces_) {
    if (seed.marked()) continue;
    seed.setMark();
    auto startWith = [&seed](int r, meshStrip_t& list, bool reversed) {
      const vec3d_t* corners[3] = {seed.p0, seed.p1, seed.p2};
      list.assign({corners[r % 3], corners[(r + 1) % 3], corners[(r + 2) % 3]});
      if (reversed) std::reverse(list.begin(), list.end());
    };

    // Each of the three edges is tried as the strip's direction; the trials' marks are
    // undone so that they all see the same free faces. Walked again from the same free faces,
    // the best trial would take the same faces: its lists and faces are kept instead.
    size_t bestLength = 0;
    for (int r = 0; r < 3; ++r) {
      taken.clear();
      startWith(r, trialForward, false);
      walkStrip(trialForward, &seed, &taken);
      startWith(r, trialBackward, true);
      walkStrip(trialBackward, &seed, &taken);
      const size_t length = trialForward.size() + trialBackward.size();
      for (meshFace_t* f : taken) f->clearMark();
      if (length > bestLength) {
        bestLength = length;
        forward.swap(trialForward);
        backward.swap(trialBackward);
        bestTaken.swap(taken);
      }
    }
    for (meshFace_t* f : bestTaken) f->setMark();

    // The seed must be an even triangle of the strip to keep its winding; a repeated first
    // vertex shifts the parity when the backward part is even.
    strip.clear();
    if (backward.size() % 2 == 0) strip.push_back(backward.back());
    strip.insert(strip.end(), backward.rbegin(), backward.rend());
    strip.insert(strip.end(), forward.begin() + 3, forward.end());
    take(strip);
  }
}
