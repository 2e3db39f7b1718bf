/*
 * Runs one open or save worker behind a modal progress dialog. The constructor makes the worker,
 * but it starts only when the dialog is first shown. From then on a 100 ms timer polls it for
 * progress and, when opening, for a preview picture, while its done, aborted and error messages
 * arrive through target_ and end the dialog. Cancelling blocks until the worker has stopped, so
 * the container is no longer in use when the dialog reports Cancel.
 */
#include "openProgressDlg.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QShowEvent>

#include "bitmapHelpers.h"
#include "fileUtilities.h"
#include "messageBox.h"
#include "previewPicture.h"
#include "windowHelpers.h"

namespace {

constexpr int kDialogCaption = 151;        // "Loading Model..."
constexpr int kSavingCaption = 32847;      // "Saving Model..."
constexpr int kCompletedText = 60541;      // "Completed"
constexpr int kDefaultPicture = 156;
constexpr uintptr_t kProgressTimer = 1;
constexpr uint32_t kTimerMilliseconds = 100;
// At 99 % the bar creeps on by a tenth of a step a tick, five steps at most, so that it moves
// while the reader finishes without ever reaching 100.
constexpr int kCreepLimit = 50;
constexpr uint32_t kLargestKilobyteSize = 2 * 1024 * 1024;
constexpr int kPictureSide = 96;

enum progressControlId_t {
  idCancel = 2,
  idProgress = 1001,
  idFileName = 1002,
  idFileSize = 1003,
  idPercent = 1005,
  idPicture = 1006,
  idFileSizeLabel = 1102,
};

// The shifts round down, and the limit itself still counts as kilobytes: 2097152 bytes give "2048
// KB", one byte more gives "2 MB", and 1000 bytes give "0 KB".
QString sizeText(uint32_t total) {
  return total <= kLargestKilobyteSize ? QStringLiteral("%1 KB").arg(total >> 10)
                                       : QStringLiteral("%1 MB").arg(total >> 20);
}

QLabel* numberedLabel(QWidget* parent, int id, const QString& text = QString()) {
  auto* label = new QLabel(text, parent);
  setControlId(label, id);
  return label;
}

}  // namespace

// Chooses the worker and leaves the rest to the other constructor. A mode other than saveMode
// makes an open worker. The container and the preview are captured as plain pointers, so both have
// to outlive the dialog; the environment is copied into the factory.
openProgressDlg_t::openProgressDlg_t(int mode, const std::wstring& path, qvModelsContainer* container,
                                     const imageBuffer_t* preview, int titleNumber, QWidget* parent,
                                     const resourceLibrary_t& resources, openEnvironment_t environment)
    : openProgressDlg_t(
          mode, path,
          [mode, container, preview, environment](qvplatform::messageTarget_t* owner) -> std::unique_ptr<fileThread_t> {
            if (mode == saveMode) return std::make_unique<saveFileThread_t>(container, owner, preview);
            return std::make_unique<openFileThread_t>(container, owner, environment);
          },
          preview, titleNumber, parent, resources) {}

// The factory receives the address of target_, so target_ has to stay declared before worker_: it
// exists when the worker is made and goes after it. A preview passed for an open is dropped, since
// the worker delivers that picture. A save without a title number gets the saving caption here, so
// 0 later means an open that keeps the default caption.
openProgressDlg_t::openProgressDlg_t(int mode, const std::wstring& path, const workerFactory_t& makeWorker,
                                     const imageBuffer_t* preview, int titleNumber, QWidget* parent,
                                     const resourceLibrary_t& resources)
    : QDialog(parent),
      mode_(mode),
      path_(path),
      preview_(mode == saveMode ? preview : nullptr),
      titleNumber_(mode == saveMode && titleNumber == 0 ? kSavingCaption : titleNumber),
      resources_(resources),
      target_(this),
      worker_(makeWorker(&target_)) {
  buildControls();
  target_.messages().bind(qvplatform::WM_TIMER, [this](uintptr_t id, intptr_t) {
    if (id == kProgressTimer) onTimer();
  });
  target_.messages().bind(fileDoneMessage, [this](uintptr_t, intptr_t) { onDone(); });
  // The worker's own abort ends like the Cancel button, with timer and thread cleaned up in
  // reject().
  target_.messages().bind(fileAbortedMessage, [this](uintptr_t, intptr_t) { reject(); });
  target_.messages().bind(fileErrorMessage, [this](uintptr_t, intptr_t) { onError(); });
}

openProgressDlg_t::~openProgressDlg_t() {
  // The worker posts to this window and reads the container: it ends first.
  if (worker_) worker_->wait();
}

void openProgressDlg_t::buildControls() {
  setWindowTitle(QString::fromStdWString(resources_.loadString(kDialogCaption)));
  setModal(true);

  picture_ = numberedLabel(this, idPicture);
  // The fixed square keeps the layout still when the picture arrives later.
  picture_->setFixedSize(kPictureSide, kPictureSide);
  picture_->setAlignment(Qt::AlignCenter);

  nameText_ = numberedLabel(this, idFileName, QString::fromStdWString(getFileName(path_)));
  nameText_->setMinimumWidth(220);
  sizeLabel_ = numberedLabel(this, idFileSizeLabel, tr("File Size:"));
  sizeText_ = numberedLabel(this, idFileSize);

  progress_ = new QProgressBar(this);
  setControlId(progress_, idProgress);
  progress_->setRange(0, 100);
  progress_->setValue(0);
  progress_->setTextVisible(false);

  percentText_ = numberedLabel(this, idPercent);
  percentText_->setAlignment(Qt::AlignCenter);

  cancel_ = new QPushButton(tr("Cancel"), this);
  setControlId(cancel_, idCancel);
  // As the default button, Cancel also answers the Enter key.
  cancel_->setDefault(true);
  connect(cancel_, &QPushButton::clicked, this, [this] { reject(); });

  auto* facts = new QGridLayout;
  facts->addWidget(new QLabel(tr("File Name:"), this), 0, 0);
  facts->addWidget(nameText_, 0, 1);
  facts->addWidget(sizeLabel_, 1, 0);
  facts->addWidget(sizeText_, 1, 1);
  facts->setColumnStretch(1, 1);

  auto* right = new QVBoxLayout;
  right->addLayout(facts);
  right->addStretch(1);
  right->addWidget(progress_);
  right->addWidget(percentText_);

  auto* top = new QHBoxLayout;
  top->addWidget(picture_, 0, Qt::AlignTop);
  top->addLayout(right, 1);

  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  buttons->addWidget(cancel_);

  auto* layout = new QVBoxLayout(this);
  layout->addLayout(top);
  layout->addLayout(buttons);
  // The window follows its size hint and cannot be resized by the user; it shrinks when a save
  // hides the size row.
  layout->setSizeConstraint(QLayout::SetFixedSize);
}

// Show events can come more than once, for instance after hiding; the flag keeps the worker from
// being started again.
void openProgressDlg_t::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  if (!initialised_) {
    initialised_ = true;
    initDialog();
  }
}

void openProgressDlg_t::initDialog() {
  // Set for a save alone. A preview that does not decode leaves the square empty.
  if (preview_ != nullptr) {
    previewBitmap_t bitmap;
    if (loadPreviewBitmap(*preview_, bitmap, kPictureSide))
      showPicture(QPixmap::fromImage(toQImage(bitmap)));
  }
  if (mode_ == saveMode) {
    sizeLabel_->hide();
    sizeText_->hide();
  }
  worker_->start(path_);
  if (titleNumber_ != 0) setWindowTitle(QString::fromStdWString(resources_.loadString(titleNumber_)));
  target_.setTimer(kProgressTimer, kTimerMilliseconds);
  // One tick is run by hand so that bar and texts are filled at once, not after the first 100 ms.
  onTimer();
}

// Shrinks a picture that is too large and keeps its proportions, but does not enlarge a small one:
// 192 × 96 becomes 96 × 48, while 64 × 64 stays. A null picture empties the square.
void openProgressDlg_t::showPicture(const QPixmap& picture) {
  if (picture.isNull()) {
    picture_->clear();
    return;
  }
  picture_->setPixmap(picture.width() > kPictureSide || picture.height() > kPictureSide
                          ? picture.scaled(kPictureSide, kPictureSide, Qt::KeepAspectRatio,
                                           Qt::SmoothTransformation)
                          : picture);
}

void openProgressDlg_t::onTimer() {
  const fileProgressPair_t progress = worker_->getProgress();
  // The worker's percentage fills 95 hundredths of the bar and the creep adds the rest: 50 % shows
  // 47. At 99 % the bar stands at 94, moves to 95 after ten ticks and to 99 after fifty, which is
  // five seconds.
  if (progress.percent == 99 && creep_ < kCreepLimit) ++creep_;
  const int position = progress.percent * 95 / 100 + creep_ / 10;
  progress_->setValue(position);
  percentText_->setText(QString::number(position) + QStringLiteral("% ") +
                        QString::fromStdWString(resources_.loadString(kCompletedText)));
  sizeText_->setText(sizeText(progress.total));
  // Settles the picture once for an open. The worker's preview has precedence; if there is none
  // when progress has left 0, the default picture is taken, and a preview that comes after that is
  // not shown.
  if (mode_ == openMode && !pictureShown_) {
    if (worker_->hasPreview()) {
      // Shown once the worker has a preview, even when it does not decode.
      pictureShown_ = true;
      previewBitmap_t bitmap;
      if (loadPreviewBitmap(worker_->preview(), bitmap, kPictureSide))
        showPicture(QPixmap::fromImage(toQImage(bitmap)));
    } else if (progress.percent > 0) {
      pictureShown_ = true;
      showPicture(resources_.loadBitmap(kDefaultPicture));
    }
  }
}

// Stops the timer first so that no further tick polls the worker. Both branches wait, so the
// thread is over on return whether it had to be aborted or had already finished.
void openProgressDlg_t::cancelWorker() {
  target_.killTimer(kProgressTimer);
  if (worker_->isRunning()) {
    worker_->abortAndWait();
  } else {
    worker_->wait();
  }
}

// Does not wait for the thread; the destructor does that.
void openProgressDlg_t::onDone() {
  target_.killTimer(kProgressTimer);
  accept();
}

// Also reached by Escape and the window's close button, which QDialog sends here. It blocks this
// thread until the worker has stopped.
void openProgressDlg_t::reject() {
  cancelWorker();
  QDialog::reject();
}

// Rejecting first takes the progress window away and ends the worker before its error text is
// read. The worker object itself lives on until the dialog is destroyed.
void openProgressDlg_t::onError() {
  reject();
  // The worker's text says why; the file it was about comes first.
  showMessage(getFullPathName(path_) + L"\n" + worker_->errorText(), MB_ICONERROR);
}
