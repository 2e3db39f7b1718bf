#include "zsLayerCount.h"

#include <cstdint>
#include <memory>

#include "jobFileAnalysis.h"
#include "jobFileOpen.h"
#include "jobFileReader.h"

std::wstring zsLayerCountText(const std::wstring& path) {
  const std::unique_ptr<longname_ifstream> stream = openJobFile(path);
  if (!stream->is_open()) return {};
  jobFileReader_t reader(*stream);
  if (reader.get() != '$') return {};
  // The link server's own reading of the header: what it would refuse to send shows no count.
  int64_t numbers[8] = {};
  if (!readZsHeaderNumbers(reader, numbers)) return {};
  // A thickness of 0 once divided by zero and ended the program.
  if (numbers[7] <= 0) return {};
  const int64_t count = headerLayerCount(numbers[5] - numbers[4], numbers[7]);
  if (count > INT32_MAX || count < INT32_MIN) return {};
  return std::to_wstring(count);
}
