#include <gtest/gtest.h>

#include "fileReplacement.h"
#include "childProcess.h"
#include "fileWorkerSupport.h"
#include "systemCallFilters.h"
#include "testEnvironment.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <functional>
#include <map>
#include <set>
#include <stdexcept>
#include <string>

namespace {

namespace fs = std::filesystem;
using qvtest::fileText;
using qvtest::namesIn;
using qvtest::wide;
using qvtest::writeText;
using names_t = std::set<std::string>;

// The two roads of a replacement: a file without a name until it is whole and, where the file
// system cannot make one, a hidden name from the start.
struct road_t {
  const char* what;
  bool unnamedFileFirst;
};

const road_t kRoads[] = {{"unnamed file", true}, {"hidden name", false}};

// Bytes that no save writes, a NUL, a line end and a high byte among them.
const std::string kOldJob("old job\0\r\n\xff", 11);

// A megabyte of numbered lines: a job that a save can be stopped halfway through.
const std::string& bigNewJob() {
  static const std::string job = [] {
    std::string text;
    for (int line = 0; text.size() < (1u << 20); ++line) text += "line " + std::to_string(line) + "\r\n";
    return text;
  }();
  return job;
}

// The user's files beside the job, which no save may touch: one named exactly as a save names
// its hidden file, one hidden otherwise, one plain.
const std::map<std::string, std::string> kUsersFiles = {
    {".job.qvm.Ab12Cd", "the user's own, named as a save names its file"},
    {".job.qvm.swp", "an editor's"},
    {"notes.txt", "notes"},
};

// What the folder holds besides the job and the user's files.
names_t leftBeside(const fs::path& job) {
  names_t names = namesIn(job.parent_path());
  names.erase(job.filename().string());
  for (const auto& [name, bytes] : kUsersFiles) names.erase(name);
  return names;
}

void putUsersFilesBeside(const fs::path& job) {
  for (const auto& [name, bytes] : kUsersFiles) writeText(job.parent_path() / name, bytes);
}

void expectUsersFilesAsTheyWere(const fs::path& job) {
  for (const auto& [name, bytes] : kUsersFiles) EXPECT_EQ(fileText(job.parent_path() / name), bytes) << name;
}

void save(const fs::path& job, const replacementSettings_t& settings, const std::string& bytes) {
  fileReplacement_t replacement(wide(job), settings);
  replacement.stream() << bytes;
  replacement.commit();
}

// Where a save in a child process stops: killed halfway through the job, killed as the whole
// job is renamed over the old one (its hidden name made), or held halfway, alive, until the
// test ends it.
enum class stop_t { killedHalfway, killedAtRename, heldHalfway };

// The save in the child; an exit code when it did not stop as it should.
int saveUntil(const fs::path& job, const replacementSettings_t& settings, stop_t stop, int held) {
  const rlimit noCoreFile{0, 0};
  setrlimit(RLIMIT_CORE, &noCoreFile);
  const std::string& bytes = bigNewJob();
  try {
    fileReplacement_t replacement(wide(job), settings);
    replacement.stream() << bytes.substr(0, bytes.size() / 2) << std::flush;
    if (stop == stop_t::killedHalfway) raise(SIGKILL);
    if (stop == stop_t::heldHalfway) {
      if (write(held, "h", 1) != 1) return 2;
      for (;;) pause();
    }
    if (!qvtest::killAtSystemCalls({SYS_rename, SYS_renameat, SYS_renameat2})) return 3;
    replacement.stream() << bytes.substr(bytes.size() / 2);
    replacement.commit();
  } catch (const std::exception&) {
    return 4;
  }
  return 5;
}

// A save of the job in a child process, stopped as asked.
class childSave_t {
 public:
  childSave_t(const fs::path& job, const replacementSettings_t& settings, stop_t stop) {
    int held[2];
    if (pipe2(held, O_CLOEXEC) != 0) return;
    pid_ = fork();
    if (pid_ == 0) _exit(saveUntil(job, settings, stop, held[1]));
    close(held[1]);
    // A child that stops otherwise tells nothing: the pipe ends with it.
    char byte = 0;
    if (pid_ > 0 && stop == stop_t::heldHalfway) held_ = read(held[0], &byte, 1) == 1;
    close(held[0]);
  }
  ~childSave_t() { end(true); }
  childSave_t(const childSave_t&) = delete;
  childSave_t& operator=(const childSave_t&) = delete;

  bool held() const { return held_; }
  // Waits for the child's end, killing it first when asked: true when a signal ended it, as it
  // ends a save cut short.
  bool end(bool kill) {
    if (pid_ <= 0) return killed_;
    if (kill) ::kill(pid_, SIGKILL);
    int status = 0;
    killed_ = waitpid(pid_, &status, 0) == pid_ && WIFSIGNALED(status);
    pid_ = -1;
    return killed_;
  }

 private:
  pid_t pid_ = -1;
  bool held_ = false;
  bool killed_ = false;
};

TEST(FileReplacement, ASaveCutShortLeavesNothingThatOutlivesTheNextSaveOfTheJob) {
  struct caseRow {
    const char* what;
    stop_t stop;
    size_t leftOnTheUnnamedRoad;
    size_t leftOnTheHiddenRoad;
  };
  const caseRow cases[] = {
      {"killed halfway through the job", stop_t::killedHalfway, 0, 1},
      // On the unnamed road the file has had its hidden name for a few microseconds.
      {"killed as the whole job takes the job's name", stop_t::killedAtRename, 1, 1},
  };
  for (const road_t& road : kRoads) {
    for (const caseRow& c : cases) {
      SCOPED_TRACE(std::string(road.what) + ", " + c.what);
      const fs::path job = qvtest::makeScratchDir("cutShort") / "job.qvm";
      const replacementSettings_t settings{road.unnamedFileFirst, qvtest::makeScratchDir("records")};
      writeText(job, kOldJob);
      putUsersFilesBeside(job);
      childSave_t child(job, settings, c.stop);
      ASSERT_TRUE(child.end(false));
      EXPECT_EQ(fileText(job), kOldJob);
      EXPECT_EQ(leftBeside(job).size(), road.unnamedFileFirst ? c.leftOnTheUnnamedRoad : c.leftOnTheHiddenRoad);

      save(job, settings, "new job");
      EXPECT_EQ(fileText(job), "new job");
      EXPECT_EQ(leftBeside(job), names_t{});
      expectUsersFilesAsTheyWere(job);
      EXPECT_EQ(namesIn(settings.recordsFolder), names_t{});
    }
  }
}

// The hidden road, where a save's file has its name from the start.
TEST(FileReplacement, ALeftoverGoesOnlyOnceItsSaveHasEndedAndWhileItsNameStillHoldsIt) {
  enum class since_t { saveStillRunning, nameTakenByAnotherFile, otherJob };
  struct caseRow {
    const char* what;
    since_t since;
    bool goesWithTheSaveAfterItsEnd;
  };
  const caseRow cases[] = {
      {"the file of a save still running in another process", since_t::saveStillRunning, true},
      {"a file put under the leftover's name since", since_t::nameTakenByAnotherFile, false},
      {"the leftover of a save of another job", since_t::otherJob, true},
  };
  for (const caseRow& c : cases) {
    SCOPED_TRACE(c.what);
    const fs::path job = qvtest::makeScratchDir("leftover") / "job.qvm";
    const fs::path otherJob = qvtest::makeScratchDir("otherJob") / "job.qvm";
    const replacementSettings_t settings{false, qvtest::makeScratchDir("records")};
    writeText(job, kOldJob);
    writeText(otherJob, kOldJob);
    const fs::path cutJob = c.since == since_t::otherJob ? otherJob : job;
    const bool running = c.since == since_t::saveStillRunning;
    childSave_t child(cutJob, settings, running ? stop_t::heldHalfway : stop_t::killedHalfway);
    ASSERT_TRUE(running ? child.held() : child.end(false));
    const names_t left = leftBeside(cutJob);
    ASSERT_EQ(left.size(), 1u);
    const fs::path leftover = cutJob.parent_path() / *left.begin();
    if (c.since == since_t::nameTakenByAnotherFile) {
      // Made before the leftover goes: it cannot get the leftover's inode.
      writeText(job.parent_path() / "user's", "the user's own");
      fs::rename(job.parent_path() / "user's", leftover);
    }
    const std::string leftBytes = fileText(leftover);

    save(job, settings, "new job");
    EXPECT_TRUE(fs::exists(leftover));
    EXPECT_EQ(fileText(leftover), leftBytes);

    child.end(true);
    save(cutJob, settings, "newer job");
    EXPECT_EQ(fs::exists(leftover), !c.goesWithTheSaveAfterItsEnd);
    EXPECT_EQ(namesIn(settings.recordsFolder), names_t{});
  }
}

// How a replacement run in a child process ended, as its exit code.
enum childEnd_t { ended, endedThroughAHiddenName, refused, otherwise };

childEnd_t endInChildProcess(const std::function<childEnd_t()>& replace) {
  return childEnd_t(qvtest::exitCodeInChildProcess([&] {
    try {
      return int(replace());
    } catch (const std::runtime_error& e) {
      return int(std::string(e.what()) == "Unable to write to file" ? refused : otherwise);
    }
  }));
}

// A file system that cannot make unnamed files says so: the save takes the hidden road then and
// ends as any save; any other refusal fails the save, as it would on the hidden road.
TEST(FileReplacement, AnUnnamedFileRefusedAsByAFileSystemWithoutThemTakesTheHiddenRoad) {
  struct caseRow {
    const char* what;
    int error;
    childEnd_t end;
  };
  const caseRow cases[] = {
      {"not supported", EOPNOTSUPP, endedThroughAHiddenName},
      {"a folder, as a kernel without unnamed files answers", EISDIR, endedThroughAHiddenName},
      {"an invalid flag", EINVAL, endedThroughAHiddenName},
      {"a read-only file system", EROFS, refused},
      {"a full disk", ENOSPC, refused},
  };
  for (const caseRow& c : cases) {
    SCOPED_TRACE(c.what);
    const fs::path job = qvtest::makeScratchDir("refused") / "job.qvm";
    const fs::path records = qvtest::makeScratchDir("records");
    writeText(job, kOldJob);
    const childEnd_t end = endInChildProcess([&] {
      if (!qvtest::failUnnamedFileOpens(c.error)) return otherwise;
      fileReplacement_t replacement(wide(job), {true, records});
      replacement.stream() << "new job" << std::flush;
      const bool hidden = leftBeside(job).size() == 1;
      replacement.commit();
      return hidden ? endedThroughAHiddenName : otherwise;
    });
    EXPECT_EQ(end, c.end);
    EXPECT_EQ(fileText(job), c.end == refused ? kOldJob : "new job");
    EXPECT_EQ(namesIn(job.parent_path()), names_t{"job.qvm"});
    EXPECT_EQ(namesIn(records), names_t{});
  }
}

TEST(FileReplacement, OnBothRoadsTheWholeNewFileTakesTheOldOnesPlaceAndNothingIsLeft) {
  using p = fs::perms;
  struct caseRow {
    const char* what;
    const char* saved;  // the path saved through, from the case's folder
    const char* link;   // the text of a symbolic link at that path; null for none
    const char* file;   // the file written
    p old;              // none: no file there yet
    mode_t mask;
    p mode;  // of the file written
    bool recordsUnwritable;
  };
  const caseRow cases[] = {
      {"a replaced file its group may read", "a/job.qvm", nullptr, "a/job.qvm", p(0640), 022, p(0640), false},
      {"a new file", "a/job.qvm", nullptr, "a/job.qvm", p::none, 027, p(0640), false},
      {"through a symbolic link into another folder", "a/link.qvm", "../b/job.qvm", "b/job.qvm", p(0600), 022,
       p(0600), false},
      // A regular file where the records' folder belongs.
      {"no record can be kept", "a/job.qvm", nullptr, "a/job.qvm", p(0640), 022, p(0640), true},
  };
  for (const road_t& road : kRoads) {
    for (const caseRow& c : cases) {
      SCOPED_TRACE(std::string(road.what) + ", " + c.what);
      const fs::path dir = qvtest::makeScratchDir("replaced");
      fs::create_directory(dir / "a");
      fs::create_directory(dir / "b");
      const fs::path file = dir / c.file;
      std::map<fs::path, names_t> expected{{dir / "a", {}}, {dir / "b", {}}};
      expected[file.parent_path()].insert(file.filename().string());
      if (c.link) {
        fs::create_symlink(c.link, dir / c.saved);
        expected[dir / "a"].insert(fs::path(c.saved).filename().string());
      }
      if (c.old != p::none) {
        writeText(file, kOldJob);
        fs::permissions(file, c.old);
      }
      const fs::path records = c.recordsUnwritable ? dir / "records" : qvtest::makeScratchDir("records");
      if (c.recordsUnwritable) writeText(records, "a file");
      {
        const qvtest::umaskSet_t mask(c.mask);
        fileReplacement_t replacement(wide(dir / c.saved), {road.unnamedFileFirst, records});
        replacement.stream() << "new job" << std::flush;
        EXPECT_EQ(fileText(file), c.old != p::none ? kOldJob : "");
        names_t besides = namesIn(file.parent_path());
        for (const std::string& name : expected[file.parent_path()]) besides.erase(name);
        EXPECT_EQ(besides.size(), road.unnamedFileFirst ? 0u : 1u);
        replacement.commit();
      }
      EXPECT_EQ(fileText(file), "new job");
      EXPECT_EQ(fs::symlink_status(file).permissions(), c.mode);
      if (c.link) {
        EXPECT_EQ(fs::read_symlink(dir / c.saved), fs::path(c.link));
      }
      for (const auto& [folder, names] : expected) EXPECT_EQ(namesIn(folder), names) << folder;
      if (c.recordsUnwritable)
        EXPECT_EQ(fileText(records), "a file");
      else
        EXPECT_EQ(namesIn(records), names_t{});
    }
  }
}

TEST(FileReplacement, OnBothRoadsAFailedOrAbandonedReplacementChangesNothingAndLeavesNothing) {
  enum class trouble_t { givenUp, writeFails, folderUnderTheName, readOnlyFolder };
  struct caseRow {
    const char* what;
    trouble_t trouble;
    childEnd_t end;
  };
  const caseRow cases[] = {
      {"given up halfway, as a cancel does", trouble_t::givenUp, ended},
      {"a write that fails, as on a full disk", trouble_t::writeFails, refused},
      // Nothing can take a folder's place, even for root.
      {"a folder under the name", trouble_t::folderUnderTheName, refused},
      {"a read-only folder", trouble_t::readOnlyFolder, refused},
  };
  for (const road_t& road : kRoads) {
    for (const caseRow& c : cases) {
      SCOPED_TRACE(std::string(road.what) + ", " + c.what);
      const fs::path dir = qvtest::makeScratchDir("failed");
      const fs::path job = dir / "job.qvm";
      const replacementSettings_t settings{road.unnamedFileFirst, qvtest::makeScratchDir("records")};
      if (c.trouble == trouble_t::folderUnderTheName) {
        fs::create_directory(job);
        writeText(job / "inside", kOldJob);
      } else {
        writeText(job, kOldJob);
      }
      if (c.trouble == trouble_t::readOnlyFolder) {
        fs::permissions(job, fs::perms::owner_read);
        fs::permissions(dir, fs::perms::owner_read | fs::perms::owner_exec);
      }
      const childEnd_t end = endInChildProcess([&] {
        if (c.trouble == trouble_t::readOnlyFolder && !qvtest::seeFolderReadOnly(dir)) return otherwise;
        if (c.trouble == trouble_t::writeFails) {
          // Writes past the first bytes of any file fail (EFBIG), in this process only.
          std::signal(SIGXFSZ, SIG_IGN);
          const rlimit full{8192, 8192};
          if (setrlimit(RLIMIT_FSIZE, &full) != 0) return otherwise;
        }
        fileReplacement_t replacement(wide(job), settings);
        replacement.stream() << bigNewJob();
        if (c.trouble != trouble_t::givenUp) replacement.commit();
        return ended;
      });
      fs::permissions(dir, fs::perms::owner_all);
      EXPECT_EQ(end, c.end);
      EXPECT_EQ(namesIn(dir), names_t{"job.qvm"});
      if (c.trouble == trouble_t::folderUnderTheName)
        EXPECT_EQ(namesIn(job), names_t{"inside"});
      else
        EXPECT_EQ(fileText(job), kOldJob);
      EXPECT_EQ(namesIn(settings.recordsFolder), names_t{});
    }
  }
}

}  // namespace
