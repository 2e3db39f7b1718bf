#pragma once
// Draws a large model's strips on a few threads, each with an OpenGL context of its own that
// shares objects with the window's. On Mesa's software renderer the thread that calls OpenGL
// does all the per-triangle work (vertex fetch, lighting, set-up, binning), which bounds the
// frame time of a large model; the renderer's own threads only rasterise.
//
// The window's thread draws the first share itself; each render thread draws its share into
// a frame buffer of its own, and the window's thread then writes those pictures with their
// depths into its frame, in order, through the same depth test.

#include "splitStripDrawer.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

class QOpenGLContext;
struct viewDrawState_t;

class viewRenderThreads_t final : public splitStripDrawer_t {
 public:
  // Fewer triangles than this draw as usual: the merge costs about as much as a small model.
  static constexpr size_t kMinimumTriangles = 200000;

  // Threads whose contexts share with the window's, made on the window's thread; none when no
  // such context can be made.
  viewRenderThreads_t(QOpenGLContext& windowContext, int threads);
  // Stops and joins the threads. The window's context must be current (the merge program).
  ~viewRenderThreads_t() override;
  viewRenderThreads_t(const viewRenderThreads_t&) = delete;
  viewRenderThreads_t& operator=(const viewRenderThreads_t&) = delete;

  int threadCount() const;
  // Shares drawn by render threads and merged into the window's frames so far.
  size_t mergedShares() const { return mergedShares_; }
  const QOpenGLContext* windowContext() const { return windowContext_; }
  // The number of threads a window uses: a few, leaving a core to the rest of the program.
  static int defaultThreadCount();
  // Whether the renderer of that GL_RENDERER text draws on the processor, where the split
  // pays; a graphics card does the per-triangle work itself.
  static bool drawsOnTheProcessor(const char* renderer);

  // With the window's context current and the model's state set.
  bool drawStrips(const float* positions, const int16_t* normals, const int* firsts,
                  const int* counts, int drawCount, const double* low, const double* high) override;

 private:
  class worker_t;
  bool mergeShare(worker_t& worker, const viewDrawState_t& state);
  bool makeMergeProgram();

  QOpenGLContext* windowContext_;
  std::vector<std::unique_ptr<worker_t>> workers_;
  std::vector<uint32_t> indices_;  // the window's share, kept between frames
  unsigned program_ = 0;
  void* fence_ = nullptr;  // after the last merge: its pictures are read once it signals
  size_t mergedShares_ = 0;
  bool programFailed_ = false;
  int colourLocation_ = -1;
  int depthLocation_ = -1;
  int sizeLocation_ = -1;
};
