/*
 * Tests CQVViewDoc without a window, a real file worker or a user. A test sets the answers first,
 * such as the worker's result, the file the chooser gives or the button pressed in a box, then
 * calls the document and reads what the recorders hold. The document reaches the fixture through
 * the callbacks that host() makes and the views through documentView_t. The callbacks read the
 * fixture's fields at the time of the call, so a test can change the configuration, the service
 * flag or the worker's answer between two calls on one document. Lists in the fixture keep growing
 * until a test clears them, which the loops over several cases do.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <limits>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "CQVViewApp.h"
#include "CQVViewDoc.h"
#include "fileUtilities.h"
#include "testEnvironment.h"
#include "textEncoding.h"
#include "guiFakes.h"
#include "messageBox.h"
#include "model3d.h"
#include "resourceLibrary.h"
#include "viewFixtures.h"

namespace {

// The mode the file worker must be given when a document is opened.
constexpr int openProgressDlgOpenMode = 0;

// A view that records what the document asks of it; footprints touch for the listed pairs.
class docRecordingView_t : public documentView_t {
 public:
  // There is no window behind this view, so the document has to manage with the calls of the
  // interface.
  CQVViewView* window() override { return nullptr; }
  void onModelsChanged(bool, bool) override { ++modelChanges; }
  void onDocumentLoaded(bool) override { ++loads; }
  void onUpdate() override { ++updates; }
  void markSavedUndoPosition() override { ++savedMarks; }
  // Answers true as if the model had been added; the document's container stays as it is.
  bool addModelFile(const std::wstring& path) override {
    added.push_back(path);
    return true;
  }
  void renderPreviewPicture() override { ++previews; }
  // Notes the pair before it looks for an answer, so pairs that do not touch are counted as well.
  // The listed pairs match in either order, since the test does not fix which model comes first.
  bool footprintsTouch(qvVisEntity& a, qvVisEntity& b) override {
    rasterTests.emplace_back(&a, &b);
    for (const auto& [x, y] : touching)
      if ((x == &a && y == &b) || (x == &b && y == &a)) return true;
    return false;
  }
  void showWireframe() override { ++wireframes; }

  // Compared by address only. The models belong to the document's container, so the pointers are
  // good only while that document lives.
  std::vector<std::pair<const qvVisEntity*, const qvVisEntity*>> touching;
  std::vector<std::pair<const qvVisEntity*, const qvVisEntity*>> rasterTests;
  std::vector<std::wstring> added;
  int modelChanges = 0;
  int loads = 0;
  int updates = 0;
  int savedMarks = 0;
  int previews = 0;
  int wireframes = 0;
};

struct docFixture_t : ::testing::Test {
  // The real resource library is loaded, because the expected box texts come from it.
  docFixture_t() : resources(resourceLibrary_t::inProgramFolder(L"libviewRes.so")) {}

  // Every callback keeps a pointer to the fixture, so a document made from this must not outlive
  // the test.
  documentHost_t host() {
    documentHost_t made;
    made.resources = &resources;
    // Hands out a reference and not a copy, so a thickness changed by the test counts at the
    // document's next question.
    made.slicingConfig = [this]() -> const qvSlicingConfig_t& { return config; };
    made.serviceFlag = [this] { return service; };
    made.buildList = [this] { return builds; };
    made.addRecentFile = [this](const std::wstring& path) { recent.push_back(path); };
    made.titleChanged = [this](const std::wstring& title) { titles.push_back(title); };
    made.reportModelFileErrors = [this](const qvModelsContainer& loaded) { reportModelFileErrors(resources, loaded); };
    // Neither reads nor writes a file. It notes the request with the number of models already in
    // the container, then adds workerLoads boxes to imitate an open, and gives the answer the test
    // set. With workerLoads at 0 and IDOK it plays a worker that succeeded but found no model.
    made.runFileWorker = [this](int mode, const std::wstring& path, qvModelsContainer& container,
                                const qvPreview_t* preview) {
      workerRuns.push_back({mode, path, preview != nullptr, container.getModels().size()});
      for (int i = 0; i < workerLoads; ++i) {
        // Boxes of 5 mm placed every 10 mm, 0 to 5 and 10 to 15 for the first two, so they never
        // meet.
        container.addModel(viewfix::boxModel({10.0 * i, 0, 0}, {5, 5, 5}));
        container.getModels().back()->setSourceHadErrors(workerLoadsErrors);
      }
      return workerAnswer;
    };
    return made;
  }

  struct workerRun_t {
    int mode;
    std::wstring path;
    bool withPreview;
    // Counted before the worker adds its own, so it tells how many models a save or export was
    // given.
    size_t models;
  };

  resourceLibrary_t resources;
  qvSlicingConfig_t config;
  bool service = false;
  std::vector<qvBuildModelThread_t*> builds;
  std::vector<std::wstring> recent;
  std::vector<std::wstring> titles;
  std::vector<workerRun_t> workerRuns;
  // IDOK stands for a finished run; the tests use IDCANCEL for one that failed.
  int workerAnswer = IDOK;
  int workerLoads = 0;
  bool workerLoadsErrors = false;
  qvtest::recordingPresenter_t presenter;
  qvtest::recordingChooser_t chooser;
};

TEST_F(docFixture_t, theTitleCarriesAStarExactlyWhileModified) {
  CQVViewDoc doc(host());
  doc.SetModifiedFlag(true);
  EXPECT_TRUE(titles.empty()) << "no path: no new title";
  // Back to unmodified, so the steps below start from a plain title.
  doc.SetModifiedFlag(false);
  doc.SetPathName(L"/jobs/part.qvm", false);
  EXPECT_EQ(doc.GetTitle(), L"part.qvm");
  const struct {
    bool flag;
    std::wstring title;
    // Running total of titles told to the host. SetPathName gives the first, the star the second;
    // setting the same flag again adds none, and clearing it gives the third.
    size_t titlesAfter;
  } steps[] = {{true, L"part.qvm *", 2}, {true, L"part.qvm *", 2}, {false, L"part.qvm", 3}};
  for (const auto& step : steps) {
    doc.SetModifiedFlag(step.flag);
    EXPECT_EQ(doc.GetTitle(), step.title);
    EXPECT_EQ(titles.size(), step.titlesAfter) << "an unchanged flag sets no title";
  }
}

TEST_F(docFixture_t, onlyTheFirstTouchingPairIsMarkedAndEdgesGoToTheRasterTest) {
  CQVViewDoc doc(host());
  docRecordingView_t view;
  doc.addView(&view);
  // 1 and 2 share the edge x = 20; 2 and 3 share x = 40; 4 lies far apart.
  doc.container().addModel(viewfix::boxModel({0, 0, 0}, {20, 20, 10}));
  doc.container().addModel(viewfix::boxModel({20, 0, 0}, {20, 20, 10}));
  doc.container().addModel(viewfix::boxModel({40, 0, 0}, {20, 20, 10}));
  doc.container().addModel(viewfix::boxModel({150, 150, 0}, {10, 10, 10}));
  // A copy of the list, but its pointers are the document's own models, so the marks set below can
  // be read through it.
  auto models = doc.container().getModels();
  for (qvModel3D* model : models) model->updateBounds();
  // Two pairs touch, but the search ends at the first: the third model stays unmarked and the view
  // is asked once.
  view.touching = {{models[0], models[1]}, {models[1], models[2]}};
  EXPECT_TRUE(doc.markOverlappingModels());
  EXPECT_TRUE(models[0]->isInvalid());
  EXPECT_TRUE(models[1]->isInvalid());
  EXPECT_FALSE(models[2]->isInvalid());
  ASSERT_EQ(view.rasterTests.size(), 1u);

  // Nothing touches: every pair with meeting rectangles is tested, the far one never.
  for (qvModel3D* model : models) model->setInvalid(false);
  view.touching.clear();
  view.rasterTests.clear();
  EXPECT_FALSE(doc.markOverlappingModels());
  for (const auto& [a, b] : view.rasterTests) {
    EXPECT_NE(a, models[3]);
    EXPECT_NE(b, models[3]);
  }
  // The two pairs that share an edge. The first and third box lie 20 mm apart, from 20 to 40, so
  // their rectangles do not meet and the view is not asked about them.
  EXPECT_EQ(view.rasterTests.size(), 2u);
}

TEST_F(docFixture_t, layersAndMaterialFollowTheFirstMaterialOfTheApplication) {
  config.materials.value.front().thickness = 0.1;
  CQVViewDoc doc(host());
  doc.refreshModelsInfo();
  // With no height the count is floor(0 / 0.1) + 1 = 1, so it is never 0.
  EXPECT_EQ(doc.layerCount(), 1u) << "an empty box is one layer";
  doc.container().addModel(viewfix::boxModel({0, 0, 0}, {10, 10, 10.05}));
  doc.refreshModelsInfo();
  // floor(10.05 / 0.1) + 1 = 100 + 1.
  EXPECT_EQ(doc.layerCount(), 101u);
  // No refresh follows: the height is kept from the last one, but the thickness is read each time
  // the count is asked for.
  config.materials.value.front().thickness = 0.2;
  // floor(10.05 / 0.2) + 1 = 50 + 1: the application's thickness now, not the file's.
  EXPECT_EQ(doc.layerCount(), 51u);
}

TEST_F(docFixture_t, aThicknessFarTooThinShowsTheLargestCountInsteadOfWrappingAround) {
  CQVViewDoc doc(host());
  doc.container().addModel(viewfix::boxModel({0, 0, 0}, {10, 10, 10}));
  doc.refreshModelsInfo();
  // The configuration dialog takes any number; 10 / 1e-300 fits no integer.
  for (const double thickness : {1e-300, 1e-9}) {
    config.materials.value.front().thickness = thickness;
    // Even the milder value is too much: 10 / 1e-9 is 1e10, above the 4294967295 an unsigned
    // holds, so the count stops at that limit.
    EXPECT_EQ(doc.layerCount(), std::numeric_limits<unsigned>::max()) << thickness;
  }
  // floor(10 / 2.5e-9) + 1 = 4e9 + 1 still fits.
  config.materials.value.front().thickness = 2.5e-9;
  EXPECT_EQ(doc.layerCount(), 4000000001u);
}

TEST_F(docFixture_t, exportNamesTakeTheDotOfTheFileItself) {
  // The only dot belongs to the folder, so the file has no extension to replace and the name comes
  // back unchanged, without the new ending.
  EXPECT_EQ(exportFileName(L"/data/jobs.v2/part", L"_oldVersion.qvm"), L"/data/jobs.v2/part");
  // The ending replaces the extension from its dot on; the dot in the folder name is left alone.
  EXPECT_EQ(exportFileName(L"/data/jobs.v2/part.qvm", L"_oldVersion.qvm"), L"/data/jobs.v2/part_oldVersion.qvm");
  EXPECT_EQ(exportFileName(L"/data/part.qvm", L".stl"), L"/data/part.stl");
}

TEST_F(docFixture_t, droppedModelFilesGoToTheFirstViewInAnyCase) {
  CQVViewDoc doc(host());
  doc.dropFiles({L"/a/one.stl"});  // no view: nothing
  docRecordingView_t view;
  doc.addView(&view);
  doc.dropFiles({L"/a/one.stl", L"/a/two.QVM", L"/a/notes.txt"});
  // The order of the drop is kept, ".QVM" counts as a model file, and the text file is passed over
  // without a word.
  EXPECT_EQ(view.added, (std::vector<std::wstring>{L"/a/one.stl", L"/a/two.QVM"}));
}

TEST_F(docFixture_t, aSaveWithoutViewFailsAndKeepsTheFlag) {
  CQVViewDoc doc(host());
  doc.SetPathName(L"/jobs/part.qvm", false);
  doc.SetModifiedFlag(true);
  // The save fails before the worker is called, and the flag stays set so that the changes still
  // count as unsaved.
  EXPECT_FALSE(doc.OnSaveDocument(L"/jobs/part.qvm"));
  EXPECT_TRUE(doc.IsModified());
  EXPECT_TRUE(workerRuns.empty());
}

TEST_F(docFixture_t, anStlPathSavesAsTheQvmTheUserChose) {
  CQVViewDoc doc(host());
  docRecordingView_t view;
  doc.addView(&view);
  doc.container().addModel(viewfix::boxModel({0, 0, 0}, {10, 10, 10}));
  doc.SetPathName(L"/jobs/model.stl", false);
  doc.SetModifiedFlag(true);
  // Queued before the call, because the document asks for the file while onFileSave runs.
  chooser.fileAnswers.push_back(L"/jobs/model.qvm");
  doc.onFileSave();
  ASSERT_EQ(chooser.fileRequests.size(), 1u);
  // The proposal is the STL path with the job extension in place of its own.
  EXPECT_EQ(chooser.fileRequests[0].fileName, L"/jobs/model.qvm");
  ASSERT_EQ(workerRuns.size(), 1u);
  EXPECT_EQ(workerRuns[0].path, L"/jobs/model.qvm");
  EXPECT_TRUE(workerRuns[0].withPreview);
  EXPECT_EQ(doc.GetPathName(), L"/jobs/model.qvm");
  EXPECT_EQ(doc.GetTitle(), L"model.qvm");
  EXPECT_EQ(recent.back(), L"/jobs/model.qvm");
  EXPECT_FALSE(doc.IsModified());
  // The view is told once that its present undo position is the saved one.
  EXPECT_EQ(view.savedMarks, 1);
  // The next Save writes the QVM without asking.
  doc.SetModifiedFlag(true);
  // The document is now named after the QVM, so no answer is queued and no second question may
  // come.
  doc.onFileSave();
  EXPECT_EQ(chooser.fileRequests.size(), 1u);
  EXPECT_EQ(workerRuns.back().path, L"/jobs/model.qvm");
  // A failed save keeps the flag.
  doc.SetModifiedFlag(true);
  // From here on the worker reports failure, although the path is the same as in the save that
  // worked.
  workerAnswer = IDCANCEL;
  doc.onFileSave();
  EXPECT_TRUE(doc.IsModified());
}

// A save that did not write the file leaves the document named as it was: its title, path,
// recent-file list, "*" and its own slicing configuration. Save As, and the job file an STL
// document is saved as.
TEST_F(docFixture_t, aFailedSaveKeepsTheNameTheStarAndTheConfigurationOfTheDocument) {
  const struct {
    const char* road;
    std::wstring path;
    std::wstring title;
  } roads[] = {{"Save As of a job", L"/jobs/part.qvm", L"part.qvm *"}, {"Save of an STL model", L"/jobs/model.stl", L"model.stl *"}};
  for (const auto& road : roads) {
    SCOPED_TRACE(road.road);
    // Each road starts with a new document, but the recorders belong to the fixture and are
    // shared, which is why some are cleared by hand.
    CQVViewDoc doc(host());
    docRecordingView_t view;
    doc.addView(&view);
    doc.container().addModel(viewfix::boxModel({0, 0, 0}, {10, 10, 10}));
    // A value to recognise the document's own configuration by. If a failed save left another
    // configuration in the container, 18.0 would be gone.
    doc.container().slicingConfig().stripUpper.value = 18.0;
    doc.container().setHasOwnSlicingConfig(false);
    doc.SetPathName(road.path, false);
    doc.SetModifiedFlag(true);
    // Cleared after the naming, so that an entry found later can come only from the failed save.
    recent.clear();
    workerAnswer = IDCANCEL;
    chooser.fileAnswers.push_back(L"/locked/new.qvm");
    if (road.path.ends_with(L".stl"))
      doc.onFileSave();
    else
      doc.onFileSaveAs();
    ASSERT_EQ(workerRuns.size(), 1u);
    // The worker was given the new name, so the attempt was really made; only the document's own
    // state must look as if it had not been.
    EXPECT_EQ(workerRuns[0].path, L"/locked/new.qvm");
    EXPECT_EQ(doc.GetPathName(), road.path);
    EXPECT_EQ(doc.GetTitle(), road.title);
    EXPECT_TRUE(recent.empty());
    EXPECT_TRUE(doc.IsModified());
    EXPECT_EQ(view.savedMarks, 0);
    EXPECT_EQ(doc.container().slicingConfig().stripUpper.value, 18.0);
    EXPECT_FALSE(doc.container().hasOwnSlicingConfig());
    // The next Save still goes where the document came from.
    workerAnswer = IDOK;
    // The STL document still has its STL path, so it asks again and needs a second answer. The job
    // goes straight to its own path.
    if (road.path.ends_with(L".stl")) chooser.fileAnswers.push_back(L"/jobs/model.qvm");
    doc.onFileSave();
    EXPECT_EQ(workerRuns.back().path, road.path.ends_with(L".stl") ? L"/jobs/model.qvm" : road.path);
    EXPECT_FALSE(doc.IsModified());
    workerRuns.clear();
  }
}

// The dialogs that ask for a job file give a job file: a model file's name gets ".qvm" in place
// of its extension, any other name without ".qvm" gets it added. The chooser is told the rule, so
// that it asks about the file written, and the document keeps to it whatever the chooser gives.
TEST_F(docFixture_t, theDialogsThatAskForAJobFileAlwaysGiveAQvmFile) {
  const std::filesystem::path folder = qvtest::makeScratchDir("jobNames");
  const std::wstring stl = qvplatform::wideFromUtf8((folder / "model.stl").string());
  const std::wstring stlJob = qvplatform::wideFromUtf8((folder / "model.qvm").string());
  // A real file, so the end of the test can show that none of the saves touched the model it came
  // from.
  std::ofstream(folder / "model.stl") << "solid model\nendsolid model\n";
  const struct {
    const char* what;
    // What the chooser hands back, with nothing for a cancelled dialog.
    std::optional<std::wstring> chosen;
    // What the worker must be told to write, with nothing when it must not be called.
    std::optional<std::wstring> written;
  } cases[] = {
      {"a job name", L"/jobs/b1.qvm", L"/jobs/b1.qvm"},
      {"in capitals", L"/jobs/B1.QVM", L"/jobs/B1.QVM"},
      {"the STL file's own name", stl, stlJob},
      {"an STL name in capitals", L"/jobs/Cube.STL", L"/jobs/Cube.qvm"},
      {"a name ending in stl without its dot", L"/jobs/firststl", L"/jobs/firststl.qvm"},
      {"an STL name with more dots", L"/jobs/v1.2.stl", L"/jobs/v1.2.qvm"},
      {"a dot in the name", L"/jobs/v1.2 draft", L"/jobs/v1.2 draft.qvm"},
      {"another extension", L"/jobs/notes.txt", L"/jobs/notes.txt.qvm"},
      {"a folder with a dot", L"/jobs.stl/part", L"/jobs.stl/part.qvm"},
      {"cancelled", std::nullopt, std::nullopt},
  };
  // All names run on both roads, because Save As of a job and Save of an STL model each ask for
  // the file.
  for (const bool fromStl : {false, true}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(c.what) + (fromStl ? ", Save of an STL model" : ", Save As"));
      CQVViewDoc doc(host());
      docRecordingView_t view;
      doc.addView(&view);
      doc.SetPathName(fromStl ? stl : L"/jobs/part.qvm", false);
      doc.SetModifiedFlag(true);
      workerRuns.clear();
      presenter.boxes.clear();
      chooser.fileRequests.clear();
      // Replaces whatever is left in the queue with this one answer, so that a case cannot use up
      // the answer of another.
      chooser.fileAnswers.assign({c.chosen});
      if (fromStl)
        doc.onFileSave();
      else
        doc.onFileSaveAs();
      EXPECT_TRUE(presenter.boxes.empty());
      ASSERT_EQ(chooser.fileRequests.size(), 1u);
      const fileRequest_t& asked = chooser.fileRequests[0];
      EXPECT_TRUE(asked.overwritePrompt);
      // ASSERT, because the rule is called below and an empty function would throw.
      ASSERT_TRUE(asked.writtenFile);
      if (c.chosen) {
        // The same rule is checked twice, here in the chooser's hands and further down in the path
        // the worker gets. They have to agree, or the overwrite question would be about another
        // file than the one written.
        EXPECT_EQ(asked.writtenFile(*c.chosen), *c.written);
        // Applying the rule again must change nothing: "Cube.STL" gives "Cube.qvm", and that stays
        // "Cube.qvm" and does not become "Cube.qvm.qvm".
        EXPECT_EQ(asked.writtenFile(*c.written), *c.written) << "a name the rule gave is kept";
      }
      if (fromStl) {
        EXPECT_EQ(asked.fileName, stlJob) << "proposed";
      }
      // A cancelled dialog ends the case here: no worker run, and so no path to compare.
      if (!c.written) {
        EXPECT_TRUE(workerRuns.empty());
        continue;
      }
      ASSERT_EQ(workerRuns.size(), 1u);
      EXPECT_EQ(workerRuns[0].path, *c.written);
      // The document stores the full form of the path, so the expected name goes through the same
      // conversion.
      EXPECT_EQ(doc.GetPathName(), getFullPathName(*c.written));
    }
  }
  // Holds even for the case where the user picked the STL file's own name.
  EXPECT_EQ(readWholeFile(stl), std::optional<std::string>("solid model\nendsolid model\n"));
}

// The old version's export asks for a job file too, and writes one.
TEST_F(docFixture_t, theOldVersionsExportWritesAJobFileWhateverNameIsTyped) {
  // One name that is already a job file, one with a model extension to replace, and one whose dot
  // does not start a known extension, so ".qvm" is added.
  for (const auto& [chosen, written] : std::initializer_list<std::pair<std::wstring, std::wstring>>{
           {L"/jobs/cube_oldVersion.qvm", L"/jobs/cube_oldVersion.qvm"},
           {L"/jobs/cube.stl", L"/jobs/cube.qvm"},
           {L"/jobs/v1.2 draft", L"/jobs/v1.2 draft.qvm"}}) {
    CQVViewDoc doc(host());
    docRecordingView_t view;
    doc.addView(&view);
    doc.container().addModel(viewfix::boxModel({0, 0, 0}, {10, 10, 10}));
    doc.SetPathName(L"/jobs/cube.qvm", false);
    workerRuns.clear();
    chooser.fileRequests.clear();
    chooser.fileAnswers.assign({chosen});
    doc.onExportOldVersion();
    ASSERT_EQ(chooser.fileRequests.size(), 1u);
    EXPECT_TRUE(chooser.fileRequests[0].writtenFile);
    ASSERT_EQ(workerRuns.size(), 1u);
    EXPECT_EQ(workerRuns[0].path, written);
  }
}

TEST_F(docFixture_t, closingWhileABuildRunsShowsItsBoxAndKeepsTheFrame) {
  CQVViewDoc doc(host());
  // Not a build thread at all, just an address that is not null. It works because the document
  // only needs to see that the list is not empty; code that followed the pointer would break this
  // test.
  builds.push_back(reinterpret_cast<qvBuildModelThread_t*>(&doc));
  EXPECT_FALSE(doc.CanCloseFrame());
  ASSERT_EQ(presenter.boxes.size(), 1u);
  EXPECT_EQ(presenter.boxes[0].text, L"Cant close window while models are being sent.");
  // Only the icon bits are compared, so the buttons may differ.
  EXPECT_EQ(presenter.boxes[0].type & 0xF0u, MB_ICONSTOP);
}

TEST_F(docFixture_t, theSaveChangesPromptSavesDiscardsOrKeeps) {
  CQVViewDoc doc(host());
  docRecordingView_t view;
  doc.addView(&view);
  doc.container().addModel(viewfix::boxModel({0, 0, 0}, {10, 10, 10}));
  doc.SetPathName(L"/jobs/part.qvm", false);
  doc.SetModifiedFlag(true);
  // The three answers are tried on one document. Cancel and No write nothing and leave the flag
  // set, so the prompt comes again; Yes comes last because its save clears the flag.
  presenter.script({IDCANCEL});
  // False tells the caller to stop, so the document stays open with its changes.
  EXPECT_FALSE(doc.SaveModified());
  EXPECT_TRUE(workerRuns.empty());
  presenter.script({IDNO});
  // True without a save: the changes may be dropped.
  EXPECT_TRUE(doc.SaveModified());
  EXPECT_TRUE(workerRuns.empty());
  presenter.script({IDYES});
  EXPECT_TRUE(doc.SaveModified());
  ASSERT_EQ(workerRuns.size(), 1u);
  // The document already has a job path, so Yes saves there without asking for a name.
  EXPECT_EQ(workerRuns[0].path, L"/jobs/part.qvm");
}

TEST_F(docFixture_t, openingTakesTheModelRoadUnlessAServiceUserOpensAZsFile) {
  const std::filesystem::path folder = qvtest::makeScratchDir("docOpen");
  const std::filesystem::path zs = folder / "job.zs";
  std::ofstream(zs) << "$ 6000 14000 8000 17000 0 500 500 100000 job\n@ 500\nT 0\nP 0\nL 1 1\n#\n$\n";
  const std::filesystem::path stl = folder / "part.stl";
  std::ofstream(stl) << "solid part\nendsolid part\n";
  CQVViewDoc doc(host());
  docRecordingView_t view;
  doc.addView(&view);

  // A missing file: false, no box, no worker.
  EXPECT_FALSE(doc.OnOpenDocument(qvplatform::wideFromUtf8((folder / "gone.qvm").string())));
  EXPECT_TRUE(presenter.boxes.empty());
  EXPECT_TRUE(workerRuns.empty());

  // job.zs without the service commands: the model road, which finds no model.
  EXPECT_FALSE(doc.OnOpenDocument(qvplatform::wideFromUtf8(zs.string())));
  ASSERT_EQ(workerRuns.size(), 1u);
  EXPECT_EQ(workerRuns[0].mode, openProgressDlgOpenMode);
  EXPECT_FALSE(doc.hasZsViewer());

  // With them: the viewer, not modified, no worker.
  service = true;
  // Set on purpose, so that the cleared flag after the open is the work of the open.
  doc.SetModifiedFlag(true);
  EXPECT_TRUE(doc.OnOpenDocument(qvplatform::wideFromUtf8(zs.string())));
  EXPECT_TRUE(doc.hasZsViewer());
  EXPECT_FALSE(doc.IsModified());
  // Still the one run from before: the viewer reads the file without the worker.
  EXPECT_EQ(workerRuns.size(), 1u);
  // The first load the view hears of; the two failed opens above reported none.
  EXPECT_EQ(view.loads, 1);

  // An STL whose second model had errors: one box, opened from STL; the viewer is gone.
  workerLoads = 2;
  // The worker puts this mark on both models, and still a single box must come.
  workerLoadsErrors = true;
  EXPECT_TRUE(doc.OnOpenDocument(qvplatform::wideFromUtf8(stl.string())));
  // The document shows either a ZS file or models, so loading models has to drop the viewer.
  EXPECT_FALSE(doc.hasZsViewer());
  EXPECT_TRUE(doc.openedFromStl());
  EXPECT_EQ(doc.container().getModels().size(), 2u);
  ASSERT_EQ(presenter.boxes.size(), 1u);
  EXPECT_EQ(presenter.boxes[0].text, L"Source file contained errors.\nFile was processed.");
}

// An open that fails, by any road, leaves the document as it was: its models, the ZS file it
// shows, its name and its "*"; nothing is told to the views.
TEST_F(docFixture_t, anOpenThatFailsLeavesTheDocumentAsItWas) {
  const std::filesystem::path folder = qvtest::makeScratchDir("docOpenFails");
  const std::filesystem::path job = folder / "broken.qvm";
  std::ofstream(job) << "not a job";
  const std::filesystem::path unreadable = folder / "unreadable.zs";
  // A folder with the name of a ZS file: it exists, so the open gets past the check for a missing
  // file, but its content cannot be read as a file.
  std::filesystem::create_directory(unreadable);
  const std::filesystem::path zs = folder / "shown.zs";
  std::ofstream(zs) << "$ 6000 14000 8000 17000 0 500 500 100000 job\n@ 500\nT 0\nP 0\nL 1 1\n#\n$\n";
  const struct {
    const char* road;
    std::filesystem::path file;
    int answer;
    int loads;
  } roads[] = {
      {"a file that is gone", folder / "gone.qvm", IDOK, 0},
      {"the worker failed", job, IDCANCEL, 0},
      {"the worker found no model", job, IDOK, 0},
      {"a ZS file that cannot be read", unreadable, IDOK, 0},
  };
  // Each failure is tried on both kinds of document, since a failed open could lose the viewer as
  // well as the models.
  for (const bool showingZs : {false, true}) {
    for (const auto& road : roads) {
      SCOPED_TRACE(std::string(road.road) + (showingZs ? ", a ZS file shown" : ", a job shown"));
      // The unreadable ZS file needs the service flag to reach the viewer's road; without it the
      // worker would be asked instead.
      service = showingZs || road.file.extension() == ".zs";
      CQVViewDoc doc(host());
      docRecordingView_t view;
      doc.addView(&view);
      if (showingZs) {
        service = true;
        ASSERT_TRUE(doc.OnOpenDocument(qvplatform::wideFromUtf8(zs.string())));
        // Named by the test, so that there is a title a failed open could spoil.
        doc.SetPathName(qvplatform::wideFromUtf8(zs.string()), false);
      } else {
        doc.container().addModel(viewfix::boxModel({0, 0, 0}, {10, 10, 10}));
        doc.SetPathName(L"/jobs/part.qvm", false);
        doc.SetModifiedFlag(true);
      }
      const std::wstring title = doc.GetTitle();
      // Taken here because the ZS file shown first has already counted as one load; with a job
      // shown it is 0.
      const int loads = view.loads;
      // Leaves only the boxes of the failing open for the check at the end.
      presenter.boxes.clear();
      workerAnswer = road.answer;
      workerLoads = 0;
      EXPECT_FALSE(doc.OnOpenDocument(qvplatform::wideFromUtf8(road.file.string())));
      EXPECT_EQ(doc.GetTitle(), title);
      EXPECT_EQ(view.loads, loads);
      EXPECT_EQ(view.updates, 0);
      EXPECT_EQ(doc.hasZsViewer(), showingZs);
      // A document that shows a ZS file holds no models, the other one still its single box.
      EXPECT_EQ(doc.container().getModels().size(), showingZs ? 0u : 1u);
      // Only the job was marked as modified; the ZS file was opened fresh and must not gain a
      // star.
      EXPECT_EQ(doc.IsModified(), !showingZs);
      if (road.file == unreadable) {
        ASSERT_EQ(presenter.boxes.size(), 1u);
        EXPECT_EQ(presenter.boxes[0].text, qvplatform::wideFromUtf8(unreadable.string()) + L"\nThe file cannot be read.");
      }
    }
  }
}

TEST_F(docFixture_t, theOldVersionRefusesMirroredModelsAndTheStlExportTakesEveryModel) {
  CQVViewDoc doc(host());
  docRecordingView_t view;
  doc.addView(&view);
  for (int i = 0; i < 3; ++i) doc.container().addModel(viewfix::boxModel({20.0 * i, 0, 0}, {10, 10, 10}));
  auto models = doc.container().getModels();
  // Selects a model that is not mirrored, so the test can see the selection move to the one that
  // is.
  models[0]->select();
  models[1]->setMirrored(true);
  doc.SetPathName(L"/jobs/part.qvm", false);

  chooser.fileAnswers.push_back(L"/jobs/part_oldVersion.qvm");
  doc.onExportOldVersion();
  ASSERT_EQ(chooser.fileRequests.size(), 1u);
  EXPECT_EQ(chooser.fileRequests[0].fileName, L"/jobs/part_oldVersion.qvm");
  // The file was chosen first and the models are checked after, so one request stands without a
  // worker run.
  EXPECT_TRUE(workerRuns.empty()) << "nothing written";
  EXPECT_FALSE(models[0]->isSelected());
  // The refusal selects the mirrored model and deselects the rest, which shows the user what is in
  // the way.
  EXPECT_TRUE(models[1]->isSelected());
  EXPECT_FALSE(models[2]->isSelected());
  ASSERT_EQ(presenter.boxes.size(), 1u);
  // A search from the end that may only match at position 0, so it checks the beginning of the
  // text and leaves the rest of the message open.
  EXPECT_EQ(presenter.boxes[0].text.rfind(L"Cannot export mirrored models.", 0), 0u);

  chooser.fileAnswers.push_back(L"/jobs/all.stl");
  doc.onExportStl();
  ASSERT_EQ(workerRuns.size(), 1u);
  EXPECT_EQ(chooser.fileRequests[1].fileName, L"/jobs/part.stl");
  EXPECT_EQ(workerRuns[0].path, L"/jobs/all.stl");
  // Only one model is selected at this point, so three proves that the export does not go by the
  // selection.
  EXPECT_EQ(workerRuns[0].models, 3u);
  EXPECT_FALSE(workerRuns[0].withPreview);

  // Without a mirrored model the old version is written without a preview (version 1).
  models[1]->setMirrored(false);
  chooser.fileAnswers.push_back(L"/jobs/part_oldVersion.qvm");
  doc.onExportOldVersion();
  ASSERT_EQ(workerRuns.size(), 2u);
  EXPECT_EQ(workerRuns[1].path, L"/jobs/part_oldVersion.qvm");
  EXPECT_FALSE(workerRuns[1].withPreview);
  // Path, title and flag stay.
  EXPECT_EQ(doc.GetPathName(), L"/jobs/part.qvm");
  EXPECT_EQ(doc.GetTitle(), L"part.qvm");
  EXPECT_FALSE(doc.IsModified());
}

TEST_F(docFixture_t, materialUseIsTheCentredFeedTimesTheLayersOver1730) {
  // Defaults: "Model Offset Y" 40,000,000 nm and "Feed more (with glue)" 20,000,000 nm.
  const struct {
    // The lowest corner; together with the size it gives the range in y that is centred.
    vec3d_t low;
    vec3d_t size;
    double thickness;
    // Cut off, not rounded: 4.96 and 55.6 would round to 5 and 56, so both cases would catch a
    // change to rounding.
    int64_t roll;
  } cases[] = {
      // y 10..30: centre (20 + 5) mm; 25 + 40 + 20 = 85 mm; floor(10.05 / 0.1) + 1 = 101
      // layers; 85 × 101 / 1730 = 4.96 → 4.
      {{0, 10, 0}, {10, 20, 10.05}, 0.1, 4},
      // y 0..254: (127 + 5) + 60 = 192 mm; floor(100.1 / 0.2) + 1 = 501; 96192 / 1730 = 55.6 → 55.
      {{0, 0, 0}, {10, 254, 100.1}, 0.2, 55},
  };
  for (const auto& each : cases) {
    // Set before the document is asked, because the number of layers comes from the application's
    // first material and not from the model.
    config.materials.value.front().thickness = each.thickness;
    CQVViewDoc doc(host());
    doc.container().addModel(viewfix::boxModel(each.low, each.size));
    // Needed after adding the model: the estimate uses the sizes gathered here.
    doc.refreshModelsInfo();
    EXPECT_EQ(doc.estimateMaterialUse(), each.roll);
  }
  // No model: (0 + 5) + 60 = 65 mm over one layer: 65 / 1730 → 0.
  CQVViewDoc empty(host());
  empty.refreshModelsInfo();
  EXPECT_EQ(empty.estimateMaterialUse(), 0);
}

}  // namespace
