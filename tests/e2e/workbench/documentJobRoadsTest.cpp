// Every road to a machine job builds the job the workbench shows. For every job of tests/data
// that opens, and for an STL file: Build To File in the real workbench window (driven by the
// keys a user types), the slicing server to a file (QVView -S -z) and to a printer (QVView -S
// -m, as the printer takes it) and, for the STL file, qvstltozs.

#include <gtest/gtest.h>

#include <X11/keysym.h>

#include <algorithm>
#include <cctype>
#include <exception>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "baseFileSender.h"
#include "emulatorJobStream.h"
#include "messageLog.h"
#include "qvFile.h"
#include "senderTestSupport.h"
#include "workbenchDriver.h"

using namespace qvtest;
namespace fs = std::filesystem;

namespace {

// The STL file opened from disk: a bar standing upright, which the open lays down and centres.
constexpr char stlJob[] = "stl_bar_standing_upright.stl";
constexpr char printerAddress[] = "127.0.0.56";
constexpr char printerNumber[] = "900";

// The jobs of tests/data that open: every QVM job that holds a model, and the STL file. A job
// whose own configuration a build refuses is built by no road.
std::vector<std::string> jobsThatOpen() {
  std::vector<std::string> names;
  std::error_code ignored;
  for (const fs::directory_entry& entry : fs::directory_iterator(dataFile(""), ignored)) {
    if (entry.path().extension() != ".qvm") continue;
    try {
      const qvplatform::sharedCriticalSection_t lock;
      const qvModelsContainer opened = createFileObject(entry.path().wstring(), lock)->open(entry.path().wstring());
      const bool refused = opened.hasOwnSlicingConfig() && !opened.slicingConfig().buildProblem(0).empty();
      if (!opened.getModels().empty() && !refused) names.push_back(entry.path().filename().string());
    } catch (const std::exception&) {
    }
  }
  std::sort(names.begin(), names.end());
  names.push_back(stlJob);
  return names;
}

// A ZS file: its header line's tag, its eight numbers (the job's extent, layer value and
// layer thickness) and name, and the lines below it.
struct zsJob_t {
  std::string tag;
  std::vector<long long> numbers;
  std::string name;
  std::vector<std::string> lines;
};

zsJob_t readZsJob(const fs::path& path) {
  std::istringstream in(readTextFile(path));
  zsJob_t job;
  std::string header;
  std::getline(in, header);
  std::istringstream fields(header);
  fields >> job.tag;
  for (long long number = 0; job.numbers.size() < 8 && fields >> number;) job.numbers.push_back(number);
  std::getline(fields >> std::ws, job.name);
  for (std::string line; std::getline(in, line);) job.lines.push_back(line);
  return job;
}

// Empty when the two files hold the same job: the same header numbers and the same lines below
// the header line. They may differ in the header's tag ("$D" for a job the printer may correct
// as it builds) and the job's name (the file title of the job file or of the file built to).
std::string zsDifference(const fs::path& expected, const fs::path& actual) {
  const zsJob_t a = readZsJob(expected);
  const zsJob_t b = readZsJob(actual);
  if (a.lines.empty() || b.lines.empty()) return "no layers in " + (a.lines.empty() ? expected : actual).string();
  std::ostringstream problem;
  const auto numbers = [](const zsJob_t& job) {
    std::string text;
    for (const long long number : job.numbers) text += " " + std::to_string(number);
    return text;
  };
  if (a.numbers != b.numbers) problem << "header" << numbers(a) << " against" << numbers(b) << "; ";
  const size_t common = std::min(a.lines.size(), b.lines.size());
  for (size_t i = 0; i < common; ++i)
    if (a.lines[i] != b.lines[i]) {
      problem << "line " << i + 2 << ": \"" << a.lines[i] << "\" against \"" << b.lines[i] << "\"";
      return problem.str();
    }
  if (a.lines.size() != b.lines.size()) problem << a.lines.size() + 1 << " lines against " << b.lines.size() + 1;
  return problem.str();
}

// The messages of a job as the printer takes them, [length][code][arguments] each: the header
// (112), the layer range (115) and the blocks (113).
std::vector<bytes_t> jobMessages(const bytes_t& stream) {
  std::vector<bytes_t> messages;
  for (size_t at = 0; at + 1 < stream.size();) {
    const size_t end = std::min(stream.size(), at + 1 + stream[at]);
    const uint8_t code = stream[at + 1];
    if (code == 112 || code == 113 || code == 115)
      messages.emplace_back(stream.begin() + long(at), stream.begin() + long(end));
    at = end;
  }
  return messages;
}

// The job a link server sends of the ZS file to a printer that takes every block.
std::vector<bytes_t> sentJob(const fs::path& zs, const fs::path& scratch) {
  recordingSenderDevice_t device(scratch);
  const fileSendParams_t job(zs.wstring(), 1, 1999, 0, 0, L"", 0, 0, L"tester");
  const std::unique_ptr<baseFileSender_t> sender = createFileSender(job, device, false);
  if (!sender) return {};
  sendAvailable(*sender);
  return jobMessages(device.stream());
}

// Empty when the printer took the job as sent. The header's name (its length byte, then the
// name from byte 34 on) and the layer range's time (bytes 6 to 9) may differ.
std::string jobDifference(const std::vector<bytes_t>& sent, const std::vector<bytes_t>& taken) {
  if (sent.empty() || taken.empty()) return "no job";
  for (size_t i = 0; i < std::min(sent.size(), taken.size()); ++i) {
    bytes_t a = sent[i];
    bytes_t b = taken[i];
    if (a.size() > 1 && a[1] == 112) {
      a = bytes_t(a.begin() + 1, a.begin() + long(std::min<size_t>(a.size(), 34)));
      b = bytes_t(b.begin() + 1, b.begin() + long(std::min<size_t>(b.size(), 34)));
    } else if (a.size() > 1 && a[1] == 115 && a.size() >= 10 && b.size() >= 10) {
      std::fill(a.begin() + 6, a.begin() + 10, 0);
      std::fill(b.begin() + 6, b.begin() + 10, 0);
    }
    if (a != b) return "message " + std::to_string(i) + " (command " + std::to_string(sent[i][1]) + ") differs";
  }
  if (sent.size() != taken.size())
    return std::to_string(sent.size()) + " messages sent against " + std::to_string(taken.size()) + " taken";
  return "";
}

// A printer that builds the job as the workbench planned it: its firmware is older than the
// dynamic slicing that corrects the layers from the heights the printer measures as it builds.
struct plannedPrinterFixture_t : slicingServerFixture_t {
  void SetUp() override {
    std::string problem;
    ASSERT_TRUE(emulator.start(emulatorProcess_t::programBesideThisOne(),
                               {"--address", printerAddress, "--machine", printerNumber, "--firmware", "1999",
                                "--layer-seconds", "0", "--log", (output / "emulator.log").string()},
                               &problem))
        << problem;
    environment["QV_EMULATOR_PORT"] = std::to_string(emulator.port());
    startLinkServer({"-e", printerAddress});
    ASSERT_TRUE(waitUntil([] { return serverLinkLog().find("Connected to machine #900") != std::string::npos; },
                          30000))
        << serverLinkLog();
  }
  emulatorProcess_t emulator;
};

struct documentJobRoads_t : workbenchOn_t<plannedPrinterFixture_t>, ::testing::WithParamInterface<std::string> {
  // Build To File of the job opened in the workbench's window, into the file.
  void buildToFileInTheWindow(const fs::path& job, const fs::path& zs) {
    // An STL file stays modified while it is open: its title is marked.
    const std::string title = job.filename().string() + (job.extension() == ".stl" ? " *" : "") + " - QVview";
    const Window frame = startWorkbench({job.string()}, title);
    ASSERT_NE(frame, 0u) << readTextFile(output / "QVView.out") << x11.titles();
    // Other tests' windows share the screen.
    x11.raise(frame);
    saveWindowPicture(x11, frame, "workbench-job-" + job.filename().string());
    showServiceCommands(frame);
    const Window dialog = openBuildDialog(frame);
    ASSERT_NE(dialog, 0u) << x11.titles();
    const Window box = buildToFile(dialog, zs);
    ASSERT_NE(box, 0u) << x11.titles() << readTextFile(output / "QVView.out");
    EXPECT_TRUE(waitUntil([&] {
      x11.raise(box);
      return boxDifference(x11, box, L"Slicing is completed.", MB_ICONINFORMATION) < 0.01;
    }, 30000));
    workbench.stop();
  }
};

TEST_P(documentJobRoads_t, everyRoadBuildsTheJobOfBuildToFileInTheWindow) {
  const fs::path job = this->job(GetParam(), GetParam());
  const fs::path window = output / "window.zs";
  ASSERT_NO_FATAL_FAILURE(buildToFileInTheWindow(job, window));

  const fs::path server = output / "server.zs";
  ASSERT_EQ(runSlicingServer({"-S", "-s", job.string(), "-z", server.string(), "-q"}), 0) << serverSlicerLog();
  EXPECT_EQ(zsDifference(window, server), "");

  // As the link server starts it for a job that came from another computer.
  ASSERT_EQ(runSlicingServer({"-S", "-s", job.string(), "-m", printerNumber, "-l", "1", "-o", "tester", "-t", "0",
                              "-h", "0", "-q"}),
            0)
      << serverSlicerLog();
  ASSERT_TRUE(waitUntil([&] { return readTextFile(output / "emulator.log").find("file done") != std::string::npos; },
                        120000))
      << serverLinkLog();
  const std::vector<fs::path> shared = zsFilesInShare();
  ASSERT_EQ(shared.size(), 1u);
  EXPECT_EQ(zsDifference(window, shared.front()), "");
  const std::vector<messageLogEntry_t> log = readMessageLog((output / "emulator.log").string());
  EXPECT_EQ(jobDifference(sentJob(window, output / "sender"), jobMessages(jobStreamInLog(log))), "");

  if (job.extension() != ".stl") return;
#ifndef QV_WITH_QVSTLTOZS
  GTEST_SKIP() << "qvstltozs is built with the benchmarks";
#endif
  const fs::path converted = output / "qvstltozs.zs";
  programProcess_t stlToZs;
  ASSERT_TRUE(stlToZs.start("qvstltozs", {job.string(), converted.string()}, environment, output / "qvstltozs.out"));
  ASSERT_EQ(stlToZs.waitForExit(120000), 0) << readTextFile(output / "qvstltozs.out");
  EXPECT_EQ(zsDifference(window, converted), "");
}

INSTANTIATE_TEST_SUITE_P(jobsOfTestData, documentJobRoads_t, ::testing::ValuesIn(jobsThatOpen()),
                         [](const ::testing::TestParamInfo<std::string>& info) {
                           std::string name = info.param;
                           std::replace_if(name.begin(), name.end(), [](char c) { return !std::isalnum(static_cast<unsigned char>(c)); }, '_');
                           return name;
                         });

}  // namespace
