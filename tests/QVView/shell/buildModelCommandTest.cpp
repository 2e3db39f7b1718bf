// Build Model's configuration, job file and roads over a recording document and workbench.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <cwctype>
#include <vector>

#include "buildModelCommand.h"
#include "buildModels.h"
#include "fileUtilities.h"
#include "machineServices.h"
#include "model3d.h"
#include "sharedNames.h"
#include "systemInfo.h"
#include "testEnvironment.h"
#include "textEncoding.h"

namespace {

// Each setting changed alone makes the configurations differ.
struct buildCmdConfigChange_t {
  const char* name;
  // Edits the given configuration in place and expects a default-constructed one.
  std::function<void(qvSlicingConfig_t&)> change;
};

// The rows index element 0 of the materials and of both tool lists, so a default configuration
// must hold at least one of each. Adding to a number or flipping a flag with ^= gives a different
// value whatever the default is, so these rows survive a change of defaults. The rows that assign
// a fixed name or thickness work only while the default is something else. A setting newly
// included in the equality needs its own row here.
const std::vector<buildCmdConfigChange_t>& buildCmdConfigChanges() {
  static const std::vector<buildCmdConfigChange_t> changes = {
      {"material count", [](qvSlicingConfig_t& c) { c.materials.value.push_back(qvMachineMaterial{}); }},
      {"material name", [](qvSlicingConfig_t& c) { c.materials.value[0].name = L"orvantaVC"; }},
      {"material thickness", [](qvSlicingConfig_t& c) { c.materials.value[0].thickness = 0.169; }},
      {"physical tool count", [](qvSlicingConfig_t& c) { c.tools.value.physicalTools.pop_back(); }},
      {"physical tool name", [](qvSlicingConfig_t& c) { c.tools.value.physicalTools[0].name += L"x"; }},
      {"physical tool radius", [](qvSlicingConfig_t& c) { c.tools.value.physicalTools[0].radius += 0.5; }},
      {"physical tool number", [](qvSlicingConfig_t& c) { c.tools.value.physicalTools[0].number += 1; }},
      {"logical tool count", [](qvSlicingConfig_t& c) { c.tools.value.logicalTools.pop_back(); }},
      {"logical tool name", [](qvSlicingConfig_t& c) { c.tools.value.logicalTools[0].name += L"x"; }},
      {"logical tool radius", [](qvSlicingConfig_t& c) { c.tools.value.logicalTools[0].radius += 0.01; }},
      {"logical tool number", [](qvSlicingConfig_t& c) { c.tools.value.logicalTools[0].physicalTool += 1; }},
      {"area tolerance", [](qvSlicingConfig_t& c) { c.tolerances.value.areaTolerance += 1; }},
      {"orderer tolerance", [](qvSlicingConfig_t& c) { c.tolerances.value.ordererTolerance += 1; }},
      {"spiral area tolerance", [](qvSlicingConfig_t& c) { c.tolerances.value.spiralAreaTolerance += 1; }},
      {"spiral orderer tolerance", [](qvSlicingConfig_t& c) { c.tolerances.value.spiralOrdererTolerance += 1; }},
      {"fix data", [](qvSlicingConfig_t& c) { c.tolerances.value.fixData += 1; }},
      {"z-fold edge distance", [](qvSlicingConfig_t& c) { c.tolerances.value.zFoldEdgeDistance += 1; }},
      {"z-fold glue strip width", [](qvSlicingConfig_t& c) { c.tolerances.value.zFoldGlueStripWidth += 1; }},
      {"short length", [](qvSlicingConfig_t& c) { c.tolerances.value.shortLength += 1; }},
      {"quad tolerance", [](qvSlicingConfig_t& c) { c.tolerances.value.quadTolerance += 1; }},
      {"strip interval", [](qvSlicingConfig_t& c) { c.tolerances.value.stripInterval += 1; }},
      {"spiral width", [](qvSlicingConfig_t& c) { c.tolerances.value.spiralWidth += 1; }},
      {"glue strip jump", [](qvSlicingConfig_t& c) { c.tolerances.value.glueStripJump += 1; }},
      {"peeling cuts expansion", [](qvSlicingConfig_t& c) { c.tolerances.value.peelingCutsExpansion += 1; }},
      {"full primer every", [](qvSlicingConfig_t& c) { c.tolerances.value.fullPrimerEvery += 1; }},
      {"strip primer every", [](qvSlicingConfig_t& c) { c.tolerances.value.stripPrimerEvery += 1; }},
      {"up-down division", [](qvSlicingConfig_t& c) { c.tolerances.value.useUpDownDivision ^= true; }},
      {"dark-all division", [](qvSlicingConfig_t& c) { c.tolerances.value.useDarkAllDivision ^= true; }},
      {"up-down ignore distance", [](qvSlicingConfig_t& c) { c.tolerances.value.upDownIgnoreDistance += 1; }},
      {"dark-all ignore distance", [](qvSlicingConfig_t& c) { c.tolerances.value.darkAllIgnoreDistance += 1; }},
      {"closing one-byte flag", [](qvSlicingConfig_t& c) { c.tolerances.value.useTaalatTaninim ^= true; }},
      {"distance to strip", [](qvSlicingConfig_t& c) { c.distanceToStrip.value += 1; }},
      {"strip lower", [](qvSlicingConfig_t& c) { c.stripLower.value += 1; }},
      {"strip middle", [](qvSlicingConfig_t& c) { c.stripMiddle.value += 1; }},
      {"strip upper", [](qvSlicingConfig_t& c) { c.stripUpper.value += 1; }},
      {"z-fold ratio", [](qvSlicingConfig_t& c) { c.zFoldRatio.value += 1; }},
      {"z-fold min", [](qvSlicingConfig_t& c) { c.zFoldMin.value += 1; }},
      {"z-fold max", [](qvSlicingConfig_t& c) { c.zFoldMax.value += 1; }},
      {"cached layers", [](qvSlicingConfig_t& c) { c.cachedLayers.value += 1; }},
      {"additional cuts first", [](qvSlicingConfig_t& c) { c.additionalCutsFirst.value ^= true; }},
      {"pseudo draft", [](qvSlicingConfig_t& c) { c.pseudoDraft.value ^= true; }},
      {"new AG algorithm", [](qvSlicingConfig_t& c) { c.newAgAlgorithm.value ^= true; }},
  };
  return changes;
}

TEST(SlicingConfigEquality, EachSettingChangedAloneMakesItDiffer) {
  const qvSlicingConfig_t base;
  // If two defaults did not compare equal, every check in the loop below would pass without
  // proving anything.
  ASSERT_TRUE(base == qvSlicingConfig_t());
  for (const buildCmdConfigChange_t& change : buildCmdConfigChanges()) {
    // A fresh configuration for each row keeps the changes from adding up, so a failure points to
    // one setting.
    qvSlicingConfig_t changed;
    change.change(changed);
    EXPECT_FALSE(base == changed) << change.name;
    // Compared in both directions, since a comparison that walks only one side's list could miss
    // an extra element on the other side.
    EXPECT_FALSE(changed == base) << change.name;
  }
}

// Pins what equality leaves out: the key labels, and a logical tool's safeDistance, allowDoubleAg
// and spareFlag. Its name, radius and physicalTool do count, as the table of changes shows.
TEST(SlicingConfigEquality, KeyNamesAndTheLogicalToolsOtherValuesDoNotCount) {
  qvSlicingConfig_t renamed;
  renamed.materials.key = "Stoffe";
  renamed.tools.key = "Werkzeuge";
  renamed.tolerances.key = "Toleranzen";
  renamed.zFoldMax.key = "Z-Fold Maximum";
  renamed.pseudoDraft.key = "Pseudo";
  renamed.tools.value.logicalTools[0].safeDistance += 3;
  renamed.tools.value.logicalTools[0].allowDoubleAg ^= true;
  renamed.tools.value.logicalTools[0].spareFlag ^= true;
  EXPECT_TRUE(renamed == qvSlicingConfig_t());
}

TEST(BuildConfiguration, TheOptionsSetTheirValuesOnACopy) {
  qvSlicingConfig_t application;
  buildChoices_t choices;
  // With no option chosen the result equals the application's configuration. The job file tests
  // rely on this when they prepare with default choices.
  EXPECT_TRUE(buildConfiguration(application, choices) == application);
  // Draft takes fullPrimerEvery from 1 to 2, and noZFold takes zFoldMax from 100 to 0.
  choices.draft = choices.noZFold = choices.pseudoDraft = choices.newAgAlgorithm = true;
  const qvSlicingConfig_t config = buildConfiguration(application, choices);
  EXPECT_EQ(config.tolerances.value.fullPrimerEvery, 2);
  EXPECT_EQ(config.tolerances.value.stripPrimerEvery, 1);
  EXPECT_EQ(config.zFoldMax.value, 0.0);
  EXPECT_TRUE(config.pseudoDraft.value);
  EXPECT_TRUE(config.newAgAlgorithm.value);
  // The application's values must stay as they were, or one draft build would alter the builds
  // after it.
  EXPECT_EQ(application.tolerances.value.fullPrimerEvery, 1);
  EXPECT_EQ(application.zFoldMax.value, 100.0);
}

TEST(ProposedZsFileName, ExtensionLettersReplacedOrZsAppended) {
  EXPECT_EQ(proposedZsFileName(L"/jobs/cube.qvm"), L"/jobs/cube.zs");
  EXPECT_EQ(proposedZsFileName(L"/jobs/cube.stl"), L"/jobs/cube.zs");
  EXPECT_EQ(proposedZsFileName(L"/jobs/cube"), L"/jobs/cube.zs");
  // The dot belongs to the folder, so it starts no extension. Cutting at the last dot of the whole
  // path would give "/jobs.zs".
  EXPECT_EQ(proposedZsFileName(L"/jobs.d/cube"), L"/jobs.d/cube.zs");
  // The dot is kept and only the letters after it are replaced, so a name ending in a dot does not
  // get a second one.
  EXPECT_EQ(proposedZsFileName(L"/jobs/cube."), L"/jobs/cube.zs");
}

// A document whose state the test sets; it writes its job as a small file and records saves.
class buildCmdDocument_t : public buildModelDocument_t {
 public:
  // Starts with one box model, so the command does not take the document for an empty one.
  buildCmdDocument_t() {
    qvModel3D model(qvtest::boxTriangles({0, 0, 0}, {10, 10, 10}), 0.0);
    models.addModel(model);
  }
  qvModelsContainer& container() override { return models; }
  std::wstring pathName() const override { return path; }
  bool isModified() const override { return modified; }
  bool hasView() const override { return view; }
  bool markOverlappingModels() override {
    calls.push_back("overlap");
    // The mark stays on the models after overlapping is switched off again; the collision test
    // uses this to reach the out-of-table refusal.
    if (overlapping) models.setInvalid(true);
    return overlapping;
  }
  void renderPreview() override { calls.push_back("preview"); }
  // Copies the configuration at the moment of saving, so a test sees what the job was written with
  // even if the document's configuration changes later. The attempt is recorded before the failure
  // check, so a failed save still shows in saved while leaving no file.
  bool saveJobFile(const std::wstring& where) override {
    calls.push_back("save");
    saved.push_back(where);
    savedConfigs.push_back(models.slicingConfig());
    if (!saveSucceeds) return false;
    // A real file is needed on disk: the next temporary name is numbered only because this one
    // exists.
    std::ofstream(qvplatform::utf8FromWide(where)) << "job";
    return true;
  }
  void refreshViews() override { calls.push_back("refresh"); }

  qvModelsContainer models;
  std::wstring path;
  bool modified = false;
  bool view = true;
  bool overlapping = false;
  bool saveSucceeds = true;
  std::vector<std::string> calls;
  std::vector<std::wstring> saved;
  std::vector<qvSlicingConfig_t> savedConfigs;
};

class buildCmdWorkbench_t : public buildModelWorkbench_t {
 public:
  const qvSlicingConfig_t& applicationConfig() const override { return config; }
  std::optional<buildChoices_t> runBuildDialog() override {
    ++dialogRuns;
    return dialogChoices;
  }
  // Serves the queued answers first and then repeats zsAnswer, where an empty optional means
  // cancel. With zsAnswers holding one name and zsAnswer unset, the first call returns that name
  // and the second one cancels.
  std::optional<std::wstring> chooseZsOutput(const std::wstring& proposed) override {
    proposals.push_back(proposed);
    if (zsAnswers.empty()) return zsAnswer;
    std::optional<std::wstring> answer = zsAnswers.front();
    zsAnswers.erase(zsAnswers.begin());
    return answer;
  }
  void startBuild(const buildRequest_t& request) override {
    started.push_back(request);
    calls.push_back("start");
  }
  void showPreparingText() override { calls.push_back("preparing"); }
  // Keeps the argument list that slicerArguments builds, so a test can check the command line
  // without starting a process.
  void launchSlicer(const fileSendParams_t& job, int machineNumber, bool quiet, int64_t height) override {
    slicerArgs.push_back(slicerArguments(job, machineNumber, quiet, height));
    jobs.push_back(job);
  }
  void runNetworkBuild(const fileSendParams_t& job, const machineHostIDname_t& machine) override {
    networkMachines.push_back(machine);
    jobs.push_back(job);
  }
  void showStopBox(int stringNumber) override { boxes.push_back(stringNumber); }
  void showStopText(const std::wstring& text) override { stopTexts.push_back(text); }

  qvSlicingConfig_t config;
  // Left empty, this makes the dialog count as cancelled.
  std::optional<buildChoices_t> dialogChoices;
  std::optional<std::wstring> zsAnswer;
  // Answers of the chooser before zsAnswer, one a call.
  std::vector<std::optional<std::wstring>> zsAnswers;
  std::vector<std::wstring> stopTexts;
  int dialogRuns = 0;
  std::vector<std::wstring> proposals;
  std::vector<buildRequest_t> started;
  std::vector<std::vector<std::wstring>> slicerArgs;
  std::vector<fileSendParams_t> jobs;
  std::vector<machineHostIDname_t> networkMachines;
  std::vector<int> boxes;
  std::vector<std::string> calls;
};

class BuildJobFile : public ::testing::Test {
 protected:
  void SetUp() override {
    share = getShareFolder();
    // The temporary job is written here, and opening an output stream does not create folders.
    std::filesystem::create_directories(qvplatform::utf8FromWide(share));
    ownFile = qvplatform::wideFromUtf8(qvtest::makeScratchDir("jobs").string()) + L"/part.qvm";
    // These three bytes serve two checks: the job's fileSize of 3, and that a refused output name
    // left the file's content alone.
    std::ofstream(qvplatform::utf8FromWide(ownFile)) << "own";
    document.path = ownFile;
    // As loaded from a file that carried the application's configuration.
    document.models.setHasOwnSlicingConfig(true);
  }

  // Takes the same steps as a build: the choices become a configuration, which is passed along
  // with the application's own. Default choices make the two equal, so a temporary job then has
  // some other cause.
  std::wstring prepare(const buildChoices_t& choices = {}) {
    return prepareBuildJobFile(document, application, buildConfiguration(application, choices));
  }

  std::wstring share;
  std::wstring ownFile;
  qvSlicingConfig_t application;
  buildCmdDocument_t document;
};

TEST_F(BuildJobFile, ASavedUnmodifiedJobWithEqualConfigurationsIsUsedAsItStands) {
  EXPECT_EQ(prepare(), ownFile);
  EXPECT_TRUE(document.saved.empty());
  document.models.setHasOwnSlicingConfig(false);
  // This differs from the default of 100, yet no temporary job results, because without the
  // own-configuration flag the document's values are not compared.
  document.models.slicingConfig().zFoldMax.value = 1.0;  // not the job's: no configuration was given
  EXPECT_EQ(prepare(), ownFile);
}

TEST_F(BuildJobFile, DraftWritesTheTemporaryJobInTheShareWithTheBuildConfiguration) {
  buildChoices_t draft;
  draft.draft = true;
  // The name is the job's name without extension plus "_tempQVMfile.QVM", in the share and not
  // beside the job.
  EXPECT_EQ(prepare(draft), share + L"/part_tempQVMfile.QVM");
  // The preview has to be rendered before the save.
  EXPECT_EQ(document.calls, (std::vector<std::string>{"preview", "save"}));
  ASSERT_EQ(document.savedConfigs.size(), 1u);
  EXPECT_EQ(document.savedConfigs[0].tolerances.value.fullPrimerEvery, 2);
  EXPECT_TRUE(document.models.hasOwnSlicingConfig());
  // The name is taken now: the next one is numbered.
  EXPECT_EQ(prepare(draft), share + L"/part_tempQVMfile_2.QVM");
}

TEST_F(BuildJobFile, StlModifiedOrDifferentOwnConfigurationGiveATemporaryJob) {
  const std::wstring temporary = share + L"/part_tempQVMfile.QVM";
  // Dropping three letters keeps the dot, so "part.qvm" becomes "part.STL". The document is
  // unmodified and the configurations are equal, which leaves the extension as the only cause.
  document.path = ownFile.substr(0, ownFile.size() - 3) + L"STL";
  EXPECT_EQ(prepare(), temporary);
  // Frees the name for the next case, which would otherwise get "part_tempQVMfile_2.QVM".
  std::filesystem::remove(qvplatform::utf8FromWide(temporary));

  document.path = ownFile;
  document.modified = true;
  EXPECT_EQ(prepare(), temporary);
  std::filesystem::remove(qvplatform::utf8FromWide(temporary));

  document.modified = false;
  // The flag from SetUp is still on, so this one value counts as a difference between the
  // document's own configuration and the application's.
  document.models.slicingConfig().stripUpper.value = 18.0;
  EXPECT_EQ(prepare(), temporary);
}

TEST_F(BuildJobFile, UntitledNoViewOrAFailedSaveGiveNothing) {
  document.path.clear();
  // A document without a path takes "Untitled" as the name of its job.
  document.modified = true;
  EXPECT_EQ(prepare(), share + L"/Untitled_tempQVMfile.QVM");
  document.saveSucceeds = false;
  // An empty path is how a failed save is reported to the caller.
  EXPECT_EQ(prepare(), L"");
  document.view = false;
  // Cleared so that the last check proves that without a view no save is even tried; a failed
  // attempt would have been recorded.
  document.saved.clear();
  EXPECT_EQ(prepare(), L"");
  EXPECT_TRUE(document.saved.empty());
}

// Adds the recording workbench to the job file fixture. runBuildModel reaches the user, the slicer
// and the network through it, so each road can be read from the recorded vectors.
class BuildModelRoads : public BuildJobFile {
 protected:
  buildCmdWorkbench_t workbench;
};

TEST_F(BuildModelRoads, CollisionIsRefusedBeforeTheTableAndNothingElseHappens) {
  document.overlapping = true;
  runBuildModel(document, workbench);
  // The overlap check has also marked the models invalid by now, so both refusals would apply. The
  // single box shows that the collision is tested first and ends the command.
  EXPECT_EQ(workbench.boxes, std::vector<int>{collidingString});
  EXPECT_EQ(workbench.dialogRuns, 0);

  document.overlapping = false;
  workbench.boxes.clear();
  runBuildModel(document, workbench);  // still marked invalid: out of the table
  EXPECT_EQ(workbench.boxes, std::vector<int>{outOfTableString});
  EXPECT_EQ(workbench.dialogRuns, 0);
}

TEST_F(BuildModelRoads, AnEmptyDocumentOrACancelledDialogDoesNothing) {
  buildCmdDocument_t empty;
  // With no models the command returns before the overlap check, which would have left an entry in
  // calls.
  empty.models = qvModelsContainer();
  runBuildModel(empty, workbench);
  EXPECT_TRUE(empty.calls.empty());
  runBuildModel(document, workbench);
  // One run in all: the empty document never reached the dialog, and the filled one was cancelled
  // there.
  EXPECT_EQ(workbench.dialogRuns, 1);
  EXPECT_TRUE(workbench.jobs.empty());
  EXPECT_TRUE(workbench.started.empty());
}

TEST_F(BuildModelRoads, BuildToFileStartsARequestWithAnEmptyMachine) {
  buildChoices_t choices;
  choices.buildToFile = true;
  choices.noZFold = true;
  // A machine is chosen on purpose, to show that Build To File ignores it and leaves the request's
  // machine blank.
  choices.machine = machineHostIDname_t(L"localhost", 2, L"Alpha", 0, 0);
  workbench.dialogChoices = choices;
  workbench.zsAnswer = L"/out/part.zs";
  runBuildModel(document, workbench);
  ASSERT_EQ(workbench.started.size(), 1u);
  const buildRequest_t& request = workbench.started[0];
  EXPECT_EQ(workbench.proposals, std::vector<std::wstring>{ownFile.substr(0, ownFile.size() - 3) + L"zs"});
  EXPECT_EQ(request.zsOutputPath, L"/out/part.zs");
  // noZFold makes the build's configuration differ from the application's, yet the request names
  // the job's own file: this road writes no temporary job.
  EXPECT_EQ(request.jobName, ownFile);
  EXPECT_EQ(request.machine.hostName, L"");
  EXPECT_EQ(request.machine.machineName, L"");
  EXPECT_EQ(request.machine.machineNumber, 0);
  EXPECT_FALSE(request.quiet);
  EXPECT_EQ(request.startupHeight, 0.0);
  EXPECT_EQ(request.firstLayer, 1);
  EXPECT_EQ(request.jobOwner, L"");
  EXPECT_EQ(request.getModels().size(), 1u);
  EXPECT_EQ(request.slicingConfig().zFoldMax.value, 0.0);
  // The chosen configuration is put into the document as well as the request, so its zFoldMax goes
  // from 100 to 0 too.
  EXPECT_EQ(document.models.slicingConfig().zFoldMax.value, 0.0);
  // The preparing text comes after the build has been started.
  EXPECT_EQ(workbench.calls, (std::vector<std::string>{"start", "preparing"}));
  EXPECT_EQ(document.calls.back(), "refresh");
  EXPECT_TRUE(workbench.jobs.empty());
}

TEST_F(BuildModelRoads, BuildToFileCancelledAtTheChooserStartsNothing) {
  buildChoices_t choices;
  choices.buildToFile = true;
  workbench.dialogChoices = choices;
  runBuildModel(document, workbench);
  // One proposal shows that the chooser was reached, so the cancel there is what stopped the
  // build.
  EXPECT_EQ(workbench.proposals.size(), 1u);
  EXPECT_TRUE(workbench.started.empty());
}

// However the chosen name reaches the job's own file, Build To File says so and asks again: the
// job stays a job. A name of its own then builds; a cancel builds nothing.
TEST_F(BuildModelRoads, BuildToFileRefusesTheJobsOwnFileAndAsksAgain) {
  namespace fs = std::filesystem;
  const fs::path own = qvplatform::utf8FromWide(ownFile);
  const fs::path other = qvtest::makeScratchDir("otherJobs");
  fs::create_symlink(own, other / "link.qvm");
  // Unlike a symbolic link, a hard link has no target to resolve, so cleaning up the path cannot
  // reveal it. The two names have to be recognised as one file.
  fs::create_hard_link(own, other / "hard.qvm");
  // The folder must exist for "sub/.." to lead back to the job through the file system.
  fs::create_directory(own.parent_path() / "sub");
  const struct {
    const char* how;
    std::wstring answer;
  } ownNames[] = {
      {"the same path", ownFile},
      {"through \"..\"", qvplatform::wideFromUtf8((own.parent_path() / "sub" / ".." / own.filename()).string())},
      {"a symbolic link to it", qvplatform::wideFromUtf8((other / "link.qvm").string())},
      {"a hard link of it", qvplatform::wideFromUtf8((other / "hard.qvm").string())},
  };
  buildChoices_t choices;
  choices.buildToFile = true;
  // Each of the four names runs twice. The first answer is refused both times; the second is a
  // usable name in one round and a cancel in the other.
  for (const bool cancelAfter : {false, true}) {
    for (const auto& name : ownNames) {
      SCOPED_TRACE(std::string(name.how) + (cancelAfter ? ", then cancelled" : ", then another name"));
      // A new workbench for each case keeps the counts of boxes, proposals and starts from
      // carrying over.
      buildCmdWorkbench_t bench;
      bench.dialogChoices = choices;
      bench.zsAnswers = {name.answer};
      if (!cancelAfter) bench.zsAnswer = L"/out/part.zs";
      runBuildModel(document, bench);
      ASSERT_EQ(bench.stopTexts.size(), 1u);
      // The box shows the chosen name as a full path, not the job's path, so the user sees which
      // answer was refused.
      EXPECT_EQ(bench.stopTexts[0], getFullPathName(name.answer) + L"\n" + kOwnJobAsZsOutputText);
      EXPECT_EQ(bench.proposals.size(), 2u) << "asked again";
      if (cancelAfter) {
        EXPECT_TRUE(bench.started.empty());
      } else {
        ASSERT_EQ(bench.started.size(), 1u);
        EXPECT_EQ(bench.started[0].zsOutputPath, L"/out/part.zs");
      }
    }
  }
  EXPECT_EQ(readWholeFile(ownFile), std::optional<std::string>("own"));
  // A file beside it whose name differs only in its extension is no refusal.
  buildCmdWorkbench_t bench;
  bench.dialogChoices = choices;
  // "part.zs" in the job's folder is the name the command itself proposes, so refusing it would
  // block the usual answer.
  bench.zsAnswer = ownFile.substr(0, ownFile.size() - 3) + L"zs";
  runBuildModel(document, bench);
  EXPECT_TRUE(bench.stopTexts.empty());
  EXPECT_EQ(bench.started.size(), 1u);
}

TEST_F(BuildModelRoads, APrinterOnThisComputerStartsTheSlicingServerWithItsArguments) {
  buildChoices_t choices;
  choices.machine = machineHostIDname_t(loopbackHostName, 3, L"Alpha", 0, 0);
  workbench.dialogChoices = choices;
  runBuildModel(document, workbench);
  ASSERT_EQ(workbench.slicerArgs.size(), 1u);
  // The chosen machine's number 3 becomes "-m 3", the first layer is 1, the owner is the current
  // user, and quiet and height are both 0.
  EXPECT_EQ(workbench.slicerArgs[0], (std::vector<std::wstring>{L"-s", ownFile, L"-m", L"3", L"-l", L"1", L"-o",
                                                                 getUserName(), L"-t", L"0", L"-h", L"0"}));
  EXPECT_EQ(workbench.jobs[0].fileSize, 3);
  EXPECT_EQ(workbench.jobs[0].lastLayer, 1999u);
  EXPECT_TRUE(workbench.networkMachines.empty());

  // The computer's own name, spelled exactly, counts as local just like the loopback name. The
  // recorded arguments are not cleared, so the second launch brings them to 2.
  choices.machine.hostName = getComputerName();
  workbench.dialogChoices = choices;
  runBuildModel(document, workbench);
  EXPECT_EQ(workbench.slicerArgs.size(), 2u);
}

TEST_F(BuildModelRoads, AnotherComputerAndTheOwnNameInLowerCaseTakeTheNetworkBuild) {
  std::wstring lower = getComputerName();
  for (wchar_t& c : lower) c = static_cast<wchar_t>(std::towlower(c));
  // A computer name without capital letters would make the lower-case round identical to the local
  // one, so the test stops here instead of checking the wrong road.
  ASSERT_NE(lower, getComputerName());
  // The own name in lower case is treated as another computer because the host name is compared
  // with regard to case.
  for (const std::wstring& host : {std::wstring(L"printhost"), lower}) {
    buildChoices_t choices;
    choices.machine = machineHostIDname_t(host, 4, L"Beta", 0, 0);
    choices.draft = true;
    workbench.dialogChoices = choices;
    // Cleared for each host so that the expected count of one holds in both rounds.
    workbench.networkMachines.clear();
    workbench.jobs.clear();
    runBuildModel(document, workbench);
    ASSERT_EQ(workbench.networkMachines.size(), 1u) << qvplatform::utf8FromWide(host);
    EXPECT_EQ(workbench.networkMachines[0].hostName, host);
    // Only the start of the name is compared: the first round's temporary job is still in the
    // share, so the second round gets a numbered name.
    EXPECT_EQ(getFileName(workbench.jobs[0].sourceModelFile).find(L"part_tempQVMfile"), 0u);
    EXPECT_TRUE(workbench.slicerArgs.empty());
  }
}

TEST_F(BuildModelRoads, AFailedTemporarySaveEndsSilently) {
  buildChoices_t choices;
  choices.machine = machineHostIDname_t(L"printhost", 4, L"Beta", 0, 0);
  // Draft forces a temporary job. Without it the own file would be used as it stands and the
  // failing save would never be tried.
  choices.draft = true;
  workbench.dialogChoices = choices;
  document.saveSucceeds = false;
  runBuildModel(document, workbench);
  // The empty path from the failed save ends the command before the network build, and no numbered
  // stop box appears.
  EXPECT_TRUE(workbench.jobs.empty());
  EXPECT_TRUE(workbench.boxes.empty());
}

}  // namespace
