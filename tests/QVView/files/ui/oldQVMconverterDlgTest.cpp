/*
 * Drives the converter dialog with clicks, prepared folder answers and recorded message boxes, and
 * checks its list, progress texts, end box and the files on disk. A worker thread converts the
 * jobs while the dialog lives on the test's thread, where the previews are rendered too. A test
 * must therefore turn the event loop, through closed or processUntil, for a conversion to finish.
 * Where the dialog is cancelled or destroyed, the job must stay as it was, with nothing else left
 * in its folder.
 */
#include <gtest/gtest.h>

#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>
#include <QThread>
#include <QTimer>
#include <QTreeWidget>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

#include "converterSupport.h"
#include "dialogTestSupport.h"
#include "guiFakes.h"
#include "guiPreviewRenderer.h"
#include "oldQVMconverterDlg.h"
#include "screenshots.h"
#include "testEnvironment.h"
#include "waitUntil.h"
#include "windowHelpers.h"

namespace {

namespace fs = std::filesystem;
using qvtest::processUntil;
using qvtest::wide;

const resourceLibrary_t& converterDlgResources() {
  static const resourceLibrary_t resources(resourceLibrary_t::inProgramFolder(L"libviewRes.so"));
  return resources;
}

qvModelsContainer converterDlgJob(int models) {
  qvModelsContainer job;
  // Cuboids 8 wide stand 12 apart, which leaves gaps of 4. The number of models also serves to
  // pick the job whose render is to fail.
  for (int i = 0; i < models; ++i) job.addModel(qvtest::cuboid({12.0 * i, 0, 0}, {12.0 * i + 8, 8, 4}));
  job.updateBounds();
  return job;
}

// The fake renderer served on the GUI thread, as the view's is.
struct converterDlgRenderer_t {
  qvtest::fakePreviewRenderer_t fake;
  // Atomic because a render made on the worker's thread would raise it there while the test's
  // thread reads it.
  std::atomic<int> offGuiThread{0};
  // Belongs to the thread that builds the struct, here the test's. It stands before renderer,
  // which takes its address.
  QObject context;
  guiPreviewRenderer_t renderer{&context, [this](const qvModelsContainer& job, qvPreview_t& preview) {
                                  if (QThread::currentThread() != context.thread()) ++offGuiThread;
                                  return fake.render(job, preview);
                                }};
};

// Passes the worker's requests on and notes that one came.
struct askedRenderer_t : previewRenderer_t {
  previewRenderer_t& served;
  std::atomic<bool> asked{false};
  explicit askedRenderer_t(previewRenderer_t& renderer) : served(renderer) {}
  bool render(const qvModelsContainer& job, qvPreview_t& preview,
              qvplatform::event_t& abort) override {
    // Noted before the request is passed on, since that call can block until the GUI thread serves
    // it.
    asked = true;
    return served.render(job, preview, abort);
  }
};

// Ends the test program when the test's thread has not come back within the time: a wait
// that never ends shows as a failure rather than as a hang of the whole run.
class hangWatch_t {
 public:
  explicit hangWatch_t(const char* what)
      : what_(what), watch_([this] {
          std::unique_lock<std::mutex> lock(mutex_);
          // The predicate covers both a notice sent before the wait begins and a wake without
          // cause; only 30 s with done_ still false end the program.
          if (!ended_.wait_for(lock, std::chrono::seconds(30), [this] { return done_; })) {
            std::fprintf(stderr, "%s: still waiting after 30 s\n", what_);
            // Leaves at once, without destructors or exit handlers, which could themselves wait
            // for the thread that hangs.
            std::_Exit(EXIT_FAILURE);
          }
        }) {}
  ~hangWatch_t() {
    {
      // done_ changes under the mutex so that the notice cannot fall between the watcher's look at
      // it and its sleep.
      std::lock_guard<std::mutex> lock(mutex_);
      done_ = true;
    }
    ended_.notify_one();
    // The thread uses the members, so it must be over before they are destroyed.
    watch_.join();
  }

 private:
  const char* what_;
  std::mutex mutex_;
  std::condition_variable ended_;
  bool done_ = false;
  // Declared last: the thread starts as soon as this member is built, and the mutex, the condition
  // and done_ must exist by then.
  std::thread watch_;
};

struct converterDlgFixture_t {
  // The recorders come before the dialog, so they are in place when it is built and are destroyed
  // after it.
  qvtest::recordingChooser_t chooser;
  qvtest::recordingPresenter_t presenter;
  converterDlgRenderer_t renderer;
  oldQVMconverterDlg_t dialog{&renderer.renderer, converterDlgResources()};

  converterDlgFixture_t() {
    dialog.show();
    // An EXPECT, since the fatal ASSERT forms return from the function and cannot be used in a
    // constructor.
    EXPECT_TRUE(QTest::qWaitForWindowExposed(&dialog));
  }
  void add(const fs::path& folder) {
    chooser.folderAnswers.push_back(wide(folder));
    QTest::mouseClick(button(oldQVMconverterDlg_t::idAddDirectory), Qt::LeftButton);
  }
  QPushButton* button(int id) { return qobject_cast<QPushButton*>(findControl(&dialog, id)); }
  QTreeWidget* list() { return qobject_cast<QTreeWidget*>(findControl(&dialog, oldQVMconverterDlg_t::idFolderList)); }
  // Waiting turns the event loop, which also lets the renders the worker asks for run on this
  // thread. Gives false after ten seconds.
  bool closed() { return processUntil([&] { return !dialog.isVisible(); }); }
};

TEST(oldQVMconverterDlg, listsEachFolderOnceWithItsCountAndMegabytes) {
  const fs::path top = qvtest::makeScratchDir("dlgfolders");
  fs::create_directories(top / "plates");
  fs::create_directories(top / "spares");
  // Two halves of 1048576 bytes make the 1 MB expected below, and b.QVM counts although its ending
  // is in capitals.
  qvtest::writeText(top / "plates" / "a.qvm", std::string(524288, 'x'));
  qvtest::writeText(top / "plates" / "b.QVM", std::string(524288, 'y'));
  qvtest::writeText(top / "spares" / "c.qvm", std::string(1000, 'z'));
  converterDlgFixture_t f;
  EXPECT_EQ(f.dialog.windowTitle(), "Upgrade Old QVM Files");
  EXPECT_EQ(f.button(oldQVMconverterDlg_t::idAddDirectory)->text(), "Add\nDirectory");
  EXPECT_EQ(f.button(oldQVMconverterDlg_t::idConvert)->text(), "Convert !");
  auto* header = f.list()->headerItem();
  EXPECT_EQ(header->text(0), "Directory");
  EXPECT_EQ(header->text(1), "Num Files");
  EXPECT_EQ(header->text(2), "MB");

  f.add(top);
  // Already listed through top, so it must not appear again: three choices, one of them cancelled,
  // leave two lines. The folder top has no job directly in it and gets no line.
  f.add(top / "plates");
  f.chooser.folderAnswers.push_back(L"");  // cancelled
  QTest::mouseClick(f.button(oldQVMconverterDlg_t::idAddDirectory), Qt::LeftButton);
  EXPECT_EQ(f.chooser.folderTitles,
            (std::vector<std::wstring>{L"Choose a directory...", L"Choose a directory...", L"Choose a directory..."}));
  ASSERT_EQ(f.list()->topLevelItemCount(), 2);
  EXPECT_EQ(f.list()->topLevelItem(0)->text(0).toStdWString(), wide(top / "plates"));
  EXPECT_EQ(f.list()->topLevelItem(0)->text(1), "2");
  EXPECT_EQ(f.list()->topLevelItem(0)->text(2), "1");
  EXPECT_EQ(f.list()->topLevelItem(1)->text(1), "1");
  EXPECT_EQ(f.list()->topLevelItem(1)->text(2), QString::number(1000 / 1048576.0));
  const int width = f.list()->viewport()->width();
  EXPECT_EQ(f.list()->columnWidth(0), width * 3 / 5);
  EXPECT_EQ(f.list()->columnWidth(1), width / 5);
  EXPECT_FALSE(qvtest::saveScreenshot(&f.dialog, "upgrade-old-qvm-files").empty());
  QTest::mouseClick(f.button(oldQVMconverterDlg_t::idCancel), Qt::LeftButton);
  EXPECT_TRUE(f.closed());
  EXPECT_TRUE(f.presenter.boxes.empty());
}

TEST(oldQVMconverterDlg, convertsAndSaysHowManyOfAllWereConverted) {
  const fs::path folder = qvtest::makeScratchDir("dlgfive");
  qvtest::writeOldJob(folder / "a.qvm", converterDlgJob(1));
  qvtest::writeOldJob(folder / "b.qvm", converterDlgJob(2));
  qvtest::writeOldJob(folder / "c.qvm", converterDlgJob(3));
  // Already in the current form, and the next file bears the _oldVersion ending: both count among
  // the five but neither is converted.
  qvtest::writeCurrentJob(folder / "d.qvm", converterDlgJob(1));
  qvtest::writeOldJob(folder / "e_oldVersion.qvm", converterDlgJob(1));
  converterDlgFixture_t f;
  f.add(folder);
  QTest::mouseClick(f.button(oldQVMconverterDlg_t::idConvert), Qt::LeftButton);
  // Checked before the event loop turns again, so the worker's end cannot yet have closed the
  // dialog.
  EXPECT_FALSE(f.button(oldQVMconverterDlg_t::idConvert)->isEnabled());
  EXPECT_FALSE(f.button(oldQVMconverterDlg_t::idAddDirectory)->isEnabled());
  ASSERT_TRUE(f.closed());
  EXPECT_EQ(f.dialog.result(), QDialog::Accepted);
  ASSERT_EQ(f.presenter.boxes.size(), 1u);
  EXPECT_EQ(f.presenter.boxes[0].text, L"Completed. 3/5 files were converted");
  EXPECT_EQ(f.presenter.boxes[0].type & 0xF0, MB_ICONINFORMATION);
  EXPECT_EQ(f.renderer.fake.renders, 3);
  EXPECT_EQ(f.renderer.offGuiThread, 0);
  for (const char* name : {"a.qvm", "b.qvm", "c.qvm"}) {
    previewBitmap_t picture;
    EXPECT_TRUE(loadPreviewBitmap(qvtest::readBackJob(folder / name).preview, picture)) << name;
    EXPECT_EQ(picture.width, 192);
  }
}

TEST(oldQVMconverterDlg, aFailureShowsItsTextInAnErrorBox) {
  const fs::path folder = qvtest::makeScratchDir("dlgzero");
  // The only file has no bytes, so the total is 0 and the error text takes the place of the
  // Completed line.
  qvtest::writeText(folder / "empty.qvm", "");
  converterDlgFixture_t f;
  f.add(folder);
  QTest::mouseClick(f.button(oldQVMconverterDlg_t::idConvert), Qt::LeftButton);
  ASSERT_TRUE(f.closed());
  ASSERT_EQ(f.presenter.boxes.size(), 1u);
  EXPECT_EQ(f.presenter.boxes[0].text, L"Total size of files <= 0");
  EXPECT_EQ(f.presenter.boxes[0].type & 0xF0, MB_ICONERROR);
}

TEST(oldQVMconverterDlg, cancelDuringALongJobClosesWithoutABoxAndLeavesTheJob) {
  const fs::path folder = qvtest::makeScratchDir("dlgcancel");
  qvtest::writeLongOldJob(folder / "long.qvm");
  const std::string before = qvtest::fileText(folder / "long.qvm");
  converterDlgFixture_t f;
  f.add(folder);
  QTest::mouseClick(f.button(oldQVMconverterDlg_t::idConvert), Qt::LeftButton);
  {
    // Held by this thread, the converter's lock stops the reader at its next progress while the
    // timer's updates, on this thread too, still take it.
    std::optional<qvplatform::scopedLock_t> hold;
    ASSERT_TRUE(processUntil([&] {
      // Takes the lock first and looks second. If a file is being read, the lock stays in hold and
      // the reader cannot get past it; otherwise it is released, so that the worker can go on
      // before the next try.
      hold.emplace(f.dialog.converter().lock());
      if (f.dialog.converter().updateProgress().hasFile) return true;
      hold.reset();
      return false;
    }));
    auto* fileText = qobject_cast<QLabel*>(findControl(&f.dialog, oldQVMconverterDlg_t::idFileText));
    auto* overallText = qobject_cast<QLabel*>(findControl(&f.dialog, oldQVMconverterDlg_t::idOverallText));
    // The dialog's timer fills the label, so the loop must turn while the lock is held.
    ASSERT_TRUE(processUntil([&] { return !fileText->text().isEmpty(); }));
    const QString prefix = QString::fromStdWString(wide(folder / "long.qvm")) + " - ";
    EXPECT_TRUE(fileText->text().startsWith(prefix)) << fileText->text().toStdString();
    // Where the reader was stopped varies from run to run, so the percent is taken from the label
    // itself: "12% Completed" gives 12. The bars and the overall text must then agree with it.
    const int filePercent = fileText->text().mid(prefix.size()).section('%', 0, 0).toInt();
    EXPECT_EQ(fileText->text(), prefix + QString::number(filePercent) + "% Completed");
    EXPECT_LE(filePercent, 50);
    auto* fileBar = qobject_cast<QProgressBar*>(findControl(&f.dialog, oldQVMconverterDlg_t::idFileProgress));
    auto* overallBar = qobject_cast<QProgressBar*>(findControl(&f.dialog, oldQVMconverterDlg_t::idOverallProgress));
    EXPECT_EQ(fileBar->value(), filePercent);
    // One file: the overall percent is the file's.
    EXPECT_EQ(overallBar->value(), filePercent);
    EXPECT_EQ(overallText->text(), QString::number(filePercent) + "% Completed");
  }
  // While it runs, Cancel asks the worker to stop and the dialog stays until it has.
  QTest::mouseClick(f.button(oldQVMconverterDlg_t::idCancel), Qt::LeftButton);
  ASSERT_TRUE(f.closed());
  EXPECT_EQ(f.dialog.result(), QDialog::Rejected);
  EXPECT_TRUE(f.presenter.boxes.empty());
  EXPECT_EQ(f.renderer.fake.renders, 0);
  EXPECT_EQ(qvtest::fileText(folder / "long.qvm"), before);
  EXPECT_EQ(qvtest::filesBelow(folder), (std::vector<std::string>{"long.qvm"}));
}

TEST(oldQVMconverterDlg, destroyedWhileItsWorkerWaitsForAPictureItCancelsAndJoinsIt) {
  const fs::path folder = qvtest::makeScratchDir("dlgdestroy");
  qvtest::writeOldJob(folder / "job.qvm", converterDlgJob(2));
  const std::string before = qvtest::fileText(folder / "job.qvm");
  converterDlgRenderer_t renderer;
  askedRenderer_t asked(renderer.renderer);
  auto dialog = std::make_unique<oldQVMconverterDlg_t>(&asked, converterDlgResources());
  // Fills the converter's lists directly, as no chooser is set up in this test.
  scanConverterFolder(wide(folder), dialog->converter().fileLists());
  dialog->convert();
  // This thread turns no event loop: the render the worker asked for cannot run.
  ASSERT_TRUE(qvtest::waitUntil([&] { return asked.asked.load(); }));
  {
    const hangWatch_t watch("destroying the converter dialog");
    // Runs the dialog's destructor, which must cancel the worker's wait for the render before it
    // joins the thread. The render needs this thread's event loop, so waiting for it here would
    // never end.
    dialog.reset();
  }
  // The request still queued finds the worker gone and renders nothing.
  QApplication::processEvents();
  EXPECT_EQ(renderer.fake.renders, 0);
  EXPECT_EQ(qvtest::fileText(folder / "job.qvm"), before);
  EXPECT_EQ(qvtest::filesBelow(folder), (std::vector<std::string>{"job.qvm"}));
}

TEST(oldQVMconverterDlg, theEndBoxNamesTheJobsLeftAsTheyWere) {
  const fs::path folder = qvtest::makeScratchDir("dlgleft");
  qvtest::writeOldJob(folder / "a.qvm", converterDlgJob(1));
  qvtest::writeOldJob(folder / "b.qvm", converterDlgJob(2));
  converterDlgFixture_t f;
  // The job with two models is b.qvm, so its render fails while a.qvm is converted.
  f.renderer.fake.failsForModels = 2;
  f.add(folder);
  QTest::mouseClick(f.button(oldQVMconverterDlg_t::idConvert), Qt::LeftButton);
  ASSERT_TRUE(f.closed());
  ASSERT_EQ(f.presenter.boxes.size(), 1u);
  EXPECT_EQ(f.presenter.boxes[0].text,
            L"Completed. 1/2 files were converted\n\nLeft as they were:\n" +
                wide(folder / "b.qvm") + L": no preview picture could be made");
  EXPECT_EQ(f.presenter.boxes[0].type & 0xF0, MB_ICONINFORMATION);
}

TEST(oldQVMconverterDlg, convertWithNothingListedDoesNothing) {
  converterDlgFixture_t f;
  // With an empty list the click must not start the worker, and the button stays usable.
  QTest::mouseClick(f.button(oldQVMconverterDlg_t::idConvert), Qt::LeftButton);
  EXPECT_TRUE(f.button(oldQVMconverterDlg_t::idConvert)->isEnabled());
  EXPECT_FALSE(f.dialog.converter().isRunning());
  EXPECT_TRUE(f.dialog.isVisible());
}

TEST(oldQVMconverterDlg, theViewsCommandRunsItModalAndRendersOnTheViewsThread) {
  const fs::path folder = qvtest::makeScratchDir("dlgview");
  qvtest::writeOldJob(folder / "job.qvm", converterDlgJob(2));
  qvtest::recordingChooser_t chooser;
  qvtest::recordingPresenter_t presenter;
  chooser.folderAnswers.push_back(wide(folder));
  QWidget view;
  view.show();
  qvtest::fakePreviewRenderer_t fake;
  int onViewThread = 0;
  // Once the dialog runs: add the folder and convert.
  QTimer::singleShot(0, [] {
    // runForView makes the dialog itself and returns only when it has closed, so the test reaches
    // it from a timer call inside the dialog's own event loop.
    auto* dialog = dynamic_cast<oldQVMconverterDlg_t*>(QApplication::activeModalWidget());
    ASSERT_NE(dialog, nullptr);
    EXPECT_TRUE(dialog->isModal());
    dialog->addDirectory();
    dialog->convert();
  });
  const int result = oldQVMconverterDlg_t::runForView(
      &view,
      [&](const qvModelsContainer& job, qvPreview_t& preview) {
        // Counts the renders made on the view's thread; the one job must bring exactly one.
        if (QThread::currentThread() == view.thread()) ++onViewThread;
        return fake.render(job, preview);
      },
      converterDlgResources());
  EXPECT_EQ(result, QDialog::Accepted);
  EXPECT_EQ(onViewThread, 1);
  ASSERT_EQ(presenter.boxes.size(), 1u);
  EXPECT_EQ(presenter.boxes[0].text, L"Completed. 1/1 files were converted");
  EXPECT_FALSE(qvtest::readBackJob(folder / "job.qvm").preview.empty());
}

}  // namespace
