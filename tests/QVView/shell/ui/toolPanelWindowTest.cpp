// The tool panels as windows of their own: closed by the window system they end their tool and
// keep their native window, and a tool's key pressed in a panel shows the next tool's panel.

#include <gtest/gtest.h>

#include "panelBench.h"

#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QWindow>

#include <functional>

using panelbench::panelBench_t;

namespace {

struct panelTool_t {
  const char* name;
  int tool;
};

const panelTool_t kPanelTools[] = {
    {"Move Model", moveModelTool},     {"Rotate Model", rotateModelTool}, {"Scale Model", scaleModelTool},
    {"Align Models", alignToModelTool}, {"Chop", chopModelTool},
};

}  // namespace

// A window manager's close request goes through the window's own close, as QWindow::close()
// sends it. The native window stays: shown again, the panel is the window it was, with the
// window type it was given when first made.
TEST(toolPanelWindow, ClosedByTheWindowSystemItEndsItsToolAndKeepsItsNativeWindow) {
  panelBench_t b;
  for (const panelTool_t& entry : kPanelTools) {
    SCOPED_TRACE(entry.name);
    b.chooseTool(entry.tool);
    QWidget* panel = b.host.toolDialog(entry.tool);
    ASSERT_NE(panel, nullptr);
    ASSERT_EQ(b.host.shown, panel);
    ASSERT_TRUE(panel->isVisible());
    EXPECT_EQ(panel->windowTitle(), QString::fromLatin1(entry.name));
    QWindow* window = panel->windowHandle();
    ASSERT_NE(window, nullptr);
    const WId native = window->winId();

    window->close();
    QApplication::processEvents();
    EXPECT_FALSE(panel->isVisible());
    EXPECT_EQ(b.view->activeTool(), selectTool);
    EXPECT_EQ(b.host.shown, nullptr);
    EXPECT_EQ(panel->windowHandle(), window);
    EXPECT_NE(window->handle(), nullptr) << "the native window was destroyed";

    b.chooseTool(entry.tool);
    EXPECT_TRUE(panel->isVisible());
    EXPECT_EQ(panel->windowHandle(), window);
    EXPECT_EQ(window->winId(), native);
    b.chooseTool(selectTool);
  }
}

// The keys of the tools reach the view's window from a panel that is the active window; the
// view must act as when it has the focus itself, since a panel shows only then.
TEST(toolPanelWindow, AToolsKeyInAnActivePanelShowsTheNewToolsPanel) {
  panelBench_t b;
  const int tools[] = {moveModelTool, rotateModelTool, scaleModelTool};
  for (const int from : tools) {
    for (const int to : tools) {
      if (from == to) continue;
      SCOPED_TRACE(std::to_string(from) + " to " + std::to_string(to));
      b.chooseTool(from);
      QWidget* panel = b.host.toolDialog(from);
      ASSERT_EQ(b.host.shown, panel);
      // A click into the panel's first edit: the panel's window is active, its edit focused.
      QLineEdit* edit = panel->findChild<QLineEdit*>();
      ASSERT_NE(edit, nullptr);
      QApplication::setActiveWindow(panel);
      edit->setFocus(Qt::MouseFocusReason);
      ASSERT_EQ(QApplication::focusWidget(), edit);

      b.view->setMouseFunction(to);
      EXPECT_EQ(b.view->activeTool(), to);
      EXPECT_FALSE(panel->isVisible());
      EXPECT_EQ(b.host.shown, b.host.toolDialog(to));
      EXPECT_TRUE(b.host.toolDialog(to)->isVisible());
      EXPECT_EQ(QApplication::focusWidget(), b.view.get());
      b.chooseTool(selectTool);
    }
  }
}

// A panel's buttons act for its tool only while that tool is the current one: pressed once the
// tool has ended (as on a panel left on the screen), they change nothing; with the tool chosen
// again they act.
TEST(toolPanelWindow, APanelsButtonsActOnlyWhileItsToolIsTheCurrentOne) {
  panelBench_t b;
  b.addCube({40, 50, 0}, 20).select();
  auto& chop = dynamic_cast<qvChopModelFunction_t&>(b.view->tool(chopModelTool));
  struct press_t {
    const char* name;
    int tool;
    std::function<void()> press;
  };
  toolPanels_t& panels = *b.host.panels;
  const press_t presses[] = {
      {"Move", moveModelTool, [&] {
         panels.move().xEdit().setText("10");
         panels.move().moveButton().click();
       }},
      {"Center All Models", moveModelTool, [&] { panels.move().findChild<QPushButton*>("1035")->click(); }},
      {"Rotate", rotateModelTool, [&] { panels.rotate().rotateButton().click(); }},
      {"Scale", scaleModelTool, [&] {
         panels.scale().factorEdit(0).setText("2");
         panels.scale().scaleButton().click();
       }},
  };
  for (const press_t& p : presses) {
    SCOPED_TRACE(p.name);
    b.chooseTool(p.tool);
    b.chooseTool(selectTool);
    const auto before = panelbench::modelsShape(b.document.models);
    const int records = b.undo().recordCount();
    p.press();
    EXPECT_EQ(panelbench::modelsShape(b.document.models), before) << "the ended tool's panel acted";
    EXPECT_EQ(b.undo().recordCount(), records);
    b.chooseTool(p.tool);
    p.press();
    EXPECT_GT(b.undo().recordCount(), records) << "the current tool's panel did not act";
    b.chooseTool(selectTool);
  }
  // The chop panel's axes are the tool's own.
  b.chooseTool(chopModelTool);
  b.chooseTool(selectTool);
  panels.chop().axisRadio(0).click();
  EXPECT_EQ(chop.axis(), 2);
  b.chooseTool(chopModelTool);
  panels.chop().axisRadio(0).click();
  EXPECT_EQ(chop.axis(), 0);
}
