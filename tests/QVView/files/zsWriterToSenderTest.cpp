/*
 * Checks the slice writer and the file sender against each other: a two-layer job is written to
 * disk, sent to a recording device, and the recorded stream is compared with a masked hex listing.
 * A small loop plays the receiving side by accepting the header and then each block.
 */
#include <gtest/gtest.h>

#include "baseFileSender.h"
#include "longNameFileStream.h"
#include "quadSegm.h"
#include "senderTestSupport.h"
#include "testEnvironment.h"
#include "zsFile.h"

namespace {

// Header, acceptance, then one block per acceptance until the model end or an error.
void sendWholeJob(baseFileSender_t& sender) {
  // The limit of 1000 rounds makes a sender that never finishes fail the test instead of hanging
  // it.
  for (int i = 0; i < 1000 && !sender.isFinished() && !sender.hasSentModelEnd(); ++i) {
    if (sender.isHeaderPending()) {
      sender.sendHeader();
      // The header is accepted only once it is no longer pending; otherwise the next round sends
      // it again.
      if (!sender.isFinished() && !sender.isHeaderPending()) sender.onHeaderAccepted();
      continue;
    }
    sender.onBlockAccepted();
    if (sender.isBlockPending()) return;
  }
}

// The stream closes when this function returns, so the sender opens a complete file.
void writeJob(const std::filesystem::path& path) {
  zsHeaderInfo_t info;
  info.name = L"written job";
  info.thickness = 0.1;
  info.layerValue = 5.0;
  info.box = box3d_t::fromCorners({0, 0, 0}, {20, 15, 0.5});

  std::vector<zsToolPaths_t> first(1), second(1);
  first[0].tool = 4;
  first[0].paths.push_back(twoDsegm_t::makeLine({10, 10}, {20, 10}));
  first[0].paths.push_back(twoDsegm_t::makeLine({20, 10}, {20, 20}));
  first[0].paths.emplace_back(
      std::make_unique<quadSegmBody_t>(vec2d_t{15, 20}, 5.0, degreeAngle_t(0), 180.0));
  second[0].tool = 0;
  // Twelve end points fill one row of ten and a second of two, so the sender must follow a
  // polyline across a line break.
  for (int i = 0; i < 12; ++i)
    second[0].paths.push_back(twoDsegm_t::makeLine({double(i), 0}, {double(i + 1), 0}));

  std::unique_ptr<qvZSFile> writer = qvZSFile::create(false);
  longname_ofstream out(path.wstring(),
                        std::ios_base::out | std::ios_base::binary | std::ios_base::trunc);
  writer->setPath(path.wstring());
  writer->setLayerParams(info);
  writer->writeHeader(out, info);
  writer->writeLayers(out, first);
  writer->writeLayers(out, second);
  writer->writeHeaderEnd(out);
}

TEST(zsWriterToSender, writtenJobIsSentAsTheHandWorkedBlockStream) {
  const std::filesystem::path folder = qvtest::makeScratchDir("zsToSender");
  const std::filesystem::path job = folder / "written job.zs";
  writeJob(job);

  qvtest::recordingSenderDevice_t device(folder / "base");
  const fileSendParams_t params(job.wstring(), 1, 1999, 0, 0, L"", 0, 0, L"tester");
  std::unique_ptr<baseFileSender_t> sender = createFileSender(params, device, false);
  ASSERT_NE(sender, nullptr);
  sendWholeJob(*sender);
  EXPECT_TRUE(sender->hasSentModelEnd());
  EXPECT_EQ(qvtest::compareMasked(qvtest::maskedHexListingFile("zs_written_job.blocks.hex"),
                                  device.stream()),
            "");
  // The name comes from the file's header, where the writer has replaced the blank by "_".
  EXPECT_EQ(sender->getDisplayText(), L"written_job");
  EXPECT_TRUE(device.events.empty());
}

}  // namespace
