#pragma once
// Build Model: the refusals, the build configuration from the build dialog's choices, and the
// three roads (a ZS file in this process, a slicing server on this computer, or the job sent
// to another computer's link server). The document and the workbench are reached through the
// small interfaces below, so that the command runs without windows in the tests.

#include <cstdint>
#include <optional>
#include <string>

#include "buildRequest.h"
#include "fileSendParams.h"
#include "machineHostIDname.h"
#include "modelsContainer.h"
#include "slicingConfig.h"

// String numbers of the command.
inline constexpr int outOfTableString = 32849;
inline constexpr int collidingString = 32850;
inline constexpr int zsFilterString = 132;
inline constexpr int buildToFileTitleString = 133;

// What the build dialog's OK gave.
struct buildChoices_t {
  machineHostIDname_t machine;
  bool buildToFile = false;
  bool draft = false;
  bool noZFold = false;
  bool pseudoDraft = false;
  bool newAgAlgorithm = false;
};

// The document as Build Model sees it.
class buildModelDocument_t {
 public:
  virtual ~buildModelDocument_t() = default;
  virtual qvModelsContainer& container() = 0;
  // Empty for a document never saved.
  virtual std::wstring pathName() const = 0;
  virtual bool isModified() const = 0;
  virtual bool hasView() const = 0;
  // Marks the first pair of touching models invalid; true when there was one.
  virtual bool markOverlappingModels() = 0;
  // Renders the preview picture that a saved job file carries.
  virtual void renderPreview() = 0;
  // The save progress dialog on the path, the container and the preview; true when it ended
  // with OK.
  virtual bool saveJobFile(const std::wstring& path) = 0;
  // Every view refreshes its models.
  virtual void refreshViews() = 0;
};

// The rest of the workbench that Build Model uses.
class buildModelWorkbench_t {
 public:
  virtual ~buildModelWorkbench_t() = default;
  virtual const qvSlicingConfig_t& applicationConfig() const = 0;
  // The build dialog for the document; none unless it ended with OK.
  virtual std::optional<buildChoices_t> runBuildDialog() = 0;
  // The save chooser of Build To File (default extension "zs", overwrite prompt, filter 132,
  // title 133) proposing the name; none when cancelled.
  virtual std::optional<std::wstring> chooseZsOutput(const std::wstring& proposed) = 0;
  virtual void startBuild(const buildRequest_t& request) = 0;
  // "Preparing Slicer..." in the Build Manager pane while this is the only running build.
  virtual void showPreparingText() = 0;
  // A slicing server process for the job; not waited for.
  virtual void launchSlicer(const fileSendParams_t& job, int machineNumber, bool quiet, int64_t height) = 0;
  // The network build dialog, modally.
  virtual void runNetworkBuild(const fileSendParams_t& job, const machineHostIDname_t& machine) = 0;
  // A box with the string and MB_ICONSTOP.
  virtual void showStopBox(int stringNumber) = 0;
  // A box with the text and MB_ICONSTOP.
  virtual void showStopText(const std::wstring& text) = 0;
};

// The application's configuration with the build dialog's options applied.
qvSlicingConfig_t buildConfiguration(const qvSlicingConfig_t& applicationConfig, const buildChoices_t& choices);

// The QVM job file of a build: the document's own when it can be sliced as it stands, else a
// temporary job written to the share under a name no file holds. Empty when the build must not
// go on (no view, no free name, the save failed or was cancelled).
std::wstring prepareBuildJobFile(buildModelDocument_t& document, const qvSlicingConfig_t& applicationConfig,
                                 const qvSlicingConfig_t& buildConfig);

// After the chosen path, why Build To File refuses it: it is the job's own file.
inline constexpr const wchar_t* kOwnJobAsZsOutputText = L"This is the job being built; its slice file needs another name.";

// The path with the letters of its extension replaced by "zs"; ".zs" appended when it has none.
std::wstring proposedZsFileName(const std::wstring& path);

// The Build Model command (1007).
void runBuildModel(buildModelDocument_t& document, buildModelWorkbench_t& workbench);
