// QVView: the workbench, or with "-S" the slicing server of one job.

#include <QApplication>
#include <unistd.h>

#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "CQVViewApp.h"
#include "messageBox.h"
#include "openGlFormat.h"
#include "qtMessagePresenter.h"
#include "textEncoding.h"
#include "windowSystem.h"
#include "workbenchStart.h"

namespace {

std::vector<std::wstring> argumentsOf(int argc, char** argv) {
  std::vector<std::wstring> arguments;
  for (int i = 0; i < argc; ++i) arguments.push_back(qvplatform::wideFromUtf8(argv[i]));
  return arguments;
}

// The same program again, with the same arguments, on Qt's offscreen platform; returns only
// when it cannot be started.
void restartOffscreen(const std::vector<std::string>& arguments) {
  setenv("QT_QPA_PLATFORM", "offscreen", 1);
  std::vector<char*> argv;
  for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);
  execv("/proc/self/exe", argv.data());
}

}  // namespace

int main(int argc, char** argv) {
  const bool slicingServer = isSlicingServerStart(argumentsOf(argc, argv));
  if (!windowSystemNamed()) {
    // Started by the link server on a computer without a display: the slicing server draws no
    // OpenGL and runs on Qt's offscreen platform. Every other start needs a display, and ends
    // before it has started anything.
    if (!slicingServer) {
      reportNoWindowSystem();
      return 1;
    }
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
  }
  useViewSurfaceFormat();
  // A link server started in a session whose display has gone since still has its jobs built:
  // the slicing server starts again off-screen.
  const std::vector<std::string> startArguments(argv, argv + argc);
  windowSystemStart_t start(slicingServer ? std::function<void()>([&startArguments] {
    restartOffscreen(startArguments);
  })
                                          : nullptr);
  QApplication application(argc, argv);
  start.started();
  QApplication::setQuitOnLastWindowClosed(false);

  workbenchProcess_t process;
  // Qt has taken its own options out.
  process.arguments = argumentsOf(argc, argv);
  qtMessagePresenter_t ownerless;
  setMessagePresenter(&ownerless);
  int exitCode = 0;
  {
    CQVViewApp app(std::move(process));
    if (app.InitInstance()) {
      // The workbench's boxes belong to its main window.
      qtMessagePresenter_t owned(reinterpret_cast<QWidget*>(app.frame()));
      setMessagePresenter(&owned);
      // The workbench ends when its main window closes.
      QApplication::setQuitOnLastWindowClosed(true);
      QApplication::exec();
      setMessagePresenter(&ownerless);
    }
    exitCode = app.ExitInstance();
  }
  setMessagePresenter(nullptr);
  return exitCode;
}
