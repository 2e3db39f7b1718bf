#include "zsLayerCount.h"

#include <array>
#include <cstdint>
#include <fstream>
#include <limits>

#include "textEncoding.h"

std::wstring zsLayerCountText(const std::wstring& path) {
  std::ifstream in(qvplatform::utf8FromWide(path));
  if (!in || in.get() != '$') return {};
  std::array<long long, 8> numbers{};
  for (long long& number : numbers)
    if (!(in >> number)) return {};
  const long long lowest = numbers[4];
  const long long highest = numbers[5];
  const long long thickness = numbers[7];
  // A thickness of 0 once divided by zero and ended the program.
  if (thickness <= 0) return {};
  const __int128 count = static_cast<__int128>(highest - lowest) * 10000 / thickness + 1;
  if (count > std::numeric_limits<int32_t>::max() || count < std::numeric_limits<int32_t>::min()) return {};
  return std::to_wstring(static_cast<long long>(count));
}
