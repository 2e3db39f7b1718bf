/*
 * Opens the network options dialog for a direct call or for Control Panel messages.
 * runNetworkOptionsDialog sets up the application object, name and resources around the dialog,
 * while cplApplet only answers messages and calls the dialog function it is given.
 * playControlPanel is the calling side of that protocol.
 */
#include "networkOptionsApplet.h"

#include "messageBox.h"
#include "networkOptionsDlg.h"
#include "resourceLibrary.h"
#include "serverEnumerator.h"
#include "sharedNames.h"

#include <QApplication>

#include <memory>

bool runNetworkOptionsDialog(const std::wstring& resourcePath, const std::wstring& enumeratorPath) {
  // A caller without an application object of its own gets one for the length of the call.
  std::unique_ptr<QApplication> application;
  // QApplication keeps references to argc and argv, so they must outlive it.
  static int argc = 1;
  static char name[] = "qvmNetworkOptions";
  static char* argv[] = {name, nullptr};
  if (QApplication::instance() == nullptr) application = std::make_unique<QApplication>(argc, argv);
  // The caller's name is put back after the dialog and after a failed load alike.
  const std::wstring callerName = applicationName();
  setApplicationName(L"qvmNetworkOptions");
  bool ran = false;
  resourceLibrary_t resources;
  if (!resources.load(resourcePath)) {
    // The box names the file without its folder; a path without a slash is shown whole.
    const size_t slash = resourcePath.find_last_of(L'/');
    showMessage(L"3D Printer Network Options",
                L"Cannot find " + (slash == std::wstring::npos ? resourcePath : resourcePath.substr(slash + 1)),
                MB_ICONERROR);
  } else {
    networkOptionsDlg_t dialog(resources, enumeratorPath);
    dialog.doModal();
    ran = true;
  }
  setApplicationName(callerName);
  return ran;
}

bool showNetworkOptions() {
  const std::wstring folder = getProgramFolder() + L"/";
  return runNetworkOptionsDialog(folder + optionsResourceLibraryName, folder + serverEnumLibraryName);
}

long cplApplet(unsigned message, intptr_t, intptr_t lParam2, appletDialog_t dialog) {
  switch (message) {
    case CPL_INIT:
    case CPL_GETCOUNT:
    case CPL_SELECT:
      // One value serves three answers: start-up succeeded, there is one applet, and the
      // selection's reply.
      return 1;
    case CPL_INQUIRE: {
      auto* info = reinterpret_cast<CPLINFO*>(lParam2);
      if (info != nullptr) {
        info->idIcon = appletIconId;
        info->idName = appletNameId;
        info->idInfo = appletNameId;
      }
      return 0;
    }
    case CPL_DBLCLK:
      // Sockets need no start-up here, and the applet opens none.
      if (dialog != nullptr) dialog();
      return 0;
    case CPL_STOP:
    case CPL_EXIT:
      return 0;
    // CPL_NEWINQUIRE also ends here; its record is not filled.
    default:
      return 1;
  }
}

void playControlPanel(cplAppletEntry_t entry, const std::function<void(const CPLINFO&)>& inquired) {
  if (entry(nullptr, CPL_INIT, 0, 0) != 0) {
    const long count = entry(nullptr, CPL_GETCOUNT, 0, 0);
    for (long applet = 0; applet < count; ++applet) {
      // Zeroed because an applet may leave fields alone: cplApplet does not set lData, so
      // CPL_DBLCLK and CPL_STOP then pass 0.
      CPLINFO info{};
      entry(nullptr, CPL_INQUIRE, applet, reinterpret_cast<intptr_t>(&info));
      if (inquired) inquired(info);
      entry(nullptr, CPL_DBLCLK, applet, info.lData);
      entry(nullptr, CPL_STOP, applet, info.lData);
    }
  }
  entry(nullptr, CPL_EXIT, 0, 0);
}
