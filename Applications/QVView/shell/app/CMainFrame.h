#pragma once
// The workbench's main window: menus, the main tool bar with the "Build Model" bar, the
// functions bar of the editing tools, the status bar with its build and model panes. It hosts
// the 3D view, routes commands to the view, the document, itself and the application, and
// turns the build threads' messages into boxes and status text.

#include <QLabel>
#include <QMainWindow>
#include <QPointer>
#include <QStatusBar>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "buildThread.h"
#include "qtMessageTarget.h"
#include "viewInterfaces.h"

class CQVViewApp;
class CQVViewDoc;
class QAction;
class QMenu;
class QPushButton;
class QToolBar;
class sendZsFileCommand_t;
class toolPanels_t;

class qvMainStatusBar_t : public QStatusBar {
 public:
  // Panes 1 to 3 are at least as wide as their strings' texts, and widen for a longer text.
  qvMainStatusBar_t(const std::vector<std::wstring>& paneTexts, QWidget* parent);
  // The pane is never narrower than that text: its usual texts keep one width, whole.
  void holdWhole(int pane, const std::wstring& text);
  void setPaneText(int pane, const std::wstring& text);
  std::wstring paneText(int pane) const;
  // The right edges of the four panes, in the bar's coordinates.
  std::vector<int> paneRightEdges() const;
  std::function<void(int pane)> onPaneClicked;

 protected:
  void mousePressEvent(QMouseEvent* event) override;

 private:
  std::vector<QLabel*> panes_;
};

class CMainFrame : public QMainWindow, public viewHost_t {
 public:
  static constexpr int idNew = 57600;
  static constexpr int idOpen = 57601;
  static constexpr int idExit = 57665;
  static constexpr int idRunControlProgram = 32839;
  static constexpr int idRunStatusProgram = 32840;
  static constexpr int idSendZsFile = 32844;
  static constexpr int idHomepage = 32900;
  static constexpr int idToggleFunctionsBar = 32919;
  static constexpr int idBuildModel = 1007;
  static constexpr int estimateTimer = 22;

  CMainFrame(CQVViewApp& app, CQVViewDoc& document);
  ~CMainFrame() override;

  // Menus and bars; false when one of the main bars cannot be made.
  bool OnCreate();
  // The view becomes the central widget; its panels are made.
  void attachView(CQVViewView* view);
  CQVViewView* view() const { return view_; }

  // Command routing: the view, the document, the frame, then the application.
  void routeCommand(int command);
  // The update rule of the first that lists the command; false when nobody does.
  bool commandEnabled(int command) const;
  // Enables and checks every menu item and button by the same order.
  void updateCommands();
  QAction* action(int command) const;
  QMenu* toolsMenu() const { return toolsMenu_; }
  qvMainStatusBar_t* mainStatusBar() const { return statusBar_; }
  QToolBar* functionsBar() const { return functionsBar_; }
  QToolBar* dialogBar() const { return dialogBar_; }
  QPushButton* buildModelButton() const { return buildButton_; }
  qtMessageTarget_t& messageTarget() { return target_; }
  // The recent-file items of the File menu again.
  void refreshRecentFiles();

  void showPreparingText();
  void onBuildCompleted(qvBuildModelThread_t* build);
  void onBuildCancelled(qvBuildModelThread_t* build);
  void onBuildRemoved(qvBuildModelThread_t* build);
  void updateBuildCount(qvBuildModelThread_t* build);
  void onToggleFunctionsBar();
  void onRunControlProgram();
  void onRunStatusProgram();
  void onHomepage();
  // Send ZS File (32844): runs the frame's command once one is set.
  std::function<void()> onSendZsFile;
  // The frame's one Send ZS File command: 32844 runs it and stays disabled while it sends.
  void setSendZsFileCommand(std::unique_ptr<sendZsFileCommand_t> command);
  sendZsFileCommand_t* sendZsFileCommand() const { return sendZsCommand_.get(); }

  // viewHost_t.
  vec3d_t tableSize() const override;
  const qvViewConfig_t& viewConfig() const override;
  void storeViewConfig(const qvViewConfig_t& config) override;
  void setStatusPane1Text(const std::wstring& text) override;
  void setStatusPane3Text(const std::wstring& text) override;
  QWidget* toolDialog(int tool) const override;
  void showToolDialog(QWidget* dialog) override;
  void hideToolDialog() override;
  void refreshMovePosition() override;
  void applyMoveTableUnits() override;
  void destroyToolDialogs() override;
  bool runChoppingDialog() override;
  void showServiceCommands() override;
  std::wstring askModelFileName(const std::wstring& title) override;
  void reportModelFileErrors(const qvModelsContainer& loaded) override;
  qvModelsContainer& copyBuffer() override;
  std::wstring mainMenuText(int command) const override;
  void runBuildManagerDialog(CQVViewView* view) override;
  void runModelInfoDialog() override;
  void runSettingsDialog() override;
  void runQvmConverterDialog(CQVViewView* view) override;
  bool runDuplicateDialog(int& count) override;
  bool runConvertModelUnitsDialog(qvModelsContainer& container) override;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void changeEvent(QEvent* event) override;
  void moveEvent(QMoveEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  void dragEnterEvent(QDragEnterEvent* event) override;
  void dropEvent(QDropEvent* event) override;

 private:
  std::wstring string(int number) const;
  QAction* addCommand(QMenu* menu, int command, const QString& text, const QKeySequence& keys = {});
  QAction* frameAction(int command, const QString& text, const QKeySequence& keys = {});
  void addViewCommand(QMenu* menu, int command);
  bool frameCommandUpdate(int command, bool& enabled, bool& checked) const;
  bool runFrameCommand(int command);
  bool viewHandles(int command) const;
  void onStatusPane(int pane);
  void takeActivationBack();
  void takeActivationFromClosedWindow();

  CQVViewApp& app_;
  CQVViewDoc& document_;
  CQVViewView* view_ = nullptr;
  // Members in their order.
  // Not owned: the ZS viewer's dialog belongs to the document, which may delete it while shown.
  QPointer<QWidget> toolDialog_;
  qvMainStatusBar_t* statusBar_ = nullptr;
  QToolBar* mainToolBar_ = nullptr;
  QToolBar* dialogBar_ = nullptr;
  QPushButton* buildButton_ = nullptr;
  QToolBar* functionsBar_ = nullptr;

  QMenu* fileMenu_ = nullptr;
  QMenu* toolsMenu_ = nullptr;
  QAction* recentSeparator_ = nullptr;
  std::vector<QAction*> recentActions_;
  std::map<int, QAction*> frameActions_;
  std::unique_ptr<toolPanels_t> panels_;
  qtMessageTarget_t target_;
  std::unique_ptr<sendZsFileCommand_t> sendZsCommand_;
};
