#include "guiPreviewRenderer.h"

#include <QMetaObject>
#include <QThread>

#include <memory>
#include <mutex>

namespace {

// One request, shared by the waiting worker and the queued call, which may run after the
// worker has given up on it.
struct renderRequest_t {
  enum class state_t { waiting, rendering, given_up };
  std::mutex mutex;
  state_t state = state_t::waiting;
  bool made = false;
  qvplatform::event_t done{true, false};
};

}  // namespace

guiPreviewRenderer_t::guiPreviewRenderer_t(QObject* context, renderFunction_t render)
    : context_(context), render_(std::move(render)) {}

bool guiPreviewRenderer_t::render(const qvModelsContainer& job, qvPreview_t& preview,
                                  qvplatform::event_t& abort) {
  QObject* context = context_.data();
  if (context == nullptr || !render_) return false;
  // A call to its own thread would wait for itself.
  if (QThread::currentThread() == context->thread()) return render_(job, preview);
  auto request = std::make_shared<renderRequest_t>();
  // The job and the preview are the worker's: the call touches them only once it has taken
  // the request, and the worker then waits for it to finish.
  QMetaObject::invokeMethod(
      context,
      [request, render = render_, &job, &preview] {
        {
          const std::lock_guard<std::mutex> guard(request->mutex);
          if (request->state != renderRequest_t::state_t::waiting) return;
          request->state = renderRequest_t::state_t::rendering;
        }
        request->made = render(job, preview);
        request->done.set();
      },
      Qt::QueuedConnection);
  qvplatform::event_t* events[] = {&request->done, &abort};
  if (qvplatform::waitForMultipleEvents(2, events, false, qvplatform::INFINITE) !=
      qvplatform::WAIT_OBJECT_0) {
    const std::lock_guard<std::mutex> guard(request->mutex);
    if (request->state == renderRequest_t::state_t::waiting) {
      request->state = renderRequest_t::state_t::given_up;
      return false;
    }
  }
  // Begun before the abort: the window thread is rendering, not waiting on this worker.
  request->done.wait();
  return request->made;
}
