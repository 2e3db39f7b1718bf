#pragma once
// The faults a test asks of the emulator, one line of text each, from the command line or
// from the control file while it runs.

#include <cstdint>
#include <optional>
#include <string>

#include "emulatedMachine.h"

struct emulatorFault_t {
  enum class kind_t { answer, silent, drop, delay, error, errorOnCommand, refuseCommand, door, mode, lostModel, outOfStep, modelEnd, noUsage, parameter };
  kind_t kind = kind_t::drop;
  // answer: the status and what it answers.
  forcedAnswer_t answer;
  // silent, drop: -1 at once, else when the block of this number arrives.
  int blockNumber = -1;
  // drop: after the block is taken, so its acknowledgement is lost with the connection.
  bool afterBlock = false;
  double seconds = 0;
  int delayMs = 0;
  int code = 0;
  // errorOnCommand: the command whose arrival raises the error; refuseCommand: the command
  // refused when it next arrives.
  uint8_t command = 0;
  // error: its text; lostModel: the model's name.
  std::string text;
  bool doorOpen = false;
  // noUsage: on (the usage record withheld) or off.
  bool usageWithheld = false;
  uint8_t mode = 0;
  int layer = 0;
  int32_t heightNm = 0;
  // parameter: the word of the parameter memory and its value.
  int word = 0;
  int32_t value = 0;
};

// A whole decimal number within the bounds; false for anything else.
bool readWholeInt(const std::string& text, long long low, long long high, long long& value);
bool readWholeSeconds(const std::string& text, double low, double high, double& value);

// None, with the problem, when the line is no fault.
std::optional<emulatorFault_t> parseFault(const std::string& line, std::string* problem);

// The fault lines the emulator understands, for --help.
const char* faultSyntaxText();
