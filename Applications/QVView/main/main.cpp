// QVView: the workbench, or with "-S" the slicing server of one job.

#include <QApplication>
#include <cstdlib>
#include <string>
#include <vector>

#include "CQVViewApp.h"
#include "messageBox.h"
#include "qtMessagePresenter.h"
#include "textEncoding.h"
#include "openGlFormat.h"

namespace {

bool environmentNames(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr && *value != 0;
}

}  // namespace

int main(int argc, char** argv) {
  useViewSurfaceFormat();
  // Started by the link server on a computer without a display: the slicing server draws no
  // OpenGL and runs on Qt's offscreen platform.
  if (!environmentNames("DISPLAY") && !environmentNames("WAYLAND_DISPLAY") && !environmentNames("QT_QPA_PLATFORM"))
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
  QApplication application(argc, argv);
  QApplication::setQuitOnLastWindowClosed(false);

  workbenchProcess_t process;
  for (int i = 0; i < argc; ++i) process.arguments.push_back(qvplatform::wideFromUtf8(argv[i]));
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
