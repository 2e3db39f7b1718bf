/*
 * Drives a non-blocking IPv4 socket from connecting to connected to closed. open only begins the
 * connect; later calls go through checkConnect, which asks the socket how it went. Failures after
 * that lead to end, which closes the handle, drops gathered bytes and sets ended_, and reads and
 * writes then return false until open succeeds again. Received bytes collect in gathered_, and
 * readReply cuts whole messages off its front.
 */
#include "tcpTransport.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <optional>

#include "hostAddress.h"

tcpTransport_t::~tcpTransport_t() { close(); }

bool tcpTransport_t::open(const std::wstring& host, int32_t port) {
  close();
  // close keeps ended_ as it was, so a new attempt has to clear it here.
  ended_ = false;
  const std::optional<std::string> address = resolveHostAddress(host);
  sockaddr_in peer{};
  peer.sin_family = AF_INET;
  peer.sin_port = htons(static_cast<uint16_t>(port));
  // The port is checked at its full width, because the cast above wraps: 65537 would become port
  // 1.
  if (!address || port <= 0 || port > 65535 ||
      inet_pton(AF_INET, address->c_str(), &peer.sin_addr) != 1) {
    ended_ = true;
    return false;
  }
  handle_ = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (handle_ < 0) {
    ended_ = true;
    return false;
  }
  // Sends small messages at once instead of holding them back until earlier data is acknowledged.
  const int one = 1;
  ::setsockopt(handle_, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  if (::connect(handle_, reinterpret_cast<const sockaddr*>(&peer), sizeof peer) == 0) {
    state_ = state_t::connected;
  } else if (errno == EINPROGRESS) {
    state_ = state_t::connecting;
  } else {
    // A connect that fails at once still returns true; the caller learns of it from hasEnded.
    end();
  }
  return true;
}

void tcpTransport_t::checkConnect(int waitMilliseconds) {
  if (state_ != state_t::connecting) return;
  pollfd entry{handle_, POLLOUT, 0};
  // No outcome yet, or the poll was interrupted: the state stays connecting and the next call asks
  // again.
  if (::poll(&entry, 1, waitMilliseconds) <= 0) return;
  // Writable only means that the connect is over; SO_ERROR tells whether it succeeded.
  int error = 0;
  socklen_t size = sizeof error;
  if (::getsockopt(handle_, SOL_SOCKET, SO_ERROR, &error, &size) != 0 || error != 0) {
    end();
    return;
  }
  state_ = state_t::connected;
}

bool tcpTransport_t::waitConnected(uint32_t milliseconds) {
  checkConnect(static_cast<int>(milliseconds));
  return isConnected();
}

bool tcpTransport_t::isConnected() {
  checkConnect(0);
  return state_ == state_t::connected && !ended_;
}

void tcpTransport_t::end() {
  ended_ = true;
  if (handle_ >= 0) ::close(handle_);
  handle_ = -1;
  state_ = state_t::closed;
  gathered_.clear();
}

// A close the caller asked for does not count as the connection ending, but an end that came
// before it stays visible.
void tcpTransport_t::close() {
  const bool wasEnded = ended_;
  end();
  ended_ = wasEnded;
}

bool tcpTransport_t::writeMessage(const machineMessageBlock_t& block) {
  if (!isConnected()) return false;
  size_t done = 0;
  while (done < block.size()) {
    // Without MSG_NOSIGNAL, writing to a connection the peer closed would raise SIGPIPE, which by
    // default ends the process.
    const ssize_t sent = ::send(handle_, block.data() + done, block.size() - done, MSG_NOSIGNAL);
    if (sent > 0) {
      // The socket may take only part: after 40 of 64 bytes, the next send starts at offset 40
      // with 24 left.
      done += static_cast<size_t>(sent);
      continue;
    }
    if (sent < 0 && errno == EINTR) continue;
    if (sent < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      // A full send buffer on a 64-byte message means the peer stopped reading; give it
      // the time of one reply before calling the connection dead.
      pollfd entry{handle_, POLLOUT, 0};
      if (::poll(&entry, 1, 5000) > 0) continue;
    }
    // Part of the message may be out already, and a later one would then start in the middle of a
    // block, so the connection is given up.
    end();
    return false;
  }
  return true;
}

bool tcpTransport_t::readReply(std::vector<uint8_t>& reply, uint32_t milliseconds) {
  using clock = std::chrono::steady_clock;
  // Fixed once, so that bytes trickling in do not extend the wait.
  const clock::time_point deadline = clock::now() + std::chrono::milliseconds(milliseconds);
  if (!isConnected()) return false;
  for (;;) {
    // Looked at before the socket: 150 bytes received at once give this reply, another on the next
    // call, and 22 bytes that wait for the rest.
    if (gathered_.size() >= static_cast<size_t>(machineMessageSize)) {
      reply.assign(gathered_.begin(), gathered_.begin() + machineMessageSize);
      gathered_.erase(gathered_.begin(), gathered_.begin() + machineMessageSize);
      return true;
    }
    uint8_t bytes[machineMessageSize * 4];
    const ssize_t got = ::recv(handle_, bytes, sizeof bytes, 0);
    if (got > 0) {
      gathered_.insert(gathered_.end(), bytes, bytes + got);
      continue;
    }
    if (got == 0 || (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)) {
      end();
      return false;
    }
    // Rounded up: a short wait cut to 0 ms would never sleep, and the caller's loop would spin.
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - clock::now()).count();
    // Bytes of an unfinished reply stay in gathered_ for the next call.
    if (left <= 0) return false;
    pollfd entries[2] = {{handle_, POLLIN, 0}, {wakeHandle_, POLLIN, 0}};
    const int ready = ::poll(entries, wakeHandle_ >= 0 ? 2 : 1, static_cast<int>(left));
    if (ready < 0 && errno != EINTR) {
      end();
      return false;
    }
    if (ready > 0 && wakeHandle_ >= 0 && (entries[1].revents & POLLIN) != 0) {
      uint64_t wakes = 0;  // one read takes every wake an eventfd counted
      (void)!::read(wakeHandle_, &wakes, sizeof wakes);
      // A reply that came together with the wake is still taken.
      if (!(entries[0].revents & POLLIN)) return false;
    }
  }
}
