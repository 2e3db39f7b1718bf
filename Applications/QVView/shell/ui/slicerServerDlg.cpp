/*
 * Runs one slicing job from its command line to its end, in a window that may stay hidden
 * throughout. The constructor turns the options into a request and a loader; runModal starts the
 * load and waits in an event loop, and from there messages posted to the dialog's target drive the
 * work. A finished load starts the build, the build's messages move the bar and the status line,
 * and the final messages lead to end(), which releases the loop. The loader works on the dialog's
 * request until it is released, and an empty loader pointer marks the build stage.
 */
#include "slicerServerDlg.h"

#include <QCloseEvent>
#include <QEventLoop>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QPushButton>
#include <QVBoxLayout>
#include <algorithm>

#include "bitmapHelpers.h"
#include "documentJob.h"
#include "fileUtilities.h"
#include "machineBuildThread.h"
#include "messageBox.h"
#include "previewPicture.h"
#include "windowHelpers.h"

namespace {

// Numbers of the texts and pictures of dialog 190.
constexpr int slicerIconNumber = 191;
constexpr int slicerDefaultPicture = 156;
constexpr int slicerOpenText = 1008;
constexpr int slicerPrinterText = 32785;
constexpr int slicerHideMenuText = 32796;
constexpr int slicerTipPrefixText = 32806;
constexpr int slicerCompletedJobText = 60472;
constexpr int slicerPreparingText = 60481;
constexpr int slicerCancelQuestion = 60482;
constexpr int slicerCompletedText = 60541;
constexpr int slicerConnectingText = 60547;
constexpr int slicerPictureSide = 96;

constexpr uint32_t slicerLoadedMessage = fileDoneMessage;
constexpr uint32_t slicerLoadErrorMessage = fileErrorMessage;
constexpr uint32_t slicerLoadAbortedMessage = fileAbortedMessage;

// An id of 0 makes a plain caption, such as "Model:", that gets no control number.
QLabel* slicerLabel(QWidget* parent, int id, const QString& text = QString()) {
  auto* label = new QLabel(text, parent);
  if (id != 0) setControlId(label, id);
  return label;
}

}  // namespace

// The target must exist before messages are bound to it and before the loader receives it, and the
// labels before they get their texts. When the options fail the checks, the constructor returns
// early without a loader, and the failed flag makes runModal return at once.
slicerServerDlg_t::slicerServerDlg_t(slicerServerSetup_t given, QWidget* parent)
    : QDialog(parent), setup(std::move(given)), log(setup.dataFolder + L"/SlicerServer.log") {
  target = std::make_unique<qtMessageTarget_t>(this);
  buildWindow();
  bindMessages();
  log.log(L"");
  log.log(L"Command line: " + quotedArgumentsText(setup.commandLine));
  // The first element is the program itself. An empty vector is handled apart, because begin() + 1
  // would be out of range for it.
  const std::vector<std::wstring> arguments =
      setup.commandLine.empty() ? std::vector<std::wstring>()
                                : std::vector<std::wstring>(setup.commandLine.begin() + 1, setup.commandLine.end());
  parsed = parseSlicerServerOptions(arguments);
  visibleWanted = !parsed.quiet;
  // Given before the checks, so that an error they find can reach the status file beside the job.
  log.setJobPath(parsed.jobPath);
  const std::wstring problem = validateSlicerServerOptions(parsed, fileExists);
  if (!problem.empty()) {
    log.logError(L"Error: " + problem);
    failed = true;
    return;
  }
  request = makeSlicerServerRequest(parsed, setup.machineHost, setup.loggedOnUser);
  request.slicingConfig() = setup.slicingConfig;
  // Loaded as the workbench's document loads it, the job lands where the workbench shows it.
  stampDocumentMargin(request, setup.slicingConfig);
  // The loader receives the address of the member request, so the request must stay in place until
  // the loader's thread has ended.
  loader = setup.makeLoader ? setup.makeLoader(&request, target.get())
                            : std::make_unique<openFileThread_t>(&request, target.get(), setup.openEnvironment);
  jobTitle = slicerServerJobTitle(parsed.jobPath);
  modelText->setText(QString::fromStdWString(slicerServerModelText(parsed.jobPath)));
  // Without a ZS path the line ends in the machine number, "(#3)" for machine 3; with one it is
  // the name of that file.
  printerText->setText(QString::fromStdWString(
      parsed.zsPath.empty() ? text(slicerPrinterText) + L" (#" + std::to_wstring(parsed.machineNumber) + L")"
                            : getFileName(parsed.zsPath)));
  setStatusLine(text(slicerPreparingText));
  log.status(slicerServerStatus, text(slicerPreparingText));
}

// Detaches the dialog from what may still reach it. The estimator is a bare pointer and is touched
// only while the lists still know it. The loader is waited for because it holds the address of the
// request. The lists' main window is cleared only if it is still this dialog's target, so a window
// set since then keeps its place.
slicerServerDlg_t::~slicerServerDlg_t() {
  if (estimator != nullptr && setup.builds != nullptr && setup.builds->isListedEstimate(estimator))
    estimator->cancel(true);
  if (trayIconAdded && setup.tray != nullptr) setup.tray->remove();
  if (loader) {
    loader->wait();
    loader.reset();
  }
  stopTimer();
  if (setup.builds != nullptr && setup.builds->getMainWindow() == target.get()) setup.builds->setMainWindow(nullptr);
}

std::wstring slicerServerDlg_t::text(int number) const {
  return setup.resources != nullptr ? setup.resources->loadString(number) : std::wstring();
}

void slicerServerDlg_t::buildWindow() {
  setControlId(this, idd);
  setWindowTitle(QStringLiteral("QVView Slicing Server"));
  picture = slicerLabel(this, pictureId);
  picture->setFixedSize(slicerPictureSide, slicerPictureSide);
  picture->setAlignment(Qt::AlignCenter);
  picture->setFrameShape(QFrame::Box);
  modelText = slicerLabel(this, modelTextId);
  printerText = slicerLabel(this, printerTextId);
  statusText = slicerLabel(this, statusTextId);
  percentText = slicerLabel(this, percentTextId, QStringLiteral("50% Completed"));
  bar = new QProgressBar(this);
  setControlId(bar, progressId);
  bar->setRange(0, 100);
  bar->setTextVisible(false);

  auto* fields = new QGridLayout;
  fields->addWidget(slicerLabel(this, 0, QStringLiteral("Model:")), 0, 0);
  fields->addWidget(modelText, 0, 1);
  fields->addWidget(slicerLabel(this, 0, QStringLiteral("3D Printer:")), 1, 0);
  fields->addWidget(printerText, 1, 1);
  fields->addWidget(statusText, 2, 0, 1, 2);
  fields->setColumnStretch(1, 1);
  // The empty fourth row takes the spare height, which keeps the three rows of text together at
  // the top.
  fields->setRowStretch(3, 1);

  auto* top = new QHBoxLayout;
  top->addWidget(picture);
  top->addLayout(fields, 1);

  auto* cancelButton = new QPushButton(QStringLiteral("Cancel Model..."), this);
  setControlId(cancelButton, cancelModelId);
  // Push buttons in a QDialog are auto-default, so Enter would press this one while it has the
  // focus; this leaves Enter to Hide.
  cancelButton->setAutoDefault(false);
  connect(cancelButton, &QPushButton::clicked, this, [this] { cancelModel(); });
  auto* hideButton = new QPushButton(QStringLiteral("&Hide"), this);
  setControlId(hideButton, hideId);
  hideButton->setDefault(true);
  connect(hideButton, &QPushButton::clicked, this, [this] { reject(); });
  auto* buttons = new QHBoxLayout;
  buttons->addWidget(percentText, 1);
  buttons->addWidget(cancelButton);
  buttons->addWidget(hideButton);

  auto* layout = new QVBoxLayout(this);
  layout->addLayout(top);
  layout->addWidget(bar);
  layout->addLayout(buttons);
  setMinimumWidth(420);
}

void slicerServerDlg_t::bindMessages() {
  messageMap_t& map = target->messages();
  map.bind(qvplatform::WM_TIMER, [this](uintptr_t id, intptr_t) {
    if (id == progressTimer) onTimer();
  });
  map.bind(slicerLoadedMessage, [this](uintptr_t, intptr_t) { onJobLoaded(); });
  map.bind(slicerLoadErrorMessage, [this](uintptr_t, intptr_t) { onLoadError(); });
  map.bind(slicerLoadAbortedMessage, [this](uintptr_t, intptr_t) { onLoadAborted(); });
  // A build message carries the address of its build thread in the first parameter. It may be
  // handled after that build has left the lists, so handlers that read from the build ask isListed
  // first.
  const auto buildOf = [](uintptr_t wParam) { return reinterpret_cast<qvBuildModelThread_t*>(wParam); };
  map.bind(buildCompletedMessage, [this, buildOf](uintptr_t w, intptr_t) { onBuildCompleted(buildOf(w)); });
  map.bind(buildCancelledMessage, [this, buildOf](uintptr_t w, intptr_t) { onBuildCancelled(buildOf(w)); });
  map.bind(buildFailedMessage, [this, buildOf](uintptr_t w, intptr_t) { onBuildFailed(buildOf(w)); });
  map.bind(buildStatusMessage, [this, buildOf](uintptr_t w, intptr_t) { onBuildProgress(buildOf(w)); });
  map.bind(statusProgramMessage, [this](uintptr_t, intptr_t) { putAway(); });
  map.bind(cachedLayersMessage, [this, buildOf](uintptr_t w, intptr_t) { onEstimateWanted(buildOf(w)); });
  map.bind(estimateUpdatedMessage, [this](uintptr_t, intptr_t) { onEstimateReady(); });
}

void slicerServerDlg_t::initDialog() {
  if (setup.builds != nullptr) setup.builds->setMainWindow(target.get());
  if (setup.resources != nullptr) icon = setup.resources->loadIcon(slicerIconNumber);
  setWindowIcon(icon);
  if (setup.tray != nullptr) {
    setup.tray->onDoubleClick([this] { toggleFromTray(); });
    setup.tray->onRightClick([this](const QPoint& where) {
      // The menu is made at the first right click and reused afterwards.
      if (!menu) {
        menu = new QMenu(this);
        QAction* open = menu->addAction(QString::fromStdWString(text(slicerOpenText)));
        open->setData(openCommandId);
        connect(open, &QAction::triggered, this, [this] { openFromTray(); });
      }
      menu->popup(where);
    });
    // Two flags are kept: trayIconAdded means that the icon has to be removed again, trayShown
    // that a hidden window can be brought back through it.
    trayShown = setup.tray->show(icon, QString());
    trayIconAdded = true;
    setTip(text(slicerPreparingText));
  }
  if (loader) loader->start(parsed.jobPath);
  timerRunning = target->setTimer(progressTimer, 100);
  // The first tick is run by hand, so that the percentage label loses its placeholder before
  // runModal shows the window.
  onTimer();
}

int slicerServerDlg_t::runModal() {
  if (failed) return 0;
  initDialog();
  if (visibleWanted) show();
  // If the dialog has already ended, finished() has been emitted before the connection below, and
  // the loop would never quit.
  if (!ended) {
    // QDialog::exec() would return as soon as the window is hidden; with a loop of its own the
    // dialog can be hidden while the job goes on.
    QEventLoop loop;
    connect(this, &QDialog::finished, &loop, &QEventLoop::quit);
    loop.exec();
  }
  return result();
}

void slicerServerDlg_t::setVisible(bool visible) {
  // Quiet: nothing may show the window.
  if (visible && !visibleWanted) return;
  QDialog::setVisible(visible);
}

// Esc arrives here as well; QDialog's own version would end the dialog while the job is still
// running.
void slicerServerDlg_t::reject() { putAway(); }

void slicerServerDlg_t::closeEvent(QCloseEvent* event) {
  event->ignore();
  putAway();
}

void slicerServerDlg_t::changeEvent(QEvent* event) {
  QDialog::changeEvent(event);
  if (event->type() == QEvent::WindowStateChange && (windowState() & Qt::WindowMinimized) && trayShown) {
    // The minimised state is cleared before hiding, so that the window does not come back
    // minimised when it is opened from the icon.
    setWindowState(windowState() & ~Qt::WindowMinimized);
    hideWindow();
  }
}

void slicerServerDlg_t::hideWindow() { QDialog::setVisible(false); }

void slicerServerDlg_t::putAway() {
  // Without a notification area a hidden window could never come back: it is minimised.
  if (trayShown || !visibleWanted) {
    hideWindow();
    return;
  }
  showMinimized();
}

void slicerServerDlg_t::toggleFromTray() {
  if (isVisible() && isActiveWindow()) {
    hideWindow();
    return;
  }
  openFromTray();
}

void slicerServerDlg_t::openFromTray() {
  // Lifts the block in setVisible, so that a quiet run can be opened from its icon. parsed.quiet
  // stays set, so load and build errors still raise no box.
  visibleWanted = true;
  bringWindowToFront(this);
}

void slicerServerDlg_t::showPicture(const QPixmap& shown) {
  if (shown.isNull()) return;
  // Larger pictures shrink in proportion, 200 by 100 to 96 by 48; smaller ones keep their size.
  picture->setPixmap(shown.width() > slicerPictureSide || shown.height() > slicerPictureSide
                         ? shown.scaled(slicerPictureSide, slicerPictureSide, Qt::KeepAspectRatio,
                                        Qt::SmoothTransformation)
                         : shown);
}

void slicerServerDlg_t::setBar(int percent) {
  // QProgressBar ignores a value outside its range, so the value is clamped to move the bar to its
  // limit instead.
  bar->setValue(std::clamp(percent, 0, 100));
  percentText->setText(QString::number(percent) + QStringLiteral("% ") +
                       QString::fromStdWString(text(slicerCompletedText)));
}

void slicerServerDlg_t::setStatusLine(const std::wstring& line) { statusText->setText(QString::fromStdWString(line)); }

void slicerServerDlg_t::setTip(const std::wstring& line) {
  if (!trayIconAdded || setup.tray == nullptr) return;
  setup.tray->setTip(QString::fromStdWString(slicerServerTip(text(slicerTipPrefixText), jobTitle, line)));
}

void slicerServerDlg_t::stopTimer() {
  // Handlers call this before end() calls it again; the flag turns the repeats into no-ops.
  if (!timerRunning) return;
  timerRunning = false;
  if (target) target->killTimer(progressTimer);
}

void slicerServerDlg_t::end() {
  stopTimer();
  // Set before done(), which emits finished() and so releases the loop in runModal.
  ended = true;
  done(0);
}

// Ticks serve two stages. While loading, the reader's percentage fills nine tenths of the bar, and
// the counter adds up to 5 once the reader stands at 99: 99 * 90 / 100 is 89, plus 50 / 10 gives
// 94. After the load the counter is lifted to at least 50 and creeps up to 90, so the bar moves
// from 95 to 99 and waits there for the build's first report.
void slicerServerDlg_t::onTimer() {
  if (loader) {
    const int percent = loader->getProgress().percent;
    if (percent == 99 && animation < 50) ++animation;
    setBar(animation / 10 + percent * 90 / 100);
    if (!previewShown) {
      if (loader->hasPreview()) {
        // Set before decoding, so that a preview that cannot be decoded is not tried again at
        // every tick.
        previewShown = true;
        previewBitmap_t decoded;
        if (loadPreviewBitmap(loader->preview(), decoded)) showPicture(QPixmap::fromImage(toQImage(decoded)));
      } else if (percent > 0) {
        // Progress without a preview is taken to mean that the job has none, and the default
        // picture is settled on.
        previewShown = true;
        if (setup.resources != nullptr) showPicture(setup.resources->loadBitmap(slicerDefaultPicture));
      }
    }
    return;
  }
  animation = std::max(std::min(animation + 1, 90), 50);
  setBar(animation / 10 + 90);
}

void slicerServerDlg_t::onJobLoaded() {
  // A last tick while the loader still exists picks up a preview that arrived since the previous
  // one.
  onTimer();
  // A small job is read before its reader reports any progress: it counts as read whole.
  if (!previewShown && setup.resources != nullptr) {
    previewShown = true;
    showPicture(setup.resources->loadBitmap(slicerDefaultPicture));
  }
  setStatusLine(text(slicerConnectingText));
  setBar(95);
  if (loader) {
    // The thread may still be finishing when its message is handled, so it is waited for before
    // the object goes. The empty pointer then switches onTimer and cancelModel to the build stage.
    loader->wait();
    loader.reset();
  }
  // The request is replaced only now that no loader holds its address.
  request = documentJob(request, setup.slicingConfig, request);
  buildEnvironment_t environment = setup.buildEnvironment ? setup.buildEnvironment() : buildEnvironment_t();
  // Directs the build's messages to this dialog, where bindMessages has tied them to the handlers.
  environment.sink = target.get();
  if (setup.builds != nullptr) setup.builds->startBuild(request, std::move(environment));
  log.log(L"QVM has been loaded -> Starting to slice.");
  log.status(slicerServerStatus, statusText->text().toStdWString());
}

void slicerServerDlg_t::onBuildProgress(qvBuildModelThread_t* build) {
  if (!buildProgressSeen) {
    // From the first report on the build's own percentage drives the bar; a timer still running
    // would overwrite it with the counter's value.
    stopTimer();
    buildProgressSeen = true;
  }
  if (setup.builds == nullptr || build == nullptr || !setup.builds->isListed(build)) return;
  const std::wstring status = build->getStatusText();
  const int percent = build->progressPercent();
  setStatusLine(status);
  setBar(percent);
  setTip(std::to_wstring(percent) + L"% " + text(slicerCompletedText));
  log.status(build->isStatusProgramShown() ? slicerServerOk : slicerServerStatus, status);
}

void slicerServerDlg_t::onBuildCompleted(qvBuildModelThread_t* build) {
  stopTimer();
  if (setup.builds != nullptr) setup.builds->removeBuild(build);
  log.log(L"Slicing completed.");
  log.status(slicerServerOk, text(slicerCompletedJobText));
  end();
}

void slicerServerDlg_t::onBuildCancelled(qvBuildModelThread_t* build) {
  stopTimer();
  if (setup.builds != nullptr) setup.builds->removeBuild(build);
  log.logError(L"Slicing has been cancelled.");
  end();
}

void slicerServerDlg_t::onBuildFailed(qvBuildModelThread_t* build) {
  stopTimer();
  if (setup.builds != nullptr && setup.builds->isListed(build)) {
    // The text is read while the build is still listed; the pointer is not used again after the
    // build has been handed back to the lists.
    log.logError(build->getErrorText());
    // Quiet runs unattended: nobody would close the box.
    if (parsed.quiet)
      setup.builds->removeBuild(build);
    else
      setup.builds->reportBuildFailure(build);
  }
  end();
}

// The loader is not released here: its error text is read first, and the destructor waits for the
// thread.
void slicerServerDlg_t::onLoadError() {
  stopTimer();
  const std::wstring problem = loader ? loader->errorText() : std::wstring();
  log.logError(L"File load error: " + problem);
  if (!parsed.quiet) showMessage(problem, MB_ICONSTOP);
  end();
}

void slicerServerDlg_t::onLoadAborted() {
  stopTimer();
  log.logError(L"File loading has been aborted.");
  end();
}

void slicerServerDlg_t::onEstimateWanted(qvBuildModelThread_t* build) {
  // The latest build to ask receives the figures, but an estimator already started is kept and no
  // second one is made.
  estimateTarget = build;
  if (estimator != nullptr || setup.builds == nullptr) return;
  buildEnvironment_t environment = setup.buildEnvironment ? setup.buildEnvironment() : buildEnvironment_t();
  std::unique_ptr<qvBuildTimeEstimator_t> made =
      setup.makeEstimator ? setup.makeEstimator(target.get(), request, environment)
                          : std::make_unique<qvBuildTimeEstimator_t>(target.get(), request, environment);
  // Ownership moves into start(), and the pointer kept here does not own the estimator, hence the
  // isListedEstimate test in the destructor.
  if (made) estimator = qvBuildTimeEstimator_t::start(std::move(made), *setup.builds);
}

void slicerServerDlg_t::onEstimateReady() {
  if (estimator == nullptr || estimateTarget == nullptr || setup.builds == nullptr ||
      !setup.builds->isListed(estimateTarget))
    return;
  estimateTarget->reportTimeEstimate(estimator->getEstimate(), estimator->getProgress());
}

void slicerServerDlg_t::cancelModel() {
  if (showMessage(text(slicerCancelQuestion), MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2) != IDYES) return;
  log.logError(L"User pressed cancel model.");
  hideWindow();
  if (trayIconAdded && setup.tray != nullptr) {
    setup.tray->remove();
    // Cleared together with the icon, so that the destructor does not remove it a second time and
    // setTip does nothing.
    trayIconAdded = false;
  }
  if (loader) {
    // The dialog ends without waiting for the reader; the destructor does the waiting.
    if (loader->isRunning()) loader->abort();
    end();
    return;
  }
  if (setup.builds != nullptr) {
    const std::vector<qvBuildModelThread_t*> running = setup.builds->getBuildList();
    // There is no end() in this stage: the dialog stays alive, hidden, until the build's cancelled
    // message reaches onBuildCancelled, which takes the build off the lists and ends the dialog.
    if (!running.empty()) running.front()->cancel();
  }
}
