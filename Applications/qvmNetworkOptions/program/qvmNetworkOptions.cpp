// Plays the Control Panel for the network options applet: loads the library from the
// program folder and sends its entry the messages of one opening, in order.

#include "dynamicLibrary.h"
#include "messageBox.h"
#include "networkOptionsApplet.h"
#include "qtMessagePresenter.h"
#include "resourceLibrary.h"
#include "windowSystem.h"

#include <QApplication>

#include <cstdio>

int main(int argc, char** argv) {
  // Qt would end the program itself, with an abort, when its platform finds no display or
  // cannot reach it.
  if (!windowSystemNamed()) {
    reportNoWindowSystem();
    return 1;
  }
  windowSystemStart_t start;
  QApplication application(argc, argv);
  start.started();
  qtMessagePresenter_t presenter;
  setMessagePresenter(&presenter);
  const std::wstring path = resourceLibrary_t::inProgramFolder(appletLibraryName);
  qvplatform::dynamicLibrary_t library(path);
  const auto entry = reinterpret_cast<cplAppletEntry_t>(library.getProc("CPlApplet"));
  int exitCode = 0;
  if (entry == nullptr) {
    std::fprintf(stderr, "qvmNetworkOptions: no applet in %ls\n", path.c_str());
    exitCode = 1;
  } else {
    // The applet's icon and name come from its own library, as the Control Panel shows them.
    const resourceLibrary_t own(path);
    playControlPanel(entry, [&own](const CPLINFO& info) {
      QApplication::setWindowIcon(own.loadIcon(info.idIcon));
      QApplication::setApplicationDisplayName(QString::fromStdWString(own.loadString(info.idName)));
    });
  }
  setMessagePresenter(nullptr);
  return exitCode;
}
