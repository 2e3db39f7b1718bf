#include <QApplication>
#include <string>
#include <vector>

#include "statusApp.h"
#include "textEncoding.h"

int main(int argc, char** argv) {
  QApplication application(argc, argv);
  // The tray keeps the program alive while its window is hidden.
  QApplication::setQuitOnLastWindowClosed(false);
  std::vector<std::wstring> arguments;
  for (int i = 1; i < argc; ++i) arguments.push_back(qvplatform::wideFromUtf8(argv[i]));
  statusApp_t app;
  return app.run(arguments);
}
