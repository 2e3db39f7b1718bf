#include "CMainFrame.h"

#include <QAction>
#include <QCloseEvent>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QMenu>
#include <QMenuBar>
#include <QMimeData>
#include <QMouseEvent>
#include <QProxyStyle>
#include <QPushButton>
#include <QStyleOptionMenuItem>
#include <QBitmap>
#include <QIcon>
#include <QApplication>
#include <QTimer>
#include <QToolBar>
#include <QUrl>

#include "CQVViewApp.h"
#include "CQVViewDoc.h"
#include "CQVViewView.h"
#include "buildDialogOpeners.h"
#include "changeModelUnitsDlg.h"
#include "duplicateDlg.h"
#include "machineServices.h"
#include "messageBox.h"
#include "oldQVMconverterDlg.h"
#include "sendZsFileCommand.h"
#include "processLaunch.h"
#include "sharedNames.h"
#include "shellOpen.h"
#include "textEncoding.h"
#include "toolPanels.h"
#include "viewCommands.h"

namespace {

constexpr int frameBuildDoneText = 60472;
constexpr int frameBuildCancelledText = 60473;
constexpr int frameActiveJobsText = 60477;
constexpr int framePreparingText = 60481;
constexpr int framePane1Text = 60540;
constexpr int framePane2Text = 60470;
constexpr int framePane3Text = 60463;
// The longest usual text of the tool's position pane.
constexpr wchar_t frameWidestToolPosition[] = L"-000.0x-000.0x-000.0mm";
constexpr int frameHomepageText = 60530;
constexpr int frameControlProgramText = 60546;
constexpr int frameBuildModelText = 1007;
constexpr int frameEstimateTimerMs = 10000;
constexpr int frameIdleUpdateMs = 250;

QString frameText(const std::wstring& text) { return QString::fromStdWString(text); }

constexpr int frameToolBarBitmap = 128;
constexpr int frameFunctionsBitmap = 145;

// The buttons' images of a strip bitmap, one per command in order; magenta shows the bar.
void frameSetStripImages(const QPixmap& strip, int width, const std::vector<QAction*>& actions) {
  if (strip.isNull()) return;
  QPixmap transparent = strip;
  transparent.setMask(strip.createMaskFromColor(QColor(255, 0, 255), Qt::MaskInColor));
  for (size_t i = 0; i < actions.size(); ++i) {
    if (actions[i] == nullptr || int(i + 1) * width > transparent.width()) continue;
    actions[i]->setIcon(QIcon(transparent.copy(int(i) * width, 0, width, transparent.height())));
  }
}

// Fusion draws a menu-bar item highlighted only while its menu is open: after Alt, or a menu
// left by Escape, the bar holds the keyboard with nothing on the screen to show it. While the
// bar has the keyboard its current item is drawn as an open one's.
class keyboardMenuBarStyle_t : public QProxyStyle {
 public:
  void drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                   const QWidget* widget) const override {
    const auto* item = qstyleoption_cast<const QStyleOptionMenuItem*>(option);
    if (element == CE_MenuBarItem && item != nullptr && widget != nullptr && widget->hasFocus() &&
        (item->state & State_Selected)) {
      QStyleOptionMenuItem current = *item;
      current.state |= State_Sunken;
      QProxyStyle::drawControl(element, &current, painter, widget);
      return;
    }
    QProxyStyle::drawControl(element, option, painter, widget);
  }
};

// A button's text and tool tip: the menu text without its keys and '&'.
void frameSetButtonText(QAction* action) {
  QString text = action->text().section(QLatin1Char('\t'), 0, 0);
  text.remove(QLatin1Char('&'));
  if (text.endsWith(QStringLiteral("..."))) text.chop(3);
  action->setIconText(text);
}

}  // namespace

qvMainStatusBar_t::qvMainStatusBar_t(const std::vector<std::wstring>& paneTexts, QWidget* parent) : QStatusBar(parent) {
  for (const std::wstring& text : paneTexts) {
    auto* pane = new QLabel(this);
    pane->setFrameShape(QFrame::Panel);
    pane->setFrameShadow(QFrame::Sunken);
    addPermanentWidget(pane);
    panes_.push_back(pane);
    holdWhole(int(panes_.size()), text);
  }
}

void qvMainStatusBar_t::holdWhole(int pane, const std::wstring& text) {
  if (pane < 1 || size_t(pane) > panes_.size()) return;
  QLabel* label = panes_[size_t(pane - 1)];
  // The width the label asks for that text, its frame and indent included.
  const QString shown = label->text();
  label->setText(frameText(text));
  const int width = label->sizeHint().width();
  label->setText(shown);
  if (width > label->minimumWidth()) label->setMinimumWidth(width);
}

void qvMainStatusBar_t::setPaneText(int pane, const std::wstring& text) {
  if (pane == 0) {
    showMessage(frameText(text));
    return;
  }
  if (pane > 0 && size_t(pane) <= panes_.size()) panes_[size_t(pane - 1)]->setText(frameText(text));
}

std::wstring qvMainStatusBar_t::paneText(int pane) const {
  if (pane == 0) return currentMessage().toStdWString();
  if (pane > 0 && size_t(pane) <= panes_.size()) return panes_[size_t(pane - 1)]->text().toStdWString();
  return {};
}

std::vector<int> qvMainStatusBar_t::paneRightEdges() const {
  std::vector<int> edges;
  // The message pane ends where the first of the others begins.
  edges.push_back(panes_.empty() ? width() : panes_.front()->geometry().left() - 1);
  for (const QLabel* pane : panes_) edges.push_back(pane->geometry().right());
  return edges;
}

void qvMainStatusBar_t::mousePressEvent(QMouseEvent* event) {
  QStatusBar::mousePressEvent(event);
  if (event->button() != Qt::LeftButton) return;
  const int pane = statusPaneAt(paneRightEdges(), int(event->position().x()));
  if (onPaneClicked) onPaneClicked(pane);
}

CMainFrame::CMainFrame(CQVViewApp& app, CQVViewDoc& document) : app_(app), document_(document), target_(this) {
  setAcceptDrops(true);
  auto& messages = target_.messages();
  const auto buildOf = [](uintptr_t wParam) { return reinterpret_cast<qvBuildModelThread_t*>(wParam); };
  messages.bind(buildCompletedMessage, [this, buildOf](uintptr_t w, intptr_t) { onBuildCompleted(buildOf(w)); });
  messages.bind(buildCancelledMessage, [this, buildOf](uintptr_t w, intptr_t) { onBuildCancelled(buildOf(w)); });
  messages.bind(buildFailedMessage, [this, buildOf](uintptr_t w, intptr_t) { onBuildRemoved(buildOf(w)); });
  messages.bind(buildStatusMessage, [this, buildOf](uintptr_t w, intptr_t) { updateBuildCount(buildOf(w)); });
  messages.bind(qvplatform::WM_TIMER, [this](uintptr_t id, intptr_t) {
    if (id == estimateTimer) app_.reapEstimates();
  });
  // Sees every modal window of the program close (takeActivationBack).
  qApp->installEventFilter(this);
}

CMainFrame::~CMainFrame() {
  // A send still running is waited for while the frame is whole.
  sendZsCommand_.reset();
  // The view calls its host while it goes: while the frame is still whole.
  delete view_;
  view_ = nullptr;
  target_.killTimer(estimateTimer);
  if (app_.builds.getMainWindow() == &target_) app_.builds.setMainWindow(nullptr);
  panels_.reset();
}

std::wstring CMainFrame::string(int number) const { return app_.resourceLibrary().loadString(number); }

QAction* CMainFrame::frameAction(int command, const QString& text, const QKeySequence& keys) {
  auto* made = new QAction(text, this);
  if (!keys.isEmpty()) made->setShortcut(keys);
  connect(made, &QAction::triggered, this, [this, command] { routeCommand(command); });
  frameActions_[command] = made;
  return made;
}

QAction* CMainFrame::addCommand(QMenu* menu, int command, const QString& text, const QKeySequence& keys) {
  QAction* made = frameAction(command, text, keys);
  menu->addAction(made);
  return made;
}

void CMainFrame::addViewCommand(QMenu* menu, int command) {
  if (view_ != nullptr) {
    if (QAction* viewAction = view_->commandAction(command)) {
      menu->addAction(viewAction);
      return;
    }
  }
  const viewCommand::definition_t* definition = viewCommand::definition(command);
  if (definition == nullptr) return;
  addCommand(menu, command, QString::fromWCharArray(definition->text))->setShortcuts(viewCommand::keySequences(*definition));
}

QAction* CMainFrame::action(int command) const {
  if (view_ != nullptr)
    if (QAction* viewAction = view_->commandAction(command)) return viewAction;
  const auto it = frameActions_.find(command);
  return it != frameActions_.end() ? it->second : nullptr;
}

bool CMainFrame::OnCreate() {
  using namespace viewCommand;
  auto* menuBarStyle = new keyboardMenuBarStyle_t;
  menuBarStyle->setParent(menuBar());
  menuBar()->setStyle(menuBarStyle);
  fileMenu_ = menuBar()->addMenu(tr("&File"));
  addCommand(fileMenu_, idNew, tr("&New\tCtrl+N"), QKeySequence::New);
  addCommand(fileMenu_, idOpen, tr("&Open...\tCtrl+O"), QKeySequence::Open);
  addViewCommand(fileMenu_, CQVViewDoc::idFileSave);
  addCommand(fileMenu_, CQVViewDoc::idFileSaveAs, tr("Save &As..."));
  QMenu* exportMenu = fileMenu_->addMenu(tr("&Export"));
  addCommand(exportMenu, CQVViewDoc::idExportOldVersion, tr("&QVview Version 1.x..."));
  addCommand(exportMenu, CQVViewDoc::idExportStl, tr("S&TL..."));
  fileMenu_->addSeparator();
  addViewCommand(fileMenu_, addModel);
  addViewCommand(fileMenu_, qvmConverter);
  fileMenu_->addSeparator();
  addViewCommand(fileMenu_, print);
  addViewCommand(fileMenu_, printPreview);
  recentSeparator_ = fileMenu_->addSeparator();
  fileMenu_->addSeparator();
  addCommand(fileMenu_, idExit, tr("E&xit"));

  QMenu* edit = menuBar()->addMenu(tr("&Edit"));
  for (int command : {undo, redo, 0, undoView, redoView, 0, cut, copy, paste, deleteSelection, 0, selectAll,
                      duplicate, convertModelUnits}) {
    if (command == 0)
      edit->addSeparator();
    else
      addViewCommand(edit, command);
  }

  QMenu* viewMenu = menuBar()->addMenu(tr("&View"));
  for (int command : {topView, bottomView, leftView, rightView, frontView, backView, perspectiveView, 0, solid,
                      wireframe, solidAndWireframe, 0, showTable, showTableBox, showGrid, showRuler, showSafeBox,
                      showBoundingBox}) {
    if (command == 0)
      viewMenu->addSeparator();
    else
      addViewCommand(viewMenu, command);
  }
  addCommand(viewMenu, CQVViewDoc::idWireframeDetails, tr("Wireframe &Details..."));
  viewMenu->addSeparator();
  addCommand(viewMenu, idToggleFunctionsBar, tr("&Functions Bar"))->setCheckable(true);

  toolsMenu_ = menuBar()->addMenu(tr("&Tools"));
  for (int command : {viewCommand::select, zoom, pan, rotateCamera, 0, moveModel, rotateModel, scaleModel, alignToFace, 0,
                      peelingCuts, chopModel, 0, modelInfo, settings}) {
    if (command == 0)
      toolsMenu_->addSeparator();
    else
      addViewCommand(toolsMenu_, command);
  }
  toolsMenu_->addSeparator();
  addCommand(toolsMenu_, idRunControlProgram, tr("QV&Move"));
  addCommand(toolsMenu_, idRunStatusProgram, tr("QV&status"));

  QMenu* help = menuBar()->addMenu(tr("&Help"));
  addCommand(help, CQVViewApp::idHelpIndex, tr("&Help Topics"));
  addCommand(help, idHomepage, tr("QVview &Homepage"));
  help->addSeparator();
  addCommand(help, CQVViewApp::idAppAbout, tr("&About QVview..."));
  // Help keys of the frame: F1 and Shift+F1.
  frameAction(CQVViewApp::idHelp, tr("Help"), QKeySequence(Qt::Key_F1));
  frameAction(CQVViewApp::idContextHelp, tr("Help"), QKeySequence(Qt::SHIFT | Qt::Key_F1));
  addAction(frameActions_[CQVViewApp::idHelp]);
  addAction(frameActions_[CQVViewApp::idContextHelp]);
  // Service commands are bound whether or not their items are shown.
  frameAction(CQVViewApp::idSlicingConfiguration, tr("Slicing C&onfiguration..."));
  frameAction(CQVViewApp::idViewZsFile, tr("View &ZS File..."));
  frameAction(idSendZsFile, tr("Send ZS &File..."));

  mainToolBar_ = addToolBar(tr("Standard"));
  mainToolBar_->setObjectName(QStringLiteral("toolBar128"));
  mainToolBar_->setIconSize(QSize(16, 15));
  std::vector<QAction*> mainButtons;
  for (int command : {idNew, idOpen, CQVViewDoc::idFileSave, 0, cut, copy, paste, 0, undo, redo, 0, backView,
                      frontView, leftView, rightView, topView, bottomView, perspectiveView, 0, modelInfo, 0,
                      wireframe, solid, solidAndWireframe}) {
    if (command == 0) {
      mainToolBar_->addSeparator();
    } else if (QAction* item = action(command)) {
      mainToolBar_->addAction(item);
      frameSetButtonText(item);
      mainButtons.push_back(item);
    }
  }
  // Menu items show the images of their commands too.
  frameSetStripImages(app_.resourceLibrary().loadBitmap(frameToolBarBitmap), 16, mainButtons);

  dialogBar_ = addToolBar(tr("Build"));
  dialogBar_->setObjectName(QStringLiteral("dialogBar154"));
  auto* band = new QWidget(dialogBar_);
  auto* bandLayout = new QHBoxLayout(band);
  bandLayout->setContentsMargins(4, 0, 4, 0);
  buildButton_ = new QPushButton(tr("Build Model"), band);
  buildButton_->setProperty("controlId", frameBuildModelText);
  connect(buildButton_, &QPushButton::clicked, this, [this] { routeCommand(idBuildModel); });
  bandLayout->addWidget(buildButton_);
  bandLayout->addStretch(1);
  band->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
  dialogBar_->addWidget(band);

  statusBar_ = new qvMainStatusBar_t({string(framePane1Text), string(framePane2Text), string(framePane3Text)}, this);
  // The blanks that size the tool's position pane fall short of its numbers in this font.
  statusBar_->holdWhole(1, frameWidestToolPosition);
  statusBar_->onPaneClicked = [this](int pane) { onStatusPane(pane); };
  setStatusBar(statusBar_);

  functionsBar_ = new QToolBar(tr("Functions"), this);
  functionsBar_->setObjectName(QStringLiteral("functionsBar141"));
  functionsBar_->setIconSize(QSize(32, 32));
  std::vector<QAction*> functionButtons;
  for (int command : {viewCommand::select, zoom, pan, rotateCamera, moveModel, rotateModel, scaleModel, alignToFace, peelingCuts,
                      chopModel}) {
    if (QAction* item = action(command)) {
      functionsBar_->addAction(item);
      frameSetButtonText(item);
      functionButtons.push_back(item);
    }
  }
  frameSetStripImages(app_.resourceLibrary().loadBitmap(frameFunctionsBitmap), 32, functionButtons);
  addToolBar(Qt::LeftToolBarArea, functionsBar_);

  refreshRecentFiles();
  // Menus are brought up to date as they open, the bars while the program idles.
  for (QAction* top : menuBar()->actions())
    if (QMenu* menu = top->menu()) connect(menu, &QMenu::aboutToShow, this, [this] { updateCommands(); });
  auto* idle = new QTimer(this);
  connect(idle, &QTimer::timeout, this, [this] { updateCommands(); });
  idle->start(frameIdleUpdateMs);
  app_.builds.setMainWindow(&target_);
  target_.setTimer(estimateTimer, frameEstimateTimerMs);
  return true;
}

void CMainFrame::attachView(CQVViewView* view) {
  view_ = view;
  setCentralWidget(view);
  // Save is the document's; the view only keeps its enabling.
  if (QAction* save = view->commandAction(CQVViewDoc::idFileSave))
    connect(save, &QAction::triggered, this, [this] { routeCommand(CQVViewDoc::idFileSave); });
  panels_ = std::make_unique<toolPanels_t>(*view, app_.resourceLibrary(),
                                           [this] { return viewConfig().tableUnits.value; }, this);
}

void CMainFrame::refreshRecentFiles() {
  for (QAction* old : recentActions_) {
    fileMenu_->removeAction(old);
    old->deleteLater();
  }
  recentActions_.clear();
  int number = 1;
  QAction* before = nullptr;
  const auto actionsNow = fileMenu_->actions();
  const qsizetype at = actionsNow.indexOf(recentSeparator_);
  if (at >= 0 && at + 1 < actionsNow.size()) before = actionsNow[at + 1];
  for (const std::wstring& path : app_.recentFiles()) {
    auto* item = new QAction(QStringLiteral("&%1 %2").arg(number++).arg(frameText(path)), this);
    connect(item, &QAction::triggered, this, [this, path] { app_.openRecentFile(path); });
    fileMenu_->insertAction(before, item);
    recentActions_.push_back(item);
  }
}

bool CMainFrame::frameCommandUpdate(int command, bool& enabled, bool& checked) const {
  switch (command) {
    case idToggleFunctionsBar:
      enabled = true;
      checked = functionsBar_ != nullptr && functionsBar_->isVisible();
      return true;
    case idRunControlProgram:
    case idRunStatusProgram:
    case idHomepage:
    case idExit:
      enabled = true;
      return true;
    case idSendZsFile:
      enabled = sendZsCommand_ == nullptr || !sendZsCommand_->isRunning();
      return true;
    default:
      return false;
  }
}

void CMainFrame::setSendZsFileCommand(std::unique_ptr<sendZsFileCommand_t> command) {
  sendZsCommand_ = std::move(command);
  onSendZsFile = [this] {
    sendZsCommand_->run();
    // A send that started leaves the command disabled until it ends.
    updateCommands();
  };
}

bool CMainFrame::runFrameCommand(int command) {
  switch (command) {
    case idToggleFunctionsBar:
      onToggleFunctionsBar();
      return true;
    case idRunControlProgram:
      onRunControlProgram();
      return true;
    case idRunStatusProgram:
      onRunStatusProgram();
      return true;
    case idHomepage:
      onHomepage();
      return true;
    case idSendZsFile:
      if (onSendZsFile) onSendZsFile();
      return true;
    case idExit:
      close();
      return true;
    default:
      return false;
  }
}

bool CMainFrame::viewHandles(int command) const {
  return view_ != nullptr && command != CQVViewDoc::idFileSave && view_->commandAction(command) != nullptr;
}

bool CMainFrame::commandEnabled(int command) const {
  if (viewHandles(command)) return view_->commandEnabled(command);
  bool enabled = false;
  bool checked = false;
  const bool listed = document_.commandUpdate(command, enabled) || frameCommandUpdate(command, enabled, checked) ||
                      app_.commandUpdate(command, enabled);
  return listed && enabled;
}

void CMainFrame::routeCommand(int command) {
  if (viewHandles(command)) {
    view_->runCommand(command);
  } else if (document_.runCommand(command)) {
  } else if (runFrameCommand(command)) {
  } else {
    app_.runCommand(command);
  }
  updateCommands();
}

void CMainFrame::updateCommands() {
  if (view_ != nullptr) view_->updateCommands();
  for (const auto& [command, item] : frameActions_) {
    bool enabled = false;
    bool checked = item->isChecked();
    if (viewHandles(command)) continue;
    const bool listed = document_.commandUpdate(command, enabled) || frameCommandUpdate(command, enabled, checked) ||
                        app_.commandUpdate(command, enabled);
    // A command nobody lists is disabled.
    item->setEnabled(listed && enabled);
    if (item->isCheckable()) item->setChecked(checked);
  }
  if (buildButton_ != nullptr) {
    bool enabled = false;
    buildButton_->setEnabled(document_.commandUpdate(idBuildModel, enabled) && enabled);
  }
}

// As the class library's frame does: the window that gets the focus back (an activation, the
// end of a dialog, a box or an open) hands it to its view, where the tools' keys and panels
// expect it. A tool chosen while the window was not yet the active one (a click on its bar
// before the window manager's activation came) shows its panel now.
void CMainFrame::changeEvent(QEvent* event) {
  QMainWindow::changeEvent(event);
  if (event->type() == QEvent::ActivationChange && isActiveWindow() && view_ != nullptr && view_->isVisible()) {
    view_->setFocus(Qt::ActiveWindowFocusReason);
    view_->placeToolDialog(nullptr);
  }
}

bool CMainFrame::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::Hide && watched->isWidgetType()) {
    const auto* window = static_cast<QWidget*>(watched);
    if (window->isWindow() && window->isModal()) QTimer::singleShot(0, this, [this] { takeActivationBack(); });
  }
  if (event->type() == QEvent::WindowActivate && watched->isWidgetType()) {
    const auto* window = static_cast<QWidget*>(watched);
    if (window->isWindow() && !window->isVisible())
      QTimer::singleShot(0, this, [this] { takeActivationFromClosedWindow(); });
  }
  return QMainWindow::eventFilter(watched, event);
}

// The X server's focus change to a pop-up menu can reach Qt after the menu has closed (on a
// loaded machine): Qt then holds the closed menu as the active window, and the keys of the
// window it belonged to do nothing. That window takes the activation back.
void CMainFrame::takeActivationFromClosedWindow() {
  const QWidget* closed = QApplication::activeWindow();
  if (closed == nullptr || closed->isVisible()) return;
  for (QWidget* owner = closed->parentWidget(); owner != nullptr; owner = owner->parentWidget()) {
    if (owner->window()->isVisible()) {
      QApplication::setActiveWindow(owner->window());
      return;
    }
  }
}

// When a modal window of the program closes, the window manager gives the focus back to this
// window. Qt hands an activation that comes while a modal window is still open (a dialog's
// "Loading Model..." that follows it) on to that window; once that one is gone, the focus is
// here but no window of the program counts as active, and the view has no focus for the tools
// (only a click would bring it). Nothing else active: this window counts as active again. The
// window manager is not asked: it sends nothing more for a window it has given the focus, and
// a window that closes by itself must not take the focus from another program.
void CMainFrame::takeActivationBack() {
  if (!isVisible() || QApplication::activeWindow() != nullptr || QApplication::activeModalWidget() != nullptr) return;
  QApplication::setActiveWindow(this);
}

// The panels are windows of their own, which a move of this window leaves behind.
void CMainFrame::moveEvent(QMoveEvent* event) {
  QMainWindow::moveEvent(event);
  if (view_ != nullptr && toolDialog_ != nullptr) view_->placeToolDialog(toolDialog_);
}

void CMainFrame::closeEvent(QCloseEvent* event) {
  if (!document_.CanCloseFrame()) {
    event->ignore();
    return;
  }
  if (view_ != nullptr) view_->closeToolWindows();
  event->accept();
  QMainWindow::closeEvent(event);
}

void CMainFrame::dragEnterEvent(QDragEnterEvent* event) {
  if (event->mimeData()->hasUrls()) event->acceptProposedAction();
}

void CMainFrame::dropEvent(QDropEvent* event) {
  activateWindow();
  std::vector<std::wstring> paths;
  for (const QUrl& url : event->mimeData()->urls())
    if (url.isLocalFile()) paths.push_back(url.toLocalFile().toStdWString());
  document_.dropFiles(paths);
  event->acceptProposedAction();
}

void CMainFrame::showPreparingText() {
  if (app_.getBuildList().size() == 1) statusBar_->setPaneText(2, string(framePreparingText));
}

void CMainFrame::onBuildCompleted(qvBuildModelThread_t* build) {
  app_.removeBuild(build);
  showMessage(string(frameBuildDoneText), MB_ICONINFORMATION);
}

void CMainFrame::onBuildCancelled(qvBuildModelThread_t* build) {
  app_.removeBuild(build);
  showMessage(string(frameBuildCancelledText), MB_ICONINFORMATION);
}

void CMainFrame::onBuildRemoved(qvBuildModelThread_t* build) { app_.reportBuildFailure(build); }

void CMainFrame::updateBuildCount(qvBuildModelThread_t* build) {
  if (build == nullptr) {
    statusBar_->setPaneText(2, L"");
    return;
  }
  const std::vector<qvBuildModelThread_t*> list = app_.getBuildList();
  if (list.size() >= 2) {
    statusBar_->setPaneText(2, std::to_wstring(list.size()) + L" " + string(frameActiveJobsText));
    return;
  }
  const bool listed = std::find(list.begin(), list.end(), build) != list.end();
  statusBar_->setPaneText(2, listed ? build->getStatusText() : std::wstring());
}

void CMainFrame::onToggleFunctionsBar() {
  functionsBar_->setVisible(!functionsBar_->isVisible());
  if (QAction* item = frameActions_[idToggleFunctionsBar]) item->setChecked(functionsBar_->isVisible());
}

void CMainFrame::onRunControlProgram() {
  app_.launch(app_.programFolder() + L"/" + string(frameControlProgramText), {}, true);
}

void CMainFrame::onRunStatusProgram() { app_.launchStatus(); }

void CMainFrame::onHomepage() { shellOpen(string(frameHomepageText), L"", false, [](int) {}); }

void CMainFrame::onStatusPane(int pane) {
  onStatusPaneClicked(app_.buildDialogsHost(), pane, statusBar_, &document_);
}

vec3d_t CMainFrame::tableSize() const { return app_.tableSize; }
const qvViewConfig_t& CMainFrame::viewConfig() const { return app_.viewConfig; }
void CMainFrame::storeViewConfig(const qvViewConfig_t& config) { app_.storeViewConfig(config); }
void CMainFrame::setStatusPane1Text(const std::wstring& text) { statusBar_->setPaneText(1, text); }
void CMainFrame::setStatusPane3Text(const std::wstring& text) { statusBar_->setPaneText(3, text); }
QWidget* CMainFrame::toolDialog(int tool) const { return panels_ ? panels_->panelOf(tool) : nullptr; }

void CMainFrame::showToolDialog(QWidget* dialog) {
  if (dialog == toolDialog_) return;
  if (toolDialog_ != nullptr) toolDialog_->hide();
  toolDialog_ = dialog;
  if (toolDialog_ != nullptr) toolDialog_->show();
}

void CMainFrame::hideToolDialog() {
  if (toolDialog_ != nullptr) toolDialog_->hide();
  toolDialog_ = nullptr;
}

void CMainFrame::refreshMovePosition() {
  if (panels_) panels_->refreshMovePosition();
}

void CMainFrame::applyMoveTableUnits() {
  if (panels_) panels_->applyMoveTableUnits();
}

void CMainFrame::destroyToolDialogs() {
  toolDialog_ = nullptr;
  panels_.reset();
}

bool CMainFrame::runChoppingDialog() { return panels_ ? panels_->runChopping() : false; }

void CMainFrame::showServiceCommands() { app_.showServiceCommands(); }

std::wstring CMainFrame::askModelFileName(const std::wstring& title) { return app_.askModelFileName(title); }

void CMainFrame::reportModelFileErrors(const qvModelsContainer& loaded) { ::reportModelFileErrors(app_.resourceLibrary(), loaded); }

qvModelsContainer& CMainFrame::copyBuffer() { return app_.copyBuffer; }

std::wstring CMainFrame::mainMenuText(int command) const {
  const QAction* item = action(command);
  if (item == nullptr) return {};
  std::wstring text = item->text().toStdWString();
  if (!item->shortcut().isEmpty() && text.find(L'\t') == std::wstring::npos)
    text += L"\t" + item->shortcut().toString(QKeySequence::NativeText).toStdWString();
  return text;
}

void CMainFrame::runBuildManagerDialog(CQVViewView* view) { runBuildManager(app_.buildDialogsHost(), view); }

void CMainFrame::runModelInfoDialog() { runModelInformation(app_.buildDialogsHost(), document_, view_); }

void CMainFrame::runSettingsDialog() { app_.runSettings(this); }

void CMainFrame::runQvmConverterDialog(CQVViewView* view) {
  oldQVMconverterDlg_t::runForView(
      view,
      [this, view](const qvModelsContainer& job, qvPreview_t& preview) {
        qvModelsContainer copy(job);
        view->renderPreviewPicture(&copy);
        preview = document_.preview();
        return preview.size > 0;
      },
      app_.resourceLibrary());
}

bool CMainFrame::runDuplicateDialog(int& count) { return ::runDuplicateDialog(view_, count) == IDOK; }

bool CMainFrame::runConvertModelUnitsDialog(qvModelsContainer& container) {
  return runChangeModelUnitsDialog(container, app_.resourceLibrary(), view_) != IDCANCEL;
}
