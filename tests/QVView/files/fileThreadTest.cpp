/*
 * Runs the save and open workers on real scratch folders and checks what their owner hears and
 * what is left on disk. A test starts a worker on a path, takes the message it posts to the
 * owner's queue, waits for the thread to end, then looks at files, document and error text. The
 * worker's lock controls the timing: the worker takes it at its progress polls, so a test that
 * holds it can stop a run midway. Saves that need a process-wide limit or a read-only folder run
 * in a child process, which answers by exit code.
 */
#include <gtest/gtest.h>

#include "fileThread.h"
#include "childProcess.h"
#include "fileWorkerSupport.h"
#include "openFiles.h"
#include "qvmFile.h"
#include "testEnvironment.h"

#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace {

namespace fs = std::filesystem;
using qvplatform::scopedLock_t;
using qvtest::containerWith;
using qvtest::cuboid;
using qvtest::eventually;
using qvtest::fileText;
using qvtest::namesIn;
using qvtest::nextMessage;
using qvtest::wide;
using qvtest::writeText;
using names_t = std::set<std::string>;

// The tests compare no more than the size of what comes back, so four bytes do and no real picture
// is needed.
imageBuffer_t fourBytePreview() {
  const uint8_t bytes[] = {0xff, 0xd8, 0x01, 0x02};
  imageBuffer_t preview;
  preview.assign(bytes, 4, L"JPG");
  return preview;
}

// Bytes that no save writes, a NUL, a line end and a high byte among them.
const std::string kOldFile("old job\0\r\n\xff", 11);

// A document whose save takes the writer many progress polls.
qvModelsContainer bigDocument() { return containerWith({qvtest::gridCube(60, 50)}); }

// The workbench's roads that save through the worker: Save (with the view's preview), the
// old-version export (without one) and the STL export.
struct saveRoad_t {
  const char* what;
  const char* file;
  bool withPreview;
  const char* firstBytes;  // of the file the road writes
};

const saveRoad_t kSaveRoads[] = {
    {"Save", "job.qvm", true, "HEADER QVM VERSION 2\r\n"},
    {"old-version export", "job.qvm", false, "HEADER QVM VERSION 1\r\n"},
    {"STL export", "job.stl", false, "solid\r\n"},
};

// An owner that notes, as a message is posted, what the folder holds and the bytes under the
// file's name at that moment.
class watchingOwner_t : public qvplatform::messageQueue_t {
 public:
  explicit watchingOwner_t(fs::path file) : file_(std::move(file)) {}
  // The notes are taken before the message is queued, so a test that has received the message
  // finds them complete and may read them without a lock.
  bool post(uint32_t message, uintptr_t wParam, intptr_t lParam) override {
    namesAtMessage = namesIn(file_.parent_path());
    // A folder under the file's name has no bytes to read; bytesAtMessage then stays empty.
    if (fs::is_regular_file(file_)) bytesAtMessage = fileText(file_);
    return messageQueue_t::post(message, wParam, lParam);
  }

  names_t namesAtMessage;
  std::string bytesAtMessage;

 private:
  fs::path file_;
};

// Starts the save of the file and runs the body once the worker, its new file begun in the
// old one's folder, waits at one of its progress polls: the worker's lock is held meanwhile.
// False when this process never held a new file of the folder open.
bool whileTheNewFileIsBegun(saveFileThread_t& worker, const fs::path& file,
                            const std::function<void()>& body) {
  {
    // The worker takes the lock to make its file object, then at every poll.
    scopedLock_t held(worker.lock());
    if (!worker.start(wide(file))) return false;
  }
  bool begun = false;
  // Each try takes the lock afresh and gives it back on failure, which lets the worker move on to
  // making its file object between tries.
  eventually([&] {
    scopedLock_t held(worker.lock());
    if (!worker.hasFile()) return false;
    // The new file has no name, so listing the folder cannot find it; the files this process holds
    // open can. The wait keeps the lock: the worker writes on without it until its next poll, and
    // blocks there with the file still open.
    begun = eventually([&] { return !qvtest::filesOpenIn(getpid(), file.parent_path()).empty(); });
    // The lock is still held here, so the save cannot finish while the body looks at the folder or
    // asks for an abort.
    if (begun) body();
    // Ends the outer wait even when no open file was seen; the outcome travels in begun, not in
    // this value.
    return true;
  });
  return begun;
}

TEST(SaveFileThread, TheOldFileStaysUnderItsNameUntilTheNewOneTakesItsPlace) {
  const imageBuffer_t preview = fourBytePreview();
  for (const saveRoad_t& road : kSaveRoads) {
    const fs::path dir = qvtest::makeScratchDir("replace");
    const fs::path file = dir / road.file;
    writeText(file, kOldFile);
    qvModelsContainer document = bigDocument();
    watchingOwner_t owner(file);
    saveFileThread_t worker(&document, &owner, road.withPreview ? &preview : nullptr);
    // Filled while the worker is held and checked after it is let go, so that a failed expectation
    // does not prolong the hold.
    names_t namesWhileWriting;
    std::string bytesWhileWriting;
    ASSERT_TRUE(whileTheNewFileIsBegun(worker, file, [&] {
      namesWhileWriting = namesIn(dir);
      bytesWhileWriting = fileText(file);
    })) << road.what;
    EXPECT_EQ(bytesWhileWriting, kOldFile) << road.what;
    // The new file has no name while it is written: a save stopped then leaves nothing.
    EXPECT_EQ(namesWhileWriting, names_t{road.file}) << road.what;

    EXPECT_EQ(nextMessage(owner), fileDoneMessage) << road.what;
    worker.wait();
    // The owner hears of the save once the new file is in place and nothing else is left.
    EXPECT_EQ(owner.namesAtMessage, names_t{road.file}) << road.what;
    // rfind with position 0 can match at the very start and nowhere else, so a result of 0 means
    // "begins with" and the rest of the file is not searched.
    EXPECT_EQ(owner.bytesAtMessage.rfind(road.firstBytes, 0), 0u) << road.what;
    // Equal bytes now and at the message show that nothing was written to the file after the owner
    // was told.
    EXPECT_EQ(owner.bytesAtMessage, fileText(file)) << road.what;
    EXPECT_EQ(namesIn(dir), names_t{road.file}) << road.what;
    qvplatform::sharedCriticalSection_t lock;
    // Reading the file back through the reader for its extension shows it is whole, which the
    // first bytes alone cannot.
    EXPECT_EQ(createFileObject(wide(file), lock)->open(wide(file)).getModels().size(), 1u)
        << road.what;
    // A save drops its file object at the end of the run, unlike an open, which keeps it for its
    // preview.
    EXPECT_FALSE(worker.hasFile()) << road.what;
  }
}

TEST(SaveFileThread, WritesVersionOneWithoutAPreviewAndTwoWithOne) {
  const imageBuffer_t preview = fourBytePreview();
  struct caseRow {
    const imageBuffer_t* preview;
    double version;
  };
  // The preview pointer alone picks the version: null gives 1, a picture gives 2.
  for (const caseRow& c : {caseRow{nullptr, 1.0}, caseRow{&preview, 2.0}}) {
    const fs::path job = qvtest::makeScratchDir("version") / "job.qvm";
    qvModelsContainer document = containerWith({cuboid({0, 0, 0}, {10, 10, 10})});
    qvplatform::messageQueue_t owner;
    saveFileThread_t worker(&document, &owner, c.preview);
    ASSERT_TRUE(worker.start(wide(job)));
    EXPECT_EQ(nextMessage(owner), fileDoneMessage);
    worker.wait();
    // The cast matters: to_string(1.0) would give "1.000000", while the header holds "1".
    EXPECT_EQ(
        fileText(job).rfind("HEADER QVM VERSION " + std::to_string(int(c.version)) + "\r\n", 0),
        0u);
    qvplatform::sharedCriticalSection_t lock;
    qvQVMFile reader(lock);
    EXPECT_EQ(reader.open(wide(job)).getModels().size(), 1u);
    EXPECT_EQ(reader.formatVersionRead(), c.version);
    EXPECT_EQ(reader.getPreview().size, c.preview ? 4 : 0);
  }
}

TEST(SaveFileThread, AFailedOrCancelledSaveLeavesTheOldFileByteForByteAndNothingBeside) {
  struct caseRow {
    const char* what;
    const char* file;
    bool cancelWhileWriting;
    bool folderUnderTheName;
    uint32_t message;
    const wchar_t* error;
  };
  const caseRow cases[] = {
      {"cancelled while writing", "job.qvm", true, false, fileAbortedMessage, L""},
      {"no writer for the extension", "job.xyz", false, false, fileErrorMessage,
       L"Unknown File Format"},
      // Nothing can take a folder's place, even for root.
      {"a folder under the name", "job.qvm", false, true, fileErrorMessage,
       L"Unable to write to file"},
  };
  for (const caseRow& c : cases) {
    const fs::path dir = qvtest::makeScratchDir("failed");
    const fs::path file = dir / c.file;
    if (c.folderUnderTheName) {
      fs::create_directory(file);
      writeText(file / "inside", kOldFile);
    } else {
      writeText(file, kOldFile);
    }
    qvModelsContainer document = bigDocument();
    watchingOwner_t owner(file);
    saveFileThread_t worker(&document, &owner, nullptr);
    if (c.cancelWhileWriting) {
      // The abort is set while the worker waits at a poll with its new file open, so the save
      // stops with part of the job written and has something to clear away.
      ASSERT_TRUE(whileTheNewFileIsBegun(worker, file, [&] { worker.abort(); })) << c.what;
    } else {
      ASSERT_TRUE(worker.start(wide(file)));
    }
    // Starts at 1 so that a 0 afterwards must have come from the message.
    uintptr_t wParam = 1;
    EXPECT_EQ(nextMessage(owner, &wParam), c.message) << c.what;
    // A failed save sends the worker's own address, by which an owner can find the error text; a
    // cancelled one sends 0.
    EXPECT_EQ(wParam, c.message == fileErrorMessage ? reinterpret_cast<uintptr_t>(&worker) : 0u)
        << c.what;
    worker.wait();
    EXPECT_EQ(worker.errorText(), c.error) << c.what;
    EXPECT_EQ(owner.namesAtMessage, names_t{c.file}) << c.what;
    EXPECT_EQ(namesIn(dir), names_t{c.file}) << c.what;
    // With a folder under the name the owner noted no bytes, so the folder's content is what
    // proves it untouched.
    if (c.folderUnderTheName) {
      EXPECT_EQ(namesIn(file), names_t{"inside"}) << c.what;
    } else {
      EXPECT_EQ(owner.bytesAtMessage, kOldFile) << c.what;
      EXPECT_EQ(fileText(file), kOldFile) << c.what;
    }
  }
}

// How a save that must fail ended in its child process, as its exit code.
enum refusedSaveEnd_t {
  saveRefused,
  noReadOnlyMount,
  wrongMessage,
  wrongErrorText,
  changedByTheMessage
};

// The tests compare these texts instead of the codes, so a mismatch prints its cause in words.
std::string refusedSaveText(int end) {
  switch (end) {
    case saveRefused:
      return "refused with \"Unable to write to file\", the old file in place";
    case noReadOnlyMount:
      return "the folder could not be mounted read-only for root";
    case wrongMessage:
      return "the save did not report a failure";
    case wrongErrorText:
      return "a failure with another text";
    case changedByTheMessage:
      return "the folder or the old file changed by the time of the message";
    default:
      return "the child process did not exit";
  }
}

// Saves a document over the file, which holds kOldFile, in this process; the save must fail
// with the writer's text, the folder as it was when the owner hears of it.
int refusedSave(const fs::path& file, const imageBuffer_t* preview) {
  qvModelsContainer document = bigDocument();
  watchingOwner_t owner(file);
  saveFileThread_t worker(&document, &owner, preview);
  // The message is waited for only if the start succeeded; without a run there would be none to
  // come.
  if (!worker.start(wide(file)) || nextMessage(owner) != fileErrorMessage) return wrongMessage;
  worker.wait();
  if (worker.errorText() != L"Unable to write to file") return wrongErrorText;
  // Both notes date from the moment of the message. The calling tests look at the disk again after
  // the child has ended, which covers what happens later.
  const bool unchanged =
      owner.namesAtMessage == names_t{file.filename().string()} && owner.bytesAtMessage == kOldFile;
  return unchanged ? saveRefused : changedByTheMessage;
}

// A full disk as a save meets it: writes past the first bytes of any file fail (EFBIG), in a
// child process of its own so that no other file of the tests meets the limit.
TEST(SaveFileThread, AWriteThatFailsFailsTheSaveOfEveryRoadAndLeavesTheOldFile) {
  const imageBuffer_t preview = fourBytePreview();
  for (const saveRoad_t& road : kSaveRoads) {
    const fs::path dir = qvtest::makeScratchDir("full");
    const fs::path file = dir / road.file;
    writeText(file, kOldFile);
    const int end = qvtest::exitCodeInChildProcess([&] {
      // By default this signal kills a process that writes past the limit. Ignored, it lets the
      // write fail with an error that the save can report.
      std::signal(SIGXFSZ, SIG_IGN);
      // The limit applies to the size of each file written, so the document has to come to more
      // than 8192 bytes for the save to meet it; hence bigDocument and not a small box.
      const rlimit full{8192, 8192};
      if (setrlimit(RLIMIT_FSIZE, &full) != 0) return -1;
      return refusedSave(file, road.withPreview ? &preview : nullptr);
    });
    EXPECT_EQ(refusedSaveText(end), refusedSaveText(saveRefused)) << road.what;
    EXPECT_EQ(fileText(file), kOldFile) << road.what;
    EXPECT_EQ(namesIn(dir), names_t{road.file}) << road.what;
  }
}

// Permission bits do not hold root back, so the folder is made read-only for this process before
// the save; a failure to do so gets its own code and is not mistaken for a refused save.
int saveIntoReadOnlyFolder(const fs::path& dir, const fs::path& file) {
  if (!qvtest::seeFolderReadOnly(dir)) return noReadOnlyMount;
  return refusedSave(file, nullptr);
}

TEST(SaveFileThread, AReadOnlyFileInAReadOnlyFolderStaysAsItWas) {
  const fs::path dir = qvtest::makeScratchDir("readOnly");
  const fs::path job = dir / "job.qvm";
  writeText(job, kOldFile);
  fs::permissions(job, fs::perms::owner_read);
  // Comes after the old file is written, since nothing can be created here afterwards. Read and
  // execute remain, so the folder can still be listed and the file reached.
  fs::permissions(dir, fs::perms::owner_read | fs::perms::owner_exec);
  const int end = qvtest::exitCodeInChildProcess([&] { return saveIntoReadOnlyFolder(dir, job); });
  // Write permission comes back before the checks; without it an ordinary user could not delete
  // what the folder holds.
  fs::permissions(dir, fs::perms::owner_all);
  EXPECT_EQ(refusedSaveText(end), refusedSaveText(saveRefused));
  EXPECT_EQ(fileText(job), kOldFile);
  EXPECT_EQ(namesIn(dir), names_t{"job.qvm"});
}

// Saves a small document to the path and waits for the worker; the message it posted.
uint32_t saveSmallDocument(const fs::path& path) {
  qvModelsContainer document = containerWith({cuboid({0, 0, 0}, {10, 10, 10})});
  qvplatform::messageQueue_t owner;
  // Declared last and so destroyed first: the worker keeps pointers to the document and the owner,
  // which must outlive it.
  saveFileThread_t worker(&document, &owner, nullptr);
  if (!worker.start(wide(path))) return 0;
  const uint32_t message = nextMessage(owner);
  worker.wait();
  return message;
}

TEST(SaveFileThread, ANewFileIsAloneInItsFolder) {
  const fs::path dir = qvtest::makeScratchDir("new");
  EXPECT_EQ(saveSmallDocument(dir / "new.qvm"), fileDoneMessage);
  EXPECT_EQ(namesIn(dir), names_t{"new.qvm"});
}

TEST(SaveFileThread, AReplacedFileKeepsItsModeAndANewOneGetsWhatTheUmaskLeaves) {
  struct caseRow {
    const char* what;
    bool replacing;
    fs::perms old;
    mode_t mask;
    fs::perms saved;
  };
  using p = fs::perms;
  // A replaced file keeps its mode whatever the mask: 0666 stays 0666 under 022, where a new file
  // would get 0644. A new file starts from 0666 less the mask: 0666 without 027 is 0640, without
  // 002 it is 0664.
  const caseRow cases[] = {
      {"a file its group may read", true, p(0640), 022, p(0640)},
      {"a private file", true, p(0600), 022, p(0600)},
      {"a file anyone may write", true, p(0666), 022, p(0666)},
      {"a new file", false, p::none, 027, p(0640)},
      {"a new file, a group's umask", false, p::none, 002, p(0664)},
  };
  for (const caseRow& c : cases) {
    const fs::path dir = qvtest::makeScratchDir("mode");
    const fs::path job = dir / "job.qvm";
    if (c.replacing) {
      writeText(job, kOldFile);
      // Set outright, because the mode writeText leaves depends on the umask the tests run under.
      fs::permissions(job, c.old);
    }
    {
      // The umask belongs to the whole process, so the worker's thread sees it too; the block
      // keeps it from the checks and the next case.
      const qvtest::umaskSet_t mask(c.mask);
      EXPECT_EQ(saveSmallDocument(job), fileDoneMessage) << c.what;
    }
    EXPECT_EQ(fs::status(job).permissions(), c.saved) << c.what;
    // Without this a save that wrote nothing would pass, as the old file has the expected mode
    // already.
    EXPECT_NE(fileText(job), kOldFile) << c.what;
    EXPECT_EQ(namesIn(dir), names_t{"job.qvm"}) << c.what;
  }
}

TEST(SaveFileThread, ASaveThroughASymbolicLinkWritesWhereItPointsAndTheLinkStays) {
  using link_t =
      std::pair<const char*, const char*>;  // where, relative to the case's folder; its text
  struct caseRow {
    const char* what;
    std::vector<link_t> links;  // saved through the first
    const char* file;           // where the last one leads
    bool fileExists;
  };
  const caseRow cases[] = {
      {"beside its file", {{"a/link.qvm", "job.qvm"}}, "a/job.qvm", true},
      {"into another folder", {{"a/link.qvm", "../b/job.qvm"}}, "b/job.qvm", true},
      {"through a second link",
       {{"a/link.qvm", "../b/link.qvm"}, {"b/link.qvm", "job.qvm"}},
       "b/job.qvm",
       true},
      {"to a file not made yet", {{"a/link.qvm", "../b/new.qvm"}}, "b/new.qvm", false},
  };
  for (const caseRow& c : cases) {
    const fs::path dir = qvtest::makeScratchDir("link");
    fs::create_directory(dir / "a");
    fs::create_directory(dir / "b");
    // What each folder must hold in the end, built from the row. Both folders are listed from the
    // start, so a stray file is noticed in the link's folder as well as in the target's.
    std::map<fs::path, names_t> expected{{dir / "a", {}}, {dir / "b", {}}};
    for (const auto& [where, text] : c.links) {
      // A relative link text counts from the link's own folder: "../b/job.qvm" in a leads to
      // b/job.qvm. The target need not exist yet.
      fs::create_symlink(text, dir / where);
      expected[(dir / where).parent_path()].insert((dir / where).filename().string());
    }
    if (c.fileExists) writeText(dir / c.file, kOldFile);
    // Entered even when the file is not there yet, since the save has to create it at the end of
    // the link.
    expected[(dir / c.file).parent_path()].insert((dir / c.file).filename().string());

    EXPECT_EQ(saveSmallDocument(dir / c.links.front().first), fileDoneMessage) << c.what;
    for (const auto& [where, text] : c.links) {
      // An assertion, because read_symlink throws on a path that is no link.
      ASSERT_TRUE(fs::is_symlink(dir / where)) << c.what << ": " << where;
      EXPECT_EQ(fs::read_symlink(dir / where), fs::path(text)) << c.what;
    }
    EXPECT_FALSE(fs::is_symlink(dir / c.file)) << c.what;
    EXPECT_EQ(fileText(dir / c.file).rfind("HEADER QVM VERSION 1\r\n", 0), 0u) << c.what;
    // A save that put its new file beside the link, or left one beside the target, would show as
    // an extra name in one of the two folders.
    for (const auto& [folder, names] : expected)
      EXPECT_EQ(namesIn(folder), names) << c.what << ": " << folder;
  }
}

// An ASCII STL file of a box from the origin to the corner.
std::string stlBox(const vec3d_t& c) {
  std::string text = "solid box\r\n";
  auto v = [](double x, double y, double z) {
    return "vertex " + std::to_string(x) + " " + std::to_string(y) + " " + std::to_string(z) + "\r\n";
  };
  const double X = c.x, Y = c.y, Z = c.z;
  // Each side's corners run counter-clockwise seen from outside. For the bottom, (0,Y,0) crossed
  // with (X,Y,0) gives (0,0,-XY), which points down and out; a changed order would turn a side
  // inwards.
  const double quads[6][4][3] = {
      {{0, 0, 0}, {0, Y, 0}, {X, Y, 0}, {X, 0, 0}}, {{0, 0, Z}, {X, 0, Z}, {X, Y, Z}, {0, Y, Z}},
      {{0, 0, 0}, {X, 0, 0}, {X, 0, Z}, {0, 0, Z}}, {{0, Y, 0}, {0, Y, Z}, {X, Y, Z}, {X, Y, 0}},
      {{0, 0, 0}, {0, 0, Z}, {0, Y, Z}, {0, Y, 0}}, {{X, 0, 0}, {X, Y, 0}, {X, Y, Z}, {X, 0, Z}}};
  // Cuts a side along the diagonal from corner 0 to corner 2; both halves keep the side's
  // direction of turning.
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
  // The rows fail at different stages: choosing a reader, opening the file, parsing it, and
  // finding no model in a file that parsed. The owner gets the same message and text for all of
  // them.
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
    // A failed open sends 0, where a failed save sends the worker's address.
    EXPECT_EQ(wParam, 0u) << c.what;
    worker.wait();
    EXPECT_EQ(worker.errorText(), L"Unknown file format or incompatible with this version of QVview.") << c.what;
    EXPECT_TRUE(document.getModels().empty()) << c.what;
  }
}

TEST(OpenFileThread, AJobArrivesWithItsSettingsAndOffTheNegativeAxes) {
  const fs::path job = qvtest::makeScratchDir("openJob") / "job.qvm";
  // x runs from -10 to 30, so the open has to shift the job by 10, to 0 and 40. y starts at 2,
  // already off the negative side, and must stay there: the job is not pulled to the origin.
  qvModelsContainer stored = containerWith({cuboid({-10, 2, 0}, {30, 12, 5})});
  // Set so that the reading can show the job's settings travel with its models.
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
  // The capital extension must find the STL reader as well.
  const fs::path stl = qvtest::makeScratchDir("openStl") / "part.STL";
  writeText(stl, stlBox({12, 3, 8}));
  qvModelsContainer document;
  qvplatform::messageQueue_t owner;
  // The box of 12 by 3 by 8 comes out 25.4 times larger and turned: 8 becomes 203.2 along x, 12
  // becomes 304.8 along y. In the 205 of x that leaves (205 - 203.2) / 2 = 0.9 on each side. Along
  // y, 304.8 exceeds 254, and centring would start at -25.4, so the model starts at 0 instead.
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
  // The worker adds to this document and does not empty it, so a caller that wants a replacement
  // has to clear it beforehand.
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
  // Must take long enough to read that the abort comes in time: the file object stays after an
  // open has finished, so hasFile alone does not prove that the reading still goes on.
  qvQVMFile(lock).save(wide(job), containerWith({qvtest::gridCube(40, 50)}), qvFile::textMode, {});
  qvModelsContainer document;
  qvplatform::messageQueue_t owner;
  openFileThread_t worker(&document, &owner);
  {
    // Held across the start, so the worker cannot make its file object before the test begins to
    // look for it.
    scopedLock_t held(worker.lock());
    ASSERT_TRUE(worker.start(wide(job)));
  }
  ASSERT_TRUE(eventually([&] {
    // One hold covers both the look at the file object and the abort, so the object cannot change
    // in between. A failed try releases the lock and lets the worker make it.
    scopedLock_t held(worker.lock());
    if (!worker.hasFile()) return false;
    worker.abort();
    return true;
  }));
  EXPECT_EQ(nextMessage(owner), fileAbortedMessage);
  worker.abortAndWait();
  EXPECT_EQ(worker.errorText(), L"");
  // A stopped read leaves no part of the job behind in the document.
  EXPECT_TRUE(document.getModels().empty());
}

}  // namespace
