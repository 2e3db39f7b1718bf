#pragma once
// Build Model and Send ZS File connected to the workbench's document, frame and application.

#include <memory>

#include "buildModelCommand.h"

class CMainFrame;
class CQVViewApp;
class CQVViewDoc;
class sendZsFileCommand_t;

// The document as Build Model sees it.
class buildModelDocumentOf_t : public buildModelDocument_t {
 public:
  explicit buildModelDocumentOf_t(CQVViewDoc& document) : document_(document) {}
  qvModelsContainer& container() override;
  std::wstring pathName() const override;
  bool isModified() const override;
  bool hasView() const override;
  bool markOverlappingModels() override;
  void renderPreview() override;
  bool saveJobFile(const std::wstring& path) override;
  void refreshViews() override;

 private:
  CQVViewDoc& document_;
};

// The application and its main window as Build Model sees them.
class buildModelWorkbenchOf_t : public buildModelWorkbench_t {
 public:
  buildModelWorkbenchOf_t(CQVViewApp& app, CQVViewDoc& document, CMainFrame& frame)
      : app_(app), document_(document), frame_(frame) {}
  const qvSlicingConfig_t& applicationConfig() const override;
  std::optional<buildChoices_t> runBuildDialog() override;
  std::optional<std::wstring> chooseZsOutput(const std::wstring& proposed) override;
  void startBuild(const buildRequest_t& request) override;
  void showPreparingText() override;
  void launchSlicer(const fileSendParams_t& job, int machineNumber, bool quiet, int64_t height) override;
  void runNetworkBuild(const fileSendParams_t& job, const machineHostIDname_t& machine) override;
  void showStopBox(int stringNumber) override;
  void showStopText(const std::wstring& text) override;

 private:
  CQVViewApp& app_;
  CQVViewDoc& document_;
  CMainFrame& frame_;
};

// Command 1007 of the document runs Build Model; the frame's Send ZS File runs its command.
void connectBuildCommands(CQVViewApp& app, CQVViewDoc& document, CMainFrame& frame);

// The frame's Send ZS File command: the application's strings, the build dialog in its
// send-a-file form as the printer chooser, and the frame's commands updated when it ends.
std::unique_ptr<sendZsFileCommand_t> makeSendZsFileCommand(CQVViewApp& app, CMainFrame& frame);
