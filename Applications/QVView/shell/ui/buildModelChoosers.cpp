/*
 * Fills a save request for the ZS file and hands it to the active chooser, whose answer goes back
 * to the caller unchanged, an empty one after a cancel included.
 */
#include "buildModelChoosers.h"

#include "buildModelCommand.h"
#include "choosers.h"

std::optional<std::wstring> chooseBuildToFileOutput(QWidget* owner, const std::wstring& proposed,
                                                    const resourceLibrary_t& resources) {
  fileRequest_t request = fileRequestFromFlags(false, OFN_OVERWRITEPROMPT);
  request.defaultExtension = L"zs";
  request.fileName = proposed;
  request.filter = resources.loadString(zsFilterString);
  request.title = resources.loadString(buildToFileTitleString);
  return activeChooser().chooseFile(owner, request);
}
