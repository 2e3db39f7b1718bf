/*
 * Shows a modal list of running builds that a timer keeps current, and lets the user change the
 * priority of the selected one or cancel it. The timer and both actions go through refresh, which
 * takes a new snapshot of the build list and rewrites the rows from it. Row number and snapshot
 * index are the same, which is how a selection leads back to its build. The builds are only
 * pointed to here, not owned. The columns, the priority names and the timer come from initDialog,
 * which doModal calls before showing the dialog.
 */
#include "buildManagerDlg.h"

#include <QHBoxLayout>
#include <QLayout>
#include <QVBoxLayout>

#include "fileUtilities.h"
#include "messageBox.h"
#include "windowHelpers.h"

namespace {

// Numbers of the texts of dialog 157.
constexpr int buildMgrMachineNameText = 60453;
constexpr int buildMgrModelNameText = 60475;
constexpr int buildMgrStatusText = 60476;
constexpr int buildMgrCancellingText = 60478;
constexpr int buildMgrCancelQuestion = 60482;
constexpr int buildMgrNormalText = 60483;
constexpr int buildMgrLowText = 60484;
constexpr int buildMgrPriorityText = 60485;
constexpr int buildMgrHighText = 60486;
constexpr unsigned buildMgrCancelBox = MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2;

}  // namespace

buildManagerDlg_t::buildManagerDlg_t(std::function<std::vector<qvBuildModelThread_t*>()> buildListOf,
                                     const resourceLibrary_t& given, QWidget* parent)
    : QDialog(parent), listBuilds(std::move(buildListOf)), resources(given) {
  setControlId(this, idd);
  setWindowTitle(QStringLiteral("Build Manager"));
  list = new reportList_t(this);
  setControlId(list, listId);
  list->setMinimumSize(560, 140);
  connect(list, &QTreeWidget::itemSelectionChanged, this, [this] { onListClicked(); });
  combo = new QComboBox(this);
  setControlId(combo, priorityId);
  // Qt sends activated only for the user's own choice, so the setCurrentIndex in onListClicked
  // does not come back as a priority change.
  connect(combo, &QComboBox::activated, this, [this] { onPriorityChanged(); });
  cancel = new QPushButton(QStringLiteral("Cancel Selected Build..."), this);
  setControlId(cancel, cancelBuildId);
  // Push buttons in a dialog are auto-default, so Enter would press this one while it has the
  // focus.
  cancel->setAutoDefault(false);
  connect(cancel, &QPushButton::clicked, this, [this] { onCancelBuild(); });
  auto* close = new QPushButton(QStringLiteral("Close"), this);
  setControlId(close, IDOK);
  close->setDefault(true);
  connect(close, &QPushButton::clicked, this, [this] { accept(); });
  auto* controls = new QHBoxLayout;
  controls->addWidget(new QLabel(QStringLiteral("Priority:"), this));
  controls->addWidget(combo);
  controls->addWidget(cancel);
  controls->addStretch(1);
  controls->addWidget(close);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(list, 1);
  layout->addLayout(controls);
  target = std::make_unique<qtMessageTarget_t>(this);
  target->messages().bind(qvplatform::WM_TIMER, [this](uintptr_t id, intptr_t) {
    if (id == refreshTimer) refresh();
  });
}

buildManagerDlg_t::~buildManagerDlg_t() { target->killTimer(refreshTimer); }

// accept and reject both end in done, so the timer stops on either way out.
void buildManagerDlg_t::done(int result) {
  target->killTimer(refreshTimer);
  QDialog::done(result);
}

void buildManagerDlg_t::initDialog() {
  // The columns share the list's width as the window first shows it.
  resize(sizeHint());
  layout()->activate();
  // Five shares for four columns, the status taking two: a list 560 wide with a frame of 1 gives w
  // = 111 and widths 111, 222, 111, 111.
  const int w = (list->width() - 2 * list->frameWidth()) / 5;
  list->setHeaderLabels({QString::fromStdWString(string(buildMgrModelNameText)),
                         QString::fromStdWString(string(buildMgrStatusText)),
                         QString::fromStdWString(string(buildMgrMachineNameText)),
                         QString::fromStdWString(string(buildMgrPriorityText))});
  const int widths[] = {w, 2 * w, w, w};
  for (int column = 0; column < 4; ++column) list->setColumnWidth(column, widths[column]);
  cancel->setEnabled(false);
  combo->setEnabled(false);
  // In this order the index is the build's priority.
  for (const int number : {buildMgrHighText, buildMgrNormalText, buildMgrLowText})
    combo->addItem(QString::fromStdWString(string(number)));
  target->setTimer(refreshTimer, refreshTimerMs);
  // Must follow the filling of the combo, because the priority column takes its texts from the
  // combo's items.
  refresh();
}

int buildManagerDlg_t::doModal() {
  initDialog();
  exec();
  // Leaving by Escape gives Rejected, which becomes IDCANCEL.
  return result() == QDialog::Accepted ? IDOK : IDCANCEL;
}

int buildManagerDlg_t::selectedRow() const {
  const QList<QTreeWidgetItem*> selected = list->selectedItems();
  return selected.isEmpty() ? -1 : list->indexOfTopLevelItem(selected.front());
}

qvBuildModelThread_t* buildManagerDlg_t::selectedBuild() const {
  const int row = selectedRow();
  return row >= 0 && row < static_cast<int>(builds.size()) ? builds[static_cast<size_t>(row)] : nullptr;
}

void buildManagerDlg_t::refresh() {
  builds = listBuilds ? listBuilds() : std::vector<qvBuildModelThread_t*>();
  for (size_t i = 0; i < builds.size(); ++i) {
    qvBuildModelThread_t* build = builds[i];
    const int row = static_cast<int>(i);
    setListItemText(list, row, getFileTitle(build->request.jobName));
    // A cancelled build keeps its row for as long as the application lists it, with the cancelling
    // text in place of its own status.
    setListSubItemText(list, row, 1, build->isCancelled() ? string(buildMgrCancellingText) : build->getStatusText());
    setListSubItemText(list, row, 3, combo->itemText(build->priorityLevel()).toStdWString());
  }
  // Drops rows left over from a longer snapshot: after 3 builds, a list of 1 cuts from row 1, and
  // an empty one from row 0.
  deleteListItemsFrom(list, static_cast<int>(builds.size()));
}

void buildManagerDlg_t::onListClicked() {
  qvBuildModelThread_t* build = selectedBuild();
  cancel->setEnabled(build != nullptr);
  combo->setEnabled(build != nullptr);
  // The priority level serves directly as the index: 0 high, 1 normal, 2 low.
  if (build != nullptr) combo->setCurrentIndex(build->priorityLevel());
}

void buildManagerDlg_t::onCancelBuild() {
  qvBuildModelThread_t* build = selectedBuild();
  if (build == nullptr) return;
  // No is the default button, and any answer but Yes leaves the build running.
  if (showMessage(string(buildMgrCancelQuestion), buildMgrCancelBox) != IDYES) return;
  build->cancel();
  refresh();
}

void buildManagerDlg_t::onPriorityChanged() {
  qvBuildModelThread_t* build = selectedBuild();
  if (build == nullptr) return;
  build->setPriority(combo->currentIndex());
  refresh();
}
