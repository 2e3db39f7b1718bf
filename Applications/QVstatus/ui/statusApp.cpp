/*
 * Starts the status program and keeps it to one running instance by means of a named event.
 * initInstance loads the resources, stores the arguments in the profile and then either signals
 * the instance already running or lets run open the window and its event loop.
 */
#include "statusApp.h"

#include <QApplication>

#include "linkServerEndpoint.h"
#include "messageBox.h"
#include "qtMessagePresenter.h"
#include "statusDlg.h"
#include "trayIcon.h"

statusApp_t::startResult_t statusApp_t::initInstance(const std::vector<std::wstring>& given,
                                                      const std::wstring& resourcePath) {
  const std::wstring path =
      resourcePath.empty() ? resourceLibrary_t::inProgramFolder(kStatusResourceLibraryName) : resourcePath;
  if (!resources.load(path)) {
    showMessage(L"3D Printer Status", L"Cannot find " + std::wstring(kStatusResourceLibraryName),
                MB_ICONERROR);
    return startResult_t::noResources;
  }
  // Clears a flag left by an earlier close request. The profile is written before the event is
  // set, so that the woken instance finds the new values.
  profile.writeCloseFlag(false);
  arguments = parseStatusArguments(given);
  profile.writeChosenMachine(arguments);
  closeEvent = std::make_unique<qvplatform::namedSystemEvent_t>();
  bool existed = false;
  // If the event cannot be opened, the program goes on as if it were alone.
  if (!closeEvent->openOrCreate(kStatusEventName, &existed)) existed = false;
  if (existed) {
    if (arguments.closeRequested) profile.writeCloseFlag(true);
    closeEvent->set();
    return startResult_t::handedOver;
  }
  if (arguments.closeRequested) return startResult_t::nothingToClose;
  return startResult_t::runWindow;
}

int statusApp_t::run(const std::vector<std::wstring>& given) {
  qtMessagePresenter_t ownerless;
  setMessagePresenter(&ownerless);
  if (initInstance(given) != startResult_t::runWindow) {
    setMessagePresenter(nullptr);
    return 0;
  }
  qtTrayIcon_t tray;
  statusDlgSetup_t setup;
  setup.resources = &resources;
  setup.tray = &tray;
  setup.profile = profile;
  setup.closeEvent = closeEvent->isOwner() ? closeEvent.get() : nullptr;
  setup.port = linkServerEndpoint().port;
  statusDlg_t window(std::move(setup));
  qtMessagePresenter_t presenter(&window);
  setMessagePresenter(&presenter);
  window.ended = [] { QCoreApplication::quit(); };
  window.start();
  // start may already have ended the window, and a quit before exec has no effect, so the loop
  // would never end.
  if (!window.isDestroyed()) QApplication::exec();
  // The presenter is a local, so it is unregistered before it is destroyed.
  setMessagePresenter(nullptr);
  return 0;
}
