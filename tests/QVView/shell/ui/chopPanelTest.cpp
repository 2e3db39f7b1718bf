// The Chop panel and the chopping window on a real view with a cube made here: the axis, the
// chop of a cube at its middle through a left press, Escape during the chop, nothing
// selected, and a chop that fails.

#include <gtest/gtest.h>

#include "panelBench.h"
#include "screenshots.h"
#include "toolNames.h"

#include <QRadioButton>
#include <QTest>
#include <QTimer>
#include <chrono>
#include <future>
#include <stdexcept>

using panelbench::modelsShape;
using panelbench::panelBench_t;

namespace {

const vec3d_t kChoppedCubeCorner{60, 70, 0};

// A view with one selected 20 mm cube and the chop tool chosen.
struct chopBench_t : panelBench_t {
  chopBench_t() {
    addCube(kChoppedCubeCorner, 20).select();
    chooseTool(chopModelTool);
  }
  qvChopModelFunction_t& tool() {
    return dynamic_cast<qvChopModelFunction_t&>(view->tool(chopModelTool));
  }
  // Over the middle of the cube's top.
  QPoint cubeTop() {
    return viewwin::pixelOf(*view, kChoppedCubeCorner + vec3d_t{10, 10, 20});
  }
};

// Runs `act` with the chopping window once it is the modal window, from inside its loop.
void whenChoppingWindowShows(const std::function<void(choppingDlg_t&)>& act) {
  auto* poll = new QTimer();
  poll->setInterval(10);
  QObject::connect(poll, &QTimer::timeout, poll, [poll, act] {
    if (auto* dialog = dynamic_cast<choppingDlg_t*>(QApplication::activeModalWidget())) {
      poll->stop();
      poll->deleteLater();
      act(*dialog);
    }
  });
  poll->start();
}

}  // namespace

TEST(chopPanel, AnotherAxisDropsThePlaneUntilTheMouseMovesAndGivesTheViewTheFocus) {
  chopBench_t b;
  chopModelDlg_t& p = b.host.panels->chop();
  ASSERT_EQ(b.host.shown, &p);
  EXPECT_TRUE(p.axisRadio(2).isChecked());
  EXPECT_EQ(b.tool().axis(), 2);
  p.adjustSize();
  EXPECT_FALSE(qvtest::saveScreenshot(&p, "chop").empty());

  b.hover(b.cubeTop());
  ASSERT_TRUE(b.tool().planeShown());
  p.axisRadio(0).click();
  EXPECT_EQ(b.tool().axis(), 0);
  EXPECT_FALSE(b.tool().planeShown());
  EXPECT_EQ(b.view->focusWidget(), b.view.get());
  b.leftPress(b.cubeTop());
  EXPECT_EQ(b.host.choppingRuns, 0) << "no plane, nothing to chop";
  b.hover(b.cubeTop());
  EXPECT_TRUE(b.tool().planeShown());
  p.axisRadio(1).click();
  EXPECT_EQ(b.tool().axis(), 1);
  EXPECT_FALSE(b.tool().planeShown());
}

TEST(choppingWindow, ACubeChoppedAtItsMiddleGivesTwoPiecesAndOneRecordEscapeDoingNothing) {
  chopBench_t b;
  b.host.panels->chop().axisRadio(0).click();
  b.hover(b.cubeTop());
  ASSERT_TRUE(b.tool().planeShown());
  bool snapped = false;
  EXPECT_EQ(b.tool().chopPosition(&snapped), 70) << "the middle of the cube in X";
  EXPECT_TRUE(snapped);
  const int records = b.undo().recordCount();

  // The worker holds until the window was seen and Escape was tried.
  std::promise<void> goOn;
  std::shared_future<void> gate = goOn.get_future().share();
  const chopSnapshot_t snapshot = b.tool().snapshot();
  const viewScene_t& scene = b.view->core().scene();
  b.host.chopRun = [gate, snapshot, &scene](qvModelsContainer& copy) {
    if (gate.wait_for(std::chrono::seconds(10)) != std::future_status::ready)
      throw std::runtime_error("the test never let the chop go on");
    qvChopModelFunction_t::chopModels(copy, snapshot, scene);
  };
  bool stayedOpen = false;
  whenChoppingWindowShows([&](choppingDlg_t& window) {
    EXPECT_TRUE(window.workerStarted());
    QTest::keyClick(&window, Qt::Key_Escape);
    QTest::keyClick(&window, Qt::Key_Return);
    window.close();
    stayedOpen = window.isVisible();
    window.adjustSize();
    EXPECT_FALSE(qvtest::saveScreenshot(&window, "chopping").empty());
    goOn.set_value();
  });
  b.leftPress(b.cubeTop());
  EXPECT_TRUE(stayedOpen) << "Escape, Enter and closing leave the chop running";
  EXPECT_EQ(b.host.choppingRuns, 1);
  EXPECT_EQ(QApplication::activeModalWidget(), nullptr);

  const auto models = b.document.models.getModels();
  ASSERT_EQ(models.size(), 2u);
  for (const qvModel3D* piece : models) {
    EXPECT_NEAR(piece->getBoundingBox().size().x, 10, 1e-9);
    EXPECT_NEAR(piece->getBoundingBox().size().y, 20, 1e-9);
  }
  EXPECT_EQ(b.undo().recordCount(), records + 1);
  EXPECT_EQ(b.undo().record(records).name, kChopModelToolName);
  EXPECT_TRUE(b.presenter.boxes.empty());
}

TEST(choppingWindow, NothingSelectedEndsAtOnceWithCancelAndNoWorker) {
  chopBench_t b;
  b.document.models.deselect();
  choppingDlg_t window(b.tool(), b.document.models, b.view->core().scene(), b.view.get());
  EXPECT_EQ(window.run(), IDCANCEL);
  EXPECT_FALSE(window.workerStarted());
  EXPECT_FALSE(window.isVisible());
}

TEST(choppingWindow, AFailedChopShowsItsErrorAndLeavesModelsAndUndoAsTheyWere) {
  chopBench_t b;
  b.hover(b.cubeTop());
  ASSERT_TRUE(b.tool().planeShown());
  const auto before = modelsShape(b.document.models);
  const int records = b.undo().recordCount();
  b.host.chopRun = [](qvModelsContainer& copy) {
    copy.clear();  // half done when it fails
    throw std::runtime_error("too many faces in one mesh");
  };
  b.leftPress(b.cubeTop());
  EXPECT_EQ(b.host.choppingRuns, 1);
  EXPECT_EQ(QApplication::activeModalWidget(), nullptr) << "the window ended";
  ASSERT_EQ(b.presenter.boxes.size(), 1u);
  EXPECT_EQ(b.presenter.boxes[0].text, L"too many faces in one mesh");
  EXPECT_EQ(b.presenter.boxes[0].type & 0xF0u, unsigned(MB_ICONERROR));
  EXPECT_EQ(modelsShape(b.document.models), before);
  EXPECT_EQ(b.undo().recordCount(), records);

  // Anything thrown, not only exceptions of the library, ends the chop the same way.
  b.host.chopRun = [](qvModelsContainer&) { throw 42; };
  b.hover(b.cubeTop());
  b.leftPress(b.cubeTop());
  EXPECT_EQ(b.host.choppingRuns, 2);
  EXPECT_EQ(b.presenter.boxes.size(), 2u);
  EXPECT_EQ(modelsShape(b.document.models), before);
  EXPECT_EQ(b.undo().recordCount(), records);
}
