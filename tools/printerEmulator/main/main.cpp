/*
 * Runs the emulator from the command line until SIGTERM or SIGINT, then stops it in order; exits
 * with 2 for bad arguments and 1 when it cannot start.
 */
#include <csignal>
#include <cstdio>
#include <iostream>
#include <string>
#include <vector>

#include "emulatorOptions.h"
#include "printerEmulator.h"

int main(int argc, char** argv) {
  std::vector<std::string> arguments(argv + 1, argv + argc);
  emulatorOptions_t options;
  std::string problem;
  switch (parseEmulatorCommandLine(arguments, options, &problem)) {
    case commandLineResult_t::help:
      std::cout << emulatorHelpText();
      return 0;
    case commandLineResult_t::bad:
      std::cerr << "qvPrinterEmulator: " << problem << "\n(--help lists the options)\n";
      return 2;
    case commandLineResult_t::run:
      break;
  }
  sigset_t stopSignals;
  sigemptyset(&stopSignals);
  sigaddset(&stopSignals, SIGTERM);
  sigaddset(&stopSignals, SIGINT);
  // Blocked before start(), so that the emulator's thread inherits the mask and the signal waits
  // for sigwait() below.
  pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

  printerEmulator_t emulator(options);
  if (!emulator.start(&problem)) {
    std::cerr << "qvPrinterEmulator: " << problem << "\n";
    return 1;
  }
  // endl flushes, which a starter reading this line through a pipe depends on.
  std::cout << "listening on " << options.address << ":" << emulator.port() << std::endl;
  int signal = 0;
  sigwait(&stopSignals, &signal);
  emulator.stop();
  return 0;
}
