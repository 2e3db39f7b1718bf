#pragma once
// The status program's arguments, as the link server and the workbench pass them: each
// value an argument of its own (host or switch, machine number, model name).

#include <cstdint>
#include <string>
#include <vector>

struct statusArguments_t {
  std::wstring host;
  int32_t machineNumber = 0;
  bool closeRequested = false;
  std::wstring modelName;
};

// The arguments after the program's own path. A first argument of two characters or more
// that begins with '/' or '-' is a switch ('C' second, in any case, asks to close) and leaves
// the host empty; a machine number that is not wholly a decimal number gives 0 and an empty
// model, as a failed read of the line did; the model name is taken whole.
statusArguments_t parseStatusArguments(const std::vector<std::wstring>& arguments);
