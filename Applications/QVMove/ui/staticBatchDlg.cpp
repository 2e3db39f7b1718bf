/*
 * Runs a service batch on its own thread while a window lists the stages and their results.
 * Reports from the batch come in as messages at target, whose handlers update the rows, buttons
 * and flags. A question from the batch takes the other way round: the batch thread blocks until
 * the window has stored an answer, and only these box fields are guarded by boxMutex. onInitDialog
 * has to come before onStart, because it creates the rows that progress indexes refer to and gives
 * the batch its progress window.
 */
#include "staticBatchDlg.h"

#include <QCloseEvent>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QVBoxLayout>

#include "machineCommands.h"
#include "messageBox.h"
#include "windowHelpers.h"

namespace {

constexpr int stageResultColumn = 2;

// Any status not named here gets an empty brush, which leaves the text in the list's normal
// colour.
QBrush stageResultBrush(int status) {
  switch (status) {
    case baseStaticBatch_t::completed:
      return QBrush(QColor(0, 192, 0));
    case baseStaticBatch_t::failed:
    case baseStaticBatch_t::aborted:
      return QBrush(QColor(255, 0, 0));
    case baseStaticBatch_t::inProgress:
      return QBrush(QColor(0, 0, 192));
    default:
      return QBrush();
  }
}

}  // namespace

staticBatchDlg_t::staticBatchDlg_t(std::unique_ptr<baseStaticBatch_t> batchGiven,
                                   serviceDevice_t& device, tickSource_t clock, QWidget* parent)
    : QDialog(parent),
      batch(std::move(batchGiven)),
      device(device),
      clock(std::move(clock)),
      stageList(new reportList_t(this)),
      start(new QPushButton(QStringLiteral("&Start"), this)),
      cancel(new QPushButton(QStringLiteral("&Close"), this)),
      target(std::make_unique<qtMessageTarget_t>(this)) {
  setControlId(stageList, listId);
  setControlId(start, startId);
  setControlId(cancel, cancelId);
  start->setDefault(true);
  // Otherwise Cancel would become the default button on getting the focus, and Enter would press
  // it instead of Start.
  cancel->setAutoDefault(false);
  connect(start, &QPushButton::clicked, this, [this] { onStart(); });
  connect(cancel, &QPushButton::clicked, this, [this] { reject(); });
  stageList->setColumnCount(3);
  stageList->setHeaderLabels({QStringLiteral("#"), QStringLiteral("Name"), QStringLiteral("Result")});
  stageList->header()->setStretchLastSection(false);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  buttons->addWidget(start);
  buttons->addWidget(cancel);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(stageList);
  layout->addLayout(buttons);
  // Wide enough for the longest stage name in its third of the width.
  resize(580, 240);

  messageMap_t& map = target->messages();
  map.bind(baseStaticBatch_t::progressMessage, [this](uintptr_t wParam, intptr_t lParam) {
    onStageProgress(static_cast<int>(wParam), static_cast<int>(lParam));
  });
  map.bind(baseStaticBatch_t::startRefusedMessage, [this](uintptr_t wParam, intptr_t) {
    onStartRefused(static_cast<baseStaticBatch_t::startRefusal_t>(wParam));
  });
  map.bind(boxMessage, [this](uintptr_t, intptr_t) { showBatchBox(); });
  batch->setPrompter([this](const std::wstring& caption, const std::wstring& text,
                            unsigned type) { return promptFromBatchThread(caption, text, type); });
  // The parameter of the same name hides the member and has already been moved from, hence the
  // explicit this.
  batch->setClock(this->clock);
  device.pause();
}

// The boxes are abandoned first: a batch thread waiting for an answer would otherwise never
// return, and the join below would hang. The progress window is taken away only after the join,
// when the thread can no longer be using it.
staticBatchDlg_t::~staticBatchDlg_t() {
  {
    std::lock_guard guard(boxMutex);
    boxesAbandoned = true;
  }
  boxAnswered.notify_all();
  if (batchThread.isRunning()) batch->cancel();
  batchThread.waitAndClose();
  batch->setProgressWindow(nullptr);
}

void staticBatchDlg_t::onInitDialog() {
  setWindowTitle(QString::fromStdWString(batch->getName()));
  const std::vector<baseStaticBatch_t::stage_t> stages = batch->getStages();
  for (size_t row = 0; row < stages.size(); ++row) {
    const int index = static_cast<int>(row);
    setListItemText(stageList, index, std::to_wstring(row + 1));
    setListSubItemText(stageList, index, 1, stages[row].name);
  }
  layoutColumns();
  batch->setProgressWindow(target.get());
}

// Splits the width 1:3:5. A viewport of 540 gives 60, 180 and 300; integer division can leave a
// few pixels spare, as 100 gives 11, 33 and 55.
void staticBatchDlg_t::layoutColumns() {
  const int width = stageList->viewport()->width();
  stageList->setColumnWidth(0, width / 9);
  stageList->setColumnWidth(1, width * 3 / 9);
  stageList->setColumnWidth(2, width * 5 / 9);
}

void staticBatchDlg_t::resizeEvent(QResizeEvent* event) {
  QDialog::resizeEvent(event);
  layoutColumns();
}

void staticBatchDlg_t::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  layoutColumns();
}

void staticBatchDlg_t::onStart() {
  // Enter comes here through accept even while the start button is disabled, so this flag is what
  // prevents a second run.
  if (batchActive) return;
  // The thread has posted its end and is returning; a restart right away waits for it.
  batchThread.waitAndClose();
  batch->reset();
  if (!device.isConnected()) {
    showMessage(L"Cannot start while machine is not connected.", MB_OK | MB_ICONERROR);
    return;
  }
  // Cleared only after the connection check, so a start refused there leaves the previous results
  // on show.
  for (int row = 0; row < stageList->topLevelItemCount(); ++row) {
    QTreeWidgetItem* item = stageList->topLevelItem(row);
    item->setText(stageResultColumn, QString());
    item->setForeground(stageResultColumn, QBrush());
  }
  start->setEnabled(false);
  cancel->setText(QStringLiteral("&Cancel"));
  batchActive = true;
  cancelPressed = false;
  closeWhenEnded = false;
  // The wait for the maintenance pause runs on the batch thread, so the window keeps
  // answering meanwhile.
  batchThread.start(&baseStaticBatch_t::threadProc, batch.get());
}

void staticBatchDlg_t::endState() {
  start->setText(QStringLiteral("Re&start"));
  start->setEnabled(true);
  cancel->setText(QStringLiteral("&Close"));
  onBatchThreadEnded();
}

// May run while the batch thread is still returning from its last message; closeDialog joins it
// before the dialog finishes.
void staticBatchDlg_t::onBatchThreadEnded() {
  batchActive = false;
  cancelPressed = false;
  if (closeWhenEnded) closeDialog();
}

void staticBatchDlg_t::onStageProgress(int index, int status) {
  // Messages posted before the dialog closed can still arrive afterwards.
  if (ended) return;
  // Tested before the index, which has no meaning for the end of the whole batch.
  if (status == baseStaticBatch_t::batchEnded) {
    endState();
    return;
  }
  if (index < 0 || index >= stageList->topLevelItemCount()) return;
  const std::vector<baseStaticBatch_t::stage_t> stages = batch->getStages();
  QTreeWidgetItem* item = stageList->topLevelItem(index);
  if (static_cast<size_t>(index) < stages.size())
    item->setText(stageResultColumn, QString::fromStdWString(stages[static_cast<size_t>(index)].result));
  item->setForeground(stageResultColumn, stageResultBrush(status));
  // Called from the message handler, not from the batch thread that finished the stage.
  if (status == baseStaticBatch_t::completed) batch->onStageCompleted(index);
  // A failed stage ends the batch as an abort does, so that it can be run again.
  if (status == baseStaticBatch_t::failed || status == baseStaticBatch_t::aborted) endState();
}

void staticBatchDlg_t::onStartRefused(baseStaticBatch_t::startRefusal_t reason) {
  if (ended) return;
  start->setEnabled(true);
  cancel->setText(QStringLiteral("&Close"));
  switch (reason) {
    case baseStaticBatch_t::startRefusal_t::notConnected:
      showMessage(L"Cannot start while machine is not connected.", MB_OK | MB_ICONERROR);
      break;
    case baseStaticBatch_t::startRefusal_t::notPaused:
      showMessage(L"The printer did not pause for maintenance within 30 seconds.",
                  MB_OK | MB_ICONERROR);
      break;
    default:
      break;
  }
  // Comes after the box, so batchActive stays set and onStart does nothing until the user has
  // dismissed the message.
  onBatchThreadEnded();
}

void staticBatchDlg_t::reject() {
  if (ended) return;
  if (batchActive) {
    if (!cancelPressed) {
      cancelPressed = true;
      batch->cancel();
      cancel->setText(QStringLiteral("Cancelling..."));
    } else {
      // The step in flight may take up to a minute; the window stays responsive until then.
      closeWhenEnded = true;
    }
    return;
  }
  // Only a machine found in mode 5 is sent the resume; in any other mode the dialog closes without
  // a command.
  if (device.getMachineMode() == 5) device.sendCommand(cmdResume);
  closeDialog();
}

void staticBatchDlg_t::closeDialog() {
  if (ended) return;
  // Set before the wait, so that late messages and further close requests return at once.
  ended = true;
  batchThread.waitAndClose();
  done(QDialog::Rejected);
}

void staticBatchDlg_t::closeEvent(QCloseEvent* event) {
  // Keeps Qt from closing the window itself; reject decides, and may only cancel the batch.
  event->ignore();
  reject();
}

// Runs on the batch thread and returns the button chosen in showBatchBox, or IDCANCEL when the
// dialog is going away or the message cannot be posted. There is one request slot, so one question
// at a time.
int staticBatchDlg_t::promptFromBatchThread(const std::wstring& caption, const std::wstring& text,
                                            unsigned boxType) {
  std::unique_lock lock(boxMutex);
  if (boxesAbandoned) return IDCANCEL;
  boxAsked = boxRequest_t{caption, text, boxType};
  // An answer left from an earlier box would end the wait below immediately.
  boxAnswer.reset();
  lock.unlock();
  if (!target->post(boxMessage, 0, 0)) return IDCANCEL;
  lock.lock();
  // The condition also covers an answer stored before this wait begins, when the notification has
  // already passed.
  boxAnswered.wait(lock, [this] { return boxAnswer.has_value() || boxesAbandoned; });
  return boxAnswer.value_or(IDCANCEL);
}

void staticBatchDlg_t::showBatchBox() {
  std::optional<boxRequest_t> request;
  {
    std::lock_guard guard(boxMutex);
    // Swapping empties the slot, so a message without a new request shows nothing.
    request.swap(boxAsked);
  }
  if (!request) return;
  // Shown without the mutex, since the box stays open for as long as the user takes.
  const int answer = showMessage(request->caption, request->text, request->type);
  {
    std::lock_guard guard(boxMutex);
    boxAnswer = answer;
  }
  boxAnswered.notify_all();
}
