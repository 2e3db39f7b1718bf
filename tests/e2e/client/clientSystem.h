#pragma once
// What a client test runs against: the printer emulator on the test's own loopback address
// and the link server qvUSB on a free port, both from the build's program folder, with the
// test's HOME and registry; and a client device that records when its polls are answered.

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include "clientTestSupport.h"
#include "emulatorProcess.h"
#include "programProcess.h"
#include "sharedNames.h"
#include "testEnvironment.h"
#include "textEncoding.h"

namespace cliente2e {

inline constexpr int32_t machineNumber = 4242;

class clientSystem_t {
 public:
  // address: the emulator's loopback address, one per test.
  explicit clientSystem_t(std::string address) : address(std::move(address)) {
    output = qvtest::makeScratchDir("output");
    controlFile = output / "emulator.control";
    environment = {{"QV_LINK_SERVER_PORT", std::to_string(qvtest::freeLoopbackPort())}};
  }
  ~clientSystem_t() {
    server.stop();
    emulator.stop();
  }

  // The arguments come after the test's defaults and so replace them.
  ::testing::AssertionResult startEmulator(const std::vector<std::string>& extra = {}) {
    std::vector<std::string> arguments = {
        "--address", address, "--machine", std::to_string(machineNumber), "--log",
        (output / "emulator.log").string(), "--control", controlFile.string(),
        "--layer-seconds", "0.1", "--removal-seconds", "0.5"};
    arguments.insert(arguments.end(), extra.begin(), extra.end());
    if (emulatorPort != 0) arguments.insert(arguments.end(), {"--port", std::to_string(emulatorPort)});
    std::string problem;
    if (!emulator.start(emulatorProcess_t::programBesideThisOne(), arguments, &problem))
      return ::testing::AssertionFailure() << problem;
    emulatorPort = emulator.port();
    environment["QV_EMULATOR_PORT"] = std::to_string(emulatorPort);
    return ::testing::AssertionSuccess();
  }

  // Without the printer the link server is started without one; with it, it is ready once
  // it has reached the emulated printer.
  ::testing::AssertionResult startLinkServer(bool withPrinter = true) {
    const size_t starts = countInServerLog("QVusb sockets server started");
    const size_t connects = countInServerLog(connectedLine());
    std::vector<std::string> arguments;
    if (withPrinter) arguments = {"-e", address};
    for (const std::string& other : otherPrinterAddresses) arguments.insert(arguments.end(), {"-e", other});
    if (!server.start("qvUSB", arguments, environment, output / "qvUSB.out"))
      return ::testing::AssertionFailure() << "qvUSB did not start";
    const bool ready = clienttest::waitUntil(
        [&] {
          return countInServerLog("QVusb sockets server started") > starts &&
                 (!withPrinter || countInServerLog(connectedLine()) > connects);
        },
        30000);
    // "server started" is logged before the listener is bound: the server is ready once it
    // takes a connection.
    if (!ready || !clienttest::waitUntil([&] { return acceptsConnections(); }, 30000))
      return ::testing::AssertionFailure()
             << qvtest::readTextFile(output / "qvUSB.out") << serverLog();
    return ::testing::AssertionSuccess();
  }
  // The emulator, then the link server that reaches it.
  ::testing::AssertionResult startWithPrinter(const std::vector<std::string>& emulatorArguments = {}) {
    ::testing::AssertionResult started = startEmulator(emulatorArguments);
    return started ? startLinkServer() : started;
  }
  bool stopLinkServer() { return server.stop(); }
  // The link server listens on that one address of its own (QV_LINK_SERVER_ADDRESS), so that
  // several run side by side; call before it starts.
  void moveLinkServerTo(const std::string& linkServerAddress) {
    environment["QV_LINK_SERVER_ADDRESS"] = linkServerAddress;
  }
  bool stopEmulator() { return emulator.stop(); }

  int32_t port() const { return std::stoi(environment.at("QV_LINK_SERVER_PORT")); }
  std::string serverLog() const {
    return qvtest::readTextFile(qvplatform::utf8FromWide(getProgramLogPath()));
  }
  std::string emulatorLog() const { return qvtest::readTextFile(output / "emulator.log"); }
  // The end of the emulator's log, for a failure message.
  std::string emulatorLogTail() const {
    const std::string log = emulatorLog();
    return log.substr(log.size() > 4000 ? log.size() - 4000 : 0);
  }
  // The emulator's log without its status and usage exchanges, which the polls repeat: the
  // commands, faults and connections, for a failure message.
  std::string emulatorLogEvents() const {
    std::istringstream lines(emulatorLog());
    std::string events;
    for (std::string line; std::getline(lines, line);)
      if (line.find("status") == std::string::npos && line.find("usage") == std::string::npos) events += line + "\n";
    return events.substr(events.size() > 8000 ? events.size() - 8000 : 0);
  }
  bool emulatorLogShows(const std::string& text, int milliseconds = 20000) const {
    return clienttest::waitUntil([&] { return emulatorLog().find(text) != std::string::npos; },
                               milliseconds);
  }
  bool fault(const std::string& line) { return appendControlLine(controlFile.string(), line); }

  std::string address;
  // Emulated printers of the test's own beside the first, on its port: the link server reaches
  // them too.
  std::vector<std::string> otherPrinterAddresses;
  std::filesystem::path output;
  std::filesystem::path controlFile;
  std::map<std::string, std::string> environment;
  emulatorProcess_t emulator;
  qvtest::programProcess_t server;
  int emulatorPort = 0;

 private:
  bool acceptsConnections() const {
    const int handle = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (handle < 0) return false;
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(static_cast<uint16_t>(port()));
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (const auto moved = environment.find("QV_LINK_SERVER_ADDRESS"); moved != environment.end())
      inet_pton(AF_INET, moved->second.c_str(), &to.sin_addr);
    const bool connected = ::connect(handle, reinterpret_cast<const sockaddr*>(&to), sizeof to) == 0;
    ::close(handle);
    return connected;
  }
  static std::string connectedLine() {
    return "Connected to machine #" + std::to_string(machineNumber);
  }
  size_t countInServerLog(const std::string& text) const {
    const std::string log = serverLog();
    size_t count = 0;
    for (size_t at = log.find(text); at != std::string::npos; at = log.find(text, at + 1))
      ++count;
    return count;
  }
};

// A client device that notes when each status reply arrives.
class timedDevice_t : public clienttest::recordingDevice_t {
 public:
  void onStatus(const messageBuffer_t& reply) override {
    recordingDevice_t::onStatus(reply);
    std::lock_guard guard(timesMutex);
    statusTimes.push_back(std::chrono::steady_clock::now());
  }
  std::vector<std::chrono::steady_clock::time_point> takeStatusTimes() {
    std::lock_guard guard(timesMutex);
    std::vector<std::chrono::steady_clock::time_point> taken;
    taken.swap(statusTimes);
    return taken;
  }

 private:
  std::mutex timesMutex;
  std::vector<std::chrono::steady_clock::time_point> statusTimes;
  // Last: the device thread, which notes the times, ends before they go.
  qvplatform::threadStopper_t threadStopper{[this] { stopThread(); }};
};

// Connects the device to the system's link server with control access; true once connected.
inline ::testing::AssertionResult connectToMachine(clienttest::recordingDevice_t& device,
                                                   const clientSystem_t& system) {
  device.connect(L"127.0.0.1", machineNumber, true, system.port());
  if (!clienttest::waitUntil(
          [&] {
            return device.isEstablished() && device.isConnected() &&
                   device.getMachineNumber() == machineNumber;
          },
          20000))
    return ::testing::AssertionFailure() << system.serverLog();
  return ::testing::AssertionSuccess();
}

}  // namespace cliente2e
