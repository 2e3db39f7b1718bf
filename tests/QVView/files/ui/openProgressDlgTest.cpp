/*
 * Checks the progress dialog for opening and saving models. Most tests script the worker: they set
 * its progress, preview or final message by hand, post timer messages, and read back the labels,
 * bar and picture that the dialog shows. The last three give the dialog a document and a path in a
 * scratch folder, so they cover the way from the file to the result code. Work between threads and
 * the event loop is awaited by processing events until a condition holds, not by fixed delays.
 */
#include <gtest/gtest.h>

#include <QLabel>
#include <QProgressBar>
#include <QPushButton>

#include "dialogTestSupport.h"
#include "fileWorkerSupport.h"
#include "guiFakes.h"
#include "messageBox.h"
#include "openProgressDlg.h"
#include "qvmFile.h"
#include "screenshots.h"
#include "testEnvironment.h"
#include "windowHelpers.h"

namespace {

using qvtest::processUntil;
using qvtest::scriptedWorker_t;

// A missing control yields a text with its number, so a failed comparison names the control
// instead of dereferencing null.
QString labelText(const QWidget& dialog, int id) {
  const auto* label = qobject_cast<const QLabel*>(findControl(&dialog, id));
  return label ? label->text() : QStringLiteral("<no label %1>").arg(id);
}

// -1 stands for a missing bar and matches none of the positions the tests expect.
int barPosition(const QWidget& dialog) {
  const auto* bar = qobject_cast<const QProgressBar*>(findControl(&dialog, 1001));
  return bar ? bar->value() : -1;
}

bool showsPicture(const QWidget& dialog) {
  const auto* picture = qobject_cast<const QLabel*>(findControl(&dialog, 1006));
  return picture && !picture->pixmap().isNull();
}

// A dialog over a scripted worker, shown, with the worker's file object made.
struct scriptedDialog_t {
  explicit scriptedDialog_t(int mode, const imageBuffer_t* preview = nullptr, int title = 0)
      : dialog(mode, L"/models/part.qvm",
               [this](qvplatform::messageTarget_t* owner) {
                 // The test keeps a plain pointer for scripting while ownership leaves with the
                 // returned unique_ptr, so the pointer is good only as long as the dialog keeps
                 // its worker.
                 auto made = std::make_unique<scriptedWorker_t>(owner);
                 worker = made.get();
                 return made;
               },
               preview, title, nullptr, qvtest::viewResources()) {
    dialog.show();
    EXPECT_TRUE(processUntil([&] { return worker->hasFile(); }));
  }
  // The body runs before the members are destroyed, so the worker is told to finish while the
  // dialog still exists. In EndsByTheWorkersMessage this is the second finish, so finish has to
  // accept a repeated call.
  ~scriptedDialog_t() { worker->finish(fileDoneMessage); }
  // The timer's next ticks, without waiting 100 ms for each.
  void tick(int times = 1) {
    for (int i = 0; i < times; ++i) dialog.messageTarget().post(qvplatform::WM_TIMER, 1, 0);
    int seen = 0;
    // The marker is posted behind the ticks: once its handler has counted, the ticks before it
    // have been handled too. Binding it after posting is early enough, because the messages wait
    // until processUntil runs.
    dialog.messageTarget().post(qvplatform::WM_APP + 999, 0, 0);
    dialog.messageTarget().messages().bind(qvplatform::WM_APP + 999, [&](uintptr_t, intptr_t) { ++seen; });
    EXPECT_TRUE(processUntil([&] { return seen > 0; }));
  }
  // Must stay declared before dialog. Members are initialized in this order, so a pointer stored
  // by the factory during the dialog's construction is not overwritten by this nullptr.
  scriptedWorker_t* worker = nullptr;
  openProgressDlg_t dialog;
};

TEST(OpenProgressDlg, ShowsThePositionAndTheSizeAsTheWorkerReportsThem) {
  struct caseRow {
    uint32_t total;
    int32_t percent;
    const char* percentText;
    int position;
    const char* sizeText;
  };
  // The position is percent × 95 / 100 rounded down: 50 gives 47.5, shown as 47, and 100 gives 95.
  // The size is in KB up to 2097152 bytes and in MB above that, also rounded down: 1023 bytes show
  // as 0 KB, 2097153 as 2 MB.
  const caseRow cases[] = {
      {2097152, 50, "47% Completed", 47, "2048 KB"},
      {2097153, 0, "0% Completed", 0, "2 MB"},
      {1023, 1, "0% Completed", 0, "0 KB"},
      {5 * 1048576 + 5, 100, "95% Completed", 95, "5 MB"},
  };
  for (const caseRow& c : cases) {
    scriptedDialog_t run(openProgressDlg_t::openMode);
    run.worker->setProgress(c.total, c.percent);
    run.tick();
    EXPECT_EQ(labelText(run.dialog, 1005), QString(c.percentText)) << c.total;
    EXPECT_EQ(barPosition(run.dialog), c.position) << c.total;
    EXPECT_EQ(labelText(run.dialog, 1003), QString(c.sizeText)) << c.total;
    EXPECT_EQ(labelText(run.dialog, 1002), QStringLiteral("part.qvm"));
    EXPECT_EQ(run.dialog.windowTitle(), QStringLiteral("Loading Model..."));
  }
}

TEST(OpenProgressDlg, NeverShowsAHundredWhileTheWorkerRuns) {
  scriptedDialog_t run(openProgressDlg_t::openMode);
  run.worker->setProgress(4096, 99);
  run.tick();
  EXPECT_EQ(labelText(run.dialog, 1005), QStringLiteral("94% Completed"));
  // The creep counter adds a step every ten ticks, five at most.
  run.tick(10);
  // Eleven ticks have passed, which makes one step: 94 + 1.
  EXPECT_EQ(barPosition(run.dialog), 95);
  // 1 + 10 + 60 = 71 ticks would make seven steps; the limit of five stops the bar at 94 + 5 = 99.
  run.tick(60);
  EXPECT_EQ(labelText(run.dialog, 1005), QStringLiteral("99% Completed"));
  EXPECT_EQ(barPosition(run.dialog), 99);
  EXPECT_TRUE(run.dialog.isVisible());
}

TEST(OpenProgressDlg, ShowsTheDefaultPictureOnceLoadingHasBegunWithoutAPreview) {
  scriptedDialog_t run(openProgressDlg_t::openMode);
  run.tick();
  EXPECT_FALSE(showsPicture(run.dialog));
  // One percent still gives position 0, so the picture depends on what the worker reports and not
  // on the bar having moved.
  run.worker->setProgress(1000, 1);
  run.tick();
  EXPECT_TRUE(showsPicture(run.dialog));
  const auto* picture = qobject_cast<const QLabel*>(findControl(&run.dialog, 1006));
  // Bitmap 156: a blue block on a pale ground.
  const QImage shown = picture->pixmap().toImage();
  EXPECT_EQ(shown.pixelColor(2, 2), QColor(236, 240, 245));
  // A preview that comes later does not replace it.
  run.worker->setPreview(qvtest::drawnJpegPreview());
  run.tick();
  EXPECT_EQ(picture->pixmap().toImage().pixelColor(2, 2), QColor(236, 240, 245));
}

TEST(OpenProgressDlg, ShowsTheJobsPreviewWhileItLoads) {
  scriptedDialog_t run(openProgressDlg_t::openMode);
  // The preview is set before the first progress report, because a preview that arrives after the
  // default picture is ignored.
  run.worker->setPreview(qvtest::drawnJpegPreview());
  run.worker->setProgress(1536000, 50);
  run.tick();
  ASSERT_TRUE(showsPicture(run.dialog));
  const auto* picture = qobject_cast<const QLabel*>(findControl(&run.dialog, 1006));
  const QImage shown = picture->pixmap().toImage();
  // The orange block in the middle, the sky above it.
  const QColor middle = shown.pixelColor(shown.width() / 2, shown.height() / 2);
  // Limits instead of exact colours, since JPEG compression is lossy.
  EXPECT_GT(middle.red(), 200);
  EXPECT_LT(middle.blue(), 90);
  EXPECT_GT(shown.pixelColor(shown.width() / 2, 3).blue(), 180);
  qvtest::saveScreenshot(&run.dialog, "loading-model");
}

TEST(OpenProgressDlg, SavingShowsItsCaptionAndTheDocumentsPreviewWithoutASize) {
  const imageBuffer_t preview = qvtest::drawnJpegPreview();
  scriptedDialog_t run(openProgressDlg_t::saveMode, &preview);
  // Saving is scripted with a total of 0, and the controls 1003 and 1102 are hidden. 30 × 95 / 100
  // = 28.5 is shown as 28.
  run.worker->setProgress(0, 30);
  run.tick();
  EXPECT_EQ(run.dialog.windowTitle(), QStringLiteral("Saving Model..."));
  EXPECT_FALSE(findControl(&run.dialog, 1003)->isVisible());
  EXPECT_FALSE(findControl(&run.dialog, 1102)->isVisible());
  EXPECT_TRUE(showsPicture(run.dialog));
  EXPECT_EQ(labelText(run.dialog, 1005), QStringLiteral("28% Completed"));
  qvtest::saveScreenshot(&run.dialog, "saving-model");
}

TEST(OpenProgressDlg, ACaptionNumberReplacesTheCaption) {
  // openMode by itself gives "Loading Model...", so the caption seen here comes from the number.
  scriptedDialog_t run(openProgressDlg_t::openMode, nullptr, 32847);
  EXPECT_EQ(run.dialog.windowTitle(), QStringLiteral("Saving Model..."));
}

TEST(OpenProgressDlg, EndsByTheWorkersMessage) {
  struct caseRow {
    fileMessage_t message;
    int result;
    size_t boxes;
  };
  for (const caseRow& c : {caseRow{fileDoneMessage, QDialog::Accepted, 0},
                           caseRow{fileAbortedMessage, QDialog::Rejected, 0},
                           caseRow{fileErrorMessage, QDialog::Rejected, 1}}) {
    // Created before the dialog and so destroyed after it: boxes raised up to the dialog's end
    // still find the presenter.
    qvtest::recordingPresenter_t presenter;
    scriptedDialog_t run(openProgressDlg_t::openMode);
    // The same text accompanies each of the three messages, but only the error message turns it
    // into a box.
    run.worker->finish(c.message, L"Unable to write to file");
    ASSERT_TRUE(processUntil([&] { return !run.dialog.isVisible(); })) << c.message;
    EXPECT_EQ(run.dialog.result(), c.result) << c.message;
    EXPECT_FALSE(run.worker->isRunning());
    ASSERT_EQ(presenter.boxes.size(), c.boxes) << c.message;
    if (c.boxes == 1) {
      EXPECT_EQ(presenter.boxes[0].text, L"/models/part.qvm\nUnable to write to file") << "the file first, then why";
      EXPECT_EQ(presenter.boxes[0].type, MB_ICONERROR);
    }
  }
}

TEST(OpenProgressDlg, AFailedOpenShowsString143InAnErrorBox) {
  qvtest::recordingPresenter_t presenter;
  qvModelsContainer document;
  // Only the folder is made, not the file, so the open must fail.
  const std::wstring missing = qvtest::wide(qvtest::makeScratchDir("missing") / "missing.qvm");
  openProgressDlg_t dialog(openProgressDlg_t::openMode, missing, &document, nullptr, 0, nullptr,
                           qvtest::viewResources());
  EXPECT_EQ(dialog.exec(), QDialog::Rejected);
  ASSERT_EQ(presenter.boxes.size(), 1u);
  EXPECT_EQ(presenter.boxes[0].text, missing + L"\nUnknown file format or incompatible with this version of QVview.");
  EXPECT_EQ(presenter.boxes[0].type, MB_ICONERROR);
}

TEST(OpenProgressDlg, AnOpenThatSucceedsEndsWithOkAndTheModelsInTheDocument) {
  const std::filesystem::path job = qvtest::makeScratchDir("open") / "job.qvm";
  qvplatform::sharedCriticalSection_t lock;
  qvQVMFile(lock).save(qvtest::wide(job), qvtest::containerWith({qvtest::cuboid({0, 0, 0}, {10, 10, 10})}),
                       qvFile::textMode, {});
  qvModelsContainer document;
  openProgressDlg_t dialog(openProgressDlg_t::openMode, qvtest::wide(job), &document, nullptr, 0, nullptr,
                           qvtest::viewResources());
  EXPECT_EQ(dialog.exec(), QDialog::Accepted);
  EXPECT_EQ(document.getModels().size(), 1u);
}

TEST(OpenProgressDlg, CancelDuringASlowOpenReturnsOnceTheWorkerHasSeenIt) {
  const std::filesystem::path job = qvtest::makeScratchDir("slow") / "big.qvm";
  qvplatform::sharedCriticalSection_t lock;
  // The mesh has to be big enough that loading is still under way when Cancel is clicked. A load
  // that finished first would accept the dialog and fill the document.
  qvQVMFile(lock).save(qvtest::wide(job), qvtest::containerWith({qvtest::gridCube(120, 50)}), qvFile::textMode,
                       {});
  qvtest::recordingPresenter_t presenter;
  qvModelsContainer document;
  openProgressDlg_t dialog(openProgressDlg_t::openMode, qvtest::wide(job), &document, nullptr, 0, nullptr,
                           qvtest::viewResources());
  dialog.show();
  ASSERT_TRUE(processUntil([&] { return barPosition(dialog) > 0; }));
  // click() runs the handler before it returns and no events are processed afterwards, so the next
  // checks show that cancelling itself waited for the worker to stop.
  qobject_cast<QPushButton*>(findControl(&dialog, 2))->click();
  EXPECT_FALSE(dialog.worker().isRunning());
  EXPECT_EQ(dialog.result(), QDialog::Rejected);
  EXPECT_FALSE(dialog.isVisible());
  EXPECT_TRUE(document.getModels().empty());
  EXPECT_TRUE(presenter.boxes.empty());
}

}  // namespace
