/*
 * Plays a USB printer over a local socket pair, so that the host's device code runs against real
 * reads, writes and disconnects. The opener hands one end to the host as a link when the path
 * matches the plugged-in one, and a server thread reads frames from the other end and answers
 * them. Replies come from an emulated machine if settings were given, otherwise from a small fixed
 * table. One lock guards the connection, the switches and the records that tests read. The rest
 * supplies a device that collects its events, a manager that hands over reconnected devices, and
 * job blocks to send.
 */
#include "fakeUsbPrinter.h"

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "sharedNames.h"
#include "textEncoding.h"

namespace qvtest {

namespace {

constexpr uint8_t blockCommand = 113;

std::wstring systemError() { return qvplatform::wideFromUtf8(std::strerror(errno)); }

// A steady clock, so the emulated machine never sees time run backwards when the system clock is
// changed.
uint64_t millisecondsNow() {
  return static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                   std::chrono::steady_clock::now().time_since_epoch())
                                   .count());
}

}  // namespace

socketLink_t::~socketLink_t() { close(fd); }

bool socketLink_t::writeFrame(const std::vector<uint8_t>& frame) {
  // MSG_NOSIGNAL turns a write to a closed peer into an error return. Without it, SIGPIPE would
  // end the test program.
  const ssize_t sent = send(fd, frame.data(), frame.size(), MSG_NOSIGNAL);
  if (sent < 0) problem = systemError();
  return sent == static_cast<ssize_t>(frame.size());
}

// Nothing has to be queued in advance: the socket holds incoming frames until pollRead fetches
// them.
bool socketLink_t::startRead(size_t) { return fd >= 0; }

usbLink_t::readState_t socketLink_t::pollRead(std::vector<uint8_t>& frame,
                                              uint32_t milliseconds) {
  pollfd watched{fd, POLLIN, 0};
  const int ready = poll(&watched, 1, static_cast<int>(milliseconds));
  // Running out of time is not a failure; the caller may poll again.
  if (ready == 0) return readState_t::pending;
  uint8_t bytes[256];
  const ssize_t got = ready > 0 ? recv(fd, bytes, sizeof bytes, MSG_DONTWAIT) : -1;
  // Zero bytes mean that the other end was closed, which is how unplugging reaches the host. A
  // failed poll takes the same path as a failed receive, with errno naming the reason.
  if (got <= 0) {
    problem = got == 0 ? L"The printer went away" : systemError();
    return readState_t::failed;
  }
  frame.assign(bytes, bytes + got);
  return readState_t::done;
}

fakeUsbPrinter_t::fakeUsbPrinter_t(bool hid, int32_t machineNumber)
    : hid(hid), machineNumber(machineNumber), server([this] { serve(); }) {}

fakeUsbPrinter_t::fakeUsbPrinter_t(bool hid, const machineSettings_t& settings)
    : hid(hid),
      machineNumber(settings.machineNumber),
      machine(std::make_unique<emulatedMachine_t>(settings, millisecondsNow())),
      server([this] { serve(); }) {}

fakeUsbPrinter_t::~fakeUsbPrinter_t() {
  {
    // The lock is released before the join because the server thread needs it to see the flag. The
    // connection is closed only after that thread has ended.
    std::lock_guard<std::mutex> guard(lock);
    stopping = true;
  }
  server.join();
  closeConnection();
}

void fakeUsbPrinter_t::plugIn(const std::wstring& newPath) {
  std::lock_guard<std::mutex> guard(lock);
  path = newPath;
}

void fakeUsbPrinter_t::unplug() {
  std::lock_guard<std::mutex> guard(lock);
  // With an empty path the opener refuses every entry until plugIn sets a new one.
  path.clear();
  if (connection >= 0) close(connection);
  connection = -1;
}

void fakeUsbPrinter_t::closeConnection() {
  std::lock_guard<std::mutex> guard(lock);
  if (connection >= 0) close(connection);
  connection = -1;
}

usbLinkOpener_t fakeUsbPrinter_t::opener() {
  // The opener keeps a pointer to this printer, so the printer must outlive it.
  return [this](const usbDeviceEntry_t& entry, bool, std::wstring&) -> std::unique_ptr<usbLink_t> {
    std::lock_guard<std::mutex> guard(lock);
    if (path.empty() || entry.path != path) return nullptr;
    int ends[2];
    // SOCK_SEQPACKET keeps message boundaries, so one send arrives as one frame, as a USB report
    // does. A byte stream could join or split them.
    if (socketpair(AF_UNIX, SOCK_SEQPACKET, 0, ends) != 0) return nullptr;
    // A new link replaces the old one, whose host end then reads as closed. The link owns ends[0]
    // and closes it in its destructor.
    if (connection >= 0) close(connection);
    connection = ends[1];
    return std::make_unique<socketLink_t>(ends[0]);
  };
}

void fakeUsbPrinter_t::setSilent(bool quiet) {
  std::lock_guard<std::mutex> guard(lock);
  silent = quiet;
}

machineJobState_t fakeUsbPrinter_t::machineJob() const {
  std::lock_guard<std::mutex> guard(lock);
  return machine ? machine->jobState() : machineJobState_t();
}

void fakeUsbPrinter_t::dropNextReplyTo(uint8_t command) {
  std::lock_guard<std::mutex> guard(lock);
  // Works once: the next message with this code is still carried out and recorded, but its reply
  // is withheld.
  droppedCommand = command;
}

jobBlocks_t fakeUsbPrinter_t::blocks() const {
  std::lock_guard<std::mutex> guard(lock);
  return received;
}

std::vector<uint8_t> fakeUsbPrinter_t::commands() const {
  std::lock_guard<std::mutex> guard(lock);
  return commandCodes;
}

int fakeUsbPrinter_t::framingErrors() const {
  std::lock_guard<std::mutex> guard(lock);
  return badFrames;
}

void fakeUsbPrinter_t::serve() {
  // A HID frame has a zero byte in front of the 64-byte message, which makes 65.
  const size_t frameSize = hid ? 65 : 64;
  const size_t offset = hid ? 1 : 0;
  for (;;) {
    int fd;
    {
      std::lock_guard<std::mutex> guard(lock);
      if (stopping) return;
      fd = connection;
    }
    if (fd < 0) {
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
      continue;
    }
    pollfd watched{fd, POLLIN, 0};
    // Polls without the lock so that tests can unplug or change settings meanwhile, and for 10 ms
    // at most so that a stop or a new connection is soon noticed.
    if (poll(&watched, 1, 10) <= 0) continue;
    uint8_t frame[256];
    std::lock_guard<std::mutex> guard(lock);
    // The connection may have been replaced or closed while the poll waited.
    if (fd != connection) continue;
    // A closed descriptor's number can be given to a new connection, which then passes the check
    // above with nothing to read. MSG_DONTWAIT keeps that from blocking while the lock is held.
    const ssize_t got = recv(fd, frame, sizeof frame, MSG_DONTWAIT);
    if (got <= 0) {
      // EAGAIN only means that nothing has arrived yet; anything else ends the connection.
      if (got == 0 || errno != EAGAIN) {
        close(connection);
        connection = -1;
      }
      continue;
    }
    if (static_cast<size_t>(got) != frameSize || (hid && frame[0] != 0)) {
      ++badFrames;
      continue;
    }
    answer(frame + offset);
  }
}

// Called with the lock held.
void fakeUsbPrinter_t::answer(const uint8_t* message) {
  // Recorded before the reply is decided, so commands() also lists messages left unanswered.
  commandCodes.push_back(message[1]);
  std::vector<uint8_t> reply;
  if (machine) {
    const uint64_t now = millisecondsNow();
    // The machine is brought up to the present before it sees the message, so its reply reflects
    // the time that has passed.
    machine->advance(now);
    const handledMessage_t handled = machine->handle(message, machineMessageSize, now);
    if (handled.reply) reply.assign(handled.reply->bytes.begin(), handled.reply->bytes.end());
  } else {
    reply = answerByHand(message);
  }
  if (droppedCommand == message[1]) {
    droppedCommand = -1;
    return;
  }
  if (silent || reply.empty()) return;
  std::vector<uint8_t> frame(hid ? 1 : 0, 0);
  frame.insert(frame.end(), reply.begin(), reply.end());
  send(connection, frame.data(), frame.size(), MSG_NOSIGNAL);
}

std::vector<uint8_t> fakeUsbPrinter_t::answerByHand(const uint8_t* message) {
  const uint8_t command = message[1];
  std::vector<uint8_t> reply(64, 0);
  switch (command) {
    case 1:
    case 19:
      reply[0] = command == 1 ? 1 : 13;
      // The machine number goes out low byte first: 300 becomes 0x2C 0x01 0x00 0x00. The cast to
      // unsigned makes the shifts work on the bit pattern of a negative number too.
      for (int i = 0; i < 4; ++i)
        reply[1 + i] = static_cast<uint8_t>(static_cast<uint32_t>(machineNumber) >> (8 * i));
      reply[1 + 13] = 0x20;  // flags 0x2000: the layer records are complete
      reply[1 + 50] = 1;
      break;
    case blockCommand: {
      // Low byte first, so 0x2C 0x01 is block 300. The block's data follows the length, the code
      // and these two bytes.
      const uint16_t number = static_cast<uint16_t>(message[2] | message[3] << 8);
      jobBlock_t block;
      std::memcpy(block.data(), message + 4, block.size());
      // Stored under its number, so a block sent twice replaces itself and blocks() shows it once.
      received[number] = block;
      reply[0] = 6;
      reply[1] = message[2];
      reply[2] = message[3];
      break;
    }
    default:
      reply[0] = 12;
      break;
  }
  return reply;
}

// Keeps only a pointer; the device must stay alive as long as the manager may look at it.
void takeOverManager_t::add(qvmMasterDev_t& device) {
  std::lock_guard<std::mutex> guard(lock);
  devices.push_back(&device);
}

// Looks for another device with the same machine number that is waiting for its printer to return.
// If there is one, it takes over the new device's connection, and false tells the caller that the
// new device is not to be kept as a machine of its own.
bool takeOverManager_t::onMachineConnected(qvmMasterDev_t& device) {
  std::lock_guard<std::mutex> guard(lock);
  for (qvmMasterDev_t* other : devices) {
    if (other == &device || other->getMachineNumber() != device.getMachineNumber() ||
        !other->isWaitingForDevice())
      continue;
    other->takeOverDevice(device);
    other->setDeviceChanged();
    return false;
  }
  return true;
}

usbTestDevice_t::usbTestDevice_t(const std::wstring& path, bool hid, usbLinkOpener_t opener,
                                 masterDeviceManager_t* manager)
    : qvmUsb_t(manager, usbDeviceEntry_t{path}, hid, qvplatform::sharedCriticalSection_t(),
               getBaseFolder(), std::move(opener)) {
  // The codes have their own lock, so a test can read them while the callback is adding one.
  setNotifyCallback([this](uint32_t code, basicComm_t*) {
    std::lock_guard<std::mutex> guard(codesLock);
    eventCodes.push_back(code);
    return true;
  });
}

std::vector<uint32_t> usbTestDevice_t::codes() const {
  std::lock_guard<std::mutex> guard(codesLock);
  return eventCodes;
}

bool usbTestDevice_t::logged(const std::wstring& line) const {
  const std::vector<std::wstring> lines = getRecentEvents();
  return std::find(lines.begin(), lines.end(), line) != lines.end();
}

// For lines whose end varies; logged() needs the whole line to match.
bool usbTestDevice_t::loggedStartingWith(const std::wstring& start) const {
  const std::vector<std::wstring> lines = getRecentEvents();
  return std::any_of(lines.begin(), lines.end(),
                     [&](const std::wstring& line) { return line.rfind(start, 0) == 0; });
}

// Fills each block with a repeatable pattern, so mixed-up or shifted data shows. Block 0 starts
// with 1, 8, 15 and block 1 with 32, 39, 46. The values wrap at 256, so blocks 0 and 256 are
// equal.
jobBlocks_t makeJob(uint16_t blockCount) {
  jobBlocks_t job;
  for (uint16_t number = 0; number < blockCount; ++number) {
    jobBlock_t block;
    for (size_t i = 0; i < block.size(); ++i)
      block[i] = static_cast<uint8_t>(number * 31 + i * 7 + 1);
    job[number] = block;
  }
  return job;
}

// Queues the blocks from first up to but not including end. Each number must be in the job,
// because at() throws for a missing one.
void queueJobBlocks(qvmCommDev_t& device, const jobBlocks_t& job, uint16_t first, uint16_t end) {
  for (uint16_t number = first; number < end; ++number) {
    // 62 bytes are what a 64-byte message leaves after its length and code.
    messageBuffer_t arguments(62);
    arguments.appendShort(number);
    arguments.append(job.at(number).data(), static_cast<int32_t>(job.at(number).size()));
    device.sendCommand(blockCommand, &arguments);
  }
}

}  // namespace qvtest
