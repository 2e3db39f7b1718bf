#pragma once
// The workbench's one document: the models the user edits with their slicing configuration
// and the preview picture a saved job carries. It opens, saves and exports through the file
// workers, views ZS files with the service commands on, takes dropped files and checks the
// models before a build. It never draws: its views do.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "box3d.h"
#include "buildThread.h"
#include "estimateDocument.h"
#include "imageBuffer.h"
#include "modelsContainer.h"
#include "resourceLibrary.h"
#include "slicingConfig.h"
#include "viewInterfaces.h"
#include "zsViewer.h"

class CQVViewView;
class QWidget;
class zsViewerDlg_t;

// What the document asks of one of its views; the workbench's views answer through
// viewOfDocument_t, tests through recordings.
class documentView_t {
 public:
  virtual ~documentView_t() = default;
  virtual CQVViewView* window() = 0;
  virtual void onModelsChanged(bool redraw, bool updateOthers) = 0;
  virtual void onDocumentLoaded(bool isNew) = 0;
  // The document changed as a whole (after New and Open): its first undo record, saved.
  virtual void onUpdate() = 0;
  virtual void markSavedUndoPosition() = 0;
  virtual bool addModelFile(const std::wstring& path) = 0;
  // Renders the document's preview picture.
  virtual void renderPreviewPicture() = 0;
  virtual bool footprintsTouch(qvVisEntity& a, qvVisEntity& b) = 0;
  virtual void showWireframe() = 0;
};

// What the document reads of the application and asks of the workbench around it.
struct documentHost_t {
  const resourceLibrary_t* resources = nullptr;
  std::function<const qvSlicingConfig_t&()> slicingConfig;
  std::function<bool()> serviceFlag;
  std::function<std::vector<qvBuildModelThread_t*>()> buildList;
  std::function<vec3d_t()> tableSize;
  std::function<int()> stlOpenUnits;
  // The path enters the recent-file list.
  std::function<void(const std::wstring&)> addRecentFile;
  std::function<void(const qvModelsContainer&)> reportModelFileErrors;
  // The document's file opened as the document (the application's Open of a path).
  std::function<bool(const std::wstring&)> openAsDocument;
  // The title shown (the main window's caption follows it).
  std::function<void(const std::wstring&)> titleChanged;
  // A file worker on the path: open (0) into or save (1) from the container, modal; IDOK when
  // it succeeded. Empty: the open progress dialog.
  std::function<int(int mode, const std::wstring& path, qvModelsContainer& container, const qvPreview_t* preview)>
      runFileWorker;
  // Owner of the document's dialogs; may be null.
  std::function<QWidget*()> owner;
  // The application's copy buffer (Paste).
  std::function<const qvModelsContainer&()> copyBuffer;
};

class CQVViewDoc : public viewDocument_t, public estimateDocument_t {
 public:
  static constexpr int idBuildModel = 1007;
  static constexpr int idFileSave = 57603;
  static constexpr int idFileSaveAs = 57604;
  static constexpr int idExportOldVersion = 32907;
  static constexpr int idExportStl = 32908;
  static constexpr int idWireframeDetails = 32913;
  // After the file's full path, why it did not open.
  static constexpr const wchar_t* kMissingFileText = L"The file does not exist.";
  static constexpr const wchar_t* kUnreadableFileText = L"The file cannot be read.";

  explicit CQVViewDoc(documentHost_t host);
  ~CQVViewDoc() override;
  CQVViewDoc(const CQVViewDoc&) = delete;
  CQVViewDoc& operator=(const CQVViewDoc&) = delete;

  // The views, first one first; not owned.
  void addView(documentView_t* view);
  void removeView(documentView_t* view);
  const std::vector<documentView_t*>& views() const { return views_; }

  // The class library's document part.
  void SetTitle(const std::wstring& title);
  const std::wstring& GetTitle() const { return title_; }
  bool IsModified() const { return modified_; }
  void SetModifiedFlag(bool modified);
  const std::wstring& GetPathName() const { return pathName_; }
  // The path made full, its title ("name.ext"), and with addToRecent the recent-file list.
  void SetPathName(const std::wstring& path, bool addToRecent = true);
  void DeleteContents();
  // Every view takes the document as new (the class library's update of all views).
  void UpdateAllViews();
  bool OnNewDocument();
  bool OnOpenDocument(const std::wstring& path);
  // The ZS file in the ZS viewer, as View ZS File opens it; false when there is no such file.
  bool openZsFile(const std::wstring& path);
  bool OnSaveDocument(const std::wstring& path);
  // False (after its box) while builds run; else the save-changes prompt.
  bool CanCloseFrame();
  // Yes saves (false when the save failed), No discards, Cancel keeps: false.
  bool SaveModified();

  // Commands.
  void onFileSave();
  void onFileSaveAs();
  void onExportOldVersion();
  void onExportStl();
  // Build Model: the application's build roads are connected to this entry point.
  std::function<void()> onBuildModel;
  std::function<void()> onWireframeDetails;
  // The save progress dialog on the path with the models and the preview; the document's own
  // path and modified flag stay as they are. True when it ended with OK.
  bool saveJobFile(const std::wstring& path);
  // True when the document lists the command; enabled tells its update rule.
  bool commandUpdate(int command, bool& enabled) const;
  // True when the document handled the command.
  bool runCommand(int command);

  // Files dropped on the main window.
  void dropFiles(const std::vector<std::wstring>& paths);
  void refreshModelsInfoNow();
  void onSlicingConfigurationChanged();
  void setWireframeValue(double value);

  // viewDocument_t.
  qvModelsContainer& container() override { return container_; }
  box3d_t modelsBox() override { return modelsBox_; }
  void refreshModelsInfo() override;
  void refreshOtherViews(CQVViewView* sender, bool wireframeUnchanged) override;
  void setModified(bool modified) override { SetModifiedFlag(modified); }
  bool isModified() const override { return modified_; }
  bool openedFromStl() const override { return openedFromStl_; }
  std::wstring pathName() const override { return pathName_; }
  bool hasZsViewer() const override { return zsViewer_ != nullptr; }
  void drawZsViewer() override;
  bool hasZsViewerDialog() const override { return zsDialog_ != nullptr; }
  QWidget* openZsViewerDialog(CQVViewView* view) override;
  void closeZsViewerDialog() override;
  QWidget* zsViewerPanel() const override;
  qvPreview_t& preview() override { return preview_; }
  bool openAsDocument(const std::wstring& path) override;
  void makeUntitledGroup() override;
  bool editCommandEnabled(int command) override;

  // estimateDocument_t.
  const qvModelsContainer& modelsContainer() const override { return container_; }
  unsigned layerCount() override;
  int64_t estimateMaterialUse() override;
  bool markOverlappingModels() override;

  bool anyModelSelected() const { return anyModelSelected_; }
  bool anyCutSelected() const { return anyCutSelected_; }
  const std::wstring& savedPath() const { return savedPath_; }
  zsViewer_t* zsViewer() const { return zsViewer_.get(); }

 private:
  std::wstring string(int number) const;
  double layerThickness() const;
  // The application's slicing configuration; the default one for a host without any.
  const qvSlicingConfig_t& applicationConfig() const;
  int runFileWorker(int mode, const std::wstring& path, qvModelsContainer& container, const qvPreview_t* preview);
  // The save dialog's job file, always a ".qvm" one; nothing when the user cancelled.
  std::optional<std::wstring> chooseJobFileToSave(const std::wstring& proposed);
  void refreshAllViews();

  documentHost_t host_;
  std::vector<documentView_t*> views_;
  std::wstring title_;
  std::wstring pathName_;
  bool modified_ = false;

  // Members in their order.
  qvModelsContainer container_;
  qvPreview_t preview_;
  box3d_t modelsBox_;
  bool anyModelSelected_ = false;
  bool anyCutSelected_ = false;
  std::wstring savedPath_;
  std::unique_ptr<zsViewer_t> zsViewer_;
  bool openedFromStl_ = false;
  std::unique_ptr<zsViewerDlg_t> zsDialog_;
};

// The job file written for a name chosen in a dialog that asks for one: a job's name as it
// is, a model file's with ".qvm" in place of its extension, any other with ".qvm" added.
std::wstring jobFileName(const std::wstring& chosen);
// The export's proposed name: the path up to the '.' of its file name + suffix; the path
// itself when its file name has no '.'.
std::wstring exportFileName(const std::wstring& path, const std::wstring& suffix);

// The document's view as the workbench's real view.
class viewOfDocument_t : public documentView_t {
 public:
  explicit viewOfDocument_t(CQVViewView& view) : view_(view) {}
  CQVViewView* window() override { return &view_; }
  void onModelsChanged(bool redraw, bool updateOthers) override;
  void onDocumentLoaded(bool isNew) override;
  void onUpdate() override;
  void markSavedUndoPosition() override;
  bool addModelFile(const std::wstring& path) override;
  void renderPreviewPicture() override;
  bool footprintsTouch(qvVisEntity& a, qvVisEntity& b) override;
  void showWireframe() override;

 private:
  CQVViewView& view_;
};
