// The open of a binary STL file as the workbench runs it, as one whole process, for timing beside
// other programs run the same way (on one core: taskset -c N):
//   qvstlopen FILE                  opens it; the time and the peak memory go to standard error
//   qvstlopen --write-sphere FILE   writes the closed sphere of 998,998 facets, in file order
//   qvstlopen --write-soup FILE     writes a million loose triangles

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <fstream>
#include <string>

#include "../processCpuTime.h"
#include "../stlCases.h"
#include "modelsContainer.h"

namespace {

uint32_t facetCount(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  uint32_t count = 0;
  in.seekg(80);
  in.read(reinterpret_cast<char*>(&count), sizeof count);
  return in ? count : 0;
}

int open(const std::filesystem::path& path) {
  using clock = std::chrono::steady_clock;
  const auto start = clock::now();
  qvModelsContainer document;
  const size_t faces = openAsWorkbench(path, document);
  const double seconds = std::chrono::duration<double>(clock::now() - start).count();
  const double peak = peakMegabytes();
  const uint32_t facets = facetCount(path);
  std::fprintf(stderr, "open %.3f s, %zu faces, peak %.1f MB, %.0f B a facet of the file\n",
               seconds, faces, peak, facets == 0 ? 0.0 : peak * 1024 * 1024 / facets);
  return faces == 0 ? 1 : 0;
}

}  // namespace

int main(int argc, char** argv) {
  try {
    if (argc == 3 && std::string(argv[1]) == "--write-sphere")
      return writeSphereStl(argv[2]) ? 0 : 1;
    if (argc == 3 && std::string(argv[1]) == "--write-soup") return writeSoupStl(argv[2]) ? 0 : 1;
    if (argc == 2) return open(argv[1]);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "qvstlopen: %s\n", e.what());
    return 1;
  }
  std::fprintf(
      stderr,
      "usage: qvstlopen FILE | qvstlopen --write-sphere FILE | qvstlopen --write-soup FILE\n");
  return 2;
}
