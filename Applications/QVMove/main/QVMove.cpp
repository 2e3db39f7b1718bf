// QVMove, the printer control program: pauses one printer for maintenance and runs service
// commands on it through the link server of this computer.

#include <QApplication>
#include <string>

#include "controlProgram.h"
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
  // Only the program part of the command line matters.
  const std::wstring commandLine = L"\"" + qvplatform::wideFromUtf8(argv[0]) + L"\"";
  return runControlProgram(commandLine, controlEnvironment_t::standard());
}
