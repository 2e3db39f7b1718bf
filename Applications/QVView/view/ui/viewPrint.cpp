/*
 * Prints the view directly or through a preview; both ways end in the same page drawing, scaled by
 * the printer's pixel size.
 */
#include "viewPrint.h"

#include "CQVViewView.h"

#include <QPainter>
#include <QPrintDialog>
#include <QPrintPreviewDialog>
#include <QPrinter>

namespace {

void printPage(CQVViewView& view, QPrinter& printer) {
  QPainter painter(&printer);
  view.drawPrintPage(painter, painter.device()->width(), painter.device()->height());
}

}  // namespace

void startViewPrint(CQVViewView& view, int mode) {
  QPrinter printer(QPrinter::HighResolution);
  if (mode == 1) {
    QPrintDialog dialog(&printer, &view);
    if (dialog.exec() == QDialog::Accepted) printPage(view, printer);
  } else {
    QPrintPreviewDialog preview(&printer, &view);
    // Emitted again whenever the preview needs its pages; the captured reference holds because
    // exec() blocks until the dialog closes.
    QObject::connect(&preview, &QPrintPreviewDialog::paintRequested,
                     [&view](QPrinter* p) { printPage(view, *p); });
    preview.exec();
  }
}
