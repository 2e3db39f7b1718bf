/*
 * Takes the user from choosing a file to a finished send without blocking the window. run() asks
 * for file and printer and gives up silently if either is missing; start() passes copies to a
 * worker thread, which posts finish() back to the object's thread. The running flag is used on
 * that thread alone and needs no lock.
 */
#include "sendZsFileCommand.h"

#include <QMetaObject>
#include <QPointer>

#include "buildModelCommand.h"
#include "choosers.h"
#include "messageBox.h"

std::function<std::optional<machineHostIDname_t>(const std::wstring&, QWidget*)> buildDialogMachineChooser(
    buildDialogSetup_t setup) {
  // The setup is captured by copy, so the returned function can outlive this call.
  return [setup](const std::wstring& zsPath, QWidget* owner) -> std::optional<machineHostIDname_t> {
    qvBuildDialog_t dialog(zsPath, setup, owner);
    if (dialog.doModal() != IDOK) return std::nullopt;
    return dialog.chosenMachine();
  };
}

sendZsFileCommand_t::sendZsFileCommand_t(sendZsCommandSetup_t given, QWidget* owner)
    : setup(std::move(given)), owner(owner) {}

sendZsFileCommand_t::~sendZsFileCommand_t() {
  if (worker.joinable()) worker.join();
}

void sendZsFileCommand_t::run() {
  if (running) return;
  fileRequest_t request;
  request.open = true;
  request.defaultExtension = L"zs";
  request.hideReadOnly = true;
  request.filter = setup.send.text ? setup.send.text(zsFilterString) : std::wstring();
  const std::optional<std::wstring> path = activeChooser().chooseFile(nullptr, request);
  if (!path) return;
  const std::optional<machineHostIDname_t> machine =
      setup.chooseMachine ? setup.chooseMachine(*path, owner) : std::nullopt;
  if (!machine) return;
  start(*path, *machine);
}

void sendZsFileCommand_t::start(const std::wstring& zsPath, const machineHostIDname_t& machine) {
  if (running) return;
  // Assigning to a std::thread that is still joinable would terminate the program.
  if (worker.joinable()) worker.join();
  running = true;
  worker = std::thread([this, zsPath, machine, send = setup.send] {
    std::wstring error;
    try {
      sendZsFile(zsPath, machine, send);
    } catch (const zsSendError_ex& failure) {
      error = failure.text;
    }
    // The command object outlives its thread: the destructor joins it.
    QMetaObject::invokeMethod(this, [this, error] { finish(error); }, Qt::QueuedConnection);
  });
}

void sendZsFileCommand_t::finish(const std::wstring& error) {
  // Posting this call is the worker's last step, so the join is short.
  if (worker.joinable()) worker.join();
  running = false;
  if (!error.empty()) showMessage(error, MB_ICONSTOP);
  if (setup.ended) setup.ended();
}
