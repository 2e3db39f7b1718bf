/*
 * Drives the senders of .zs and .bzs jobs against a recording device and checks the messages, log
 * lines, event codes and history files they leave there. Jobs come from fixtures or from short
 * texts written into the test's scratch folder. A test either lets sendAvailable run the exchange
 * or plays the machine's part by hand: sendHeader first, then onHeaderAccepted, then
 * onBlockAccepted. Tests that compare several sends usually give a send its own device and base
 * folder, because a device keeps adding to what it recorded.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "baseFileSender.h"
#include "hexListing.h"
#include "senderTestSupport.h"
#include "testEnvironment.h"
#include "textEncoding.h"

using namespace qvtest;

namespace {

// The last layer comes before the first one here, the other way round from fileSendParams_t. The
// default of 1999 lies far above the layers of the test jobs, so the file's end finishes them and
// not the layer limit.
std::unique_ptr<baseFileSender_t> senderFor(const std::filesystem::path& file,
                                            recordingSenderDevice_t& device, uint32_t lastLayer = 1999,
                                            int32_t blocksToSkip = 0, uint32_t firstLayer = 1) {
  fileSendParams_t job(file.wstring(), firstLayer, lastLayer, blocksToSkip, 0, L"", 0, 0, L"tester");
  return createFileSender(job, device, false);
}

// The messages keep the four bytes in front of their payload, with the block number from index 2,
// so a test that compares payloads starts at offset 4.
std::vector<bytes_t> blocksOf(const recordingSenderDevice_t& device) {
  return device.messagesWithCode(cmdBlock);
}

// Runs work on a thread of its own; false when it has not ended by the deadline. A hung
// thread cannot be joined, so the test program stops there with the failure on stderr.
bool endsWithin(std::chrono::seconds deadline, std::function<void()> work) {
  // The promise is shared because the waiting side can wake and return while the thread is still
  // inside set_value; a promise on this stack would be gone by then.
  auto done = std::make_shared<std::promise<void>>();
  std::future<void> ended = done->get_future();
  // Work may capture the caller's locals by reference: this function returns only after work has
  // ended, and otherwise the program stops.
  std::thread([work = std::move(work), done] {
    work();
    done->set_value();
  }).detach();
  if (ended.wait_for(deadline) == std::future_status::ready) return true;
  std::fprintf(stderr, "%s: the work did not end within %lld s\n",
               ::testing::UnitTest::GetInstance()->current_test_info()->name(),
               static_cast<long long>(deadline.count()));
  // _Exit runs no destructors and no exit handlers, so nothing is torn down under the thread that
  // still hangs.
  std::_Exit(1);
}

bytes_t concat(const std::vector<bytes_t>& messages) {
  bytes_t all;
  for (const bytes_t& m : messages) all.insert(all.end(), m.begin(), m.end());
  return all;
}

// Each test gets a scratch folder of its own, with the device's files under "base", apart from the
// job files beside it. The device is held by pointer because its folder is known only in SetUp.
struct senderTest : ::testing::Test {
  void SetUp() override {
    folder = makeScratchDir("sender");
    device = std::make_unique<recordingSenderDevice_t>(folder / "base");
  }
  // A copy can be given the extension that picks the sender and leaves the fixture untouched.
  // copy_file throws when the target exists, so a test needs a new name for each copy.
  std::filesystem::path copyOf(const std::string& fixture, const std::string& name) {
    const auto path = folder / name;
    std::filesystem::copy_file(dataFile(fixture), path);
    return path;
  }
  // The BZS fixture is stored as a hex listing and turned into bytes here, so it can't be copied
  // like the ZS one.
  std::filesystem::path bzsFile(const std::string& name = "job.bzs") {
    const auto path = folder / name;
    writeFileBytes(path, hexListingFile("bzs_two_layers.hex"));
    return path;
  }
  // The text is written as given, so a test supplies its own newlines and final "$", or leaves
  // them out on purpose.
  std::filesystem::path textFile(const std::string& name, const std::string& text) {
    const auto path = folder / name;
    writeFileBytes(path, bytes_t(text.begin(), text.end()));
    return path;
  }

  std::filesystem::path folder;
  std::unique_ptr<recordingSenderDevice_t> device;
};

}  // namespace

// The model name in the file's header also becomes the display text, and the one "W" must lead to
// exactly one label request.
TEST_F(senderTest, ZsFileGivesItsHandWrittenStream) {
  auto sender = senderFor(copyOf("zs_every_record.zs", "job.zs"), *device);
  ASSERT_NE(sender, nullptr);
  sendAvailable(*sender);
  EXPECT_TRUE(sender->hasSentModelEnd());
  EXPECT_EQ(compareMasked(maskedHexListingFile("zs_every_record.blocks.hex"), device->stream()), "");
  EXPECT_EQ(sender->getDisplayText(), L"cube");
  EXPECT_EQ(device->labelRequests, 1);  // the "W" of "$W"
}

TEST_F(senderTest, BzsFileGivesItsHandWrittenStream) {
  auto sender = senderFor(bzsFile(), *device);
  ASSERT_NE(sender, nullptr);
  sendAvailable(*sender);
  EXPECT_TRUE(sender->hasSentModelEnd());
  EXPECT_EQ(compareMasked(maskedHexListingFile("bzs_two_layers.blocks.hex"), device->stream()), "");
  EXPECT_EQ(sender->getDisplayText(), L"block");
}

// A job with last layer L ends after layer L whether it is sent as ZS or as BZS.
TEST_F(senderTest, BothFormsEndAfterTheLastLayer) {
  for (const bool zs : {true, false}) {
    SCOPED_TRACE(zs ? "ZS" : "BZS");
    recordingSenderDevice_t own(folder / (zs ? "zs" : "bzs"));
    auto sender = senderFor(zs ? copyOf("zs_every_record.zs", "last1.zs") : bzsFile("last1.bzs"), own, 1);
    sendAvailable(*sender);
    EXPECT_TRUE(sender->hasSentModelEnd());
    // The count ends one past the last layer: with last layer 1 it stands at 2.
    EXPECT_EQ(sender->getCurrentLayer(), 2);
    const std::string expected =
        zs ? "zs_every_record_last_layer_1.blocks.hex" : "bzs_two_layers_last_layer_1.blocks.hex";
    // The listing holds the blocks alone, so they are joined in the order sent and compared
    // without the other messages.
    EXPECT_EQ(compareMasked(maskedHexListingFile(expected), concat(blocksOf(own))), "");
    // Nothing follows the end of the model, even when the machine asks for another block.
    sender->onBlockAccepted();
    EXPECT_EQ(blocksOf(own).size(), zs ? 2u : 1u);
  }
}

TEST_F(senderTest, CurrentLayerCountsTheLayerBeingRead) {
  // The last argument makes 5 the first layer, so the count starts at 5 - 1 = 4. Counting from the
  // start of the file would give 0 and then 1.
  auto sender = senderFor(copyOf("zs_every_record.zs", "job.zs"), *device, 1999, 0, 5);
  EXPECT_EQ(sender->getCurrentLayer(), 4);  // no layer started yet
  sender->sendHeader();
  sender->onHeaderAccepted();
  EXPECT_EQ(sender->getCurrentLayer(), 5);  // the first block holds layer 5 whole
}

// The file is cut at every byte after its header; the sender waits at the cut and, once the
// rest is written, sends exactly the blocks of the whole file.
TEST_F(senderTest, GrowingFileIsWaitedForThenFinished) {
  const bytes_t whole = readFileBytes(dataFile("zs_every_record.zs"));
  recordingSenderDevice_t reference(folder / "reference");
  auto referenceSender = senderFor(copyOf("zs_every_record.zs", "whole.zs"), reference);
  sendAvailable(*referenceSender);
  const std::vector<bytes_t> expected = blocksOf(reference);
  // An empty or short reference would make the comparisons below pass for the wrong reason, so the
  // count is fixed first.
  ASSERT_EQ(expected.size(), 3u);

  // Cuts start behind the header line because a header cut short is another wait, seen through
  // isHeaderPending and tested in ShortHeaderIsWaitedFor.
  const size_t headerEnd = std::string(whole.begin(), whole.end()).find('\n') + 1;
  // A file cut after its final "$" is whole already.
  for (size_t cut = headerEnd; cut + 1 < whole.size(); ++cut) {
    // The last cut tried is whole.size() - 2, which leaves two bytes unwritten.
    SCOPED_TRACE("cut at " + std::to_string(cut));
    recordingSenderDevice_t own(folder / ("cut" + std::to_string(cut)));
    const auto path = folder / ("cut" + std::to_string(cut) + ".zs");
    writeFileBytes(path, bytes_t(whole.begin(), whole.begin() + static_cast<long>(cut)));
    auto sender = senderFor(path, own);
    sendAvailable(*sender);
    // A wait must differ from an end: neither finished nor past the model end, but with a block
    // pending. The assertions stop the whole test at the first cut that fails.
    ASSERT_FALSE(sender->isFinished());
    ASSERT_FALSE(sender->hasSentModelEnd());
    EXPECT_TRUE(sender->isBlockPending());
    const size_t sentBeforeGrowth = blocksOf(own).size();
    sender->buildNextBlock();  // nothing new written: still waiting, nothing sent
    EXPECT_TRUE(sender->isBlockPending());
    EXPECT_EQ(blocksOf(own).size(), sentBeforeGrowth);

    // The rest is appended to the file the sender already reads, and the same sender goes on; a
    // new one would start the job again.
    appendFileBytes(path, bytes_t(whole.begin() + static_cast<long>(cut), whole.end()));
    sendAvailable(*sender);
    EXPECT_TRUE(sender->hasSentModelEnd());
    EXPECT_EQ(blocksOf(own), expected);
  }
}

TEST_F(senderTest, ReachingTheEndOfTheWrittenDataIsLogged) {
  const bytes_t whole = readFileBytes(dataFile("zs_every_record.zs"));
  const auto path = folder / "growing.zs";
  const std::string text(whole.begin(), whole.end());
  // The cut falls between two records, just before the "@" that starts the next layer, so the
  // layer before it is complete and goes out as the one block counted below.
  writeFileBytes(path, bytes_t(whole.begin(), whole.begin() + static_cast<long>(text.find("@ 500\nT 4\nP 0\nL 1000 1000\n#"))));
  auto sender = senderFor(path, *device);
  sendAvailable(*sender);
  EXPECT_NE(device->log.find(L".ZS File Sender: Reached EOF. Waiting for slicer.\r\n"), std::wstring::npos);
  EXPECT_EQ(blocksOf(*device).size(), 1u);
}

TEST_F(senderTest, ResendBuildsTheSameBlockAgain) {
  for (const bool zs : {true, false}) {
    SCOPED_TRACE(zs ? "ZS" : "BZS");
    recordingSenderDevice_t own(folder / (zs ? "zs" : "bzs"));
    auto sender = senderFor(zs ? copyOf("zs_every_record.zs", "resend.zs") : bzsFile("resend.bzs"), own);
    sender->sendHeader();
    sender->onHeaderAccepted();
    // This has to be a copy, as blocksOf returns a temporary.
    const bytes_t first = blocksOf(own).back();
    // The request marks the resend as pending, and rebuildBlock clears the mark. The device then
    // holds two blocks: the first sending and its repeat.
    sender->onResendRequested();
    EXPECT_TRUE(sender->isResendPending());
    sender->rebuildBlock();
    EXPECT_FALSE(sender->isResendPending());
    ASSERT_EQ(blocksOf(own).size(), 2u);
    EXPECT_EQ(blocksOf(own).back(), first);  // same number, same bytes, same times
    // Rebuilding must not lose the place in the file: the same sender still has to reach the model
    // end.
    sendAvailable(*sender);
    EXPECT_TRUE(sender->hasSentModelEnd());
  }
}

TEST_F(senderTest, SkippedBlocksResumeAtTheRightBlock) {
  recordingSenderDevice_t reference(folder / "reference");
  auto whole = senderFor(copyOf("zs_every_record.zs", "whole.zs"), reference);
  sendAvailable(*whole);
  const std::vector<bytes_t> all = blocksOf(reference);

  // A resume compares the model name on the machine with the one in the file, so without "cube"
  // here the job would be refused.
  device->modelOnMachine.setModelName(L"cube");
  auto sender = senderFor(copyOf("zs_every_record.zs", "resume.zs"), *device, 1999, 1);
  sender->sendHeader();
  // The machine has the header of a resumed model already, so sendHeader sends none and goes
  // straight to the first block that was not skipped.
  EXPECT_TRUE(device->messagesWithCode(cmdModelHeader).empty());
  std::vector<bytes_t> sent = blocksOf(*device);
  ASSERT_EQ(sent.size(), 1u);
  // The payload of block 1 of the whole send; the numbering starts again with the sending.
  EXPECT_EQ(bytes_t(sent[0].begin() + 4, sent[0].end()), bytes_t(all[1].begin() + 4, all[1].end()));
  EXPECT_EQ(sent[0][2], 0);
  // Skipped blocks are built and counted too: one skipped and one sent make 2, although the sent
  // one carries number 0.
  EXPECT_EQ(sender->getBuiltBlocks(), 2u);
  // Nothing of the resumed model goes into the history.
  EXPECT_FALSE(std::filesystem::exists(device->folders.getLastFilenamePath()));
}

// A resume that skips past the model end finishes at once: the machine has the whole model.
TEST_F(senderTest, ResumeSkippingPastTheModelEndFinishes) {
  // The names must match the files' model names, or the resume would be refused before any block
  // is skipped.
  struct resumed_t {
    const char* name;
    std::filesystem::path file;
    const wchar_t* modelName;
    int32_t blocksToSkip;
  };
  const std::vector<resumed_t> cases = {
      {"one empty layer", textFile("short.zs", "$ 0 100 0 100 0 100 500 100000 m\n@ 1\n$\n"), L"m", 2},
      {"two BZS layers", bzsFile("short.bzs"), L"block", 8},
  };
  for (const resumed_t& c : cases) {
    SCOPED_TRACE(c.name);
    recordingSenderDevice_t own(folder / (std::string("base-") + c.name));
    own.modelOnMachine.setModelName(c.modelName);
    auto sender = senderFor(c.file, own, 1999, c.blocksToSkip);
    // The faulty loop never returned, holding the device's lock.
    ASSERT_TRUE(endsWithin(std::chrono::seconds(20), [&sender] { sender->sendHeader(); }));
    // The end is silent: the job is finished with no block sent and with neither an error nor a
    // done event.
    EXPECT_TRUE(sender->isFinished());
    EXPECT_TRUE(blocksOf(own).empty());
    EXPECT_TRUE(own.events.empty());
    EXPECT_NE(own.log.find(L"blocks to skip. File send is complete."), std::wstring::npos);
  }
}

TEST_F(senderTest, ResumeOfAnotherModelIsRefused) {
  device->modelOnMachine.setModelName(L"sphere");
  for (const bool zs : {true, false}) {
    // Both rounds share one device, so the events are cleared to check each round's single error.
    // The log is left to grow and is searched after the loop.
    device->events.clear();
    auto sender = senderFor(zs ? copyOf("zs_every_record.zs", "other.zs") : bzsFile("other.bzs"), *device, 1999, 1);
    sender->sendHeader();
    EXPECT_TRUE(sender->isFinished());
    EXPECT_EQ(device->events, std::vector<uint32_t>{notifyJobFileError});
  }
  // A refusal of the BZS file is worded as a bad header name, so the two texts are looked for
  // separately.
  EXPECT_NE(device->log.find(L"Failed to resume broken send - model name is different."), std::wstring::npos);
  EXPECT_NE(device->log.find(L".BZS File Sender: Bad header name in BZS File."), std::wstring::npos);
  EXPECT_TRUE(blocksOf(*device).empty());
}

TEST_F(senderTest, HostResumeKeepsTheMachinesHeader) {
  device->hostResumePending = true;
  auto sender = senderFor(copyOf("zs_every_record.zs", "job.zs"), *device);
  sender->sendHeader();
  // The two messages read next need to exist, so a shorter list ends the test here.
  ASSERT_GE(device->messages.size(), 2u);
  EXPECT_EQ(device->messages[0], (bytes_t{1, cmdHeaderKept}));
  EXPECT_EQ(device->messages[1][1], cmdBlock);
  // The requests that go with a new header are left out as well, while the header text still
  // reaches the device once.
  EXPECT_TRUE(device->messagesWithCode(cmdRequestLayerRecords).empty());
  EXPECT_TRUE(device->messagesWithCode(cmdJobLayers).empty());
  ASSERT_EQ(device->headerTexts.size(), 1u);
}

TEST_F(senderTest, DynamicHeaderAsksForResumeValueAndNamesAreCut) {
  // Both are longer than their fields: the name is cut from 40 to 32 bytes and the text from 300
  // to 254.
  const std::string name(40, 'n');
  const std::string text(300, 't');
  auto sender = senderFor(textFile("dyn.zs", "$D 0 10 0 10 0 10 500 100000 " + name + "\n@ 500\nC " + text +
                                                 "\n#\n\n$\n"),
                          *device);
  sendAvailable(*sender);
  const bytes_t header = device->messagesWithCode(cmdModelHeader).at(0);
  EXPECT_EQ(header.size(), 2u + 32 + 1 + 28);
  // Index 34 is 2 + 32, the byte right behind the name; it counts the 28 bytes that follow.
  EXPECT_EQ(header[34], 28);
  const bytes_t layers = device->messagesWithCode(cmdJobLayers).at(0);
  // For a "$D" header the last four bytes hold 1, low byte first.
  EXPECT_EQ(bytes_t(layers.begin() + 10, layers.end()), (bytes_t{1, 0, 0, 0}));
  EXPECT_EQ(device->labelRequests, 0);
  // The text command runs over blocks: 113 with its time, then 118 with 254 bytes.
  bytes_t payload;
  // Blocks are joined without their four leading bytes because a command can run over a block's
  // end; offsets below count in the joined payload.
  for (const bytes_t& block : blocksOf(*device)) payload.insert(payload.end(), block.begin() + 4, block.end());
  ASSERT_GT(payload.size(), 4u + 254);
  EXPECT_EQ(payload[2], fileCmdText);
  // The count byte sits at index 3, so the text fills 4 to 257 and the layer end follows at 4 +
  // 254 = 258. The other 46 characters are dropped.
  EXPECT_EQ(payload[3], 254);
  EXPECT_EQ(payload[4 + 253], 't');
  EXPECT_EQ(payload[4 + 254], fileCmdLayerEnd);
}

TEST_F(senderTest, LongPolylineGoesInRunsOf256Points) {
  std::string line = "L";
  // The points are (0, 1000), (1, 1001) up to (299, 1299), ten to a line, so one polyline also
  // runs over 30 lines of the file.
  for (int i = 0; i < 300; ++i) line += " " + std::to_string(i) + " " + std::to_string(1000 + i) + (i % 10 == 9 ? "\n" : "");
  auto sender = senderFor(textFile("long.zs", "$ 0 10 0 10 0 10 500 100000 long\n@ 500\n" + line + "\n#\n\n$\n"), *device);
  sendAvailable(*sender);
  bytes_t payload;
  for (const bytes_t& block : blocksOf(*device)) payload.insert(payload.end(), block.begin() + 4, block.end());
  ASSERT_EQ(payload[2], fileCmdPoints);
  // The count byte holds one less than the number of points, which lets 256 points fit into one
  // byte.
  EXPECT_EQ(payload[3], 255);  // 256 points
  // The first run takes its command and count up to index 3 and then four bytes a point, so the
  // second starts at 4 + 1024 = 1028.
  const size_t second = 4 + 256 * 4;
  EXPECT_EQ(payload[second], fileCmdPoints);
  EXPECT_EQ(payload[second + 1], 43);  // 44 points
  // The second run starts with point 256 and doesn't repeat point 255. Its x is 0x0100, sent low
  // byte first as 0 and 1.
  EXPECT_EQ(payload[second + 2], 0);   // x 256
  EXPECT_EQ(payload[second + 3], 1);
  EXPECT_EQ(payload[second + 2 + 44 * 4], fileCmdLayerEnd);
}

TEST_F(senderTest, ALongLayerEndsWithCommand120) {
  // Five and a half turns of a 1 m circle take far longer than 255 s.
  auto sender = senderFor(textFile("slow.zs", "$ 0 10 0 10 0 10 500 100000 slow\n@ 500\nT 4\nP 1\n"
                                              "A 100000 0 2097152000\n#\n\n@ 500\n#\n\n$\n"),
                          *device);
  sendAvailable(*sender);
  const std::vector<bytes_t> blocks = blocksOf(*device);
  // Each of the two layers starts a block of its own, and the third block follows them.
  ASSERT_EQ(blocks.size(), 3u);
  // Behind the four leading bytes come 2 for the time command, 2 each for "T 4" and "P 1" and 14
  // for the arc, so the layer end is at index 24.
  EXPECT_EQ(blocks[0][4 + 2 + 2 + 2 + 14], fileCmdLongLayerEnd);
  EXPECT_EQ(blocks[1][4 + 2], fileCmdLayerEnd);  // an empty layer is short
}

TEST_F(senderTest, CommandNumber133IsTriedOnceTheFirstLayerIsDone) {
  auto sender = senderFor(copyOf("zs_every_record.zs", "job.zs"), *device);
  sender->sendHeader();
  // No layer is done before the header is accepted, so a try here would be too early.
  EXPECT_EQ(device->command133Tries, 0);
  sender->onHeaderAccepted();  // block 0 ends layer 1
  EXPECT_EQ(device->command133Tries, 1);
  device->allowCommand133 = true;
  sender->onBlockAccepted();
  EXPECT_EQ(device->command133Tries, 2);
  sender->onBlockAccepted();  // layer 2 goes on: tried after each block while refused before
  EXPECT_EQ(device->command133Tries, 3);
}

TEST_F(senderTest, EveryFifthAcceptedBlockIsAnnounced) {
  std::string layers;
  // Twelve layers leave enough blocks for ten acknowledgements. The header's height fits them: 110
  // x 10000 / 100000 + 1 = 12.
  for (int i = 0; i < 12; ++i) layers += "@ 500\n#\n\n";
  auto sender = senderFor(textFile("many.zs", "$ 0 10 0 10 0 110 500 100000 many\n" + layers + "$\n"), *device);
  sender->sendHeader();
  sender->onHeaderAccepted();
  for (int i = 0; i < 10; ++i) sender->onBlockAccepted();
  // Ten accepted blocks give an event at the fifth and one at the tenth.
  EXPECT_EQ(std::count(device->events.begin(), device->events.end(), notifyFiveBlocksAccepted), 2);
}

TEST_F(senderTest, AcknowledgementsFinishAndLog) {
  auto sender = senderFor(copyOf("zs_every_record.zs", "job.zs"), *device);
  sender->sendHeader();
  sender->onHeaderAccepted();
  // The search stops at "Date/Time: " because what follows changes with each run.
  EXPECT_NE(device->headerTexts.at(0).find(L"\r\n-> Sending file: cube, Date/Time: "), std::wstring::npos);
  EXPECT_NE(device->headerTexts.at(0).find(L"-> Layer thickness: 100micron\r\n"), std::wstring::npos);
  // A bad block is logged but raises no event: the list checked at the end holds the done event
  // alone.
  sender->onBadBlock();
  EXPECT_NE(device->log.find(L"\r\n.ZS File Sender: Bad block received! File send is aborted.\r\n"), std::wstring::npos);
  sender->onFileDone();
  EXPECT_TRUE(sender->isFinished());
  EXPECT_FALSE(sender->isOpen());
  EXPECT_EQ(device->events, std::vector<uint32_t>{notifyJobFileDone});
}

// A file that is absent ends the job at once, with a different event from a broken one, whereas a
// header that is only partly written is waited for.
TEST_F(senderTest, MissingJobFileIsReportedUnreadable) {
  auto sender = senderFor(folder / "absent.zs", *device);
  sender->sendHeader();
  EXPECT_TRUE(sender->isFinished());
  EXPECT_EQ(device->events, std::vector<uint32_t>{notifyJobFileHeaderUnreadable});
}

TEST_F(senderTest, ModelHistoryRecordsTheJob) {
  const auto path = copyOf("zs_every_record.zs", "history.zs");
  auto sender = senderFor(path, *device);
  sender->sendHeader();
  EXPECT_EQ(readFileText(device->folders.getLastFilenamePath()), path.string() + "\r\n");
  const std::string history = readFileText(device->folders.getModelsHistoryPath());
  // Height 30 hundredths at 0.1 mm a layer: 30 x 10000 / 100000 + 1 layers.
  EXPECT_EQ(history.rfind(path.string() + "\n4 ", 0), 0u);
  // "\n4 " takes 3 characters, and the 25 behind it are counted but not compared.
  EXPECT_EQ(history.size(), path.string().size() + 3 + 25);
}

// Broken files end the job with an error instead of waiting for data that will never come.
TEST_F(senderTest, CorruptAndTruncatedFilesEndWithAnError) {
  const std::string header = "$ 0 10 0 10 0 10 500 100000 bad\n";
  struct broken_t {
    const char* name;
    std::string text;
    const wchar_t* logged;
  };
  // In turn: 88 is the character code of "X", a third coordinate has no partner, a letter follows
  // a digit, a number is too big, and "$" comes where the arc's third number should be.
  const std::vector<broken_t> cases = {
      {"unknown_record.zs", header + "@ 500\nX 5\nP 1\n#\n\n$\n", L"Unknown command in file: 88, string is: X"},
      {"odd_coordinates.zs", header + "@ 500\nL 100 200 300\n#\n\n$\n", L"Failed in readPolylines"},
      {"letter_in_number.zs", header + "@ 500\nT 4x\n#\n\n$\n", L"Failed in changeTool"},
      {"huge_number.zs", header + "@ 500\nP 99999999999999999999999\n#\n\n$\n", L"Failed in penUpDown"},
      {"record_cut_by_the_end.zs", header + "@ 500\nA 10 20\n$\n", L"Failed in circleArc"},
  };
  for (const broken_t& c : cases) {
    SCOPED_TRACE(c.name);
    recordingSenderDevice_t own(folder / (std::string("base-") + c.name));
    auto sender = senderFor(textFile(c.name, c.text), own);
    sendAvailable(*sender);
    EXPECT_TRUE(sender->isFinished());
    // A finished job alone could also be a good one; the missing model end and the single error
    // event tell them apart.
    EXPECT_FALSE(sender->hasSentModelEnd());
    EXPECT_EQ(own.events, std::vector<uint32_t>{notifyJobFileError});
    EXPECT_NE(own.log.find(c.logged), std::wstring::npos) << qvplatform::utf8FromWide(own.log);
  }
}

TEST_F(senderTest, BadZsHeadersEndTheJobWithTheirError) {
  struct header_t {
    const char* name;
    std::string text;
    const wchar_t* logged;
  };
  const wchar_t* noDollar = L"\r\n.ZS Header File Sender: Dollar sign was not found.\r\n";
  const wchar_t* badParameters = L"\r\n.ZS Header File Sender: Failed to read header parameters.\r\n";
  // The header needs eight numbers before the name. 4294967296 is 2^32, one more than 32 bits can
  // hold, and a thickness of zero can't divide the height into layers.
  const std::vector<header_t> cases = {
      {"no_dollar.zs", "0 10 0 10 0 10 500 100000 a\n@ 1\n$\n", noDollar},
      {"seven_numbers.zs", "$ 0 10 0 10 0 10 500 a\n@ 1\n$\n", badParameters},
      {"number_beyond_32_bits.zs", "$ 0 10 0 10 0 4294967296 500 100000 a\n@ 1\n$\n", badParameters},
      {"zero_thickness.zs", "$ 0 10 0 10 0 10 500 0 a\n@ 1\n$\n", badParameters},
  };
  for (const header_t& c : cases) {
    SCOPED_TRACE(c.name);
    recordingSenderDevice_t own(folder / (std::string("base-") + c.name));
    auto sender = senderFor(textFile(c.name, c.text), own);
    sender->sendHeader();
    EXPECT_TRUE(sender->isFinished());
    // The header is checked before anything is sent, so the machine hears nothing of such a job.
    EXPECT_TRUE(own.messages.empty());
    EXPECT_NE(own.log.find(c.logged), std::wstring::npos) << qvplatform::utf8FromWide(own.log);
  }
}

TEST_F(senderTest, BrokenBzsFilesEndWithAnError) {
  const bytes_t good = hexListingFile("bzs_two_layers.hex");
  // Returns a changed copy, so every case differs from the good file in one byte.
  auto withByte = [&good](size_t at, uint8_t value) {
    bytes_t b = good;
    b[at] = value;
    return b;
  };
  // The end mark behind the first 60 bytes makes the file count as complete, so the sender reports
  // an error instead of waiting for the rest.
  auto cutWithEndMark = [&good] {
    bytes_t b(good.begin(), good.begin() + 60);
    b.push_back(0x6f);
    return b;
  };
  // Bottom INT_MIN and top 1: the height does not fit 32 bits.
  bytes_t heightBeyond32Bits = good;
  // Low byte first, these are -2147483648 and 1. Their difference is 2147483649, two more than a
  // signed 32-bit number holds.
  const bytes_t bottomAndTop{0x00, 0x00, 0x00, 0x80, 0x01, 0x00, 0x00, 0x00};
  std::copy(bottomAndTop.begin(), bottomAndTop.end(), heightBeyond32Bits.begin() + 16);
  bytes_t zeroThickness = good;
  std::fill(zeroThickness.begin() + 24, zeroThickness.begin() + 28, uint8_t{0});
  struct broken_t {
    const char* name;
    bytes_t bytes;
    const wchar_t* logged;
  };
  const wchar_t* badFile = L"\r\n.BZS File Sender: Bad BZS File.\r\n";
  // Byte 47 is the high byte of the layer's length, so 0x80 there makes the length negative. Byte
  // 48 is the layer's first command.
  const std::vector<broken_t> cases = {
      {"unknown_command.bzs", withByte(48, 0x99), badFile},
      {"points_past_layer.bzs", withByte(53, 0x40), badFile},  // 64 points in a 45-byte layer
      {"negative_layer_length.bzs", withByte(47, 0x80), badFile},
      {"cut_with_end_mark.bzs", cutWithEndMark(), L"The file ends before the model does."},
      {"short_with_end_mark.bzs", bytes_t{1, 2, 3, 0x6f}, L"File size is smaller than min. header size."},
      {"zero_thickness.bzs", zeroThickness, badFile},
      {"height_beyond_32_bits.bzs", heightBeyond32Bits, badFile},
  };
  for (const broken_t& c : cases) {
    SCOPED_TRACE(c.name);
    recordingSenderDevice_t own(folder / (std::string("base-") + c.name));
    const auto path = folder / c.name;
    writeFileBytes(path, c.bytes);
    auto sender = senderFor(path, own);
    sendAvailable(*sender);
    EXPECT_TRUE(sender->isFinished());
    EXPECT_EQ(own.events, std::vector<uint32_t>{notifyJobFileError});
    EXPECT_NE(own.log.find(c.logged), std::wstring::npos) << qvplatform::utf8FromWide(own.log);
  }
}

TEST_F(senderTest, PartialBuildEndsAtTheLastCompleteLayer) {
  const std::string whole = readFileText(dataFile("zs_every_record.zs"));
  // The cut falls inside layer 2, after some of its records, so layer 1 is the last complete one.
  const auto path = textFile("partial.zs", whole.substr(0, whole.find("L 1000 1000\n#")));
  fileSendParams_t job(path.wstring(), 1, 1999, 0, 0, L"", 0, 0, L"tester");
  // Without this the sender would wait for the rest of layer 2, as it does in the growing-file
  // test.
  job.partialBuild = 1;
  auto sender = createFileSender(job, *device, false);
  sendAvailable(*sender);
  EXPECT_TRUE(sender->isFinished());
  // The model ends with a cancel message and not with the model end of a whole file.
  EXPECT_EQ(device->messagesWithCode(cmdCancelModel), std::vector<bytes_t>{(bytes_t{4, 13, 2, 1, 0})});
  EXPECT_NE(device->log.find(L"\r\nBase File Sender: Reached end of partial file. Ending in layer 1\r\n"),
            std::wstring::npos);
}

TEST_F(senderTest, ShortHeaderIsWaitedFor) {
  const auto path = textFile("short.zs", "$ 0 10 0 10");
  auto sender = senderFor(path, *device);
  sender->sendHeader();
  EXPECT_TRUE(sender->isHeaderPending());
  EXPECT_TRUE(device->messages.empty());
  // The leading space matters: it ends the "10" at the cut, so the number is not joined with the
  // next one.
  const std::string rest = " 0 10 500 100000 abcdef\n";
  appendFileBytes(path, bytes_t(rest.begin(), rest.end()));
  sender->sendHeader();
  EXPECT_FALSE(sender->isHeaderPending());
  // One header in all: the first call sent nothing, and the second reads the completed header.
  EXPECT_EQ(device->messagesWithCode(cmdModelHeader).size(), 1u);
}

TEST_F(senderTest, SendersAreMadeByExtension) {
  // The extension counts in any mix of case. A bare "zs" is a name without an extension, so it
  // gets no sender, like an unknown one.
  for (const auto& [name, made] : std::vector<std::pair<std::string, bool>>{
           {"a.zs", true}, {"a.ZS", true}, {"a.Bzs", true}, {"a.qvm", false}, {"zs", false}}) {
    SCOPED_TRACE(name);
    // None of these files exists: choosing the sender needs the name alone, and a missing file
    // shows up later, in sendHeader.
    fileSendParams_t job((folder / name).wstring(), 1, 1999, 0, 0, L"", 0, 0, L"tester");
    EXPECT_EQ(createFileSender(job, *device, false) != nullptr, made);
  }
}
