// Build Model's road to another computer: the network build dialog uploads the job to that
// computer's link server, which slices and builds it there, and opens the status program here.

#include <gtest/gtest.h>

#include <QApplication>
#include <QTimer>
#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "linkServerComputer.h"
#include "messageBox.h"
#include "networkBuildDlg.h"
#include "slicingServerFixture.h"

using namespace qvtest;

namespace {

QApplication& netE2eApplication() {
  static int argc = 1;
  static char name[] = "e2e_slicing_server_tests";
  static char* argv[] = {name, nullptr};
  setenv("QT_QPA_PLATFORM", "offscreen", 1);
  static QApplication application(argc, argv);
  return application;
}

// Answers Yes to a question and records every box.
class netE2ePresenter_t : public messagePresenter_t {
 public:
  netE2ePresenter_t() { setMessagePresenter(this); }
  ~netE2ePresenter_t() override { setMessagePresenter(nullptr); }
  int present(const std::wstring&, const std::wstring& text, unsigned type) override {
    boxes.push_back(text);
    return (type & 0xF) == MB_YESNO ? IDYES : IDOK;
  }
  std::vector<std::wstring> boxes;
};

TEST(networkBuildSystem, theJobIsUploadedSlicedAndBuiltOnTheOtherComputerAndTheStatusProgramOpensHere) {
  netE2eApplication();
  linkServerComputer_t other("127.0.0.53", 901, unusedTestPort());
  ASSERT_TRUE(other.start()) << other.diagnosis();

  const std::filesystem::path jobs = makeScratchDir("netjobs");
  const std::filesystem::path cube = jobs / "cube.qvm";
  std::filesystem::copy_file(dataFile("cube_10mm.qvm"), cube);
  const std::filesystem::path recorded = installStatusStandIn(jobs);

  const resourceLibrary_t resources(resourceLibrary_t::inProgramFolder(L"libviewRes.so"));
  netE2ePresenter_t presenter;
  networkBuildSetup_t setup;
  setup.resources = &resources;
  setup.port = other.port;
  setup.baseFolder = qvplatform::wideFromUtf8(makeScratchDir("netbase").string());
  const fileSendParams_t job(cube.wstring(), 1, 1999, 0);
  networkBuildDlg_t dialog(job, machineHostIDname_t(L"127.0.0.53", 901, L"", 0, 0), setup);
  std::vector<std::wstring> shown;
  QTimer watcher;
  QObject::connect(&watcher, &QTimer::timeout, [&] {
    if (shown.empty() || shown.back() != dialog.shownText()) shown.push_back(dialog.shownText());
  });
  watcher.start(2);
  // Nothing may keep the test waiting for ever: the dialog has no time limit while connecting.
  QTimer::singleShot(240000, &dialog, [&] { dialog.reject(); });
  dialog.doModal();
  watcher.stop();

  std::wstring texts;
  for (const std::wstring& text : shown) texts += text + L" | ";
  EXPECT_TRUE(presenter.boxes.empty()) << qvplatform::utf8FromWide(presenter.boxes.front());
  EXPECT_NE(std::find(shown.begin(), shown.end(), L"Starting Slicer Server..."), shown.end())
      << qvplatform::utf8FromWide(texts);
  ASSERT_TRUE(waitUntil([&] { return statusStandInHasRun(recorded); }, 20000))
      << qvplatform::utf8FromWide(texts) << other.diagnosis();
  EXPECT_EQ(readTextFile(recorded), "127.0.0.53\n901\n" + cube.string() + "\n");
  // The slicing server's own answer is the last text.
  EXPECT_FALSE(dialog.shownText().empty());
  EXPECT_EQ(dialog.shownText().find(L"Starting Slicer Server"), std::wstring::npos);
  ASSERT_TRUE(waitUntil([&] { return other.emulatorLog().find("file done") != std::string::npos; }, 180000))
      << other.diagnosis();
  EXPECT_TRUE(other.stop());
}

}  // namespace
