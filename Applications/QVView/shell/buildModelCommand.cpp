/*
 * Checks the models, asks for the build options and sends the job down one of three roads.
 * runBuildModel stops at an empty container, then at touching models, then at an invalid
 * container, all before the dialog opens. The road to a ZS file starts a build from the container
 * itself, while the other two need a job file on disk, which prepareBuildJobFile finds or writes.
 * Both the ZS road and a temporary job leave the build's configuration in the document's container
 * as its own.
 */
#include "buildModelCommand.h"

#include <cwctype>

#include "documentJob.h"
#include "fileUtilities.h"
#include "sharedNames.h"

namespace {

constexpr int tempJobNameTries = 200;

// Lets the extension test below match "stl" in any mix of cases.
std::wstring buildModelUpperCased(std::wstring text) {
  for (wchar_t& c : text) c = static_cast<wchar_t>(std::towupper(c));
  return text;
}

// The job file as it stands carries exactly what the build asks for.
bool ownJobFileFits(buildModelDocument_t& document, const std::wstring& path, const qvSlicingConfig_t& applicationConfig,
                    const qvSlicingConfig_t& buildConfig) {
  const qvModelsContainer& container = document.container();
  // Unsaved edits are not in the file, nor is a dialog choice that alters the settings, such as
  // draft changing fullPrimerEvery to 2. The last test covers a job that carries settings of its
  // own: they must equal the build's too.
  return !document.isModified() && buildModelUpperCased(getFileExtension(path)) != L"STL" && buildConfig == applicationConfig &&
         (!container.hasOwnSlicingConfig() || container.slicingConfig() == buildConfig);
}

void buildToZsFile(buildModelDocument_t& document, buildModelWorkbench_t& workbench,
                   const qvSlicingConfig_t& buildConfig) {
  const std::wstring path = document.pathName();
  std::optional<std::wstring> output = workbench.chooseZsOutput(proposedZsFileName(path));
  // The slice file would replace the job the user sees, while the workbench still calls it saved.
  while (output && isSameFile(*output, path)) {
    workbench.showStopText(getFullPathName(*output) + L"\n" + kOwnJobAsZsOutputText);
    output = workbench.chooseZsOutput(proposedZsFileName(path));
  }
  // Cancelling either the first chooser or a repeated one ends here, before the container is
  // changed.
  if (!output) return;
  qvModelsContainer& container = document.container();
  // The build's settings travel inside the container, since documentJob is given the application's
  // unchanged configuration beside it. They must therefore be in place before that call.
  container.slicingConfig() = buildConfig;
  container.setHasOwnSlicingConfig(true);
  buildJob_t job;
  job.jobName = path;
  job.zsOutputPath = *output;
  workbench.startBuild(documentJob(container, workbench.applicationConfig(), job));
  workbench.showPreparingText();
  document.refreshViews();
}

}  // namespace

qvSlicingConfig_t buildConfiguration(const qvSlicingConfig_t& applicationConfig, const buildChoices_t& choices) {
  // Works on a copy, so the application's settings stay as they are. An option left off changes
  // nothing: it does not switch off what the application's configuration already has on.
  qvSlicingConfig_t config(applicationConfig);
  if (choices.draft) {
    config.tolerances.value.fullPrimerEvery = 2;
    config.tolerances.value.stripPrimerEvery = 1;
  }
  if (choices.noZFold) config.zFoldMax.value = 0.0;
  if (choices.pseudoDraft) config.pseudoDraft.value = true;
  if (choices.newAgAlgorithm) config.newAgAlgorithm.value = true;
  return config;
}

std::wstring prepareBuildJobFile(buildModelDocument_t& document, const qvSlicingConfig_t& applicationConfig,
                                 const qvSlicingConfig_t& buildConfig) {
  std::wstring path = document.pathName();
  if (path.empty()) path = L"Untitled";
  if (ownJobFileFits(document, path, applicationConfig, buildConfig)) return path;
  if (!document.hasView()) return {};
  // Needs the view tested above and must come before saveJobFile, which puts the picture into the
  // job.
  document.renderPreview();
  const std::wstring name =
      makeUniqueFileName(getShareFolder() + L"/" + getFileTitle(path) + L"_tempQVMfile", L"QVM", tempJobNameTries);
  if (name.empty()) return {};
  qvModelsContainer& container = document.container();
  container.slicingConfig() = buildConfig;
  container.setHasOwnSlicingConfig(true);
  return document.saveJobFile(name) ? name : std::wstring();
}

std::wstring proposedZsFileName(const std::wstring& path) {
  // The extension comes without its dot. "part.qvm" loses three letters and becomes "part.zs";
  // "part." has no letters to lose and also becomes "part.zs"; "part" has no dot, so the next line
  // appends one.
  const std::wstring extension = getFileExtension(path);
  if (extension.empty() && (path.empty() || path.back() != L'.')) return path + L".zs";
  return path.substr(0, path.size() - extension.size()) + L"zs";
}

void runBuildModel(buildModelDocument_t& document, buildModelWorkbench_t& workbench) {
  if (document.container().getModels().empty()) return;
  if (document.markOverlappingModels()) {
    workbench.showStopBox(collidingString);
    return;
  }
  if (document.container().isInvalid()) {
    workbench.showStopBox(outOfTableString);
    return;
  }
  const std::optional<buildChoices_t> choices = workbench.runBuildDialog();
  if (!choices) return;
  const qvSlicingConfig_t buildConfig = buildConfiguration(workbench.applicationConfig(), *choices);
  if (choices->buildToFile) {
    buildToZsFile(document, workbench, buildConfig);
    return;
  }
  const std::wstring jobFile = prepareBuildJobFile(document, workbench.applicationConfig(), buildConfig);
  if (jobFile.empty()) return;
  const fileSendParams_t job(jobFile, 1, fileSendParams_t::kDefaultLastLayer, 0);
  if (choices->machine.isThisComputer())
    workbench.launchSlicer(job, choices->machine.machineNumber, false, 0);
  else
    workbench.runNetworkBuild(job, choices->machine);
}
