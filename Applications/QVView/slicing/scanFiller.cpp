#include "scanFiller.h"

#include <algorithm>
#include <cmath>

void scanFiller_t::addPolygon(const vec2d_t* points, size_t count, uint8_t value) {
  scanPolygon_t polygon;
  polygon.value = value;
  polygon.vertices.reserve(count);
  for (size_t i = 0; i < count; ++i) {
    const scanPolygon_t::point_t p = {static_cast<float>(points[i].x), static_cast<float>(points[i].y)};
    polygon.vertices.push_back(p);
    polygon.min = {std::min(polygon.min.x, p.x), std::min(polygon.min.y, p.y)};
    polygon.max = {std::max(polygon.max.x, p.x), std::max(polygon.max.y, p.y)};
  }
  polygons.push_back(std::move(polygon));
}

void scanFiller_t::fillRow(uint8_t* buffer, int width, int row) {
  const float y = (static_cast<float>(row) + 0.5f) * scale.y + origin.y;
  for (scanPolygon_t& polygon : polygons) fillPolygonRow(polygon, buffer, width, y);
}

void scanFiller_t::rebuildActiveEdges(scanPolygon_t& polygon, float y) {
  const auto& v = polygon.vertices;
  const int n = static_cast<int>(v.size());
  polygon.activeEdges.clear();
  for (int k : polygon.sortedIndex) {
    const float a = v[k].y;
    const float b = v[(k + 1) % n].y;
    if ((a > y && b > y) || (a < y && b < y) || b == y) continue;
    if (a != y) {
      polygon.activeEdges.push_back(k);
      continue;
    }
    // The edge starts on the scan line: it crosses only when the outline came from the
    // other side, not when the vertex just touches the line.
    int previous = k;
    for (int steps = 0; steps < n && v[previous].y == a; ++steps) previous = (previous + n - 1) % n;
    const float p = v[previous].y;
    if (!((p > y && b > y) || (p < y && b < y))) polygon.activeEdges.push_back(k);
  }
}

void scanFiller_t::fillPolygonRow(scanPolygon_t& polygon, uint8_t* buffer, int width, float y) {
  if (!(polygon.min.y <= y && y <= polygon.max.y)) return;
  const auto& v = polygon.vertices;
  const int n = static_cast<int>(v.size());
  if (polygon.sortedIndex.empty()) {
    polygon.sortedIndex.resize(n);
    for (int i = 0; i < n; ++i) polygon.sortedIndex[i] = i;
    std::stable_sort(polygon.sortedIndex.begin(), polygon.sortedIndex.end(),
                     [&](int a, int b) { return v[a].y < v[b].y; });
  }
  const int before = polygon.sweepPosition;
  int& position = polygon.sweepPosition;
  while (position < n && v[polygon.sortedIndex[position]].y < y) ++position;
  while (position > 0 && v[polygon.sortedIndex[position - 1]].y >= y) --position;
  // A vertex on the scan line decides by its neighbours whether its edges cross: the list
  // made for a row between vertex levels would not know, and a row's fill would depend on
  // the rows filled before it.
  const bool onVertex = position < n && v[polygon.sortedIndex[position]].y == y;
  if (position != before || onVertex || polygon.lastOnVertex) rebuildActiveEdges(polygon, y);
  polygon.lastOnVertex = onVertex;

  crossings_.clear();
  for (int k : polygon.activeEdges) {
    const auto& p = v[k];
    const auto& q = v[(k + 1) % n];
    const float x = p.x + (y - p.y) / (q.y - p.y) * (q.x - p.x);
    const float pixel = (x - origin.x) / scale.x;
    // Insertion sort: a row crosses few edges.
    auto at = crossings_.end();
    while (at != crossings_.begin() && *(at - 1) > pixel) --at;
    crossings_.insert(at, pixel);
  }
  if (crossings_.empty() || !(crossings_.back() > 0)) return;
  // Rounded half up; far values are held to the int range first.
  const auto rounded = [](float c) { return static_cast<int>(std::clamp(2.0f * c + 1.0f, -2e9f, 2e9f)) / 2; };
  for (size_t j = 0; j + 1 < crossings_.size(); j += 2) {
    int t = rounded(crossings_[j + 1]);
    if (t <= 0) continue;
    t = std::min(t, width);
    int s = rounded(crossings_[j]);
    if (s >= width) break;
    if (s < 0) s = 0;
    if (s == t)
      buffer[s] = polygon.value;
    else
      std::fill(buffer + s, buffer + t, polygon.value);
  }
}
