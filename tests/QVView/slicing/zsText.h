#pragma once
// Reading a ZS file back in the slicing tests.

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace qvtest {

inline std::string readAll(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// The layer blocks of a ZS text, each from "@" to "#".
inline std::vector<std::string> layerBlocks(const std::string& zs) {
  std::vector<std::string> blocks;
  size_t at = 0;
  while ((at = zs.find("\n@ ", at)) != std::string::npos) {
    const size_t end = zs.find("#\n", at);
    blocks.push_back(zs.substr(at + 1, end - at - 1));
    at = end;
  }
  return blocks;
}

using point_t = std::pair<long, long>;

// The point lists of a layer block's "L" records, in file order; "A" records and the rest
// end a list.
inline std::vector<std::vector<point_t>> lineRecords(const std::string& block) {
  std::istringstream in(block);
  std::vector<std::vector<point_t>> lists;
  std::string token;
  bool inLine = false;
  std::vector<long> numbers;
  auto close = [&] {
    if (!inLine) return;
    std::vector<point_t> points;
    for (size_t k = 0; k + 1 < numbers.size(); k += 2) points.push_back({numbers[k], numbers[k + 1]});
    lists.push_back(points);
    numbers.clear();
    inLine = false;
  };
  while (in >> token) {
    const bool number = token.find_first_not_of("-0123456789") == std::string::npos;
    if (inLine && number) {
      numbers.push_back(std::stol(token));
      continue;
    }
    close();
    inLine = token == "L";
  }
  close();
  return lists;
}

// A rectangle in ZS units.
struct rect_t {
  long x0, x1, y0, y1;
};

inline bool onOutline(const point_t& p, const rect_t& r) {
  const bool inX = p.first >= r.x0 && p.first <= r.x1, inY = p.second >= r.y0 && p.second <= r.y1;
  return (inY && (p.first == r.x0 || p.first == r.x1)) || (inX && (p.second == r.y0 || p.second == r.y1));
}

// Records that walk round the whole rectangle, every point on the outline and every corner
// passed, back to their start and then half a millimetre on along the outline.
inline int closedRectangles(const std::vector<std::vector<point_t>>& records, const rect_t& r) {
  int found = 0;
  for (size_t k = 1; k < records.size(); ++k) {
    // The pen-up move to the start, then the drawn points.
    if (records[k - 1].size() != 1) continue;
    std::vector<point_t> points = records[k - 1];
    points.insert(points.end(), records[k].begin(), records[k].end());
    if (points.size() < 6) continue;
    bool allOnOutline = true;
    for (const point_t& p : points) allOnOutline = allOnOutline && onOutline(p, r);
    int corners = 0;
    for (const point_t& c : {point_t{r.x0, r.y0}, point_t{r.x1, r.y0}, point_t{r.x1, r.y1}, point_t{r.x0, r.y1}})
      corners += std::find(points.begin(), points.end(), c) != points.end() ? 1 : 0;
    const auto back = std::find(points.begin() + 1, points.end(), points.front());
    if (!allOnOutline || corners != 4 || back == points.end()) continue;
    long overcut = 0;
    for (auto p = back; p + 1 != points.end(); ++p)
      overcut += std::labs(p[1].first - p[0].first) + std::labs(p[1].second - p[0].second);
    if (std::labs(overcut - 50) <= 1) ++found;
  }
  return found;
}


// Which of the outlines the layer block cuts as a closed rectangle: its index, or -1 when it
// cuts none of them or more than one.
inline int cutOutline(const std::string& block, const std::vector<rect_t>& outlines) {
  const auto records = lineRecords(block);
  int found = -1;
  for (size_t k = 0; k < outlines.size(); ++k) {
    const int n = closedRectangles(records, outlines[k]);
    if (n == 0) continue;
    if (n > 1 || found != -1) return -1;
    found = static_cast<int>(k);
  }
  return found;
}

}  // namespace qvtest
