#pragma once
// A socket thread's fatal failure: thrown where its set-up fails, shown once it has ended.

#include <functional>
#include <string>

// Shows a listener's fatal failure (caption, text). Without one, the text goes to stderr.
using socketFailureReporter_t = std::function<void(const std::wstring&, const std::wstring&)>;
void setSocketFailureReporter(socketFailureReporter_t reporter);

// The call that failed and its error number.
struct socketFailure_t {
  std::wstring text;
  int error;
};

// Throws the failure with errno as it stands.
[[noreturn]] void failSocket(const wchar_t* text);

// Shows the failure with the reporter, telling that the program cannot work on.
void reportSocketFailure(const socketFailure_t& failure);
