/*
 * Runs a link server inside the test process, with a printer emulator at one end and plain socket
 * clients at the other. A client's request travels over loopback to the listener, which attaches
 * the client through standInManager_t to the one device, and that device talks to the emulator
 * over TCP. linkServer_t builds this chain from the printer end and takes it down from the client
 * end, because a later part uses the earlier ones. protocolClient_t uses blocking sockets with
 * time limits and gives back raw bytes, which answer_t decodes on demand.
 */
#include "linkServerTestSupport.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "errorHistory.h"
#include "fileInfo.h"
#include "fileSendParams.h"
#include "qvmHostModelInfo.h"
#include "textEncoding.h"
#include "hostAddress.h"
#include "protocolFraming.h"
#include "senderTestSupport.h"
#include "sharedNames.h"
#include "tcpTransport.h"
#include "testEnvironment.h"
#include "testPorts.h"

namespace qvtest {

// Defined here so that users of the header need not know the transport type.
struct emulatorMasterDev_t::link_t {
  std::unique_ptr<tcpTransport_t> transport;
};

emulatorMasterDev_t::emulatorMasterDev_t(int port, const qvplatform::sharedCriticalSection_t& lock,
                                         std::unique_ptr<masterClientGroup_t> group)
    : qvmMasterDev_t(nullptr, 20, lock, getBaseFolder(), nullptr, std::move(group)),
      port(port),
      link(std::make_unique<link_t>()) {}

emulatorMasterDev_t::~emulatorMasterDev_t() {
  // The thread has to end while the overrides and the link still exist; only then can the
  // transport be released.
  stopThread();
  link->transport.reset();
}

bool emulatorMasterDev_t::openDevice() {
  link->transport = std::make_unique<tcpTransport_t>();
  link->transport->open(L"127.0.0.1", port);
  // Reports success even if the emulator did not accept. Whether the connection stands is asked
  // through isConnected before the transport is used.
  return true;
}

void emulatorMasterDev_t::sendFirstMsg2device() {
  if (link->transport && link->transport->isConnected()) writeFirstMessage(*link->transport);
}

bool emulatorMasterDev_t::pollReceived() {
  if (link->transport && link->transport->isConnected() && receiveFrom(*link->transport, 1))
    return true;
  // The short pause when nothing came, or nothing is connected, keeps a polling loop from using a
  // whole processor.
  std::this_thread::sleep_for(std::chrono::milliseconds(1));
  return false;
}

void standInManager_t::attachClient(qvmMasterSocket_t& client, int32_t machineNumber) {
  if (device == nullptr || listener == nullptr) return;
  // Machine number 0 means whichever machine is connected. Another number has to match the
  // device's own, connected or not; a client that asks for a different one is left unattached.
  const bool chosen = machineNumber == 0 ? device->isConnected()
                                         : device->getMachineNumber() == machineNumber;
  if (chosen) attachClientToDevice(*listener, client, *device);
}

std::vector<machineHostIDname_t> standInManager_t::getMachineList() const {
  // A machine is listed only once its number is known, and 0 means that it is not yet.
  if (device == nullptr || !device->isConnected() || device->getMachineNumber() == 0) return {};
  return {machineHostIDname_t(L"", device->getMachineNumber(), device->getMachineName(), 0,
                              device->getMediaLeftAfterQueue())};
}

void standInManager_t::postTextMessage(const textMessage_t& message) {
  std::lock_guard guard(mutex);
  messages.push_back(message);
}

void standInManager_t::writeLog(const std::wstring&) {}

// Notes the request and moves nothing. Both lists are extended under one lock, so entries at the
// same index belong together.
void standInManager_t::startJobMove(qvmMasterDev_t&, int32_t jobId, const machineHostIDname_t&,
                                    bool move, const std::wstring&, bool localClient) {
  std::lock_guard guard(mutex);
  movedJobs.push_back(jobId);
  moveRequests.push_back({jobId, move, localClient});
}

linkServer_t::linkServer_t() {
  std::filesystem::create_directories(shareFolder());
  emulatorOptions_t options;
  // Port 0 lets the system choose a free one; the device is given the real number from port()
  // after the start.
  options.port = 0;
  options.machine.machineNumber = testMachineNumber;
  emulatorProcess = std::make_unique<printerEmulator_t>(options);
  std::string problem;
  if (!emulatorProcess->start(&problem)) return;
  auto group = std::make_unique<printerClientGroup_t>(lock);
  // Kept as a plain pointer because the device takes ownership in the next step. It is valid only
  // as long as masterDevice lives.
  clientGroup = group.get();
  masterDevice = std::make_unique<emulatorMasterDev_t>(emulatorProcess->port(), lock, std::move(group));
  manager.device = masterDevice.get();
  if (!masterDevice->start()) return;
  // Waits until the machine's data has arrived as well as the connection. A client let in earlier
  // could find fields still empty.
  if (!waitUntil([&] {
        return masterDevice->isConnected() && masterDevice->getMachineNumber() == testMachineNumber &&
               masterDevice->getUsageRecord().getFirmwareNumber() != 0 &&
               !masterDevice->getEmbeddedVersionString().empty() &&
               // The parameter memory read tells every client once it ends; the tests'
               // clients come after it.
               !masterDevice->isNvmReadRunning() &&
               std::filesystem::exists(masterDevice->getMachineFolders().getFactoryParametersPath());
      }))
    return;
  // The own-address listener on an address of its own; 127.0.0.2 stays another computer.
  setOwnHostAddress("127.0.0.3");
  listener = std::make_unique<masterListener_t>(&manager, lock);
  manager.listener = listener.get();
  // Another process may take the port between its choice and the listen call, so up to five ports
  // are tried. A failed listener is replaced by a new one, and the manager has to be pointed to it
  // again.
  for (int attempt = 0; attempt < 5 && !started; ++attempt) {
    listenPort = qvtest::unusedTestPort();
    started = listener->listen(listenPort) && listener->waitUntilListening(10000);
    if (!started) {
      listener.reset();
      listener = std::make_unique<masterListener_t>(&manager, lock);
      manager.listener = listener.get();
    }
  }
}

linkServer_t::~linkServer_t() {
  // Clients go first, since their connections use the device, and the device goes before the
  // emulator it talks to. The listener is null if the constructor returned early.
  if (listener) listener->disconnect();
  listener.reset();
  masterDevice.reset();
  emulatorProcess.reset();
  // The address is set for the whole process, so it is cleared for the tests that follow.
  setOwnHostAddress("");
}

// No bytes give an empty keyword, which is how tests recognise a connection that was closed or
// stayed silent.
std::wstring answer_t::keyword() const {
  if (bytes.empty()) return {};
  inputStream_t stream(bytes.data(), static_cast<int32_t>(bytes.size()));
  std::wstring first;
  stream >> first;
  return first;
}

std::vector<std::wstring> answer_t::noticeKeywords() const {
  std::vector<std::wstring> keywords;
  if (bytes.empty()) return keywords;
  inputStream_t stream(bytes.data(), static_cast<int32_t>(bytes.size()));
  // Notices follow one another without lengths, so the payload of one must be read exactly to
  // reach the next keyword. Reading ends at RESP, at an unknown keyword, at a failed stream or
  // after 16 entries; the keyword that ends it is still in the result.
  for (int i = 0; i < 16 && !stream.isFailed(); ++i) {
    std::wstring keyword;
    stream >> keyword;
    keywords.push_back(keyword);
    const protocolKeywordEntry_t* entry = findProtocolKeyword(keyword);
    if (entry == nullptr || entry->id == protocolKeyword_t::RESP) break;
    int32_t number = 0;
    std::wstring text;
    switch (entry->id) {
      case protocolKeyword_t::HASQUEUECHANGEDRESP:
        stream >> number;
        break;
      case protocolKeyword_t::HASNEWTIMEEST:
        stream >> number >> number;
        break;
      case protocolKeyword_t::SENDMACHINENAME:
      case protocolKeyword_t::PAUSEMACHINEUSER:
        stream >> text;
        break;
      case protocolKeyword_t::SENDEMBEDDEDVERSIONSTRING:
        stream >> text >> text;
        break;
      case protocolKeyword_t::SENDNVM: {
        std::vector<uint8_t> memory(4096);
        if (stream.read(memory.data(), 4096) != 4096) return keywords;
        break;
      }
      case protocolKeyword_t::HASNEWFILESENDER: {
        // The object is read only to move the stream past it; the same goes for the model info and
        // the error entry below.
        std::unique_ptr<fileInfo_t> info;
        stream >> info;
        break;
      }
      case protocolKeyword_t::HASNEWMODELINFO: {
        std::unique_ptr<qvmHostModelInfo_t> info;
        stream >> info;
        break;
      }
      case protocolKeyword_t::ERRORLOGINFO: {
        std::unique_ptr<errorHistory_t> entryRead;
        stream >> entryRead;
        break;
      }
      default:
        break;
    }
  }
  return keywords;
}

protocolClient_t::protocolClient_t(int32_t port, const char* fromAddress, const char* toAddress) {
  handle = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in from{};
  from.sin_family = AF_INET;
  inet_pton(AF_INET, fromAddress, &from.sin_addr);
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(static_cast<uint16_t>(port));
  inet_pton(AF_INET, toAddress, &to.sin_addr);
  // Binding to a chosen loopback address makes the server see the client as coming from it, for
  // example from another computer. The source port stays 0, so the system picks one.
  if (::bind(handle, reinterpret_cast<sockaddr*>(&from), sizeof from) != 0 ||
      ::connect(handle, reinterpret_cast<sockaddr*>(&to), sizeof to) != 0) {
    ::close(handle);
    // With -1 later calls fail quietly: receive gives an empty answer and sendOnly gives false.
    handle = -1;
  }
}

protocolClient_t::~protocolClient_t() {
  if (handle >= 0) ::close(handle);
}

// The time limit applies to a single wait, not to the whole answer. When it runs out, or the
// connection ends, what has arrived so far is returned, so the bytes may be an incomplete message.
answer_t protocolClient_t::receive(int timeoutMs) {
  answer_t answer;
  if (handle < 0) return answer;
  for (;;) {
    pollfd ready{handle, POLLIN, 0};
    if (::poll(&ready, 1, timeoutMs) <= 0) return answer;
    uint8_t buffer[65536];
    const ssize_t got = ::recv(handle, buffer, sizeof buffer, 0);
    if (got <= 0) return answer;
    answer.bytes.insert(answer.bytes.end(), buffer, buffer + got);
    const messageCompleteness_t whole = measureProtocolMessage(
        answer.bytes.data(), static_cast<int32_t>(answer.bytes.size()), false);
    if (whole == messageCompleteness_t::complete) return answer;
    // An open tail (raw bytes at the end): whole once nothing more comes for a while.
    if (whole == messageCompleteness_t::completeUnlessMoreFollows) timeoutMs = 300;
  }
}

bool protocolClient_t::sendOnly(outputStream_t& message) {
  const uint8_t* bytes = message.getData();
  const int32_t length = message.getLength();
  int32_t done = 0;
  while (done < length) {
    // send may take only part of the bytes, hence the loop. MSG_NOSIGNAL turns a closed connection
    // into a false result; otherwise SIGPIPE could end the test process.
    const ssize_t sent = ::send(handle, bytes + done, static_cast<size_t>(length - done), MSG_NOSIGNAL);
    if (sent <= 0) return false;
    done += static_cast<int32_t>(sent);
  }
  return true;
}

// A small buffer makes unread answers back up into the server's side after far less data.
void protocolClient_t::limitReceiveBuffer(int bytes) {
  ::setsockopt(handle, SOL_SOCKET, SO_RCVBUF, &bytes, sizeof bytes);
}

answer_t protocolClient_t::request(outputStream_t& message) {
  if (!sendOnly(message)) return {};
  return receive();
}

answer_t protocolClient_t::request(protocolKeyword_t keyword) {
  outputStream_t message;
  message << keywordText(keyword);
  return request(message);
}

answer_t protocolClient_t::connect(bool control, const std::wstring& name, int32_t machine,
                                   double version) {
  // The server speaks first, so its greeting has to be read before the request. Anything else is
  // handed back as it came, and the caller's comparison then shows it.
  const answer_t greeting = receive();
  if (greeting.keyword() != L"OrvantaMachinesServer") return greeting;
  outputStream_t message;
  message << keywordText(control ? protocolKeyword_t::QVMcontrolConnect
                                 : protocolKeyword_t::QVMnormalConnect)
          << machine << name << version;
  return request(message);
}

std::vector<fileSendParams_t> protocolClient_t::queue() {
  const answer_t answer = request(protocolKeyword_t::QUEUEINFO);
  inputStream_t stream(answer.bytes.data(), static_cast<int32_t>(answer.bytes.size()));
  std::wstring keyword;
  stream >> keyword;
  std::vector<fileSendParams_t> jobs;
  // An answer with another keyword gives an empty list, just as an empty queue does.
  if (keyword == keywordText(protocolKeyword_t::QUEUEINFO)) stream >> jobs;
  return jobs;
}

answer_t protocolClient_t::command(const std::vector<uint8_t>& machineMessage) {
  outputStream_t message;
  message << keywordText(protocolKeyword_t::CMND);
  // The machine's bytes follow the keyword raw, with no length before them.
  message.write(machineMessage.data(), static_cast<int32_t>(machineMessage.size()));
  return request(message);
}

bool protocolClient_t::seesEnd(int timeoutMs) {
  pollfd ready{handle, POLLIN, 0};
  if (::poll(&ready, 1, timeoutMs) <= 0) return false;
  uint8_t byte;
  // Both an orderly close and a reset count as the end. If data is waiting, one byte is consumed
  // and the result is false, so read outstanding answers first.
  return ::recv(handle, &byte, 1, 0) <= 0;
}

std::filesystem::path shareFolder() { return qvplatform::utf8FromWide(getShareFolder()); }

std::filesystem::path copyJobFile(const std::filesystem::path& folder, const std::string& name) {
  std::filesystem::create_directories(folder);
  const std::filesystem::path target = folder / name;
  std::filesystem::copy_file(dataFile("zs_every_record.zs"), target,
                             std::filesystem::copy_options::overwrite_existing);
  return target;
}

fileSendParams_t heldJob(const std::filesystem::path& jobFile, const std::wstring& owner) {
  fileSendParams_t job(jobFile.wstring(), 1, 1999, 0, 0, jobFile.wstring(), 2, 0, owner);
  job.holdRequest = 1;
  job.pauseTime = 1;  // held until a user releases it: it stays in the queue
  return job;
}

bool aThreadWaitsInAFifoOpen() {
  // On Linux, wchan names the kernel function a thread sleeps in, and wait_for_partner is where
  // opening a FIFO waits for its other end. The walk covers the whole process, so it does not tell
  // which thread is waiting.
  for (const auto& task : std::filesystem::directory_iterator("/proc/self/task"))
    if (readFileText(task.path() / "wchan") == "wait_for_partner") return true;
  return false;
}

}  // namespace qvtest
