/*
 * Serves one emulated machine over TCP from a thread of its own. Each round of run() moves the
 * machine's time on, reads new fault lines, accepts and reads the host's connection and sends the
 * replies that are due. Bytes collect in gathered_, whole messages pass through takeMessage() to
 * the machine, and its answers wait in replies_ until their time. mutex_ guards this state against
 * the public calls, which may come from other threads. The machine outlives its connections:
 * closing one clears only the bytes and replies that belong to it.
 */
#include "printerEmulator.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>

namespace {

// Counts from an arbitrary moment, so only differences between two readings mean anything.
uint64_t steadyMs() {
  return static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                   std::chrono::steady_clock::now().time_since_epoch())
                                   .count());
}

// The number is stored low byte first: bytes 44 and 1 give 44 + 256 = 300. -1 marks a message that
// is no block or whose first byte is too small to cover the number.
int blockNumberOf(const uint8_t* message) {
  if (message[0] < 3 || message[1] != 113) return -1;
  return message[2] | message[3] << 8;
}

std::string peerText(const sockaddr_in& peer) {
  char text[INET_ADDRSTRLEN] = {};
  inet_ntop(AF_INET, &peer.sin_addr, text, sizeof text);
  return std::string(text) + ":" + std::to_string(ntohs(peer.sin_port));
}

}  // namespace

// The machine's time begins at 0 here, and nowMs() subtracts startTick_ to stay on the same scale.
printerEmulator_t::printerEmulator_t(emulatorOptions_t options)
    : options_(std::move(options)), startTick_(steadyMs()), machine_(options_.machine, 0) {}

printerEmulator_t::~printerEmulator_t() { stop(); }

uint64_t printerEmulator_t::nowMs() const { return steadyMs() - startTick_; }

// Everything that can fail comes before the thread is started, so a false return leaves no thread
// and no listening socket.
bool printerEmulator_t::start(std::string* problem) {
  auto fail = [&](const std::string& why) {
    if (problem) *problem = why;
    if (listener_ >= 0) ::close(listener_);
    listener_ = -1;
    return false;
  };
  if (!options_.logPath.empty() && !log_.open(options_.logPath)) {
    return fail("cannot open the log file " + options_.logPath);
  }
  std::vector<emulatorFault_t> faults;
  // All lines are parsed before a socket is opened, so one bad line prevents the start as a whole.
  // They are applied further down.
  for (const std::string& line : options_.faults) {
    std::string why;
    std::optional<emulatorFault_t> fault = parseFault(line, &why);
    if (!fault) return fail(why);
    faults.push_back(*fault);
  }
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(options_.port));
  // The cast above keeps only 16 bits and would turn 65536 into 0, so the range is tested on the
  // original number.
  if (options_.port < 0 || options_.port > 65535 ||
      inet_pton(AF_INET, options_.address.c_str(), &address.sin_addr) != 1) {
    return fail("bad address " + options_.address + ":" + std::to_string(options_.port));
  }
  // Non-blocking, so that accept4() returns at once if a waiting connection has vanished since
  // poll() reported it.
  listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (listener_ < 0) return fail(std::string("socket: ") + std::strerror(errno));
  // Lets a restarted emulator bind its port again while old connections on it are still in
  // TIME_WAIT.
  const int one = 1;
  ::setsockopt(listener_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  if (::bind(listener_, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
      ::listen(listener_, 4) != 0) {
    return fail("cannot listen on " + options_.address + ":" + std::to_string(options_.port) +
                ": " + std::strerror(errno));
  }
  // With port 0 the system chose the number, so it is read back from the socket.
  socklen_t size = sizeof address;
  ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &size);
  port_ = ntohs(address.sin_port);
  log_.note("emulator listening on " + options_.address + ":" + std::to_string(port_) +
            ", machine " + std::to_string(options_.machine.machineNumber) + ", firmware " +
            std::to_string(options_.machine.firmware));
  // The thread does not run yet, so these go in without the lock, at the machine's time 0.
  for (size_t i = 0; i < faults.size(); ++i) applyParsedFault(faults[i], options_.faults[i], 0);
  thread_ = std::thread([this] { run(); });
  return true;
}

// The thread is joined before the mutex is taken, because it needs the mutex to finish its round
// and would otherwise never end. A second call finds nothing left to close.
void printerEmulator_t::stop() {
  stopping_ = true;
  if (thread_.joinable()) thread_.join();
  std::lock_guard<std::mutex> guard(mutex_);
  if (connection_ >= 0) closeConnection("emulator stopped");
  if (listener_ >= 0) ::close(listener_);
  listener_ = -1;
}

bool printerEmulator_t::applyFault(const std::string& line, std::string* problem) {
  std::optional<emulatorFault_t> fault = parseFault(line, problem);
  if (!fault) return false;
  std::lock_guard<std::mutex> guard(mutex_);
  applyParsedFault(*fault, line, nowMs());
  return true;
}

// Once the thread runs, the caller must hold mutex_. A fault either acts on the machine at once or
// sets a field that a later step of the loop looks at.
void printerEmulator_t::applyParsedFault(const emulatorFault_t& fault, const std::string& line,
                                         uint64_t now) {
  log_.note("fault: " + line);
  using kind = emulatorFault_t::kind_t;
  switch (fault.kind) {
    case kind::answer:
      machine_.forceAnswer(fault.answer);
      break;
    case kind::silent:
      // With a block number the fault waits in blockTriggers_ for takeMessage(). Without one the
      // silence starts now: 1.5 seconds at time 4000 last until 5500.
      if (fault.blockNumber >= 0) {
        blockTriggers_.push_back(fault);
      } else {
        silentUntilMs_ = now + static_cast<uint64_t>(fault.seconds * 1000.0);
      }
      break;
    case kind::drop:
      if (fault.blockNumber >= 0) {
        blockTriggers_.push_back(fault);
      } else {
        // Only noted here; run() closes the connection itself, in the same round when the line
        // came from the control file.
        dropRequested_ = true;
      }
      break;
    case kind::delay:
      // Holds until another delay fault changes it. Replies already waiting keep their time.
      delayMs_ = fault.delayMs;
      break;
    case kind::error:
      machine_.raiseError(fault.code, fault.text, now);
      break;
    case kind::errorOnCommand:
      machine_.raiseErrorOnCommand(fault.command, fault.code, fault.text);
      break;
    case kind::refuseCommand:
      machine_.refuseCommand(fault.command);
      break;
    case kind::door:
      machine_.setDoor(fault.doorOpen, now);
      break;
    case kind::mode:
      machine_.setMode(fault.mode);
      break;
    case kind::lostModel:
      machine_.announceLostModel(fault.text, fault.layer, fault.heightNm);
      break;
    case kind::outOfStep:
      outOfStep_ = true;
      break;
    case kind::modelEnd:
      machine_.endModelBeforeItsFile(now);
      break;
    case kind::noUsage:
      usageWithheld_ = fault.usageWithheld;
      break;
    case kind::parameter:
      machine_.setParameterWord(fault.word, fault.value);
      break;
  }
}

void printerEmulator_t::run() {
  while (!stopping_) {
    // The wait below ends after 10 ms even without traffic, because the machine's time, the
    // control file and delayed replies must move on by themselves.
    pollfd entries[2] = {{listener_, POLLIN, 0}, {-1, POLLIN, 0}};
    {
      // Only the descriptor is copied under the lock. The wait runs without it, so public calls
      // are not held up by an idle loop.
      std::lock_guard<std::mutex> guard(mutex_);
      entries[1].fd = connection_;
    }
    ::poll(entries, entries[1].fd >= 0 ? 2 : 1, 10);
    std::lock_guard<std::mutex> guard(mutex_);
    const uint64_t now = nowMs();
    // Brought up to the present first, so that faults and messages of this round meet the machine
    // in its current state.
    machine_.advance(now);
    readControlFile();
    if (dropRequested_) {
      dropRequested_ = false;
      if (connection_ >= 0) closeConnection("connection dropped by fault");
    }
    if (entries[0].revents & POLLIN) acceptConnection(now);
    // Called without looking at poll's result, because an unfinished message must also be given up
    // when no more bytes come. The socket does not block, so an empty read costs nothing.
    if (connection_ >= 0) readConnection(now);
    sendDueReplies(now);
  }
}

void printerEmulator_t::acceptConnection(uint64_t now) {
  sockaddr_in peer{};
  socklen_t size = sizeof peer;
  const int handle =
      ::accept4(listener_, reinterpret_cast<sockaddr*>(&peer), &size, SOCK_NONBLOCK | SOCK_CLOEXEC);
  if (handle < 0) return;
  // A newer host wins. The old connection is closed before its handle is overwritten, and its
  // unsent replies go with it.
  if (connection_ >= 0) closeConnection("connection replaced by a newer one");
  // Sends small replies at once instead of letting TCP hold them back to join them with later
  // ones.
  const int one = 1;
  ::setsockopt(handle, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  connection_ = handle;
  ++accepted_;
  lastByteMs_ = now;
  log_.note("connection from " + peerText(peer));
}

void printerEmulator_t::closeConnection(const std::string& why) {
  ::close(connection_);
  connection_ = -1;
  // A half message or a waiting reply left here would run into the next connection.
  gathered_.clear();
  replies_.clear();
  log_.note(why);
}

void printerEmulator_t::readConnection(uint64_t now) {
  uint8_t bytes[1024];
  for (;;) {
    const ssize_t got = ::recv(connection_, bytes, sizeof bytes, 0);
    if (got > 0) {
      gathered_.insert(gathered_.end(), bytes, bytes + got);
      lastByteMs_ = now;
      continue;
    }
    // Nothing more to read for now; after an interruption the next round goes on. A result of 0,
    // the orderly end of the connection, and other errors fall through to the close.
    if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) break;
    if (!gathered_.empty()) {
      log_.message(logDirection_t::fromHost, gathered_.data(), gathered_.size(),
                   "refused: message cut short by the end of the connection");
    }
    closeConnection("connection closed by the host");
    return;
  }
  size_t at = 0;
  // With 150 bytes gathered, two messages of 64 are taken and 22 bytes stay for later. The
  // connection is tested first because takeMessage() may close it, which empties gathered_ and
  // would make the subtraction wrap round to a huge size.
  while (connection_ >= 0 && gathered_.size() - at >= static_cast<size_t>(machineMessageSize)) {
    takeMessage(gathered_.data() + at, now);
    at += machineMessageSize;
  }
  if (connection_ < 0) return;
  gathered_.erase(gathered_.begin(), gathered_.begin() + static_cast<std::ptrdiff_t>(at));
  // A fragment that has not grown for shortMessageMs is logged and dropped, so that the next
  // message starts at its own first byte.
  if (!gathered_.empty() && now - lastByteMs_ >= static_cast<uint64_t>(shortMessageMs)) {
    log_.message(logDirection_t::fromHost, gathered_.data(), gathered_.size(),
                 "refused: message of " + std::to_string(gathered_.size()) + " bytes");
    gathered_.clear();
  }
}

// The order decides what the machine notices: block triggers come first, then silence, then the
// withheld usage record. A message stopped by one of these never reaches machine_.handle() and so
// changes nothing in the job.
void printerEmulator_t::takeMessage(const uint8_t* bytes, uint64_t now) {
  const int block = blockNumberOf(bytes);
  bool dropAfter = false;
  for (auto it = blockTriggers_.begin(); block >= 0 && it != blockTriggers_.end(); ++it) {
    if (it->blockNumber != block) continue;
    // Copied because erase() destroys the original. Erasing also invalidates the iterator, so the
    // loop must end after one trigger; two triggers for block 5 act on its first and second
    // arrival.
    const emulatorFault_t trigger = *it;
    blockTriggers_.erase(it);
    // The silence test further down then covers this very block too.
    if (trigger.kind == emulatorFault_t::kind_t::silent) {
      silentUntilMs_ = now + static_cast<uint64_t>(trigger.seconds * 1000.0);
      log_.note("fault: silent from block " + std::to_string(block));
    } else if (trigger.afterBlock) {
      dropAfter = true;
    } else {
      log_.message(logDirection_t::fromHost, bytes, machineMessageSize,
                   "block " + std::to_string(block) + ": not taken, connection dropped");
      closeConnection("connection dropped before block " + std::to_string(block));
      return;
    }
    break;
  }
  if (now < silentUntilMs_) {
    log_.message(logDirection_t::fromHost, bytes, machineMessageSize, "no answer: silent");
    return;
  }
  if (usageWithheld_ && bytes[0] > 0 && bytes[1] == 12) {
    log_.message(logDirection_t::fromHost, bytes, machineMessageSize, "no answer: usage record withheld");
    return;
  }
  handledMessage_t handled = machine_.handle(bytes, machineMessageSize, now);
  log_.message(logDirection_t::fromHost, bytes, machineMessageSize, handled.what);
  // The machine has handled the block by now; only its reply is discarded.
  if (dropAfter) {
    closeConnection("connection dropped after block " + std::to_string(block));
    return;
  }
  // The flag waits for a message of type 1 or 19 that gets a reply, and is used up by it. Only the
  // type byte is exchanged, the rest of the reply stays as the machine made it.
  if (outOfStep_ && handled.reply && (bytes[1] == 1 || bytes[1] == 19)) {
    outOfStep_ = false;
    uint8_t& type = handled.reply->bytes[0];
    type = type == machineReply::status ? machineReply::extendedStatus : machineReply::status;
    handled.reply->what += ", out of step: sent as the other kind of status";
  }
  if (handled.reply) {
    // Each reply gets its own time when it is queued: at 5000 with a delay of 200 it is due at
    // 5200.
    replies_.push_back({now + static_cast<uint64_t>(delayMs_), *handled.reply});
  }
}

void printerEmulator_t::sendDueReplies(uint64_t now) {
  // Only the front is looked at, so replies keep their order. If the delay is lowered in between,
  // a reply due at 5010 still waits behind one due at 5200.
  while (connection_ >= 0 && !replies_.empty() && replies_.front().dueMs <= now) {
    const machineReply_t reply = replies_.front().reply;
    replies_.pop_front();
    // Logged before it is sent, so the line is in the log by the time the host can react to the
    // reply.
    log_.message(logDirection_t::toHost, reply.bytes.data(), reply.bytes.size(), reply.what);
    size_t done = 0;
    while (done < reply.bytes.size()) {
      // MSG_NOSIGNAL turns a broken connection into an error here instead of a SIGPIPE that would
      // end the process. A send may take only part of the reply, hence the loop.
      const ssize_t sent =
          ::send(connection_, reply.bytes.data() + done, reply.bytes.size() - done, MSG_NOSIGNAL);
      if (sent > 0) {
        done += static_cast<size_t>(sent);
        continue;
      }
      if (sent < 0 && errno == EINTR) continue;
      if (sent < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
        // The send buffer is full: wait up to a second for room, then give the connection up. The
        // mutex is held meanwhile, so the public calls wait too.
        pollfd entry{connection_, POLLOUT, 0};
        if (::poll(&entry, 1, 1000) > 0) continue;
      }
      closeConnection("connection lost while sending");
      return;
    }
  }
}

// Takes at most 4096 new bytes a round, from where the last read ended; a longer addition is
// finished in the rounds that follow.
void printerEmulator_t::readControlFile() {
  if (options_.controlPath.empty()) return;
  struct stat info {};
  if (::stat(options_.controlPath.c_str(), &info) != 0) return;
  const size_t size = static_cast<size_t>(info.st_size);
  // A file shorter than what was already read has been emptied or rewritten, so it is read from
  // the top and the unfinished line is forgotten.
  if (size < controlOffset_) {
    controlOffset_ = 0;
    controlPartial_.clear();
  }
  if (size == controlOffset_) return;
  const int handle = ::open(options_.controlPath.c_str(), O_RDONLY | O_CLOEXEC);
  if (handle < 0) return;
  char bytes[4096];
  const ssize_t got = ::pread(handle, bytes, std::min(sizeof bytes, size - controlOffset_),
                              static_cast<off_t>(controlOffset_));
  ::close(handle);
  if (got <= 0) return;
  controlOffset_ += static_cast<size_t>(got);
  controlPartial_.append(bytes, static_cast<size_t>(got));
  // Only lines with their newline are applied. After "drop\nsil" the first is used and "sil" stays
  // in controlPartial_ until its rest arrives.
  for (size_t end; (end = controlPartial_.find('\n')) != std::string::npos;) {
    std::string line = controlPartial_.substr(0, end);
    controlPartial_.erase(0, end + 1);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    // Blank lines are skipped, and so are comments, which need their # in the first column.
    if (line.find_first_not_of(" \t") == std::string::npos || line[0] == '#') continue;
    std::string why;
    std::optional<emulatorFault_t> fault = parseFault(line, &why);
    if (fault) {
      applyParsedFault(*fault, line, nowMs());
    } else {
      // No caller waits for an answer here, so a bad line is reported in the log alone and the
      // lines after it still count.
      log_.note(why);
    }
  }
}

// The loop's last round may lie some milliseconds back, so the machine is moved on first and the
// answer fits the moment of the call.
machineJobState_t printerEmulator_t::jobState() {
  std::lock_guard<std::mutex> guard(mutex_);
  machine_.advance(nowMs());
  return machine_.jobState();
}

machineMessageBlock_t printerEmulator_t::statusRecord() {
  std::lock_guard<std::mutex> guard(mutex_);
  machine_.advance(nowMs());
  return machine_.statusRecord();
}

// Returned as it stands, without moving the machine's time on.
parameterWords_t printerEmulator_t::parameterMemory() {
  std::lock_guard<std::mutex> guard(mutex_);
  return machine_.parameterMemory();
}

bool printerEmulator_t::hasConnection() {
  std::lock_guard<std::mutex> guard(mutex_);
  return connection_ >= 0;
}

// Counts replaced, dropped and closed connections too, so a rise between two calls shows that a
// host connected anew.
int printerEmulator_t::connectionsAccepted() {
  std::lock_guard<std::mutex> guard(mutex_);
  return accepted_;
}
