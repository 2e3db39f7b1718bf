#pragma once
// The Send ZS File command (32844): the open chooser, the build dialog in its send-a-file
// form, then the send on a thread of its own, so that the window keeps painting through the
// link server's waits. The command stays disabled until the send has ended.

#include <QObject>
#include <QWidget>
#include <functional>
#include <optional>
#include <string>
#include <thread>

#include "buildDialog.h"
#include "zsFileSend.h"

struct sendZsCommandSetup_t {
  zsSendSetup_t send;
  // The printer chosen for the file; none when the user cancelled.
  std::function<std::optional<machineHostIDname_t>(const std::wstring& zsPath, QWidget* owner)> chooseMachine;
  // Runs on the window's thread when a send has ended, after its box.
  std::function<void()> ended;
};

// The build dialog for a ZS file, run modally, as the printer chooser of the command.
std::function<std::optional<machineHostIDname_t>(const std::wstring&, QWidget*)> buildDialogMachineChooser(
    buildDialogSetup_t setup);

class sendZsFileCommand_t : public QObject {
 public:
  explicit sendZsFileCommand_t(sendZsCommandSetup_t setup, QWidget* owner = nullptr);
  // Waits for a send still running.
  ~sendZsFileCommand_t() override;

  // The command's handler; nothing while a send runs.
  void run();
  // The send of the file to the machine alone, as run() starts it after its choices.
  void start(const std::wstring& zsPath, const machineHostIDname_t& machine);
  // The command's update handler: disabled while this is true.
  bool isRunning() const { return running; }

 private:
  void finish(const std::wstring& error);

  sendZsCommandSetup_t setup;
  QWidget* owner;
  bool running = false;
  std::thread worker;
};
