// The workbench window on Mesa's software renderer under Xvfb: the normal start with a 10 mm
// cube to the first painted frame (aim: under 1 s), and a 200k-triangle STL opened and saved as
// a QVM job through the document (read and placement, the preview, the write).
//   xvfb-run -a build/bin/qvworkbenchbench

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QOpenGLWidget>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "../viewWindow/benchSphere.h"
#include "CMainFrame.h"
#include "CQVViewApp.h"
#include "CQVViewDoc.h"
#include "CQVViewView.h"
#include "guiFakes.h"
#include "openProgressDlg.h"
#include "sharedNames.h"
#include "textEncoding.h"
#include "waitUntil.h"
#include "openGlFormat.h"

namespace {

// The static is filled on the first call, so the environment set in main, the benchmark's files
// and the final removal all use one folder.
std::filesystem::path workbenchBenchFolder() {
  static const std::filesystem::path folder = [] {
    std::string pattern = (std::filesystem::temp_directory_path() / "qvworkbenchbench-XXXXXX").string();
    const char* made = mkdtemp(pattern.data());
    return std::filesystem::path(made != nullptr ? made : "/tmp");
  }();
  return folder;
}

// Binary STL: 80 header bytes, the count, 50 bytes per facet (normal left 0).
bool workbenchBenchWriteStl(const std::filesystem::path& path, const std::vector<triangle3d_t>& tris) {
  // Zero filling supplies the header, the normals and the two closing bytes of each facet. 199,398
  // facets take 84 + 50 × 199,398 = 9,969,984 bytes.
  std::vector<char> bytes(84 + 50 * tris.size(), 0);
  const uint32_t count = uint32_t(tris.size());
  std::memcpy(bytes.data() + 80, &count, 4);
  for (size_t i = 0; i < tris.size(); ++i) {
    const vec3d_t* points[3] = {&tris[i].p0, &tris[i].p1, &tris[i].p2};
    float corners[9];
    for (int k = 0; k < 3; ++k) {
      corners[3 * k] = float(points[k]->x);
      corners[3 * k + 1] = float(points[k]->y);
      corners[3 * k + 2] = float(points[k]->z);
    }
    // The 12 skips the facet's normal: the corners of facet 1 start at byte 84 + 50 + 12 = 146 and
    // fill 36 bytes.
    std::memcpy(bytes.data() + 84 + 50 * i + 12, corners, sizeof corners);
  }
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) return false;
  const bool written = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
  // Closing comes first in the test so that the file is closed after a short write too; a failed
  // close counts as a failure because buffered bytes may be lost there.
  return std::fclose(file) == 0 && written;
}

workbenchProcess_t workbenchBenchProcess(std::vector<std::wstring> arguments) {
  workbenchProcess_t process;
  process.arguments = std::move(arguments);
  // No link server: only the window is timed.
  process.launcher = [](const std::wstring&, const std::vector<std::wstring>&, bool) { return true; };
  return process;
}

// Waits for a buffer swap that comes after the connection is made, and returns false when the wait
// ends without one.
bool workbenchBenchFirstFrame(CQVViewApp& app) {
  bool painted = false;
  const QMetaObject::Connection connection =
      QObject::connect(app.view(), &QOpenGLWidget::frameSwapped, app.view(), [&painted] { painted = true; });
  const bool done = qvtest::waitUntil([&] {
    // No event loop runs during the wait, so the condition itself must deliver the events that
    // lead to painting.
    QApplication::processEvents();
    return painted;
  });
  // The slot holds a reference to the local flag, so it must be gone before this function returns,
  // also when no frame came; a later swap would write to a dead variable.
  QObject::disconnect(connection);
  return done;
}

void WorkbenchStartToFirstFrame(benchmark::State& state) {
  const std::wstring cube = qvplatform::wideFromUtf8(QV_WORKBENCH_BENCH_CUBE);
  for (auto _ : state) {
    CQVViewApp app(workbenchBenchProcess({L"QVView", cube}));
    if (!app.InitInstance() || !workbenchBenchFirstFrame(app)) {
      state.SkipWithError("the workbench did not start");
      // SkipWithError only marks the run as failed, so the function has to leave the loop itself.
      return;
    }
    // Shutting the workbench down is kept out of the start time.
    state.PauseTiming();
    app.ExitInstance();
    state.ResumeTiming();
  }
}

// One workbench, started before the loop and so not timed, serves all iterations. Four clock
// readings split each pass into open, preview and save, and the sums are averaged at the end.
void WorkbenchDocumentStlToQvm(benchmark::State& state) {
  const std::filesystem::path stl = workbenchBenchFolder() / "sphere.stl";
  const std::filesystem::path qvm = workbenchBenchFolder() / "sphere.qvm";
  // (2 × 200 − 2) × 501 = 199,398 triangles.
  const auto triangles = benchSphereTriangles({50, 50, 50}, 45, 200, 501);
  if (!workbenchBenchWriteStl(stl, triangles)) {
    state.SkipWithError("no STL file");
    return;
  }
  qvtest::recordingPresenter_t presenter;
  qvtest::recordingChooser_t chooser;
  CQVViewApp app(workbenchBenchProcess({L"QVView"}));
  if (!app.InitInstance() || !workbenchBenchFirstFrame(app)) {
    state.SkipWithError("the workbench did not start");
    return;
  }
  CQVViewDoc& doc = *app.document();
  double openSeconds = 0;
  double previewSeconds = 0;
  double writeSeconds = 0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    if (!app.openDocumentFile(qvplatform::wideFromUtf8(stl.string()))) {
      state.SkipWithError("the STL did not open");
      return;
    }
    const auto opened = std::chrono::steady_clock::now();
    // The picture is rendered before the save dialog is made, because the dialog is handed a
    // pointer to the document's preview.
    app.view()->renderPreviewPicture();
    const auto previewed = std::chrono::steady_clock::now();
    qvPreview_t& preview = doc.preview();
    openProgressDlg_t save(openProgressDlg_t::saveMode, qvplatform::wideFromUtf8(qvm.string()), &doc.container(),
                           &preview, 0, app.frame(), app.resourceLibrary());
    // Blocks until the dialog closes; any result but Accepted ends the benchmark as failed.
    if (save.exec() != QDialog::Accepted) {
      state.SkipWithError("the QVM was not written");
      return;
    }
    const auto written = std::chrono::steady_clock::now();
    openSeconds += std::chrono::duration<double>(opened - start).count();
    previewSeconds += std::chrono::duration<double>(previewed - opened).count();
    writeSeconds += std::chrono::duration<double>(written - previewed).count();
    state.PauseTiming();
    // The document is reset with the clock paused, so the next pass does not begin with the sphere
    // just saved.
    doc.SetModifiedFlag(false);
    doc.OnNewDocument();
    state.ResumeTiming();
  }
  const double n = double(state.iterations());
  state.counters["readAndPlace_s"] = openSeconds / n;
  state.counters["preview_s"] = previewSeconds / n;
  state.counters["write_s"] = writeSeconds / n;
  // Counts the triangles generated for the file, not the faces of the model opened from it.
  state.counters["triangles"] = double(triangles.size());
  // The early returns above skip these removals; main then clears the files with the folder.
  std::filesystem::remove(stl);
  std::filesystem::remove(qvm);
}

}  // namespace

// The count is fixed, as each iteration starts a whole workbench.
BENCHMARK(WorkbenchStartToFirstFrame)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(WorkbenchDocumentStlToQvm)->Unit(benchmark::kMillisecond)->Iterations(2);

int main(int argc, char** argv) {
  useViewSurfaceFormat();
  // The workbench's folders and profile go to a home of the benchmark's own.
  setenv("HOME", workbenchBenchFolder().c_str(), 1);
  // Set as well as HOME, since a value inherited from the caller would take precedence over the
  // .config folder under HOME. Both are set before the application object exists.
  setenv("XDG_CONFIG_HOME", (workbenchBenchFolder() / ".config").c_str(), 1);
  QApplication application(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  std::error_code ignored;
  // The error code overload does not throw on a failed removal, so leftovers do not change the
  // exit status.
  std::filesystem::remove_all(workbenchBenchFolder(), ignored);
  return 0;
}
