#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "testEnvironment.h"
#include "textEncoding.h"
#include "zsLayerCount.h"

namespace {

std::wstring zsHeaderLayers(const std::string& content) {
  const auto path = qvtest::makeScratchDir("zsHeader") / "job.zs";
  std::ofstream(path, std::ios::binary) << content;
  return zsLayerCountText(qvplatform::wideFromUtf8(path.string()));
}

TEST(ZsLayerCount, ReadsTheHeaderOrLeavesTheTextEmpty) {
  struct row_t {
    const char* content;
    const wchar_t* layers;
  };
  const row_t rows[] = {
      // (30 - 0) x 10000 / 100000 + 1.
      {"$ 0 2000 0 1500 0 30 500 100000 cube\n@ 500\n", L"4"},
      // A 0.1 mm layer from 1.00 mm to 10.00 mm: integer division.
      {"$ 0 2000 0 1500 100 1000 500 100000 part\n", L"91"},
      {"$ 0 2000 0 1500 0 1234 500 70000 x\n", L"177"},
      // A thickness of 0 once ended the program; below 0 is as unreadable.
      {"$ 0 2000 0 1500 0 30 500 0 cube\n", L""},
      {"$ 0 2000 0 1500 0 30 500 -100000 cube\n", L""},
      {"# 0 2000 0 1500 0 30 500 100000 cube\n", L""},
      {" $ 0 2000 0 1500 0 30 500 100000 cube\n", L""},
      {"$ 0 2000 0 1500 0 30 500\n", L""},
      {"$ 0 2000 0 1500 0 30 500 cube\n", L""},
      {"$D 0 2000 0 1500 0 30 500 100000 cube\n", L""},
      {"", L""},
      // A count that does not fit.
      {"$ 0 0 0 0 -2000000000 2000000000 0 1 big\n", L""},
      // The numbers at the ends of 32 bits: (2147483647 + 2147483648) x 10000 / 2147483647 + 1.
      {"$ 0 0 0 0 -2147483648 2147483647 0 2147483647 x\n", L"20001"},
      // Numbers past 32 bits, which the link server would not send.
      {"$ 0 0 0 0 0 2147483648 0 100000 x\n", L""},
      {"$ 0 0 0 0 -2147483649 0 0 100000 x\n", L""},
      {"$ 0 0 0 0 0 30 500 4294967296 x\n", L""},
  };
  for (const row_t& row : rows) EXPECT_EQ(zsHeaderLayers(row.content), row.layers) << row.content;
}

TEST(ZsLayerCount, HeightsWhoseSpanPasses64BitsLeaveTheTextEmpty) {
  EXPECT_EQ(zsLayerCountText(qvplatform::wideFromUtf8(qvtest::dataFile("zs_header_height_span_past_64_bits.zs").string())),
            L"");
}

TEST(ZsLayerCount, AMissingFileLeavesTheTextEmpty) {
  const auto path = qvtest::makeScratchDir("zsHeaderMissing") / "none.zs";
  EXPECT_EQ(zsLayerCountText(qvplatform::wideFromUtf8(path.string())), L"");
}

}  // namespace
