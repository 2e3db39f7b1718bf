/*
 * Carries a socket failure from the throw to the user: failSocket packs the text with errno, and
 * reportSocketFailure builds the message for the reporter or stderr.
 */
#include "socketFailure.h"

#include <cerrno>
#include <iostream>
#include <mutex>

#include "systemInfo.h"
#include "textEncoding.h"

namespace {

std::mutex g_reporterMutex;
socketFailureReporter_t g_reporter;

}  // namespace

void setSocketFailureReporter(socketFailureReporter_t reporter) {
  std::lock_guard lock(g_reporterMutex);
  g_reporter = std::move(reporter);
}

void failSocket(const wchar_t* text) { throw socketFailure_t{text, errno}; }

void reportSocketFailure(const socketFailure_t& failure) {
  // Clean-up since the throw may have changed errno, so the failure's own number is put back
  // before the error text is fetched.
  errno = failure.error;
  const std::wstring caption = L"3D Printer TCP/IP Sockets Manager";
  const std::wstring text = L"Sockets failed: " + failure.text + L"\n" + L"Last error is: " +
                            getLastErrorText() + L"\n" +
                            L"program is non-functional. Please call technical support.";
  socketFailureReporter_t reporter;
  {
    std::lock_guard lock(g_reporterMutex);
    // Calling a copy outside the mutex lets a reporter set another reporter without deadlock.
    reporter = g_reporter;
  }
  if (reporter) {
    reporter(caption, text);
  } else {
    std::cerr << qvplatform::utf8FromWide(caption) << ": " << qvplatform::utf8FromWide(text)
              << std::endl;
  }
}
