#pragma once
// The dialog that runs one file worker: its progress, the file's size and the job's preview
// picture; it ends with OK when the worker succeeded and with Cancel otherwise.

#include <QDialog>
#include <QPixmap>
#include <functional>
#include <memory>
#include <string>

#include "fileThread.h"
#include "qtMessageTarget.h"
#include "resourceLibrary.h"

class QLabel;
class QProgressBar;
class QPushButton;

class openProgressDlg_t : public QDialog {
 public:
  static constexpr int openMode = 0;
  static constexpr int saveMode = 1;
  // Makes the worker for the dialog's message target.
  using workerFactory_t = std::function<std::unique_ptr<fileThread_t>(qvplatform::messageTarget_t* owner)>;

  // An open (mode 0) or save (mode 1) of the path into or from the container. preview: the
  // document's, for a save (not owned, may be null); titleNumber: a string for the caption, 0
  // for the dialog's own.
  openProgressDlg_t(int mode, const std::wstring& path, qvModelsContainer* container,
                    const imageBuffer_t* preview, int titleNumber, QWidget* parent,
                    const resourceLibrary_t& resources, openEnvironment_t environment = {});
  // The same with a worker of the caller's making.
  openProgressDlg_t(int mode, const std::wstring& path, const workerFactory_t& makeWorker,
                    const imageBuffer_t* preview, int titleNumber, QWidget* parent,
                    const resourceLibrary_t& resources);
  // Waits for the worker.
  ~openProgressDlg_t() override;

  fileThread_t& worker() { return *worker_; }
  qtMessageTarget_t& messageTarget() { return target_; }

  // Cancel: stops the worker, waits for it and ends with Cancel.
  void reject() override;

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  void buildControls();
  void initDialog();
  void onTimer();
  void onDone();
  void onError();
  void cancelWorker();
  void showPicture(const QPixmap& picture);

  int mode_;
  std::wstring path_;
  const imageBuffer_t* preview_;
  int titleNumber_;
  bool pictureShown_ = false;
  int creep_ = 0;
  bool initialised_ = false;
  const resourceLibrary_t& resources_;
  qtMessageTarget_t target_;
  std::unique_ptr<fileThread_t> worker_;

  QProgressBar* progress_ = nullptr;
  QLabel* percentText_ = nullptr;
  QLabel* nameText_ = nullptr;
  QLabel* sizeLabel_ = nullptr;
  QLabel* sizeText_ = nullptr;
  QLabel* picture_ = nullptr;
  QPushButton* cancel_ = nullptr;
};
