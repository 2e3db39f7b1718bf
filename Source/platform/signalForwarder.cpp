/*
 * Turns blocked process signals into posted messages. blockSignals() has to run first, so that the
 * signals stay pending for the descriptor instead of taking their default action. The constructor
 * then opens a signal descriptor and a stop event and starts a thread that waits on both; the
 * destructor writes the event, joins the thread and only then closes the descriptors it was using.
 */
#include "signalForwarder.h"

#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <sys/signalfd.h>
#include <unistd.h>

namespace qvplatform {

namespace {

sigset_t setOf(const std::map<int, windowMessage_t>& messages) {
  sigset_t set;
  sigemptyset(&set);
  for (const auto& entry : messages) sigaddset(&set, entry.first);
  return set;
}

}  // namespace

void signalForwarder_t::blockSignals(const std::map<int, windowMessage_t>& messages) {
  sigset_t set = setOf(messages);
  pthread_sigmask(SIG_BLOCK, &set, nullptr);
}

signalForwarder_t::signalForwarder_t(messageTarget_t& target,
                                     std::map<int, windowMessage_t> messages)
    : target(target), messages(std::move(messages)) {
  // Built from the member, since the parameter of the same name has been moved from.
  sigset_t set = setOf(this->messages);
  signalFd = signalfd(-1, &set, SFD_CLOEXEC | SFD_NONBLOCK);
  stopFd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (signalFd < 0 || stopFd < 0) {
    if (signalFd >= 0) close(signalFd);
    if (stopFd >= 0) close(stopFd);
    signalFd = stopFd = -1;
    return;
  }
  thread = std::thread([this] { run(); });
}

signalForwarder_t::~signalForwarder_t() {
  if (thread.joinable()) {
    const uint64_t one = 1;
    (void)!write(stopFd, &one, sizeof one);
    thread.join();
  }
  if (signalFd >= 0) close(signalFd);
  if (stopFd >= 0) close(stopFd);
}

void signalForwarder_t::run() {
  for (;;) {
    pollfd waits[2] = {{signalFd, POLLIN, 0}, {stopFd, POLLIN, 0}};
    if (poll(waits, 2, -1) < 0) continue;
    // Checked before the signals, so those still unread once a stop is requested are not posted.
    if (waits[1].revents != 0) return;
    signalfd_siginfo info;
    while (read(signalFd, &info, sizeof info) == static_cast<ssize_t>(sizeof info)) {
      auto found = messages.find(static_cast<int>(info.ssi_signo));
      if (found != messages.end())
        target.post(found->second.message, found->second.wParam, found->second.lParam);
    }
  }
}

}  // namespace qvplatform
