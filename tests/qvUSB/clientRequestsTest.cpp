/*
 * Drives a link server through client connections and checks what it grants, what it refuses and
 * what it leaves in the job queue, the share folder and the log. Small helpers pack a keyword and
 * its arguments into one message, send it and return the answer, whose keyword the tests compare.
 * Because an answer alone can hide the effect, tests also read the server's own state through its
 * device, group and manager. Uploads depend on order: a start request opens one, blocks add bytes,
 * and a finish request closes it. The clients differ in address and in user name, and the expected
 * rights turn on both.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <tuple>

#include "fileSendParams.h"
#include "linkServerTestSupport.h"
#include "registryValues.h"
#include "sharedNames.h"
#include "testEnvironment.h"
#include "waitUntil.h"

using namespace qvtest;
using K = protocolKeyword_t;

namespace {

// Each test gets a fresh fixture, so job ids, queue contents and connections do not carry over
// from one test to the next. The server is a member and is therefore constructed before SetUp
// runs.
struct clientRequestsTest : ::testing::Test {
  void SetUp() override {
    // Nothing runs unless a test puts its own slicing server here.
    setRegistryString(kQvViewKey, kSlicerAppValue, L"/bin/true", HKEY_LOCAL_MACHINE);
    // A fatal assertion in SetUp makes gtest skip the test body, so no test talks to a server that
    // failed to start.
    ASSERT_TRUE(server.ready());
  }
  // Reads the ids from a getQueue() result in queue order; an empty vector means that no job was
  // accepted or that all were removed.
  std::vector<int32_t> queuedIds() {
    std::vector<int32_t> ids;
    for (const fileSendParams_t& job : server.device().getQueue()) ids.push_back(job.jobId);
    return ids;
  }
  linkServer_t server;
};

// The job follows the keyword in the same message. The answer is returned unchecked, so a caller
// can expect a refusal as well as an accepted job.
answer_t sendJob(protocolClient_t& client, const fileSendParams_t& job) {
  outputStream_t message;
  message << keywordText(K::LOCALSLICEFILE) << job;
  return client.request(message);
}

// Turns the answer to sendJob into a job id. Anything but ADDEDFILEINDEX gives 0, which the tests
// treat as "not queued"; callers that need the job assert that the id is not 0 before they use it.
int32_t addedJobId(const answer_t& answer) {
  inputStream_t stream(answer.bytes.data(), static_cast<int32_t>(answer.bytes.size()));
  std::wstring keyword;
  int32_t id = 0;
  stream >> keyword >> id;
  return keyword == L"ADDEDFILEINDEX" ? id : 0;
}

// Serves the requests whose arguments are plain integers, written in the order given. For example,
// MOVEFILEINQUEUE with {aliceJob, 1} sends the keyword, the job id and then the position.
answer_t withNumbers(protocolClient_t& client, K keyword, std::vector<int32_t> numbers) {
  outputStream_t message;
  message << keywordText(keyword);
  for (int32_t number : numbers) message << number;
  return client.request(message);
}

// Opens an upload without sending content. The server derives the stored name from modelFile:
// "part.qvm" becomes part_tempQVMfile.qvm in the share, or part_tempQVMfile_2.qvm when that name
// is taken.
answer_t startUpload(protocolClient_t& client, const std::wstring& modelFile,
                     const std::wstring& owner = L"mallory") {
  fileSendParams_t job(L"", 1, 1999, 0, 0, modelFile, 2, 0, owner);
  outputStream_t message;
  message << keywordText(K::REMOTEQVMFILE) << job;
  return client.request(message);
}

// Needs an upload opened by startUpload on the same client. The length is not written separately
// here; the bytes go in raw after one zero integer.
answer_t sendBlock(protocolClient_t& client, const std::string& bytes) {
  outputStream_t message;
  message << keywordText(K::SENDQVMFILEBLOCK) << int32_t{0};
  message.write(bytes.data(), static_cast<int32_t>(bytes.size()));
  return client.request(message);
}

// Binary mode keeps line ends as they are, so comparisons are exact. A file that cannot be opened
// gives an empty string, which lets waitUntil poll for content before the file exists.
std::string fileText(const std::filesystem::path& path) {
  std::ifstream file(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(file), {});
}

// alice's job of the share, queued by alice on this computer; carol, of another computer,
// connected beside her.
int32_t queueAlicesJob(protocolClient_t& alice, protocolClient_t& carol) {
  // The file has to be in the share before the job is sent. A refused job makes this function
  // return 0.
  copyJobFile(shareFolder(), "first.zs");
  alice.connect(false, L"alice");
  carol.connect(false, L"carol");
  return addedJobId(sendJob(alice, heldJob(shareFolder() / "first.zs", L"alice")));
}

// Four ways out of the share are tried from another computer, then the permitted forms. The remote
// client even has control, which shows that control does not widen the paths it may name.
TEST_F(clientRequestsTest, PathsOfAnotherComputerMustStayInTheShare) {
  const std::filesystem::path outsideFolder = makeScratchDir("outside");
  const std::filesystem::path outside = copyJobFile(outsideFolder, "secret.zs");
  copyJobFile(shareFolder(), "inside.zs");
  std::filesystem::create_symlink(outside, shareFolder() / "link.zs");
  // Has to be set before the client connects, since the connection asks for control and the next
  // assertion requires that it was granted.
  setRegistryString(kLinkServerKey, kControlComputersValue, L"127.0.0.2");
  protocolClient_t remote(server.port(), otherComputer);
  ASSERT_EQ(remote.connect(true, L"mallory").keyword(), keywordText(K::QVMcontrolConnect));

  std::filesystem::create_directory_symlink(outsideFolder, shareFolder() / "elsewhere");
  const std::filesystem::path refused[] = {
      shareFolder() / ".." / ".." / "outside" / "secret.zs",  // climbs out
      outside,                                                // absolute, elsewhere
      shareFolder() / "link.zs",                              // a link that leads out
      shareFolder() / "elsewhere" / "secret.zs",              // a folder link that leads out
  };
  // Each path is tried twice: as a job to read and, through its parent folder, as a place to write
  // a dump. The dump's source, inside.zs, lies in the share, so the refusal is about the target.
  for (const std::filesystem::path& path : refused) {
    EXPECT_EQ(sendJob(remote, heldJob(path, L"mallory")).keyword(), keywordText(K::ERROR)) << path;
    outputStream_t dump;
    dump << keywordText(K::CREATEDUMPFILE) << (shareFolder() / "inside.zs").wstring()
         << (path.parent_path() / "written.dump").wstring();
    // The link's own folder is the share: a dump beside it is allowed.
    if (path.filename() != "link.zs") {
      EXPECT_EQ(remote.request(dump).keyword(), keywordText(K::ERROR)) << path;
    }
  }
  EXPECT_TRUE(queuedIds().empty());
  // The one entry is secret.zs. A dump written through any of the refused folders would raise the
  // count to 2, even if the answer had been an error.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(outsideFolder),
                          std::filesystem::directory_iterator()),
            1);

  // A bare file name is one of the share.
  EXPECT_EQ(sendJob(remote, heldJob("inside.zs", L"mallory")).keyword(), keywordText(K::ADDEDFILEINDEX));
  // The delete flag survives for a file of the share, also when a remote client sets it. The size
  // is asserted before the queue is indexed, because reading past its end would be undefined
  // behaviour.
  fileSendParams_t job = heldJob(shareFolder() / "inside.zs", L"mallory");
  job.deleteAfterBuild = 1;
  EXPECT_EQ(sendJob(remote, job).keyword(), keywordText(K::ADDEDFILEINDEX));
  ASSERT_EQ(server.device().getQueue().size(), 2u);
  EXPECT_EQ(server.device().getQueue()[1].deleteAfterBuild, 1);

  // A client of this computer may name its own files, but those are never deleted.
  protocolClient_t local(server.port());
  local.connect(false, L"alice");
  // The same file that was refused to the remote client is accepted here, but the flag arrives in
  // the queue as 0 although 1 was sent.
  fileSendParams_t own = heldJob(outside, L"alice");
  own.deleteAfterBuild = 1;
  EXPECT_EQ(sendJob(local, own).keyword(), keywordText(K::ADDEDFILEINDEX));
  ASSERT_EQ(server.device().getQueue().size(), 3u);
  EXPECT_EQ(server.device().getQueue()[2].deleteAfterBuild, 0);
  EXPECT_TRUE(std::filesystem::exists(outside));
}

// A job belongs to a pair of user name and address. Two clients named alice and two named bob, at
// different addresses, show that a matching name alone gives no rights.
TEST_F(clientRequestsTest, JobRightsFollowTheNameAndTheAddressAJobCameFrom) {
  copyJobFile(shareFolder(), "first.zs");
  copyJobFile(shareFolder(), "second.zs");
  protocolClient_t alice(server.port());
  protocolClient_t aliceElsewhere(server.port(), otherComputer);
  protocolClient_t bob(server.port(), otherComputer);
  protocolClient_t bobFromAnotherAddress(server.port(), "127.0.0.4");
  protocolClient_t carol(server.port(), otherComputer);
  alice.connect(false, L"alice");
  aliceElsewhere.connect(false, L"alice");
  bob.connect(false, L"bob");
  bobFromAnotherAddress.connect(false, L"bob");
  carol.connect(false, L"carol");

  // Alice's job is sent first and stands at position 0, bob's at position 1. The rows below rely
  // on that order when they move jobs.
  const int32_t aliceJob = addedJobId(sendJob(alice, heldJob(shareFolder() / "first.zs", L"alice")));
  const int32_t bobJob = addedJobId(sendJob(bob, heldJob(shareFolder() / "second.zs", L"bob")));
  ASSERT_NE(aliceJob, 0);
  ASSERT_NE(bobJob, 0);

  // The client is held by reference, so a row uses the open connection and the clients must
  // outlive the table.
  struct rightsCase_t {
    const char* label;
    protocolClient_t& client;
    K request;
    std::vector<int32_t> arguments;
    K expected;
  };
  // The rows share one server and run in order. Refusals come first because the last two rows
  // remove the jobs they are about; a removal placed earlier would leave later rows without their
  // job. A successful removal answers with its own keyword, not with OK.
  const std::vector<rightsCase_t> cases = {
      {"same name, another computer", aliceElsewhere, K::REMOVEFROMQUEUE, {aliceJob}, K::WRONGPASSWORD},
      {"another user's job", carol, K::REMOVEFROMQUEUE, {bobJob}, K::WRONGPASSWORD},
      {"same name, another address", bobFromAnotherAddress, K::REMOVEFROMQUEUE, {bobJob}, K::WRONGPASSWORD},
      {"own job ahead, from afar", bob, K::MOVEFILEINQUEUE, {bobJob, 0}, K::WRONGPASSWORD},
      {"another's job moved", carol, K::MOVEFILEINQUEUE, {aliceJob, 1}, K::WRONGPASSWORD},
      {"cancel another's build", bob, K::CANCELBUILD, {0}, K::WRONGPASSWORD},
      {"own job moved back", alice, K::MOVEFILEINQUEUE, {aliceJob, 1}, K::OK},
      {"own job, own address", bob, K::REMOVEFROMQUEUE, {bobJob}, K::REMOVEFROMQUEUE},
      {"this computer's user", alice, K::REMOVEFROMQUEUE, {aliceJob}, K::REMOVEFROMQUEUE},
  };
  for (const rightsCase_t& row : cases)
    EXPECT_EQ(withNumbers(row.client, row.request, row.arguments).keyword(), keywordText(row.expected))
        << row.label;
  // Both removals took effect, and no refused request left an extra job behind.
  EXPECT_TRUE(queuedIds().empty());
}

// Checks the bookkeeping of origins on the group itself, since an entry kept too long would not
// show in any answer.
TEST_F(clientRequestsTest, OriginsOfJobsAndUploadsThatEndedAreForgotten) {
  copyJobFile(shareFolder(), "first.zs");
  copyJobFile(shareFolder(), "second.zs");
  protocolClient_t carol(server.port(), otherComputer);
  carol.connect(false, L"carol");
  const jobOrigin_t origin{otherComputer, L"carol"};
  const int32_t first = addedJobId(sendJob(carol, heldJob(shareFolder() / "first.zs", L"carol")));
  ASSERT_NE(first, 0);
  EXPECT_TRUE(server.group().isJobFrom(first, origin));
  ASSERT_EQ(withNumbers(carol, K::REMOVEFROMQUEUE, {first}).keyword(), keywordText(K::REMOVEFROMQUEUE));
  // The first origin is looked up only after a second job was added, so the test holds whether the
  // entry goes at the removal or at the next addition.
  const int32_t second = addedJobId(sendJob(carol, heldJob(shareFolder() / "second.zs", L"carol")));
  ASSERT_NE(second, 0);
  EXPECT_FALSE(server.group().isJobFrom(first, origin)) << "a removed job's origin is kept";
  EXPECT_TRUE(server.group().isJobFrom(second, origin));

  // An upload dropped for the next one leaves its file and its origin behind.
  startUpload(carol, L"part.qvm");
  // The upload is looked up by the full path of its stored file, not by the name the client sent.
  // No block has been sent, so the origin is known from the start request on.
  const std::wstring dropped = (shareFolder() / "part_tempQVMfile.qvm").wstring();
  EXPECT_TRUE(server.group().findUploadOrigin(dropped));
  startUpload(carol, L"gear.qvm");
  EXPECT_FALSE(server.group().findUploadOrigin(dropped));
  EXPECT_TRUE(server.group().findUploadOrigin((shareFolder() / "gear_tempQVMfile.qvm").wstring()));
}

// The log shows the model name without folder and extension, with each control character spelled
// out: the escape byte becomes the four characters \x1b, and carriage return and line feed become
// \x0d\x0a. Otherwise a name could begin a log line of its own.
TEST_F(clientRequestsTest, ControlCharactersOfAnotherComputersNamesReachTheLogEscaped) {
  copyJobFile(shareFolder(), "first.zs");
  protocolClient_t carol(server.port(), otherComputer);
  carol.connect(false, L"carol");
  fileSendParams_t job = heldJob(shareFolder() / "first.zs", L"carol");
  job.sourceModelFile = L"/models/evil\x1b[2J\r\nforged.qvm";
  ASSERT_NE(addedJobId(sendJob(carol, job)), 0);
  const std::wstring log = server.device().getMachineLogData(100000);
  // The expected text ends in a real line break, which shows that the escaped name stayed within a
  // single line.
  EXPECT_NE(log.find(L"Got request to send model: evil\\x1b[2J\\x0d\\x0aforged\r\n"), std::wstring::npos);
  EXPECT_EQ(log.find(L'\x1b'), std::wstring::npos);
}

// Both clients get OK, so the answer does not reveal the refusal. Only the list the manager keeps
// shows that carol's request was dropped and alice's passed on.
TEST_F(clientRequestsTest, AJobMovedToAnotherMachineNeedsRightsOverIt) {
  protocolClient_t alice(server.port());
  protocolClient_t carol(server.port(), otherComputer);
  const int32_t job = queueAlicesJob(alice, carol);
  for (protocolClient_t* client : {&carol, &alice}) {
    outputStream_t message;
    message << keywordText(K::MOVEFILETOMACHINE) << job
            << machineHostIDname_t(L"other", 5, L"", 0, 0);
    EXPECT_EQ(client->request(message).keyword(), keywordText(K::OK));
  }
  // The manager's lists are read under its mutex, because other threads of the server may use
  // them.
  std::lock_guard guard(server.manager.mutex);
  EXPECT_EQ(server.manager.movedJobs, std::vector<int32_t>{job});
}

// Extends the rights check to copying. Three requests are answered with OK but just two reach the
// manager, in the order sent: alice's copy and then her move. The second field of an entry tells
// them apart, false for the copy and true for the move.
TEST_F(clientRequestsTest, ACopyFromAnotherComputerNeedsRightsOverTheJob) {
  protocolClient_t alice(server.port());
  protocolClient_t carol(server.port(), otherComputer);
  const int32_t job = queueAlicesJob(alice, carol);
  const std::pair<protocolClient_t*, K> requests[] = {{&carol, K::COPYFILETOMACHINE},
                                                     {&alice, K::COPYFILETOMACHINE},
                                                     {&alice, K::MOVEFILETOMACHINE}};
  for (const auto& [client, keyword] : requests) {
    outputStream_t message;
    message << keywordText(keyword) << job << machineHostIDname_t(L"other", 5, L"", 0, 0);
    EXPECT_EQ(client->request(message).keyword(), keywordText(K::OK));
  }
  using request_t = standInManager_t::moveRequest_t;
  std::lock_guard guard(server.manager.mutex);
  EXPECT_EQ(server.manager.moveRequests, (std::vector<request_t>{{job, false, true}, {job, true, true}}));
}

// Carol may hold, release and partly build the job she sent, but not alice's. Pausing the whole
// machine is refused to her and granted to the client of this computer.
TEST_F(clientRequestsTest, AViewOnlyClientElsewhereHoldsReleasesAndEndsOnlyItsOwnJobs) {
  copyJobFile(shareFolder(), "second.zs");
  protocolClient_t alice(server.port());
  protocolClient_t carol(server.port(), otherComputer);
  const int32_t aliceJob = queueAlicesJob(alice, carol);
  const int32_t carolJob = addedJobId(sendJob(carol, heldJob(shareFolder() / "second.zs", L"carol")));
  ASSERT_NE(aliceJob, 0);
  ASSERT_NE(carolJob, 0);
  // Gathers the fields these requests could change into one comparable tuple. An id that is not in
  // the queue gives -1 in both numbers, so a job that vanished also fails the comparison with an
  // earlier snapshot.
  auto jobState = [&](int32_t id) {
    for (const fileSendParams_t& job : server.device().getQueue())
      if (job.jobId == id) return std::make_tuple(job.pauseTime, job.pausingUser, job.partialBuild);
    return std::make_tuple(int32_t{-1}, std::wstring(), int32_t{-1});
  };
  // Taken before the requests, so that a refused one that still altered the job is noticed.
  const auto aliceBefore = jobState(aliceJob);
  struct rightsCase_t {
    const char* label;
    K request;
    int32_t job;
    K expected;
  };
  // Job number 0 stands for the first job in the queue, which is alice's, so the rights check must
  // cover that form as well as an explicit id. The last three rows act on one job in turn: it is
  // held, marked as partial and released.
  const std::vector<rightsCase_t> cases = {
      {"hold another's job", K::PAUSEQUEUE, aliceJob, K::WRONGPASSWORD},
      {"hold the first job, another's", K::PAUSEQUEUE, 0, K::WRONGPASSWORD},
      {"release another's job", K::RESUMEQUEUE, aliceJob, K::WRONGPASSWORD},
      {"build another's job partly", K::BUILDPARTIALMODEL, aliceJob, K::WRONGPASSWORD},
      {"hold its own job", K::PAUSEQUEUE, carolJob, K::OK},
      {"build its own job partly", K::BUILDPARTIALMODEL, carolJob, K::OK},
      {"release its own job", K::RESUMEQUEUE, carolJob, K::OK},
  };
  for (const rightsCase_t& row : cases)
    EXPECT_EQ(withNumbers(carol, row.request, {row.job}).keyword(), keywordText(row.expected)) << row.label;
  EXPECT_EQ(jobState(aliceJob), aliceBefore);
  // The partial mark outlasts the release that followed it.
  EXPECT_EQ(std::get<2>(jobState(carolJob)), 1);
  EXPECT_EQ(carol.request(K::PAUSEMACHINE).keyword(), keywordText(K::NOPERMISSION));
  EXPECT_EQ(alice.request(K::PAUSEMACHINE).keyword(), keywordText(K::OK));
}

// Resuming is open to any client until the machine enters the technician's mode. From then on it
// takes a client of this computer or one with control, and each of the two is tried from a fresh
// entry into the mode.
TEST_F(clientRequestsTest, OnlyThisComputersUserOrControlTakesTheMachineOutOfTheTechniciansMode) {
  protocolClient_t admin(server.port());
  protocolClient_t alice(server.port());
  protocolClient_t carol(server.port(), otherComputer);
  ASSERT_EQ(admin.connect(true, L"admin").keyword(), keywordText(K::QVMcontrolConnect));
  alice.connect(false, L"alice");
  carol.connect(false, L"carol");
  // Outside the technician's mode anybody may resume.
  EXPECT_EQ(carol.command({1, cmdResume}).noticeKeywords().back(), keywordText(K::RESP));
  admin.command({1, 146});
  // The mode is polled because the status may change only after the command was answered. Without
  // the wait, the next command could still meet the old mode and be granted for the wrong reason.
  ASSERT_TRUE(waitUntil([&] { return server.device().getMachineStatus().getMode() == modeTechnician; }));
  EXPECT_EQ(carol.command({1, cmdResume}).keyword(), keywordText(K::NOPERMISSION));
  // The refusal has to leave the mode alone, or alice's resume below would prove nothing.
  EXPECT_EQ(server.device().getMachineStatus().getMode(), modeTechnician);
  EXPECT_EQ(alice.command({1, cmdResume}).noticeKeywords().back(), keywordText(K::RESP));
  EXPECT_TRUE(waitUntil([&] { return server.device().getMachineStatus().getMode() != modeTechnician; }));
  // Alice's resume ended the mode, so it is entered again before the control client is tried.
  admin.command({1, 146});
  ASSERT_TRUE(waitUntil([&] { return server.device().getMachineStatus().getMode() == modeTechnician; }));
  EXPECT_EQ(admin.command({1, cmdResume}).noticeKeywords().back(), keywordText(K::RESP));
  EXPECT_TRUE(waitUntil([&] { return server.device().getMachineStatus().getMode() != modeTechnician; }));
}

// A network path that names this computer's share is turned into the local file in the share
// folder, and the job keeps its delete flag like any other share job.
TEST_F(clientRequestsTest, AJobHandedOverByItsSharePathIsTheShareFile) {
  copyJobFile(shareFolder(), "handed.zs");
  protocolClient_t peer(server.port(), otherComputer);
  peer.connect(false, L"ann");
  // The link server's own address names this computer's share.
  fileSendParams_t handed = heldJob(L"\\\\127.0.0.3/QVM_SHARE/handed.zs", L"ann");
  handed.deleteAfterBuild = 1;
  EXPECT_EQ(sendJob(peer, handed).keyword(), keywordText(K::ADDEDFILEINDEX));
  const std::vector<fileSendParams_t> queue = server.device().getQueue();
  ASSERT_EQ(queue.size(), 1u);
  EXPECT_EQ(std::filesystem::path(queue[0].jobFilePath), shareFolder() / "handed.zs");
  EXPECT_EQ(queue[0].deleteAfterBuild, 1);

  // Refused are a host that is not this computer, a path with a parent step and one that names a
  // subfolder. The parent step is refused although handed.zs itself exists in the share.
  for (const wchar_t* path : {L"\\\\unknown.invalid/QVM_SHARE/handed.zs",
                              L"\\\\127.0.0.3/QVM_SHARE/../handed.zs",
                              L"//127.0.0.3/QVM_SHARE/sub/handed.zs"})
    EXPECT_EQ(sendJob(peer, heldJob(path, L"ann")).keyword(), keywordText(K::ERROR)) << path;
  EXPECT_EQ(server.device().getQueue().size(), 1u);
}

// A finished upload keeps its file after its client has gone, so the second one must take another
// name instead of overwriting it. The folders of the client's own path are dropped:
// C:\models\part.qvm is stored as part_tempQVMfile.qvm.
TEST_F(clientRequestsTest, UploadsOfOneNameGetNamesOfTheirOwn) {
  for (const char* content : {"first upload", "second upload"}) {
    protocolClient_t client(server.port(), otherComputer);
    client.connect(false, L"mallory");
    EXPECT_EQ(startUpload(client, L"C:\\models\\part.qvm").keyword(), keywordText(K::REMOTEQVMFILE));
    EXPECT_EQ(sendBlock(client, content).keyword(), keywordText(K::SENDQVMFILEBLOCK));
    EXPECT_EQ(client.request(K::FINISHQVMFILESEND).keyword(), keywordText(K::FINISHQVMFILESEND));
  }
  EXPECT_EQ(fileText(shareFolder() / "part_tempQVMfile.qvm"), "first upload");
  EXPECT_EQ(fileText(shareFolder() / "part_tempQVMfile_2.qvm"), "second upload");
}

// The link dangles, so a check that follows links would report the name as free, and opening it
// for writing would create the file outside. The upload has to move on to the _2 name.
TEST_F(clientRequestsTest, AnUploadIsNeverWrittenThroughALinkPlantedAtItsName) {
  const std::filesystem::path outside = makeScratchDir("outside");
  std::filesystem::create_symlink(outside / "planted.qvm", shareFolder() / "part_tempQVMfile.qvm");
  protocolClient_t client(server.port(), otherComputer);
  client.connect(false, L"mallory");
  EXPECT_EQ(startUpload(client, L"part.qvm").keyword(), keywordText(K::REMOTEQVMFILE));
  EXPECT_EQ(sendBlock(client, "upload").keyword(), keywordText(K::SENDQVMFILEBLOCK));
  EXPECT_EQ(client.request(K::FINISHQVMFILESEND).keyword(), keywordText(K::FINISHQVMFILESEND));
  // exists() follows links and would see a file created at the target; is_symlink() looks at the
  // link itself and shows that it was neither replaced nor removed.
  EXPECT_FALSE(std::filesystem::exists(outside / "planted.qvm"));
  EXPECT_TRUE(std::filesystem::is_symlink(shareFolder() / "part_tempQVMfile.qvm"));
  EXPECT_EQ(fileText(shareFolder() / "part_tempQVMfile_2.qvm"), "upload");
}

// Two kinds of refusal are told apart: ADDFILEERROR for something that is not a regular file,
// whoever asks, and ERROR for a path another computer may not name.
TEST_F(clientRequestsTest, AShareJobThatIsNoPlainFileInTheShareIsRefusedAtOnce) {
  const std::filesystem::path outside = makeScratchDir("outside");
  copyJobFile(outside, "secret.zs");
  ASSERT_EQ(mkfifo((shareFolder() / "fifo.zs").c_str(), 0600), 0);
  std::filesystem::create_directories(shareFolder() / "sub");
  copyJobFile(shareFolder() / "sub", "nested.zs");
  protocolClient_t alice(server.port());
  protocolClient_t carol(server.port(), otherComputer);
  alice.connect(false, L"alice");
  carol.connect(false, L"carol");
  struct shareCase_t {
    const char* label;
    protocolClient_t& client;
    std::filesystem::path job;
    K expected;
  };
  // A FIFO would hold the server as long as nobody writes to it: each answer comes at once
  // (the client waits no longer than its own deadline).
  const shareCase_t cases[] = {
      {"a FIFO from another computer", carol, shareFolder() / "fifo.zs", K::ADDFILEERROR},
      {"a FIFO from this computer's user", alice, shareFolder() / "fifo.zs", K::ADDFILEERROR},
      {"a job in a folder of the share", carol, shareFolder() / "sub" / "nested.zs", K::ERROR},
      {"the same job from this computer's user", alice, shareFolder() / "sub" / "nested.zs", K::ADDEDFILEINDEX},
  };
  // Every row sends carol as the owner, so the different answers for nested.zs come from the
  // connection and not from the name in the job.
  for (const shareCase_t& row : cases)
    EXPECT_EQ(sendJob(row.client, heldJob(row.job, L"carol")).keyword(), keywordText(row.expected)) << row.label;
  EXPECT_EQ(server.device().getQueue().size(), 1u);
}

// A client has one upload at a time: opening the next one deletes the unfinished file of the last.
// The parent steps in the first name have no effect, as its last component alone is used.
TEST_F(clientRequestsTest, ASecondUploadDropsTheFirstPartialFile) {
  protocolClient_t client(server.port(), otherComputer);
  client.connect(false, L"mallory");
  startUpload(client, L"/home/m/../../etc/part.qvm");
  sendBlock(client, "partial");
  ASSERT_TRUE(std::filesystem::exists(shareFolder() / "part_tempQVMfile.qvm"));
  EXPECT_EQ(startUpload(client, L"gear.qvm").keyword(), keywordText(K::REMOTEQVMFILE));
  EXPECT_FALSE(std::filesystem::exists(shareFolder() / "part_tempQVMfile.qvm"));
  EXPECT_TRUE(std::filesystem::exists(shareFolder() / "gear_tempQVMfile.qvm"));
}

TEST_F(clientRequestsTest, AnUploadOverTheCapIsRefusedAndLeavesNoFile) {
  setRegistryInt(kLinkServerKey, kUploadLimitValue, 1);
  // With no reserve, the free space of the disk does not interfere and the cap alone decides.
  setRegistryInt(kLinkServerKey, kShareReserveValue, 0);
  protocolClient_t client(server.port(), otherComputer);
  client.connect(false, L"mallory");
  ASSERT_EQ(startUpload(client, L"big.qvm").keyword(), keywordText(K::REMOTEQVMFILE));
  const std::string block(qvmMasterSocket_t::uploadBlockLimit, 'x');
  // 33 blocks of 31744 bytes fit one megabyte (1048576 bytes); the 34th does not.
  for (int i = 0; i < 33; ++i) ASSERT_EQ(sendBlock(client, block).keyword(), keywordText(K::SENDQVMFILEBLOCK)) << i;
  // 33 blocks make 1047552 bytes and leave 1024 of the megabyte; a 34th would bring the total to
  // 1079296. The refusal also ends the upload, which is why finishing it fails below.
  EXPECT_EQ(sendBlock(client, block).keyword(), keywordText(K::ERROR));
  EXPECT_FALSE(std::filesystem::exists(shareFolder() / "big_tempQVMfile.qvm"));
  EXPECT_EQ(client.request(K::FINISHQVMFILESEND).keyword(), keywordText(K::ERROR));
}

// The cap per upload does not stop several clients from filling the share together, so the uploads
// of other computers are also counted as a sum.
TEST_F(clientRequestsTest, TheUploadsOfOtherComputersHaveAQuotaTogether) {
  setRegistryInt(kLinkServerKey, kUploadLimitValue, 1);
  setRegistryInt(kLinkServerKey, kShareReserveValue, 0);
  const std::string block(qvmMasterSocket_t::uploadBlockLimit, 'x');
  // Each of four uploads stays under its own cap of one megabyte (33 blocks); together they
  // fill the quota of four.
  std::vector<std::unique_ptr<protocolClient_t>> uploaders;
  // The clients are kept in the vector because their connections must stay open: an upload that
  // ends no longer counts.
  for (int i = 0; i < qvmMasterSocket_t::remoteUploadsQuotaFactor; ++i) {
    uploaders.push_back(std::make_unique<protocolClient_t>(server.port(), otherComputer));
    uploaders.back()->connect(false, L"mallory");
    ASSERT_EQ(startUpload(*uploaders.back(), L"part" + std::to_wstring(i) + L".qvm").keyword(), text(K::REMOTEQVMFILE));
    for (int b = 0; b < 33; ++b) ASSERT_EQ(sendBlock(*uploaders.back(), block).keyword(), text(K::SENDQVMFILEBLOCK));
  }
  protocolClient_t fifth(server.port(), otherComputer);
  fifth.connect(false, L"mallory");
  ASSERT_EQ(startUpload(fifth, L"fifth.qvm").keyword(), text(K::REMOTEQVMFILE));
  // Four uploads of 33 blocks hold 4190208 bytes of the 4194304 allowed. The remaining 4096 bytes
  // are too few for a block of 31744, although the fifth upload is far below its own cap.
  EXPECT_EQ(sendBlock(fifth, block).keyword(), text(K::ERROR));
  EXPECT_FALSE(std::filesystem::exists(shareFolder() / "fifth_tempQVMfile.qvm"));
  // This computer's user is not held to it.
  protocolClient_t local(server.port());
  local.connect(false, L"alice");
  ASSERT_EQ(startUpload(local, L"own.qvm", L"alice").keyword(), text(K::REMOTEQVMFILE));
  EXPECT_EQ(sendBlock(local, block).keyword(), text(K::SENDQVMFILEBLOCK));
  // An upload that ends gives its part back.
  uploaders.front().reset();
  // (A refused block ends the upload: each try starts it anew.)
  EXPECT_TRUE(waitUntil([&] {
    // The server may notice the closed connection a little later, so the attempt is repeated until
    // the space is given back.
    return startUpload(fifth, L"fifth.qvm").keyword() == text(K::REMOTEQVMFILE) &&
           sendBlock(fifth, block).keyword() == text(K::SENDQVMFILEBLOCK);
  }));
}

// The check comes with the data: a single byte is refused, and the file opened for the upload is
// removed again.
TEST_F(clientRequestsTest, AnUploadLeavingTheShareTooLittleRoomIsRefused) {
  // More than any disk has free.
  setRegistryInt(kLinkServerKey, kShareReserveValue, 2000000000);
  protocolClient_t client(server.port(), otherComputer);
  client.connect(false, L"mallory");
  startUpload(client, L"big.qvm");
  EXPECT_EQ(sendBlock(client, "x").keyword(), keywordText(K::ERROR));
  EXPECT_FALSE(std::filesystem::exists(shareFolder() / "big_tempQVMfile.qvm"));
}

// Finishing is valid once per upload. Of the twenty requests for the first one, the first succeeds
// and the other nineteen are errors that must not launch the program again.
TEST_F(clientRequestsTest, AnUploadStartsTheSlicingServerOnceHoweverOftenItIsFinished) {
  const std::filesystem::path folder = makeScratchDir("slicer");
  const std::filesystem::path launches = folder / "launches.txt";
  const std::filesystem::path program = folder / "slicer";
  {
    // The inner scope closes the stream, so the script is completely written before the server can
    // run it. Each launch appends its second argument, the path of the uploaded file, as one line.
    std::ofstream script(program);
    script << "#!/bin/sh\nprintf '%s\\n' \"$2\" >> '" << launches.string() << "'\n";
  }
  ::chmod(program.c_str(), 0755);
  setRegistryString(kQvViewKey, kSlicerAppValue, program.wstring(), HKEY_LOCAL_MACHINE);
  protocolClient_t client(server.port(), otherComputer);
  client.connect(false, L"mallory");
  startUpload(client, L"part.qvm");
  sendBlock(client, "QVM");
  EXPECT_EQ(client.request(K::FINISHQVMFILESEND).keyword(), keywordText(K::FINISHQVMFILESEND));
  for (int again = 0; again < 19; ++again)
    EXPECT_EQ(client.request(K::FINISHQVMFILESEND).keyword(), keywordText(K::ERROR)) << again;
  // A second upload's launch comes after any the first one made.
  startUpload(client, L"gear.qvm");
  sendBlock(client, "QVM");
  EXPECT_EQ(client.request(K::FINISHQVMFILESEND).keyword(), keywordText(K::FINISHQVMFILESEND));
  ASSERT_TRUE(waitUntil([&] { return fileText(launches).find("gear") != std::string::npos; }));
  // Comparing the whole file catches a repeated launch, which would add another line for part.
  EXPECT_EQ(fileText(launches), (shareFolder() / "part_tempQVMfile.qvm").string() + "\n" +
                                    (shareFolder() / "gear_tempQVMfile.qvm").string() + "\n");
}

// Follows one upload through the slicing server: the arguments it is started with, the status it
// writes to a file, and the error that ends the upload.
TEST_F(clientRequestsTest, TheSlicingServerIsStartedForAnUploadAndItsStatusRelayed) {
  const std::filesystem::path folder = makeScratchDir("slicer");
  const std::filesystem::path recorded = folder / "arguments.txt";
  const std::filesystem::path program = folder / "slicer";
  {
    std::ofstream script(program);
    // The arguments are collected in a .part file that is renamed at the end. The rename makes the
    // final name appear with its full content, so waiting for the file to exist is enough.
    script << "#!/bin/sh\n"
           << "for a in \"$@\"; do printf '%s\\n' \"$a\" >> '" << recorded.string() << ".part'; done\n"
           << "mv '" << recorded.string() << ".part' '" << recorded.string() << "'\n";
  }
  ::chmod(program.c_str(), 0755);
  setRegistryString(kQvViewKey, kSlicerAppValue, program.wstring(), HKEY_LOCAL_MACHINE);

  protocolClient_t client(server.port(), otherComputer);
  client.connect(false, L"mallory");
  // The owner looks like options and contains spaces. It has to arrive as the one argument after
  // -o and must not be split or read as switches.
  startUpload(client, L"part.qvm", L"-q --owner x");
  sendBlock(client, "QVM");
  // Nothing written by the slicing server yet.
  EXPECT_EQ(client.request(K::SLICERSERVERSTATUS).keyword(), keywordText(K::OK));
  ASSERT_EQ(client.request(K::FINISHQVMFILESEND).keyword(), keywordText(K::FINISHQVMFILESEND));
  ASSERT_TRUE(waitUntil([&] { return std::filesystem::exists(recorded); }));
  const std::string job = (shareFolder() / "part_tempQVMfile.qvm").string();
  EXPECT_EQ(fileText(recorded), "-s\n" + job + "\n-m\n4321\n-l\n1\n-o\n-q --owner x\n-t\n0\n-h\n0\n-q\n");

  // The status file lies beside the upload under the same stem, with .log as its extension.
  const std::filesystem::path status = shareFolder() / "part_tempQVMfile.log";
  // The temporary stream is destroyed at the end of the statement, so the file is flushed and
  // closed before the client asks for the status.
  std::ofstream(status, std::ios::binary) << "SLICERSERVERSTATUS\r\nSlicing layer 3\r\n";
  answer_t answer = client.request(K::SLICERSERVERSTATUS);
  inputStream_t stream(answer.bytes.data(), static_cast<int32_t>(answer.bytes.size()));
  std::wstring keyword, relayed;
  stream >> keyword >> relayed;
  EXPECT_EQ(keyword, L"SLICERSERVERSTATUS");
  EXPECT_EQ(relayed, L"Slicing layer 3");

  // This status uses bare line feeds while the first used carriage return and line feed. Both must
  // be relayed without their line ends.
  std::ofstream(status, std::ios::binary) << "SLICERSERVERERROR\nNo memory\n";
  answer = client.request(K::SLICERSERVERSTATUS);
  inputStream_t error(answer.bytes.data(), static_cast<int32_t>(answer.bytes.size()));
  error >> keyword >> relayed;
  EXPECT_EQ(keyword, L"SLICERSERVERERROR");
  EXPECT_EQ(relayed, L"No memory");
  // The error ends the upload; its file stays.
  EXPECT_EQ(client.request(K::SLICERSERVERSTATUS).keyword(), keywordText(K::ERROR));
  EXPECT_TRUE(std::filesystem::exists(job));
}

// The number sent with the request selects what is asked of the machine: 0 cancels the build, -1
// cancels the model now, and 12 ends in a layer. The answer is the same for all three, so the log
// is what tells them apart.
TEST_F(clientRequestsTest, CancelBuildSendsTheMachineWhatTheClientAsked) {
  copyJobFile(shareFolder(), "first.zs");
  protocolClient_t alice(server.port());
  alice.connect(false, L"alice");
  sendJob(alice, heldJob(shareFolder() / "first.zs", L"alice"));
  struct cancelCase_t {
    int32_t when;
    const char* logged;
  };
  for (const cancelCase_t& row : {cancelCase_t{0, "Cancel build was requested."},
                                  cancelCase_t{-1, "Cancel model now was requested."},
                                  cancelCase_t{12, "End in layer was requested."}}) {
    EXPECT_EQ(withNumbers(alice, K::CANCELBUILD, {row.when}).keyword(), keywordText(K::CANCELBUILD));
    // The range constructor widens the text one character at a time, which is enough for plain
    // ASCII. The ending about view only comes from alice having connected without control.
    const std::wstring expected = L"MASTER-SOCKET: " + std::wstring(row.logged, row.logged + strlen(row.logged)) +
                                  L" Client is view only";
    EXPECT_TRUE(waitUntil([&] {
      return server.device().getMachineLogData(100000).find(expected) != std::wstring::npos;
    })) << row.logged;
  }
}

}  // namespace

namespace {

// The slicing server connects from this computer under its own name, yet the job it sends must
// belong to the client that uploaded the model. The stranger has the uploader's name but another
// address and must not gain rights.
TEST_F(clientRequestsTest, AJobTheSlicingServerHandsBackBelongsToItsUploader) {
  protocolClient_t uploader(server.port(), otherComputer);
  protocolClient_t stranger(server.port(), "127.0.0.4");
  protocolClient_t slicingServer(server.port());
  uploader.connect(false, L"mallory");
  stranger.connect(false, L"mallory");
  slicingServer.connect(false, L"slicer");
  startUpload(uploader, L"part.qvm");
  sendBlock(uploader, "QVM");
  uploader.request(K::FINISHQVMFILESEND);

  const std::filesystem::path sliced = copyJobFile(shareFolder(), "part.zs");
  fileSendParams_t job = heldJob(sliced, L"mallory");
  // This path is the link between the job and the upload: it names the stored file, under which
  // the uploader's origin was recorded.
  job.sourceModelFile = (shareFolder() / "part_tempQVMfile.qvm").wstring();
  const int32_t id = addedJobId(sendJob(slicingServer, job));
  ASSERT_NE(id, 0);
  // The stranger has to try first, since the uploader's removal takes the job out of the queue.
  EXPECT_EQ(withNumbers(stranger, K::REMOVEFROMQUEUE, {id}).keyword(), keywordText(K::WRONGPASSWORD));
  EXPECT_EQ(withNumbers(uploader, K::REMOVEFROMQUEUE, {id}).keyword(), keywordText(K::REMOVEFROMQUEUE));
}

}  // namespace
