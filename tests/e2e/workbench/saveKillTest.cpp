// The workbench killed while it saves a big job, at moments spread over the save: the file
// under the job's name is a whole job after every kill, the old one or the new one, and what
// a kill leaves beside it goes with the next save; the user's own files there stay.

#include <gtest/gtest.h>

#include <X11/keysym.h>
#include <signal.h>
#include <sys/stat.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "hiddenFileRecord.h"
#include "meshFixtures.h"
#include "openFiles.h"
#include "privateDisplay.h"
#include "qvmFile.h"
#include "systemCallFilters.h"
#include "workbenchDriver.h"

using namespace qvtest;
namespace fs = std::filesystem;

namespace {

// What tells one job from another: its models' triangle counts and places.
struct jobShape_t {
  std::vector<size_t> triangles;
  std::vector<box3d_t> boxes;
};

bool sameShape(const jobShape_t& a, const jobShape_t& b) {
  if (a.triangles != b.triangles || a.boxes.size() != b.boxes.size()) return false;
  const auto near = [](const vec3d_t& p, const vec3d_t& q) {
    return std::abs(p.x - q.x) < 1e-3 && std::abs(p.y - q.y) < 1e-3 && std::abs(p.z - q.z) < 1e-3;
  };
  for (size_t i = 0; i < a.boxes.size(); ++i)
    if (!near(a.boxes[i].minCorner(), b.boxes[i].minCorner()) ||
        !near(a.boxes[i].maxCorner(), b.boxes[i].maxCorner()))
      return false;
  return true;
}

// The job file as the workbench opens it; the reader's text when it is no whole job.
std::optional<jobShape_t> shapeOf(const fs::path& file, std::string& problem) {
  try {
    qvplatform::sharedCriticalSection_t lock;
    const qvModelsContainer job = qvQVMFile(lock).open(file.wstring());
    jobShape_t shape;
    for (const qvModel3D* model : job.getModels()) {
      shape.triangles.push_back(model->getTriangleCount());
      shape.boxes.push_back(model->getBoundingBox());
    }
    return shape;
  } catch (const std::exception& e) {
    problem = e.what();
  } catch (...) {
    problem = "an exception of no text";
  }
  return std::nullopt;
}

// Two fine spheres, 20 mm across, side by side on the table: a job of several megabytes.
qvModelsContainer bigJob() {
  qvModelsContainer job;
  for (const double x : {30.0, 60.0}) {
    qvModel3D sphere(meshfix::sphere(100, 200, 10, {x, 30, 10}), 0.0);
    sphere.updateBounds();
    job.addModel(sphere);
  }
  job.updateBounds();
  return job;
}

std::string bytesOf(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

using names_t = std::set<std::string>;

names_t namesIn(const fs::path& folder) {
  names_t names;
  std::error_code ignored;
  for (const auto& entry : fs::directory_iterator(folder, ignored)) names.insert(entry.path().filename().string());
  return names;
}

// The user's files beside the job, which no save may touch: one named exactly as a save names
// its hidden file, and a plain one.
const std::map<std::string, std::string> kUsersFiles = {
    {".job.qvm.Ab12Cd", "the user's own, named as a save names its file"},
    {"notes.txt", "notes"},
};

// A moment of the save, told by the workbench's open files and the folder: the new job (any
// file of the folder the workbench holds open but the old one) has that share of its size
// written, or the file under the job's name is no longer the old one.
struct killMoment_t {
  const char* what;
  double share;  // of the new job's size; negative: none, the name is looked at instead
};

const killMoment_t kKillMoments[] = {
    {"the new job begun", 0.0},
    {"a tenth of the new job written", 0.1},
    {"three tenths written", 0.3},
    {"six tenths written", 0.6},
    {"nine tenths written", 0.9},
    // The preview the view renders for the save may differ in a few bytes from one save to the
    // next.
    {"all but a thousandth written", 0.999},
    {"the name taken by the new job", -1.0},
};

// The file system a save meets: one that makes unnamed files, or one that cannot (the
// workbench's opens of unnamed files fail as there).
struct fileSystem_t {
  const char* name;
  bool withoutUnnamedFiles;
  const char* linkServerAddress;
};

void PrintTo(const fileSystem_t& fileSystem, std::ostream* out) { *out << fileSystem.name; }

const fileSystem_t kFileSystems[] = {
    {"withUnnamedFiles", false, "127.0.84.1"},
    {"withoutUnnamedFiles", true, "127.0.84.2"},
};

struct saveKill_t : workbenchOn_t<slicingServerFixture_t>, ::testing::WithParamInterface<fileSystem_t> {
  void SetUp() override {
    workbenchOn_t::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    // An X server of the test's own: the keys reach the workbench whatever runs beside it.
    ASSERT_TRUE(display.start(output)) << display.log();
    ASSERT_TRUE(x11.reopen(display.name()));
    environment["DISPLAY"] = display.name();
    environment["QV_LINK_SERVER_ADDRESS"] = GetParam().linkServerAddress;
    startLinkServer();
  }
  void TearDown() override {
    workbenchOn_t::TearDown();
    x11.close();
    display.stop();
  }

  // The old job under its name again, a new file, whatever else the folder holds; its inode.
  ino_t putBackTheOldJob() {
    std::error_code ignored;
    fs::remove(jobFile, ignored);
    std::ofstream(jobFile, std::ios::binary) << oldBytes;
    struct stat info {};
    stat(jobFile.c_str(), &info);
    return info.st_ino;
  }

  // The workbench started on the old job, every model copied and pasted beside it (the title
  // marks the change), and Ctrl+S: the save has begun. Its window in frame.
  void changeAndSave(Window& frame) {
    // Started from a thread of its own, whose filter the workbench takes along and which ends
    // with the thread.
    frame = 0;
    std::thread([&] {
      if (!GetParam().withoutUnnamedFiles || qvtest::failUnnamedFileOpens(EOPNOTSUPP))
        frame = startWorkbench({jobFile.string()}, "job.qvm - QVview");
    }).join();
    ASSERT_NE(frame, 0u) << readTextFile(output / "QVView.out") << x11.titles();
    x11.key(frame, XK_a, ControlMask);
    x11.key(frame, XK_c, ControlMask);
    x11.key(frame, XK_v, ControlMask);
    ASSERT_TRUE(waitUntil([&] { return x11.findShown("job.qvm * - QVview", workbench.pid()) != 0; },
                          120000))
        << x11.titles();
    x11.key(frame, XK_s, ControlMask);
  }

  // The programs the killed workbench had started (its link server, which ends by itself once
  // it finds the test's running) are stopped by their pids, so that the next start begins alike.
  void stopWhatTheWorkbenchStarted() {
    const auto started = [&] {
      std::vector<pid_t> found;
      for (const pid_t pid : processesOfHome(scratchHome())) {
        std::string name;
        std::ifstream(fs::path("/proc") / std::to_string(pid) / "comm") >> name;
        if ((name == "QVView" || name == "qvUSB") && pid != linkServer.pid()) found.push_back(pid);
      }
      return found;
    };
    if (waitUntil([&] { return started().empty(); }, 10000)) return;
    for (const pid_t pid : started()) ::kill(pid, SIGKILL);
    EXPECT_TRUE(waitUntil([&] { return started().empty(); }, 10000));
  }

  // What the workbench and the folder say of the save: the size of the new job written so far
  // (the largest file the workbench holds open there that is not the old job: the new one has
  // no name on its way), and whether the name holds the old job still.
  bool momentReached(const killMoment_t& moment, ino_t oldInode, uintmax_t& written,
                     bool& nameTaken) {
    written = 0;
    bool begun = false;
    for (const openFile_t& file : filesOpenIn(workbench.pid(), jobs)) {
      if (file.inode == oldInode) continue;
      begun = true;
      written = std::max(written, file.size);
    }
    struct stat named {};
    nameTaken = stat(jobFile.c_str(), &named) == 0 && named.st_ino != oldInode;
    if (moment.share < 0) return nameTaken;
    return begun && double(written) >= moment.share * double(newSize);
  }

  // How the file under the name was left: "old" (the old job byte for byte), "new" (the job the
  // save that ran to its end wrote), or why it is neither.
  std::string whatTheNameHolds() {
    const std::string bytes = bytesOf(jobFile);
    if (bytes == oldBytes) return "old";
    std::string problem;
    const std::optional<jobShape_t> shape = shapeOf(jobFile, problem);
    if (!shape) return "cut short at " + std::to_string(bytes.size()) + " bytes: " + problem;
    if (sameShape(*shape, newShape)) return "new";
    return std::to_string(shape->triangles.size()) + " models in " + std::to_string(bytes.size()) +
           " bytes, neither job";
  }

  // What the folder holds besides the job and the user's files.
  names_t leftBeside() {
    names_t names = namesIn(jobs);
    names.erase(jobFile.filename().string());
    for (const auto& [name, bytes] : kUsersFiles) names.erase(name);
    return names;
  }

  // The records of saves in progress (or cut short) that name the job.
  size_t recordsOfTheJob() {
    const std::string named = fs::canonical(jobFile).string() + '\0';
    size_t records = 0;
    std::error_code ignored;
    for (const auto& entry : fs::directory_iterator(hiddenFileRecordsFolder(), ignored))
      if (bytesOf(entry.path()).find(named) != std::string::npos) ++records;
    return records;
  }

  privateDisplay_t display;
  fs::path jobFile = jobs / "job.qvm";
  std::string oldBytes;
  jobShape_t newShape;
  uintmax_t newSize = 0;
};

TEST_P(saveKill_t, aKillAnywhereInASaveLeavesTheOldOrTheNewJobWholeAndNothingThatOutlivesTheNextSave) {
  {
    qvplatform::sharedCriticalSection_t lock;
    qvQVMFile(lock).save(jobFile.wstring(), bigJob(), qvFile::textMode, {});
  }
  oldBytes = bytesOf(jobFile);
  std::cout << "old job: " << oldBytes.size() << " bytes\n";

  // A save left to its end: the new job it writes, and only that job in the folder afterwards.
  putBackTheOldJob();
  Window frame = 0;
  ASSERT_NO_FATAL_FAILURE(changeAndSave(frame));
  ASSERT_TRUE(
      waitUntil([&] { return x11.findShown("job.qvm - QVview", workbench.pid()) != 0; }, 120000))
      << x11.titles() << readTextFile(output / "QVView.out");
  std::string problem;
  const std::optional<jobShape_t> saved = shapeOf(jobFile, problem);
  ASSERT_TRUE(saved) << problem;
  ASSERT_EQ(saved->triangles.size(), 4u) << "the pasted models are not in the saved job";
  newShape = *saved;
  newSize = fs::file_size(jobFile);
  std::cout << "new job: " << newSize << " bytes\n";
  EXPECT_EQ(namesIn(jobs), names_t{"job.qvm"});
  if (!GetParam().withoutUnnamedFiles) saveWindowPicture(x11, frame, "workbench-saved-pasted-job");
  // Saved, the job closes without a question.
  x11.close(frame);
  EXPECT_EQ(workbench.waitForExit(60000), 0) << x11.titles();
  stopWhatTheWorkbenchStarted();

  for (const auto& [name, bytes] : kUsersFiles) std::ofstream(jobs / name, std::ios::binary) << bytes;
  for (const killMoment_t& moment : kKillMoments) {
    SCOPED_TRACE(moment.what);
    const ino_t oldInode = putBackTheOldJob();
    ASSERT_NO_FATAL_FAILURE(changeAndSave(frame));
    uintmax_t written = 0;
    bool nameTaken = false;
    const bool reached =
        waitUntil([&] { return momentReached(moment, oldInode, written, nameTaken); }, 120000);
    ASSERT_TRUE(workbench.signal(SIGKILL));
    workbench.waitForExit(30000);
    ASSERT_FALSE(workbench.isRunning());
    stopWhatTheWorkbenchStarted();
    ASSERT_TRUE(reached) << "the save did not get there; " << written << " bytes written";
    const std::string held = whatTheNameHolds();
    const names_t left = leftBeside();
    std::cout << "killed with " << moment.what << " (" << written << " bytes, the name "
              << (nameTaken ? "taken" : "not taken") << "), the name holds: " << held << ", "
              << left.size() << " files left beside it\n";
    EXPECT_TRUE(held == "old" || held == "new") << held;
    // The new job has no name while it is written. Once it is whole, and on a file system
    // without unnamed files all along, this save's hidden file may be left: the one an earlier
    // kill left went with this save.
    const bool whileWritten = moment.share >= 0 && moment.share < 0.99;
    EXPECT_LE(left.size(), whileWritten && !GetParam().withoutUnnamedFiles ? 0u : 1u);
    // What a kill while the job is written leaves is recorded, for the next save to find.
    if (whileWritten) {
      EXPECT_EQ(recordsOfTheJob(), left.size());
    }
  }

  // One more save, to its end: the job and the user's files are all that is left.
  putBackTheOldJob();
  ASSERT_NO_FATAL_FAILURE(changeAndSave(frame));
  ASSERT_TRUE(
      waitUntil([&] { return x11.findShown("job.qvm - QVview", workbench.pid()) != 0; }, 120000))
      << x11.titles() << readTextFile(output / "QVView.out");
  x11.close(frame);
  EXPECT_EQ(workbench.waitForExit(60000), 0) << x11.titles();
  stopWhatTheWorkbenchStarted();
  EXPECT_EQ(whatTheNameHolds(), "new");
  EXPECT_EQ(leftBeside(), names_t{});
  for (const auto& [name, bytes] : kUsersFiles) EXPECT_EQ(bytesOf(jobs / name), bytes) << name;
  EXPECT_EQ(recordsOfTheJob(), 0u);
}

INSTANTIATE_TEST_SUITE_P(, saveKill_t, ::testing::ValuesIn(kFileSystems),
                         [](const ::testing::TestParamInfo<fileSystem_t>& info) { return info.param.name; });

}  // namespace
