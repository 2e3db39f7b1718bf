#include <QApplication>
#include <string>
#include <vector>

#include "statusApp.h"
#include "textEncoding.h"
#include "windowSystem.h"

int main(int argc, char** argv) {
  // Qt would end the program itself, with an abort, when its platform finds no display or
  // cannot reach it.
  if (!windowSystemNamed()) {
    reportNoWindowSystem();
    return 1;
  }
  windowSystemStart_t start;
  QApplication application(argc, argv);
  start.started();
  // The tray keeps the program alive while its window is hidden.
  QApplication::setQuitOnLastWindowClosed(false);
  std::vector<std::wstring> arguments;
  for (int i = 1; i < argc; ++i) arguments.push_back(qvplatform::wideFromUtf8(argv[i]));
  statusApp_t app;
  return app.run(arguments);
}
