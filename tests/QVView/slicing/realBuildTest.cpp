#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "buildModels.h"
#include "model3d.h"
#include "testEnvironment.h"
#include "textEncoding.h"
#include "zSlicerStages.h"
#include "zsBuildThread.h"
#include "zsText.h"

namespace {

namespace fs = std::filesystem;

using point_t = std::pair<long, long>;

// The point lists of a layer block's "L" records, in file order; "A" records and the rest
// end a list.
std::vector<std::vector<point_t>> lineRecords(const std::string& block) {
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

bool onOutline(const point_t& p, long lo, long hi) {
  const bool inX = p.first >= lo && p.first <= hi, inY = p.second >= lo && p.second <= hi;
  return (inY && (p.first == lo || p.first == hi)) || (inX && (p.second == lo || p.second == hi));
}

// A record that walks round the whole square from lo to hi, every point on the outline and
// every corner passed, back to its start and then half a millimetre on along the outline.
bool holdsClosedSquare(const std::vector<std::vector<point_t>>& records, long lo, long hi) {
  for (size_t r = 1; r < records.size(); ++r) {
    // The pen-up move to the start, then the drawn points.
    if (records[r - 1].size() != 1) continue;
    std::vector<point_t> points = records[r - 1];
    points.insert(points.end(), records[r].begin(), records[r].end());
    const size_t n = points.size();
    if (n < 6) continue;
    bool allOnOutline = true;
    for (const point_t& p : points) allOnOutline = allOnOutline && onOutline(p, lo, hi);
    int corners = 0;
    for (const point_t& c : {point_t{lo, lo}, point_t{hi, lo}, point_t{hi, hi}, point_t{lo, hi}})
      corners += std::find(points.begin(), points.end(), c) != points.end() ? 1 : 0;
    const auto back = std::find(points.begin() + 1, points.end(), points.front());
    if (!allOnOutline || corners != 4 || back == points.end()) continue;
    long overcut = 0;
    for (auto p = back; p + 1 != points.end(); ++p)
      overcut += std::labs(p[1].first - p[0].first) + std::labs(p[1].second - p[0].second);
    if (std::labs(overcut - 50) <= 1) return true;
  }
  return false;
}

TEST(RealBuild, BoxThroughTheZSlicerAndPathBuilder) {
  qvModelsContainer models;
  qvModel3D box(qvtest::boxTriangles({0, 0, 0}, {20, 20, 3}), 0.0);
  box.updateBounds();
  models.addModel(box);
  buildRequest_t request(models);
  request.jobName = L"/jobs/box_tempQVMfile_2.qvm";
  const fs::path out = qvtest::makeScratchDir("zs") / "box.zs";
  request.zsOutputPath = qvplatform::wideFromUtf8(out.string());

  buildEnvironment_t environment;
  environment.makeSlicer = makeZSlicer;
  environment.makeStages = makePathBuilderStages;
  qvBuildZSmodelThread_t build(request, environment);
  ASSERT_EQ(build.threadBody(), 0);

  const std::string zs = qvtest::readAll(out);
  // The box is moved 2 mm in x and y on the table: 2..22 mm, in hundredths.
  EXPECT_EQ(zs.substr(0, zs.find('\n')), "$ 200 2200 200 2200 0 300 500 168000 box");
  EXPECT_EQ(zs.substr(zs.size() - 2), "$\n");
  const auto blocks = qvtest::layerBlocks(zs);
  ASSERT_EQ(blocks.size(), 18u);  // floor(3 / 0.168) + 1
  EXPECT_FALSE(holdsClosedSquare(lineRecords(blocks[0]), 200, 2200)) << "layer 1 is the fill only";
  for (size_t i = 1; i < blocks.size(); ++i) {
    EXPECT_EQ(blocks[i].substr(blocks[i].find('\n') + 1, 4), "T 0\n") << "layer " << i + 1;
    EXPECT_TRUE(holdsClosedSquare(lineRecords(blocks[i]), 200, 2200)) << "layer " << i + 1;
  }
}

}  // namespace
