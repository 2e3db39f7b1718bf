#pragma once
// Dialog 186: a service batch's stages with their results, started, cancelled and closed by
// the user while the batch runs on a thread of its own.

#include <QDialog>
#include <QPushButton>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "handles.h"
#include "qtMessageTarget.h"
#include "reportList.h"
#include "serviceBatch.h"

class staticBatchDlg_t : public QDialog {
 public:
  static constexpr int listId = 1199;
  static constexpr int startId = 1;   // IDOK
  static constexpr int cancelId = 2;  // IDCANCEL
  // A box the batch thread asks the window's thread to show.
  static constexpr uint32_t boxMessage = qvplatform::WM_USER + 10;

  // Pauses the machine at once. clock: the one of the wait for the maintenance pause.
  staticBatchDlg_t(std::unique_ptr<baseStaticBatch_t> batch, serviceDevice_t& device,
                   tickSource_t clock = tickSource_t(), QWidget* parent = nullptr);
  // Waits for the batch thread; a box it still waits for is answered Cancel.
  ~staticBatchDlg_t() override;

  // The title, the columns, one row per stage, this window as the batch's progress window.
  void onInitDialog();
  // "&Start" and "Re&start" (also Enter).
  void onStart();
  void onStageProgress(int index, int status);
  // Esc, the close box and Cancel: cancels a running batch; a second press closes the dialog
  // once the batch thread has ended; with no batch it closes, resuming a maintenance pause.
  void reject() override;
  void accept() override { onStart(); }

  bool isBatchActive() const { return batchActive; }
  bool hasEnded() const { return ended; }
  baseStaticBatch_t& getBatch() { return *batch; }
  reportList_t* list() const { return stageList; }
  QPushButton* startButton() const { return start; }
  QPushButton* cancelButton() const { return cancel; }

 protected:
  void resizeEvent(QResizeEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void closeEvent(QCloseEvent* event) override;

 private:
  void layoutColumns();
  void endState();
  void onStartRefused(baseStaticBatch_t::startRefusal_t reason);
  void onBatchThreadEnded();
  void closeDialog();
  int promptFromBatchThread(const std::wstring& caption, const std::wstring& text,
                            unsigned boxType);
  void showBatchBox();

  std::unique_ptr<baseStaticBatch_t> batch;
  serviceDevice_t& device;
  tickSource_t clock;
  reportList_t* stageList;
  QPushButton* start;
  QPushButton* cancel;
  bool batchActive = false;
  bool cancelPressed = false;
  bool closeWhenEnded = false;
  bool ended = false;

  struct boxRequest_t {
    std::wstring caption;
    std::wstring text;
    unsigned type = 0;
  };
  std::mutex boxMutex;
  std::condition_variable boxAnswered;
  std::optional<boxRequest_t> boxAsked;
  std::optional<int> boxAnswer;
  bool boxesAbandoned = false;

  std::unique_ptr<qtMessageTarget_t> target;
  // Last: the batch thread ends before the members it reaches go.
  qvplatform::threadHandle_t batchThread;
};
