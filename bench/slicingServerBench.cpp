// The slicing server as the link server runs it: QVView -S -q for a 10 mm cube QVM, with qvUSB
// and an emulated printer. Measured from outside: the time from QVView's start to the job
// header on the printer, and QVView's CPU while its build waits for the printer.

#include <benchmark/benchmark.h>

#include <signal.h>
#include <unistd.h>

#include <atomic>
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
#include "processSpawn.h"
#include "testPorts.h"

#ifndef QV_BENCH_DATA_DIR
#define QV_BENCH_DATA_DIR ""
#endif

namespace {

using serverBenchClock = std::chrono::steady_clock;

// A file that does not exist yet reads as empty text, so the waits below can poll a log before its
// program has created it.
std::string serverBenchFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The condition is tested before the deadline, so it runs at least once, even with no time left.
// The 2 ms sleep limits how finely a wait can time an event.
bool serverBenchWait(const std::function<bool()>& condition, int milliseconds) {
  const auto deadline = serverBenchClock::now() + std::chrono::milliseconds(milliseconds);
  while (!condition()) {
    if (serverBenchClock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

void serverBenchStop(pid_t pid) {
  // kill takes 0 and negative numbers as process groups or as every process it may signal, so the
  // -1 of a program that was not started must not reach it.
  if (pid <= 0) return;
  kill(pid, SIGTERM);
  // Signal 0 delivers nothing and fails once the process is gone. After 10 seconds of waiting the
  // process is killed outright.
  if (!serverBenchWait([pid] { return kill(pid, 0) != 0; }, 10000)) kill(pid, SIGKILL);
}

// qvUSB and an emulated printer in their own folders and ports; programs started while it
// lives get its environment.
class slicingServerSite_t {
 public:
  // The order matters: the emulator starts first because its port goes into the environment, and
  // the environment is set before qvUSB starts because a child inherits it at its start. On
  // failure the text goes to problem, and the destructor undoes whatever was done up to then.
  bool start(double layerSeconds, std::string* problem) {
    // mkdtemp writes the chosen name over the X characters, so this must be a writable array and
    // not a pointer to a literal.
    char pattern[] = "/tmp/qvbench-slicer-XXXXXX";
    if (mkdtemp(pattern) == nullptr) return fail(problem, "no scratch folder");
    root = pattern;
    // qvUSB and QVView are expected in the folder of the running benchmark program.
    bin = std::filesystem::read_symlink("/proc/self/exe").parent_path();
    std::ostringstream seconds;
    seconds << layerSeconds;
    if (!emulator.start(emulatorProcess_t::programBesideThisOne(),
                        {"--machine", "900", "--layer-seconds", seconds.str(), "--log", (root / "emulator.log").string()},
                        problem))
      return false;
    const int port = qvtest::unusedTestPort();
    const std::map<std::string, std::string> environment = {
        {"HOME", root.string()},
        {"XDG_CONFIG_HOME", (root / ".config").string()},
        {"XDG_DATA_HOME", (root / ".local/share").string()},
        {"XDG_CACHE_HOME", (root / ".cache").string()},
        {"XDG_STATE_HOME", (root / ".local/state").string()},
        {"XDG_RUNTIME_DIR", (root / "runtime").string()},
        {"QV_REGISTRY_DIR", (root / "registry").string()},
        {"TMPDIR", (root / "tmp").string()},
        {"QV_LINK_SERVER_PORT", std::to_string(port)},
        {"QV_EMULATOR_PORT", std::to_string(emulator.port())},
        {"DISPLAY", ""},
        {"WAYLAND_DISPLAY", ""}};
    for (const char* folder : {".config", ".local/share", ".cache", ".local/state", "registry", "tmp", "jobs"})
      std::filesystem::create_directories(root / folder);
    std::filesystem::create_directories(root / "runtime");
    // XDG_RUNTIME_DIR has to be open to its owner alone, whatever the umask gave the new folder.
    std::filesystem::permissions(root / "runtime", std::filesystem::perms::owner_all);
    for (const auto& [name, value] : environment) {
      const char* old = std::getenv(name.c_str());
      // The old value is copied before setenv, which may invalidate the pointer from getenv. An
      // unset variable is kept as nullopt, so that it can be unset again rather than left empty.
      saved.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
      setenv(name.c_str(), value.c_str(), 1);
    }
    linkServer = qvplatform::spawnProgram((bin / "qvUSB").string(), {"-e", "127.0.0.1"}, true);
    if (linkServer <= 0) return fail(problem, "qvUSB did not start");
    const std::filesystem::path log = root / ".local/share/QVM_Printers/qvUSB.log";
    // Up to 30 seconds for qvUSB to log the connection; a job started before that would add the
    // search for the printer to the measured time.
    if (!serverBenchWait([&] { return serverBenchFile(log).find("Connected to machine #900") != std::string::npos; },
                         30000))
      return fail(problem, "qvUSB did not find the emulated printer");
    return true;
  }

  // qvUSB is stopped before its folders are removed. After a start that failed early, linkServer
  // is still -1 and root may be empty, and both steps are then skipped.
  ~slicingServerSite_t() {
    serverBenchStop(linkServer);
    for (const auto& [name, value] : saved) {
      if (value)
        setenv(name.c_str(), value->c_str(), 1);
      else
        unsetenv(name.c_str());
    }
    if (!root.empty()) {
      std::error_code ignored;
      std::filesystem::remove_all(root, ignored);
    }
  }

  // A slicing server for a fresh copy of the cube, as qvUSB starts one.
  pid_t startSlicingServer(int number) {
    const std::filesystem::path job = root / "jobs" / ("cube" + std::to_string(number) + ".qvm");
    std::filesystem::copy_file(std::filesystem::path(QV_BENCH_DATA_DIR) / "cube_10mm.qvm", job,
                               std::filesystem::copy_options::overwrite_existing);
    return qvplatform::spawnProgram((bin / "QVView").string(),
                                    {"-s", job.string(), "-m", "900", "-l", "1", "-o", "bench", "-t", "0", "-h", "0", "-q"},
                                    true);
  }
  // Counts every header since the emulator started, as its log grows over all jobs; callers
  // compare with an earlier count or start from a new site.
  size_t jobHeaders() const {
    const std::string log = serverBenchFile(root / "emulator.log");
    size_t count = 0;
    for (size_t at = log.find("job header"); at != std::string::npos; at = log.find("job header", at + 1)) ++count;
    return count;
  }

 private:
  // Returns false in every case, so that a caller can report and leave in one statement; problem
  // may be null.
  static bool fail(std::string* problem, const std::string& text) {
    if (problem) *problem = text;
    return false;
  }

  std::filesystem::path root;
  std::filesystem::path bin;
  emulatorProcess_t emulator;
  pid_t linkServer = -1;
  std::vector<std::pair<std::string, std::optional<std::string>>> saved;
};

// From QVView -S started to the job's header on the printer: aim under 2 s.
void BM_SlicingServerStartToJobQueued(benchmark::State& state) {
  slicingServerSite_t site;
  std::string problem;
  if (!site.start(0, &problem)) {
    state.SkipWithError(problem.c_str());
    return;
  }
  int number = 0;
  for (auto _ : state) {
    // Taken before the server starts: in the second pass the log already holds the first job's
    // header, and only a higher count means this job has arrived.
    const size_t before = site.jobHeaders();
    const pid_t server = site.startSlicingServer(++number);
    if (!serverBenchWait([&] { return site.jobHeaders() > before; }, 60000)) {
      serverBenchStop(server);
      state.SkipWithError("the printer never had the job");
      return;
    }
    // The rest of the build is left out of the time, but it must end before the next pass, or two
    // servers would share the printer.
    state.PauseTiming();
    // The model is built at once; the server ends with it.
    if (!serverBenchWait([server] { return kill(server, 0) != 0; }, 120000)) serverBenchStop(server);
    state.ResumeTiming();
  }
}
// Real time, because the work is done in other processes and this one mostly sleeps.
BENCHMARK(BM_SlicingServerStartToJobQueued)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

// QVView's CPU while its build waits for a slow printer's layers: aim under 1 % of a core.
void BM_SlicingServerCpuWhileWaiting(benchmark::State& state) {
  slicingServerSite_t site;
  std::string problem;
  // The emulator gets 30 seconds as its layer time, longer than the 2-second pause and the
  // 10-second measurement together.
  if (!site.start(30, &problem)) {
    state.SkipWithError(problem.c_str());
    return;
  }
  const pid_t server = site.startSlicingServer(1);
  if (!serverBenchWait([&] { return site.jobHeaders() > 0; }, 60000)) {
    serverBenchStop(server);
    state.SkipWithError("the printer never had the job");
    return;
  }
  // The cached layers are sliced; from here on the build only follows the printer.
  std::this_thread::sleep_for(std::chrono::seconds(2));
  double share = 0;
  for (auto _ : state) {
    const std::optional<double> cpuBefore = processCpuSeconds(server);
    const auto wallBefore = serverBenchClock::now();
    std::this_thread::sleep_for(std::chrono::seconds(10));
    const std::optional<double> cpuAfter = processCpuSeconds(server);
    // The elapsed time is measured because a sleep may last longer than asked.
    const double wall = std::chrono::duration<double>(serverBenchClock::now() - wallBefore).count();
    // Without a reading the process has gone, and a share worked out from it would mean nothing.
    if (!cpuBefore || !cpuAfter) {
      state.SkipWithError("the slicing server ended");
      break;
    }
    // For example, 0.05 s of CPU time in 10 s is 0.5 %. The CPU time comes in whole clock ticks;
    // at 100 ticks a second, one tick is 0.1 % here.
    share = (*cpuAfter - *cpuBefore) / wall * 100.0;
  }
  state.counters["cpu_percent_of_core"] = share;
  // The server is still waiting for layers at this point, so it has to be stopped before the site
  // goes.
  serverBenchStop(server);
}
BENCHMARK(BM_SlicingServerCpuWhileWaiting)->Unit(benchmark::kSecond)->Iterations(1)->UseRealTime();

}  // namespace
