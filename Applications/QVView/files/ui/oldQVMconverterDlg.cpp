/*
 * Shows a modal dialog in which the user collects folders and a background worker then converts
 * the job files found in them. The folder lists live in converter_, and the rows on screen mirror
 * them. convert() starts the worker, whose messages come in through target_ together with a 100 ms
 * timer and lead to updateProgress() or to one of the end handlers. While the worker runs, closing
 * takes two steps: the request asks it to stop, and its end message then closes the dialog through
 * finish().
 */
#include "oldQVMconverterDlg.h"

#include <QApplication>
#include <QCloseEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "messageBox.h"
#include "windowHelpers.h"

namespace {

constexpr int kConverterFolderColumn = 60554;  // "Directory"
constexpr int kConverterCountColumn = 60555;   // "Num Files"
constexpr int kConverterSizeColumn = 60556;    // "MB"
constexpr int kConverterFolderTitle = 60557;   // "Choose a directory..."
constexpr int kConverterCompleted = 60541;     // "Completed"
constexpr int kConverterFilesConverted = 32853;
constexpr uintptr_t kConverterTimer = 1;
constexpr uint32_t kConverterTimerMilliseconds = 100;
constexpr int kConverterListWidth = 400;

// The list splits its width three fifths, one fifth and the rest.
class converterFolderList_t : public QTreeWidget {
 public:
  using QTreeWidget::QTreeWidget;

 protected:
  // Integer division leaves the remainder to the last column, which stretches: a viewport 402 wide
  // gives 241, 80 and 81.
  void resizeEvent(QResizeEvent* event) override {
    QTreeWidget::resizeEvent(event);
    const int width = viewport()->width();
    setColumnWidth(0, width * 3 / 5);
    setColumnWidth(1, width / 5);
  }
};

}  // namespace

// converter_ is given the address of target_, so target_ has to stay declared before it: it is
// then built first and destroyed last. The handlers are bound after buildControls() because they
// write to the labels and bars.
oldQVMconverterDlg_t::oldQVMconverterDlg_t(previewRenderer_t* renderer, const resourceLibrary_t& resources,
                                           QWidget* owner, oldQVMconverter_t::replaceFile_t replaceFile)
    : QDialog(owner),
      resources_(resources),
      target_(this),
      converter_(&target_, renderer, std::move(replaceFile)) {
  buildControls();
  target_.messages().bind(qvplatform::WM_TIMER, [this](uintptr_t id, intptr_t) {
    if (id == kConverterTimer) updateProgress();
  });
  // A progress message takes the same path as a timer tick, so the display can also move between
  // ticks.
  target_.messages().bind(converterProgressMessage, [this](uintptr_t, intptr_t) { updateProgress(); });
  target_.messages().bind(converterDoneMessage, [this](uintptr_t, intptr_t) { onDone(); });
  target_.messages().bind(converterAbortedMessage, [this](uintptr_t, intptr_t) { finish(Rejected); });
  target_.messages().bind(converterFailedMessage, [this](uintptr_t, intptr_t) { onFailed(); });
}

oldQVMconverterDlg_t::~oldQVMconverterDlg_t() {
  target_.killTimer(kConverterTimer);
  // The worker may be waiting for a picture that only this thread would render.
  converter_.cancel();
  // The worker has to be over before the members go, since it reports to target_.
  converter_.wait();
}

// The renderer is declared first so that it is destroyed last: the dialog's destructor may still
// be waiting for a worker that uses it.
int oldQVMconverterDlg_t::runForView(QWidget* view, const guiPreviewRenderer_t::renderFunction_t& render,
                                     const resourceLibrary_t& resources) {
  guiPreviewRenderer_t renderer(view, render);
  oldQVMconverterDlg_t dialog(&renderer, resources, view);
  return dialog.exec();
}

std::wstring oldQVMconverterDlg_t::text(int number) const { return resources_.loadString(number); }

void oldQVMconverterDlg_t::buildControls() {
  setWindowTitle(tr("Upgrade Old QVM Files"));
  setModal(true);

  addDirectory_ = new QPushButton(tr("Add\nDirectory"), this);
  setControlId(addDirectory_, idAddDirectory);
  convert_ = new QPushButton(tr("Convert !"), this);
  setControlId(convert_, idConvert);
  convert_->setDefault(true);
  cancel_ = new QPushButton(tr("Cancel"), this);
  setControlId(cancel_, idCancel);
  connect(addDirectory_, &QPushButton::clicked, this, [this] { addDirectory(); });
  connect(convert_, &QPushButton::clicked, this, [this] { convert(); });
  connect(cancel_, &QPushButton::clicked, this, [this] { reject(); });

  list_ = new converterFolderList_t(this);
  setControlId(list_, idFolderList);
  list_->setRootIsDecorated(false);
  list_->setSelectionMode(QAbstractItemView::SingleSelection);
  list_->setHeaderLabels({QString::fromStdWString(text(kConverterFolderColumn)),
                          QString::fromStdWString(text(kConverterCountColumn)),
                          QString::fromStdWString(text(kConverterSizeColumn))});
  // The third column gets no width in resizeEvent and takes what the other two leave.
  list_->header()->setStretchLastSection(true);
  list_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  list_->setMinimumWidth(kConverterListWidth);

  auto makeBar = [this](int id) {
    auto* bar = new QProgressBar(this);
    setControlId(bar, id);
    bar->setRange(0, 100);
    bar->setValue(0);
    bar->setTextVisible(false);
    return bar;
  };
  auto makeText = [this](int id) {
    auto* label = new QLabel(this);
    setControlId(label, id);
    // Paths are shown as written, even when they contain characters that look like markup.
    label->setTextFormat(Qt::PlainText);
    return label;
  };
  fileText_ = makeText(idFileText);
  fileBar_ = makeBar(idFileProgress);
  overallText_ = makeText(idOverallText);
  overallBar_ = makeBar(idOverallProgress);

  auto* buttons = new QVBoxLayout;
  buttons->addWidget(addDirectory_);
  buttons->addStretch(1);
  buttons->addWidget(convert_);
  buttons->addWidget(cancel_);

  auto* top = new QHBoxLayout;
  top->addWidget(list_, 1);
  top->addLayout(buttons);

  auto* layout = new QVBoxLayout(this);
  layout->addLayout(top, 1);
  layout->addWidget(fileText_);
  layout->addWidget(fileBar_);
  layout->addWidget(overallText_);
  layout->addWidget(overallBar_);
  resize(560, 320);
}

// Does nothing during a conversion, because the scan changes the lists that the converter holds.
// The scan runs on this thread, so the window does not respond until it ends; the wait cursor
// tells the user so.
void oldQVMconverterDlg_t::addDirectory() {
  if (converter_.isRunning()) return;
  const std::wstring folder = browseForFolder(this, text(kConverterFolderTitle));
  if (folder.empty()) return;
  QApplication::setOverrideCursor(Qt::WaitCursor);
  scanConverterFolder(folder, converter_.fileLists());
  QApplication::restoreOverrideCursor();
  addRows();
}

// Row i stands for list i, so the number of rows tells where to go on: with two rows and five
// lists, lists 2, 3 and 4 get rows. This holds as long as lists are added at the end and none is
// removed.
void oldQVMconverterDlg_t::addRows() {
  const std::vector<converterFileList_t>& lists = converter_.fileLists();
  for (size_t i = size_t(list_->topLevelItemCount()); i < lists.size(); ++i) {
    const converterFileList_t& list = lists[i];
    // Building the row with list_ as its parent appends it and makes the widget its owner.
    auto* row = new QTreeWidgetItem(list_);
    row->setText(0, QString::fromStdWString(list.folder));
    row->setText(1, QString::number(list.files.size()));
    // Bytes become megabytes of 1024 × 1024 with at most six significant digits: 1572864 gives
    // 1.5.
    row->setText(2, QString::number(double(list.totalSize) / 1048576.0));
  }
}

// The buttons are disabled before the start and come back if it fails. After a successful start
// they stay disabled, as the done, aborted and failed messages all lead to finish().
void oldQVMconverterDlg_t::convert() {
  if (converter_.isRunning() || converter_.fileLists().empty()) return;
  convert_->setEnabled(false);
  addDirectory_->setEnabled(false);
  if (!converter_.start()) {
    convert_->setEnabled(true);
    addDirectory_->setEnabled(true);
    return;
  }
  target_.setTimer(kConverterTimer, kConverterTimerMilliseconds);
}

// Without data both texts are cleared and the bars keep their values; with data but no current
// file the display stays as it was. Otherwise bars and texts are set together, the file's text
// reading like "path - 42% Completed".
void oldQVMconverterDlg_t::updateProgress() {
  const converterProgress_t progress = converter_.updateProgress();
  if (!progress.hasData) {
    fileText_->clear();
    overallText_->clear();
    return;
  }
  if (!progress.hasFile) return;
  const QString completed = QString::fromStdWString(text(kConverterCompleted));
  overallBar_->setValue(progress.overallPercent);
  fileBar_->setValue(progress.filePercent);
  fileText_->setText(QString::fromStdWString(progress.currentPath) + QStringLiteral(" - ") +
                     QString::number(progress.filePercent) + QStringLiteral("% ") + completed);
  overallText_->setText(QString::number(progress.overallPercent) + QStringLiteral("% ") + completed);
}

// Waits first so that the counts and the left jobs are read after the worker has ended. With three
// of five files converted the text begins "Completed. 3/5".
void oldQVMconverterDlg_t::onDone() {
  converter_.wait();
  const std::wstring message =
      text(kConverterCompleted) + L". " + std::to_wstring(converter_.convertedCount()) + L"/" +
      std::to_wstring(converter_.fileCount()) + L" " + text(kConverterFilesConverted) +
      converterLeftJobsText(converter_.leftJobs());
  showMessage(message, MB_ICONINFORMATION);
  finish(Accepted);
}

void oldQVMconverterDlg_t::onFailed() {
  converter_.wait();
  std::wstring message = converter_.errorText();
  if (message.empty()) message = L"QVM converter has failed.";
  showMessage(message, MB_ICONERROR);
  finish(Rejected);
}

// The common end of the dialog. onDone() and onFailed() have already waited, and reject() can come
// here before any start, so converter_.wait() has to accept a repeated call and one without a
// worker.
void oldQVMconverterDlg_t::finish(int result) {
  target_.killTimer(kConverterTimer);
  converter_.wait();
  done(result);
}

// While the worker runs this asks it to stop and returns at once, which keeps this thread free to
// render a picture the worker may be waiting for. The dialog stays open until an end message
// arrives.
void oldQVMconverterDlg_t::reject() {
  if (converter_.isRunning()) {
    converter_.cancel();
    return;
  }
  finish(Rejected);
}

void oldQVMconverterDlg_t::closeEvent(QCloseEvent* event) {
  // Closed only once the worker has ended; until then a close asks it to stop.
  if (converter_.isRunning()) {
    converter_.cancel();
    event->ignore();
    return;
  }
  // For a visible dialog QDialog's handler calls reject(), so this way out passes through finish()
  // too.
  QDialog::closeEvent(event);
}
