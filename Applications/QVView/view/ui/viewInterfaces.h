#pragma once
// What the 3D view window asks of its document and of the workbench window around it. The
// workbench implements both; tests put recording fakes in their place.

#include "box3d.h"
#include "imageBuffer.h"
#include "modelsContainer.h"
#include "qvViewConfig.h"
#include "vec3d.h"

#include <QPoint>
#include <QWidget>
#include <string>

class CQVViewView;

class viewDocument_t {
 public:
  virtual ~viewDocument_t() = default;
  virtual qvModelsContainer& container() = 0;
  virtual box3d_t modelsBox() = 0;
  virtual void refreshModelsInfo() = 0;
  // Tells the document's other views; wireframeUnchanged false passes the Wireframe switch on.
  virtual void refreshOtherViews(CQVViewView* sender, bool wireframeUnchanged) = 0;
  virtual void setModified(bool modified) = 0;
  virtual bool isModified() const = 0;
  virtual bool openedFromStl() const = 0;
  virtual std::wstring pathName() const = 0;
  // A ZS file opened for viewing: its drawing and its layer dialog.
  virtual bool hasZsViewer() const = 0;
  virtual void drawZsViewer() = 0;
  virtual bool hasZsViewerDialog() const = 0;
  // Creates the dialog modeless with the view as parent; returns it for placing.
  virtual QWidget* openZsViewerDialog(CQVViewView* view) = 0;
  virtual void closeZsViewerDialog() = 0;
  // The dialog while it belongs on the screen: once opened, until its file goes or its own
  // window's close puts it away; else null.
  virtual QWidget* zsViewerPanel() const = 0;

  // What the view's commands need of the document.
  // The picture saved job files carry; the view's preview render replaces it.
  virtual qvPreview_t& preview() = 0;
  // The application opens the path as its document (as File Open would); false when it failed.
  virtual bool openAsDocument(const std::wstring& path) = 0;
  // Path emptied, titled "Untitled Models Group", no longer opened from STL.
  virtual void makeUntitledGroup() = 0;
  // The document's enabling of Delete, Copy, Cut, Paste, Duplicate and Convert Model Units.
  virtual bool editCommandEnabled(int command) = 0;
};

class viewHost_t {
 public:
  // Tools with a dialog bar: Move 4, Rotate 5, Scale 6, Align To Model 8, Chop 10.
  virtual ~viewHost_t() = default;
  virtual vec3d_t tableSize() const = 0;
  virtual const qvViewConfig_t& viewConfig() const = 0;
  // Stores and saves a changed copy of the configuration ("QVView.cfg").
  virtual void storeViewConfig(const qvViewConfig_t& config) = 0;
  virtual void setStatusPane1Text(const std::wstring& text) = 0;
  virtual void setStatusPane3Text(const std::wstring& text) = 0;
  // The tool's dialog bar, or null when the tool has none.
  virtual QWidget* toolDialog(int tool) const = 0;
  virtual void showToolDialog(QWidget* dialog) = 0;
  virtual void hideToolDialog() = 0;
  virtual void refreshMovePosition() = 0;
  virtual void applyMoveTableUnits() = 0;
  // Ends and destroys every dialog bar (the view is going away).
  virtual void destroyToolDialogs() = 0;
  // Runs the chopping dialog for the Chop tool; true on OK.
  virtual bool runChoppingDialog() = 0;
  virtual void showServiceCommands() = 0;

  // What the view's commands need of the workbench.
  // The open dialog for a model file with the title as caption and OK text; empty when
  // cancelled.
  virtual std::wstring askModelFileName(const std::wstring& title) = 0;
  // The notice about repaired or faulty models after an STL file was loaded.
  virtual void reportModelFileErrors(const qvModelsContainer& loaded) = 0;
  // The application's copy buffer of Copy, Cut and Paste.
  virtual qvModelsContainer& copyBuffer() = 0;
  // The text of the main menu's item with the command, accelerator included; empty when the
  // menu has no such item.
  virtual std::wstring mainMenuText(int command) const = 0;
  // The dialogs the commands run modally.
  virtual void runBuildManagerDialog(CQVViewView* view) = 0;
  virtual void runModelInfoDialog() = 0;
  // After the view stored its display switches; a changed configuration comes back through
  // the view's applyViewConfig.
  virtual void runSettingsDialog() = 0;
  // The old-job converter; its worker renders previews through view->renderPreviewPicture.
  virtual void runQvmConverterDialog(CQVViewView* view) = 0;
  // True on OK, with the number of copies asked for (the original counts as one).
  virtual bool runDuplicateDialog(int& count) = 0;
  // Rescales the container's selected models itself; false when it ended with Cancel.
  virtual bool runConvertModelUnitsDialog(qvModelsContainer& container) = 0;
};
