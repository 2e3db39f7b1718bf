// The 3D view window on Mesa's software renderer under Xvfb, 1280 × 1024, with a sphere of
// about a million triangles: the frame time while the camera turns, and the open of a binary
// STL file to the first frame (the read with the repair, and the view's share: from the
// container being ready to the first frame).
//   xvfb-run -a build/bin/qvviewbench
//   LP_NUM_THREADS=2 xvfb-run -a build/bin/qvviewbench      (two render threads)

#include <benchmark/benchmark.h>

#include <sys/resource.h>
#include <unistd.h>

#include <QApplication>
#include <QOpenGLContext>
#include <QOpenGLFunctions>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <vector>

#include "benchSphere.h"
#include "cameraTools.h"
#include "sharedLock.h"
#include "stlFile.h"
#include "textEncoding.h"
#include "viewWindowFakes.h"
#include "openGlFormat.h"

namespace {

constexpr int kWidth = 1280;
constexpr int kHeight = 1024;
constexpr int kRings = 500;
constexpr int kSegments = 1001;  // (2 × 500 − 2) × 1001 = 998,998 triangles

// A sphere of radius 50 mm standing on the middle of the table.
std::vector<triangle3d_t> sphereTriangles() {
  return benchSphereTriangles({102.5, 127, 50}, 50, kRings, kSegments);
}

// The triangles as a binary STL file: 80 header bytes, the count, 50 bytes per facet.
bool writeBinaryStl(const std::filesystem::path& path, const std::vector<triangle3d_t>& tris) {
  std::vector<char> bytes(84 + 50 * tris.size(), 0);
  const uint32_t count = uint32_t(tris.size());
  std::memcpy(bytes.data() + 80, &count, 4);
  for (size_t i = 0; i < tris.size(); ++i) {
    float corners[9];
    const vec3d_t* points[3] = {&tris[i].p0, &tris[i].p1, &tris[i].p2};
    for (int k = 0; k < 3; ++k) {
      const vec3d_t& p = *points[k];
      corners[3 * k] = float(p.x);
      corners[3 * k + 1] = float(p.y);
      corners[3 * k + 2] = float(p.z);
    }
    std::memcpy(bytes.data() + 84 + 50 * i + 12, corners, sizeof corners);
  }
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) return false;
  const bool written = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
  return std::fclose(file) == 0 && written;
}

// Paints now and reads the frame back (1280 × 1024 RGBA, which waits for the renderer). A
// repaint alone is not always drawn at once on Xvfb, so the frame time includes the read-back.
void paintAndReadBack(CQVViewView& view) {
  view.update();
  const QImage frame = view.grabFramebuffer();
  benchmark::DoNotOptimize(frame.constBits());
}

// User and system time of the whole process (the renderer's threads included), in seconds.
double viewBenchProcessCpuSeconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  const auto seconds = [](const timeval& t) { return double(t.tv_sec) + t.tv_usec * 1e-6; };
  return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

// The load average over the last minute, to read the wall times against.
double viewBenchLoadAverage() {
  double load[1] = {0};
  return getloadavg(load, 1) == 1 ? load[0] : -1;
}

void ViewRotateFrame(benchmark::State& state) {
  viewwin::shownView_t v({}, kWidth, kHeight);
  qvModel3D sphere(sphereTriangles(), 0);
  sphere.updateBounds();
  v.document.models.addModel(sphere);
  v.document.models.deselect();
  v.view->onDocumentLoaded(true);
  paintAndReadBack(*v.view);
  // The first run's only: each run builds its sphere anew, and the strips differ in their last
  // bits from run to run, so a faster build (more runs) would leave another picture.
  static bool pictureSaved = false;
  if (const char* picture = std::getenv("QV_BENCH_PICTURE"); picture != nullptr && !pictureSaved) {
    v.view->grabFramebuffer().save(picture);
    pictureSaved = true;
  }
  auto& rotate = static_cast<qvRotateCamera_t&>(v.view->tool(rotateCameraTool));
  const double cpuStart = viewBenchProcessCpuSeconds();
  for (auto _ : state) {
    v.view->core().camera().presetKind = viewCamera_t::freeView;
    {
      const viewCore_t::current_t scope = v.view->core().makeCurrent();
      rotate.rotateAboutPivot(0, 0, 0.02, 0.01);
    }
    paintAndReadBack(*v.view);
  }
  const double frames = double(state.iterations());
  state.counters["processCpu_ms"] = (viewBenchProcessCpuSeconds() - cpuStart) * 1e3 / frames;
  state.counters["loadAverage"] = viewBenchLoadAverage();
  state.counters["triangles"] = double(v.document.models.getModels()[0]->getTriangleCount());
}

void ViewOpenToFirstFrame(benchmark::State& state) {
  const std::filesystem::path path =
      std::filesystem::temp_directory_path() / ("qvviewbench-" + std::to_string(getpid()) + ".stl");
  if (!writeBinaryStl(path, sphereTriangles())) {
    state.SkipWithError("cannot write the file");
    return;
  }
  const std::wstring wide = qvplatform::wideFromUtf8(path.string());
  qvplatform::sharedCriticalSection_t lock;
  double readRepair = 0, viewShare = 0;
  for (auto _ : state) {
    viewwin::shownView_t v({}, kWidth, kHeight);
    const auto start = std::chrono::steady_clock::now();
    qvSTLFile file(lock);
    v.document.models = file.open(wide);
    const auto ready = std::chrono::steady_clock::now();
    v.view->onUpdate();
    v.view->onDocumentLoaded(true);
    paintAndReadBack(*v.view);
    const auto shown = std::chrono::steady_clock::now();
    readRepair += std::chrono::duration<double>(ready - start).count();
    viewShare += std::chrono::duration<double>(shown - ready).count();
  }
  std::filesystem::remove(path);
  const double n = double(state.iterations());
  state.counters["readRepair_s"] = readRepair / n;
  state.counters["viewShare_s"] = viewShare / n;
}

}  // namespace

BENCHMARK(ViewRotateFrame)->Unit(benchmark::kMillisecond)->MinTime(3.0);
BENCHMARK(ViewOpenToFirstFrame)->Unit(benchmark::kMillisecond)->Iterations(2);

int main(int argc, char** argv) {
  useViewSurfaceFormat();
  QApplication application(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
