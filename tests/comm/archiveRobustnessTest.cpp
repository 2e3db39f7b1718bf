/*
 * Feeds damaged messages to the stream readers of the record types and lists that travel over the
 * link. Each subject pairs a valid message, written by the output stream, with a reader that also
 * checks what a failed read leaves behind. The first test cuts the messages at every length and
 * the second overwrites random bytes. The last builds a job list by hand, with a raised count and
 * references back to its first record, to check that a small message cannot grow into a huge list.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "errorHistory.h"
#include "fileInfo.h"
#include "fileSendParams.h"
#include "machineHostIDname.h"
#include "mfcStream.h"
#include "qvmHostModelInfo.h"
#include "randomGenerator.h"
#include "textMessage.h"

// Received messages come from other computers: cut or corrupted bytes must only ever
// fail the stream, never read beyond the message or allocate by a forged count.

namespace {

using bytes_t = std::vector<uint8_t>;
using reader_t = std::function<void(inputStream_t&)>;

// The message starts with a keyword, but read handles only the value behind it; readsCleanly()
// takes the keyword off first.
struct subject_t {
  const char* name;
  bytes_t message;
  reader_t read;
};

// The stream reads into the owning pointer and may put another object there. After a failure the
// pointer must still hold the caller's own record, not a half-read one.
template <class R>
reader_t recordReader() {
  return [](inputStream_t& in) {
    auto record = std::make_unique<R>();
    const R* before = record.get();
    in >> record;
    if (in.isFailed()) {
      EXPECT_EQ(record.get(), before);
    }
  };
}

template <class R>
reader_t sequenceReader() {
  return [](inputStream_t& in) {
    // Starts with three records, so that an empty list after a failure shows that the read cleared
    // it, not merely that nothing was added.
    std::vector<R> records(3);
    in >> records;
    if (in.isFailed()) {
      EXPECT_TRUE(records.empty());
    }
  };
}

template <class R>
bytes_t messageOf(const R& value) {
  outputStream_t out;
  out << std::wstring(L"KEY") << value;
  return bytes_t(out.getData(), out.getData() + out.getLength());
}

std::vector<subject_t> subjects() {
  errorHistory_t error;
  error.machineNumber = 2;
  // The micro sign lies outside ASCII, so the text is more than plain ASCII characters.
  error.errorText = L"Jam \u00b5";
  error.modelName = L"gear";
  error.filePath = L"/a/b";
  qvmHostModelInfo_t model;
  model.setInt(1, 5);
  model.setModelName(L"Wheel");
  const std::vector<machineHostIDname_t> machines = {machineHostIDname_t(L"", 1, L"One", 10, 50),
                                                     machineHostIDname_t(L"h", 2, L"Two", 0, 0)};
  const std::vector<textMessage_t> texts = {textMessage_t(L"A", L"B", L"C"),
                                            textMessage_t(L"", L"", L"")};
  fileSendParams_t job(L"/q/job.zs", 2, 80, 3, 1, L"/m/model.qvm", 2, 1700000000, L"ann");
  job.jobId = 4;
  job.pausingUser = L"bob";
  fileSendParams_t second = job;
  second.jobId = 5;
  second.jobFilePath = L"bare.zs";
  // Several records of one class, with equal jobs first and last, also exercise what the format
  // does after the first record.
  const std::vector<fileSendParams_t> queue = {job, second, job};
  return {
      {"fileSendParams_t", messageOf(job), recordReader<fileSendParams_t>()},
      {"job queue", messageOf(queue), sequenceReader<fileSendParams_t>()},
      {"textMessage_t", messageOf(textMessage_t(L"PC", L"ann", L"hello")),
       recordReader<textMessage_t>()},
      {"fileInfo_t", messageOf(fileInfo_t(1, 2, 3, 4, 5)), recordReader<fileInfo_t>()},
      {"errorHistory_t", messageOf(error), recordReader<errorHistory_t>()},
      {"machineHostIDname_t", messageOf(machineHostIDname_t(L"pc", 3, L"M", 1, 2)),
       recordReader<machineHostIDname_t>()},
      {"qvmHostModelInfo_t", messageOf(model), recordReader<qvmHostModelInfo_t>()},
      {"machine list", messageOf(machines), sequenceReader<machineHostIDname_t>()},
      {"text list", messageOf(texts), sequenceReader<textMessage_t>()},
  };
}

// Reads the keyword, then the subject; the bytes sit in a block of their exact size so
// that the sanitizer sees any read beyond them.
bool readsCleanly(const subject_t& subject, const bytes_t& bytes) {
  auto block = std::make_unique<uint8_t[]>(bytes.size() + 1);
  std::copy(bytes.begin(), bytes.end(), block.get());
  // The stream is told only the real length; the extra byte of the block is not part of the
  // message.
  inputStream_t in(block.get(), static_cast<int32_t>(bytes.size()));
  std::wstring keyword;
  in >> keyword;
  // Runs even when the keyword could not be read, so short prefixes also check that an already
  // failed stream leaves a record in place and a list empty.
  subject.read(in);
  return !in.isFailed();
}

}  // namespace

TEST(ArchiveRobustness, EveryPrefixFails) {
  for (const subject_t& subject : subjects()) {
    // The whole message must read first, or the failures of its prefixes would prove nothing.
    ASSERT_TRUE(readsCleanly(subject, subject.message)) << subject.name;
    // The longest prefix lacks just the last byte, so a reader that stops short of the end of its
    // message is caught too.
    for (size_t length = 0; length < subject.message.size(); ++length) {
      const bytes_t prefix(subject.message.begin(), subject.message.begin() + length);
      EXPECT_FALSE(readsCleanly(subject, prefix)) << subject.name << " cut at " << length;
    }
  }
}

TEST(ArchiveRobustness, RandomByteFlipsStayInsideTheMessage) {
  // A fixed seed gives the same corruptions on each run, so a failure can be repeated.
  qvplatform::randomSeed(20261213);
  for (const subject_t& subject : subjects()) {
    for (int round = 0; round < 3000; ++round) {
      bytes_t corrupt = subject.message;
      const int flips = 1 + qvplatform::randomNext() % 4;
      for (int i = 0; i < flips; ++i) {
        const size_t at = static_cast<size_t>(qvplatform::randomNext()) % corrupt.size();
        // Half of the flips put in the bytes that mean the most to the format.
        static const uint8_t special[] = {0x00, 0x01, 0x7F, 0x80, 0xFE, 0xFF};
        if (qvplatform::randomNext() % 2 == 0) {
          corrupt[at] = special[qvplatform::randomNext() % 6];
        } else {
          // XOR with 1 to 255 always changes the byte; 0 is left out because it would change
          // nothing.
          corrupt[at] ^= static_cast<uint8_t>(1 + qvplatform::randomNext() % 255);
        }
      }
      // The result is ignored because a changed number or letter can still form a valid message.
      // What counts are the checks inside the reader and that no read leaves the block.
      readsCleanly(subject, corrupt);
    }
  }
}

namespace {

// A job sequence of one record followed by references back to it (object number 2, after the
// class record's 1): two bytes each on the wire.
bytes_t jobFollowedByReferences(int32_t references) {
  fileSendParams_t job;
  job.jobFilePath = L"/jobs/a.zs";
  job.owner = L"ann";
  outputStream_t out;
  out << std::vector<fileSendParams_t>{job};
  bytes_t bytes(out.getData(), out.getData() + out.getLength());
  const uint32_t count = static_cast<uint32_t>(references) + 1;
  // There is no keyword here, so the list's count is the first four bytes, low byte first. For
  // 5000 references it becomes 5001, or 89 13 00 00 in hex.
  for (int i = 0; i < 4; ++i) bytes[static_cast<size_t>(i)] = static_cast<uint8_t>(count >> (8 * i));
  for (int32_t i = 0; i < references; ++i) {
    // Object number 2 as a 16-bit value, low byte first.
    bytes.push_back(0x02);
    bytes.push_back(0x00);
  }
  return bytes;
}

TEST(ArchiveRobustness, ReferencesBackToARecordExpandAMessageOnlySoFar) {
  // A single reference is legitimate and must give a full second copy of the job, so the limit may
  // not simply forbid references.
  const bytes_t few = jobFollowedByReferences(1);
  inputStream_t fewIn(few.data(), static_cast<int32_t>(few.size()));
  std::vector<fileSendParams_t> jobs;
  fewIn >> jobs;
  ASSERT_FALSE(fewIn.isFailed());
  ASSERT_EQ(jobs.size(), 2u);
  EXPECT_EQ(jobs[1].jobFilePath, L"/jobs/a.zs");
  EXPECT_EQ(jobs[1].owner, L"ann");

  // Each two bytes would give a whole record: the copies may not outgrow the message.
  const bytes_t many = jobFollowedByReferences(5000);
  inputStream_t manyIn(many.data(), static_cast<int32_t>(many.size()));
  // The list still holds the two jobs of the first read, so finding it empty shows that the failed
  // read cleared them.
  manyIn >> jobs;
  EXPECT_TRUE(manyIn.isFailed());
  EXPECT_TRUE(jobs.empty());
}

}  // namespace
