// The view's off-screen renders on Mesa's software renderer under Xvfb: the footprint test of
// two 100k-triangle models that nearly touch (the whole raster is scanned), and the preview
// picture of a 1M-triangle model (every save renders one).
//   xvfb-run -a build/bin/qvviewbench --benchmark_filter='Footprints|Preview'

#include <benchmark/benchmark.h>

#include "benchSphere.h"
#include "viewWindowFakes.h"

namespace {

qvModel3D vrbSphere(const vec3d_t& centre, double radius, int rings, int segments) {
  qvModel3D model(benchSphereTriangles(centre, radius, rings, segments), 0);
  model.updateBounds();
  return model;
}

void FootprintsTouch100k(benchmark::State& state) {
  viewwin::shownView_t v;
  // 99,198 triangles each, 2 mm apart: no pixel touches, so every pixel is looked at.
  qvModel3D a = vrbSphere({79, 127, 20}, 20, 100, 501);
  qvModel3D b = vrbSphere({121, 127, 20}, 20, 100, 501);
  bool touch = true;
  for (auto _ : state) {
    touch = v.view->footprintsTouch(a, b);
    benchmark::DoNotOptimize(touch);
  }
  if (touch) state.SkipWithError("the spheres should not touch");
  state.counters["triangles_each"] = double(a.getTriangleCount());
}

void PreviewPicture1M(benchmark::State& state) {
  viewwin::shownView_t v;
  // 998,998 triangles.
  v.document.models.addModel(vrbSphere({102.5, 127, 50}, 50, 500, 1001));
  for (auto _ : state) {
    v.view->renderPreviewPicture();
    benchmark::DoNotOptimize(v.document.previewPicture.size);
  }
  if (v.document.previewPicture.empty()) state.SkipWithError("no preview stored");
  state.counters["triangles"] = double(v.document.models.getModels()[0]->getTriangleCount());
}

}  // namespace

BENCHMARK(FootprintsTouch100k)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(PreviewPicture1M)->Unit(benchmark::kMillisecond)->MinTime(3.0);
