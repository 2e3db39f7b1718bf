/*
 * Runs a commLog_t against a fake device whose folders lie in a scratch directory, then reads the
 * files back and compares them. The fake keeps what the log hands it (model indexes, machine
 * errors, version lines), so a test can check callbacks as well as file text. SetUp must have made
 * the device before makeLog, because the log works on that device and on a clock that reads the
 * fixture's current time. A test moves time by assigning that field between calls. The last test
 * drives deviceLogs_t instead, to check what happens to text logged under a shared lock.
 */
#include <gtest/gtest.h>

#include <ctime>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "commLog.h"
#include "deviceLogs.h"
#include "senderTestSupport.h"
#include "sharedLock.h"
#include "testEnvironment.h"
#include "textEncoding.h"

using namespace qvtest;

namespace {

struct machineError_t {
  int code;
  int messageNumber;
  std::wstring text;
  // Lets EXPECT_EQ compare whole vectors of reported errors, so a missing, extra or reordered
  // report fails the test too.
  bool operator==(const machineError_t&) const = default;
};

class fakeLogDevice_t : public commLogDevice_t {
 public:
  explicit fakeLogDevice_t(const std::filesystem::path& base) : folders(base.wstring(), 5) {
    // The base directory has to exist before the machine folders are made below it.
    std::filesystem::create_directories(base);
    folders.createMachineFolders();
  }
  machineFolders_t getLogFolders() const override { return folders; }
  qvmHostModelInfo_t getLoggedModel() const override { return model; }
  void sendModelLogIndex(uint16_t index) override { indexesSent.push_back(index); }
  void onMachineError(int code, int messageNumber, const std::wstring& text) override {
    errors.push_back({code, messageNumber, text});
  }
  void setFirmwareVersionLine(const std::wstring& line) override { versionLines.push_back(line); }

  machineFolders_t folders;
  qvmHostModelInfo_t model;
  std::vector<uint16_t> indexesSent;
  std::vector<machineError_t> errors;
  std::vector<std::wstring> versionLines;
};

// Takes the calendar values as people write them and shifts them to what std::tm expects: years
// since 1900 and months from 0, so March 2026 becomes 126 and 2.
std::time_t localTime(int year, int month, int day, int hour, int minute, int second) {
  std::tm t{};
  t.tm_year = year - 1900;
  t.tm_mon = month - 1;
  t.tm_mday = day;
  t.tm_hour = hour;
  t.tm_min = minute;
  t.tm_sec = second;
  // A negative value makes mktime work out daylight saving itself, so the wall-clock time in the
  // log comes out as given in any time zone.
  t.tm_isdst = -1;
  return std::mktime(&t);
}

// A machine log chunk: the count byte, then the text bytes.
bytes_t chunk(const std::string& text, bool more = false) {
  // The low seven bits of the first byte hold the length and the top bit holds the more flag:
  // "abc" starts with 0x03, or with 0x83 when more is set. The text must stay below 128 bytes, or
  // its length would run into the flag.
  const std::string message = static_cast<char>(text.size() | (more ? 0x80 : 0)) + text;
  return bytes_t(message.begin(), message.end());
}

struct commLogTest : ::testing::Test {
  void SetUp() override {
    base = makeScratchDir("log");
    device = std::make_unique<fakeLogDevice_t>(base);
  }
  std::unique_ptr<commLog_t> makeLog() {
    // The log reads the time through the fixture at each call of the clock, so assigning now
    // affects a log that is already open. The log must be gone before the fixture and its device
    // are.
    return std::make_unique<commLog_t>(*device, [this] { return now; });
  }
  std::string daily(const std::string& stamp) {
    return readFileText(std::filesystem::path(device->folders.getDailyLogsFolder()) / (stamp + ".LOG"));
  }
  void append(commLog_t& log, const bytes_t& bytes) { log.appendMachineLogChunk(bytes.data(), bytes.size()); }

  std::filesystem::path base;
  std::unique_ptr<fakeLogDevice_t> device;
  // Gives the daily log the stamp 05Mar26 and its lines the prefix "09:04:07 -> ", which the
  // expected texts below spell out.
  std::time_t now = localTime(2026, 3, 5, 9, 4, 7);
};

}  // namespace

TEST_F(commLogTest, DailyLogStartsAndEndsTheCommunication) {
  auto log = makeLog();
  log->write(L"MASTER-DEVICE: one\r\nMASTER-DEVICE: two\r\n", true);
  // Destroying the log is what writes the closing line, so it has to come before the file is read.
  log.reset();
  const std::string text = daily("05Mar26");
  // Searching backwards from position 0 makes this a test for a prefix. The date that follows is
  // left out of the comparison.
  EXPECT_EQ(text.rfind("09:04:07 -> Communication with machine started.\r\n09:04:07 -> qvUSB version: 12.21, Date: ", 0), 0u);
  EXPECT_NE(text.find("\r\n09:04:07 -> MASTER-DEVICE: one\r\n09:04:07 -> MASTER-DEVICE: two\r\n"), std::string::npos);
  // The closing line is 47 characters long: 12 for the time and arrow, 33 for the sentence and 2
  // for the line end.
  EXPECT_EQ(text.substr(text.size() - 47), "09:04:07 -> Communication with machine ended.\r\n");
}

TEST_F(commLogTest, RollsAtMidnightOfALaterMonthsSameDay) {
  // Both dates fall on the 15th, so a log that compared only the day of the month would not notice
  // the change and would keep writing to the January file.
  now = localTime(2026, 1, 15, 23, 59, 58);
  auto log = makeLog();
  log->write(L"late line\r\n", true);
  now = localTime(2026, 2, 15, 0, 0, 3);
  // A line written across midnight stays in the open log; the next machine chunk rolls.
  log->write(L"after midnight\r\n", true);
  append(*log, chunk("machine says hi\n"));
  const std::string january = daily("15Jan26");
  EXPECT_NE(january.find("23:59:58 -> late line\r\n"), std::string::npos);
  EXPECT_NE(january.find("00:00:03 -> after midnight\r\n"), std::string::npos);
  EXPECT_EQ(january.find("machine says hi"), std::string::npos);
  // Comparing the whole file shows that a rolled log begins with the machine's line, without a
  // second "Communication with machine started" heading.
  EXPECT_EQ(daily("15Feb26"), "00:00:03 -> machine says hi\n");
}

TEST_F(commLogTest, MachineErrorReportsAreParsed) {
  auto log = makeLog();
  device->model.setModelName(L"gear.zs");
  log->openModelLog();
  // The literals are split because a hex escape takes in every hex digit after it: "\xbf12" would
  // be read as one number. The first line has a code, a message number and a text, while the
  // second has no numbers to parse.
  append(*log, chunk("\xbf" "12 37 FEEDER JAM\r\n" "\xbf" "oops\n", true));
  // Only the line that parses reaches the device, and its text comes without the line end.
  EXPECT_EQ(device->errors, (std::vector<machineError_t>{{12, 37, L"FEEDER JAM"}}));
  const std::string text = daily("05Mar26");
  EXPECT_NE(text.find("09:04:07 -> Error #12: FEEDER JAM\r\n09:04:07 -> Unknown error format: oops\r\n"),
            std::string::npos);
  const std::string modelLog = readFileText(log->getModelLogPath());
  EXPECT_NE(modelLog.find("Error #12: FEEDER JAM\r\n"), std::string::npos);
  // The line that could not be parsed is noted in the daily log but kept out of the model log.
  EXPECT_EQ(modelLog.find("Unknown"), std::string::npos);
}

TEST_F(commLogTest, ControlBytesSteerTheLineCopies) {
  auto log = makeLog();
  device->model.setModelName(L"gear");
  log->openModelLog();
  // 0xa7 keeps its line out of the model log, and 0xa1 copies its line to the machine report as
  // well. Each byte steers just its own line. The split after 0xa1 is needed because the "f" that
  // follows is a hex digit.
  append(*log, chunk("to all\n" "\xa7" "not for the model\n" "\xa1" "for the report\n"));
  // 0xab also passes its line to the device as the firmware version. The split keeps the "F" out
  // of the escape, and "after" shows that the next line is an ordinary one again.
  append(*log, chunk("\xab" "Firmware 2.5\n" "after\n"));
  const std::string modelLog = readFileText(log->getModelLogPath());
  EXPECT_EQ(modelLog, "to all\nfor the report\nFirmware 2.5\nafter\n");
  const std::string report = readFileText(device->folders.getMachineReportPath());
  // The last 27 characters are 12 for the time and arrow, 14 for the text and 1 for the newline.
  EXPECT_EQ(report.substr(report.size() - 27), "09:04:07 -> for the report\n");
  EXPECT_EQ(report.find("to all"), std::string::npos);
  EXPECT_EQ(device->versionLines, std::vector<std::wstring>{L"Firmware 2.5\n"});
  const std::string text = daily("05Mar26");
  EXPECT_NE(text.find("09:04:07 -> not for the model\n09:04:07 -> for the report\n"), std::string::npos);
  EXPECT_EQ(text.find('\xa7'), std::string::npos);
}

TEST_F(commLogTest, ChunkCountIsBoundedByTheBytesThere) {
  auto log = makeLog();
  bytes_t claimsMore = chunk("abc");
  claimsMore[0] = 0x7f;  // says 127 bytes follow, 3 do
  append(*log, claimsMore);
  bytes_t claimsLess = chunk("defgh");
  // The count says 2 while 5 bytes follow, so only "de" may be taken.
  claimsLess[0] = 2;
  append(*log, claimsLess);
  append(*log, bytes_t{});
  // The first chunk gives the 3 bytes it has, the second the 2 it claims, and the empty one
  // nothing.
  EXPECT_EQ(log->getTail(5), L"abcde");
}

TEST_F(commLogTest, ModelWithoutIndexGetsTheFirstFreeOne) {
  auto log = makeLog();
  const std::filesystem::path models(device->folders.getModelsLogsFolder());
  // With gear.log and gear_1.log taken, 2 is the first free index.
  writeFileBytes(models / "gear.log", {});
  writeFileBytes(models / "gear_1.log", {});
  log->setHeaderText(L"\r\n-> Sending file: gear\r\n");
  device->model.setModelName(L"C:/jobs/gear.zs");
  // 0xFFFF in this field stands for a model that has no index yet, which makes openModelLog choose
  // one and send it to the machine.
  device->model.setShort(2, 0xFFFF);
  log->openModelLog();
  EXPECT_EQ(device->indexesSent, std::vector<uint16_t>{2});
  EXPECT_EQ(std::filesystem::path(log->getModelLogPath()), models / "gear_2.log");
  // The header text set before the log was opened becomes the start of the new model log.
  EXPECT_EQ(readFileText(models / "gear_2.log"), "\r\n-> Sending file: gear\r\n");
  // Once the machine reports the index, the same model keeps its log.
  device->model.setShort(2, 2);
  log->openModelLog();
  EXPECT_EQ(device->indexesSent.size(), 1u);
  EXPECT_EQ(std::filesystem::path(log->getModelLogPath()), models / "gear_2.log");

  // An index that the machine already has is used as it is: the name becomes other_5.log although
  // no lower number is taken, and nothing more is sent.
  device->model.setShort(2, 5);
  device->model.setModelName(L"other");
  log->openModelLog();
  EXPECT_EQ(std::filesystem::path(log->getModelLogPath()), models / "other_5.log");
  EXPECT_EQ(device->indexesSent.size(), 1u);
}

TEST_F(commLogTest, ModelLogStaysInItsFolder) {
  auto log = makeLog();
  // Used as a path, this name would lead to the parent folder. The log turns it into "_" instead.
  device->model.setModelName(L"..");
  log->openModelLog();
  EXPECT_EQ(std::filesystem::path(log->getModelLogPath()).parent_path(),
            std::filesystem::path(device->folders.getModelsLogsFolder()));
  device->model.setModelName(L"");
  log->openModelLog();  // no model: the log stays as it was
  EXPECT_EQ(std::filesystem::path(log->getModelLogPath()).filename(), "_.log");
}

TEST_F(commLogTest, HeaderTextGoesUnderAHeading) {
  auto log = makeLog();
  log->setHeaderText(L"\r\n-> Sending file: gear\r\n");
  // In the daily log every line of the header text gets its own time, even the blank ones, whereas
  // the report below takes the same text without times.
  EXPECT_NE(daily("05Mar26").find("09:04:07 -> \r\n09:04:07 -> ---- QVM-MASTER-DEVICE: ----\r\n"
                                  "09:04:07 -> -> Sending file: gear\r\n09:04:07 -> \n"),
            std::string::npos);
  EXPECT_NE(readFileText(device->folders.getMachineReportPath()).find("\r\n---- QVM-MASTER-DEVICE: ----\r\n-> Sending file: gear\r\n"),
            std::string::npos);
}

TEST_F(commLogTest, RecentTextIsBounded) {
  auto log = makeLog();
  const std::wstring line(99, L'x');
  // 700 lines of 100 characters make 70000, more than the 65536 that may be kept, so old text must
  // have been dropped. The lower bound checks that not too much went with it.
  for (int i = 0; i < 700; ++i) log->write(line + L"\n", false);
  const std::wstring tail = log->getTail(1000000);
  EXPECT_LE(tail.size(), 65536u);
  EXPECT_GT(tail.size(), 32768u);
  EXPECT_EQ(log->getTail(3), L"xx\n");
}

// A slow disk must never hold up the other printers: what is logged while the server's lock
// is held is only queued, in order, and written by the first flush that does not hold it.
TEST_F(commLogTest, WhatIsLoggedUnderTheServerLockWaitsForTheLockToBeLetGo) {
  qvplatform::sharedCriticalSection_t serverLock;
  deviceLogs_t logs(serverLock);
  // The logs must be opened on a device before anything is written.
  logs.open(*device);
  ASSERT_TRUE(logs.write(L"before the lock\r\n"));
  const std::filesystem::path dailyLog(logs.fileNames().first);
  ASSERT_FALSE(dailyLog.empty());
  ASSERT_NE(readFileText(dailyLog).find("before the lock"), std::string::npos);
  {
    qvplatform::scopedLock_t guard(serverLock);
    ASSERT_TRUE(logs.write(L"first under the lock\r\n"));
    ASSERT_TRUE(logs.write(L"second under the lock\r\n"));
    // The guard is still held here, so this flush has to leave the queue alone. The file is read
    // straight after to prove it.
    logs.flush();
    EXPECT_EQ(logs.fileNames().first, dailyLog.wstring());
    EXPECT_EQ(readFileText(dailyLog).find("under the lock"), std::string::npos);
  }
  logs.flush();
  const std::string text = readFileText(dailyLog);
  const size_t first = text.find("first under the lock");
  ASSERT_NE(first, std::string::npos);
  // Starting the search at the first line's position makes this check the order as well as the
  // presence.
  EXPECT_NE(text.find("second under the lock", first), std::string::npos);
}
