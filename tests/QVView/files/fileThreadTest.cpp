#include <gtest/gtest.h>

#include "fileThread.h"
#include "childProcess.h"
#include "fileWorkerSupport.h"
#include "qvmFile.h"
#include "testEnvironment.h"

#include <sched.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <functional>
#include <string>

namespace {

namespace fs = std::filesystem;
using qvplatform::scopedLock_t;
using qvtest::containerWith;
using qvtest::cuboid;
using qvtest::eventually;
using qvtest::fileText;
using qvtest::nextMessage;
using qvtest::wide;
using qvtest::writeText;

imageBuffer_t fourBytePreview() {
  const uint8_t bytes[] = {0xff, 0xd8, 0x01, 0x02};
  imageBuffer_t preview;
  preview.assign(bytes, 4, L"JPG");
  return preview;
}

std::vector<fs::path> backupsIn(const fs::path& dir) {
  std::vector<fs::path> found;
  for (const auto& entry : fs::directory_iterator(dir)) {
    if (entry.path().filename().string().find("Backup") != std::string::npos) found.push_back(entry.path());
  }
  return found;
}

// Writes beyond the first bytes of any file fail while it lives, as on a full disk.
class fileSizeLimit_t {
 public:
  explicit fileSizeLimit_t(rlim_t bytes) {
    previousHandler = std::signal(SIGXFSZ, SIG_IGN);
    getrlimit(RLIMIT_FSIZE, &previous);
    rlimit limit = previous;
    limit.rlim_cur = bytes;
    setrlimit(RLIMIT_FSIZE, &limit);
  }
  ~fileSizeLimit_t() {
    setrlimit(RLIMIT_FSIZE, &previous);
    std::signal(SIGXFSZ, previousHandler);
  }

 private:
  rlimit previous{};
  void (*previousHandler)(int) = nullptr;
};

TEST(SaveFileThread, KeepsTheBackupOnlyWhileTheSaveRuns) {
  struct caseRow {
    bool backupNameTaken;
    const char* backup;
  };
  for (const caseRow& c : {caseRow{false, "job Backup.qvm"}, caseRow{true, "job Backup_2.qvm"}}) {
    const fs::path dir = qvtest::makeScratchDir("save");
    const fs::path job = dir / "job.qvm";
    writeText(job, "old job");
    if (c.backupNameTaken) writeText(dir / "job Backup.qvm", "another backup");
    qvModelsContainer document = containerWith({cuboid({0, 0, 0}, {10, 10, 10})});
    qvplatform::messageQueue_t owner;
    saveFileThread_t worker(&document, &owner, nullptr);
    {
      // The worker waits for the lock before it makes its file object: the old file has
      // been moved aside and the new one not yet begun.
      scopedLock_t held(worker.lock());
      ASSERT_TRUE(worker.start(wide(job)));
      ASSERT_TRUE(eventually([&] { return fs::exists(dir / c.backup); })) << c.backup;
      EXPECT_FALSE(fs::exists(job));
      EXPECT_EQ(fileText(dir / c.backup), "old job");
    }
    EXPECT_EQ(nextMessage(owner), fileDoneMessage);
    worker.wait();
    EXPECT_FALSE(fs::exists(dir / c.backup)) << c.backup;
    EXPECT_EQ(fileText(job).rfind("HEADER QVM VERSION", 0), 0u);
    if (c.backupNameTaken) {
      EXPECT_EQ(fileText(dir / "job Backup.qvm"), "another backup");
    }
    EXPECT_FALSE(worker.hasFile());
  }
}

TEST(SaveFileThread, WritesVersionOneWithoutAPreviewAndTwoWithOne) {
  const imageBuffer_t preview = fourBytePreview();
  struct caseRow {
    const imageBuffer_t* preview;
    double version;
  };
  for (const caseRow& c : {caseRow{nullptr, 1.0}, caseRow{&preview, 2.0}}) {
    const fs::path job = qvtest::makeScratchDir("version") / "job.qvm";
    qvModelsContainer document = containerWith({cuboid({0, 0, 0}, {10, 10, 10})});
    qvplatform::messageQueue_t owner;
    saveFileThread_t worker(&document, &owner, c.preview);
    ASSERT_TRUE(worker.start(wide(job)));
    EXPECT_EQ(nextMessage(owner), fileDoneMessage);
    worker.wait();
    EXPECT_EQ(fileText(job).rfind("HEADER QVM VERSION " + std::to_string(int(c.version)) + "\r\n", 0), 0u);
    qvplatform::sharedCriticalSection_t lock;
    qvQVMFile reader(lock);
    EXPECT_EQ(reader.open(wide(job)).getModels().size(), 1u);
    EXPECT_EQ(reader.formatVersionRead(), c.version);
    EXPECT_EQ(reader.getPreview().size, c.preview ? 4 : 0);
  }
}

TEST(SaveFileThread, AFailedOrCancelledSaveBringsTheOldFileBackAndLeavesNoBackup) {
  struct caseRow {
    const char* what;
    const char* file;
    // Runs while the worker is held after the old file was moved aside.
    std::function<void(const fs::path& job)> whileHeld;
    bool cancel;
    uint32_t message;
    const wchar_t* error;
  };
  const caseRow cases[] = {
      {"cancelled", "job.qvm", nullptr, true, fileAbortedMessage, L""},
      // A folder where the new file would go: it cannot be created, even by root.
      {"cannot be created", "job.qvm", [](const fs::path& job) { fs::create_directory(job); }, false,
       fileErrorMessage, L"Unable to write to file"},
      {"no writer for the extension", "job.xyz", nullptr, false, fileErrorMessage, L"Unknown File Format"},
  };
  for (const caseRow& c : cases) {
    const fs::path dir = qvtest::makeScratchDir("failed");
    const fs::path job = dir / c.file;
    writeText(job, "old job");
    // Large enough that the writer polls many times.
    qvModelsContainer document = containerWith({qvtest::gridCube(40, 50)});
    qvplatform::messageQueue_t owner;
    saveFileThread_t worker(&document, &owner, nullptr);
    {
      scopedLock_t held(worker.lock());
      ASSERT_TRUE(worker.start(wide(job)));
      ASSERT_TRUE(eventually([&] { return !fs::exists(job); })) << c.what;
      if (c.whileHeld) c.whileHeld(job);
    }
    if (c.cancel) {
      // Once the file object exists the worker takes the lock at every poll.
      ASSERT_TRUE(eventually([&] {
        scopedLock_t held(worker.lock());
        if (!worker.hasFile()) return false;
        worker.abort();
        return true;
      }));
    }
    uintptr_t wParam = 1;
    EXPECT_EQ(nextMessage(owner, &wParam), c.message) << c.what;
    EXPECT_EQ(wParam, c.message == fileErrorMessage ? reinterpret_cast<uintptr_t>(&worker) : 0u) << c.what;
    worker.wait();
    EXPECT_EQ(worker.errorText(), c.error) << c.what;
    EXPECT_EQ(fileText(job), "old job") << c.what;
    EXPECT_TRUE(backupsIn(dir).empty()) << c.what;
  }
}

TEST(SaveFileThread, AFileWhoseWritesFailIsReportedAndTheOldOneRestored) {
  const fs::path dir = qvtest::makeScratchDir("full");
  const fs::path job = dir / "job.qvm";
  writeText(job, "old job");
  qvModelsContainer document = containerWith({cuboid({0, 0, 0}, {10, 10, 10})});
  qvplatform::messageQueue_t owner;
  saveFileThread_t worker(&document, &owner, nullptr);
  {
    const fileSizeLimit_t full(16);
    ASSERT_TRUE(worker.start(wide(job)));
    EXPECT_EQ(nextMessage(owner), fileErrorMessage);
    worker.wait();
  }
  EXPECT_EQ(worker.errorText(), L"Unable to write to file");
  EXPECT_EQ(fileText(job), "old job");
  EXPECT_TRUE(backupsIn(dir).empty());
}

// How the read-only save in its child process ended, as its exit code.
enum readOnlySaveEnd_t { readOnlySaveRefused, noMountNamespace, noReadOnlyMount, wrongMessage, wrongErrorText };

std::string readOnlySaveText(int end) {
  switch (end) {
    case readOnlySaveRefused: return "refused with \"Unable to write to file\"";
    case noMountNamespace: return "no mount namespace of its own for root";
    case noReadOnlyMount: return "the folder could not be mounted read-only";
    case wrongMessage: return "the save did not report a failure";
    case wrongErrorText: return "a failure with another text";
    default: return "the child process did not exit";
  }
}

// Root writes into any folder whatever its permissions: for root the folder becomes a
// read-only bind mount in a mount namespace of the child's own.
int saveIntoReadOnlyFolder(const fs::path& dir, const fs::path& job) {
  if (geteuid() == 0) {
    if (unshare(CLONE_NEWNS) != 0 || mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
      return noMountNamespace;
    if (mount(dir.c_str(), dir.c_str(), nullptr, MS_BIND, nullptr) != 0 ||
        mount(nullptr, dir.c_str(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr) != 0)
      return noReadOnlyMount;
  }
  qvModelsContainer document = containerWith({cuboid({0, 0, 0}, {10, 10, 10})});
  qvplatform::messageQueue_t owner;
  saveFileThread_t worker(&document, &owner, nullptr);
  if (!worker.start(wide(job)) || nextMessage(owner) != fileErrorMessage) return wrongMessage;
  worker.wait();
  return worker.errorText() == L"Unable to write to file" ? readOnlySaveRefused : wrongErrorText;
}

TEST(SaveFileThread, AReadOnlyFileInAReadOnlyFolderStaysAsItWas) {
  const fs::path dir = qvtest::makeScratchDir("readOnly");
  const fs::path job = dir / "job.qvm";
  writeText(job, "old job");
  fs::permissions(job, fs::perms::owner_read);
  fs::permissions(dir, fs::perms::owner_read | fs::perms::owner_exec);
  const int end = qvtest::exitCodeInChildProcess([&] { return saveIntoReadOnlyFolder(dir, job); });
  fs::permissions(dir, fs::perms::owner_all);
  EXPECT_EQ(readOnlySaveText(end), readOnlySaveText(readOnlySaveRefused));
  EXPECT_EQ(fileText(job), "old job");
  EXPECT_TRUE(backupsIn(dir).empty());
}

TEST(SaveFileThread, ANewFileNeedsNoBackup) {
  const fs::path dir = qvtest::makeScratchDir("new");
  qvModelsContainer document = containerWith({cuboid({0, 0, 0}, {10, 10, 10})});
  qvplatform::messageQueue_t owner;
  saveFileThread_t worker(&document, &owner, nullptr);
  ASSERT_TRUE(worker.start(wide(dir / "new.qvm")));
  EXPECT_EQ(nextMessage(owner), fileDoneMessage);
  worker.wait();
  EXPECT_TRUE(fs::exists(dir / "new.qvm"));
  EXPECT_TRUE(backupsIn(dir).empty());
}

// An ASCII STL file of a box from the origin to the corner.
std::string stlBox(const vec3d_t& c) {
  std::string text = "solid box\r\n";
  auto v = [](double x, double y, double z) {
    return "vertex " + std::to_string(x) + " " + std::to_string(y) + " " + std::to_string(z) + "\r\n";
  };
  const double X = c.x, Y = c.y, Z = c.z;
  const double quads[6][4][3] = {
      {{0, 0, 0}, {0, Y, 0}, {X, Y, 0}, {X, 0, 0}}, {{0, 0, Z}, {X, 0, Z}, {X, Y, Z}, {0, Y, Z}},
      {{0, 0, 0}, {X, 0, 0}, {X, 0, Z}, {0, 0, Z}}, {{0, Y, 0}, {0, Y, Z}, {X, Y, Z}, {X, Y, 0}},
      {{0, 0, 0}, {0, 0, Z}, {0, Y, Z}, {0, Y, 0}}, {{X, 0, 0}, {X, Y, 0}, {X, Y, Z}, {X, 0, Z}}};
  const int halves[2][3] = {{0, 1, 2}, {0, 2, 3}};
  for (const auto& q : quads) {
    for (const auto& tri : halves) {
      text += "facet normal 0 0 0\r\nouter loop\r\n";
      for (int k = 0; k < 3; ++k) text += v(q[tri[k]][0], q[tri[k]][1], q[tri[k]][2]);
      text += "endloop\r\nendfacet\r\n";
    }
  }
  return text + "endsolid box\r\n";
}

TEST(OpenFileThread, EveryFailureToReadAModelIsString143) {
  struct caseRow {
    const char* what;
    const char* file;
    const char* content;  // null: no file
  };
  const caseRow cases[] = {
      {"no reader for the extension", "job.abc", "QVM VERSION 2\r\n"},
      {"missing file", "missing.qvm", nullptr},
      {"malformed job", "bad.qvm", "this is no job file\r\n"},
      {"no model", "empty.stl", "solid empty\r\nendsolid empty\r\n"},
  };
  for (const caseRow& c : cases) {
    const fs::path dir = qvtest::makeScratchDir("openFails");
    if (c.content) writeText(dir / c.file, c.content);
    qvModelsContainer document;
    qvplatform::messageQueue_t owner;
    openFileThread_t worker(&document, &owner);
    ASSERT_TRUE(worker.start(wide(dir / c.file)));
    uintptr_t wParam = 1;
    EXPECT_EQ(nextMessage(owner, &wParam), fileErrorMessage) << c.what;
    EXPECT_EQ(wParam, 0u) << c.what;
    worker.wait();
    EXPECT_EQ(worker.errorText(), L"Unknown file format or incompatible with this version of QVview.") << c.what;
    EXPECT_TRUE(document.getModels().empty()) << c.what;
  }
}

TEST(OpenFileThread, AJobArrivesWithItsSettingsAndOffTheNegativeAxes) {
  const fs::path job = qvtest::makeScratchDir("openJob") / "job.qvm";
  qvModelsContainer stored = containerWith({cuboid({-10, 2, 0}, {30, 12, 5})});
  stored.setWireframeValue(0.5);
  qvplatform::sharedCriticalSection_t lock;
  qvQVMFile(lock).save(wide(job), stored, qvFile::textMode, fourBytePreview());

  qvModelsContainer document;
  qvplatform::messageQueue_t owner;
  openFileThread_t worker(&document, &owner);
  ASSERT_TRUE(worker.start(wide(job)));
  EXPECT_EQ(nextMessage(owner), fileDoneMessage);
  worker.wait();
  ASSERT_EQ(document.getModels().size(), 1u);
  EXPECT_NEAR(document.getBoundingBox().minCorner().x, 0, 1e-6);
  EXPECT_NEAR(document.getBoundingBox().maxCorner().x, 40, 1e-6);
  EXPECT_NEAR(document.getBoundingBox().minCorner().y, 2, 1e-6);
  EXPECT_EQ(document.wireframeValue(), 0.5);
  EXPECT_TRUE(document.hasOwnSlicingConfig());
  // The file object outlives the run, for the dialog to show its preview.
  EXPECT_TRUE(worker.hasPreview());
  EXPECT_EQ(worker.preview().size, 4);
  EXPECT_GT(worker.getProgress().total, 0u);
}

TEST(OpenFileThread, AnStlFileIsScaledTurnedAndCentredByItsEnvironment) {
  const fs::path stl = qvtest::makeScratchDir("openStl") / "part.STL";
  writeText(stl, stlBox({12, 3, 8}));
  qvModelsContainer document;
  qvplatform::messageQueue_t owner;
  openFileThread_t worker(&document, &owner, {2, {205, 254, 135}});
  ASSERT_TRUE(worker.start(wide(stl)));
  EXPECT_EQ(nextMessage(owner), fileDoneMessage);
  worker.wait();
  const box3d_t& box = document.getBoundingBox();
  EXPECT_NEAR(box.minCorner().x, 0.9, 1e-4);
  EXPECT_NEAR(box.size().x, 203.2, 1e-4);
  EXPECT_NEAR(box.size().y, 304.8, 1e-4);
  EXPECT_NEAR(box.minCorner().y, 0, 1e-4);
  EXPECT_NEAR(box.minCorner().z, 0, 1e-4);
  EXPECT_FALSE(worker.hasPreview());
}

TEST(OpenFileThread, AnOpenIntoADocumentAddsToWhatItHolds) {
  const fs::path dir = qvtest::makeScratchDir("openTwice");
  writeText(dir / "a.stl", stlBox({20, 20, 10}));
  qvModelsContainer document;
  qvplatform::messageQueue_t owner;
  openFileThread_t worker(&document, &owner);
  ASSERT_TRUE(worker.start(wide(dir / "a.stl")));
  EXPECT_EQ(nextMessage(owner), fileDoneMessage);
  // A second start waits for the first run.
  ASSERT_TRUE(worker.start(wide(dir / "a.stl")));
  EXPECT_EQ(nextMessage(owner), fileDoneMessage);
  worker.wait();
  EXPECT_EQ(document.getModels().size(), 2u);
}

TEST(OpenFileThread, AnAbortedOpenReportsAbortedAndNoError) {
  const fs::path job = qvtest::makeScratchDir("openAbort") / "big.qvm";
  qvplatform::sharedCriticalSection_t lock;
  qvQVMFile(lock).save(wide(job), containerWith({qvtest::gridCube(40, 50)}), qvFile::textMode, {});
  qvModelsContainer document;
  qvplatform::messageQueue_t owner;
  openFileThread_t worker(&document, &owner);
  {
    scopedLock_t held(worker.lock());
    ASSERT_TRUE(worker.start(wide(job)));
  }
  ASSERT_TRUE(eventually([&] {
    scopedLock_t held(worker.lock());
    if (!worker.hasFile()) return false;
    worker.abort();
    return true;
  }));
  EXPECT_EQ(nextMessage(owner), fileAbortedMessage);
  worker.abortAndWait();
  EXPECT_EQ(worker.errorText(), L"");
  EXPECT_TRUE(document.getModels().empty());
}

}  // namespace
