/*
 * Connects the build and send commands to the application, document and main frame. Two thin
 * adapters let runBuildModel work without knowing those classes: one answers for the document, the
 * other shows the dialogs and starts the work. connectBuildCommands installs the handlers, which
 * keep references and run later.
 */
#include "buildCommandsWiring.h"

#include "CMainFrame.h"
#include "CQVViewApp.h"
#include "CQVViewDoc.h"
#include "CQVViewView.h"
#include "buildDialog.h"
#include "buildModelChoosers.h"
#include "machineServices.h"
#include "messageBox.h"
#include "networkBuildDlg.h"
#include "sendZsFileCommand.h"

qvModelsContainer& buildModelDocumentOf_t::container() { return document_.container(); }
std::wstring buildModelDocumentOf_t::pathName() const { return document_.GetPathName(); }
bool buildModelDocumentOf_t::isModified() const { return document_.IsModified(); }
bool buildModelDocumentOf_t::hasView() const { return !document_.views().empty(); }
bool buildModelDocumentOf_t::markOverlappingModels() { return document_.markOverlappingModels(); }

// Does nothing without a view, which leaves the preview as it was.
void buildModelDocumentOf_t::renderPreview() {
  if (!document_.views().empty()) document_.views().front()->renderPreviewPicture();
}

bool buildModelDocumentOf_t::saveJobFile(const std::wstring& path) { return document_.saveJobFile(path); }

void buildModelDocumentOf_t::refreshViews() {
  for (documentView_t* view : document_.views()) view->onModelsChanged(true, false);
}

namespace {

buildDialogSetup_t buildDialogSetupOf(CQVViewApp& app) {
  buildDialogSetup_t setup;
  setup.estimate = app.estimateSetup();
  setup.serviceFlag = app.serviceFlag;
  // Holds a reference to the application, so the setup must not outlive it.
  setup.showNetworkOptions = [&app] { app.showNetworkOptions(); };
  return setup;
}

}  // namespace

const qvSlicingConfig_t& buildModelWorkbenchOf_t::applicationConfig() const { return app_.slicingConfig; }

std::optional<buildChoices_t> buildModelWorkbenchOf_t::runBuildDialog() {
  // The dialog belongs to the view when there is one, otherwise to the frame.
  QWidget* parent = frame_.view() != nullptr ? static_cast<QWidget*>(frame_.view()) : &frame_;
  qvBuildDialog_t dialog(document_, buildDialogSetupOf(app_), parent);
  // An empty result means the user did not confirm, as distinct from any set of choices.
  if (dialog.doModal() != IDOK) return std::nullopt;
  return buildChoices_t{dialog.chosenMachine(), dialog.isBuildToFile(),  dialog.isDraft(),
                        dialog.isNoZFold(),     dialog.isPseudoDraft(), dialog.isNewAgAlgorithm()};
}

std::optional<std::wstring> buildModelWorkbenchOf_t::chooseZsOutput(const std::wstring& proposed) {
  return chooseBuildToFileOutput(&frame_, proposed, app_.resourceLibrary());
}

void buildModelWorkbenchOf_t::startBuild(const buildRequest_t& request) { app_.startBuild(request); }

void buildModelWorkbenchOf_t::showPreparingText() { frame_.showPreparingText(); }

// The leading :: in the body selects the free function; without it the call would find this method
// and recurse.
void buildModelWorkbenchOf_t::launchSlicer(const fileSendParams_t& job, int machineNumber, bool quiet,
                                           int64_t height) {
  ::launchSlicer(job, machineNumber, quiet, height);
}

void buildModelWorkbenchOf_t::runNetworkBuild(const fileSendParams_t& job, const machineHostIDname_t& machine) {
  networkBuildSetup_t setup;
  setup.resources = &app_.resourceLibrary();
  networkBuildDlg_t dialog(job, machine, std::move(setup), &frame_);
  dialog.doModal();
}

void buildModelWorkbenchOf_t::showStopBox(int stringNumber) {
  showMessage(app_.resourceLibrary().loadString(stringNumber), MB_ICONSTOP);
}

void buildModelWorkbenchOf_t::showStopText(const std::wstring& text) { showMessage(text, MB_ICONSTOP); }

void connectBuildCommands(CQVViewApp& app, CQVViewDoc& document, CMainFrame& frame) {
  // The lambda stores references, so all three objects must outlive the document's use of it. The
  // adapters are built for each run and live only until runBuildModel returns.
  document.onBuildModel = [&app, &document, &frame] {
    buildModelDocumentOf_t documentSide(document);
    buildModelWorkbenchOf_t workbenchSide(app, document, frame);
    runBuildModel(documentSide, workbenchSide);
  };
  frame.setSendZsFileCommand(makeSendZsFileCommand(app, frame));
}

std::unique_ptr<sendZsFileCommand_t> makeSendZsFileCommand(CQVViewApp& app, CMainFrame& frame) {
  sendZsCommandSetup_t setup;
  setup.send.text = [&app](int number) { return app.resourceLibrary().loadString(number); };
  // Choosing a machine for sending uses the same dialog setup as a build.
  setup.chooseMachine = buildDialogMachineChooser(buildDialogSetupOf(app));
  // Commands are updated once the sending has ended, so their state follows it.
  setup.ended = [&frame] { frame.updateCommands(); };
  return std::make_unique<sendZsFileCommand_t>(std::move(setup), &frame);
}
