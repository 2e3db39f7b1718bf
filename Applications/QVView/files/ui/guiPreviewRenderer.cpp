#include "guiPreviewRenderer.h"

#include <QMetaObject>
#include <QThread>

guiPreviewRenderer_t::guiPreviewRenderer_t(QObject* context, renderFunction_t render)
    : context_(context), render_(std::move(render)) {}

bool guiPreviewRenderer_t::render(const qvModelsContainer& job, qvPreview_t& preview) {
  QObject* context = context_.data();
  if (context == nullptr || !render_) return false;
  // A blocking call to its own thread would wait for itself.
  if (QThread::currentThread() == context->thread()) return render_(job, preview);
  bool made = false;
  QMetaObject::invokeMethod(
      context, [&] { made = render_(job, preview); }, Qt::BlockingQueuedConnection);
  return made;
}
