/*
 * Lets the user choose a printer and options for a build while a machine search and a time
 * estimate run alongside. A timer tick drives the dialog: it turns search results into rows,
 * carries out a requested refresh, selects the machine that is free soonest once the search has
 * ended, and retries an estimate that had to wait. Button handlers often just set a flag for the
 * next tick. The list and the vector rows hold the same machines in the same order, so one index
 * serves both. onOK() stores the machine and the options before it accepts.
 */
#include "buildDialog.h"

#include <QApplication>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLayout>
#include <QHeaderView>
#include <QVBoxLayout>
#include <ctime>

#include "buildModelCommand.h"
#include "dateTimeTexts.h"
#include "machineServices.h"
#include "messageBox.h"
#include "windowHelpers.h"
#include "zsLayerCount.h"

namespace {

// Numbers of the texts of dialog 155.
constexpr int buildDlgDraftQuestion = 138;
constexpr int buildDlgNoZFoldQuestion = 145;
constexpr int buildDlgMachineNameText = 60453;
constexpr int buildDlgFreeAtText = 60454;
constexpr int buildDlgComputerText = 60455;
constexpr int buildDlgSelectPrinterText = 60456;
constexpr int buildDlgLocalText = 60457;
constexpr int buildDlgSearchingText = 60458;
constexpr int buildDlgYesText = 60459;
constexpr int buildDlgNoText = 60460;
constexpr int buildDlgPartialText = 60461;
constexpr int buildDlgEnoughKitText = 60462;
constexpr int buildDlgFreeText = 60464;
constexpr unsigned buildDlgQuestionBox = MB_YESNO | MB_ICONQUESTION;

// An id of 0 marks a fixed caption, which gets no control id.
QLabel* buildDlgLabel(QWidget* parent, int id, const QString& shown = QString()) {
  auto* label = new QLabel(shown, parent);
  if (id != 0) setControlId(label, id);
  return label;
}

QCheckBox* buildDlgCheck(QWidget* parent, int id, const QString& shown) {
  auto* box = new QCheckBox(shown, parent);
  setControlId(box, id);
  return box;
}

QPushButton* buildDlgButton(QWidget* parent, int id, const QString& shown) {
  auto* button = new QPushButton(shown, parent);
  setControlId(button, id);
  // A focused push button that is auto-default would take over the Enter key; without it Enter
  // stays with OK, the button made default in buildWindow().
  button->setAutoDefault(false);
  return button;
}

}  // namespace

// The common part of the two constructors below, which need the labels and the finder ready. Base
// classes are initialised before members, so setup.estimate is handed on before setup is moved
// from. The launcher set here lets onDetails() call it without a check.
qvBuildDialog_t::qvBuildDialog_t(estimateDocument_t* given, buildDialogSetup_t setup, QWidget* parent)
    : timeEstSupportedDialog_t(idd, setup.estimate, parent), dialogSetup(std::move(setup)), document(given) {
  if (!dialogSetup.launchStatus)
    dialogSetup.launchStatus = [](const machineHostIDname_t& machine) { launchStatusProgram(machine, L""); };
  buildWindow();
}

qvBuildDialog_t::qvBuildDialog_t(estimateDocument_t& given, buildDialogSetup_t setup, QWidget* parent)
    : qvBuildDialog_t(&given, std::move(setup), parent) {
  layers = std::to_wstring(document->layerCount());
  // The models do not change while the dialog is open: read once rather than for every row.
  materialUse = document->estimateMaterialUse();
  layersLabel->setText(QString::fromStdWString(layers));
  // The search starts before initDialog() sets the timer; what it finds until then stays in the
  // finder for the first tick.
  finder->start();
}

// With a null document no estimate is started and the roll column stays empty.
qvBuildDialog_t::qvBuildDialog_t(const std::wstring& zsPath, buildDialogSetup_t setup, QWidget* parent)
    : qvBuildDialog_t(static_cast<estimateDocument_t*>(nullptr), std::move(setup), parent) {
  layers = zsLayerCountText(zsPath);
  layersLabel->setText(QString::fromStdWString(layers));
  finder->start();
}

qvBuildDialog_t::~qvBuildDialog_t() {
  // The check keeps the clean-up from running twice. The qualified name says plainly which version
  // runs, since a destructor does not dispatch to a derived class.
  if (!isDestroyed()) qvBuildDialog_t::onDestroy();
}

void qvBuildDialog_t::buildWindow() {
  setWindowTitle(QStringLiteral("Build Model"));
  list = new reportList_t(this);
  setControlId(list, listId);
  list->setMinimumSize(520, 160);
  connect(list, &QTreeWidget::itemSelectionChanged, this, [this] { onSelectionChanged(); });
  // A double click goes through the same checks and questions as the OK button.
  connect(list, &QTreeWidget::itemDoubleClicked, this, [this] { onOK(); });

  layersLabel = buildDlgLabel(this, layersId);
  estimateLabel = buildDlgLabel(this, estimateId, QString::fromStdWString(text));
  rollLabel = buildDlgLabel(this, rollId);
  searchLabel = buildDlgLabel(this, searchStatusId);
  auto* results = new QGridLayout;
  results->addWidget(buildDlgLabel(this, 0, QStringLiteral("Total Number Of Layers:")), 0, 0);
  results->addWidget(layersLabel, 0, 1);
  results->addWidget(buildDlgLabel(this, 0, QStringLiteral("Estimated Build Time:")), 1, 0);
  results->addWidget(estimateLabel, 1, 1);
  results->addWidget(buildDlgLabel(this, 0, QStringLiteral("Roll Sufficient For Build:")), 2, 0);
  results->addWidget(rollLabel, 2, 1);
  results->setColumnStretch(1, 1);

  buildToFileBox = buildDlgCheck(this, buildToFileId, QStringLiteral("Build To File"));
  draftBox = buildDlgCheck(this, draftId, QStringLiteral("Draft Build"));
  noZFoldBox = buildDlgCheck(this, noZFoldId, QStringLiteral("No Z-Fold"));
  pseudoDraftBox = buildDlgCheck(this, pseudoDraftId, QStringLiteral("Pseudo Draft"));
  newAgBox = buildDlgCheck(this, newAgId, QStringLiteral("New AG Algorithm"));
  // The boxes are made in any case because onOK() reads them whether they are shown or not;
  // initDialog() shows them when the service flag is set.
  for (QCheckBox* hidden : {buildToFileBox, pseudoDraftBox, newAgBox}) hidden->setVisible(false);
  connect(buildToFileBox, &QCheckBox::clicked, this, [this] { onBuildToFile(); });
  // clicked is emitted for the user's action only, so setting a box from code would not restart
  // the estimate.
  connect(draftBox, &QCheckBox::clicked, this, [this] { restartEstimate(); });
  connect(noZFoldBox, &QCheckBox::clicked, this, [this] { restartEstimate(); });
  auto* options = new QHBoxLayout;
  for (QCheckBox* box : {draftBox, noZFoldBox, buildToFileBox, pseudoDraftBox, newAgBox}) options->addWidget(box);
  options->addStretch(1);

  detailsButton = buildDlgButton(this, detailsId, QStringLiteral("Details..."));
  refreshButton = buildDlgButton(this, refreshId, QStringLiteral("Refresh"));
  auto* networkButton = buildDlgButton(this, networkOptionsId, QStringLiteral("Network Options..."));
  connect(detailsButton, &QPushButton::clicked, this, [this] { onDetails(); });
  connect(refreshButton, &QPushButton::clicked, this, [this] { onRefresh(); });
  connect(networkButton, &QPushButton::clicked, this, [this] { onNetworkOptions(); });
  okButton = buildDlgButton(this, IDOK, QStringLiteral("OK"));
  okButton->setDefault(true);
  connect(okButton, &QPushButton::clicked, this, [this] { onOK(); });
  auto* cancelButton = buildDlgButton(this, IDCANCEL, QStringLiteral("Cancel"));
  connect(cancelButton, &QPushButton::clicked, this, [this] { reject(); });
  auto* listButtons = new QHBoxLayout;
  listButtons->addWidget(searchLabel, 1);
  listButtons->addWidget(detailsButton);
  listButtons->addWidget(refreshButton);
  listButtons->addWidget(networkButton);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  buttons->addWidget(okButton);
  buttons->addWidget(cancelButton);

  auto* layout = new QVBoxLayout(this);
  layout->addWidget(buildDlgLabel(this, 0, QStringLiteral("Select the 3D printer for the build:")));
  layout->addWidget(list, 1);
  layout->addLayout(listButtons);
  layout->addLayout(results);
  layout->addLayout(options);
  layout->addLayout(buttons);
}

void qvBuildDialog_t::initDialog() {
  timeEstSupportedDialog_t::initDialog();
  makeItemBold(this, layersId, boldFont);
  for (const int id : {layersId, estimateId, rollId, searchStatusId})
    if (QWidget* control = findControl(this, id)) control->setFont(boldFont);
  list->setHeaderLabels({QString::fromStdWString(string(buildDlgMachineNameText)),
                         QString::fromStdWString(string(buildDlgFreeAtText)),
                         QString::fromStdWString(string(buildDlgEnoughKitText)),
                         QString::fromStdWString(string(buildDlgComputerText))});
  // The columns share the list's width as the window first shows it.
  resize(sizeHint());
  // Forces the layout to be worked out now; without it list->width() below could still be a width
  // from before the resize.
  layout()->activate();
  // The frame and 20 pixels are taken off and the rest is split into twelfths, shared out 4:3:3:2.
  // A list 520 wide with a frame of 1 gives 498 / 12 = 41, so the columns get 164, 123, 123 and
  // 82.
  const int w = (list->width() - 2 * list->frameWidth() - 20) / 12;
  const int widths[] = {4 * w, 3 * w, 3 * w, 2 * w};
  for (int column = 0; column < 4; ++column) list->setColumnWidth(column, widths[column]);
  // Without a document the box stays disabled, even when the service flag makes it visible below.
  if (document == nullptr) buildToFileBox->setEnabled(false);
  messageTarget().setTimer(listTimer, listTimerMs);
  if (dialogSetup.serviceFlag)
    for (QCheckBox* shown : {buildToFileBox, pseudoDraftBox, newAgBox}) shown->setVisible(true);
}

int qvBuildDialog_t::doModal() {
  initDialog();
  exec();
  // Any end other than accept() counts as IDCANCEL, closing the window included.
  return result() == QDialog::Accepted ? IDOK : IDCANCEL;
}

void qvBuildDialog_t::onTimer(uintptr_t id) {
  // Other timer ids are passed to the base class, whose own timers would otherwise go unanswered.
  if (id == listTimer)
    tick();
  else
    timeEstSupportedDialog_t::onTimer(id);
}

int qvBuildDialog_t::selectedRow() const {
  const QList<QTreeWidgetItem*> selected = list->selectedItems();
  // The items are all top-level, which is what makes this position usable as an index into rows.
  return selected.isEmpty() ? -1 : list->indexOfTopLevelItem(selected.front());
}

std::wstring qvBuildDialog_t::rollText(const machineHostIDname_t& machine) const {
  if (document == nullptr) return {};
  // Exactly 0 left gives No, and an amount equal to the need is not enough for Yes: with a use of
  // 30, 50 left gives Yes, 30 Partial and 0 No.
  if (machine.mediaLeftAfterQueue == 0) return string(buildDlgNoText);
  if (machine.mediaLeftAfterQueue - materialUse > 0) return string(buildDlgYesText);
  return string(buildDlgPartialText);
}

void qvBuildDialog_t::appendRow(const machineHostIDname_t& machine) {
  const int row = static_cast<int>(rows.size());
  rows.push_back(machine);
  const std::wstring freeAt =
      machine.queueTime != 0 ? formatTimeStamp(std::time(nullptr) + machine.queueTime, false) : string(buildDlgFreeText);
  // Giving the list as parent appends the item and hands over its ownership; appending in step
  // with rows keeps the two indexes equal.
  auto* item = new QTreeWidgetItem(list);
  item->setText(0, QString::fromStdWString(machine.machineName));
  item->setText(1, QString::fromStdWString(freeAt));
  item->setText(2, QString::fromStdWString(rollText(machine)));
  item->setText(3, QString::fromStdWString(machine.isThisComputer() ? string(buildDlgLocalText) : machine.hostName));
  // The first row is taken without a comparison, as bestIndex may be -1 after a refresh and must
  // not be used as an index then. Equal queue times keep the earlier row: for 600, 0 and 0 the
  // best index is 1.
  if (row == 0 || machine.queueTime < rows[static_cast<size_t>(bestIndex)].queueTime) bestIndex = row;
}

void qvBuildDialog_t::tick() {
  // Comes before the build-to-file return, so a waiting estimate is still started in that mode,
  // where the list is left as it is.
  if (estimateRestartPending) restartEstimate();
  if (buildToFile) return;
  const std::vector<machineHostIDname_t> found = finder->getResults();
  // A search started again may hold fewer results than rows until the next refresh.
  while (rows.size() < found.size()) appendRow(found[rows.size()]);
  // While a search runs neither of the other branches is reached, so a refresh asked for meanwhile
  // waits until that search has finished.
  if (!finder->isFinished()) {
    finder->collectResults(false);
  } else if (refreshRequested) {
    refreshRequested = false;
    bestIndex = -1;
    // Reset before the list is cleared: a selection signal sent by clear() then finds row -1
    // already recorded, and onSelectionChanged() returns without starting an estimate.
    lastSelected = -1;
    rows.clear();
    list->clear();
    firstSelectionDone = false;
    finder->start();
    // OK is refused from here until a row is selected or the new search has ended.
    readyToBuild = false;
  } else if (!firstSelectionDone) {
    // A row the user picked while the search was running is kept; the best one is selected only
    // when there is none.
    if (bestIndex >= 0 && selectedRow() < 0) {
      // Known before the list reports the change: the estimate below is the only one started.
      lastSelected = bestIndex;
      QWidget* focused = QApplication::focusWidget();
      list->setFocus();
      QTreeWidgetItem* best = list->topLevelItem(bestIndex);
      list->setCurrentItem(best);
      best->setSelected(true);
      // The focus goes back to the widget that had it, so the automatic selection does not
      // interrupt the user elsewhere in the dialog.
      if (focused != nullptr) focused->setFocus();
    }
    const int row = selectedRow();
    if (row >= 0) {
      roll = list->topLevelItem(row)->text(2).toStdWString();
      readyToBuild = true;
      updateControls();
    }
    firstSelectionDone = true;
    // Also set when the search found no machine; onOK() then still refuses, because no row is
    // selected.
    readyToBuild = true;
    restartEstimate();
  }
  // Asked again because the refresh branch above may just have restarted the search.
  if (finder->isFinished()) {
    setSearchStatus(L"");
  } else {
    const std::wstring host = finder->getSearchText();
    setSearchStatus(string(buildDlgSearchingText) + (host.empty() ? L"" : L" " + host) + L"...");
  }
  updateControls();
}

// Only stores the text; updateControls() puts it on the label.
void qvBuildDialog_t::setSearchStatus(const std::wstring& shown) { searchStatus = shown; }

void qvBuildDialog_t::updateControls() {
  rollLabel->setText(QString::fromStdWString(roll));
  searchLabel->setText(QString::fromStdWString(searchStatus));
  layersLabel->setText(QString::fromStdWString(layers));
}

void qvBuildDialog_t::onSelectionChanged() {
  const int row = selectedRow();
  if (row == lastSelected) return;
  lastSelected = row;
  if (row >= 0) {
    roll = list->topLevelItem(row)->text(2).toStdWString();
    readyToBuild = true;
    updateControls();
  }
  restartEstimate();
}

// Switching on stops the search and lets OK pass without a printer. Switching off requests a
// complete new search, as the stopped one may have left the list unfinished, and holds OK back
// until there is a choice again.
void qvBuildDialog_t::onBuildToFile() {
  buildToFile = buildToFileBox->isChecked();
  for (QWidget* control : std::initializer_list<QWidget*>{list, refreshButton, detailsButton})
    control->setEnabled(!buildToFile);
  if (buildToFile) {
    finder->requestStop();
    searchStatus.clear();
    readyToBuild = true;
    updateControls();
  } else {
    refreshRequested = true;
    readyToBuild = false;
  }
}

void qvBuildDialog_t::onDetails() {
  const int row = selectedRow();
  // With no row selected the launcher gets a default-constructed machine.
  dialogSetup.launchStatus(row >= 0 ? rows[static_cast<size_t>(row)] : machineHostIDname_t());
}

void qvBuildDialog_t::onNetworkOptions() {
  if (dialogSetup.showNetworkOptions) dialogSetup.showNetworkOptions();
  // Requested whether or not anything was changed; tick() starts the new search.
  refreshRequested = true;
}

void qvBuildDialog_t::onOK() {
  if (!readyToBuild) {
    showMessage(string(buildDlgSelectPrinterText), MB_ICONSTOP);
    return;
  }
  if (!buildToFile) {
    const int row = selectedRow();
    if (row < 0) {
      showMessage(string(buildDlgSelectPrinterText), MB_ICONSTOP);
      return;
    }
    chosen = rows[static_cast<size_t>(row)];
  }
  // The options are taken only once every question was answered Yes: a declined one leaves
  // the dialog open, and the boxes as they stand at the OK that ends it are what is built.
  if (draftBox->isChecked() && showMessage(string(buildDlgDraftQuestion), buildDlgQuestionBox) != IDYES) return;
  if (noZFoldBox->isChecked() && showMessage(string(buildDlgNoZFoldQuestion), buildDlgQuestionBox) != IDYES) return;
  draft = draftBox->isChecked();
  noZFold = noZFoldBox->isChecked();
  pseudoDraft = pseudoDraftBox->isChecked();
  newAgAlgorithm = newAgBox->isChecked();
  finder->requestStop();
  accept();
}

// Replaces the current estimate by one for the selected machine and boxes, without ever waiting
// for the old thread. If that still runs, it is cancelled and a flag is left for tick(), which
// calls again until the thread has ended; only then is the old estimate retired and the new one
// started.
void qvBuildDialog_t::restartEstimate() {
  estimateRestartPending = false;
  if (document == nullptr || isDestroyed()) return;
  // An empty list during a search means no machine is known yet. Once the search has ended without
  // a result, the estimate goes ahead with a default machine.
  if (rows.empty() && !finder->isFinished()) return;
  if (estimator != nullptr) {
    seconds = 0;
    refreshEstimateText();
    if (estimator->isThreadRunning()) {
      // No report of the old figures reaches the dialog once cancelled.
      if (!estimator->isCancelled()) estimator->cancel(false);
      estimateRestartPending = true;
      return;
    }
    retireEstimate();
  }
  // The selected machine is preferred, then the first in the list, then a default one.
  const int row = selectedRow();
  const machineHostIDname_t machine = row >= 0 ? rows[static_cast<size_t>(row)]
                                      : rows.empty() ? machineHostIDname_t()
                                                     : rows.front();
  // The configuration Build Model builds with for these choices.
  buildChoices_t choices;
  // Only the two boxes whose clicks restart the estimate are filled in; the other members of
  // choices keep their defaults.
  choices.draft = draftBox->isChecked();
  choices.noZFold = noZFoldBox->isChecked();
  startEstimate(document->modelsContainer(), buildConfiguration(applicationConfig(), choices), machine);
}

void qvBuildDialog_t::showEstimateText(const std::wstring& shown) {
  // The check lets a call made before buildWindow() has created the label do nothing.
  if (estimateLabel != nullptr) estimateLabel->setText(QString::fromStdWString(shown));
}

void qvBuildDialog_t::onDestroy() {
  // The timer goes first so that no further tick uses the finder while it shuts down. The stop is
  // requested before the base class cleans up, which gives the search that time to end by itself.
  messageTarget().killTimer(listTimer);
  finder->requestStop();
  timeEstSupportedDialog_t::onDestroy();
  // Stopped, the search ends at once: closing never waits on a host that does not answer.
  if (!finder->isFinished()) finder->stop();
}
