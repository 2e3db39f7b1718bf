// The view's commands through their actions and keys: the enable and check rules, the
// model-editing commands with their undo records, Add Model, the dialog commands and the
// context menu.

#include <gtest/gtest.h>

#include "screenshots.h"
#include "qvmFile.h"
#include "sharedLock.h"
#include "testEnvironment.h"
#include "textEncoding.h"
#include "waitUntil.h"
#include "viewCommands.h"
#include "viewWindowFakes.h"

#include <QAction>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <cstring>
#include <fstream>

using namespace viewwin;
namespace vc = viewCommand;

namespace {

// The narrow path string is taken as UTF-8 here, because the view, the document and the host's
// answers all hold file names as wide strings.
std::wstring vcmdWide(const std::filesystem::path& p) { return qvplatform::wideFromUtf8(p.string()); }

// A shown view whose document follows the copy buffer for Paste, with its actions up to date.
struct vcmdView_t : shownView_t {
  // The paste rule reads the same buffer that Copy fills, so Paste becomes available as soon as
  // something has been copied. The pointer goes to a member of this very object, so a view must
  // stay where it was built.
  vcmdView_t() {
    document.copyBufferOfRule = &host.buffer;
    view->onUpdate();
  }
  // Commands are brought up to date before the action is handed out, so its enabled and checked
  // states reflect whatever the test changed just before. A test that needs a stale state has to
  // use view->commandAction instead.
  QAction& action(int id) {
    view->updateCommands();
    QAction* a = view->commandAction(id);
    EXPECT_NE(a, nullptr) << id;
    return *a;
  }
  void run(int id) { action(id).trigger(); }
  // Sends a real key click, so the key binding is tested along with the command. The view needs
  // the focus first, and the update keeps a shortcut from being judged by the enabled state that
  // held before the test's last change.
  void press(int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    focus();
    view->updateCommands();
    QTest::keyClick(view.get(), Qt::Key(key), modifiers);
  }
  // Cubes added this way arrive selected and are part of the starting state: the tests below still
  // find a single undo record after one or two of these calls. Later record counts are therefore
  // counted from 1.
  void addCubeAt(const vec3d_t& lo, double side = 20) {
    addCube(lo, side);
    view->onModelsChanged(true, true);
  }
  qvModelsContainer& models() { return document.models; }
  modelUndo_t& undo() { return view->core().modelUndo(); }
};

// Footprints of the models pairwise apart in x or y.
bool vcmdModelsApart(const qvModelsContainer& c) {
  // Each pair is compared once, so no model or a single one counts as apart. Heights are ignored,
  // since models standing on the table may not share ground even if one is taller.
  const std::vector<qvModel3D*> m = c.getModels();
  for (size_t i = 0; i < m.size(); ++i)
    for (size_t j = i + 1; j < m.size(); ++j) {
      const box3d_t a = m[i]->getBoundingBox(), b = m[j]->getBoundingBox();
      // Touching counts as apart because of the <=: footprints spanning x 20 to 40 and 40 to 60
      // pass, while 20 to 40 and 39 to 59 must be separated in y.
      const bool apartX = a.maxCorner().x <= b.minCorner().x || b.maxCorner().x <= a.minCorner().x;
      const bool apartY = a.maxCorner().y <= b.minCorner().y || b.maxCorner().y <= a.minCorner().y;
      if (!apartX && !apartY) return false;
    }
  return true;
}

// A cube standing on the origin as an ASCII STL file, twelve facets.
std::filesystem::path vcmdCubeStl(const std::string& folder, double s) {
  const std::filesystem::path path = qvtest::makeScratchDir(folder) / "cube.stl";
  // Corners 0 to 3 run counterclockwise round the bottom seen from above, and 4 to 7 lie over them
  // in the same order.
  const double v[8][3] = {{0, 0, 0}, {s, 0, 0}, {s, s, 0}, {0, s, 0},
                          {0, 0, s}, {s, 0, s}, {s, s, s}, {0, s, s}};
  // Every facet is wound counterclockwise seen from outside. For {0, 2, 1} the edges (s, s, 0) and
  // (s, 0, 0) give a cross product of (0, 0, -s*s), which points down and out of the bottom. Keep
  // this order when editing, because the normals written below are zero and say nothing about the
  // outside.
  const int faces[12][3] = {{0, 2, 1}, {0, 3, 2}, {4, 5, 6}, {4, 6, 7}, {0, 1, 5}, {0, 5, 4},
                            {1, 2, 6}, {1, 6, 5}, {2, 3, 7}, {2, 7, 6}, {3, 0, 4}, {3, 4, 7}};
  std::ofstream out(path);
  out << "solid cube\n";
  for (const auto& f : faces) {
    out << " facet normal 0 0 0\n  outer loop\n";
    for (int k : f) out << "   vertex " << v[k][0] << ' ' << v[k][1] << ' ' << v[k][2] << '\n';
    out << "  endloop\n endfacet\n";
  }
  out << "endsolid cube\n";
  // The stream is destroyed on return, which flushes and closes the file before the caller can
  // open it.
  return path;
}

}  // namespace

TEST(viewCommands, MouseFunctionCommandsFollowTheirRulesFromActionsAndKeys) {
  struct row_t {
    bool withModels;
    int startTool;
    int key;
    int expectedTool;
  };
  const row_t rows[] = {
      {true, moveModelTool, Qt::Key_F2, selectTool},      // the checked item again: Select
      {true, selectTool, Qt::Key_F2, moveModelTool},
      {true, selectTool, Qt::Key_Escape, selectTool},     // Select on Select stays
      {true, selectTool, Qt::Key_F7, chopModelTool},
      {false, selectTool, Qt::Key_F3, selectTool},        // model tools need a model
      {false, selectTool, Qt::Key_F6, selectTool},
  };
  for (const row_t& r : rows) {
    // A new view for each row keeps the tool and the models of one row out of the next.
    vcmdView_t v;
    if (r.withModels) v.addCubeAt({20, 20, 0});
    v.view->setMouseFunction(r.startTool);
    v.press(r.key);
    EXPECT_EQ(v.view->activeTool(), r.expectedTool) << r.key << " from " << r.startTool;
    // Select is the fallback, so rows whose key is refused also check that the Select item carries
    // the mark.
    const int checkedId = r.expectedTool == moveModelTool ? vc::moveModel
                          : r.expectedTool == chopModelTool ? vc::chopModel
                                                            : vc::select;
    EXPECT_TRUE(v.action(checkedId).isChecked());
  }
  vcmdView_t empty;
  EXPECT_FALSE(empty.action(vc::moveModel).isEnabled());
  EXPECT_TRUE(empty.action(vc::zoom).isEnabled());
  // Even a stale enabled action runs nothing once the rule says no.
  empty.view->commandAction(vc::moveModel)->setEnabled(true);
  // Called directly because action() would update the commands first and grey the item again,
  // undoing the stale state just set up. The rule must therefore be asked inside runCommand as
  // well.
  empty.view->runCommand(vc::moveModel);
  EXPECT_EQ(empty.view->activeTool(), selectTool);
}

TEST(viewCommands, PresetsAreCheckedByKindAndNoneAfterACameraRotation) {
  vcmdView_t v;
  v.run(vc::frontView);
  EXPECT_TRUE(v.action(vc::frontView).isChecked());
  EXPECT_FALSE(v.action(vc::perspectiveView).isChecked());
  cameraUndo_t& cameras = v.view->core().cameraUndo();
  // Choosing a preset is itself a step in the camera history, which is separate from the model
  // history.
  EXPECT_EQ(cameras.record(cameras.currentIndex()).name, L"View Mode");
  const matrix4d_t front = v.view->core().scene().cameraTransform.matrix();
  // A middle-button drag of 40 by 30 pixels turns the camera. The result is no longer any preset,
  // so all seven items must lose their mark.
  v.mouse(QEvent::MouseButtonPress, {300, 200}, Qt::MiddleButton, Qt::MiddleButton);
  v.mouse(QEvent::MouseMove, {340, 230}, Qt::NoButton, Qt::MiddleButton);
  v.mouse(QEvent::MouseButtonRelease, {340, 230}, Qt::MiddleButton, Qt::NoButton);
  for (int id : {vc::topView, vc::bottomView, vc::leftView, vc::rightView, vc::frontView,
                 vc::backView, vc::perspectiveView})
    EXPECT_FALSE(v.action(id).isChecked()) << id;
  // Undo View puts the Front camera back; Redo View the turned one.
  const matrix4d_t turned = v.view->core().scene().cameraTransform.matrix();
  // Without this the comparisons after Undo View and Redo View would hold even if neither did
  // anything.
  ASSERT_NE(std::memcmp(turned.m, front.m, sizeof front.m), 0) << "the drag turned the camera";
  v.run(vc::undoView);
  // The bytes are compared, not values within a tolerance: undo has to put back the stored matrix,
  // and one recomputed with rounding would fail.
  EXPECT_EQ(std::memcmp(v.view->core().scene().cameraTransform.matrix().m, front.m, sizeof front.m), 0);
  ASSERT_TRUE(v.action(vc::redoView).isEnabled());
  v.run(vc::redoView);
  EXPECT_EQ(std::memcmp(v.view->core().scene().cameraTransform.matrix().m, turned.m, sizeof turned.m), 0);
}

TEST(viewCommands, TheRulerIsGreyedAndUncheckedWhileTheTableIsHidden) {
  vcmdView_t v;
  // Both switches are set directly so that the test does not depend on the defaults of the scene.
  v.view->core().scene().styles[viewScene_t::rulerStyle].shown = true;
  v.view->core().scene().styles[viewScene_t::tableStyle].shown = true;
  EXPECT_TRUE(v.action(vc::showRuler).isEnabled());
  EXPECT_TRUE(v.action(vc::showRuler).isChecked());
  v.run(vc::showTable);
  // Hiding the table leaves the ruler's own switch alone and only changes how its item is
  // presented. That is why showing the table again is enough to bring the mark back.
  EXPECT_FALSE(v.action(vc::showTable).isChecked());
  EXPECT_FALSE(v.action(vc::showRuler).isEnabled());
  EXPECT_FALSE(v.action(vc::showRuler).isChecked());
  v.run(vc::showTable);
  EXPECT_TRUE(v.action(vc::showRuler).isChecked()) << "showing the table brings the ruler back";
  // Now the ruler's own command runs with the table visible, and this time the switch itself goes
  // off.
  v.run(vc::showRuler);
  EXPECT_FALSE(v.view->core().scene().styles[viewScene_t::rulerStyle].shown);
}

TEST(viewCommands, SolidAndWireframeExcludeEachOtherAndBothIsCheckedOnlyWithBoth) {
  struct row_t {
    int command;
    bool solid, wire;
  };
  vcmdView_t v;
  // The rows share one view and build on each other: wireframe alone, then both, then solid alone,
  // so each command has to change the style left by the previous one.
  for (const row_t& r : {row_t{vc::wireframe, false, true}, row_t{vc::solidAndWireframe, true, true},
                         row_t{vc::solid, true, false}}) {
    // Read afresh in each row, so that every command has to cause a refresh of its own.
    const int refreshes = v.document.otherViewRefreshes;
    v.run(r.command);
    EXPECT_EQ(v.view->drawStyle().showShadedModels, r.solid) << r.command;
    EXPECT_EQ(v.view->drawStyle().showWireframe, r.wire) << r.command;
    EXPECT_EQ(v.action(vc::solid).isChecked(), r.solid && !r.wire);
    EXPECT_EQ(v.action(vc::wireframe).isChecked(), r.wire && !r.solid);
    EXPECT_EQ(v.action(vc::solidAndWireframe).isChecked(), r.solid && r.wire);
    EXPECT_GT(v.document.otherViewRefreshes, refreshes) << "other views follow";
  }
  v.run(vc::showBoundingBox);
  // Compares the mark with the style rather than with a fixed value, so the test holds whatever
  // the starting state was.
  EXPECT_EQ(v.action(vc::showBoundingBox).isChecked(), v.view->drawStyle().showFootprints);
}

TEST(viewCommands, DuplicateWithThreeAddsTwoCopiesSideBySideInOneSelectRecord) {
  vcmdView_t v;
  v.addCubeAt({20, 20, 0});
  const int records = v.undo().recordCount();
  // The number asked for includes the original: 3 with one model selected adds two copies and
  // leaves three models.
  v.host.duplicateCount = 3;
  v.run(vc::duplicate);
  ASSERT_EQ(v.models().getModels().size(), 3u);
  EXPECT_TRUE(vcmdModelsApart(v.models()));
  // Both copies share one record, so a single Undo takes them back together.
  EXPECT_EQ(v.undo().recordCount(), records + 1);
  EXPECT_EQ(v.undo().record(v.undo().currentIndex()).name, L"Select");
  EXPECT_TRUE(v.document.modified);

  // One copy asked for, or Cancel: nothing.
  for (const auto& [count, answer] : {std::pair{1, true}, std::pair{4, false}}) {
    // A count of 1 confirmed with OK asks for no further copy, and a count of 4 is cancelled. In
    // both cases the three models and the history must stay as they were.
    v.host.duplicateCount = count;
    v.host.duplicateAnswer = answer;
    v.run(vc::duplicate);
    EXPECT_EQ(v.models().getModels().size(), 3u);
  }
  EXPECT_EQ(v.undo().recordCount(), records + 1);
}

TEST(viewCommands, PasteTwiceAddsTwoSetsAndTheBufferKeepsItsModel) {
  vcmdView_t v;
  v.addCubeAt({20, 20, 0});
  EXPECT_FALSE(v.action(vc::paste).isEnabled()) << "empty copy buffer";
  v.press(Qt::Key_C, Qt::ControlModifier);
  ASSERT_EQ(v.host.buffer.getModels().size(), 1u);
  EXPECT_EQ(v.undo().recordCount(), 1) << "Copy changes no document";
  v.press(Qt::Key_V, Qt::ControlModifier);
  v.press(Qt::Key_V, Qt::ControlModifier);
  EXPECT_EQ(v.models().getModels().size(), 3u);
  EXPECT_TRUE(vcmdModelsApart(v.models()));
  EXPECT_EQ(v.host.buffer.getModels().size(), 1u);
  // One starting record plus one for each paste makes 3. Records are numbered from 0, so record 2
  // is the second paste.
  EXPECT_EQ(v.undo().recordCount(), 3);
  EXPECT_EQ(v.undo().record(2).name, L"Select");
}

TEST(viewCommands, ABufferOfCutsOnlyPastesTenMillimetresFurtherEachTime) {
  vcmdView_t v;
  // With no model in the buffer there is nothing to place beside the others, so the cuts are
  // shifted instead. The first point (30, 40, 0) lands at (40, 50, 0) and then at (50, 60, 0): x
  // and y grow by 10 with each paste, z stays.
  v.host.buffer.addCut(qvPeelingCut3D({30, 40, 0}, {30, 40, 10}, {50, 40, 10}));
  v.run(vc::paste);
  v.run(vc::paste);
  const std::vector<qvPeelingCut3D*> cuts = v.models().getCuts();
  ASSERT_EQ(cuts.size(), 2u);
  EXPECT_DOUBLE_EQ(cuts[0]->placementPoints()[0].x, 40);
  EXPECT_DOUBLE_EQ(cuts[0]->placementPoints()[0].y, 50);
  EXPECT_DOUBLE_EQ(cuts[1]->placementPoints()[0].x, 50);
  EXPECT_DOUBLE_EQ(cuts[1]->placementPoints()[0].y, 60);
  EXPECT_DOUBLE_EQ(cuts[0]->placementPoints()[0].z, 0);
}

TEST(viewCommands, CutAndDeleteCommitWhatTheyRemoveAndDeleteNeedsASelection) {
  vcmdView_t v;
  v.addCubeAt({20, 20, 0});
  v.addCubeAt({80, 20, 0});
  // Leaves only the first cube selected, so Cut must take that one and spare the other.
  v.models().getModels()[1]->deselect();
  v.press(Qt::Key_X, Qt::ControlModifier);
  ASSERT_EQ(v.models().getModels().size(), 1u);
  EXPECT_EQ(v.host.buffer.getModels().size(), 1u);
  EXPECT_EQ(v.undo().record(v.undo().currentIndex()).name, L"Select");
  // Nothing selected now: Del is refused by the document's rule.
  EXPECT_FALSE(v.action(vc::deleteSelection).isEnabled());
  // The key is pressed although the action is disabled, to show that the shortcut obeys the rule
  // too.
  v.press(Qt::Key_Delete);
  EXPECT_EQ(v.models().getModels().size(), 1u);
  // Index 0 is now the cube that was second before the cut. It is still deselected, so it has to
  // be selected before Del can remove it.
  v.models().getModels()[0]->select();
  v.press(Qt::Key_Delete);
  EXPECT_TRUE(v.models().getModels().empty());
}

TEST(viewCommands, SelectAllKeepsTheModifiedStateAndAddsNoStep) {
  // Run for both kinds of document, because the modified state must survive whether or not the
  // models came from an STL file.
  for (bool fromStl : {false, true}) {
    vcmdView_t v;
    v.document.fromStl = fromStl;
    v.addCubeAt({20, 20, 0});
    v.models().getModels()[0]->deselect();
    v.view->onModelsChanged(false, false);
    // Taken after the deselection has been reported, so only the effect of Ctrl+A is measured.
    const bool modified = v.document.modified;
    const int records = v.undo().recordCount();
    v.press(Qt::Key_A, Qt::ControlModifier);
    EXPECT_TRUE(v.models().getModels()[0]->isSelected());
    EXPECT_EQ(v.undo().recordCount(), records);
    EXPECT_EQ(v.document.modified, modified) << fromStl;
  }
}

TEST(viewCommands, MirrorPushesItsOwnRecordAndUndoToNoModelsReturnsToSelect) {
  vcmdView_t v;
  v.run(vc::mirrorModel);
  EXPECT_EQ(v.undo().recordCount(), 1) << "no models: Mirror does nothing";
  // A model comes by Paste (record "Select"), is mirrored, then both steps are undone.
  v.host.buffer.addModel(viewfix::boxModel({0, 0, 0}, {20, 10, 5}));
  v.run(vc::paste);
  ASSERT_EQ(v.models().getModels().size(), 1u);
  // Move Model is chosen so that the two undo steps can be told apart: taking back the mirroring
  // leaves a model and the tool with it, taking back the paste leaves none, and a model tool
  // cannot stay active then.
  v.view->setMouseFunction(moveModelTool);
  v.run(vc::mirrorModel);
  EXPECT_EQ(v.undo().record(v.undo().currentIndex()).name, L"Mirror");
  EXPECT_TRUE(v.document.modified);
  v.press(Qt::Key_Z, Qt::ControlModifier);
  EXPECT_EQ(v.view->activeTool(), moveModelTool) << "models left: the tool stays";
  v.press(Qt::Key_Z, Qt::ControlModifier);
  EXPECT_TRUE(v.models().getModels().empty());
  EXPECT_EQ(v.view->activeTool(), selectTool);
  // Back at the starting record, the document counts as unmodified again and there is nothing left
  // to undo.
  EXPECT_FALSE(v.document.modified);
  EXPECT_FALSE(v.action(vc::undo).isEnabled());
  v.press(Qt::Key_Y, Qt::ControlModifier);
  // One redo brings back the pasted model only; the mirroring would need a second one.
  EXPECT_EQ(v.models().getModels().size(), 1u);
}

// Both of the desktop's redo keys redo a model change; neighbouring chords do not.
TEST(viewCommands, CtrlYAndCtrlShiftZRedoAModelChange) {
  struct row_t {
    int key;
    Qt::KeyboardModifiers modifiers;
    bool redoes;
  };
  const row_t rows[] = {
      {Qt::Key_Y, Qt::ControlModifier, true},
      {Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier, true},
      {Qt::Key_Y, Qt::ControlModifier | Qt::ShiftModifier, false},
      {Qt::Key_Z, Qt::ShiftModifier, false},
  };
  // Each row pastes a model and undoes the paste, so exactly one step waits to be redone when the
  // chord is pressed.
  for (const row_t& r : rows) {
    vcmdView_t v;
    v.host.buffer.addModel(viewfix::boxModel({0, 0, 0}, {20, 10, 5}));
    v.run(vc::paste);
    ASSERT_EQ(v.models().getModels().size(), 1u);
    v.press(Qt::Key_Z, Qt::ControlModifier);
    ASSERT_TRUE(v.models().getModels().empty());
    ASSERT_TRUE(v.action(vc::redo).isEnabled());
    v.press(r.key, r.modifiers);
    EXPECT_EQ(v.models().getModels().size(), r.redoes ? 1u : 0u) << r.key << " " << r.modifiers;
    EXPECT_EQ(v.document.modified, r.redoes);
    // A chord that does nothing must also leave the step available; one that redoes uses it up.
    EXPECT_EQ(v.action(vc::redo).isEnabled(), !r.redoes);
  }
  // The menu names the key it always named.
  vcmdView_t v;
  // Qt shows the text after the tab as the shortcut, so the menu names Ctrl+Y alone although
  // Ctrl+Shift+Z works as well.
  EXPECT_EQ(v.action(vc::redo).text(), QStringLiteral("&Redo\tCtrl+Y"));
}

TEST(viewCommands, ConvertModelUnitsReplacesTheModelsAfterOkAndLeavesThemOnCancel) {
  vcmdView_t v;
  v.addCubeAt({20, 20, 0}, 2);
  v.addCubeAt({60, 20, 0}, 10);
  // Only the cube of side 2 stays selected for the conversion; the one of side 10 is the neighbour
  // that it must not run into after growing.
  v.models().getModels()[1]->deselect();
  v.host.convertAnswer = false;
  v.press(Qt::Key_F8);
  EXPECT_EQ(v.undo().recordCount(), 1);
  v.host.convertAnswer = true;
  v.press(Qt::Key_F8);
  ASSERT_EQ(v.models().getModels().size(), 2u);
  EXPECT_TRUE(vcmdModelsApart(v.models())) << "the grown model is placed beside the other";
  EXPECT_EQ(v.undo().recordCount(), 2);
  // The dialog is asked for both times, so the first press was stopped by the answer and not by
  // the command's rule.
  EXPECT_EQ(v.host.dialogsRun, (std::vector<std::string>{"Convert Model Units", "Convert Model Units"}));
}

TEST(viewCommands, AddModelIntoAnEmptyDocumentOpensTheFileAsTheDocument) {
  vcmdView_t v;
  const std::filesystem::path stl = vcmdCubeStl("addEmpty", 10);
  v.document.openedModels = {viewfix::boxModel({0, 0, 0}, {10, 10, 10})};
  v.host.fileNameAnswer = vcmdWide(stl);
  v.press(Qt::Key_M, Qt::ControlModifier);
  ASSERT_EQ(v.host.fileNameTitles.size(), 1u);
  EXPECT_EQ(v.host.fileNameTitles[0], L"Add Model");
  EXPECT_EQ(v.document.openedAsDocument, std::vector<std::wstring>{vcmdWide(stl)});
  // Opening the file and then adding it as well would give two models.
  EXPECT_EQ(v.models().getModels().size(), 1u) << "nothing added beside the opened file";
  EXPECT_EQ(v.document.untitledGroups, 0);
  EXPECT_EQ(v.document.path, vcmdWide(stl));
  // Opening starts the history with the file's model in it, so there is no step that would undo
  // the opening.
  EXPECT_EQ(v.undo().recordCount(), 1);
}

TEST(viewCommands, AddModelPlacesTheFilesModelBesideTheOthersAndMakesAnUntitledGroup) {
  vcmdView_t v;
  v.addCubeAt({10, 10, 0});
  v.view->setMouseFunction(moveModelTool);
  // The file's cube spans 0 to 15 in x and y and the existing one 10 to 30, so they would overlap
  // between 10 and 15 if the new model were left where the file puts it.
  const std::filesystem::path stl = vcmdCubeStl("addBeside", 15);
  v.host.fileNameAnswer = vcmdWide(stl);
  v.run(vc::addModel);
  ASSERT_EQ(v.models().getModels().size(), 2u);
  EXPECT_TRUE(vcmdModelsApart(v.models()));
  // The model is moved but not scaled: its width is still the 15 written to the file.
  EXPECT_NEAR(v.models().getModels()[1]->getBoundingBox().size().x, 15, 1e-6);
  EXPECT_EQ(v.document.untitledGroups, 1);
  EXPECT_EQ(v.host.modelFileReports, 1) << "STL files are checked for errors";
  EXPECT_EQ(v.view->activeTool(), selectTool);
  EXPECT_EQ(v.undo().record(v.undo().currentIndex()).name, L"Select");
  EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr) << "the wait cursor is gone";
}

TEST(viewCommands, AddedModelsCloseTheZsDialogAndReframeOnlyWhenTheTableIsNotFramed) {
  struct row_t {
    bool tableFramed;
    int expectedPreset;
  };
  for (const row_t r : {row_t{true, viewCamera_t::topView}, row_t{false, viewCamera_t::perspectiveView}}) {
    vcmdView_t v;
    v.addCubeAt({10, 10, 0});
    v.run(vc::topView);
    // Set after the preset command, so that the row's value is the one in force when the file is
    // added. With the table framed the top view stays; otherwise the camera goes to the
    // perspective preset.
    v.view->core().camera().framingTable = r.tableFramed;
    v.document.openZsViewerDialog(v.view.get());
    // A job file: no STL error notice.
    const std::filesystem::path job = qvtest::makeScratchDir("addJob") / "part.qvm";
    qvplatform::sharedCriticalSection_t lock;
    qvModelsContainer saved;
    saved.addModel(viewfix::boxModel({0, 0, 0}, {12, 12, 12}));
    qvQVMFile(lock).save(vcmdWide(job), saved, qvFile::textMode, {});
    // Calls the step behind Add Model directly, without the question for a file name.
    ASSERT_TRUE(v.view->addModelFile(vcmdWide(job)));
    EXPECT_EQ(v.models().getModels().size(), 2u);
    EXPECT_FALSE(v.document.hasZsViewerDialog());
    EXPECT_EQ(v.view->core().camera().presetKind, r.expectedPreset) << r.tableFramed;
    EXPECT_EQ(v.host.modelFileReports, 0);
  }
}

TEST(viewCommands, AMissingOrEmptyModelFileReturnsFalseAndChangesNothing) {
  vcmdView_t v;
  v.addCubeAt({10, 10, 0});
  const std::filesystem::path folder = qvtest::makeScratchDir("addBad");
  // Creates a file of zero bytes. It exists and can be opened but holds no model, unlike
  // missing.stl, which fails earlier.
  std::ofstream(folder / "empty.stl").close();
  for (const std::filesystem::path& p : {folder / "missing.stl", folder / "empty.stl"}) {
    EXPECT_FALSE(v.view->addModelFile(vcmdWide(p))) << p;
    EXPECT_EQ(v.models().getModels().size(), 1u);
    EXPECT_EQ(v.undo().recordCount(), 1);
    EXPECT_TRUE(v.document.openedAsDocument.empty());
    EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
  }
  EXPECT_EQ(v.host.modelFileReports, 0);
  // A cancelled file name adds nothing and keeps the document's title.
  v.host.fileNameAnswer.clear();
  // With no file name given, the command must stop before it touches the document.
  v.run(vc::addModel);
  EXPECT_EQ(v.document.untitledGroups, 0);
}

TEST(viewCommands, DialogCommandsGoThroughTheHostWithTheirRules) {
  vcmdView_t v;
  EXPECT_FALSE(v.action(vc::modelInfo).isEnabled());
  v.run(vc::buildManager);
  v.run(vc::qvmConverter);
  // Changed only in the scene, so the stored copy can show the grid as hidden only if the current
  // switches are written out first.
  v.view->core().scene().styles[viewScene_t::gridStyle].shown = false;
  v.run(vc::settings);
  // Exactly one entry also means that Build Manager and QVM Converter, which ran before, stored
  // nothing.
  ASSERT_EQ(v.host.stored.size(), 1u) << "the switches are stored before the dialog";
  EXPECT_FALSE(v.host.stored[0].showGrid.value);
  // Model Info was refused at the start of the test for want of a model; the cube makes it
  // available.
  v.addCubeAt({10, 10, 0});
  v.run(vc::modelInfo);
  EXPECT_EQ(v.host.dialogsRun,
            (std::vector<std::string>{"Build Manager", "QVM Converter", "Settings", "Model Info"}));
  // Save follows the document's modified flag.
  v.document.modified = false;
  EXPECT_FALSE(v.action(vc::save).isEnabled());
  v.document.modified = true;
  EXPECT_TRUE(v.action(vc::save).isEnabled());
}

TEST(viewCommands, PrintAndPreviewRequestACaptureForTheNextPaint) {
  std::vector<int> modes;
  // The starter is shared by all views and captures modes by reference, so it has to be cleared
  // before modes goes out of scope.
  CQVViewView::setPrintStarter([&](CQVViewView&, int mode) { modes.push_back(mode); });
  {
    vcmdView_t v;
    for (int id : {vc::print, vc::printPreview, vc::printDirect}) {
      v.run(id);
      // The command only asks for a capture; painting a frame is what carries it out.
      v.frame();
      // The printing starts later from the event loop, so events are processed until it has. The
      // list grows over all three commands, hence the expected sizes 1, 2 and 3.
      ASSERT_TRUE(qvtest::waitUntil([&] {
        QCoreApplication::processEvents();
        return modes.size() == size_t(id == vc::print ? 1 : id == vc::printPreview ? 2 : 3);
      }));
    }
  }
  CQVViewView::setPrintStarter(nullptr);
  // Print and direct print both start with mode 1, and the preview between them with mode 0.
  EXPECT_EQ(modes, (std::vector<int>{1, 0, 1}));
}

TEST(viewCommands, TheContextMenuHoldsEighteenItemsInSixGroupsRoutedAsFromTheMainMenu) {
  vcmdView_t v;
  v.addCubeAt({92.5, 117, 0});
  v.frame();
  // The context menu takes its texts from the main menu by command id, so the host is given every
  // text that the command table defines.
  for (const vc::definition_t& d : vc::definitions()) v.host.menuTexts[d.id] = d.text;
  v.host.menuTexts.erase(vc::alignToFace);  // not in the main menu
  // Starts with one open group, and each separator opens another: five separators make six groups.
  std::vector<std::vector<std::wstring>> groups(1);
  std::vector<bool> enabled;
  QImage picture;
  // Stands in for the blocking menu. The action it returns is treated as the user's choice, so
  // Move Model should run once it returns.
  CQVViewView::setMenuRunner([&](QMenu& menu, const QPoint&) -> QAction* {
    QAction* chosen = nullptr;
    for (QAction* a : menu.actions()) {
      if (a->isSeparator()) {
        groups.emplace_back();
        continue;
      }
      groups.back().push_back(a->text().toStdWString());
      enabled.push_back(a->isEnabled());
      if (a->data().toInt() == vc::moveModel) chosen = a;
    }
    // The picture: the menu open over the model, where the cursor would be.
    const QPoint at = pixelOf(*v.view, {102.5, 127, 10});
    menu.popup(v.view->mapToGlobal(at));
    qvtest::waitUntil([&] {
      QCoreApplication::processEvents();
      return menu.isVisible();
    });
    // The view with the whole menu, on a desktop grey where the menu leaves the view.
    const QImage frame = v.view->grabFramebuffer();
    const QPixmap open = menu.grab();
    // The menu opens at the middle of the cube and may reach past the right or bottom edge of the
    // view, so the picture takes the larger extent in each direction.
    picture = QImage(std::max(frame.width(), at.x() + open.width()),
                     std::max(frame.height(), at.y() + open.height()), QImage::Format_RGB32);
    picture.fill(QColor(90, 90, 90));
    QPainter painter(&picture);
    painter.drawImage(0, 0, frame);
    painter.drawPixmap(at, open);
    painter.end();
    menu.hide();
    return chosen;
  });
  v.view->runCommand(vc::contextMenu);
  // The runner refers to local variables of this test and is shared by all views, so it must not
  // outlive them.
  CQVViewView::setMenuRunner(nullptr);

  ASSERT_EQ(groups.size(), 6u);
  const std::vector<size_t> sizes{2, 4, 4, 4, 3, 1};
  size_t items = 0;
  for (size_t g = 0; g < groups.size(); ++g) {
    EXPECT_EQ(groups[g].size(), sizes[g]) << g;
    items += groups[g].size();
  }
  EXPECT_EQ(items, 18u);
  EXPECT_EQ(groups[0][0], L"&Undo\tCtrl+Z");
  EXPECT_EQ(groups[3][0], L"&Move Model\tF2");
  // The last item of the fourth group is the command whose text was erased above. It keeps its
  // place in the menu, so the count of 18 still includes it.
  EXPECT_EQ(groups[3][3], L"") << "missing from the main menu: empty text";
  EXPECT_EQ(groups[5][0], L"Mo&del Info");
  EXPECT_FALSE(enabled[0]) << "Undo has nothing to undo";
  EXPECT_EQ(v.view->activeTool(), moveModelTool) << "the chosen item runs";

  ASSERT_FALSE(picture.isNull());
  QLabel shown;
  shown.setPixmap(QPixmap::fromImage(picture));
  shown.resize(picture.size());
  EXPECT_FALSE(qvtest::saveScreenshot(&shown, "view-context-menu").empty());
}

TEST(viewCommands, TheApplicationKeyOpensTheContextMenu) {
  vcmdView_t v;
  int menus = 0;
  CQVViewView::setMenuRunner([&](QMenu&, const QPoint&) -> QAction* {
    ++menus;
    // No action is returned, as when the user closes the menu without choosing, so only the
    // opening is counted.
    return nullptr;
  });
  v.press(Qt::Key_Menu);
  CQVViewView::setMenuRunner(nullptr);
  EXPECT_EQ(menus, 1);
}
