#include <QGuiApplication>

#include <cstdio>

#include "manualWriter.h"

// qvManualWriter MARKDOWN PDF TITLE: the user guide as a PDF, at build time, without a display.
int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: qvManualWriter MARKDOWN PDF TITLE\n");
    return 2;
  }
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QGuiApplication application(argc, argv);
  const QString problem = writeManualPdf(QString::fromLocal8Bit(argv[1]), QString::fromLocal8Bit(argv[2]),
                                         QString::fromLocal8Bit(argv[3]));
  if (problem.isEmpty()) return 0;
  std::fprintf(stderr, "qvManualWriter: %s\n", problem.toLocal8Bit().constData());
  return 1;
}
