/*
 * Shows the selected printer's build, roll and job data and sends pause and resume requests to it.
 * updateStatus is the full refresh: it fetches the device anew, falls back to showNotConnected
 * without a connection, and otherwise fills the fields and builds one status line in which later
 * conditions replace or extend earlier ones. setStatusText, showStatusLine and blink share the
 * line's text and its error and blink flags, so the flags must be final before the line is shown.
 * No timer runs here: a caller has to invoke updateStatus and blink repeatedly.
 */
#include "buildStatusDlg.h"

#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>
#include <algorithm>
#include <cstdio>

#include "machineRecords.h"
#include "qvmClientDev.h"
#include "qvmClientManager.h"
#include "resourceLibrary.h"
#include "statusFormats.h"
#include "statusTexts.h"
#include "transparentBitmap.h"

using namespace statusres;

namespace {

constexpr uint8_t cmdResumeMachine = 132;
constexpr uint32_t flagModelActive = 0x200;
constexpr int errorRemovePreviousModel = 11;
constexpr int pauseReasonReplaceKit = 12;
constexpr size_t extraMessageByte = 52;

// The open dialog, set by its constructor and cleared by its destructor. It lets runCheckPenDialog
// refuse a second dialog and closeCheckPenDialog reach one that is still inside exec.
checkPenDlg_t* openCheckPen = nullptr;

std::wstring percentText(int percent) { return std::to_wstring(percent) + L"%"; }

}  // namespace

bitmap_t::bitmap_t(const resourceLibrary_t* resources, int number)
    : picture(resources != nullptr ? resources->loadBitmap(number) : QPixmap()) {}

checkPenDlg_t::checkPenDlg_t(const resourceLibrary_t* resources, QWidget* parent) : QDialog(parent) {
  setWindowTitle(QStringLiteral("Check Pen"));
  auto* picture = new transparentBitmap_t(this);
  picture->setBitmap(bitmap_t(resources, bitmapCheckPen).pixmap());
  auto* message = new QLabel(
      QStringLiteral("Please check the AG pen, replace if necessary,\nand return to the toolbox."), this);
  auto* close = new QPushButton(QStringLiteral("Close"), this);
  close->setDefault(true);
  connect(close, &QPushButton::clicked, this, &QDialog::accept);
  auto* row = new QHBoxLayout;
  row->addWidget(picture);
  row->addWidget(message, 1);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(row);
  layout->addWidget(close, 0, Qt::AlignHCenter);
  openCheckPen = this;
}

checkPenDlg_t::~checkPenDlg_t() {
  if (openCheckPen == this) openCheckPen = nullptr;
}

checkPenDlg_t* checkPenDlg_t::current() { return openCheckPen; }

buildStatusDlg_t::buildStatusDlg_t(qvmClientManager_t* manager, QWidget* parent,
                                   const resourceLibrary_t* resources)
    : QWidget(parent), manager(manager), resources(resources), printerImage(resources, bitmapPrinter) {
  auto label = [this](const wchar_t* caption) {
    return new QLabel(QString::fromWCharArray(caption), this);
  };
  // Creates a bold value label and registers it under its control number. setField and fieldText
  // look labels up there, so a new control needs a call to this before anything is written to it.
  auto value = [this](int control) {
    auto* field = new QLabel(this);
    QFont bold = field->font();
    bold.setBold(true);
    field->setFont(bold);
    fields[control] = field;
    return field;
  };

  buildProgress = new QProgressBar(this);
  buildProgress->setTextVisible(false);
  rollProgress = new QProgressBar(this);
  rollProgress->setTextVisible(false);
  pauseButton = new QPushButton(QStringLiteral("Pause Printer"), this);
  resumeButton = new QPushButton(QStringLiteral("Resume Printer"), this);
  cancelButton = new QPushButton(QStringLiteral("Cancel build..."), this);
  pictureControl = new transparentBitmap_t(this);
  pictureControl->setBitmap(printerImage.pixmap());

  auto* buildStatus = new QGroupBox(QStringLiteral("Build Status"), this);
  auto* statusGrid = new QGridLayout(buildStatus);
  statusGrid->addWidget(buildProgress, 0, 0, 1, 2);
  statusGrid->addWidget(value(ctlBuildPercent), 1, 0, 1, 2, Qt::AlignHCenter);
  const std::pair<const wchar_t*, int> statusRows[] = {
      {L"Machine Status:", ctlMachineStatus},
      {L"Door Status:", ctlDoorStatus},
      {L"Current layer:", ctlCurrentLayer},
      {L"Total number of layers:", ctlTotalLayers},
      {L"Is current roll sufficient:", ctlRollSufficient},
      {L"Estimated completion time:", ctlCompletionTime},
  };
  // Rows 0 and 1 hold the progress bar and its percentage.
  int row = 2;
  for (const auto& [caption, control] : statusRows) {
    statusGrid->addWidget(label(caption), row, 0);
    statusGrid->addWidget(value(control), row++, 1);
  }
  auto* buttons = new QHBoxLayout;
  buttons->addWidget(pauseButton);
  buttons->addWidget(resumeButton);
  buttons->addWidget(cancelButton);
  statusGrid->addLayout(buttons, row++, 0, 1, 2);
  statusGrid->addWidget(pictureControl, row, 0, 1, 2, Qt::AlignHCenter);
  statusGrid->setColumnStretch(1, 1);

  auto* buildInfo = new QGroupBox(QStringLiteral("Build Information"), this);
  auto* infoGrid = new QGridLayout(buildInfo);
  const std::pair<const wchar_t*, int> infoRows[] = {
      {L"File name:", ctlFileName},           {L"Owner:", ctlOwner},
      {L"File size:", ctlFileSize},           {L"Total build time:", ctlTotalBuildTime},
      {L"XYZ block size:", ctlBlockSize},
  };
  row = 0;
  for (const auto& [caption, control] : infoRows) {
    infoGrid->addWidget(label(caption), row, 0);
    infoGrid->addWidget(value(control), row++, 1);
  }
  infoGrid->setColumnStretch(1, 1);

  auto* material = new QGroupBox(QStringLiteral("Material Information"), this);
  auto* materialGrid = new QGridLayout(material);
  auto* rollCaption = new QHBoxLayout;
  rollCaption->addStretch();
  rollCaption->addWidget(label(L"Roll left:"));
  rollCaption->addWidget(value(ctlRollLeft));
  rollCaption->addStretch();
  materialGrid->addLayout(rollCaption, 0, 0, 1, 2);
  materialGrid->addWidget(rollProgress, 1, 0, 1, 2);
  materialGrid->addWidget(label(L"Material:"), 2, 0);
  materialGrid->addWidget(value(ctlMaterial), 2, 1);
  materialGrid->setColumnStretch(1, 1);
  // Set once here: neither updateStatus nor clearFields touches the material name.
  fields[ctlMaterial]->setText(QString::fromStdWString(text(strMaterialName)));

  auto* right = new QVBoxLayout;
  right->addWidget(buildInfo);
  right->addWidget(material);
  right->addStretch();
  auto* layout = new QHBoxLayout(this);
  layout->addWidget(buildStatus, 1);
  layout->addLayout(right, 1);

  connect(cancelButton, &QPushButton::clicked, this, [this] { onCancelBuild(); });
  connect(pauseButton, &QPushButton::clicked, this, [this] { onPausePrinter(); });
  connect(resumeButton, &QPushButton::clicked, this, [this] { onResumePrinter(); });
  enableButtons(false);
}

std::wstring buildStatusDlg_t::text(int number) const {
  return resources != nullptr ? resources->loadString(number) : std::wstring();
}

// Asked for at each use, so a change of selection takes effect at the next call; callers must
// handle null.
qvmClientDev_t* buildStatusDlg_t::device() const {
  return manager != nullptr ? manager->getSelected() : nullptr;
}

void buildStatusDlg_t::setField(int control, const std::wstring& value) {
  fields.at(control)->setText(QString::fromStdWString(value));
}

std::wstring buildStatusDlg_t::fieldText(int control) const {
  return fields.at(control)->text().toStdWString();
}

int buildStatusDlg_t::buildPercent() const { return buildProgress->value(); }
int buildStatusDlg_t::rollPercent() const { return rollProgress->value(); }

std::wstring buildStatusDlg_t::formatDurationText(int seconds) const {
  return formatDuration(seconds, {text(strHour), text(strMinutes), text(strPlural),
                                  text(strUnder15Minutes)});
}

void buildStatusDlg_t::updateStatus() {
  qvmClientDev_t* dev = device();
  if (dev == nullptr || !dev->isConnected()) {
    showNotConnected();
    return;
  }
  // This one copy of the status serves the whole refresh, so the values taken from it belong
  // together.
  const machineStatus_t status = dev->getMachineStatus();
  const fileInfo_t transfer = dev->getFileInfo();
  const int mode = dev->getMachineMode();

  static const std::pair<const wchar_t*, int> ownTexts[] = {
      {L"Building...", strBuilding},       {L"Not Initialized", strNotInitialized},
      {L"Not Connected", strWaitingForConnection}, {L"Warming Up...", strWarmingUp},
      {L"Initializing...", strInitializing}, {L"Technician Mode", strTechnicianMode},
      {L"Sleep Mode", strSleepMode},       {L"Ready", strReady},
      {L"Loading...", strLoading},         {L"Unknown", strUnknown},
      {L"Model End", strModelEnd},         {L"Paused", strPaused},
  };
  std::wstring line = dev->getMachineStateText();
  // A state text outside the table stays as the device gave it. The loop stops at the first match,
  // because the replaced text could itself equal a later entry.
  for (const auto& [stateText, number] : ownTexts)
    if (line == stateText) {
      line = text(number);
      break;
    }
  // The line already holds the resource text here, so it is compared with that and not with
  // L"Paused".
  if (line == text(strPaused)) {
    const std::wstring user = dev->getPausingUser();
    if (!user.empty()) line += L" " + text(strBy) + L" " + user;
  }

  errorShown = false;
  const int error = status.getErrorState();
  // This error replaces the line with an instruction and, unlike the others, starts neither the
  // red colour nor the blinking.
  if (error == errorRemovePreviousModel) {
    line = text(strRemovePreviousModel);
  } else if (error != 0) {
    line = text(strError) + L" " + dev->getMachineMessageText(error);
    // Only the start of blinking forces the text visible. Later refreshes with an error leave the
    // phase to blink, so frequent updates do not disturb its rhythm.
    if (!errorBlinking) blinkVisible = true;
    errorBlinking = true;
    errorShown = true;
  }
  // Has to run before the two conditions further down set errorShown: their texts turn red but do
  // not blink unless a machine error is already blinking.
  if (!errorShown) errorBlinking = false;

  const int rollLeft = status.getMediaLeft();
  setField(ctlRollLeft, percentText(rollLeft));
  // QProgressBar ignores a value outside its range, so an unclamped 120 would leave the old bar
  // standing. The label shows the number as received.
  rollProgress->setValue(std::clamp(rollLeft, 0, 100));

  const bool cancelEnabled =
      ((mode == modeBuilding || mode == modePaused) && status.hasFlag(flagModelActive)) ||
      transfer.valid != 0;
  enableButtonsFor(dev, cancelEnabled);

  // Overrides whatever the line holds, an error text included; the extra message below is only
  // appended, and only when this case does not apply.
  if (dev->getModeTwoCode() == pauseReasonReplaceKit) {
    line = text(strReplaceKit);
    errorShown = true;
  } else if (status.bytes[extraMessageByte] != 0) {
    line += L", " + dev->getMachineMessageText(status.bytes[extraMessageByte]);
    errorShown = true;
  }

  // Byte 44 is the layer the machine waits a file for and falls to -1 once the whole
  // job file is in, so a building model is also known by the model-active flag.
  if (status.getWaitingLayer() >= 0 || status.hasFlag(flagModelActive)) {
    const int current = status.getCurrentLayer();
    setField(ctlCurrentLayer, std::to_wstring(current));
    // The total is kept from falling below the current layer: a last layer of 0 with current layer
    // 12 shows 12.
    setField(ctlTotalLayers, std::to_wstring(std::max<int>(status.getLastLayer(), current)));
    const std::vector<fileSendParams_t> queue = dev->getQueue();
    // The first queued job decides: material left after it means yes. If none would be left, a
    // roll at 30 percent gives the partial text and a roll at 0 gives no.
    if (queue.empty())
      setField(ctlRollSufficient, L"");
    else
      setField(ctlRollSufficient, text(queue.front().mediaLeftAfterJob > 0 ? strYes
                                       : rollLeft > 0                      ? strPartial
                                                                           : strNo));
    int totalSeconds = 0;
    int percent = 0;
    // The call also fills totalSeconds and percent, so the fields below must be set after it.
    const int remaining = dev->estimateRemainingTime(&totalSeconds, &percent);
    setField(ctlBuildPercent, percentText(percent));
    buildProgress->setValue(std::clamp(percent, 0, 100));
    setField(ctlCompletionTime, formatDurationText(remaining));
    setField(ctlTotalBuildTime, formatDurationText(totalSeconds));
    const qvmHostModelInfo_t model = dev->getHostModelInfo();
    if (model.getInt(1) != 0) {
      setField(ctlFileName, model.getModelName());
      wchar_t block[64];
      // The second and third sizes are divided by 1,000,000 for display, so 150,000,000 prints as
      // 150. The subtraction is done in 64 bits because it can leave the int range: 2,000,000,000
      // minus -500,000,000 is 2,500,000,000, which prints as 2500.
      std::swprintf(block, 64, L"%dx%dx%d mm", 215, status.getMediaPerLayer() / 1000000,
                    static_cast<int>((static_cast<int64_t>(model.getInt(8)) - model.getInt(7)) / 1000000));
      setField(ctlBlockSize, block);
      // Size and owner come from the queue's first entry, which does not exist when the queue is
      // empty.
      if (!queue.empty()) {
        setField(ctlFileSize, formatSize(queue.front().fileSize));
        setField(ctlOwner, queue.front().owner);
      }
    }
  } else {
    clearFields();
  }

  setField(ctlDoorStatus, text(dev->isDoorOpen() ? strDoorOpen : strDoorClosed));
  // Comes last because showing the line reads the error flags set above.
  setStatusText(line);
}

void buildStatusDlg_t::showStatusLine() {
  QLabel* line = fields.at(ctlMachineStatus);
  QPalette colours = line->palette();
  // The normal colour is taken from the page's palette, since the label's own may still be red
  // from an earlier error.
  colours.setColor(QPalette::WindowText, errorShown ? QColor(255, 0, 0) : palette().color(QPalette::WindowText));
  line->setPalette(colours);
  // In the hidden half of a blink the label is empty while statusText keeps the text, so fieldText
  // can return an empty machine status during an error.
  line->setText(!errorBlinking || blinkVisible ? QString::fromStdWString(statusText) : QString());
}

void buildStatusDlg_t::setStatusText(const std::wstring& value) {
  statusText = value;
  showStatusLine();
}

void buildStatusDlg_t::blink() {
  if (!errorBlinking) return;
  blinkVisible = !blinkVisible;
  showStatusLine();
}

// Roll, material, door and machine status are left alone, as they do not depend on a running
// model.
void buildStatusDlg_t::clearFields() {
  for (int control : {ctlBlockSize, ctlTotalBuildTime, ctlCurrentLayer, ctlFileName, ctlFileSize,
                      ctlRollSufficient, ctlTotalLayers, ctlOwner, ctlCompletionTime, ctlBuildPercent})
    setField(control, L"");
  buildProgress->setValue(0);
}

// A null or unconnected device disables all three buttons. With a connection, pause and resume
// exclude each other: paused mode enables resume, every other mode enables pause.
void buildStatusDlg_t::enableButtonsFor(qvmClientDev_t* dev, bool cancelEnabled) {
  const bool connected = dev != nullptr && dev->isConnected();
  const int mode = connected ? dev->getMachineMode() : 0;
  cancelButton->setEnabled(cancelEnabled && connected);
  pauseButton->setEnabled(connected && mode != modePaused);
  resumeButton->setEnabled(connected && mode == modePaused);
}

void buildStatusDlg_t::enableButtons(bool cancelEnabled) { enableButtonsFor(device(), cancelEnabled); }

// Both flags are reset before the text is set, so that the waiting text appears steady and in the
// normal colour. The other fields keep their contents; showNotConnected clears them first.
void buildStatusDlg_t::showSilent() {
  enableButtons(false);
  errorShown = errorBlinking = false;
  setStatusText(text(strWaitingForConnection));
}

void buildStatusDlg_t::showNotConnected() {
  clearFields();
  showSilent();
}

// exec runs its own event loop, so this function can be called again while the dialog is open; the
// first test makes such a call return at once.
void buildStatusDlg_t::runCheckPenDialog() {
  if (checkPenDlg_t::current() != nullptr) return;
  checkPenDlg_t dialog(resources, window());
  dialog.exec();
}

// done ends the exec loop in runCheckPenDialog, whose local variable the dialog is, so it must not
// be deleted here.
void buildStatusDlg_t::closeCheckPenDialog() {
  if (checkPenDlg_t* open = checkPenDlg_t::current()) open->done(QDialog::Accepted);
}

// The page cancels nothing itself; without a callback the click has no effect.
void buildStatusDlg_t::onCancelBuild() {
  if (onCancelRequested) onCancelRequested();
}

void buildStatusDlg_t::onPausePrinter() {
  if (qvmClientDev_t* dev = device()) dev->requests().requestPauseMachine();
}

// Resuming sends a plain command to the device, whereas pausing goes through its requests object.
void buildStatusDlg_t::onResumePrinter() {
  if (qvmClientDev_t* dev = device()) dev->sendCommand(cmdResumeMachine);
}
