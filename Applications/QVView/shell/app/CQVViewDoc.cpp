/*
 * Carries the document through new, open, save, export and the checks before a build, handing file
 * reading and writing to runFileWorker and telling the registered views what changed. An open
 * loads into a separate container or viewer and replaces the shown content only on success; the
 * name is set afterwards by the caller, as openAsDocument does. A save renders the preview first,
 * then writes, and only then updates path, title and modified flag. refreshModelsInfo caches the
 * models' box and selection flags, and the command states and estimates read that cache, so it has
 * to run after models or selection change.
 */
#include "CQVViewDoc.h"

#include <QApplication>
#include <QCursor>
#include <algorithm>
#include <cstdlib>
#include <optional>

#include "CQVViewView.h"
#include "choosers.h"
#include "documentJob.h"
#include "fileUtilities.h"
#include "jobMeasures.h"
#include "messageBox.h"
#include "model3d.h"
#include "openProgressDlg.h"
#include "textUtilities.h"
#include "viewScene.h"
#include "zsViewerDlg.h"

namespace {

constexpr int docQvmFilterText = 130;
constexpr int docOldVersionFilterText = 139;
constexpr int docMirroredText = 140;
constexpr int docStlFilterText = 142;
constexpr int docUntitledGroupText = 32845;
constexpr int docBuildsRunningText = 60471;
constexpr int docDeleteCommand = 32828;
constexpr int docCopyCommand = 57634;
constexpr int docCutCommand = 57635;
constexpr int docPasteCommand = 57637;
constexpr int docDuplicateCommand = 32832;
constexpr int docConvertUnitsCommand = 32911;

// The wait cursor while a file is read; restored on every way out.
class docWaitCursor_t {
 public:
  // Qt keeps override cursors on a stack, so each set needs exactly one restore. The instance
  // check lets the document work in a process without a QApplication.
  docWaitCursor_t() {
    if (QApplication::instance() != nullptr) QApplication::setOverrideCursor(Qt::WaitCursor);
  }
  ~docWaitCursor_t() {
    if (QApplication::instance() != nullptr) QApplication::restoreOverrideCursor();
  }
  // A copy would restore the cursor a second time and pop an override that belongs to someone
  // else.
  docWaitCursor_t(const docWaitCursor_t&) = delete;
  docWaitCursor_t& operator=(const docWaitCursor_t&) = delete;
};

// Looks for the last dot in the whole string: "C:/a/cube.stl" gives "STL", no dot gives an empty
// string, and "C:/jobs.v2/cube" gives "V2/CUBE", which equals none of the extensions it is
// compared with.
std::wstring docUpperExtension(const std::wstring& path) {
  const size_t dot = path.rfind(L'.');
  return dot == std::wstring::npos ? std::wstring() : toUpper(path.substr(dot + 1));
}

fileRequest_t docSaveRequest(const std::wstring& extension, const std::wstring& name, const std::wstring& filter) {
  fileRequest_t request = fileRequestFromFlags(false, OFN_OVERWRITEPROMPT);
  request.defaultExtension = extension;
  request.fileName = name;
  request.filter = filter;
  return request;
}

std::optional<std::wstring> docChooseSave(QWidget* owner, const std::wstring& extension, const std::wstring& name,
                                          const std::wstring& filter) {
  return activeChooser().chooseFile(owner, docSaveRequest(extension, name, filter));
}

// The job file a dialog that asks for one writes, whatever chooser answered.
std::optional<std::wstring> docChooseJobFile(QWidget* owner, const std::wstring& name, const std::wstring& filter) {
  fileRequest_t request = docSaveRequest(L"qvm", name, filter);
  // The chooser gets the same naming rule that is applied to its answer below, so it can work out
  // which file will really be written. Applying the rule twice does no harm, because a ".qvm" name
  // comes back unchanged.
  request.writtenFile = jobFileName;
  const std::optional<std::wstring> chosen = activeChooser().chooseFile(owner, request);
  if (!chosen) return std::nullopt;
  return jobFileName(*chosen);
}

}  // namespace

std::wstring jobFileName(const std::wstring& chosen) {
  // Only the file name is examined, so a dot in a folder name is never taken for the start of an
  // extension.
  const std::wstring extension = docUpperExtension(getFileName(chosen));
  if (extension == L"QVM") return chosen;
  // A model file's name stands for its job: "cube.stl" is saved as "cube.qvm", never over the
  // model. Any other dot is part of the name ("v1.2 draft").
  if (extension == L"STL") return chosen.substr(0, chosen.size() - extension.size()) + L"qvm";
  // "v1.2 draft" has the extension "2 DRAFT" by the rule above, so it arrives here and becomes
  // "v1.2 draft.qvm".
  return chosen + L".qvm";
}

// With the suffix "_oldVersion.qvm", "C:/jobs/cube.qvm" becomes "C:/jobs/cube_oldVersion.qvm".
// "C:/jobs.v2/cube" is returned as it is, since its last dot lies before the last slash. An empty
// path stays empty.
std::wstring exportFileName(const std::wstring& path, const std::wstring& suffix) {
  // The '.' of the file's own name, not one of a folder above it.
  const size_t slash = path.find_last_of(L"/\\");
  const size_t dot = path.rfind(L'.');
  if (dot == std::wstring::npos || (slash != std::wstring::npos && dot < slash)) return path;
  return path.substr(0, dot) + suffix;
}

// The margin is stamped in the body because applicationConfig reads host_, which has to hold the
// moved-in callbacks by then.
CQVViewDoc::CQVViewDoc(documentHost_t host) : host_(std::move(host)) {
  stampDocumentMargin(container_, applicationConfig());
}

// Defined here because the header only forward-declares zsViewerDlg_t, and the unique_ptr needs
// the complete type to delete it. The dialog member is declared after the viewer, so it is
// destroyed first.
CQVViewDoc::~CQVViewDoc() = default;

std::wstring CQVViewDoc::string(int number) const {
  return host_.resources != nullptr ? host_.resources->loadString(number) : std::wstring();
}

void CQVViewDoc::addView(documentView_t* view) { views_.push_back(view); }

void CQVViewDoc::removeView(documentView_t* view) { std::erase(views_, view); }

// The " *" becomes part of the stored title, so code that uses title_ as a name has to cut those
// two characters off again, as SaveModified and onFileSaveAs do.
void CQVViewDoc::SetTitle(const std::wstring& title) {
  title_ = IsModified() ? title + L" *" : title;
  if (host_.titleChanged) host_.titleChanged(title_);
}

void CQVViewDoc::SetModifiedFlag(bool modified) {
  // An unchanged flag returns early, so repeated edits don't send the title to the host again.
  if (modified == modified_) return;
  modified_ = modified;
  if (!pathName_.empty()) SetTitle(getFileTitle(pathName_) + L"." + getFileExtension(pathName_));
}

void CQVViewDoc::SetPathName(const std::wstring& path, bool addToRecent) {
  // A name relative to the working folder would mean another file once that changes.
  pathName_ = getFullPathName(path);
  const std::wstring extension = getFileExtension(pathName_);
  SetTitle(extension.empty() ? getFileTitle(pathName_) : getFileTitle(pathName_) + L"." + extension);
  if (addToRecent && host_.addRecentFile) host_.addRecentFile(pathName_);
}

// Empties the content only: path, title and modified flag are left to the caller. The dialog is
// closed before the viewer is released because it was built on that viewer.
void CQVViewDoc::DeleteContents() {
  openedFromStl_ = false;
  container_.clear();
  closeZsViewerDialog();
  zsViewer_.reset();
}

void CQVViewDoc::UpdateAllViews() {
  for (documentView_t* view : views_) view->onUpdate();
}

bool CQVViewDoc::OnNewDocument() {
  DeleteContents();
  // Cleared before SetTitle, which would otherwise append the " *" of the previous document. The
  // empty path makes the next save ask for a name.
  modified_ = false;
  pathName_.clear();
  SetTitle(L"Untitled");
  for (documentView_t* view : views_) view->onDocumentLoaded(true);
  return true;
}

const qvSlicingConfig_t& CQVViewDoc::applicationConfig() const {
  // Static because the function returns a reference, which must stay valid after the call.
  static const qvSlicingConfig_t none;
  return host_.slicingConfig ? host_.slicingConfig() : none;
}

// The thickness of the first material stands for the whole job; without a configuration or
// materials it is 0.0, and that value goes on to the layer and material estimates.
double CQVViewDoc::layerThickness() const {
  if (!host_.slicingConfig) return 0.0;
  const auto& materials = host_.slicingConfig().materials.value;
  return materials.empty() ? 0.0 : materials.front().thickness;
}

// A worker supplied by the host replaces the dialog entirely. Without one, host_.resources must be
// set, since it is dereferenced here. Both ways report success as IDOK, the one value callers test
// for.
int CQVViewDoc::runFileWorker(int mode, const std::wstring& path, qvModelsContainer& container,
                              const qvPreview_t* preview) {
  if (host_.runFileWorker) return host_.runFileWorker(mode, path, container, preview);
  openEnvironment_t environment;
  if (host_.stlOpenUnits) environment.stlOpenUnits = host_.stlOpenUnits();
  if (host_.tableSize) environment.tableSize = host_.tableSize();
  QWidget* owner = host_.owner ? host_.owner() : nullptr;
  openProgressDlg_t dialog(mode, path, &container, preview, 0, owner, *host_.resources, environment);
  return dialog.exec() == QDialog::Accepted ? IDOK : IDCANCEL;
}

bool CQVViewDoc::OnOpenDocument(const std::wstring& path) {
  const std::wstring extension = docUpperExtension(path);
  // Without the service flag a ZS file gets no special treatment and goes through the ordinary
  // load below.
  if (extension == L"ZS" && host_.serviceFlag && host_.serviceFlag()) return openZsFile(path);
  // The shown document stays whole until the file has loaded: an open that fails changes nothing.
  if (!fileExists(path)) return false;
  docWaitCursor_t waiting;
  // The same placements on every open of the same file.
  std::srand(1);
  // Copied and then cleared rather than built empty, so that whatever clear() leaves in place
  // carries over into the load.
  qvModelsContainer loaded(container_);
  loaded.clear();
  if (runFileWorker(openProgressDlg_t::openMode, path, loaded, nullptr) != IDOK) return false;
  // A file that loads but brings no models counts as a failed open, and the current document
  // stays.
  if (loaded.getModels().empty()) return false;
  DeleteContents();
  container_ = loaded;
  for (documentView_t* view : views_) view->onDocumentLoaded(false);
  if (extension == L"STL") {
    if (host_.reportModelFileErrors) host_.reportModelFileErrors(container_);
    // Set after DeleteContents, which resets it.
    openedFromStl_ = true;
  }
  return true;
}

bool CQVViewDoc::openZsFile(const std::wstring& path) {
  if (!fileExists(path)) return false;
  docWaitCursor_t waiting;
  // Loaded into a local viewer, so an unreadable file leaves the current document and its viewer
  // untouched.
  auto viewer = std::make_unique<zsViewer_t>();
  if (!viewer->load(path)) {
    showMessage(getFullPathName(path) + L"\n" + kUnreadableFileText, MB_ICONERROR);
    return false;
  }
  DeleteContents();
  zsViewer_ = std::move(viewer);
  SetModifiedFlag(false);
  for (documentView_t* view : views_) view->onDocumentLoaded(false);
  return true;
}

bool CQVViewDoc::OnSaveDocument(const std::wstring& path) {
  std::wstring target = path;
  // A model file is never written as a job: opening "cube.stl" and saving proposes "cube.qvm", and
  // cancelling the dialog counts as a save that failed.
  if (docUpperExtension(path) == L"STL") {
    const auto chosen = chooseJobFileToSave(jobFileName(path));
    if (!chosen) return false;
    target = *chosen;
  }
  // Without a view there is no preview to write: nothing was saved, so say so.
  if (views_.empty()) return false;
  // Must come before the worker runs, because the worker is handed preview_ to write into the job.
  views_.front()->renderPreviewPicture();
  // The job carries the application's configuration; a save that fails leaves the document's own.
  const qvSlicingConfig_t ownConfig = container_.slicingConfig();
  const bool hadOwnConfig = container_.hasOwnSlicingConfig();
  if (host_.slicingConfig) container_.slicingConfig() = host_.slicingConfig();
  container_.setHasOwnSlicingConfig(true);
  if (runFileWorker(openProgressDlg_t::saveMode, target, container_, &preview_) != IDOK) {
    // Both the configuration and its flag go back together; after a successful save the
    // application's configuration stays in the container.
    container_.slicingConfig() = ownConfig;
    container_.setHasOwnSlicingConfig(hadOwnConfig);
    return false;
  }
  // Only a file really written names the document.
  savedPath_ = target;
  // The order of these two calls matters for the title. SetPathName still sees the modified flag
  // and may add " *"; clearing the flag then builds the title anew without it.
  if (target != pathName_) SetPathName(target, true);
  SetModifiedFlag(false);
  views_.front()->markSavedUndoPosition();
  return true;
}

std::optional<std::wstring> CQVViewDoc::chooseJobFileToSave(const std::wstring& proposed) {
  return docChooseJobFile(host_.owner ? host_.owner() : nullptr, proposed, string(docQvmFilterText));
}

bool CQVViewDoc::SaveModified() {
  if (!IsModified()) return true;
  std::wstring name = title_;
  if (name.ends_with(L" *")) name.resize(name.size() - 2);
  const int answer = showMessage(L"Save changes to " + name + L"?", MB_YESNOCANCEL | MB_ICONEXCLAMATION);
  if (answer == IDCANCEL) return false;
  if (answer == IDNO) return true;
  onFileSave();
  // The flag, not a return value, tells whether the save worked: only a completed save clears it,
  // so a cancelled file dialog also keeps the document open.
  return !IsModified();
}

bool CQVViewDoc::CanCloseFrame() {
  if (host_.buildList && !host_.buildList().empty()) {
    showMessage(string(docBuildsRunningText), MB_ICONSTOP);
    return false;
  }
  return SaveModified();
}

void CQVViewDoc::onFileSave() {
  if (pathName_.empty()) {
    onFileSaveAs();
    return;
  }
  // A copy, because OnSaveDocument takes its path by reference and may assign pathName_ on the
  // way.
  const std::wstring asked = pathName_;
  OnSaveDocument(asked);
}

void CQVViewDoc::onFileSaveAs() {
  std::wstring proposed = pathName_.empty() ? title_ : pathName_;
  if (proposed.ends_with(L" *")) proposed.resize(proposed.size() - 2);
  // The name that comes back from the dialog ends in ".qvm", so OnSaveDocument does not ask a
  // second time.
  if (docUpperExtension(proposed) == L"STL") proposed = jobFileName(proposed);
  const auto chosen = chooseJobFileToSave(proposed);
  if (!chosen) return;
  OnSaveDocument(*chosen);
}

void CQVViewDoc::onExportOldVersion() {
  const std::wstring proposed = exportFileName(pathName_, L"_oldVersion.qvm");
  const auto chosen = docChooseJobFile(host_.owner ? host_.owner() : nullptr, proposed, string(docOldVersionFilterText));
  if (!chosen) return;
  // One mirrored model is enough to stop the export. The selection is then changed to exactly the
  // mirrored models, so the user sees which ones are meant when the message appears.
  bool anyMirrored = false;
  for (qvModel3D* model : container_.getModels()) anyMirrored = anyMirrored || model->mirrored();
  if (anyMirrored) {
    for (qvModel3D* model : container_.getModels()) {
      if (model->mirrored())
        model->select();
      else
        model->deselect();
    }
    refreshAllViews();
    showMessage(string(docMirroredText), MB_ICONSTOP);
    return;
  }
  // No preview: the worker writes the old version.
  runFileWorker(openProgressDlg_t::saveMode, *chosen, container_, nullptr);
}

void CQVViewDoc::onExportStl() {
  const std::wstring proposed = exportFileName(pathName_, L".stl");
  // Uses the plain save chooser; the job file one would turn the chosen ".stl" name into ".qvm".
  const auto chosen = docChooseSave(host_.owner ? host_.owner() : nullptr, L"stl", proposed, string(docStlFilterText));
  if (!chosen) return;
  runFileWorker(openProgressDlg_t::saveMode, *chosen, container_, nullptr);
}

// Writes preview_ as it stands, so the caller renders it first if it should show the current
// models.
bool CQVViewDoc::saveJobFile(const std::wstring& path) {
  return runFileWorker(openProgressDlg_t::saveMode, path, container_, &preview_) == IDOK;
}

bool CQVViewDoc::commandUpdate(int command, bool& enabled) const {
  const bool anyModel = !container_.getModels().empty();
  switch (command) {
    case idBuildModel:
    case idExportOldVersion:
    case idExportStl:
      enabled = anyModel;
      return true;
    case idFileSave:
      enabled = modified_;
      return true;
    case idFileSaveAs:
    case idWireframeDetails:
      enabled = true;
      return true;
    default:
      // enabled is left untouched for a command that is not listed, so callers must look at the
      // return value first.
      return false;
  }
}

bool CQVViewDoc::runCommand(int command) {
  switch (command) {
    case idBuildModel:
      if (onBuildModel) onBuildModel();
      return true;
    case idFileSave:
      onFileSave();
      return true;
    case idFileSaveAs:
      onFileSaveAs();
      return true;
    case idExportOldVersion:
      onExportOldVersion();
      return true;
    case idExportStl:
      onExportStl();
      return true;
    case idWireframeDetails:
      if (onWireframeDetails) onWireframeDetails();
      return true;
    default:
      return false;
  }
}

void CQVViewDoc::dropFiles(const std::vector<std::wstring>& paths) {
  if (views_.empty()) return;
  for (const std::wstring& path : paths) {
    const std::wstring extension = docUpperExtension(path);
    // Other files are passed over without ending the loop: dropping "a.stl", "b.txt" and "c.QVM"
    // adds the first and the third.
    if (extension != L"STL" && extension != L"QVM") continue;
    views_.front()->addModelFile(path);
    openedFromStl_ = false;
  }
}

void CQVViewDoc::refreshModelsInfo() {
  // Runs before the values below are taken, so that the box and the selection flags describe the
  // refreshed models.
  refreshDocumentModels(container_, applicationConfig());
  modelsBox_ = container_.getBoundingBox();
  anyModelSelected_ = !container_.getSelectedModels().empty();
  anyCutSelected_ = container_.hasSelectedCuts();
}

void CQVViewDoc::refreshModelsInfoNow() { refreshModelsInfo(); }

void CQVViewDoc::refreshAllViews() {
  // The second argument is false because this loop already reaches every view; none has to pass
  // the change on.
  for (documentView_t* view : views_) view->onModelsChanged(true, false);
}

void CQVViewDoc::refreshOtherViews(CQVViewView* sender, bool wireframeUnchanged) {
  for (documentView_t* view : views_) {
    // The null test matters: with a null sender no view is skipped, not even one whose window() is
    // null.
    if (view->window() == sender && sender != nullptr) continue;
    if (!wireframeUnchanged) view->showWireframe();
    view->onModelsChanged(true, false);
  }
}

void CQVViewDoc::onSlicingConfigurationChanged() {
  // The margin is stamped before the views are told, so they refresh with the new one.
  stampDocumentMargin(container_, applicationConfig());
  refreshAllViews();
  SetModifiedFlag(true);
}

void CQVViewDoc::setWireframeValue(double value) {
  container_.setWireframeValue(value);
  // Rebuilt after the new value is stored and before the views show the wireframes.
  container_.rebuildWireframes(true);
  for (documentView_t* view : views_) {
    view->showWireframe();
    view->onModelsChanged(true, false);
  }
}

void CQVViewDoc::drawZsViewer() {
  if (zsViewer_) zsViewer_->draw(unsigned(firstOutlineGlyphList));
}

QWidget* CQVViewDoc::openZsViewerDialog(CQVViewView* view) {
  if (!zsViewer_) return nullptr;
  // The document owns the dialog and the caller gets a plain pointer, valid until the dialog is
  // closed or replaced.
  zsDialog_ = std::make_unique<zsViewerDlg_t>(*zsViewer_, view, view);
  return zsDialog_.get();
}

void CQVViewDoc::closeZsViewerDialog() { zsDialog_.reset(); }

// Null also for a dialog that exists but is put away, a state in which hasZsViewerDialog still
// answers true.
QWidget* CQVViewDoc::zsViewerPanel() const {
  return zsDialog_ != nullptr && !zsDialog_->isPutAway() ? zsDialog_.get() : nullptr;
}

bool CQVViewDoc::openAsDocument(const std::wstring& path) {
  if (host_.openAsDocument) return host_.openAsDocument(path);
  if (!OnOpenDocument(path)) return false;
  // The path is taken over only once the open succeeded, so a failed one keeps the old name.
  SetPathName(path, true);
  return true;
}

void CQVViewDoc::makeUntitledGroup() {
  // With no path left, the next save goes through Save As instead of overwriting the file the
  // models came from.
  pathName_.clear();
  SetTitle(string(docUntitledGroupText));
  openedFromStl_ = false;
}

bool CQVViewDoc::editCommandEnabled(int command) {
  switch (command) {
    case docDeleteCommand:
    case docCopyCommand:
    case docCutCommand:
      // A selected cut alone is enough for delete, copy and cut, while duplicate and convert units
      // need a selected model.
      return anyModelSelected_ || anyCutSelected_;
    case docPasteCommand:
      return host_.copyBuffer ? !host_.copyBuffer().getModels().empty() || !host_.copyBuffer().getCuts().empty() : false;
    case docDuplicateCommand:
    case docConvertUnitsCommand:
      return anyModelSelected_;
    default:
      // Commands without a rule here are enabled.
      return true;
  }
}

unsigned CQVViewDoc::layerCount() { return jobLayerCount(modelsBox_, layerThickness()); }

int64_t CQVViewDoc::estimateMaterialUse() { return jobMaterialUse(modelsBox_, layerThickness()); }

// Goes through each pair once, for three models (0,1), (0,2) and (1,2), and stops at the first
// pair that touches, so one call marks at most two models invalid. Height is not compared: models
// above one another still count as overlapping.
bool CQVViewDoc::markOverlappingModels() {
  if (views_.empty()) return false;
  const std::vector<qvModel3D*> models = container_.getModels();
  for (size_t i = 0; i < models.size(); ++i) {
    for (size_t j = i + 1; j < models.size(); ++j) {
      const box3d_t& a = models[i]->getBoundingBox();
      const box3d_t& b = models[j]->getBoundingBox();
      // A model with an empty box has no corners worth comparing.
      if (a.isEmpty() || b.isEmpty()) continue;
      // Shared edges count as an intersection.
      const bool apart = a.maxCorner().x < b.minCorner().x || b.maxCorner().x < a.minCorner().x ||
                         a.maxCorner().y < b.minCorner().y || b.maxCorner().y < a.minCorner().y;
      if (apart) continue;
      // The box test rules out distant pairs cheaply; only the rest need the view's footprint
      // test. Boxes spanning x 0 to 10 and 10 to 20 get this far if their y ranges meet too, since
      // 10 < 10 is false.
      if (!views_.front()->footprintsTouch(*models[i], *models[j])) continue;
      models[i]->setInvalid(true);
      models[j]->setInvalid(true);
      return true;
    }
  }
  return false;
}

// These forwards are defined here because the header only forward-declares CQVViewView. The
// adapter holds a reference, so the view must outlive it.
void viewOfDocument_t::onModelsChanged(bool redraw, bool updateOthers) { view_.onModelsChanged(redraw, updateOthers); }
void viewOfDocument_t::onDocumentLoaded(bool isNew) { view_.onDocumentLoaded(isNew); }
void viewOfDocument_t::onUpdate() { view_.onUpdate(); }
void viewOfDocument_t::markSavedUndoPosition() { view_.markSavedUndoPosition(); }
bool viewOfDocument_t::addModelFile(const std::wstring& path) { return view_.addModelFile(path); }
void viewOfDocument_t::renderPreviewPicture() { view_.renderPreviewPicture(); }
bool viewOfDocument_t::footprintsTouch(qvVisEntity& a, qvVisEntity& b) { return view_.footprintsTouch(a, b); }
void viewOfDocument_t::showWireframe() { view_.showWireframe(); }
