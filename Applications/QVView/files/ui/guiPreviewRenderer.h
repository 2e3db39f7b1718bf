#pragma once
// Serves the converter's preview requests on the GUI thread: the worker's call waits while the
// window thread, in its dialog's modal loop, renders the picture. The wait ends too when the
// converter is cancelled before the render has begun, so that a window thread that ends the
// dialog (and joins the worker) never waits on a render it would have to run itself.

#include <QObject>
#include <QPointer>
#include <functional>

#include "oldQVMconverter.h"

class guiPreviewRenderer_t : public previewRenderer_t {
 public:
  using renderFunction_t = std::function<bool(const qvModelsContainer& job, qvPreview_t& preview)>;

  // render runs on the thread of context (the view), which outlives the converter's worker.
  guiPreviewRenderer_t(QObject* context, renderFunction_t render);

  bool render(const qvModelsContainer& job, qvPreview_t& preview,
              qvplatform::event_t& abort) override;

 private:
  QPointer<QObject> context_;
  renderFunction_t render_;
};
