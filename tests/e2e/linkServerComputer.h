#pragma once
// One computer of the end-to-end tests as its link server sees it: a HOME, registry root,
// runtime folder, share and printer emulator of its own, and its link server on an address of
// its own.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "emulatorProcess.h"
#include "fileSendParams.h"
#include "linkServerTestSupport.h"
#include "masterJobQueue.h"
#include "peerShareFolders.h"
#include "programProcess.h"
#include "protocolKeywords.h"
#include "registryValues.h"
#include "sharedNames.h"
#include "testEnvironment.h"
#include "textEncoding.h"
#include "waitUntil.h"

namespace qvtest {

namespace fs = std::filesystem;

inline std::string tail(const std::string& text) {
  return text.substr(text.size() > 3000 ? text.size() - 3000 : 0);
}

// Writes a value into the registry of another program, whose root is that folder.
inline void setRegistryStringIn(const fs::path& root, const std::wstring& key, const std::wstring& name,
                         const std::wstring& value) {
  const char* own = std::getenv("QV_REGISTRY_DIR");
  const std::string saved = own != nullptr ? own : "";
  setenv("QV_REGISTRY_DIR", root.c_str(), 1);
  setRegistryString(key, name, value, HKEY_CURRENT_USER);
  setenv("QV_REGISTRY_DIR", saved.c_str(), 1);
}

// One computer as its link server sees it: its folders, its printer and its program.
class linkServerComputer_t {
 public:
  linkServerComputer_t(std::string address, int32_t machineNumber, int port)
      : address(std::move(address)), machineNumber(machineNumber), port(port) {
    home = makeScratchDir("computer_" + this->address);
    for (const char* folder : {".config", ".local/share", ".cache", ".local/state", "registry", "tmp"})
      fs::create_directories(home / folder);
    fs::create_directories(home / "run");
    ::chmod((home / "run").c_str(), 0700);
    fs::create_directories(share());
    setRegistry(kQvmCommKey, kBaseDirectoryValue, base().wstring());
  }

  fs::path base() const { return home / "base"; }
  fs::path share() const { return base() / kShareFolderName; }
  fs::path output(const std::string& name) const { return home / name; }
  void setRegistry(const std::wstring& key, const std::wstring& name, const std::wstring& value) {
    setRegistryStringIn(home / "registry", key, name, value);
  }
  // The peer's share is mounted here on the folder of the peer's own share.
  void addPeer(const std::string& peerAddress, const fs::path& peerShare) {
    setRegistry(kPeerSharesKey, qvplatform::wideFromUtf8(peerAddress), peerShare.wstring());
  }

  // Starts the printer emulator and the link server, and waits until the link server greets
  // with the printer.
  bool start() {
    std::string problem;
    if (!emulator.start(emulatorProcess_t::programBesideThisOne(),
                        {"--machine", std::to_string(machineNumber), "--layer-seconds", "0.05",
                         "--log", output("emulator.log").string()},
                        &problem)) {
      ADD_FAILURE() << problem;
      return false;
    }
    const std::map<std::string, std::string> environment = {
        {"HOME", home.string()},
        {"XDG_CONFIG_HOME", (home / ".config").string()},
        {"XDG_DATA_HOME", (home / ".local/share").string()},
        {"XDG_CACHE_HOME", (home / ".cache").string()},
        {"XDG_STATE_HOME", (home / ".local/state").string()},
        {"XDG_RUNTIME_DIR", (home / "run").string()},
        {"QV_REGISTRY_DIR", (home / "registry").string()},
        {"TMPDIR", (home / "tmp").string()},
        {"QV_EMULATOR_PORT", std::to_string(emulator.port())},
        {"QV_LINK_SERVER_PORT", std::to_string(port)},
        {"QV_LINK_SERVER_ADDRESS", address}};
    if (!server.start("qvUSB", {"-e", "127.0.0.1"}, environment, output("qvUSB.out"))) return false;
    bool up = false;
    waitUntil([&] {
      if (lostItsPort()) return true;
      protocolClient_t client(port, address.c_str(), address.c_str());
      up = client.connected() && client.connect(false, L"alice", machineNumber).keyword() ==
                                     keywordText(protocolKeyword_t::QVMnormalConnect);
      return up;
    }, 30000);
    return up;
  }
  // The link server could not bind its port.
  bool lostItsPort() const {
    return readTextFile(output("qvUSB.out")).find("Address already in use") != std::string::npos;
  }
  // Holds the link server still: connections are taken in but never answered, until it goes on.
  bool pause() { return server.signal(SIGSTOP); }
  bool resume() { return server.signal(SIGCONT); }
  // Stops the link server: its moves end first.
  bool stop() { return server.stop(); }

  // A client of this computer, or of another one when it comes from another address.
  std::unique_ptr<protocolClient_t> client(const std::wstring& name, const char* from = nullptr) {
    auto made = std::make_unique<protocolClient_t>(port, from != nullptr ? from : address.c_str(),
                                                   address.c_str());
    made->connect(false, name, machineNumber);
    return made;
  }
  std::string serverLog() const {
    return readTextFile(base() / qvplatform::utf8FromWide(kProgramLogFileName));
  }
  std::string emulatorLog() const { return readTextFile(output("emulator.log")); }
  std::string diagnosis() const {
    return serverLog() + readTextFile(output("qvUSB.out")) + tail(emulatorLog());
  }
  // The queue the link server left in its printer's queue file.
  std::vector<fileSendParams_t> storedQueue() const {
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(base()))
      if (entry.path().filename() == "queueFile.txt") {
        masterJobQueue_t queue;
        queue.load(entry.path().wstring());
        return queue.jobs();
      }
    return {};
  }

  const std::string address;
  const int32_t machineNumber;
  const int port;

 private:
  fs::path home;
  emulatorProcess_t emulator;
  programProcess_t server;
};

}  // namespace qvtest
