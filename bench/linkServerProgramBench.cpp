// The link server program as it runs at a site: qvUSB with one emulated printer, idle or
// polled by 25 status programs (also beside a client that stops reading), measured from
// outside: answer latency and its CPU time.
// QV_LINK_SERVER_BENCH_SECONDS sets how long each run measures (60 when unset).

#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "emulatorProcess.h"
#include "processCpuTime.h"
#include "fileSendParams.h"
#include "mfcStream.h"
#include "processSpawn.h"
#include "protocolFraming.h"
#include "protocolGreeting.h"
#include "protocolKeywords.h"
#include "testPorts.h"

namespace {

using steadyClock = std::chrono::steady_clock;
constexpr int32_t benchMachine = 4242;

int measuredSeconds() {
  const char* text = std::getenv("QV_LINK_SERVER_BENCH_SECONDS");
  const int seconds = text ? std::atoi(text) : 0;
  return seconds > 0 ? seconds : 60;
}

// Sets variables for the programs started while it lives, and puts the old values back.
class scopedEnvironment_t {
 public:
  explicit scopedEnvironment_t(const std::map<std::string, std::string>& values) {
    for (const auto& [name, value] : values) {
      const char* old = std::getenv(name.c_str());
      saved.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
      setenv(name.c_str(), value.c_str(), 1);
    }
  }
  ~scopedEnvironment_t() {
    for (const auto& [name, value] : saved) {
      if (value)
        setenv(name.c_str(), value->c_str(), 1);
      else
        unsetenv(name.c_str());
    }
  }

 private:
  std::vector<std::pair<std::string, std::optional<std::string>>> saved;
};

std::vector<uint8_t> messageBytes(outputStream_t& message) {
  return std::vector<uint8_t>(message.getData(), message.getData() + message.getLength());
}

// One status program's connection, speaking the protocol by hand.
class statusClient_t {
 public:
  explicit statusClient_t(int port) {
    handle = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(static_cast<uint16_t>(port));
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(handle, reinterpret_cast<sockaddr*>(&to), sizeof to) != 0) {
      close(handle);
      handle = -1;
      return;
    }
    const int on = 1;
    setsockopt(handle, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
  }
  ~statusClient_t() {
    if (handle >= 0) close(handle);
  }
  statusClient_t(const statusClient_t&) = delete;
  statusClient_t& operator=(const statusClient_t&) = delete;

  // The machines the greeting lists; empty when none came.
  std::vector<machineHostIDname_t> greeting() {
    std::vector<uint8_t> bytes = receiveWhole(5000);
    inputStream_t stream(bytes.data(), static_cast<int32_t>(bytes.size()));
    std::wstring keyword;
    stream >> keyword;
    if (keyword != L"OrvantaMachinesServer") return {};
    return readGreetingArguments(stream).machines;
  }

  bool attach(const std::wstring& name) {
    outputStream_t message;
    message << keywordText(protocolKeyword_t::QVMnormalConnect) << benchMachine << name
            << protocolVersion;
    if (!sendAll(messageBytes(message))) return false;
    std::vector<uint8_t> bytes = receiveWhole(5000);
    inputStream_t stream(bytes.data(), static_cast<int32_t>(bytes.size()));
    std::wstring keyword;
    stream >> keyword;
    return keyword == L"QVMnormalConnect";
  }

  // A status request as "CMND"; false when no whole answer came. The answer ends with the
  // machine's reply behind "RESP", which has no length of its own: the first answer is read
  // until the line falls quiet, which teaches the reply's length for the ones after it.
  bool pollStatus() {
    if (!sendAll(statusRequest)) return false;
    std::vector<uint8_t> answer;
    for (;;) {
      const size_t reply = replyStart(answer);
      if (reply != std::string::npos && replyLength > 0 && answer.size() - reply >= replyLength)
        return true;
      const int wait = reply != std::string::npos && replyLength == 0 ? 300 : 5000;
      if (!receiveSome(answer, wait)) {
        if (reply == std::string::npos || answer.size() == reply) return false;
        replyLength = answer.size() - reply;
        return true;
      }
    }
  }

  bool connected() const { return handle >= 0; }

  // Queues a held job of the file, under that model name; true when it was queued.
  bool addHeldJob(const std::filesystem::path& file, const std::wstring& modelName) {
    fileSendParams_t job(file.wstring(), 1, 1999, 0, 0, modelName, 2, 0, L"bench");
    job.holdRequest = 1;
    job.pauseTime = 1;
    outputStream_t message;
    message << keywordText(protocolKeyword_t::LOCALSLICEFILE) << job;
    if (!sendAll(messageBytes(message))) return false;
    std::vector<uint8_t> bytes = receiveWhole(5000);
    inputStream_t stream(bytes.data(), static_cast<int32_t>(bytes.size()));
    std::wstring keyword;
    stream >> keyword;
    return keyword == L"ADDEDFILEINDEX";
  }
  // Takes few answer bytes before the server must wait.
  void limitReceiveBuffer(int bytes) { setsockopt(handle, SOL_SOCKET, SO_RCVBUF, &bytes, sizeof bytes); }
  // Asks for the queue and reads nothing; false once the server dropped the connection.
  bool askForQueueOnly() { return sendAll(keywordBytes(protocolKeyword_t::QUEUEINFO)); }

 private:
  size_t replyStart(const std::vector<uint8_t>& answer) const {
    const auto found = std::search(answer.begin(), answer.end(), respMark.begin(), respMark.end());
    return found == answer.end() ? std::string::npos
                                 : static_cast<size_t>(found - answer.begin()) + respMark.size();
  }

  bool sendAll(const std::vector<uint8_t>& bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
      const ssize_t sent = send(handle, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
      if (sent <= 0) return false;
      done += static_cast<size_t>(sent);
    }
    return true;
  }

  bool receiveSome(std::vector<uint8_t>& into, int timeoutMs) {
    pollfd ready{handle, POLLIN, 0};
    if (poll(&ready, 1, timeoutMs) <= 0) return false;
    uint8_t buffer[65536];
    const ssize_t got = recv(handle, buffer, sizeof buffer, 0);
    if (got <= 0) return false;
    into.insert(into.end(), buffer, buffer + got);
    return true;
  }

  std::vector<uint8_t> receiveWhole(int timeoutMs) {
    std::vector<uint8_t> bytes;
    while (receiveSome(bytes, timeoutMs)) {
      const messageCompleteness_t whole =
          measureProtocolMessage(bytes.data(), static_cast<int32_t>(bytes.size()), false);
      if (whole == messageCompleteness_t::complete) break;
      if (whole == messageCompleteness_t::completeUnlessMoreFollows) timeoutMs = 300;
    }
    return bytes;
  }

  static std::vector<uint8_t> keywordBytes(protocolKeyword_t keyword) {
    outputStream_t message;
    message << keywordText(keyword);
    return messageBytes(message);
  }
  static std::vector<uint8_t> commandBytes() {
    outputStream_t message;
    message << keywordText(protocolKeyword_t::CMND);
    const uint8_t status[] = {1, 1};  // length 1, command 1: the machine's status
    message.write(status, sizeof status);
    return messageBytes(message);
  }

  int handle = -1;
  size_t replyLength = 0;
  const std::vector<uint8_t> respMark = keywordBytes(protocolKeyword_t::RESP);
  const std::vector<uint8_t> statusRequest = commandBytes();
};

// qvUSB and the printer emulator, each in its own folders and on free ports, stopped by pid.
class linkServerSite_t {
 public:
  bool start(std::string* problem) {
    char pattern[] = "/tmp/qvbench-linkserver-XXXXXX";
    if (mkdtemp(pattern) == nullptr) return fail(problem, "no scratch folder");
    root = pattern;
    const std::filesystem::path bin = std::filesystem::read_symlink("/proc/self/exe").parent_path();
    if (!emulator.start(emulatorProcess_t::programBesideThisOne(), {"--machine", "4242"}, problem))
      return false;
    port = qvtest::unusedTestPort();
    std::map<std::string, std::string> environment = {
        {"HOME", root.string()},
        {"XDG_CONFIG_HOME", (root / ".config").string()},
        {"XDG_DATA_HOME", (root / ".local/share").string()},
        {"XDG_CACHE_HOME", (root / ".cache").string()},
        {"XDG_STATE_HOME", (root / ".local/state").string()},
        {"XDG_RUNTIME_DIR", (root / "runtime").string()},
        {"QV_REGISTRY_DIR", (root / "registry").string()},
        {"TMPDIR", (root / "tmp").string()},
        {"QV_LINK_SERVER_PORT", std::to_string(port)},
        {"QV_EMULATOR_PORT", std::to_string(emulator.port())}};
    for (const char* folder : {".config", ".local/share", ".cache", ".local/state", "registry", "tmp"})
      std::filesystem::create_directories(root / folder);
    std::filesystem::create_directories(root / "runtime");
    std::filesystem::permissions(root / "runtime", std::filesystem::perms::owner_all);
    {
      scopedEnvironment_t scoped(environment);
      server = qvplatform::spawnProgram((bin / "qvUSB").string(), {"-e", "127.0.0.1"}, true);
    }
    if (server <= 0) return fail(problem, "qvUSB did not start");
    // Ready once a new connection's greeting lists the printer.
    const auto deadline = steadyClock::now() + std::chrono::seconds(30);
    while (steadyClock::now() < deadline) {
      statusClient_t probe(port);
      if (probe.connected() && probe.greeting().size() == 1) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return fail(problem, "qvUSB did not find the emulated printer");
  }

  ~linkServerSite_t() {
    if (server > 0) {
      kill(server, SIGTERM);
      const auto deadline = steadyClock::now() + std::chrono::seconds(10);
      while (kill(server, 0) == 0 && steadyClock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
      if (kill(server, 0) == 0) kill(server, SIGKILL);
    }
    emulator.stop();
    std::error_code ignored;
    if (!root.empty()) std::filesystem::remove_all(root, ignored);
  }

  pid_t serverPid() const { return server; }
  int serverPort() const { return port; }
  // A small ZS job file in the link server's share.
  std::filesystem::path writeShareJob(const std::string& name) const {
    const std::filesystem::path share = root / ".local/share/QVM_Printers/QVM_SHARE";
    std::filesystem::create_directories(share);
    std::ofstream(share / name, std::ios::binary) << "$ 0 2000 0 1500 0 50 500 100000 cube\n"
                                                  << "@ 500\nT 4\nP 0\nL 1000 1000\n#\n$\n";
    return share / name;
  }

 private:
  static bool fail(std::string* problem, const std::string& why) {
    *problem = why;
    return false;
  }

  std::filesystem::path root;
  emulatorProcess_t emulator;
  pid_t server = -1;
  int port = 0;
};

// The site started, or the benchmark skipped with the reason.
bool started(linkServerSite_t& site, benchmark::State& state) {
  std::string problem;
  if (site.start(&problem)) return true;
  state.SkipWithError(problem.c_str());
  return false;
}

// The share of one core that the program's CPU time since the first reading makes.
bool reportCpu(benchmark::State& state, const std::optional<double>& before, pid_t pid,
               steadyClock::time_point since) {
  const auto after = processCpuSeconds(pid);
  const double wall = std::chrono::duration<double>(steadyClock::now() - since).count();
  if (!before || !after) {
    state.SkipWithError("qvUSB ended during the run");
    return false;
  }
  state.counters["cpu_percent_of_one_core"] = (*after - *before) / wall * 100.0;
  return true;
}

double percentile(std::vector<double>& values, double part) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  const size_t index = std::min(values.size() - 1, static_cast<size_t>(part * values.size()));
  return values[index];
}

// The link server with its printer and no client: what it costs to keep the printer polled.
void BM_LinkServerIdleWithOnePrinter(benchmark::State& state) {
  for (auto _ : state) {
    linkServerSite_t site;
    if (!started(site, state)) return;
    const auto cpuBefore = processCpuSeconds(site.serverPid());
    const auto begin = steadyClock::now();
    std::this_thread::sleep_for(std::chrono::seconds(measuredSeconds()));
    reportCpu(state, cpuBefore, site.serverPid(), begin);
  }
}
BENCHMARK(BM_LinkServerIdleWithOnePrinter)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

// A client that queues jobs with long model names, so that every queue answer is large, and
// then asks for the queue again and again without reading any answer, until it is dropped.
class stalledClient_t {
 public:
  bool start(const linkServerSite_t& site) {
    client = std::make_unique<statusClient_t>(site.serverPort());
    if (!client->connected() || client->greeting().empty() || !client->attach(L"stalled")) return false;
    const std::filesystem::path job = site.writeShareJob("stalled.zs");
    for (int i = 0; i < 8; ++i)
      if (!client->addHeldJob(job, L"/models/" + std::wstring(14000, static_cast<wchar_t>(L'a' + i)) + L".qvm"))
        return false;
    client->limitReceiveBuffer(4096);
    asking = std::thread([this] {
      while (!stop && client->askForQueueOnly()) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    });
    return true;
  }
  ~stalledClient_t() {
    stop = true;
    if (asking.joinable()) asking.join();
  }

 private:
  std::unique_ptr<statusClient_t> client;
  std::atomic<bool> stop{false};
  std::thread asking;
};

// 25 status programs, each asking the printer's status every 350 ms, as they do; with the
// argument 1 beside a client that stops reading.
void BM_LinkServer25ClientsPollingStatus(benchmark::State& state) {
  constexpr int clients = 25;
  constexpr auto period = std::chrono::milliseconds(350);
  for (auto _ : state) {
    linkServerSite_t site;
    if (!started(site, state)) return;
    stalledClient_t stalled;
    if (state.range(0) != 0 && !stalled.start(site)) {
      state.SkipWithError("the stalled client was not served");
      return;
    }
    std::vector<std::unique_ptr<statusClient_t>> connections;
    for (int i = 0; i < clients; ++i) {
      auto client = std::make_unique<statusClient_t>(site.serverPort());
      if (!client->connected() || client->greeting().empty() ||
          !client->attach(L"status " + std::to_wstring(i)) || !client->pollStatus()) {
        state.SkipWithError("a client was not served");
        return;
      }
      connections.push_back(std::move(client));
    }

    std::vector<std::vector<double>> latencies(clients);
    std::atomic<int> failures{0};
    const auto cpuBefore = processCpuSeconds(site.serverPid());
    const auto begin = steadyClock::now();
    const auto end = begin + std::chrono::seconds(measuredSeconds());
    std::vector<std::thread> threads;
    for (int i = 0; i < clients; ++i) {
      threads.emplace_back([&, i] {
        // The programs started at different moments: their polls are spread over the period.
        auto next = begin + period * i / clients;
        while (next < end) {
          std::this_thread::sleep_until(next);
          const auto asked = steadyClock::now();
          if (connections[i]->pollStatus())
            latencies[i].push_back(
                std::chrono::duration<double, std::milli>(steadyClock::now() - asked).count());
          else
            ++failures;
          next += period;
        }
      });
    }
    for (std::thread& thread : threads) thread.join();
    if (!reportCpu(state, cpuBefore, site.serverPid(), begin)) return;
    std::vector<double> all;
    for (const auto& one : latencies) all.insert(all.end(), one.begin(), one.end());
    state.counters["answers"] = static_cast<double>(all.size());
    state.counters["unanswered"] = failures.load();
    state.counters["latency_median_ms"] = percentile(all, 0.5);
    state.counters["latency_p99_ms"] = percentile(all, 0.99);
  }
}
BENCHMARK(BM_LinkServer25ClientsPollingStatus)
    ->ArgName("stalledClient")
    ->Arg(0)
    ->Arg(1)
    ->Iterations(1)
    ->Unit(benchmark::kSecond)
    ->UseRealTime();

}  // namespace
