// Plays the Control Panel for the network options applet: loads the library from the
// program folder and sends its entry the messages of one opening, in order.

#include "dynamicLibrary.h"
#include "messageBox.h"
#include "networkOptionsApplet.h"
#include "qtMessagePresenter.h"
#include "resourceLibrary.h"

#include <QApplication>

#include <cstdio>

using cplAppletEntry_t = long (*)(void*, unsigned, intptr_t, intptr_t);

int main(int argc, char** argv) {
  QApplication application(argc, argv);
  qtMessagePresenter_t presenter;
  setMessagePresenter(&presenter);
  const std::wstring path = resourceLibrary_t::inProgramFolder(appletLibraryName);
  qvplatform::dynamicLibrary_t library(path);
  const auto entry = reinterpret_cast<cplAppletEntry_t>(library.getProc("CPlApplet"));
  if (entry == nullptr) {
    std::fprintf(stderr, "qvmNetworkOptions: no applet in %ls\n", path.c_str());
    setMessagePresenter(nullptr);
    return 1;
  }
  if (entry(nullptr, CPL_INIT, 0, 0) != 0) {
    const long count = entry(nullptr, CPL_GETCOUNT, 0, 0);
    for (long applet = 0; applet < count; ++applet) {
      CPLINFO info{};
      entry(nullptr, CPL_INQUIRE, applet, reinterpret_cast<intptr_t>(&info));
      // The applet's icon and name come from its own library, as the Control Panel shows them.
      resourceLibrary_t own(path);
      application.setWindowIcon(own.loadIcon(info.idIcon));
      QApplication::setApplicationDisplayName(QString::fromStdWString(own.loadString(info.idName)));
      entry(nullptr, CPL_DBLCLK, applet, info.lData);
      entry(nullptr, CPL_STOP, applet, info.lData);
    }
  }
  entry(nullptr, CPL_EXIT, 0, 0);
  setMessagePresenter(nullptr);
  return 0;
}
