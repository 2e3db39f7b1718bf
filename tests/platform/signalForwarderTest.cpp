#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include "messageTarget.h"
#include "signalForwarder.h"

using namespace qvplatform;

namespace {

// In a child of its own, since a signal sent to the process reaches any thread that does not
// block it, and the test program's other threads do not.
int forwardInChild() {
  const std::map<int, windowMessage_t> messages = {
      {SIGUSR1, {WM_USER + 1, 7, 0}},
      {SIGTERM, {WM_USER + 2, 0, -1}},
  };
  signalForwarder_t::blockSignals(messages);
  messageQueue_t queue;
  signalForwarder_t forwarder(queue, messages);
  if (!forwarder.isForwarding()) return 1;
  kill(getpid(), SIGUSR1);
  windowMessage_t got;
  if (!queue.waitFor(got, 5000) || got.message != WM_USER + 1 || got.wParam != 7) return 2;
  kill(getpid(), SIGTERM);
  if (!queue.waitFor(got, 5000) || got.message != WM_USER + 2 || got.lParam != -1) return 3;
  return 0;
}

}  // namespace

TEST(SignalForwarder, EachSignalBecomesItsMessageInTheLoop) {
  pid_t child = fork();
  if (child == 0) _exit(forwardInChild());
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status)) << "the signal was not caught";
  EXPECT_EQ(WEXITSTATUS(status), 0);
}
