#pragma once
// The progress lines qvSend prints while a job is uploaded and built.

#include <cstdint>
#include <string>

// "Upload 45%".
std::string uploadProgressLine(int percent);

// What the machine's status says of the running model.
struct buildProgress_t {
  int currentLayer = 0;
  int firstLayer = 0;
  int lastLayer = 0;
  int percentDone = 0;
  int secondsLeft = 0;
  bool operator==(const buildProgress_t&) const = default;
};

// "Layer 3 of 10, 30%, 00:05:00 left"; layers counted from the job's first layer.
std::string buildProgressLine(const buildProgress_t& progress);
