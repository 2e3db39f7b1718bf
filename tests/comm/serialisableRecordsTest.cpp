/*
 * Pins down the archive format of the record classes and the behaviour of their members. Records
 * are written to an outputStream_t, compared with stored bytes or a hex listing, and read back
 * through an inputStream_t, in memory or from a file. Table-driven tests handle different record
 * classes alike by reading them through readAs() into their common base serialisable_t. Other
 * tests cover job names, constructors, copying, the fixed 60-byte model record and the lookup of
 * the share folder, which depends on a base directory stored outside the records.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "errorHistory.h"
#include "fileInfo.h"
#include "fileSendParams.h"
#include "hexListing.h"
#include "machineHostIDname.h"
#include "mfcStream.h"
#include "qvmHostModelInfo.h"
#include "registryValues.h"
#include "sharedNames.h"
#include "systemInfo.h"
#include "testEnvironment.h"
#include "textEncoding.h"
#include "textMessage.h"
#include "testFiles.h"

namespace {

using bytes_t = std::vector<uint8_t>;

// Copies the bytes, so the result can be changed or kept after the stream is gone.
bytes_t takeBytes(outputStream_t& stream) {
  const uint8_t* data = stream.getData();
  return bytes_t(data, data + stream.getLength());
}

// A listing mixes hex bytes with quoted text: 'x' stands for one byte per character, u'x' for two.
bytes_t hex(const std::string& listing) { return qvtest::bytesFromHexListing(listing); }

// The three jobs of the golden queue file.
std::vector<fileSendParams_t> threeJobs() {
  // Jobs a and b together give every field compared by expectSameJob() a value other than zero or
  // empty. A field missing from the archive would thus show in at least one of them.
  fileSendParams_t a;
  a.firstLayer = 1;
  a.fileSize = 4096;
  a.jobId = 1;
  a.layerCount = 120;
  a.mediaLeftAfterJob = 80;
  a.fileComplete = 1;
  a.startAtOnce = 1;
  a.durationEstimate = 3600;
  a.lastChangeTime = 0x65000000;
  a.mediaPerLayer = 100000;
  a.lastLayer = 1999;
  a.deleteAfterBuild = 1;
  a.waiting = 1;
  a.jobOption = 2;
  // The job paths of all three jobs contain a folder. A bare file name would come back with the
  // share folder in front and no longer equal what was written.
  a.jobFilePath = L"/q/a.zs";
  a.owner = L"ann";
  a.sourceModelFile = L"/m/a.qvm";

  // Sets the fields that job a leaves alone: pause time and user, hold request, partial build,
  // start time and blocks to skip.
  fileSendParams_t b;
  b.firstLayer = 5;
  b.fileSize = 8192;
  b.jobId = 2;
  b.pauseTime = 0x65000100;
  b.layerCount = 7;
  b.mediaLeftAfterJob = 60;
  b.holdRequest = 1;
  b.partialBuild = 1;
  b.durationEstimate = 60;
  b.startTime = 0x65001000;
  b.lastChangeTime = 0x65000200;
  b.mediaPerLayer = 50000;
  b.lastLayer = 300;
  b.blocksToSkip = 9;
  // Has to be written out, because a new job starts with option 2.
  b.jobOption = 0;
  b.jobFilePath = L"C:\\jobs\\b.zs";
  b.owner = L"bob";
  b.pausingUser = L"eve";

  // Keeps most defaults. Both of its file names carry the temporary mark, with different names in
  // front, so the display name shows which of the two was used.
  fileSendParams_t c;
  c.jobId = 3;
  c.startAtOnce = 1;
  c.waiting = 1;
  c.jobFilePath = L"/s/c_tempQVMfile_2.bzs";
  c.sourceModelFile = L"/s/Wheel_tempQVMfile_3.qvm";
  return {a, b, c};
}

// Every archived field; the file streams are not part of a job's value.
void expectSameJob(const fileSendParams_t& got, const fileSendParams_t& want) {
  // EXPECT instead of ASSERT, so one run lists all fields that differ. A field added to the
  // archive has to be added here by hand, or its loss goes unnoticed.
  EXPECT_EQ(got.jobFilePath, want.jobFilePath);
  EXPECT_EQ(got.owner, want.owner);
  EXPECT_EQ(got.firstLayer, want.firstLayer);
  EXPECT_EQ(got.fileSize, want.fileSize);
  EXPECT_EQ(got.jobId, want.jobId);
  EXPECT_EQ(got.pauseTime, want.pauseTime);
  EXPECT_EQ(got.pausingUser, want.pausingUser);
  EXPECT_EQ(got.layerCount, want.layerCount);
  EXPECT_EQ(got.mediaLeftAfterJob, want.mediaLeftAfterJob);
  EXPECT_EQ(got.fileComplete, want.fileComplete);
  EXPECT_EQ(got.sourceModelFile, want.sourceModelFile);
  EXPECT_EQ(got.startAtOnce, want.startAtOnce);
  EXPECT_EQ(got.holdRequest, want.holdRequest);
  EXPECT_EQ(got.partialBuild, want.partialBuild);
  EXPECT_EQ(got.durationEstimate, want.durationEstimate);
  EXPECT_EQ(got.startTime, want.startTime);
  EXPECT_EQ(got.lastChangeTime, want.lastChangeTime);
  EXPECT_EQ(got.mediaPerLayer, want.mediaPerLayer);
  EXPECT_EQ(got.lastLayer, want.lastLayer);
  EXPECT_EQ(got.blocksToSkip, want.blocksToSkip);
  EXPECT_EQ(got.deleteAfterBuild, want.deleteAfterBuild);
  EXPECT_EQ(got.waiting, want.waiting);
  EXPECT_EQ(got.jobOption, want.jobOption);
}

using recordReader_t = std::function<std::unique_ptr<serialisable_t>(inputStream_t&)>;

// Reads an R and hands it over as its base, so that readers of different classes fit into one
// recordReader_t. The result is null when the stream refuses the record. The caller owns the
// object and deletes it through serialisable_t, which therefore needs a virtual destructor.
template <class R>
std::unique_ptr<serialisable_t> readAs(inputStream_t& in) {
  std::unique_ptr<R> record;
  in >> record;
  return record;
}

std::unique_ptr<fileSendParams_t> readJob(const bytes_t& message) {
  inputStream_t in(message.data(), static_cast<int32_t>(message.size()));
  std::unique_ptr<fileSendParams_t> job;
  in >> job;
  // ASSERT cannot be used in a function that returns a value. A failed read is reported here but
  // the pointer is still returned, so callers have to check it before use.
  EXPECT_FALSE(in.isFailed());
  return job;
}

}  // namespace

// Writer and reader are each held against the stored bytes. A mere round trip would miss a mistake
// that both make in the same way.
TEST(QueueArchive, ThreeJobsMatchTheGoldenFile) {
  const bytes_t golden = qvtest::hexListingFile("archive_queue_three_jobs.hex");
  const std::vector<fileSendParams_t> jobs = threeJobs();

  outputStream_t out;
  out << jobs;
  EXPECT_EQ(takeBytes(out), golden);

  inputStream_t in(golden.data(), static_cast<int32_t>(golden.size()));
  std::vector<fileSendParams_t> read;
  in >> read;
  EXPECT_FALSE(in.isFailed());
  // Must stop the test on a wrong count, since the loop and the lines after it index three
  // elements.
  ASSERT_EQ(read.size(), 3u);
  for (size_t i = 0; i < 3; ++i) expectSameJob(read[i], jobs[i]);
  // The three names come by different ways: a from its source model, b from its job file because
  // it has no source model, and c from a source model whose temporary mark is cut off.
  EXPECT_EQ(read[0].getDisplayName(), L"a");
  EXPECT_EQ(read[1].getDisplayName(), L"b");
  EXPECT_EQ(read[2].getDisplayName(), L"Wheel");
}

TEST(QueueArchive, QueueFileOnDiskHoldsTheSameBytes) {
  const bytes_t golden = qvtest::hexListingFile("archive_queue_three_jobs.hex");
  const auto folder = qvtest::makeScratchDir("queueFile");
  const std::filesystem::path path = folder / "queueFile.txt";
  {
    // The block ends the stream's life before the file is compared, so nothing can still be held
    // back in the stream.
    outputStream_t out(qvplatform::wideFromUtf8(path.string()), MFCstream_t::modeCreate);
    out << threeJobs();
  }
  EXPECT_EQ(qvtest::fileByteVector(path), golden);

  inputStream_t in(qvplatform::wideFromUtf8(path.string()), 0);
  std::vector<fileSendParams_t> read;
  in >> read;
  ASSERT_EQ(read.size(), 3u);
  expectSameJob(read[1], threeJobs()[1]);
}

TEST(QueueArchive, ACutQueueReadsAsEmpty) {
  const bytes_t golden = qvtest::hexListingFile("archive_queue_three_jobs.hex");
  // The cut falls into the last job. The two jobs before it are complete, yet they must not be
  // returned either.
  const bytes_t cut(golden.begin(), golden.end() - 3);
  inputStream_t in(cut.data(), static_cast<int32_t>(cut.size()));
  // Starts with one element, so an empty result proves that the reader cleared the vector and did
  // not just leave it untouched.
  std::vector<fileSendParams_t> read(1);
  in >> read;
  EXPECT_TRUE(in.isFailed());
  EXPECT_TRUE(read.empty());
}

TEST(SerialisableRecords, FieldOrders) {
  errorHistory_t error;
  // Every number and every text is different, so two swapped fields change the bytes. In the
  // archive the third text comes before the error text, and the second text comes last.
  error.machineNumber = 1;
  error.errorCode = 2;
  error.layer = 3;
  error.messageNumber = 4;
  error.time = 5;
  error.modelName = L"m";
  error.filePath = L"f";
  error.thirdText = L"t";
  error.errorText = L"e";
  error.secondText = L"s";

  qvmHostModelInfo_t model;
  // Gives the nine integers the values 1 to 9, matching their order in the listing.
  for (int i = 0; i < 9; ++i) model.setInt(i, i + 1);
  // The two bytes differ to show the byte order: 0x0A0B is archived as 0b 0a. The next value,
  // 0xFFFE, has its top bit set and must still come out as fe ff.
  model.setShort(0, 0x0A0B);
  model.setShort(1, 0xFFFE);
  model.setShort(2, 3);
  model.setModelName(L"Wheel");

  struct Case {
    const char* what;
    std::function<void(outputStream_t&)> write;
    recordReader_t read;
    const char* listing;
  };
  // The listings fix the order, which need not be that of the constructor: machineHostIDname_t
  // takes host, 1, name, 2, 3 but archives the three numbers before the two texts. fileInfo_t
  // takes five numbers and archives six. Some lambdas hold references to error and model, so the
  // table must not outlive them.
  const Case cases[] = {
      {"errorHistory_t", [&](outputStream_t& out) { out << error; }, readAs<errorHistory_t>,
       "ff ff 01 00 0e 00 'errorHistory_t'\n"
       "01 00 00 00 02 00 00 00 03 00 00 00 04 00 00 00 05 00 00 00\n"
       "ff fe ff 01 u'm' ff fe ff 01 u'f' ff fe ff 01 u't' ff fe ff 01 u'e' ff fe ff 01 u's'"},
      {"fileInfo_t", [](outputStream_t& out) { out << fileInfo_t(1, 2, 3, 4, 5); },
       readAs<fileInfo_t>,
       "ff ff 01 00 0a 00 'fileInfo_t'\n"
       "01 00 00 00 02 00 00 00 03 00 00 00 04 00 00 00 05 00 00 00 01 00 00 00"},
      {"qvmHostModelInfo_t", [&](outputStream_t& out) { out << model; }, readAs<qvmHostModelInfo_t>,
       "ff ff 01 00 12 00 'qvmHostModelInfo_t'\n"
       "01 00 00 00 02 00 00 00 03 00 00 00 04 00 00 00 05 00 00 00\n"
       "06 00 00 00 07 00 00 00 08 00 00 00 09 00 00 00\n"
       "0b 0a fe ff 03 00\n"
       "ff fe ff 05 u'Wheel'"},
      {"machineHostIDname_t",
       [](outputStream_t& out) { out << machineHostIDname_t(L"h", 1, L"n", 2, 3); },
       readAs<machineHostIDname_t>,
       "ff ff 01 00 13 00 'machineHostIDname_t'\n"
       "01 00 00 00 02 00 00 00 03 00 00 00 ff fe ff 01 u'h' ff fe ff 01 u'n'"},
  };
  for (const Case& c : cases) {
    outputStream_t out;
    c.write(out);
    const bytes_t written = takeBytes(out);
    EXPECT_EQ(written, hex(c.listing)) << c.what;

    // Read back and written again: the same bytes.
    inputStream_t in(written.data(), static_cast<int32_t>(written.size()));
    const std::unique_ptr<serialisable_t> read = c.read(in);
    // Has to stop here on a null record, because it is dereferenced below.
    ASSERT_TRUE(read) << c.what;
    outputStream_t again;
    // Writes through a reference to the base. The bytes contain the class name, so they match only
    // if the object's real class is written.
    again << *read;
    EXPECT_EQ(takeBytes(again), written) << c.what;
  }
}

// Changes the schema number in otherwise valid bytes. A reader must then return no record and
// leave the stream failed, and must not try to read the fields of a layout it does not know.
TEST(SerialisableRecords, AnotherSchemaFailsEveryReader) {
  fileSendParams_t job = threeJobs()[0];
  errorHistory_t error;
  struct Case {
    const char* name;
    std::function<void(outputStream_t&)> write;
    recordReader_t read;
  };
  const Case cases[] = {
      {"fileSendParams_t", [&](outputStream_t& out) { out << job; }, readAs<fileSendParams_t>},
      {"fileInfo_t", [](outputStream_t& out) { out << fileInfo_t(); }, readAs<fileInfo_t>},
      {"errorHistory_t", [&](outputStream_t& out) { out << error; }, readAs<errorHistory_t>},
      {"machineHostIDname_t", [](outputStream_t& out) { out << machineHostIDname_t(); },
       readAs<machineHostIDname_t>},
      {"textMessage_t", [](outputStream_t& out) { out << textMessage_t(); }, readAs<textMessage_t>},
      {"qvmHostModelInfo_t", [](outputStream_t& out) { out << qvmHostModelInfo_t(); },
       readAs<qvmHostModelInfo_t>},
  };
  for (const auto& [name, write, read] : cases) {
    outputStream_t out;
    write(out);
    bytes_t bytes = takeBytes(out);
    // Bytes 0 and 1 are the tag, byte 2 is the low byte of the schema number. The check makes sure
    // that the next line really changes the schema, from 1 to 2.
    ASSERT_EQ(bytes[2], 0x01) << name;  // the schema number follows the new-class tag
    bytes[2] = 0x02;
    inputStream_t in(bytes.data(), static_cast<int32_t>(bytes.size()));
    // A marker value: reading from a failed stream must leave its target as it was, so 77 has to
    // survive.
    int32_t before = 77;
    EXPECT_EQ(read(in), nullptr) << name;
    EXPECT_TRUE(in.isFailed()) << name;
    in >> before;
    EXPECT_EQ(before, 77) << name;
  }
}

// Only a name with neither slash nor backslash gets the share folder in front. "sub/job.zs"
// therefore stays relative, and "a\\b" counts as having a folder although it is no local path.
TEST(FileSendParams, BareJobFileNamesPointIntoTheShareFolder) {
  struct Case {
    std::wstring stored;
    std::wstring read;
  };
  const std::wstring share = getShareFolder();
  const Case cases[] = {
      {L"job.zs", share + L"/job.zs"},
      {L"/home/u/job.zs", L"/home/u/job.zs"},
      {L"C:\\jobs\\job.zs", L"C:\\jobs\\job.zs"},
      {L"sub/job.zs", L"sub/job.zs"},
      {L"a\\b", L"a\\b"},
  };
  for (const Case& c : cases) {
    fileSendParams_t job;
    job.jobFilePath = c.stored;
    outputStream_t out;
    out << job;
    const auto read = readJob(takeBytes(out));
    ASSERT_TRUE(read);
    EXPECT_EQ(read->jobFilePath, c.read);
  }
  EXPECT_EQ(share, getBaseFolder() + L"/QVM_SHARE");
}

// The source model takes precedence and the job file is used only when it is empty. From the
// chosen path the folder goes, with either kind of separator, then the last extension and the
// temporary mark with what follows it. So "part.a.zs" gives "part.a", and a name made of nothing
// but the mark gives an empty text.
TEST(FileSendParams, DisplayNames) {
  struct Case {
    std::wstring source;
    std::wstring jobFile;
    std::wstring shown;
  };
  const Case cases[] = {
      {getShareFolder() + L"/Wheel_tempQVMfile_3.qvm", L"/x/y.zs", L"Wheel"},
      {L"", L"/jobs/part.a.zs", L"part.a"},
      {L"C:\\models\\gear.qvm", L"", L"gear"},
      {L"/m/plain.qvm", L"/j/other.zs", L"plain"},
      {L"/m/_tempQVMfile.qvm", L"", L""},
  };
  for (const Case& c : cases) {
    fileSendParams_t job;
    job.sourceModelFile = c.source;
    job.jobFilePath = c.jobFile;
    EXPECT_EQ(job.getDisplayName(), c.shown) << qvplatform::utf8FromWide(c.source);
  }
  // The function drops folder and extension too, not just the mark.
  EXPECT_EQ(stripTempFileMark(L"/s/model_tempQVMfile_2.qvm"), L"model");
}

TEST(FileSendParams, Constructors) {
  const fileSendParams_t empty;
  EXPECT_EQ(empty.firstLayer, 1u);
  EXPECT_EQ(empty.lastLayer, 1999u);
  EXPECT_EQ(empty.jobOption, 2);
  EXPECT_EQ(empty.waiting, 0);
  EXPECT_EQ(empty.startAtOnce, 0);
  EXPECT_TRUE(empty.owner.empty());

  // A start time of 0 means at once and sets startAtOnce; an empty owner is replaced by the
  // current user's name.
  const fileSendParams_t job(L"/j/a.zs", 3, 40, 5, 1, L"/m/a.qvm", 7, 0, L"");
  EXPECT_EQ(job.jobFilePath, L"/j/a.zs");
  EXPECT_EQ(job.firstLayer, 3u);
  EXPECT_EQ(job.lastLayer, 40u);
  EXPECT_EQ(job.blocksToSkip, 5);
  EXPECT_EQ(job.deleteAfterBuild, 1);
  EXPECT_EQ(job.sourceModelFile, L"/m/a.qvm");
  EXPECT_EQ(job.jobOption, 7);
  EXPECT_EQ(job.owner, getUserName());
  EXPECT_EQ(job.startAtOnce, 1);
  EXPECT_EQ(job.waiting, 1);
  EXPECT_EQ(job.jobId, 0);
  EXPECT_EQ(job.fileSize, 0);

  // With a real start time startAtOnce stays 0, and a given owner is kept.
  const fileSendParams_t later(L"/j/a.zs", 1, 1999, 0, 0, L"", 2, 1700000000, L"zoe");
  EXPECT_EQ(later.owner, L"zoe");
  EXPECT_EQ(later.startAtOnce, 0);
  EXPECT_EQ(later.getStartTime(), 1700000000);

  const auto folder = qvtest::makeScratchDir("resumeJob");
  const std::filesystem::path model = folder / "model.qvm";
  // The temporary stream is closed at the end of this statement, so all 1234 bytes are in the file
  // when the constructor below looks at its size.
  std::ofstream(model, std::ios::binary) << std::string(1234, 'x');
  // This constructor takes the model file, the layer range and the blocks to skip. It reads the
  // size from the file and leaves the job path empty.
  const fileSendParams_t resume(qvplatform::wideFromUtf8(model.string()), 12, 99, 0);
  EXPECT_EQ(resume.fileSize, 1234);
  EXPECT_TRUE(resume.jobFilePath.empty());
  EXPECT_EQ(resume.owner, getUserName());
  EXPECT_EQ(resume.firstLayer, 12u);
  EXPECT_EQ(resume.lastLayer, 99u);
  EXPECT_EQ(resume.jobOption, 2);
  EXPECT_EQ(resume.waiting, 1);
  EXPECT_EQ(resume.startAtOnce, 1);
  EXPECT_EQ(resume.blocksToSkip, 0);

  // A model file that does not exist gives size 0 and a job that does not start at once, without
  // an exception.
  const fileSendParams_t missing(qvplatform::wideFromUtf8((folder / "none.qvm").string()), 1, 1999,
                                 5);
  EXPECT_EQ(missing.fileSize, 0);
  EXPECT_EQ(missing.startAtOnce, 0);
}

TEST(FileSendParams, HeldCompleteAndEqualToItsJobId) {
  fileSendParams_t job;
  job.jobId = 12;
  EXPECT_FALSE(job.isHeld());
  EXPECT_FALSE(job.isFileComplete());
  // Comparing a job with a number compares its job id only.
  EXPECT_TRUE(job == 12);
  EXPECT_FALSE(job == 11);
  job.pauseTime = 100;
  EXPECT_TRUE(job.isHeld());
  // Cleared so that the hold request has to make the job held by itself. The partial build flag is
  // cleared below for the same reason, before fileComplete is tried.
  job.pauseTime = 0;
  job.holdRequest = 1;
  EXPECT_TRUE(job.isHeld());
  job.partialBuild = 1;
  EXPECT_TRUE(job.isFileComplete());
  job.partialBuild = 0;
  job.fileComplete = 1;
  EXPECT_TRUE(job.isFileComplete());
}

// Copying and assigning take over the archived values but not the open files: the copy starts with
// closed streams, and the original keeps its own open.
TEST(FileSendParams, CopiesLeaveTheFileStreamsBehind) {
  const auto folder = qvtest::makeScratchDir("jobStreams");
  fileSendParams_t job = threeJobs()[1];
  job.outputFile.open(qvplatform::wideFromUtf8((folder / "out.bin").string()), std::ios::binary);
  ASSERT_TRUE(job.outputFile.is_open());

  fileSendParams_t copy(job);
  EXPECT_FALSE(copy.outputFile.is_open());
  EXPECT_FALSE(copy.inputFile.is_open());
  expectSameJob(copy, job);

  fileSendParams_t assigned;
  assigned = job;
  EXPECT_FALSE(assigned.outputFile.is_open());
  expectSameJob(assigned, job);
  // Assigning a job to itself must not lose its values.
  assigned = assigned;
  expectSameJob(assigned, job);
  EXPECT_TRUE(job.outputFile.is_open());
}

TEST(MachineHostIDname, ThisComputerByLoopbackNameOrComputerName) {
  const std::wstring computer = getComputerName();
  // With an empty computer name the table would contradict itself, as an empty host is expected
  // not to be this computer.
  ASSERT_FALSE(computer.empty());
  struct Case {
    std::wstring host;
    bool thisComputer;
  };
  const Case cases[] = {
      {loopbackHostName, true}, {computer, true},         {L"", false},
      {L"LOCALHOST", false},    {computer + L"X", false}, {L"127.0.0.1", false},
  };
  for (const Case& c : cases) {
    const machineHostIDname_t machine(c.host, 1, L"m", 0, 0);
    EXPECT_EQ(machine.isThisComputer(), c.thisComputer) << qvplatform::utf8FromWide(c.host);
  }
}

TEST(QvmHostModelInfo, NameIsCutTo17CharactersAndRecordBytesAreKept) {
  // A record whose name is 30 characters in the archive.
  const bytes_t message =
      hex("ff ff 01 00 12 00 'qvmHostModelInfo_t'\n"
          "ff ff ff ff 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00\n"
          "00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00\n"
          "00 00 00 00 00 00\n"
          "ff fe ff 1e u'abcdefghijklmnopqrstuvwxyz0123'");
  // The record has 60 bytes: nine integers take 36, three shorts 6, and the name starts at 42 with
  // the 18 bytes left. One of these is the closing zero, so 17 of the 30 characters remain, "a" to
  // "q".
  inputStream_t in(message.data(), static_cast<int32_t>(message.size()));
  std::unique_ptr<qvmHostModelInfo_t> model;
  in >> model;
  ASSERT_TRUE(model);
  EXPECT_EQ(model->getModelName(), L"abcdefghijklmnopq");
  // Byte 59, the last of the record, has to stay zero to end the name.
  EXPECT_EQ(model->getRecord()[42 + 17], 0);
  EXPECT_EQ(model->getInt(0), -1);
  EXPECT_FALSE(model->hasModel());

  // The machine's 60 bytes as they came: the name field holds 18 narrow characters.
  uint8_t record[60] = {};
  // Byte 4 is the low byte of the second integer. Bytes 38 and 39 hold the second short, 36 + 2,
  // with its low byte first: 34 12 reads as 0x1234.
  record[4] = 1;
  record[38] = 0x34;
  record[39] = 0x12;
  const char name[] = "Gear \xb5";
  // Copies the six characters without their closing zero; the zeros already in the record end the
  // name.
  std::copy(name, name + 6, record + 42);
  qvmHostModelInfo_t fromMachine;
  fromMachine.setRecord(record, sizeof record);
  EXPECT_TRUE(fromMachine.hasModel());
  EXPECT_EQ(fromMachine.getShort(1), 0x1234);
  EXPECT_EQ(fromMachine.getModelName(), L"Gear \u00b5");
  // A copy must keep the whole record and not only the parts that have an accessor.
  const qvmHostModelInfo_t copy = fromMachine;
  EXPECT_EQ(copy.getRecord(), fromMachine.getRecord());
}

TEST(ErrorHistory, SavesItselfIntoItsFile) {
  const errorHistory_t empty;
  EXPECT_EQ(empty.machineNumber, -1);
  EXPECT_TRUE(empty.errorText.empty());

  const auto folder = qvtest::makeScratchDir("history");
  errorHistory_t error;
  error.machineNumber = 4;
  error.errorCode = 17;
  error.errorText = L"Head jam";
  error.filePath = qvplatform::wideFromUtf8((folder / "05Dec26.err").string());
  // Longer than the new record, so bytes left over from it would be found behind the record if
  // saving did not empty the file first.
  std::ofstream(folder / "05Dec26.err") << "an older and much longer content of the file";
  error.saveToFile();

  inputStream_t in(error.filePath, 0);
  std::unique_ptr<errorHistory_t> read;
  in >> read;
  ASSERT_TRUE(read);
  EXPECT_EQ(read->errorCode, 17);
  EXPECT_EQ(read->errorText, L"Head jam");
  EXPECT_EQ(read->filePath, error.filePath);
  uint8_t rest = 0;
  EXPECT_EQ(in.read(&rest, 1), 0);  // the old content is gone

  // The folder "no" does not exist. Saving must then give up without an exception and must not
  // create the folder.
  errorHistory_t nowhere = error;
  nowhere.filePath = qvplatform::wideFromUtf8((folder / "no" / "such.err").string());
  nowhere.saveToFile();
  EXPECT_FALSE(std::filesystem::exists(folder / "no"));
}

namespace {

TEST(FileSendParams, EachMessageLooksTheShareFolderUpAgain) {
  std::vector<fileSendParams_t> jobs(2);
  jobs[0].jobFilePath = L"one.zs";
  jobs[1].jobFilePath = L"two.zs";
  outputStream_t out;
  out << jobs;
  const bytes_t message = takeBytes(out);
  // Opens a new stream over the same bytes on each call, so only the base directory can make the
  // two results differ.
  const auto readAll = [&message] {
    inputStream_t in(message.data(), static_cast<int32_t>(message.size()));
    std::vector<fileSendParams_t> read;
    in >> read;
    EXPECT_EQ(read.size(), 2u);
    return read;
  };
  for (const char* base : {"first", "second"}) {
    const std::filesystem::path folder = qvtest::makeScratchDir(base);
    // Changes the base directory between two reads. A share folder remembered from the first
    // message would still point into "first" and fail the second round. It also shows that the
    // folder is added on reading, as the archived names stay bare.
    ASSERT_TRUE(setRegistryString(kQvmCommKey, kBaseDirectoryValue, folder.wstring()));
    const std::vector<fileSendParams_t> read = readAll();
    ASSERT_EQ(read.size(), 2u);
    EXPECT_EQ(read[0].jobFilePath, (folder / "QVM_SHARE" / "one.zs").wstring());
    EXPECT_EQ(read[1].jobFilePath, (folder / "QVM_SHARE" / "two.zs").wstring());
  }
}

}  // namespace
