/*
 * Shows the selected printer's queue as a list and turns a row's pop-up menu into requests to that
 * printer. refill copies the queue from the device and rebuilds the rows, carrying a time and a
 * roll figure from one job to the next; updateActiveRow refreshes just the first row from the
 * machine status. A right click stores a copy of the clicked job, and onCommand checks that copy
 * before it sends a request. Cancelling goes through a separate dialog and acts on the first job.
 * Row numbers double as indexes into the copied queue, so the two must stay in step.
 */
#include "queueStatusDlg.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QMenu>
#include <QMouseEvent>
#include <QPushButton>
#include <QVBoxLayout>

#include "dateTimeTexts.h"
#include "machineRecords.h"
#include "messageBox.h"
#include "qvmClientDev.h"
#include "qvmClientManager.h"
#include "resourceLibrary.h"
#include "statusTexts.h"
#include "systemInfo.h"
#include "toolBarImages.h"

using namespace statusres;

namespace {

constexpr int kColumnCount = 8;
// Twenty-fifths of the list's width.
constexpr int columnShares[kColumnCount] = {1, 5, 2, 3, 4, 3, 3, 4};
// In column order, like the shares above; 0 marks the column headed "#", which has no resource
// text.
constexpr int columnHeadings[kColumnCount] = {0, strModelName, strOwner, strStartDate,
                                             strStartEndTime, strLayers, strStatus, strRollSufficient};

bool isPaused(const fileSendParams_t& job) { return job.pauseTime != 0; }
bool hasDataError(const fileSendParams_t& job) { return job.holdRequest != 0; }
bool isWaiting(const fileSendParams_t& job) { return job.waiting != 0; }

}  // namespace

// The folder goes first, so that a dot in a folder name cannot cut the result: "jobs.old/part"
// gives "part". Only the last extension is dropped, so "gear.v2.stl" gives "gear.v2".
std::wstring jobModelName(const fileSendParams_t& job) {
  std::wstring name = job.sourceModelFile.empty() ? job.jobFilePath : job.sourceModelFile;
  const size_t slash = name.find_last_of(L"\\/");
  if (slash != std::wstring::npos) name.erase(0, slash + 1);
  const size_t dot = name.rfind(L'.');
  if (dot != std::wstring::npos) name.resize(dot);
  const size_t mark = name.find(L"_tempQVMfile");
  if (mark != std::wstring::npos) name.resize(mark);
  return name;
}

queueListCtrl_t::queueListCtrl_t(qvmClientManager_t* manager, const resourceLibrary_t* resources,
                                 QWidget* parent)
    : reportList_t(parent), manager(manager), resources(resources) {
  setSelectionMode(QAbstractItemView::SingleSelection);
  // A stretched last section would take the leftover width and override its share.
  header()->setStretchLastSection(false);
  setUpColumns();
}

std::wstring queueListCtrl_t::text(int number) const {
  return resources != nullptr ? resources->loadString(number) : std::wstring();
}

qvmClientDev_t* queueListCtrl_t::device() const {
  return manager != nullptr ? manager->getSelected() : nullptr;
}

void queueListCtrl_t::setUpColumns() {
  QStringList headings;
  for (int number : columnHeadings)
    headings << (number == 0 ? QStringLiteral("#") : QString::fromStdWString(text(number)));
  setColumnCount(kColumnCount);
  setHeaderLabels(headings);
  fitColumns();
}

void queueListCtrl_t::fitColumns() {
  const int width = viewport()->width();
  // The shares add up to 25: in a list 500 pixels wide the number column gets 20 and the model
  // column 100. Integer division rounds down, so the columns never exceed the viewport.
  for (int column = 0; column < kColumnCount; ++column)
    setColumnWidth(column, width * columnShares[column] / 25);
}

void queueListCtrl_t::resizeEvent(QResizeEvent* event) {
  reportList_t::resizeEvent(event);
  fitColumns();
}

// The colour follows from comparing the cell's text with the resource texts, so status and roll
// cells must be filled from those same strings to be coloured. Rows are reused between refills,
// hence the last branch, which puts back the normal colour.
void queueListCtrl_t::setCell(int row, int column, const std::wstring& value) {
  setListSubItemText(this, row, column, value);
  if (column != colStatus && column != colRoll) return;
  QTreeWidgetItem* item = topLevelItem(row);
  const bool green = value == text(strBuilding) || value == text(strWarmingUp) ||
                     value == text(strCompleted) || value == text(strYes);
  const bool darkRed = value == text(strPaused) || value == text(strDataError) || value == text(strNo);
  if (green)
    item->setForeground(column, QColor(0, 192, 0));
  else if (value == text(strPartial))
    item->setForeground(column, QColor(176, 128, 0));
  else if (darkRed)
    item->setForeground(column, QColor(160, 0, 0));
  else
    item->setForeground(column, palette().brush(QPalette::Text));
}

// Without a device the queue is empty, the loop does nothing and the remaining rows are dropped.
void queueListCtrl_t::refill() {
  qvmClientDev_t* dev = device();
  queue = dev != nullptr ? dev->getQueue() : std::vector<fileSendParams_t>();
  const machineStatus_t status = dev != nullptr ? dev->getMachineStatus() : machineStatus_t();
  const bool modelActive = dev != nullptr && dev->isModelActive();
  // The time at which the machine comes free for the next job. With 1800 seconds left on the
  // building job at 10:00, a waiting job of 3600 seconds shows 10:30 - 11:30. A held job shows no
  // times and leaves the cursor where it is.
  std::time_t cursor = clock();
  int rollBefore = status.getMediaLeft();
  for (int i = 0; i < static_cast<int>(queue.size()); ++i) {
    const fileSendParams_t& job = queue[i];
    setListItemText(this, i, std::to_wstring(i + 1));
    // Whole names: the shortened name is all the cell has room for.
    const std::wstring fullName = job.sourceModelFile.empty() ? job.jobFilePath : job.sourceModelFile;
    setCell(i, colModel, jobModelName(job));
    topLevelItem(i)->setToolTip(colModel, QString::fromStdWString(fullName));
    setCell(i, colOwner, job.owner);
    // Only the first job can be on the machine; those behind it count as waiting.
    const headJob_t state = i == 0 ? headJobState(job, modelActive) : headJob_t::waiting;
    if (!job.isHeld()) {
      std::time_t start = cursor;
      if (state == headJob_t::waiting) {
        cursor += job.durationEstimate;
      } else {
        // A job that has begun shows its real start, while its end is still counted from now. dev
        // cannot be null in the building state, which needs an active model.
        start = job.getStartTime();
        // The printer's minutes are 0 in the last minute of every build: what is left is
        // the estimate's remainder, never the whole job again. A finished job needs nothing.
        if (state == headJob_t::building) cursor += dev->estimateRemainingTime();
      }
      setCell(i, colDate, formatDate(start));
      setCell(i, colTimes, formatTime(start) + L" - " + formatTime(cursor));
    } else {
      setCell(i, colDate, L"");
      setCell(i, colTimes, L"");
    }
    if (i == 0 && modelActive) {
      updateActiveRow();
    } else {
      // The order decides when several apply: a job both paused and with a data error shows as
      // paused.
      const int statusText = state == headJob_t::finished ? strCompleted
                             : isPaused(job)              ? strPaused
                             : hasDataError(job)          ? strDataError
                                                          : strPending;
      setCell(i, colLayers, std::to_wstring(job.layerCount));
      setCell(i, colStatus, text(statusText));
    }
    // "Partial" means the roll still has material when the job begins but none when it ends. With
    // 500 left, a first job leaving 200 and a second leaving 0 show yes and partial, and a third
    // shows no.
    setCell(i, colRoll, text(job.mediaLeftAfterJob > 0 ? strYes : rollBefore > 0 ? strPartial : strNo));
    // A held job is passed over, so the next one is judged by the roll as it was before it.
    if (!job.isHeld()) rollBefore = job.mediaLeftAfterJob;
  }
  // Rows beyond the new queue are left from a longer earlier one.
  deleteListItemsFrom(this, static_cast<int>(queue.size()));
  viewport()->update();
}

queueListCtrl_t::headJob_t queueListCtrl_t::headJobState(const fileSendParams_t& head, bool modelActive) const {
  if (head.waiting != 0) return headJob_t::waiting;
  if (modelActive) return headJob_t::building;
  // Sent but not begun (the machine takes its file first), or begun and now off the machine.
  const bool seenBuilding = jobSeenBuilding == jobMark_t{head.jobId, head.startTime};
  // Until a job has been seen building the optional is empty and equals no mark, so the first job
  // counts as waiting.
  return seenBuilding ? headJob_t::finished : headJob_t::waiting;
}

// The mark stays when the model goes off the machine; that is what later lets headJobState tell a
// finished job from one not yet begun. The next job seen building overwrites it.
void queueListCtrl_t::noteJobBuilding(const machineStatus_t& status) {
  if (queue.empty() || queue.front().waiting != 0) return;
  // Not from an ended model's status: a client may hold that status a moment after the link
  // server has put the next job first.
  if (status.hasFlag(statusFlagModelActive) && !status.hasFlag(statusFlagModelEnded))
    jobSeenBuilding = jobMark_t{queue.front().jobId, queue.front().startTime};
}

// Works on the queue of the last refill but on the current machine status, so progress can be
// shown without rebuilding the list.
void queueListCtrl_t::updateActiveRow() {
  qvmClientDev_t* dev = device();
  if (dev == nullptr || topLevelItemCount() == 0) return;
  const machineStatus_t status = dev->getMachineStatus();
  noteJobBuilding(status);
  // A finished job keeps "Completed" until the link server takes it off the list.
  if (!queue.empty() && headJobState(queue.front(), status.hasFlag(statusFlagModelActive)) == headJob_t::finished)
    return;
  std::wstring layers =
      std::to_wstring(status.getCurrentLayer()) + L" / " + std::to_wstring(status.getLastLayer());
  std::wstring state;
  // Building mode is tested before the ended model. Layer 40 of 120 shows as "40 / 120", and a
  // completed model as "120" alone.
  if (status.getMode() == modeBuilding) {
    state = text(status.hasFlag(statusFlagWarmingUp) ? strWarmingUp : strBuilding);
  } else if (dev->hasModelEnded()) {
    layers = std::to_wstring(status.getLastLayer());
    state = text(strCompleted);
  } else {
    state = text(strPaused);
  }
  setCell(0, colLayers, layers);
  setCell(0, colStatus, state);
}

// The base class handles the press first; the row is then made current if it is not yet, since
// onCommand reads the current row as the job's present position.
void queueListCtrl_t::mousePressEvent(QMouseEvent* event) {
  reportList_t::mousePressEvent(event);
  QTreeWidgetItem* hit = itemAt(event->position().toPoint());
  if (hit == nullptr) return;
  const int row = indexOfTopLevelItem(hit);
  if (row != getSelectedListItem(this)) setCurrentItem(hit);
  if (event->button() != Qt::RightButton) return;
  if (std::unique_ptr<QMenu> menu = makePopupMenu(row)) {
    QAction* chosen = menu->exec(event->globalPosition().toPoint());
    if (chosen != nullptr) onCommand(chosen->data().toInt());
  }
}

std::unique_ptr<QMenu> queueListCtrl_t::makePopupMenu(int row) {
  if (row < 0 || row >= static_cast<int>(queue.size())) return nullptr;
  // A copy, because the menu runs its own event loop and a refill meanwhile would replace the
  // queue.
  selectedJob = queue[row];
  auto menu = std::make_unique<QMenu>(this);
  const QPixmap strip = resources != nullptr ? resources->loadBitmap(bitmapToolBar) : QPixmap();
  auto add = [this, &strip](QMenu* into, int number, int command) {
    into->addAction(toolBarImage(strip, command), QString::fromStdWString(text(number)))->setData(command);
  };
  QMenu* move = menu->addMenu(QString::fromStdWString(text(strMoveInQueue)));
  // The position travels in the command number: the entry "3" carries 11002, and onCommand
  // subtracts cmdMoveFirst to get index 2.
  for (int i = 0; i < static_cast<int>(queue.size()); ++i)
    move->addAction(QString::number(i + 1))->setData(cmdMoveFirst + i);
  menu->addSeparator();
  add(menu.get(), strPauseModel, cmdPauseModel);
  add(menu.get(), strResumeModel, cmdResumeModel);
  if (hasDataError(selectedJob) && isWaiting(selectedJob)) {
    menu->addSeparator();
    add(menu.get(), strBuildPartial, cmdBuildPartial);
  }
  menu->addSeparator();
  add(menu.get(), strDeleteModel, cmdDeleteModel);
  menu->addSeparator();
  add(menu.get(), strCancelModel, cmdCancelModel);
  return menu;
}

void queueListCtrl_t::showInfoBox(int number) const {
  showMessage(text(strProgramTitle), text(number), MB_ICONINFORMATION);
}

// Returns true in every case, so the callers' requests go out either way; what it changes is the
// stored password, which it empties.
bool queueListCtrl_t::askPassword() {
  // No credential travels: the server decides by the connection and the job's owner.
  password.clear();
  return true;
}

// Checks the job as it was when the menu was made. Requests name it by its id, not by its row.
void queueListCtrl_t::onCommand(int command) {
  qvmClientDev_t* dev = device();
  if (dev == nullptr) return;
  const int current = getSelectedListItem(this);
  const int size = static_cast<int>(queue.size());
  const bool ownJob = selectedJob.owner == getUserName();
  switch (command) {
    case cmdPauseModel:
      if (isPaused(selectedJob))
        showInfoBox(strAlreadyPaused);
      else if (!isWaiting(selectedJob))
        showInfoBox(strCannotPauseBuilding);
      else if (current >= 0 && current < size)
        dev->requests().requestPauseQueue(selectedJob.jobId);
      return;
    case cmdResumeModel:
      if (isPaused(selectedJob) && isWaiting(selectedJob))
        dev->requests().requestResumeQueue(selectedJob.jobId);
      else
        showInfoBox(strNotPaused);
      return;
    case cmdDeleteModel:
      if (!isWaiting(selectedJob)) {
        showInfoBox(strCannotDeleteBuilding);
        return;
      }
      // "No" is the default button, so pressing Enter alone deletes nothing.
      if (showMessage(applicationName(), L"Do you want to delete this model?",
                      MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2) != IDYES)
        return;
      if (!ownJob) askPassword();
      dev->requests().requestRemoveFromQueue(selectedJob.jobId);
      return;
    case cmdCancelModel:
      if (isWaiting(selectedJob))
        showInfoBox(strCannotCancelWaiting);
      else if (dev->hasModelEnded())
        showInfoBox(strCannotCancelEnded);
      else
        cancelModel();
      return;
    case cmdBuildPartial:
      dev->requests().requestBuildPartialModel(selectedJob.jobId);
      return;
    default:
      break;
  }
  // Other command numbers also land here; those outside the queue's range are ignored.
  const int position = command - cmdMoveFirst;
  if (position < 0 || position >= size) return;
  if (position == current)
    showInfoBox(strAlreadyInPosition);
  else if (!isWaiting(selectedJob) || !isWaiting(queue[position]))
    showInfoBox(strCannotMoveBuilding);
  else if ((ownJob && position >= current) || askPassword())
    dev->requests().requestMoveInQueue(selectedJob.jobId, position);
}

// Takes the first job rather than selectedJob, because the main window also calls this without a
// menu having been opened.
void queueListCtrl_t::cancelModel() {
  if (queue.empty()) return;
  if (queue.front().owner != getUserName()) askPassword();
  // The dialog lives on the stack, so runDialog must not return before it is answered.
  cancelModelDlg_t dialog(manager, password, window());
  runDialog(dialog);
}

void queueListCtrl_t::showNotOwnerBox() { showInfoBox(strNotOwner); }

cancelModelDlg_t::cancelModelDlg_t(qvmClientManager_t* manager, const std::wstring& password,
                                   QWidget* parent)
    : QDialog(parent), manager(manager), password(password) {
  setWindowTitle(QStringLiteral("Cancel Model..."));
  finishLayer = new QPushButton(QStringLiteral("Finish Current Layer && Cancel Model"), this);
  finishLayer->setDefault(true);
  immediately = new QPushButton(QStringLiteral("Cancel Model Immediately"), this);
  continueBuilding = new QPushButton(QStringLiteral("Continue Building"), this);
  auto* layout = new QVBoxLayout(this);
  for (QPushButton* button : {finishLayer, immediately, continueBuilding}) layout->addWidget(button);
  // 0 asks for the cancel after the current layer, -1 for an immediate one. The third button only
  // closes the dialog and sends nothing.
  connect(finishLayer, &QPushButton::clicked, this, [this] {
    cancelBuild(0);
    accept();
  });
  connect(immediately, &QPushButton::clicked, this, [this] {
    cancelBuild(-1);
    accept();
  });
  connect(continueBuilding, &QPushButton::clicked, this, &QDialog::reject);
}

// Ids other than the two cancelling ones give the button that continues the build.
QPushButton* cancelModelDlg_t::button(int id) const {
  if (id == IDOK) return finishLayer;
  if (id == ctlCancelImmediately) return immediately;
  return continueBuilding;
}

// The printer is looked up at the click, so the request goes to the one selected then, not when
// the dialog opened.
void cancelModelDlg_t::cancelBuild(int32_t when) {
  qvmClientDev_t* dev = manager != nullptr ? manager->getSelected() : nullptr;
  if (dev != nullptr) dev->requests().requestCancelBuild(when);
}

queueStatusDlg_t::queueStatusDlg_t(qvmClientManager_t* manager, QWidget* parent,
                                   const resourceLibrary_t* resources)
    : QWidget(parent), manager(manager) {
  queueList = new queueListCtrl_t(manager, resources, this);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(queueList);
}
