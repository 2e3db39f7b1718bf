#pragma once
// The exceptions of builds and of the commands around them, thrown by value.

#include <string>
#include <utility>

// A failed build; the text is what the user is shown.
class slicingError_ex {
 public:
  explicit slicingError_ex(std::wstring text) : text(std::move(text)) {}
  std::wstring text;
};

// A build stopped by its cancel event.
class slicingCancelled_ex {};

// Sending a ZS file to a machine failed.
class zsSendError_ex {
 public:
  explicit zsSendError_ex(std::wstring text) : text(std::move(text)) {}
  std::wstring text;
};

// The slicing server could not start.
class startupError_ex {
 public:
  explicit startupError_ex(std::wstring text) : text(std::move(text)) {}
  std::wstring text;
};

// The old-job converter saw its abort event.
class threadAbortEx_t {};

// The old-job converter failed.
class threadErrorEx_t {
 public:
  explicit threadErrorEx_t(std::wstring text) : text(std::move(text)) {}
  std::wstring text;
};
