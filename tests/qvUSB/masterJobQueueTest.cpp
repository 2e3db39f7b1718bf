/*
 * Checks the print job queue of one machine as a plain data structure, without a printer behind
 * it. Queues are built in one of two ways: written to and loaded from a scratch file, or filled
 * directly through jobs(), whose elements the tests also change to put a job into a given state.
 * The first tests follow a queue through save and load, including the id counter and damaged
 * files. The others cover the estimates and the changes users may ask for, where the result
 * depends on the job's owner, on a flag for extra rights and on whether the job is still waiting.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <filesystem>

#include "hexListing.h"
#include "masterJobQueue.h"
#include "senderTestSupport.h"
#include "testEnvironment.h"

using namespace qvtest;

namespace {

// Builds a complete, waiting job that is not held. The estimate is 120 per layer, so a job of 100
// layers counts 12,000 in the totals checked below.
fileSendParams_t job(int32_t id, const std::wstring& owner, int32_t layers = 0, int32_t mediaPerLayer = 0) {
  fileSendParams_t j;
  j.jobId = id;
  j.owner = owner;
  j.jobFilePath = L"/jobs/" + std::to_wstring(id) + L".zs";
  j.layerCount = layers;
  j.mediaPerLayer = mediaPerLayer;
  j.durationEstimate = layers * 120;
  j.fileComplete = 1;
  j.waiting = 1;
  return j;
}

std::vector<int32_t> idsOf(const masterJobQueue_t& queue) {
  std::vector<int32_t> ids;
  for (const fileSendParams_t& j : queue.jobs()) ids.push_back(j.jobId);
  return ids;
}

// Puts the jobs in as they are, with the ids the test gave them; none is drawn from the queue's
// own counter.
masterJobQueue_t queueOf(const std::vector<fileSendParams_t>& jobs) {
  masterJobQueue_t queue;
  queue.jobs() = jobs;
  return queue;
}

}  // namespace

TEST(MasterJobQueue, QueueFileReadsTheGoldenQueueAndKeepsTheNextId) {
  const auto folder = makeScratchDir("queue");
  const auto path = folder / "queueFile.txt";
  const bytes_t golden = hexListingFile("archive_queue_three_jobs.hex");
  writeFileBytes(path, golden);
  masterJobQueue_t queue;
  // An assertion rather than an expectation, because the checks after it index into the loaded
  // jobs.
  ASSERT_EQ(queue.load(path.wstring()), masterJobQueue_t::load_t::loaded);
  EXPECT_EQ(idsOf(queue), (std::vector<int32_t>{1, 2, 3}));
  EXPECT_EQ(queue.jobs()[1].owner, L"bob");
  EXPECT_EQ(queue.peekNextJobId(), 4);  // a file without a next id: one past the largest

  ASSERT_TRUE(queue.save(path.wstring()));
  bytes_t expected = golden;
  for (uint8_t b : bytesFromHexListing("04 00 00 00")) expected.push_back(b);  // the next id after the jobs
  EXPECT_EQ(readFileBytes(path), expected);
  EXPECT_FALSE(std::filesystem::exists(folder / "queueFile.txt.tmp"));
}

TEST(MasterJobQueue, QueueSurvivesARestartWithItsIdsOrderAndNextId) {
  const auto path = (makeScratchDir("queue") / "queueFile.txt").wstring();
  masterJobQueue_t before;
  for (const wchar_t* owner : {L"ann", L"bob", L"eve"}) before.jobs().push_back(job(before.nextJobId(), owner));
  // Puts the jobs in an order other than that of their ids, so that a load which sorted them by id
  // would be noticed.
  std::swap(before.jobs()[0], before.jobs()[2]);
  ASSERT_TRUE(before.save(path));
  masterJobQueue_t after;
  ASSERT_EQ(after.load(path), masterJobQueue_t::load_t::loaded);
  EXPECT_EQ(idsOf(after), (std::vector<int32_t>{3, 2, 1}));
  EXPECT_EQ(after.jobs()[0].owner, L"eve");
  // Emptied and restarted, the ids still go on.
  after.clear();
  // The file now holds no job, so the largest id cannot give the next one. The 4 expected below
  // can come just from the stored counter.
  ASSERT_TRUE(after.save(path));
  masterJobQueue_t again;
  ASSERT_EQ(again.load(path), masterJobQueue_t::load_t::loaded);
  EXPECT_EQ(again.nextJobId(), 4);
}

TEST(MasterJobQueue, NextIdWrapsAndSkipsZeroAndTakenIds) {
  const auto folder = makeScratchDir("queue");
  struct case_t {
    int32_t stored;
    std::vector<int32_t> queued;
    std::vector<int32_t> expected;
  };
  // The counter steps from INT32_MAX to INT32_MIN and passes over 0 and the ids in the queue. From
  // -1 with 1 and 2 queued it gives -1, skips 0, 1 and 2, then gives 3 and 4. From 5 with 5 and 6
  // queued the stored id is itself taken, so 7 comes first.
  for (const case_t& c : std::vector<case_t>{
           {INT32_MAX, {}, {INT32_MAX, INT32_MIN, INT32_MIN + 1}},
           {-2, {}, {-2, -1, 1, 2}},
           {-1, {1, 2}, {-1, 3, 4}},
           {5, {5, 6}, {7, 8}}}) {
    std::vector<fileSendParams_t> jobs;
    for (int32_t id : c.queued) jobs.push_back(job(id, L"ann"));
    const auto path = folder / ("q" + std::to_string(c.stored) + ".txt");
    // The file is made by hand because the stored counter has to be chosen freely, even one that a
    // queued job already uses.
    writeFileBytes(path, queueFileBytes(jobs, c.stored));
    masterJobQueue_t queue;
    ASSERT_EQ(queue.load(path.wstring()), masterJobQueue_t::load_t::loaded);
    std::vector<int32_t> ids;
    for (size_t i = 0; i < c.expected.size(); ++i) ids.push_back(queue.nextJobId());
    EXPECT_EQ(ids, c.expected) << "stored " << c.stored;
  }
}

TEST(MasterJobQueue, UnreadableQueueFileIsKeptAsideAndTheQueueStartsEmpty) {
  const auto folder = makeScratchDir("queue");
  const bytes_t golden = hexListingFile("archive_queue_three_jobs.hex");
  // One file is the golden one cut off after 100 bytes, the other just four bytes long. Both
  // rounds use the same path, so the second finds the .bad file of the first and has to replace
  // it: the bytes read back below must be those of the current round.
  for (const bytes_t& broken : {bytes_t(golden.begin(), golden.begin() + 100), bytes_t{0xff, 0xff, 0xff, 0x7f}}) {
    const auto path = folder / "queueFile.txt";
    writeFileBytes(path, broken);
    masterJobQueue_t queue;
    EXPECT_EQ(queue.load(path.wstring()), masterJobQueue_t::load_t::unreadable);
    EXPECT_TRUE(queue.jobs().empty());
    EXPECT_FALSE(std::filesystem::exists(path));
    EXPECT_EQ(readFileBytes(folder / "queueFile.txt.bad"), broken);
    EXPECT_EQ(queue.nextJobId(), 1);
  }
  // A missing file is told apart from a damaged one, as there is nothing to keep aside.
  masterJobQueue_t queue;
  EXPECT_EQ(queue.load((folder / "none.txt").wstring()), masterJobQueue_t::load_t::noFile);
}

// A queue file is never written with such a path, but one edited or damaged on disk may hold
// it: the job would name another file of the share after the next save.
TEST(MasterJobQueue, QueueFileWithANulInAJobPathIsUnreadable) {
  const auto folder = makeScratchDir("queue");
  fileSendParams_t held = job(4, L"ann");
  // The '#' holds the place of the NUL. Exchanging one character for another keeps the length of
  // the path, so the rest of the file still fits and the NUL alone makes it unreadable.
  held.jobFilePath = L"/jobs/a.zs#b.zs";
  bytes_t bytes = queueFileBytes({job(3, L"ann"), held}, 5);
  // The length is given because the second byte is zero and would otherwise end the string after
  // '#'.
  const std::string mark("#\0", 2);  // '#' in UTF-16LE
  const auto at = std::search(bytes.begin(), bytes.end(), mark.begin(), mark.end());
  // Makes sure the mark was found before it is written through. Clearing its low byte leaves two
  // zero bytes, a NUL in UTF-16.
  ASSERT_NE(at, bytes.end());
  *at = 0;
  const auto path = folder / "queueFile.txt";
  writeFileBytes(path, bytes);
  masterJobQueue_t queue;
  EXPECT_EQ(queue.load(path.wstring()), masterJobQueue_t::load_t::unreadable);
  // Job 3 is sound but is not kept either: one bad path rejects the whole file.
  EXPECT_TRUE(queue.jobs().empty());
}

TEST(MasterJobQueue, EstimatesCountMediaOfARollAndSkipHeldJobs) {
  // A single job's total passes 32 bits: 100 layers of 173,000,000 nm are 17,300,000,000 nm. The
  // sums have to be made in a wider type.
  const int32_t mm173 = 173000000;  // nanometres
  std::vector<fileSendParams_t> jobs = {job(1, L"a", 100, mm173), job(2, L"a", 50, 2 * mm173),
                                        job(3, L"a", 200, mm173), job(4, L"a", 1000, mm173)};
  // A pause time other than 0 holds the job. Its 50 layers of 346 mm would take 10 % of the roll.
  jobs[1].pauseTime = 77;
  masterJobQueue_t queue = queueOf(jobs);
  queueMachineState_t machine;
  // From 80 %, job 1 leaves 70. Job 2 shows 60 but is not charged, so job 3 takes its 20 % from 70
  // and leaves 50. Job 4 would need 100 % and stops at 0.
  machine.mediaLeftPercent = 80;
  // 100 layers of 173 mm are 17,300 mm: 10 % of the roll.
  EXPECT_EQ(queue.recompute(machine), (100 + 200 + 1000) * 120);
  std::vector<int32_t> left;
  for (const fileSendParams_t& j : queue.jobs()) left.push_back(j.mediaLeftAfterJob);
  // The held job would leave 60 % but takes nothing; the last one would go below 0.
  EXPECT_EQ(left, (std::vector<int32_t>{70, 60, 50, 0}));

  // While a model is built, the head counts the machine's remaining layers and time.
  machine.modelActive = true;
  machine.currentLayer = 40;
  machine.lastLayer = 90;
  machine.mediaPerLayer = 2 * mm173;
  machine.remainingSeconds = 1000;
  // The head adds the machine's 1,000 seconds in place of its own 12,000. The held job still adds
  // nothing, which makes 145,000.
  EXPECT_EQ(queue.recompute(machine), 1000 + (200 + 1000) * 120);
  EXPECT_EQ(queue.jobs()[0].mediaLeftAfterJob, 70);  // 50 layers of 346 mm: 10 %
}

TEST(MasterJobQueue, RecomputeClearsHoldRequestsAndMeasuresGrowingFiles) {
  const auto folder = makeScratchDir("queue");
  const auto path = folder / "grow.zs";
  writeFileBytes(path, {'$', ' ', '1', '\n'});
  fileSendParams_t growing = job(1, L"a");
  growing.jobFilePath = path.wstring();
  growing.fileComplete = 0;
  growing.holdRequest = 1;
  masterJobQueue_t queue = queueOf({growing});
  // Measuring works on a list taken from the queue, and the sizes reach the queue just when they
  // are applied. The size expected below is the four bytes written above.
  std::vector<fileSendParams_t> measured = queue.growingJobs();
  measureGrowingJobs(measured);
  queue.applyMeasuredSizes(measured);
  queue.recompute(queueMachineState_t{});
  EXPECT_EQ(queue.jobs()[0].fileSize, 4);
  EXPECT_EQ(queue.jobs()[0].holdRequest, 0);
}

TEST(MasterJobQueue, HeldHeadIsPassedByTheFirstJobNotHeld) {
  std::vector<fileSendParams_t> jobs = {job(1, L"a"), job(2, L"a"), job(3, L"a"), job(4, L"a")};
  // The two jobs are held in different ways, one by a pause time and one by a request. Both are
  // passed over, and the jobs passed keep their order behind job 3.
  jobs[0].pauseTime = 5;
  jobs[1].holdRequest = 1;
  masterJobQueue_t queue = queueOf(jobs);
  EXPECT_TRUE(queue.promoteFirstWaitingJob());
  EXPECT_EQ(idsOf(queue), (std::vector<int32_t>{3, 1, 2, 4}));
  // The head is no longer held, so there is nothing to promote.
  EXPECT_FALSE(queue.promoteFirstWaitingJob());
}

TEST(MasterJobQueue, RemoveNeedsOwnershipOrRights) {
  const auto folder = makeScratchDir("queue");
  std::vector<fileSendParams_t> jobs = {job(1, L"ann"), job(2, L"ann"), job(3, L"bob"), job(4, L"bob")};
  jobs[0].waiting = 0;  // being sent
  // This job points to a real file, so that its deletion along with the job can be seen.
  jobs[3].jobFilePath = (folder / "4.zs").wstring();
  jobs[3].deleteAfterBuild = 1;
  writeFileBytes(folder / "4.zs", {'$'});
  masterJobQueue_t queue = queueOf(jobs);
  using removal = masterJobQueue_t::removal_t;
  EXPECT_EQ(queue.remove(L"Bob", 3, false), removal::refused);  // names compare exactly
  EXPECT_EQ(queue.remove(L"ann", 3, true), removal::erased);
  EXPECT_EQ(queue.remove(L"bob", 4, false), removal::erased);
  EXPECT_FALSE(std::filesystem::exists(folder / "4.zs"));
  // Removing the job being sent does not erase it. The caller is told to cancel the build, and the
  // job is still in the list below.
  EXPECT_EQ(queue.remove(L"ann", 1, false), removal::cancelRunningJob);
  EXPECT_EQ(queue.remove(L"ann", 9, true), removal::refused);
  EXPECT_EQ(idsOf(queue), (std::vector<int32_t>{1, 2}));
  std::swap(queue.jobs()[0], queue.jobs()[1]);
  EXPECT_EQ(queue.remove(L"ann", 1, true), removal::refused);  // sent, but not the head
}

TEST(MasterJobQueue, MovingTowardsTheHeadNeedsRights) {
  masterJobQueue_t queue = queueOf({job(1, L"ann"), job(2, L"bob"), job(3, L"bob")});
  // The target is a position counted from 0. Owning the job is not enough to bring it forward;
  // with rights it goes to the front, giving 3, 1, 2. Moving it back to position 2 is then open to
  // its owner but not to another user without rights.
  EXPECT_FALSE(queue.move(L"bob", 3, 0, false));
  EXPECT_TRUE(queue.move(L"eve", 3, 0, true));
  EXPECT_FALSE(queue.move(L"eve", 3, 2, false));
  EXPECT_TRUE(queue.move(L"bob", 3, 2, false));
  EXPECT_FALSE(queue.move(L"bob", 3, 3, true));
  EXPECT_FALSE(queue.move(L"bob", 3, -1, true));
  // A job being sent keeps its place, even for a user with rights.
  queue.jobs()[0].waiting = 0;
  EXPECT_FALSE(queue.move(L"ann", 1, 1, true));
  EXPECT_EQ(idsOf(queue), (std::vector<int32_t>{1, 2, 3}));
}

TEST(MasterJobQueue, HoldClearAndCancelRights) {
  masterJobQueue_t queue = queueOf({job(1, L"ann"), job(2, L"bob"), job(3, L"bob")});
  // With id 0 the hold falls on the head, which is job 1; the release below names that job by its
  // id.
  EXPECT_TRUE(queue.setHold(true, L"eve", 0, 1234));
  EXPECT_EQ(queue.jobs()[0].pauseTime, 1234);
  EXPECT_EQ(queue.jobs()[0].pausingUser, L"eve");
  EXPECT_TRUE(queue.setHold(false, L"", 1, 99));
  EXPECT_FALSE(queue.jobs()[0].isHeld());
  EXPECT_FALSE(queue.setHold(true, L"eve", 7, 1));
  EXPECT_TRUE(queue.buildPartial(2));
  EXPECT_EQ(queue.jobs()[1].partialBuild, 1);
  // The right to cancel goes by the owner of the head job, here ann, or by the rights flag. Once
  // the queue is empty, the flag does not help either.
  EXPECT_TRUE(queue.mayCancelBuild(L"ann", false));
  EXPECT_FALSE(queue.mayCancelBuild(L"bob", false));
  EXPECT_TRUE(queue.mayCancelBuild(L"bob", true));
  queue.jobs()[0].waiting = 0;
  // Clearing spares the job being sent; once it is waiting again, the next clear takes it too.
  queue.clear();
  EXPECT_EQ(idsOf(queue), std::vector<int32_t>{1});
  queue.jobs()[0].waiting = 1;
  queue.clear();
  EXPECT_TRUE(queue.jobs().empty());
  EXPECT_FALSE(queue.mayCancelBuild(L"ann", true));
}
