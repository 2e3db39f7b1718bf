#pragma once
// A fake printer that keeps the messages it would have sent, and status records by byte.

#include <array>
#include <string>
#include <vector>

#include "statusWindowFixture.h"

namespace statustest {

// A printer that keeps what it would have sent.
class recordingPrinter_t : public fakePrinter_t {
 public:
  using fakePrinter_t::fakePrinter_t;
  // Moves what waits to go out into sent.
  void drain() {
    messageBuffer_t message(1);
    while (queue.front(message)) {
      sent.emplace_back(message.getData(), message.getData() + message.getLength());
      queue.popFront();
    }
  }
  void goOffline() {
    qvplatform::scopedLock_t guard(lock);
    connectionState = 0;
  }
  bool sentText(const std::string& text) const {
    for (const auto& message : sent)
      if (holds(message, text)) return true;
    return false;
  }
  // Narrow or two-byte wide, as the archive writes a keyword.
  static bool holds(const std::vector<uint8_t>& bytes, const std::string& text) {
    std::string narrow(bytes.begin(), bytes.end());
    std::string wide;
    for (char c : text) wide += std::string{c, '\0'};
    return narrow.find(text) != std::string::npos || narrow.find(wide) != std::string::npos;
  }
  std::vector<std::vector<uint8_t>> sent;
};

struct statusBytes_t {
  std::array<uint8_t, statusRecordSize> bytes{};
  statusBytes_t& put8(size_t at, uint8_t v) { bytes[at] = v; return *this; }
  statusBytes_t& put16(size_t at, int v) {
    bytes[at] = static_cast<uint8_t>(v);
    bytes[at + 1] = static_cast<uint8_t>(v >> 8);
    return *this;
  }
  statusBytes_t& put32(size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<uint8_t>(v >> (8 * i));
    return *this;
  }
};

inline void storeStatus(fakePrinter_t& printer, const statusBytes_t& s) {
  messageBuffer_t status(64);
  status.appendByte(1);
  status.append(s.bytes.data(), statusRecordSize);
  printer.machineRecords().storeStatus(status);
}

// A status window whose selected printer records what it sends.
class recordingPrinterTest : public statusWindowTest {
 protected:
  void makeWithPrinter() {
    make();
    printer = new recordingPrinter_t(&window->messageTarget(), window->getManager().getLock());
    window->getManager().connectMachine(std::unique_ptr<qvmClientDev_t>(printer), L"", 7, false,
                                        unusedPort, true);
    printer->comeOnline(7, L"Bench");
  }
  recordingPrinter_t* printer = nullptr;
};

inline int countSent(const recordingPrinter_t& printer, const std::string& text) {
  int count = 0;
  for (const auto& message : printer.sent) count += recordingPrinter_t::holds(message, text) ? 1 : 0;
  return count;
}

}  // namespace statustest
