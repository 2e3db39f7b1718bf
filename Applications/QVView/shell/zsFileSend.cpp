/*
 * Queues a finished ZS file on a printer's link server, waiting first for the connection and then
 * for the word that the file was added. For this computer the given path is sent as it is; for
 * another one the file is copied into its mounted share, and the path sent is the one under which
 * that computer finds the copy. A wait that runs out or a copy that fails ends in zsSendError_ex.
 */
#include "zsFileSend.h"

#include <unistd.h>

#include "fileUtilities.h"
#include "jobFileOpen.h"
#include "machineBuildThread.h"
#include "qvMachineComm.h"
#include "sharedNames.h"
#include "textEncoding.h"

namespace {

constexpr int zsShareNameTries = 200;

// A setup without a text function still works; its errors then carry an empty text.
std::wstring zsSendText(const zsSendSetup_t& setup, int number) {
  return setup.text ? setup.text(number) : std::wstring();
}

}  // namespace

std::optional<std::wstring> copyZsFileToShare(const std::wstring& path, const std::wstring& shareFolder) {
  const std::unique_ptr<longname_ifstream> in = openJobFile(path);
  if (!in->is_open()) return std::nullopt;
  // The size the finished copy is checked against, so a file that grows or shrinks during the copy
  // is refused.
  const unsigned long long expected = getFileSize(path);
  longname_ofstream out;
  const std::wstring copy = createNewFile(shareFolder + L"/" + getFileTitle(path), L"zs", zsShareNameTries, out);
  if (copy.empty()) return std::nullopt;
  unsigned long long written = 0;
  char buffer[65536];
  // The last block is usually short, which makes the read fail, but gcount still tells its length
  // and it gets written. The loop ends with the next read, which brings nothing.
  while (out.good() && in->read(buffer, sizeof buffer).gcount() > 0) {
    out.write(buffer, in->gcount());
    written += static_cast<unsigned long long>(in->gcount());
  }
  // Closed before the check, because buffered data may fail to reach the disk only now.
  out.close();
  // A short copy would be built as a model that stops part way.
  if (in->bad() || out.fail() || written != expected) {
    ::unlink(qvplatform::utf8FromWide(copy).c_str());
    return std::nullopt;
  }
  return copy;
}

void sendZsFile(const std::wstring& path, const machineHostIDname_t& machine, const zsSendSetup_t& setup) {
  qvMachineComm device(nullptr, qvplatform::sharedCriticalSection_t(),
                       setup.baseFolder.empty() ? getBaseFolder() : setup.baseFolder);
  device.connect(machine.hostName, machine.machineNumber, false, setup.port);
  if (!device.connected.waitForResult(setup.connectMs))
    throw zsSendError_ex(zsSendText(setup, zsSendCannotConnectString));
  std::wstring queued = path;
  if (!machine.isThisComputer()) {
    // The host came from the search results: it only ever selects a configured mount folder.
    const std::optional<std::wstring> share = machineShareFolder(machine);
    const std::optional<std::wstring> copy = share ? copyZsFileToShare(path, *share) : std::nullopt;
    // One error covers both cases: no share folder for the machine, or a copy that did not
    // succeed.
    if (!copy) throw zsSendError_ex(zsSendText(setup, zsSendFailedString));
    // The other link server finds the file by its share path.
    queued = L"\\\\" + machine.hostName + L"\\" + kShareFolderName + L"\\" + getFileName(*copy);
  }
  device.sendFile(queued, 2, 0, L"", 1, 1999, 0, 0, L"");
  if (!device.fileAdded.waitForResult(setup.fileAddedMs)) throw zsSendError_ex(zsSendText(setup, zsSendFailedString));
}
