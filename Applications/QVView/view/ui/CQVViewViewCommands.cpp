// The view's commands: actions, their enable and check rules, and the model-editing steps.

#include "CQVViewView.h"
#include "CQVViewViewScope.h"

#include "fileUtilities.h"
#include "openProgressDlg.h"
#include "resourceLibrary.h"
#include "textUtilities.h"
#include "toolNames.h"
#include "viewCommands.h"

#include <QAction>
#include <QApplication>
#include <QCursor>
#include <QGuiApplication>
#include <QKeySequence>
#include <QMenu>

namespace {

// The function-local static is made on first use, and a runner put there serves every view of the
// program.
CQVViewView::menuRunner_t& viewMenuRunner() {
  static CQVViewView::menuRunner_t runner = [](QMenu& menu, const QPoint& at) {
    return menu.exec(at);
  };
  return runner;
}

// The wait cursor for a scope, restored on every path.
class viewWaitCursor_t {
 public:
  // Qt stacks override cursors, so these scopes may nest; each destructor takes off the one its
  // constructor put on.
  viewWaitCursor_t() { QGuiApplication::setOverrideCursor(QCursor(Qt::WaitCursor)); }
  ~viewWaitCursor_t() { QGuiApplication::restoreOverrideCursor(); }
  viewWaitCursor_t(const viewWaitCursor_t&) = delete;
  viewWaitCursor_t& operator=(const viewWaitCursor_t&) = delete;
};

// Looks at models only: a container holding nothing but peeling cuts counts as having none, so
// callers that care about cuts test them separately.
bool viewContainerHasModels(const qvModelsContainer& c) { return !c.getModels().empty(); }

}  // namespace

// An empty runner brings QMenu::exec back, so the stored function is never empty and
// showContextMenu can call it untested.
void CQVViewView::setMenuRunner(menuRunner_t runner) {
  viewMenuRunner() = runner ? std::move(runner) : menuRunner_t([](QMenu& menu, const QPoint& at) {
    return menu.exec(at);
  });
}

// Makes one action per definition, owned by the view and filed by id in actions_. The closing
// updateCommands reads the document, camera, undo stacks, style and active tool, so those must
// exist before this runs.
void CQVViewView::createCommands() {
  for (const viewCommand::definition_t& d : viewCommand::definitions()) {
    auto* action = new QAction(QString::fromWCharArray(d.text), this);
    action->setData(d.id);
    action->setCheckable(d.checkable);
    if (*d.keys != 0) {
      action->setShortcuts(viewCommand::keySequences(d));
      // The keys work wherever the view's window is active, as accelerators of the frame.
      action->setShortcutContext(Qt::WindowShortcut);
    }
    // Only the part before the first line break becomes the status tip: "Prints the view\nPrint"
    // would show "Prints the view".
    const std::wstring prompt = viewResourceLibrary().loadString(d.id);
    if (!prompt.empty()) action->setStatusTip(QString::fromStdWString(prompt).section('\n', 0, 0));
    // Save is the document's; the view only decides its enabling.
    if (d.id != viewCommand::save) {
      // The id is copied because the lambda runs long after this turn of the loop. With the view
      // as context object, the connection ends when the view goes.
      const int id = d.id;
      connect(action, &QAction::triggered, this, [this, id] { runCommand(id); });
    }
    // A shortcut works only for an action that some widget holds, so adding it here makes the keys
    // work even before a menu or tool bar takes the action.
    addAction(action);
    actions_[d.id] = action;
  }
  updateCommands();
}

QAction* CQVViewView::commandAction(int id) const {
  const auto found = actions_.find(id);
  return found == actions_.end() ? nullptr : found->second;
}

// Reads state and changes nothing, so updateCommands and runCommand can share this one rule.
bool CQVViewView::commandEnabled(int id) {
  namespace vc = viewCommand;
  const bool hasModels = viewContainerHasModels(document_.container());
  const int function = vc::mouseFunctionOf(id);
  // The tools before moveModelTool (select, zoom, pan, rotate camera: 0 to 3) work in an empty
  // document; from 4 on they need at least one model.
  if (function >= 0) return function < moveModelTool || hasModels;
  switch (id) {
    // The ruler can be switched only while the table shows; its check mark below follows the same
    // tie.
    case vc::showRuler:
      return core_.scene().styles[viewScene_t::tableStyle].shown;
    case vc::undoView:
      return core_.cameraUndo().canUndo();
    case vc::redoView:
      return core_.cameraUndo().canRedo();
    case vc::undo:
      return core_.modelUndo().canUndo();
    case vc::redo:
      return core_.modelUndo().canRedo();
    case vc::deleteSelection:
    case vc::copy:
    case vc::cut:
    case vc::paste:
    case vc::duplicate:
    case vc::convertModelUnits:
      return document_.editCommandEnabled(id);
    case vc::modelInfo:
      return hasModels;
    case vc::save:
      return document_.isModified();
    default:
      return true;
  }
}

// Derives every enabled state and check mark afresh from the view and document, so no command has
// to keep its own action in step.
void CQVViewView::updateCommands() {
  namespace vc = viewCommand;
  const viewScene_t& scene = core_.scene();
  const bool solid = style_.showShadedModels, wire = style_.showWireframe;
  for (const auto& [id, action] : actions_) {
    action->setEnabled(commandEnabled(id));
    if (!action->isCheckable()) continue;
    bool checked = false;
    if (const int preset = vc::presetOf(id); preset >= 0) {
      checked = core_.camera().presetKind == preset;
    } else if (const int function = vc::mouseFunctionOf(id); function >= 0) {
      checked = activeTool_ == function;
    } else {
      switch (id) {
        case vc::showTable:
          checked = scene.styles[viewScene_t::tableStyle].shown;
          break;
        case vc::showTableBox:
          checked = scene.styles[viewScene_t::buildBoxStyle].shown;
          break;
        case vc::showGrid:
          checked = scene.styles[viewScene_t::gridStyle].shown;
          break;
        // The ruler's own flag survives hiding the table: the mark goes off with the table and
        // comes back with it.
        case vc::showRuler:
          checked = scene.styles[viewScene_t::rulerStyle].shown &&
                    scene.styles[viewScene_t::tableStyle].shown;
          break;
        // The two style flags give three exclusive marks: solid without wire marks the first, wire
        // without solid the second, both the third. With neither set, none is marked.
        case vc::solid:
          checked = solid && !wire;
          break;
        case vc::wireframe:
          checked = wire && !solid;
          break;
        case vc::solidAndWireframe:
          checked = solid && wire;
          break;
        case vc::showSafeBox:
          checked = style_.showContainerBox;
          break;
        case vc::showBoundingBox:
          checked = style_.showFootprints;
          break;
        default:
          break;
      }
    }
    // setChecked emits toggled but not triggered, so setting a mark here does not run the command.
    action->setChecked(checked);
  }
}

// Single entry for menus, keys and the context menu. View presets are tried first, then tools,
// then the remaining ids.
void CQVViewView::runCommand(int id) {
  namespace vc = viewCommand;
  // The rule is asked again: a key may come before the next update of the actions.
  if (!commandEnabled(id)) {
    updateCommands();
    return;
  }
  if (const int preset = vc::presetOf(id); preset >= 0) {
    // The scope lasts to the end of this branch, so the context is current while the preset is
    // applied.
    const contextScope_t scope(*this);
    core_.setViewPreset(preset, true);
    update();
  } else if (const int function = vc::mouseFunctionOf(id); function >= 0) {
    setMouseFunction(function);
  } else {
    switch (id) {
      case vc::showTable:
        toggleSceneItem(viewScene_t::tableStyle);
        break;
      case vc::showTableBox:
        toggleSceneItem(viewScene_t::buildBoxStyle);
        break;
      case vc::showGrid:
        toggleSceneItem(viewScene_t::gridStyle);
        break;
      case vc::showRuler:
        toggleSceneItem(viewScene_t::rulerStyle);
        break;
      case vc::solid:
        setDrawMode(true, false);
        break;
      case vc::wireframe:
        setDrawMode(false, true);
        break;
      case vc::solidAndWireframe:
        setDrawMode(true, true);
        break;
      case vc::showSafeBox:
        style_.showContainerBox = !style_.showContainerBox;
        onModelsChanged(true, true);
        break;
      case vc::showBoundingBox:
        style_.showFootprints = !style_.showFootprints;
        onModelsChanged(true, true);
        break;
      case vc::undoView:
      case vc::redoView: {
        // Camera steps have a stack of their own, so these leave the models alone. The projection
        // is applied again after the step because the camera may have changed.
        const contextScope_t scope(*this);
        if (id == vc::undoView)
          core_.cameraUndo().undo();
        else
          core_.cameraUndo().redo();
        applyProjection();
        update();
        break;
      }
      case vc::undo:
      case vc::redo:
        runModelUndo(id == vc::redo);
        break;
      case vc::selectAll:
        document_.container().select();
        // Replaces the current undo record where edits push a new one, so selecting everything
        // adds no step of its own.
        core_.modelUndo().replaceCurrent();
        onModelsChanged(true, true);
        break;
      case vc::deleteSelection:
        activateTool();
        deleteSelection();
        commitModelEdit();
        break;
      case vc::copy:
        // Copying clears the buffer first, so without this test a document with no models would
        // wipe what was copied earlier.
        if (viewContainerHasModels(document_.container())) {
          activateTool();
          copySelectionToBuffer();
        }
        break;
      case vc::cut:
        activateTool();
        // The copy must come before the deletion, which removes the selection it reads.
        copySelectionToBuffer();
        deleteSelection();
        commitModelEdit();
        break;
      case vc::paste:
        activateTool();
        // The shared buffer itself is passed, not a copy, so placeNewModels sets its margin and
        // may shift its contents.
        placeNewModels(host_.copyBuffer(), 1);
        break;
      case vc::duplicate:
        runDuplicate();
        break;
      case vc::mirrorModel:
        runMirror();
        break;
      case vc::convertModelUnits:
        runConvertModelUnits();
        break;
      case vc::addModel:
        runAddModel();
        break;
      case vc::buildManager:
        host_.runBuildManagerDialog(this);
        break;
      case vc::modelInfo:
        host_.runModelInfoDialog();
        break;
      case vc::settings:
        // The current display switches are stored before the dialog opens, so the settings already
        // hold them.
        storeDisplaySwitches();
        host_.runSettingsDialog();
        break;
      case vc::qvmConverter:
        host_.runQvmConverterDialog(this);
        break;
      case vc::print:
      case vc::printDirect:
        requestPrint(1);
        break;
      case vc::printPreview:
        requestPrint(0);
        break;
      case vc::contextMenu:
        showContextMenu(QCursor::pos());
        break;
      default:
        break;
    }
  }
  // Qt flips a checkable action's mark before it emits triggered. Choosing "solid" while already
  // solid would leave it unmarked; this sets the marks back to the real state.
  updateCommands();
}

// Flips a display flag through a reference into the scene and asks for a repaint; no undo record
// is made and the document is not marked modified.
void CQVViewView::toggleSceneItem(int style) {
  bool& shown = core_.scene().styles[style].shown;
  shown = !shown;
  update();
}

void CQVViewView::setDrawMode(bool solid, bool wireframe) {
  style_.showShadedModels = solid;
  style_.showWireframe = wireframe;
  onModelsChanged(true, true);
}

void CQVViewView::activateTool() { tools_[size_t(activeTool_)].function->activate(); }

// The active tool is deactivated before the step, since the models it works on may change under
// it. Afterwards it is activated again, or the select tool takes over when no models are left, as
// the editing tools need one.
void CQVViewView::runModelUndo(bool redo) {
  tools_[size_t(activeTool_)].function->deactivate();
  if (redo)
    core_.modelUndo().redo();
  else
    core_.modelUndo().undo();
  if (viewContainerHasModels(document_.container()))
    activateTool();
  else
    setMouseFunction(selectTool);
  onModelsChanged(true, true);
}

// Makes no undo record and no redraw; the caller finishes with commitModelEdit once its whole edit
// is done.
void CQVViewView::deleteSelection() {
  qvModelsContainer& container = document_.container();
  container.deleteSelectedModels();
  container.deleteSelectedCuts();
}

void CQVViewView::copySelectionToBuffer() {
  qvModelsContainer& buffer = host_.copyBuffer();
  buffer.clear();
  document_.container().copySelectedTo(buffer);
}

void CQVViewView::runDuplicate() {
  activateTool();
  int count = 0;
  // The dialog's count includes the original: 3 places two copies, while 1 or less, or a cancelled
  // dialog, changes nothing.
  if (!host_.runDuplicateDialog(count) || count <= 1) return;
  qvModelsContainer copies;
  document_.container().copySelectedTo(copies);
  placeNewModels(copies, count - 1);
}

void CQVViewView::runMirror() {
  qvModelsContainer& container = document_.container();
  // This command has no enable rule and can arrive with no models, so the test stands here and
  // keeps an empty step off the undo stack.
  if (!viewContainerHasModels(container)) return;
  container.mirrorSelected();
  core_.modelUndo().push(L"Mirror");
  onModelsChanged(true, true);
}

void CQVViewView::runConvertModelUnits() {
  qvModelsContainer& container = document_.container();
  if (!host_.runConvertModelUnitsDialog(container)) return;
  qvModelsContainer converted;
  converted.setMarginAll(container.margin());
  container.copySelectedTo(converted);
  // The originals go before the placement, so the converted copies are set beside the models that
  // remain and not beside their own old selves.
  deleteSelection();
  core_.scene().placeBesideModels(container, converted);
  container.appendFrom(converted);
  commitModelEdit();
}

// Works on the source in place: its margin is set to the document's and it is moved before each
// append, so the caller's container ends up changed.
void CQVViewView::placeNewModels(qvModelsContainer& source, int count) {
  // Nothing to place means no commit, so pasting an empty buffer leaves the undo stack and the
  // modified flag alone.
  if (source.getModels().empty() && source.getCuts().empty()) return;
  qvModelsContainer& container = document_.container();
  source.setMarginAll(container.margin());
  for (int round = 0; round < count; ++round) {
    // Cuts alone have no models to set beside others, so they are shifted by a fixed step. The
    // shift adds up: the first round lands at 10, 10 and the second at 20, 20 from the start.
    if (viewContainerHasModels(source))
      core_.scene().placeBesideModels(container, source);
    else
      source.translate({10, 10, 0});
    container.appendFrom(source);
  }
  commitModelEdit();
}

// Call it after the containers have their final content, because the undo record is pushed here.
// The last onModelsChanged asks for no redraw, as the first already did; it lets the others see
// the modified flag and the tool.
void CQVViewView::commitModelEdit() {
  document_.refreshModelsInfo();
  onModelsChanged(true, true);
  core_.modelUndo().push(kSelectToolName);
  // Falls back to the select tool before activateTool, so an editing tool is not activated on an
  // empty document.
  if (!viewContainerHasModels(document_.container())) setMouseFunction(selectTool);
  activateTool();
  document_.setModified(true);
  onModelsChanged(false, true);
}

void CQVViewView::runAddModel() {
  activateTool();
  const std::wstring path =
      host_.askModelFileName(viewResourceLibrary().loadString(viewCommand::addModelTitleString));
  // An empty path means no file was chosen. A file opened as the document itself also gives false,
  // so only a real addition makes the group untitled.
  if (!path.empty() && addModelFile(path)) document_.makeUntitledGroup();
}

bool CQVViewView::addModelFile(const std::wstring& path) {
  // Upper case lets "part.stl" and "PART.STL" both match the "STL" test at the end.
  const std::wstring extension = toUpper(getFileExtension(path));
  if (!fileExists(path)) return false;
  qvModelsContainer& document = document_.container();
  // If opening leaves the document still without models, the code goes on and loads the file as an
  // addition.
  if (!viewContainerHasModels(document)) {
    document_.openAsDocument(path);
    // The file became the document; nothing is added to it.
    if (viewContainerHasModels(document_.container())) return false;
  }
  // Covers everything from here on, including the early return after a cancelled load.
  const viewWaitCursor_t waitCursor;
  qvModelsContainer loaded;
  loaded.setMarginAll(document_.container().margin());
  openEnvironment_t environment;
  environment.tableSize = host_.tableSize();
  environment.stlOpenUnits = host_.viewConfig().stlOpenUnits.value;
  bool accepted = false;
  {
    openProgressDlg_t dialog(openProgressDlg_t::openMode, path, &loaded, nullptr, 0, this,
                             viewResourceLibrary(), environment);
    accepted = dialog.exec() == QDialog::Accepted;
  }
  // Loading went into a separate container, so a cancelled or empty load leaves the document's
  // models untouched.
  if (!accepted || !viewContainerHasModels(loaded)) return false;
  // This already commits the edit and its undo record; what follows only settles the tool and the
  // camera.
  placeNewModels(loaded, 1);
  if (document_.hasZsViewerDialog()) document_.closeZsViewerDialog();
  {
    const contextScope_t scope(*this);
    setMouseFunction(selectTool);
    onModelsChanged(true, false);
    // The user's view is kept when the camera frames the table and the models fit the build
    // volume; otherwise the perspective preset is set.
    if (core_.modelsExceedBuildVolume() || !core_.camera().framingTable)
      core_.setViewPreset(viewCamera_t::perspectiveView, false);
  }
  if (extension == L"STL") host_.reportModelFileErrors(loaded);
  return true;
}

void CQVViewView::showContextMenu(const QPoint& globalPosition) {
  // The items below copy their state from the view's actions, so those are brought up to date
  // first.
  updateCommands();
  QMenu menu(this);
  for (const int id : viewCommand::contextMenuLayout) {
    if (id == 0) {
      menu.addSeparator();
      continue;
    }
    // The menu gets items of its own because the text comes from the main menu. They are not
    // connected to anything; the id in their data is what runs the command afterwards.
    QAction* item = menu.addAction(QString::fromStdWString(host_.mainMenuText(id)));
    item->setData(id);
    if (const QAction* own = commandAction(id)) {
      item->setEnabled(own->isEnabled());
      item->setCheckable(own->isCheckable());
      item->setChecked(own->isChecked());
    }
  }
  QAction* chosen = viewMenuRunner()(menu, globalPosition);
  // A menu closed without a choice gives null. The id is read here, while the menu that owns the
  // item still exists.
  if (chosen != nullptr) runCommand(chosen->data().toInt());
}
