// The window's input and refreshes with a recording document and host: tool choice, the
// bracket keys, the camera buttons, the service sequence, undo positions, status texts,
// coalesced moves, failures and printing.

#include <gtest/gtest.h>

#include "registryValues.h"
#include "screenshots.h"
#include "viewWindowFakes.h"
#include "waitUntil.h"

#include <QLineEdit>
#include <QMenu>
#include <QOpenGLContext>
#include <QPainter>
#include <cstring>
#include <stdexcept>

using namespace viewwin;

namespace {

// A model-changing tool whose answers the test sets and whose calls it reads.
class scriptedTool_t : public qvBaseActionFunction_t {
 public:
  // The base is given the view core's own undo list, scene, camera and container, so the tool
  // works on the same state as the view and must not outlive it.
  explicit scriptedTool_t(CQVViewView& view, std::wstring name = L"Scripted")
      : qvBaseActionFunction_t(std::move(name), &view.core().modelUndo(), &view.core().scene(),
                               &view.core().camera(), &view.core().container()) {}

  // What mouseMove() answers. True tells the view that the move changed the models, which leaves a
  // redraw pending and defers the moves that follow.
  bool moveResult = false;
  // What buttonDown() answers. For Align to Model, true means the alignment is done, and the view
  // then switches to Move.
  bool downResult = false;
  bool loses = false;
  // Thrown before the position is recorded, so a failed move leaves no entry in moves.
  bool throwOnMove = false;
  bool throwOnDown = false;
  std::vector<std::pair<int, int>> moves;
  int downs = 0;
  // Null logs nothing. Several tools can share one list, which then shows the order of calls
  // between them.
  std::vector<std::string>* log = nullptr;

  bool mouseMove() override {
    if (throwOnMove) throw std::runtime_error("move");
    // The position comes from the shared mouse state and not from an argument, so the view has to
    // write that state before it calls the tool.
    moves.emplace_back(theMouseInput.x, theMouseInput.y);
    return moveResult;
  }
  bool buttonDown() override {
    if (throwOnDown) throw std::runtime_error("down");
    ++downs;
    return downResult;
  }
  bool losesPeelingCuts() override { return loses; }
  void activate() override {
    // Copies the wide name character by character, which is right only for plain ASCII names such
    // as the ones used here.
    if (log) log->push_back("activate " + std::string(name().begin(), name().end()));
  }
  void deactivate() override {
    if (log) log->push_back("deactivate " + std::string(name().begin(), name().end()));
  }
};

// Puts a scripted tool in the view's slot for index and hands it over to the view. The returned
// reference is good only until the view replaces or destroys that tool.
scriptedTool_t& install(shownView_t& v, int index, std::wstring name = L"Scripted") {
  auto tool = std::make_unique<scriptedTool_t>(*v.view, std::move(name));
  // Taken before the move below, which leaves the pointer empty.
  scriptedTool_t& ref = *tool;
  v.view->installTool(index, std::move(tool), QCursor(Qt::ArrowCursor));
  return ref;
}

// Needs at least one record: an empty undo list has the current index -1.
std::wstring currentRecordName(const baseUndo_t& undo) {
  return undo.record(undo.currentIndex()).name;
}

bool sameMatrix(const matrix4d_t& a, const matrix4d_t& b) {
  return std::memcmp(a.m, b.m, sizeof a.m) == 0;
}


}  // namespace

// Walks through three choices: Move, Move again, which falls back to Select, and Select while it
// is already active. Both tools write to one log, so the order of their calls can be checked as
// well.
TEST(viewWindowInput, ChoosingTheActiveToolAgainReturnsToSelectAndSelectStays) {
  shownView_t v;
  std::vector<std::string> log;
  // The log is set after the installation, so whatever the view calls while installing a tool is
  // not in the list.
  install(v, selectTool, L"Select").log = &log;
  install(v, moveModelTool, L"Move").log = &log;
  v.focus();
  v.view->setMouseFunction(moveModelTool);
  EXPECT_EQ(v.view->activeTool(), moveModelTool);
  EXPECT_EQ(v.host.movePositionRefreshes, 1);
  ASSERT_FALSE(v.host.shownDialogs.empty());
  EXPECT_EQ(v.host.shownDialogs.back(), v.host.moveDialog.get());
  v.view->setMouseFunction(moveModelTool);
  EXPECT_EQ(v.view->activeTool(), selectTool);
  v.view->setMouseFunction(selectTool);
  EXPECT_EQ(v.view->activeTool(), selectTool);
  EXPECT_EQ(v.host.hiddenDialogs, 3);
  // Two entries for each of the three choices, the old tool's deactivate before the new one's
  // activate. Choosing Select while it is active still runs both.
  EXPECT_EQ(log, (std::vector<std::string>{"deactivate Select", "activate Move", "deactivate Move",
                                           "activate Select", "deactivate Select",
                                           "activate Select"}));
}

// Runs each row twice, first with an empty container, where the key must change nothing, and then
// with one cube, where it must step to the expected tool.
TEST(viewWindowInput, BracketKeysAndTheExtraButtonsCycleTheEditingToolsOnlyWithModels) {
  shownView_t v;
  // The cycle wraps at both ends: "]" from Chop gives Select and "[" from Select gives Chop. Pan
  // has no place in it, so "]" goes to Move and "[" to Select. Align to Model steps on to Peeling
  // Cuts just as Align to Face does.
  struct {
    int from;
    const char* key;
    int to;
  } cases[] = {{chopModelTool, "]", selectTool},     {selectTool, "[", chopModelTool},
               {alignToFaceTool, "]", peelingCutsTool}, {peelingCutsTool, "[", alignToFaceTool},
               {selectTool, "]", moveModelTool},     {panTool, "]", moveModelTool},
               {panTool, "[", selectTool},           {moveModelTool, "[", selectTool},
               {scaleModelTool, "]", alignToFaceTool}, {alignToModelTool, "]", peelingCutsTool}};
  for (const auto& c : cases) {
    // The row before left its cube in the container.
    v.document.models.clear();
    v.view->setMouseFunction(c.from);
    v.key(c.key[0] == ']' ? Qt::Key_BracketRight : Qt::Key_BracketLeft, c.key);
    EXPECT_EQ(v.view->activeTool(), c.from) << "no models, from " << c.from << " " << c.key;
    v.addCube(kCubeCorner, 20);
    v.key(c.key[0] == ']' ? Qt::Key_BracketRight : Qt::Key_BracketLeft, c.key);
    EXPECT_EQ(v.view->activeTool(), c.to) << "from " << c.from << " " << c.key;
    // Without this a row could start on the tool the last one ended on, and choosing an active
    // tool again returns to Select. The third row ends on Peeling Cuts and the fourth starts from
    // it, so the fourth would begin on Select.
    v.view->setMouseFunction(selectTool);
  }
  // The last row's cube is still in the container, so the extra buttons have a model to work with.
  // Forward steps like "]" and Back like "[".
  v.mouse(QEvent::MouseButtonPress, {50, 50}, Qt::ForwardButton, Qt::ForwardButton);
  EXPECT_EQ(v.view->activeTool(), moveModelTool);
  v.mouse(QEvent::MouseButtonPress, {50, 50}, Qt::BackButton, Qt::BackButton);
  EXPECT_EQ(v.view->activeTool(), selectTool);
}

// A right press shows the Pan cursor at once. Whether it was a click or a drag is known only at
// the release: the same position opens the menu, a moved one leaves a camera record.
TEST(viewWindowInput, ARightClickOpensTheContextMenuAndARightDragPans) {
  shownView_t v;
  std::vector<QPoint> menus;
  // The runner is shared by all views and keeps a real menu from opening and waiting for the user.
  // It refers to a local list, so it has to be taken out again before the test ends. Null means
  // that no item was chosen.
  CQVViewView::setMenuRunner([&](QMenu&, const QPoint& at) -> QAction* {
    menus.push_back(at);
    return nullptr;
  });
  const matrix4d_t start = v.view->core().scene().cameraTransform.matrix();
  v.mouse(QEvent::MouseButtonPress, {200, 150}, Qt::RightButton, Qt::RightButton);
  EXPECT_EQ(v.view->cursorTool(), panTool);
  v.mouse(QEvent::MouseButtonRelease, {200, 150}, Qt::RightButton, Qt::NoButton);
  // The menu need not be open when the release returns, so events are processed until it has been
  // asked for.
  EXPECT_TRUE(qvtest::waitUntil([&] {
    QCoreApplication::processEvents();
    return !menus.empty();
  }));
  ASSERT_EQ(menus.size(), 1u);
  EXPECT_EQ(menus[0], v.view->mapToGlobal(QPoint(200, 150)));
  EXPECT_EQ(v.view->cursorTool(), selectTool);
  EXPECT_TRUE(sameMatrix(v.view->core().scene().cameraTransform.matrix(), start));

  v.mouse(QEvent::MouseButtonPress, {200, 150}, Qt::RightButton, Qt::RightButton);
  v.mouse(QEvent::MouseMove, {260, 180}, Qt::NoButton, Qt::RightButton);
  v.mouse(QEvent::MouseButtonRelease, {260, 180}, Qt::RightButton, Qt::NoButton);
  // Gives a menu that was wrongly queued the chance to reach the runner before the runner is
  // removed and the count is checked.
  QCoreApplication::processEvents();
  CQVViewView::setMenuRunner(nullptr);
  EXPECT_EQ(menus.size(), 1u) << "a drag opens no menu";
  EXPECT_FALSE(sameMatrix(v.view->core().scene().cameraTransform.matrix(), start));
  EXPECT_EQ(v.view->core().cameraUndo().currentName(), L"Pan Camera");
  EXPECT_TRUE(v.view->core().scene().cameraChanged);
}

TEST(viewWindowInput, TheMiddleButtonShowsTheRotateCursorWhileItIsDown) {
  shownView_t v;
  // Starts from Move and not from Select, so that the release is seen to bring back the active
  // tool's cursor and not just the default one.
  v.view->setMouseFunction(moveModelTool);
  v.mouse(QEvent::MouseButtonPress, {100, 100}, Qt::MiddleButton, Qt::MiddleButton);
  EXPECT_EQ(v.view->cursorTool(), rotateCameraTool);
  v.mouse(QEvent::MouseButtonRelease, {100, 100}, Qt::MiddleButton, Qt::NoButton);
  EXPECT_EQ(v.view->cursorTool(), moveModelTool);
  // Pressing and releasing without any movement is enough to leave this record.
  EXPECT_EQ(currentRecordName(v.view->core().cameraUndo()), L"Camera Rotation");
}

// Checks the stored cursor of each tool first, then that the widget's own cursor changes with a
// middle press and goes back to the arrow at the release.
TEST(viewWindowInput, ToolCursorsAreTheProgramsPicturesAndSelectKeepsTheArrow) {
  shownView_t v;
  struct {
    int tool;
    QPoint hotSpot;
  } cases[] = {{zoomTool, {12, 12}},       {panTool, {16, 16}},         {rotateCameraTool, {16, 16}},
               {moveModelTool, {2, 2}},    {rotateModelTool, {2, 2}},   {scaleModelTool, {2, 2}},
               {alignToFaceTool, {16, 30}}, {peelingCutsTool, {4, 28}}, {chopModelTool, {16, 16}}};
  for (const auto& c : cases) {
    const QCursor& cursor = v.view->toolCursor(c.tool);
    EXPECT_EQ(cursor.shape(), Qt::BitmapCursor) << c.tool;
    EXPECT_EQ(cursor.pixmap().size(), QSize(32, 32)) << c.tool;
    EXPECT_EQ(cursor.hotSpot(), c.hotSpot) << c.tool;
  }
  EXPECT_EQ(v.view->toolCursor(selectTool).shape(), Qt::ArrowCursor);
  EXPECT_EQ(v.view->toolCursor(alignToModelTool).shape(), Qt::ArrowCursor);
  v.mouse(QEvent::MouseButtonPress, {100, 100}, Qt::MiddleButton, Qt::MiddleButton);
  // The hot spot of the Rotate Camera picture in the table above.
  EXPECT_EQ(v.view->cursor().hotSpot(), QPoint(16, 16));
  EXPECT_EQ(v.view->cursor().shape(), Qt::BitmapCursor);
  v.mouse(QEvent::MouseButtonRelease, {100, 100}, Qt::MiddleButton, Qt::NoButton);
  EXPECT_EQ(v.view->cursor().shape(), Qt::ArrowCursor);
}

// A repeated position is dropped before the buttons are looked at, so the shared flags keep their
// old value until the mouse really moves.
TEST(viewWindowInput, AMoveToThePositionLastHandledDoesNothingEvenWithOtherButtons) {
  shownView_t v;
  scriptedTool_t& tool = install(v, selectTool);
  v.mouse(QEvent::MouseMove, {100, 100}, Qt::NoButton, Qt::NoButton);
  ASSERT_EQ(tool.moves.size(), 1u);
  EXPECT_EQ(tool.moves[0], std::make_pair(100, 480 - 100)) << "y counted up from the bottom";
  v.mouse(QEvent::MouseMove, {100, 100}, Qt::NoButton, Qt::RightButton);
  EXPECT_EQ(tool.moves.size(), 1u);
  // The right button was down in the repeated move, but that event was dropped whole. One pixel
  // further, the flag is taken over.
  EXPECT_EQ(theMouseInput.flags, 0);
  v.mouse(QEvent::MouseMove, {101, 100}, Qt::NoButton, Qt::RightButton);
  EXPECT_EQ(tool.moves.size(), 2u);
  EXPECT_EQ(theMouseInput.flags, MF_RIGHT);
}

// The first view is gone before the second is made. If its last position were carried over, the
// move to the same point would be dropped and the tool would see nothing.
TEST(viewWindowInput, ANewViewHandlesAMoveToThePositionAnEarlierViewHandledLast) {
  {
    shownView_t earlier;
    earlier.mouse(QEvent::MouseMove, {120, 90}, Qt::NoButton, Qt::NoButton);
  }
  shownView_t v;
  scriptedTool_t& tool = install(v, selectTool);
  v.mouse(QEvent::MouseMove, {120, 90}, Qt::NoButton, Qt::NoButton);
  EXPECT_EQ(tool.moves.size(), 1u);
}

TEST(viewWindowInput, ToolsFollowTheMouseOnlyWhileTheViewOrTheActiveToolsBarHasTheFocus) {
  shownView_t v;
  scriptedTool_t& tool = install(v, moveModelTool);
  v.focus();
  v.view->setMouseFunction(moveModelTool);
  QWidget elsewhere;
  // A child of the dialog the host returns for Move, and owned by it. Focus on such a child has to
  // count as focus on the active tool's bar.
  QLineEdit* field = new QLineEdit(v.host.moveDialog.get());
  // Sends the event itself because mouse() would first give the focus back to the view, which is
  // the very thing to be avoided here.
  auto moveWithFocusOn = [&](QWidget* window, QWidget* widget, QPoint at) {
    window->show();
    QApplication::setActiveWindow(window);
    widget->setFocus(Qt::OtherFocusReason);
    QMouseEvent event(QEvent::MouseMove, QPointF(at), v.view->mapToGlobal(QPointF(at)),
                      Qt::NoButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(v.view.get(), &event);
  };
  moveWithFocusOn(&elsewhere, &elsewhere, {50, 60});
  EXPECT_TRUE(tool.moves.empty());
  EXPECT_EQ(theMouseInput.x, 50) << "the shared mouse state is still written";
  EXPECT_EQ(theMouseInput.y, 480 - 60);
  // One pixel further than before, so the rule about repeated positions cannot be what decides the
  // result.
  moveWithFocusOn(v.host.moveDialog.get(), field, {51, 60});
  ASSERT_EQ(tool.moves.size(), 1u) << "a control of the active tool's bar";
  EXPECT_EQ(tool.moves[0], std::make_pair(51, 480 - 60));
  v.host.moveDialog->hide();
}

// The first move reaches the tool and leaves a redraw pending. The moves to 20 and 30 arrive
// before that paint, and the later one replaces the earlier, so the paint replays only (30, 450).
TEST(viewWindowInput, DuringAModelDragOnlyTheLastDeferredMoveIsReplayedAfterThePaint) {
  shownView_t v;
  scriptedTool_t& tool = install(v, moveModelTool);
  tool.moveResult = true;
  v.view->setMouseFunction(moveModelTool);
  v.mouse(QEvent::MouseMove, {10, 10}, Qt::NoButton, Qt::LeftButton);
  EXPECT_TRUE(v.view->redrawPending());
  v.mouse(QEvent::MouseMove, {20, 20}, Qt::NoButton, Qt::LeftButton);
  v.mouse(QEvent::MouseMove, {30, 30}, Qt::NoButton, Qt::LeftButton);
  EXPECT_EQ(tool.moves.size(), 1u);
  v.frame();
  ASSERT_EQ(tool.moves.size(), 2u);
  EXPECT_EQ(tool.moves[1], std::make_pair(30, 480 - 30));
  EXPECT_TRUE(v.view->redrawPending()) << "the replayed move changed the models again";
  // One refresh for each of the two moves that changed the models. More are allowed.
  EXPECT_GE(v.document.otherViewRefreshes, 2);
}

TEST(viewWindowInput, TheServiceSequenceShowsTheCommandsOnceAndStartsOverOnAWrongKey) {
  shownView_t v;
  auto type = [&](const char* keys) {
    // For capital letters and digits the Qt key code equals the character code, so the character
    // can serve as both key and text.
    for (const char* k = keys; *k != 0; ++k) v.key(int(*k), QString(QChar(*k)));
  };
  type("KQX");
  // These keys would complete the sequence if the wrong X had only taken back the Q and left the K
  // standing.
  type("Q7418");
  EXPECT_EQ(v.host.serviceShows, 0) << "two right keys and a wrong one start over";
  type("KQ7418");
  EXPECT_EQ(v.host.serviceShows, 1);
  // The shown state belongs to the class and not to the view. The fixture resets it when it is
  // built and destroyed, so other tests start fresh.
  type("KQ7418");
  EXPECT_EQ(v.host.serviceShows, 1) << "never again";
}

TEST(viewWindowInput, TheServiceSequenceIsASettingAndEmptyTurnsItOff) {
  const std::wstring key = L"Software\\Orvanta\\QVView\\Settings";
  {
    // Written before the view is built, so that the view starts with this setting.
    ASSERT_TRUE(setRegistryString(key, L"Service Sequence", L""));
    shownView_t v;
    for (const char* k = "KQ7418"; *k != 0; ++k) v.key(int(*k), QString(QChar(*k)));
    EXPECT_EQ(v.host.serviceShows, 0);
  }
  {
    ASSERT_TRUE(setRegistryString(key, L"Service Sequence", L"AB"));
    shownView_t v;
    v.key(Qt::Key_A, "a");
    v.key(Qt::Key_B, "b");
    EXPECT_EQ(v.host.serviceShows, 1);
  }
  // The setting outlasts the views, and other tests rely on the default sequence.
  deleteRegistryValue(key, L"Service Sequence");
}

// The first update fills an empty undo list and marks record 0 as saved. Later updates at that
// position overwrite the record, so that undoing to it restores what was loaded last and not an
// older state.
TEST(viewWindowInput, TheFirstUpdatePushesSelectAndLaterOnesReplaceRecordZero) {
  shownView_t v;
  modelUndo_t& undo = v.view->core().modelUndo();
  ASSERT_EQ(undo.currentIndex(), -1);
  v.view->onUpdate();
  EXPECT_EQ(undo.currentIndex(), 0);
  EXPECT_EQ(undo.record(0).name, L"Select");
  EXPECT_EQ(undo.savedIndex(), 0);
  v.addCube(kCubeCorner, 20);
  v.view->onUpdate();
  EXPECT_EQ(undo.recordCount(), 1);
  EXPECT_EQ(undo.currentIndex(), 0);
  // Record 0 now holds the cube: undoing back to it brings the cube back.
  v.document.models.clear();
  // Record 1 is pushed with the container empty, so the cube can only come back from record 0.
  undo.push(L"Move Model");
  undo.undo();
  EXPECT_EQ(v.document.models.getModels().size(), 1u);
  EXPECT_FALSE(v.document.modified);
}

// The dialog and the camera preset both come from onUpdate(), the drawing from the next paint, and
// loading another document closes the dialog again.
TEST(viewWindowInput, AZsFileOpensItsDialogAndTheTopPresetOnUpdate) {
  shownView_t v;
  v.document.zsViewer = true;
  v.view->onUpdate();
  ASSERT_TRUE(v.document.hasZsViewerDialog());
  EXPECT_EQ(v.view->core().camera().presetKind, viewCamera_t::topView);
  EXPECT_EQ(currentRecordName(v.view->core().cameraUndo()), L"View Mode");
  v.frame();
  EXPECT_GE(v.document.zsDraws, 1) << "drawn while there are no models";
  v.view->onDocumentLoaded(true);
  EXPECT_FALSE(v.document.hasZsViewerDialog());
}

// Perspective is the preset the view resets to, so the test moves to Front before each load and
// looks at which of the two is left.
TEST(viewWindowInput, ALoadedDocumentKeepsTheCameraUnlessNewOrTooBigForTheBuildVolume) {
  shownView_t v;
  // Any tool other than Select would do: the load has to bring Select back even when the camera
  // stays.
  v.view->setMouseFunction(scaleModelTool);
  v.addCube(kCubeCorner, 20);
  v.view->core().setViewPreset(viewCamera_t::frontView, true);
  v.view->onDocumentLoaded(false);
  EXPECT_EQ(v.view->core().camera().presetKind, viewCamera_t::frontView) << "the camera stays";
  EXPECT_EQ(v.view->activeTool(), selectTool);
  v.view->onDocumentLoaded(true);
  EXPECT_EQ(v.view->core().camera().presetKind, viewCamera_t::perspectiveView) << "new";
  v.view->core().setViewPreset(viewCamera_t::frontView, true);
  v.addCube({0, 0, 0}, 240);  // higher than the build volume
  // The same argument that kept the camera above now resets it, because of the size of the models
  // alone.
  v.view->onDocumentLoaded(false);
  EXPECT_EQ(v.view->core().camera().presetKind, viewCamera_t::perspectiveView) << "too big";
}

// The modified flag follows from comparing the current undo position with the saved one. With the
// save at record 1, undoing to 0 sets it and redoing to 1 clears it. A document opened from STL
// stays modified even at the saved position.
TEST(viewWindowInput, UndoAndRedoBackToTheSavedPositionLeaveTheDocumentUnmodifiedUnlessFromStl) {
  for (bool fromStl : {false, true}) {
    shownView_t v;
    v.document.fromStl = fromStl;
    modelUndo_t& undo = v.view->core().modelUndo();
    v.view->onUpdate();
    v.addCube(kCubeCorner, 20);
    undo.push(L"Move Model");
    // Moves the saved position from record 0, where the first update put it, to record 1.
    v.view->markSavedUndoPosition();
    v.view->onModelsChanged(true, true);
    EXPECT_EQ(v.document.modified, fromStl);
    undo.undo();
    v.view->onModelsChanged(true, true);
    EXPECT_TRUE(v.document.modified);
    undo.redo();
    v.view->onModelsChanged(true, true);
    EXPECT_EQ(v.document.modified, fromStl) << "from STL " << fromStl;
  }
}

TEST(viewWindowInput, PaneThreeShowsTheModelsSizeInMillimetresOrInches) {
  shownView_t v;
  // The overriding box takes the place of the container's, so no models are needed. The sizes are
  // 130 - 10 = 120, 90 - 10 = 80 and 35 - 0 = 35.
  v.document.boxOverride = box3d_t::fromCorners({10, 10, 0}, {130, 90, 35});
  v.view->updateStatusTexts();
  EXPECT_EQ(v.host.pane3.back(), L"120x80x35mm");
  v.host.config.tableUnits.value = 1;
  v.view->updateStatusTexts();
  // 120 / 25.4 = 4.72, 80 / 25.4 = 3.15 (3.1496, so down to 3.1) and 35 / 25.4 = 1.38, each shown
  // with one decimal.
  EXPECT_EQ(v.host.pane3.back(), L"4.7x3.1x1.4\"");
  v.document.boxOverride = box3d_t::fromCorners({10, 10, 0}, {130, 90, 0});
  v.view->updateStatusTexts();
  EXPECT_EQ(v.host.pane3.back(), L"") << "flat: no size";
}

// A point a hair below the table (a pick's rounding) is on it: zero has no sign.
TEST(viewWindowInput, TheToolPositionGoesToPaneOne) {
  shownView_t v;
  // Adds a position to the scripted tool. The view asks for it after a move and writes it to pane
  // one.
  struct positionTool_t : scriptedTool_t {
    using scriptedTool_t::scriptedTool_t;
    vec3d_t at;
    bool hasPosition() override { return true; }
    vec3d_t position() override { return at; }
  };
  auto tool = std::make_unique<positionTool_t>(*v.view);
  positionTool_t& positioned = *tool;
  v.view->installTool(selectTool, std::move(tool), QCursor());
  struct case_t {
    vec3d_t at;
    int units;
    const wchar_t* shown;
  };
  // Millimetres get one decimal and inches two: 12.34 / 25.4 = 0.486 shows as 0.49. The minus sign
  // goes only when the rounded value is zero, so -0.04 mm in inches is 0.00 while -25.4 mm stays
  // -1.00. -3.25 is an exact tie and shows as -3.2.
  const case_t cases[] = {
      {{12.34, 5, 25.4}, 0, L"12.3x5.0x25.4mm"},
      {{12.34, 5, 25.4}, 1, L"0.49x0.20x1.00\""},
      {{264.62, 162.71, -1e-9}, 0, L"264.6x162.7x0.0mm"},
      {{-0.04, -0.0, -0.001}, 1, L"0.00x0.00x0.00\""},
      {{-3.25, 162.71, -1e-9}, 0, L"-3.2x162.7x0.0mm"},
      {{-25.4, 0.1, 0}, 1, L"-1.00x0.00x0.00\""},
  };
  int x = 40;
  for (const case_t& c : cases) {
    positioned.at = c.at;
    v.host.config.tableUnits.value = c.units;
    // x grows with each case because a move to the same position would be dropped and the pane
    // would keep the previous text.
    v.mouse(QEvent::MouseMove, {x++, 40}, Qt::NoButton, Qt::NoButton);
    EXPECT_EQ(v.host.pane1.back(), c.shown);
  }
}

// The view catches what a tool throws and reports it in a box, one for the move and one for the
// press, and the event ends normally.
TEST(viewWindowInput, ToolFailuresAreReportedAndTheContextIsReleased) {
  shownView_t v;
  scriptedTool_t& tool = install(v, selectTool);
  tool.throwOnMove = true;
  tool.throwOnDown = true;
  v.mouse(QEvent::MouseMove, {70, 70}, Qt::NoButton, Qt::NoButton);
  v.mouse(QEvent::MouseButtonPress, {70, 70}, Qt::LeftButton, Qt::LeftButton);
  ASSERT_EQ(v.presenter.boxes.size(), 2u);
  EXPECT_EQ(v.presenter.boxes[0].text, L"Mouse-Move function failed.");
  EXPECT_EQ(v.presenter.boxes[1].text, L"L-Button-Down function failed.");
  EXPECT_EQ(v.presenter.boxes[0].type, 0x30u);
  // The release has to happen on the way out of an exception too. Otherwise the view's context
  // would stay current after the event.
  EXPECT_EQ(QOpenGLContext::currentContext(), nullptr);
}

TEST(viewWindowInput, APressThatLosesPeelingCutsAsksFirst) {
  shownView_t v;
  scriptedTool_t& tool = install(v, selectTool);
  tool.loses = true;
  // Answers for the two questions to come: No to the first press, Yes to the second.
  v.presenter.script({IDNO, IDYES});
  v.mouse(QEvent::MouseButtonPress, {70, 70}, Qt::LeftButton, Qt::LeftButton);
  EXPECT_EQ(tool.downs, 0);
  ASSERT_EQ(v.presenter.boxes.size(), 1u);
  EXPECT_EQ(v.presenter.boxes[0].text, L"The model's peeling cuts will be lost. Proceed?");
  EXPECT_EQ(v.presenter.boxes[0].type, 0x24u);
  // Ends the refused press, so that the next one is a new press with its own question.
  v.mouse(QEvent::MouseButtonRelease, {70, 70}, Qt::LeftButton, Qt::NoButton);
  v.mouse(QEvent::MouseButtonPress, {70, 70}, Qt::LeftButton, Qt::LeftButton);
  // Only the press answered with Yes reached the tool.
  EXPECT_EQ(tool.downs, 1);
}

TEST(viewWindowInput, AFinishedAlignToModelGoesBackToMove) {
  shownView_t v;
  install(v, alignToModelTool).downResult = true;
  // Switches to Align to Model, where the scripted tool now sits and reports with its first press
  // that it is done.
  v.view->startAlignVertical();
  EXPECT_EQ(v.view->activeTool(), alignToModelTool);
  v.mouse(QEvent::MouseButtonPress, {70, 70}, Qt::LeftButton, Qt::LeftButton);
  EXPECT_EQ(v.view->activeTool(), moveModelTool);
}

TEST(viewWindowInput, TheWheelZoomsWithOneUndoRecordAndArrowsTurnTheCamera) {
  shownView_t v;
  const double angle = v.view->core().camera().angle;
  // In Qt, 120 is one notch of an ordinary wheel. Zooming changes the camera's opening angle.
  v.wheel({320, 240}, 120);
  v.wheel({320, 240}, 120);
  EXPECT_NE(v.view->core().camera().angle, angle);
  EXPECT_EQ(v.view->core().cameraUndo().currentName(), L"Zoom");
  // Counted after both notches, so the one record more below can only come from the arrow key.
  const int records = v.view->core().cameraUndo().recordCount();
  const matrix4d_t before = v.view->core().scene().cameraTransform.matrix();
  v.key(Qt::Key_Left);
  EXPECT_FALSE(sameMatrix(v.view->core().scene().cameraTransform.matrix(), before));
  EXPECT_EQ(v.view->core().cameraUndo().recordCount(), records + 1);
  EXPECT_EQ(currentRecordName(v.view->core().cameraUndo()), L"Camera Rotation");
}

TEST(viewWindowInput, ShiftAndCtrlSetTheirFlagsWhileDownAndEscapeSelects) {
  shownView_t v;
  // Sent directly because key() sends the release right after the press and passes no modifiers,
  // so the key would never stay down.
  QKeyEvent shift(QEvent::KeyPress, Qt::Key_Shift, Qt::ShiftModifier);
  QApplication::sendEvent(v.view.get(), &shift);
  QKeyEvent ctrl(QEvent::KeyPress, Qt::Key_Control, Qt::ControlModifier);
  QApplication::sendEvent(v.view.get(), &ctrl);
  EXPECT_EQ(theMouseInput.flags & (MF_SHIFT | MF_CTRL), MF_SHIFT | MF_CTRL);
  QKeyEvent shiftUp(QEvent::KeyRelease, Qt::Key_Shift, Qt::NoModifier);
  QApplication::sendEvent(v.view.get(), &shiftUp);
  // Releasing Shift clears its own flag and leaves that of Ctrl, which is still down.
  EXPECT_EQ(theMouseInput.flags & (MF_SHIFT | MF_CTRL), MF_CTRL);
  v.view->setMouseFunction(scaleModelTool);
  v.key(Qt::Key_Escape);
  EXPECT_EQ(v.view->activeTool(), selectTool);
}

TEST(viewWindowInput, ApplyingTheSettingsTakesColoursAndSwitchesAndRefreshesEverything) {
  // Declared before the view so that it is destroyed after it: the view keeps drawing into the
  // recorder for as long as it exists.
  windowRecorder_t gl;
  shownView_t v(gl.target());
  v.host.config.modelColor.value = {0.25f, 0.5f, 0.75f, 1};
  v.host.config.selectedWireframeColor.value = {0.125f, 0, 1, 1};
  v.host.config.showSafeBox.value = false;
  v.host.config.showWireframe.value = true;
  v.host.config.backgroundColor.value = {0.5f, 0.5f, 0.5f, 1};
  v.host.config.tableUnits.value = 1;
  const int others = v.document.otherViewRefreshes;
  // Drops the calls of the first paint, which built lists of its own, so that the count below
  // covers applyViewConfig() alone.
  gl.calls.clear();
  v.view->applyViewConfig();
  const drawStyle_t& style = v.view->drawStyle();
  EXPECT_EQ(std::vector<float>(style.colours[0], style.colours[0] + 4),
            (std::vector<float>{0.25f, 0.5f, 0.75f, 1}));
  EXPECT_EQ(std::vector<float>(style.colours[11], style.colours[11] + 4),
            (std::vector<float>{0.125f, 0, 1, 1}));
  EXPECT_FALSE(style.showContainerBox);
  EXPECT_TRUE(style.showWireframe);
  // Not touched in the settings above, so it keeps its default.
  EXPECT_TRUE(style.showShadedModels);
  EXPECT_EQ(v.view->backgroundColour(), (rgbaColor_t{0.5f, 0.5f, 0.5f, 1}));
  EXPECT_EQ(v.host.tableUnitRefreshes, 1);
  EXPECT_EQ(v.document.otherViewRefreshes, others + 1);
  EXPECT_EQ(gl.named("glNewList").size(), 5u) << "the scene's lists built again";
}

TEST(viewWindowInput, TheDisplaySwitchesAreStoredWithTheRestOfTheSettings) {
  shownView_t v;
  // Not a display switch. It has to come through unchanged, which shows that the switches are
  // written into a copy of the whole settings and not into fresh ones.
  v.host.config.currency.value = "EUR";
  v.view->showWireframe();
  // Switched off in the scene itself, not in the settings, so the stored value must have been read
  // from what the view shows now.
  v.view->core().scene().styles[viewScene_t::gridStyle].shown = false;
  v.view->storeDisplaySwitches();
  ASSERT_EQ(v.host.stored.size(), 1u);
  const qvViewConfig_t& stored = v.host.stored[0];
  EXPECT_TRUE(stored.showWireframe.value);
  EXPECT_FALSE(stored.showGrid.value);
  EXPECT_TRUE(stored.showSolid.value);
  EXPECT_TRUE(stored.showTable.value);
  EXPECT_EQ(stored.currency.value, "EUR");
}

// requestPrint() only asks. The next paint takes the capture, and the print starter then gets the
// mode. The page is drawn afterwards from that capture, scaled to the page's width and centred.
TEST(viewWindowPrint, TheNextPaintCapturesOnWhiteAndThePageShowsItAcrossItsWidth) {
  shownView_t v;
  std::vector<int> modes;
  // Shared by all views, and set here to keep a real print from starting. It refers to a local
  // list, so it is removed as soon as it has been called.
  CQVViewView::setPrintStarter([&](CQVViewView&, int mode) { modes.push_back(mode); });
  v.view->requestPrint(1);
  v.frame();
  // The starter may be called from the event loop and not from within the paint.
  QCoreApplication::processEvents();
  CQVViewView::setPrintStarter(nullptr);
  ASSERT_EQ(modes, std::vector<int>{1});
  const QImage& capture = v.view->capture();
  ASSERT_EQ(capture.size(), QSize(640, 480));
  EXPECT_EQ(capture.pixelColor(2, 2), QColor(Qt::white));

  QImage page(1000, 1400, QImage::Format_RGB32);
  // Red marks whatever drawPrintPage() leaves uncovered, so the edges of the white picture can be
  // found to the pixel.
  page.fill(Qt::red);
  {
    QPainter painter(&page);
    painter.setPen(Qt::black);
    v.view->drawPrintPage(painter, page.width(), page.height());
  }
  std::error_code ignored;
  // A folder that cannot be made is ignored: the saved page is there to look at, and no check
  // depends on it.
  std::filesystem::create_directories(qvtest::screenshotFolder(), ignored);
  page.save(QString::fromStdString((qvtest::screenshotFolder() / "view-print-page.png").string()));
  // 640 × 480 scaled by 1000 / 640 is 1000 × 750, centred: rows 325 to 1074.
  EXPECT_EQ(page.pixelColor(0, 325), QColor(Qt::white));
  EXPECT_EQ(page.pixelColor(999, 1074), QColor(Qt::white));
  EXPECT_EQ(page.pixelColor(500, 324), QColor(Qt::red));
  EXPECT_EQ(page.pixelColor(500, 1075), QColor(Qt::red));
  // The path name on its line at (width / 10, height × 9 / 10).
  int ink = 0;
  // The line starts at x = 1000 / 10 = 100 and stands at y = 1400 × 9 / 10 = 1260, below the
  // picture's last row. Red and white both have a red value of 255, so only the dark pixels of the
  // text are counted.
  for (int y = 1240; y < 1262; ++y)
    for (int x = 100; x < 400; ++x) ink += page.pixelColor(x, y).red() < 100 ? 1 : 0;
  // A low bound, as the exact number of dark pixels depends on the font.
  EXPECT_GT(ink, 20);
  EXPECT_EQ(page.pixelColor(90, 1250), QColor(Qt::red)) << "nothing left of the line's start";
}
