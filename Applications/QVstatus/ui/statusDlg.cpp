/*
 * Drives a printer status window from two inputs that arrive through one message target: a
 * one-second tick and notifications from the devices. Printers from the saved results, a start or
 * a network search become devices in the manager through connectPrinter, and those that are
 * connected get a row in the selector, with listedMachines kept row for row beside it.
 * chosenMachine names a printer that is wanted but not selected yet. The window moves between a
 * shown mode with quick polling and a hidden mode that drops printers it does not need. start
 * follows construction, and destroyWindow ends the work once.
 */
#include "statusDlg.h"

#include <QAction>
#include <QCloseEvent>
#include <QGridLayout>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QScreen>
#include <QVBoxLayout>
#include <algorithm>
#include <ctime>

#include "dateTimeTexts.h"
#include "dynamicLibrary.h"
#include "messageBox.h"
#include "qvmClientDev.h"
#include "samePrinter.h"
#include "searchResultsFile.h"
#include "sharedNames.h"
#include "statusTexts.h"
#include "systemInfo.h"
#include "toolBarImages.h"
#include "windowHelpers.h"

using namespace statusres;

namespace {

constexpr wchar_t kOptionsLibraryName[] = L"libqvmNetworkOptions.so";
constexpr wchar_t kWindowTitle[] = L"QV900 Status";

}  // namespace

// setup is declared before lookups and search, so it already holds the moved-in values when they
// read it. setup_ must not be used after that move.
statusDlg_t::statusDlg_t(statusDlgSetup_t setup_, QWidget* parent)
    : QDialog(parent),
      setup(std::move(setup_)),
      lookups(setup.lookups != nullptr ? *setup.lookups : hostLookups()),
      manager(statusProgramClientVersion),
      search(setup.searchListPath, setup.port) {
  target = std::make_unique<qtMessageTarget_t>(this);
  target->messages().bind(qvplatform::WM_TIMER, [this](uintptr_t, intptr_t) { onTimer(); });
  target->messages().bind(deviceNotificationMessage, [this](uintptr_t wParam, intptr_t lParam) {
    // The code travels in the low 16 bits of wParam and the device as a raw pointer in lParam. The
    // pointer may be older than the device's removal, so the handler compares it with the
    // manager's devices and does not call through it.
    onDeviceNotification(static_cast<uint32_t>(wParam & 0xFFFF),
                         reinterpret_cast<qvmClientDev_t*>(lParam));
  });
  // The placeholder device reports to this window like every other.
  manager.setNotifyWindow(target.get());
  manager.setPollIntervals(shownSelectedPollMs, slowPollMs);
  // From here on index 0 of the manager is the placeholder. The loops that match, count or remove
  // printers therefore start at index 1.
  manager.resetToSingleDevice();
  buildWindow();
}

statusDlg_t::~statusDlg_t() {
  // Whoever waits for the end has gone before the window, or does not need telling.
  ended = nullptr;
  // Does nothing when the window was ended earlier. It needs target to kill the timer, so target
  // is reset after it, and before the members that the bound handlers use are gone.
  destroyWindow();
  target.reset();
}

std::wstring statusDlg_t::text(int number) const {
  // Without a resource library the texts are empty, so the window can still be built and run.
  return setup.resources != nullptr ? setup.resources->loadString(number) : std::wstring();
}

void statusDlg_t::buildWindow() {
  setWindowTitle(QString::fromWCharArray(kWindowTitle));
  auto* layout = new QVBoxLayout(this);
  auto* top = new QGridLayout();
  auto* printerLabel = new QLabel(QStringLiteral("Printer:"), this);
  combo = new QComboBox(this);
  setControlId(combo, ctlPrinterCombo);
  combo->setMinimumWidth(360);
  printerLabel->setBuddy(combo);
  updateButton = new QPushButton(QStringLiteral("Update"), this);
  setControlId(updateButton, ctlUpdate);
  updateButton->hide();
  optionsButton = new QPushButton(QStringLiteral("Options..."), this);
  setControlId(optionsButton, ctlOptions);
  // Push buttons in a QDialog are auto-default, so without this the Enter key would press one of
  // them.
  for (QPushButton* button : {updateButton, optionsButton}) {
    button->setAutoDefault(false);
    button->setDefault(false);
  }
  auto* communicationLabel = new QLabel(QStringLiteral("Communication:"), this);
  led = new transparentBitmap_t(this);
  setControlId(led, ctlCommunicationLed);
  top->addWidget(printerLabel, 0, 0);
  top->addWidget(combo, 0, 1);
  top->addWidget(optionsButton, 0, 2);
  top->addWidget(updateButton, 0, 3);
  auto* ledRow = new QHBoxLayout();
  ledRow->addStretch(1);
  ledRow->addWidget(communicationLabel);
  ledRow->addWidget(led);
  top->addLayout(ledRow, 1, 0, 1, 3);
  top->setColumnStretch(1, 1);
  layout->addLayout(top);
  tabs = new QTabWidget(this);
  setControlId(tabs, ctlTabs);
  layout->addWidget(tabs, 1);

  // Both pages are made without a parent. addTab below hands them to the tab widget, which then
  // owns them, so the members here are plain pointers.
  printerInfoPage = setup.makePrinterInfoPage ? setup.makePrinterInfoPage(&manager)
                                              : new buildStatusDlg_t(&manager, nullptr, setup.resources);
  queuePage = setup.makeQueuePage ? setup.makeQueuePage(&manager)
                                  : new queueStatusDlg_t(&manager, nullptr, setup.resources);
  printerInfoPage->onCancelRequested = [this] { queuePage->cancelModel(); };
  // The order of the tabs is relied on: start opens index 0, the queue, and a new error switches
  // to index 1, the printer information.
  tabs->addTab(queuePage, QString::fromStdWString(text(strQueueTab)));
  tabs->addTab(printerInfoPage, QString::fromStdWString(text(strPrinterInfoTab)));
  // 429 x 292 dialog units of an 8 point font, or more where the pages need it at the font
  // in use. The window grows where a page comes to need more (a long status line), since it
  // must not cut a control; its layout keeps that as its least size.
  resize(QSize(644, 475).expandedTo(minimumSizeHint()));

  if (setup.resources != nullptr) {
    ledImages[0] = setup.resources->loadBitmap(bitmapLedOff);
    ledImages[1] = setup.resources->loadBitmap(bitmapLedOn);
    setWindowIcon(setup.resources->loadIcon(iconProgram));
  }
  led->setBitmap(ledImages[0]);

  // Qt offers no system menu: its close item is an action of the window with that text and key.
  auto* hideAction = new QAction(QStringLiteral("&Hide\tAlt+F4"), this);
  hideAction->setShortcut(QKeySequence(Qt::ALT | Qt::Key_F4));
  QObject::connect(hideAction, &QAction::triggered, this, [this] { startHidden(); });
  addAction(hideAction);

  menu = std::make_unique<QMenu>();
  const QPixmap strip =
      setup.resources != nullptr ? setup.resources->loadBitmap(bitmapToolBar) : QPixmap();
  QAction* openItem = menu->addAction(toolBarImage(strip, cmdOpen), QString::fromStdWString(text(strOpen)));
  openItem->setData(cmdOpen);
  menu->addSeparator();
  QAction* exitItem = menu->addAction(toolBarImage(strip, cmdExit), QString::fromStdWString(text(strExit)));
  exitItem->setData(cmdExit);
  QObject::connect(openItem, &QAction::triggered, this, [this] { startShown(); });
  // Exit is the window's own command for ending the program; closing, Escape and Alt+F4 only hide
  // it.
  QObject::connect(exitItem, &QAction::triggered, this, [this] { destroyWindow(); });

  // activated fires for a choice by the user and not for setCurrentIndex, so the index changes
  // made while refreshing do not come back through onMachineSelected.
  QObject::connect(combo, &QComboBox::activated, this, [this](int index) { onMachineSelected(index); });
  QObject::connect(updateButton, &QPushButton::clicked, this, [this] { onUpdate(); });
  QObject::connect(optionsButton, &QPushButton::clicked, this, [this] { onOptions(); });
}

void statusDlg_t::start() {
  // The start's own hosts are looked up now, before the window shows or ticks.
  const chosenMachine_t chosen = setup.profile.takeChosenMachine();
  lookups.lookUp(chosen.machine.hostName);
  takeStart(chosen);
  // A start that names a model runs hidden, to watch for that job. Since shown is set before
  // startShown runs below, that call only brings the window forward; the quick polling is already
  // set by the constructor.
  shown = modelName.empty();
  loadSearchResults();
  placeAtLowerRight();
  target->setTimer(tickTimerId, tickMs);
  tabs->setCurrentIndex(0);
  refreshMachineCombo();
  if (setup.tray != nullptr) {
    setup.tray->onDoubleClick([this] { onTrayDoubleClick(); });
    setup.tray->onRightClick([this](const QPoint& where) { openTrayMenu(where); });
    trayHost = setup.tray->show(windowIcon(), QString());
  }
  updateTrayTip();
  if (shown) {
    startShown();
  } else {
    startHidden();
  }
  // With no printer held beyond the placeholder there is nothing to show, so the first tick runs
  // now. searchTicks begins at 59, so this tick reaches 60 and starts a search.
  if (manager.size() <= 1) onTimer();
}

void statusDlg_t::placeAtLowerRight() {
  QScreen* screen = this->screen() != nullptr ? this->screen() : QGuiApplication::primaryScreen();
  if (screen == nullptr) return;
  const QRect area = screen->availableGeometry();
  // Before the first showing the frame size lacks the title bar and borders, so showEvent calls
  // this again.
  const QSize outer = frameGeometry().size();
  // QRect's right and bottom are the last pixels inside, hence the + 1. In an area of 1920 x 1040
  // at 0,0 a frame of 660 x 510 goes to x = 1919 + 1 - 660 = 1260 and y = 1039 + 1 - 30 - 510 =
  // 500.
  move(area.right() + 1 - outer.width(), area.bottom() + 1 - bottomGap - outer.height());
}

bool statusDlg_t::hasTrayHost() const { return trayHost; }

// Whichever way the device is made, it gets this window's message target and the manager's lock.
std::unique_ptr<qvmClientDev_t> statusDlg_t::newDevice() {
  if (setup.makeDevice) return setup.makeDevice(target.get(), manager.getLock());
  return std::make_unique<qvmClientDev_t>(target.get(), manager.getLock(), getBaseFolder(),
                                          statusProgramClientVersion);
}

bool statusDlg_t::isPrinterOf(qvmClientDev_t* device, const machineHostIDname_t& machine) const {
  return isSamePrinter(device->getMachineHostIDname(), machine, lookups);
}

qvmClientDev_t* statusDlg_t::heldDevice(const machineHostIDname_t& machine) const {
  for (size_t i = 1; i < manager.size(); ++i)
    if (isPrinterOf(manager.at(i), machine)) return manager.at(i);
  return nullptr;
}

qvmClientDev_t* statusDlg_t::connectPrinter(const machineHostIDname_t& machine, bool selectIt) {
  // A printer the window holds already, connected or still connecting, under whatever name:
  // a second connection would count its jobs twice.
  if (qvmClientDev_t* held = heldDevice(machine)) {
    if (selectIt) selectDevice(held);
    return held;
  }
  // The new device passes to the manager and the returned pointer is only borrowed. Selecting is
  // left to the manager here, while a held printer goes through selectDevice, which also redraws
  // the pages.
  return manager.connectMachine(newDevice(), machine.hostName, machine.machineNumber, false,
                                setup.port, selectIt);
}

bool statusDlg_t::isSearchFinished() { return !searchStarted || search.isFinished(); }

void statusDlg_t::onTimer() {
  if (destroyed) return;
  // The test is for equality, so a silence is reported once, on its sixth tick, and not on every
  // tick after it. onStatusNotification sets the count back to 0.
  if (++silentTicks == silentTickLimit) printerInfoPage->showSilent();
  // One event serves two messages, and the profile tells which: a request to close, or a second
  // start. It is reset before the profile is read, so a signal that comes during the reading is
  // seen on the next tick.
  if (setup.closeEvent != nullptr && setup.closeEvent->isSet()) {
    setup.closeEvent->reset();
    if (setup.profile.isCloseRequested()) {
      destroyWindow();
      return;
    }
    // A newer start replaces one that is still waiting for its host.
    arrivingStart = setup.profile.takeChosenMachine();
  }
  // Taken once its host is known; at once when the window holds its printer under the name
  // it gives, which needs no look-up.
  if (arrivingStart) {
    const machineHostIDname_t& machine = arrivingStart->machine;
    if (machine.machineNumber == 0 || lookups.isKnown(machine.hostName) || heldDevice(machine) != nullptr) {
      // Copied first, because the reset ends the value that machine refers to.
      const chosenMachine_t arrived = *arrivingStart;
      arrivingStart.reset();
      takeSecondStart(arrived);
    } else {
      // Asked on every tick: a look-up done meanwhile may have made room for another.
      lookups.lookUpSoon(machine.hostName);
    }
  }
  if (balloonTicks > 0 && --balloonTicks == 0 && setup.tray != nullptr) setup.tray->hideBalloon();
  // A hidden window that waits for no model neither searches nor blinks; the steps above still
  // run, so it can be closed or called up.
  if (!shown && modelName.empty()) return;
  // A finished search is processed once, which zeroes searchTicks, and the count then runs to 60
  // before the next one. Code that wants a search soon sets searchTicks to 59, so that the next
  // tick starts it, unless results still have to be processed and zero the count first.
  if (isSearchFinished()) {
    if (!searchProcessed) processSearchResults();
    if (++searchTicks >= searchEveryTicks) {
      searchTicks = 0;
      startSearch();
    }
  } else {
    search.collectResults(false);
    refreshMachineCombo();
  }
  printerInfoPage->blinkStatusLine();
}

void statusDlg_t::takeStart(const chosenMachine_t& chosen) {
  // chosenMachine is used up as soon as the printer is selected or a search has been processed.
  // startMachine lasts until the model is seen in a queue report, so that hiding keeps its
  // printer.
  chosenMachine = chosen.machine;
  startMachine = chosen.machine;
  modelName = chosen.modelName;
}

void statusDlg_t::takeSecondStart(const chosenMachine_t& chosen) {
  takeStart(chosen);
  // A second start without a printer names none. A printer the window holds is selected;
  // another is connected unless a running search may list it yet.
  if (chosenMachine.machineNumber != 0 &&
      (heldDevice(chosenMachine) != nullptr || (isSearchFinished() && searchProcessed)))
    connectPrinter(chosenMachine, true);
  if (modelName.empty()) {
    // startShown sets this too, but returns earlier when the window is already shown, so the
    // search has to be brought forward here.
    searchTicks = searchEveryTicks - 1;
    startShown();
  }
}

// The index found is also the selector's row, because both lists are changed together. It is -1
// when the printer has no row.
int statusDlg_t::listedIndexOf(const machineHostIDname_t& machine) const {
  for (size_t k = 0; k < listedMachines.size(); ++k)
    if (isSamePrinter(listedMachines[k], machine, lookups)) return static_cast<int>(k);
  return -1;
}

int statusDlg_t::listedIndexOf(qvmClientDev_t* device) const {
  return listedIndexOf(device->getMachineHostIDname());
}

std::wstring statusDlg_t::entryText(qvmClientDev_t* device, const machineHostIDname_t& machine) const {
  std::wstring entry = device->getMachineName();
  const std::wstring host = device->getHost();
  if (host != loopbackHostName) entry += L" (on " + host + L")";
  entry += L", " + text(strFree);
  // queueTime counts seconds from now: with 3600 the entry names a time one hour ahead. As now
  // moves on, the text of an unchanged queue can change between refreshes, and refreshMachineCombo
  // then replaces the row.
  if (machine.queueTime > 0)
    entry += text(strAt) + L" " + formatTimeStamp(std::time(nullptr) + machine.queueTime, false);
  return entry;
}

void statusDlg_t::refreshMachineCombo() {
  // Results that match a held printer just return its device, so repeating this on each tick of a
  // running search adds no second connection.
  for (const machineHostIDname_t& found : search.getResults()) connectPrinter(found, false);
  bool added = false;
  for (size_t i = 0; i < manager.size(); ++i) {
    qvmClientDev_t* device = manager.at(i);
    // A device that is still connecting gets no row yet; a later refresh adds it.
    if (device == nullptr || !device->isConnected() || device->getMachineNumber() == 0) continue;
    const machineHostIDname_t machine = device->getMachineHostIDname();
    const std::wstring entry = entryText(device, machine);
    const int k = listedIndexOf(machine);
    if (k < 0) {
      // Added before selectDevice runs below, which looks the row up in this list.
      listedMachines.push_back(machine);
      combo->addItem(QString::fromStdWString(entry), QVariant::fromValue(static_cast<void*>(device)));
      added = true;
      const int newIndex = combo->count() - 1;
      // With no printer awaited the selector follows the manager's selection. Otherwise the
      // selection waits until the awaited printer gets its row, and clearing chosenMachine ends
      // the wait.
      if (chosenMachine.machineNumber == 0) {
        if (device == manager.getSelected()) combo->setCurrentIndex(newIndex);
      } else if (isSamePrinter(machine, chosenMachine, lookups)) {
        selectDevice(device);
        combo->setCurrentIndex(newIndex);
        chosenMachine = machineHostIDname_t();
      }
    } else if (combo->itemText(k).toStdWString() != entry) {
      // The row is replaced at the same index, which keeps it in step with listedMachines.
      // Removing the current row moves the selection, so it is put back.
      const bool wasSelected = combo->currentIndex() == k;
      combo->removeItem(k);
      combo->insertItem(k, QString::fromStdWString(entry), QVariant::fromValue(static_cast<void*>(device)));
      if (wasSelected) combo->setCurrentIndex(k);
    }
  }
  if (added) updateTrayTip();
}

void statusDlg_t::processSearchResults() {
  searchTicks = 0;
  searchProcessed = true;
  // Connects the last results before removeLostMachines compares the devices with them.
  refreshMachineCombo();
  removeLostMachines();
  if (chosenMachine.machineNumber != 0 || combo->currentIndex() < 0) {
    qvmClientDev_t* selected = manager.getSelected();
    const int k = selected != nullptr ? listedIndexOf(selected) : -1;
    if (k >= 0) combo->setCurrentIndex(k);
  }
  // A printer that the finished search did not bring is no longer awaited. While chosenMachine is
  // set, a new error does not raise the window.
  chosenMachine = machineHostIDname_t();
  // The search may have connected printers that a hidden window does not need; hiding again drops
  // them and keeps the one the model was sent to.
  if (!modelName.empty() && !shown) startHidden();
}

void statusDlg_t::removeLostMachines() {
  const std::vector<machineHostIDname_t> found = search.getResults();
  bool removed = false;
  // Runs from the last index down to 1, so a removal does not shift the entries still to be
  // visited: with four devices it visits 3, 2 and 1.
  for (size_t i = manager.size(); i-- > 1;) {
    qvmClientDev_t* device = manager.at(i);
    const bool kept = std::any_of(found.begin(), found.end(),
                                  [&](const machineHostIDname_t& m) { return isPrinterOf(device, m); });
    if (kept) continue;
    removeMachine(i);
    removed = true;
  }
  if (removed) updateTrayTip();
}

void statusDlg_t::removeMachine(size_t index) {
  qvmClientDev_t* device = manager.at(index);
  if (device == nullptr) return;
  // The row is found by the device pointer stored in it, and a device without a row is simply not
  // found. Row and list entry go before the manager removes the device, so no row keeps its
  // pointer.
  for (int k = 0; k < combo->count(); ++k) {
    if (combo->itemData(k).value<void*>() != device) continue;
    combo->removeItem(k);
    if (static_cast<size_t>(k) < listedMachines.size())
      listedMachines.erase(listedMachines.begin() + k);
    break;
  }
  if (combo->count() == 0) combo->setCurrentIndex(-1);
  manager.remove(device);
}

void statusDlg_t::selectDevice(qvmClientDev_t* device) {
  if (!manager.select(device)) return;
  // Takes the present state as already seen, so an error that was there before the selection does
  // not count as a new one.
  errorSeen = device->getMachineStatus().getErrorState() != 0;
  kitSeen = device->getModeTwoCode() == pauseReasonKit;
  const int k = listedIndexOf(device);
  if (k >= 0) combo->setCurrentIndex(k);
  printerInfoPage->showStatus();
  queuePage->refill();
}

void statusDlg_t::startShown() {
  // A window hidden while minimised would come back minimised.
  if (isMinimized()) showNormal();
  bringWindowToFront(this);
  const bool wasShown = shown;
  shown = true;
  // A window that was shown already is only brought forward; its polling and its printers stay as
  // they are.
  if (wasShown) return;
  manager.setPollIntervals(shownSelectedPollMs, slowPollMs);
  // The printer that hiding dropped comes back with the window, unless a start chose another.
  const machineHostIDname_t wanted = chosenMachine.machineNumber != 0 ? chosenMachine : selectedWhenHidden;
  selectedWhenHidden = machineHostIDname_t();
  if (wanted.machineNumber != 0 && listedIndexOf(wanted) < 0) connectPrinter(wanted, true);
  searchTicks = searchEveryTicks - 1;
}

void statusDlg_t::startHidden() {
  // Runs first, while shown is still true and the list is complete: it writes nothing for a hidden
  // window, and the loop below removes printers.
  saveSearchResults();
  // This method is also called for a window already hidden. Taking the selection again then would
  // replace the remembered printer with whatever is left.
  if (shown) {
    qvmClientDev_t* selected = manager.getSelected();
    selectedWhenHidden = selected != nullptr && selected->getMachineNumber() != 0
                             ? selected->getMachineHostIDname()
                             : machineHostIDname_t();
  }
  search.requestStop();
  // Marks the interrupted search as dealt with. Otherwise the next processing would take its
  // partial results for the full list and remove printers that are still there.
  searchProcessed = true;
  manager.setPollIntervals(slowPollMs, slowPollMs);
  shown = false;
  for (size_t i = manager.size(); i-- > 1;) {
    qvmClientDev_t* device = manager.at(i);
    // Kept are the start's printer, as long as its model is awaited, and printers with jobs of
    // this user's own, which the tip counts.
    const bool needed = (!modelName.empty() && isPrinterOf(device, startMachine)) ||
                        device->getOwnJobsCount() != 0;
    if (!needed) removeMachine(i);
  }
  // Last, so that the minimising it may cause finds the window hidden already. Without a
  // notification area a hidden window could never come back: it is minimised.
  if (hasTrayHost()) {
    hide();
  } else {
    showMinimized();
  }
}

void statusDlg_t::startSearch() {
  searchProcessed = false;
  searchStarted = true;
  search.start();
}

void statusDlg_t::onUpdate() {
  if (isSearchFinished()) startSearch();
}

void statusDlg_t::onMachineSelected(int index) {
  if (index < 0 || static_cast<size_t>(index) >= listedMachines.size()) return;
  auto* device = static_cast<qvmClientDev_t*>(combo->itemData(index).value<void*>());
  // The row holds a raw pointer, so it is used only when the manager still has that device.
  if (manager.contains(device)) selectDevice(device);
}

void statusDlg_t::onTrayDoubleClick() {
  // A window that is visible but not active is brought forward first; a second double-click then
  // hides it.
  if (isActiveWindow() && isVisible()) {
    startHidden();
  } else {
    startShown();
  }
}

void statusDlg_t::openTrayMenu(const QPoint& where) {
  activateWindow();
  menu->popup(where);
}

void statusDlg_t::updateTrayTip() {
  int total = 0;
  for (size_t i = 1; i < manager.size(); ++i) total += manager.at(i)->getOwnJobsCount();
  const std::wstring tip = text(strProgramTitle) + L" - " + text(strYouHave) + L" " +
                           std::to_wstring(total) + L" " + text(strJobsInQueue);
  if (setup.tray != nullptr) {
    setup.tray->setTip(QString::fromStdWString(tip));
    // Updating the tip also takes down a balloon, so a new balloon has to be shown after this
    // call, as showModelStarted does.
    setup.tray->hideBalloon();
  }
  // Without a notification area the title carries the job count instead.
  setWindowTitle(QString::fromWCharArray(kWindowTitle) +
                 (hasTrayHost() ? QString() : QStringLiteral(" - ") + QString::fromStdWString(tip)));
}

void statusDlg_t::showBalloon(const std::wstring& title, const std::wstring& body) {
  if (setup.tray != nullptr)
    setup.tray->showBalloon(QString::fromStdWString(title.substr(0, balloonTitleLimit)),
                            QString::fromStdWString(body.substr(0, balloonTextLimit)));
  // Counted down by onTimer, which hides the balloon on the tenth tick.
  balloonTicks = balloonShowTicks;
}

// The leading :: is needed: without it the method would call itself.
std::wstring statusDlg_t::jobModelName(const fileSendParams_t& job) { return ::jobModelName(job); }

std::wstring statusDlg_t::balloonText(const std::wstring& machineName, const std::wstring& model,
                                      int closingString) const {
  return L"\"" + machineName + L"\" - " + text(strModel) + L" " + model + L" " + text(closingString);
}

void statusDlg_t::showModelCompleted(qvmClientDev_t* device) {
  const std::vector<fileSendParams_t> jobs = device->getQueue();
  // The job at the front of the queue is taken as the one that ended, and only its owner is told.
  if (jobs.empty() || jobs.front().owner != getUserName()) return;
  showBalloon(text(strModelComplete),
              balloonText(device->getMachineName(), jobModelName(jobs.front()), strIsCompleted));
}

void statusDlg_t::showModelStarted() {
  updateTrayTip();
  if (!modelName.empty()) {
    qvmClientDev_t* device = manager.getSelected();
    const std::vector<fileSendParams_t> jobs =
        device != nullptr ? device->getQueue() : std::vector<fileSendParams_t>();
    // The start is announced only when the model is alone in the queue; with two jobs listed no
    // balloon appears. One job also implies that device is not null.
    if (jobs.size() == 1 && jobModelName(jobs.front()) == modelName)
      showBalloon(text(strModelStarted),
                  balloonText(device->getMachineName(), modelName, strHasStarted));
    // Cleared by the first queue report whether or not it matched, and before startHidden, which
    // would otherwise still keep the start's printer.
    modelName.clear();
    startMachine = machineHostIDname_t();
    if (!shown) startHidden();
  }
  queuePage->refill();
  refreshMachineCombo();
}

void statusDlg_t::onDeviceNotification(uint32_t code, qvmClientDev_t* device) {
  if (destroyed) return;
  // A box or dialog opened below can let further notifications in before this call returns. With
  // one open, the next arrives at depth 2 and opens no second one.
  ++notifyDepth;
  struct leave_t {
    int& depth;
    // Runs on each of the returns below, so the depth cannot stay raised.
    ~leave_t() { depth = std::max(0, depth - 1); }
  } leave{notifyDepth};
  // Boxes and dialogs open only outside another notification's box or dialog.
  const bool outermost = notifyDepth <= 1;
  if (code == notifyReopened) {
    if (manager.contains(device)) refreshMachineCombo();
    return;
  }
  if (code == notifyCheckPenEntered) {
    if (outermost) printerInfoPage->runCheckPenDialog();
    return;
  }
  // Not limited to the outermost call: the dialog to be closed may be running inside an earlier
  // call of this method.
  if (code == notifyCheckPenLeft) printerInfoPage->closeCheckPenDialog();
  qvmClientDev_t* selected = manager.getSelected();
  // The tip counts the jobs of every printer: it follows each one's queue.
  if (code == notifyQueueInfo && device != selected && manager.contains(device)) updateTrayTip();
  if (device == nullptr || device != selected) return;
  switch (code) {
    case notifyStatusReceived:
    case notifyTimeEstimates:
      onStatusNotification(selected);
      break;
    case notifyConnectionLost:
      printerInfoPage->showNotConnected();
      break;
    case notifyNoPermission:
      if (outermost) showMessage(text(strNoPermission), MB_ICONINFORMATION);
      break;
    case notifyQueueInfo:
      showModelStarted();
      break;
    case notifyWrongPassword:
      if (outermost) queuePage->showNotOwnerBox();
      break;
    case notifyModelEnded:
      if (outermost) showModelCompleted(selected);
      break;
    default:
      break;
  }
}

void statusDlg_t::onStatusNotification(qvmClientDev_t* device) {
  // Set before the connection test, so even a status from a device that is not connected ends the
  // silence.
  silentTicks = 0;
  if (!device->isConnected()) return;
  const machineStatus_t status = device->getMachineStatus();
  printerInfoPage->showStatus();
  queuePage->updateActiveRow();
  // Alternates between 0 and 1, so the lamp changes with each report instead of at a fixed rate.
  ledPhase = 1 - ledPhase;
  led->setBitmap(ledImages[ledPhase]);
  const bool errorNow = status.getErrorState() != 0;
  const bool kitNow = device->getModeTwoCode() == pauseReasonKit;
  // Only a change from clear to error, or to the kit pause, raises the window, and only when the
  // previous report came from the same printer. The first report after a switch of printers just
  // sets the flags to compare with.
  if (isPrinterOf(device, lastStatusMachine) &&
      ((errorNow && !errorSeen) || (kitNow && !kitSeen)) && chosenMachine.machineNumber == 0) {
    // Makes startShown prefer this printer to the one remembered at hiding. Until it is cleared,
    // for example by the next processed search, further errors do not raise the window again.
    chosenMachine = device->getMachineHostIDname();
    tabs->setCurrentIndex(1);
    startShown();
  }
  lastStatusMachine = device->getMachineHostIDname();
  errorSeen = errorNow;
  kitSeen = kitNow;
}

void statusDlg_t::saveSearchResults() {
  // A hidden window holds a reduced list, which would overwrite the full one saved when it was
  // hidden.
  if (!shown) return;
  qvmClientDev_t* selected = manager.getSelected();
  if (selected == nullptr || selected->getMachineNumber() == 0) return;
  // The selected printer is looked up apart: taken as the chosen printer it would keep a
  // hidden window from ever popping up on a new error.
  const machineHostIDname_t selectedMachine = selected->getMachineHostIDname();
  std::optional<int32_t> index;
  if (const int k = listedIndexOf(selectedMachine); k >= 0) index = k;
  writeSearchResults(setup.resultsPath.empty() ? searchResultsPath() : setup.resultsPath,
                     listedMachines, index);
}

void statusDlg_t::loadSearchResults() {
  const searchResults_t saved =
      readSearchResults(setup.resultsPath.empty() ? searchResultsPath() : setup.resultsPath);
  for (size_t i = 0; i < saved.machines.size(); ++i) {
    lookups.lookUp(saved.machines[i].hostName);
    qvmClientDev_t* selected = manager.getSelected();
    // A later printer may take over the selection unless a local one has it. With remote printers
    // A and B saved and A marked as selected, B is asked for last, and chosenMachine, set to A,
    // brings A back once it is connected.
    bool selectIt = selected == nullptr || selected->getHost() != loopbackHostName;
    if (static_cast<int32_t>(i) == saved.selectedIndex) {
      selectIt = true;
      // The printer named by the start goes before the saved selection.
      if (chosenMachine.machineNumber == 0) chosenMachine = saved.machines[i];
    }
    connectPrinter(saved.machines[i], selectIt);
  }
}

void statusDlg_t::onOptions() {
  const std::wstring path = setup.optionsLibraryPath.empty()
                                ? getProgramFolder() + L"/" + kOptionsLibraryName
                                : setup.optionsLibraryPath;
  qvplatform::dynamicLibrary_t library(path);
  if (!library.isLoaded()) {
    showMessage(std::wstring(kOptionsLibraryName) + L" is missing. Cannot change network options.",
                MB_ICONERROR);
    return;
  }
  using dialog_t = bool (*)();
  // The library's function must take no arguments and return bool, as the cast cannot check it.
  // When it is absent nothing opens.
  const auto showDialog = reinterpret_cast<dialog_t>(library.getProc("showNetworkOptionsDialog"));
  if (showDialog != nullptr && showDialog()) searchTicks = searchEveryTicks - 1;
}

void statusDlg_t::destroyWindow() {
  if (destroyed) return;
  if (setup.tray != nullptr) setup.tray->remove();
  // Reads the selected device and the list, so it has to run before the devices are disconnected.
  saveSearchResults();
  // From here on ticks and notifications that still arrive are ignored, including those that come
  // while the devices disconnect.
  destroyed = true;
  if (target) target->killTimer(tickTimerId);
  search.requestStop();
  manager.disconnectAll();
  search.stop();
  hide();
  if (ended) ended();
}

void statusDlg_t::closeEvent(QCloseEvent* event) {
  // The event is refused, so closing does not end the program; startHidden decides whether to hide
  // or to minimise.
  event->ignore();
  if (!destroyed) startHidden();
}

void statusDlg_t::changeEvent(QEvent* event) {
  QDialog::changeEvent(event);
  if (event->type() != QEvent::WindowStateChange || destroyed) return;
  const bool wasMinimized =
      (static_cast<QWindowStateChangeEvent*>(event)->oldState() & Qt::WindowMinimized) != 0;
  if (isMinimized() && shown) {
    // After the minimising has ended: it shows the window once more on its way out.
    QMetaObject::invokeMethod(this, [this] {
      // The state is tested again because this runs later from the event queue, and the window may
      // have been restored, hidden or ended since.
      if (isMinimized() && shown && !destroyed) startHidden();
    }, Qt::QueuedConnection);
  } else if (wasMinimized && !isMinimized() && !shown && !hasTrayHost()) {
    // Without a notification area, restoring the window (task bar, window list, activation)
    // is how the user shows it; after the restoring has ended, which may activate it too.
    QMetaObject::invokeMethod(this, [this] {
      if (!shown && !destroyed && isVisible() && !isMinimized()) startShown();
    }, Qt::QueuedConnection);
  }
}

void statusDlg_t::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  // The frame's size is known only once the window is shown.
  if (!placedWithFrame) {
    // Done once, so that later showings leave the window where the user moved it.
    placedWithFrame = true;
    placeAtLowerRight();
  }
}

// A window that grew where it stands keeps its frame on the screen.
void statusDlg_t::resizeEvent(QResizeEvent* event) {
  QDialog::resizeEvent(event);
  QScreen* screen = this->screen();
  if (!placedWithFrame || !isVisible() || screen == nullptr) return;
  const QRect area = screen->availableGeometry();
  const QRect frame = frameGeometry();
  // Moves the frame only as far as needed: in an area 1920 wide, a frame 700 wide at x = 1300 goes
  // to 1920 - 700 = 1220. The outer max makes the left and top edges win when the frame is larger
  // than the area.
  const QPoint inside(std::max(area.left(), std::min(frame.left(), area.right() + 1 - frame.width())),
                      std::max(area.top(), std::min(frame.top(), area.bottom() + 1 - frame.height())));
  if (inside != frame.topLeft()) move(inside);
}

// QDialog calls this for Escape; the base version would hide the window without saving the results
// or slowing the polling.
void statusDlg_t::reject() { startHidden(); }

// Empty so that accepting the dialog does not close it.
void statusDlg_t::accept() {}
