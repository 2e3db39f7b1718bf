/*
 * Turns the program's arguments into an emulatorOptions_t and builds the help text. The parser
 * walks the arguments once from left to right, takes each option together with the value behind
 * it, and writes into the caller's options as it goes, so fields that no option names keep what
 * they held. It stops at the first problem or request for help, and whatever was stored before
 * that stays stored. Fault lines are only checked here and kept as text; printerEmulator_t parses
 * them again when it starts.
 */
#include "emulatorOptions.h"

#include <cstdint>

// The fault syntax comes from faultSyntaxText(), while the option list and its defaults are plain
// text here, so a changed default must be changed in this text too.
std::string emulatorHelpText() {
  return std::string(
             "Usage: qvPrinterEmulator [options]\n"
             "A QV900 printer on TCP: 64-byte machine messages, one reply each, one host\n"
             "connection at a time (a newer connection replaces the older one; the machine's\n"
             "state survives). On start it prints \"listening on ADDRESS:PORT\".\n"
             "\n"
             "Options:\n"
             "  --address A          listen on address A (default 127.0.0.1)\n"
             "  --port N             listen on port N (default 1222; 0 picks a free port)\n"
             "  --machine N          machine number (default 1001)\n"
             "  --firmware N         firmware number (default 2010; from 2000 on models resume)\n"
             "  --media PERCENT      media left (default 100)\n"
             "  --layer-seconds S    build time of one layer in seconds (default 1)\n"
             "  --removal-seconds S  seconds after a model's end until it is lifted off the\n"
             "                       table (default 2; -1: only by \"door open\", \"door close\")\n"
             "  --measured-thickness N\n"
             "                       layer thickness the machine measures, in 0.0001 mm\n"
             "                       (default: 1680, the loaded material's, until a job\n"
             "                       is held, then the job's); the height grows by it\n"
             "  --log FILE           append every message both ways to FILE\n"
             "  --control FILE       read fault lines from FILE as they are appended\n"
             "  --fault LINE         a fault from the start (repeatable)\n"
             "  --help               this text\n"
             "\n"
             "Fault lines (--fault, or one per line in the control file):\n") +
         faultSyntaxText() +
         "\n"
         "Log lines: TIME > 64 hex bytes | what (from the host), TIME < ... | what (the\n"
         "reply), TIME * text (connections, faults, refusals).\n";
}

// When an option is repeated the last value wins, except for --fault, whose lines add up in the
// order given.
commandLineResult_t parseEmulatorCommandLine(const std::vector<std::string>& arguments,
                                             emulatorOptions_t& options, std::string* problem) {
  auto bad = [&](const std::string& why) {
    if (problem) *problem = why;
    return commandLineResult_t::bad;
  };
  for (size_t i = 0; i < arguments.size(); ++i) {
    const std::string& option = arguments[i];
    // Tested before the check for a value, because help takes none. It is recognised only where an
    // option is expected: in "--log --help" the second word becomes the log's file name.
    if (option == "--help" || option == "-h") return commandLineResult_t::help;
    // Every option from here on needs a value, so a last argument standing alone is refused before
    // its name is looked at; that is why the message names both possibilities.
    if (i + 1 >= arguments.size()) return bad("unknown option or missing value: " + option);
    const std::string& value = arguments[++i];
    long long number = 0;
    double seconds = 0;
    if (option == "--address") {
      options.address = value;
    } else if (option == "--port") {
      // 0 is within the range because it asks the system for a free port.
      if (!readWholeInt(value, 0, 65535, number)) return bad("bad port: " + value);
      options.port = static_cast<int>(number);
    } else if (option == "--machine") {
      // The upper bound is what keeps the cast to int32_t below from changing the number.
      if (!readWholeInt(value, 1, INT32_MAX, number)) return bad("bad machine number: " + value);
      options.machine.machineNumber = static_cast<int32_t>(number);
    } else if (option == "--firmware") {
      if (!readWholeInt(value, 0, 65535, number)) return bad("bad firmware number: " + value);
      options.machine.firmware = static_cast<uint16_t>(number);
    } else if (option == "--media") {
      if (!readWholeInt(value, 0, 100, number)) return bad("bad media percent: " + value);
      options.machine.mediaPercent = static_cast<int>(number);
    } else if (option == "--layer-seconds") {
      if (!readWholeSeconds(value, 0, 86400, seconds)) return bad("bad layer seconds: " + value);
      options.machine.secondsPerLayer = seconds;
    } else if (option == "--removal-seconds") {
      // -1 is admitted as the lower bound because it stands for no removal by time.
      if (!readWholeSeconds(value, -1, 86400, seconds)) return bad("bad removal seconds: " + value);
      options.machine.removalSeconds = seconds;
    } else if (option == "--measured-thickness") {
      if (!readWholeInt(value, 0, 65535, number)) return bad("bad measured thickness: " + value);
      options.machine.measuredThickness = static_cast<int>(number);
    } else if (option == "--log") {
      options.logPath = value;
    } else if (option == "--control") {
      options.controlPath = value;
    } else if (option == "--fault") {
      std::string why;
      // The parsed fault is thrown away. Checking it here lets a mistyped line end the program
      // with its reason before a log or socket is opened.
      if (!parseFault(value, &why)) return bad(why);
      options.faults.push_back(value);
    } else {
      return bad("unknown option: " + option);
    }
  }
  return commandLineResult_t::run;
}
