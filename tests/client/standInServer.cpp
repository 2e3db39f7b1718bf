/*
 * Plays the server end of the link protocol for tests. A listening connection creates a child for
 * each client it accepts, and connectTo() makes one from this side instead. The connections of a
 * server share one state block, which the test changes through the public methods while replies
 * are being built. A message is first logged, then answered by its keyword: connect request,
 * machine command, or anything else through the test's handler. The mutex is held only for short
 * copies and updates, not while a handler runs.
 */
#include "standInServer.h"

#include "errorHistory.h"
#include "fileInfo.h"
#include "protocolGreeting.h"
#include "qvmHostModelInfo.h"

namespace clienttest {

using K = protocolKeyword_t;

// The mutex guards everything except the script, which is filled in before a connection exists and
// is only read afterwards, so it is read without the lock.
struct standInServer_t::shared_t {
  standInScript_t script;
  std::mutex mutex;
  requestHandler_t handler;
  uint32_t notices = 0;
  std::array<uint8_t, 60> status{};
  // Firmware 1120 by default.
  std::array<uint8_t, 52> usage{0, 0, 0, 0, 0, 0, 0x60, 0x04};
  int connections = 0;
  // How many more commands with the code waitCode get the wait answer; 0 switches this off.
  int waitAnswers = 0;
  uint8_t waitCode = 0;
  std::vector<receivedRequest_t> requests;
};

namespace {

std::wstring text(K keyword) { return keywordText(keyword); }

// A notice is its keyword followed by the data that belongs to it. Bits without a case go out as
// the bare keyword.
void writeNotice(outputStream_t& out, noticeBit_t bit) {
  out << keywordText(noticeKeyword(bit));
  switch (bit) {
    case noticeQueueChanged:
      out << 120;
      break;
    case noticeErrorLog: {
      errorHistory_t history;
      history.machineNumber = 3;
      history.errorText = L"Media jam";
      out << history;
      break;
    }
    case noticeMachineName:
      out << L"Alpha";
      break;
    case noticeNewFileSender:
      out << fileInfo_t(100, 1000, 10, 1, 60);
      break;
    case noticeNewModelInfo: {
      qvmHostModelInfo_t model;
      model.setInt(1, 1);
      model.setModelName(L"Cube");
      out << model;
      break;
    }
    case noticePauseUser:
      out << L"carol";
      break;
    case noticeNVM: {
      std::vector<uint8_t> memory(4096, 0);
      // Low byte first: 0xE2 + 0x04 * 256 = 226 + 1024 = 1250.
      memory[264] = 0xE2;  // Z step size 1250
      memory[265] = 0x04;
      out.write(memory.data(), 4096);
      break;
    }
    case noticeEmbeddedVersion:
      out << L"1120" << L"Dec 13 2026, 10:00:00";
      break;
    case noticeTimeEstimate:
      out << 3600 << 25;
      break;
    default:
      break;
  }
}

}  // namespace

class standInServer_t::connection_t : public qvmSocket_t {
 public:
  // The listener itself: it keeps number 0 and is not counted. Connections that carry messages are
  // numbered from 1.
  explicit connection_t(std::shared_ptr<shared_t> shared) : shared(std::move(shared)) {}
  // A connection made from this side that still serves the other side as its link server.
  connection_t(std::shared_ptr<shared_t> shared, bool outgoing)
      : shared(std::move(shared)), outgoing(outgoing) {
    // The parameter hides the member and has been moved from, so the state must be reached through
    // this->shared.
    std::lock_guard guard(this->shared->mutex);
    number = ++this->shared->connections;
  }

  bool readsRequests() override { return true; }
  // An accepted client takes over the listener's state block, so it sees the same script, notices
  // and log.
  connection_t(int handle, connection_t* listener)
      : qvmSocket_t(handle, listener), shared(listener->shared) {
    std::lock_guard guard(shared->mutex);
    number = ++shared->connections;
  }

  int32_t getMaxChildThreads() override { return 25; }
  std::unique_ptr<basicSocket_t> createChildSocket(int handle) override {
    return std::make_unique<connection_t>(handle, this);
  }

  void onConnect() override {
    outputStream_t greeting;
    greeting << text(K::OrvantaMachinesServer) << shared->script.oldestClientServed
             << shared->script.serverVersion << machines();
    sendStream(greeting);
  }

  void processMessage() override {
    getMessageEvent().reset();
    inputStream_t request(getReceivedBytes(), getReceivedLength());
    std::wstring keyword;
    request >> keyword;
    {
      // Logged before the answer is sent, so a test that has received its answer finds the request
      // in requests().
      std::lock_guard guard(shared->mutex);
      shared->requests.push_back(
          {number, keyword,
           std::vector<uint8_t>(getReceivedBytes(), getReceivedBytes() + getReceivedLength())});
    }
    outputStream_t answer;
    if (keyword == text(K::QVMcontrolConnect) || keyword == text(K::QVMnormalConnect)) {
      if (shared->script.refuseConnect) {
        // Returns early because the common send at the end must not run after the disconnect.
        answer << text(K::DISCONNECT) << machines();
        sendStream(answer);
        disconnect();
        return;
      }
      // Normally the keyword is echoed, which grants the access asked for. With viewOnly a control
      // request is answered with the normal keyword instead.
      answer << (shared->script.viewOnly ? text(K::QVMnormalConnect) : keyword)
             << shared->script.machineNumber << shared->script.machineName;
    } else if (keyword == text(K::CMND)) {
      uint8_t command[64] = {};
      request.read(command, 64);
      // Byte 0 of a command is its length and byte 1 its code. A wait answer leaves the pending
      // notices for a later reply.
      if (takeWaitAnswer(command[1])) {
        answer << text(K::WAITFORCONNECTION);
      } else {
        writeNotices(answer);
        answer << text(K::RESP);
        const std::array<uint8_t, 64> reply = machineReply(command);
        answer.write(reply.data(), 64);
      }
    } else {
      requestHandler_t handler;
      {
        // The handler is copied under the lock and called without it, so it may itself call server
        // methods such as addNotices(), which take the same non-recursive mutex.
        std::lock_guard guard(shared->mutex);
        handler = shared->handler;
      }
      if (handler) {
        handler(keyword, request, answer);
      } else {
        answer << text(K::OK);
      }
    }
    sendStream(answer);
  }

 private:
  std::vector<machineHostIDname_t> machines() {
    return {{L"", shared->script.machineNumber, shared->script.machineName, 0, 100}};
  }

  // Counts down only on a matching code. With code 129 and two answers set, the commands 129, 5,
  // 129, 129 get wait, reply, wait, reply.
  bool takeWaitAnswer(uint8_t code) {
    std::lock_guard guard(shared->mutex);
    if (shared->waitAnswers == 0 || code != shared->waitCode) return false;
    --shared->waitAnswers;
    return true;
  }

  void writeNotices(outputStream_t& out) {
    uint32_t pending;
    {
      // Taken and cleared under one lock: a bit added meanwhile waits for the next reply, and a
      // bit taken here is not written again.
      std::lock_guard guard(shared->mutex);
      pending = shared->notices;
      shared->notices = 0;
    }
    for (noticeBit_t bit : noticesToWrite(pending, true, 12.21)) writeNotice(out, bit);
  }

  // Byte 0 of the reply tells its kind and the data starts at byte 1. Whatever a case does not
  // fill stays zero.
  std::array<uint8_t, 64> machineReply(const uint8_t* command) {
    std::array<uint8_t, 64> reply{};
    std::lock_guard guard(shared->mutex);
    switch (command[1]) {
      case 5: {  // parameter memory: zeros, in the blocks asked for
        // Start and end are 16-bit, low byte first, and the end is exclusive. Bytes 08 01 3C 01
        // ask for 264 up to 316, so the reply gives length 52 and repeats the start 08 01.
        const int from = command[2] | command[3] << 8;
        const int to = command[4] | command[5] << 8;
        reply[0] = 7;
        reply[1] = static_cast<uint8_t>(to - from);
        reply[2] = command[2];
        reply[3] = command[3];
        break;
      }
      case 10:  // layer record n: every byte n
        reply[0] = 9;
        for (int i = 1; i <= 44; ++i) reply[i] = command[2];
        break;
      case 129:  // a motor move: the machine answers with its status
        reply[0] = 10;
        std::copy(shared->status.begin(), shared->status.end(), reply.begin() + 1);
        break;
      case 12:
        reply[0] = 11;
        std::copy(shared->usage.begin(), shared->usage.end(), reply.begin() + 1);
        break;
      // Any other code, polls included, gets the same status as a motor move, but with 1 in front
      // instead of 10.
      default:
        reply[0] = 1;
        std::copy(shared->status.begin(), shared->status.end(), reply.begin() + 1);
        break;
    }
    return reply;
  }

  std::shared_ptr<shared_t> shared;
  // Stored with each logged request, to tell apart what different connections sent.
  int number = 0;
  bool outgoing = false;
  // Last: the connection's threads end before the members they reach go.
  qvplatform::threadStopper_t threadStopper{[this] { closeAll(); }};
};

standInServer_t::standInServer_t(int32_t port, standInScript_t script)
    : port(port), shared(std::make_shared<shared_t>()) {
  shared->script = script;
  const uint32_t machine = static_cast<uint32_t>(script.machineNumber);
  // The machine number fills the first four status bytes, low byte first: 3 becomes 3, 0, 0, 0.
  for (int i = 0; i < 4; ++i) shared->status[i] = static_cast<uint8_t>(machine >> (8 * i));
  shared->status[13] = 0x20;  // layer records complete
  shared->status[50] = 7;     // ready
}

standInServer_t::~standInServer_t() { stop(); }

void standInServer_t::start(const std::wstring& address) {
  // A second start() keeps the running listener, whereas connectTo() replaces whatever is there.
  if (listener) return;
  listener = std::make_unique<connection_t>(shared);
  if (address.empty())
    listener->listen(port);
  else
    listener->listen(port, address);
  // Lets a test connect as soon as start() returns.
  listener->waitUntilListening(10000);
}

void standInServer_t::connectTo(const std::wstring& host, int32_t toPort) {
  listener = std::make_unique<connection_t>(shared, true);
  listener->connect(host, toPort);
}

// Only the connections go. The log, the counts and the settings stay in the shared state and carry
// over to a later start().
void standInServer_t::stop() { listener.reset(); }

void standInServer_t::setRequestHandler(requestHandler_t handler) {
  std::lock_guard guard(shared->mutex);
  shared->handler = std::move(handler);
}

// Bits are merged, so adding the same notice twice before a reply writes it once.
void standInServer_t::addNotices(uint32_t bits) {
  std::lock_guard guard(shared->mutex);
  shared->notices |= bits;
}

void standInServer_t::setStatus(const std::array<uint8_t, 60>& status) {
  std::lock_guard guard(shared->mutex);
  shared->status = status;
}

// Writes the value low byte first: 1000 in two bytes is 0xE8, 0x03. The field must end within the
// 60 bytes, and bytes may be at most 4, the width of the value.
void standInServer_t::setStatusField(size_t offset, uint32_t value, int bytes) {
  std::lock_guard guard(shared->mutex);
  for (int i = 0; i < bytes; ++i)
    shared->status[offset + i] = static_cast<uint8_t>(value >> (8 * i));
}

// Same byte order as the status: offset 6, value 1120 and two bytes give the default 0x60, 0x04.
void standInServer_t::setUsageField(size_t offset, uint32_t value, int bytes) {
  std::lock_guard guard(shared->mutex);
  for (int i = 0; i < bytes; ++i)
    shared->usage[offset + i] = static_cast<uint8_t>(value >> (8 * i));
}

// Replaces an earlier code and count rather than adding to them.
void standInServer_t::answerWaitForConnection(uint8_t code, int times) {
  std::lock_guard guard(shared->mutex);
  shared->waitCode = code;
  shared->waitAnswers = times;
}

// Connections made so far; the number does not fall when one closes.
int standInServer_t::connectionCount() {
  std::lock_guard guard(shared->mutex);
  return shared->connections;
}

// A copy, so the caller can walk through it while connections go on logging.
std::vector<receivedRequest_t> standInServer_t::requests() {
  std::lock_guard guard(shared->mutex);
  return shared->requests;
}

std::vector<std::vector<uint8_t>> standInServer_t::machineCommands() {
  std::vector<std::vector<uint8_t>> commands;
  // Writes the keyword through the same stream to learn how many bytes it takes up in front of the
  // command.
  const std::vector<uint8_t> tag = [] {
    outputStream_t s;
    s << keywordText(K::CMND);
    return std::vector<uint8_t>(s.getData(), s.getData() + s.getLength());
  }();
  for (const receivedRequest_t& r : requests()) {
    if (r.keyword == text(K::CMND))
      commands.emplace_back(r.bytes.begin() + tag.size(), r.bytes.end());
  }
  return commands;
}

int standInServer_t::countRequests(const std::wstring& keyword) {
  int count = 0;
  for (const receivedRequest_t& r : requests()) count += r.keyword == keyword;
  return count;
}

}  // namespace clienttest
