#include <QApplication>
#include <string>
#include <vector>

#include "statusApp.h"
#include "textEncoding.h"
#include "windowSystem.h"

int main(int argc, char** argv) {
  // Qt would end the program itself, with an abort, when its platform finds no display.
  if (!windowSystemNamed()) {
    reportNoWindowSystem();
    return 1;
  }
  QApplication application(argc, argv);
  // The tray keeps the program alive while its window is hidden.
  QApplication::setQuitOnLastWindowClosed(false);
  std::vector<std::wstring> arguments;
  for (int i = 1; i < argc; ++i) arguments.push_back(qvplatform::wideFromUtf8(argv[i]));
  statusApp_t app;
  return app.run(arguments);
}
