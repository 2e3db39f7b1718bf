// Build Model's road to a printer on this computer: the slicing server it starts builds the
// job on the test's link server and emulated printer and opens the status program.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "buildModelCommand.h"
#include "buildModels.h"
#include "machineServices.h"
#include "model3d.h"
#include "registryValues.h"
#include "slicingServerFixture.h"

using namespace qvtest;

namespace {

// The saved, unmodified job document: its own file goes to the slicing server.
class roadsE2eDocument_t : public buildModelDocument_t {
 public:
  explicit roadsE2eDocument_t(std::wstring path) : path(std::move(path)) {
    qvModel3D model(boxTriangles({0, 0, 0}, {10, 10, 10}), 0.0);
    models.addModel(model);
  }
  qvModelsContainer& container() override { return models; }
  std::wstring pathName() const override { return path; }
  bool isModified() const override { return false; }
  bool hasView() const override { return true; }
  bool markOverlappingModels() override { return false; }
  void renderPreview() override {}
  bool saveJobFile(const std::wstring&) override { return false; }
  void refreshViews() override {}

  qvModelsContainer models;
  std::wstring path;
};

// The workbench with the printer chosen; the slicing server runs as a process of the test.
class roadsE2eWorkbench_t : public buildModelWorkbench_t {
 public:
  roadsE2eWorkbench_t(programProcess_t& slicer, std::map<std::string, std::string> environment,
                      std::filesystem::path output)
      : slicer(slicer), environment(std::move(environment)), output(std::move(output)) {}
  const qvSlicingConfig_t& applicationConfig() const override { return config; }
  std::optional<buildChoices_t> runBuildDialog() override {
    buildChoices_t choices;
    choices.machine = machineHostIDname_t(loopbackHostName, 900, L"", 0, 0);
    return choices;
  }
  std::optional<std::wstring> chooseZsOutput(const std::wstring&) override { return std::nullopt; }
  void startBuild(const buildRequest_t&) override {}
  void showPreparingText() override {}
  void launchSlicer(const fileSendParams_t& job, int machineNumber, bool quiet, int64_t height) override {
    std::vector<std::string> arguments;
    for (const std::wstring& argument : slicerArguments(job, machineNumber, quiet, height))
      arguments.push_back(qvplatform::utf8FromWide(argument));
    launched = slicer.start("QVView", arguments, environment, output / "QVView.out");
  }
  void runNetworkBuild(const fileSendParams_t&, const machineHostIDname_t&) override { networkBuilds++; }
  void showStopBox(int) override {}
  void showStopText(const std::wstring&) override {}

  programProcess_t& slicer;
  std::map<std::string, std::string> environment;
  std::filesystem::path output;
  qvSlicingConfig_t config;
  bool launched = false;
  int networkBuilds = 0;
};

TEST_F(emulatedPrinterFixture_t, buildModelOnThisComputersPrinterSlicesBuildsAndOpensTheStatusProgram) {
  const std::filesystem::path cube = job("cube_10mm.qvm", "cube.qvm");
  // The status program: a stand-in that writes down its arguments, one a line.
  const std::filesystem::path recorded = installStatusStandIn(output);

  programProcess_t slicer;
  std::map<std::string, std::string> windowed = environment;
  windowed["QT_QPA_PLATFORM"] = "offscreen";
  roadsE2eDocument_t document(cube.wstring());
  roadsE2eWorkbench_t workbench(slicer, windowed, output);
  runBuildModel(document, workbench);
  ASSERT_TRUE(workbench.launched);
  EXPECT_EQ(workbench.networkBuilds, 0);
  ASSERT_EQ(slicer.waitForExit(180000), 0) << serverSlicerLog() << readTextFile(output / "QVView.out");
  EXPECT_NE(serverSlicerLog().find("Slicing completed."), std::string::npos) << serverSlicerLog();
  ASSERT_TRUE(printerFinishesAFile()) << readTextFile(output / "emulator.log") << serverLinkLog();
  ASSERT_TRUE(waitUntil([&] { return statusStandInHasRun(recorded); }, 20000));
  EXPECT_EQ(readTextFile(recorded), "localhost\n900\n" + cube.string() + "\n");
  EXPECT_TRUE(linkServer.stop());
}

}  // namespace
