// A job that another computer uploads is sliced by this computer's slicing server: a material
// no printer builds is refused before slicing, and the computer that sent it reads why.

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>

#include "linkServerComputer.h"
#include "mfcStream.h"
#include "testPorts.h"

using namespace qvtest;
using K = protocolKeyword_t;

namespace {

// The largest block of an upload.
constexpr size_t uploadBlockBytes = 31743;

struct slicingOutcome_t {
  std::wstring keyword, text;
};

// Uploads the job as another computer's workbench does, then asks for the slicing server's
// status until it has failed, or has handed the job to the printer.
slicingOutcome_t uploadAndAwaitSlicing(protocolClient_t& client, const std::wstring& name, const std::string& job) {
  slicingOutcome_t outcome;
  outputStream_t upload;
  upload << keywordText(K::REMOTEQVMFILE) << fileSendParams_t(L"", 1, 1999, 0, 0, name, 2, 0, L"mallory");
  if (client.request(upload).keyword() != keywordText(K::REMOTEQVMFILE)) return outcome;
  for (size_t at = 0; at < job.size(); at += uploadBlockBytes) {
    outputStream_t block;
    block << keywordText(K::SENDQVMFILEBLOCK) << int32_t{0};
    block.write(job.data() + at, static_cast<int32_t>(std::min(uploadBlockBytes, job.size() - at)));
    if (client.request(block).keyword() != keywordText(K::SENDQVMFILEBLOCK)) return outcome;
  }
  if (client.request(K::FINISHQVMFILESEND).keyword() != keywordText(K::FINISHQVMFILESEND)) return outcome;
  waitUntil([&] {
    const answer_t answer = client.request(K::SLICERSERVERSTATUS);
    inputStream_t stream(answer.bytes.data(), static_cast<int32_t>(answer.bytes.size()));
    outcome.text.clear();
    stream >> outcome.keyword >> outcome.text;
    return outcome.keyword == keywordText(K::SLICERSERVERERROR) || outcome.keyword == keywordText(K::SLICERSERVEROK);
  }, 60000);
  return outcome;
}

TEST(uploadedLayerThicknessSystem, aMaterialNoPrinterBuildsIsRefusedBeforeSlicingAndTheSenderReadsWhy) {
  linkServerComputer_t computer("127.0.83.1", 8301, unusedTestPort());
  ASSERT_TRUE(computer.start()) << computer.diagnosis();
  const std::unique_ptr<protocolClient_t> remote = computer.client(L"mallory", "127.0.83.2");
  ASSERT_TRUE(remote->connected());

  // A 1 mm cube whose own material is 0.000001 mm thick: a million layers, hours of slicing.
  const std::string crafted = readTextFile(dataFile("qvm_cube_1mm_layer_thickness_1nm.qvm"));
  const slicingOutcome_t refused = uploadAndAwaitSlicing(*remote, L"thin.qvm", crafted);
  EXPECT_EQ(refused.keyword, keywordText(K::SLICERSERVERERROR)) << computer.diagnosis();
  EXPECT_EQ(refused.text,
            L"The material's layer thickness of 1e-06 mm lies outside the 0.01 to 1 mm that a printer builds.");
  EXPECT_EQ(computer.storedQueue().size(), 0u);

  // The same cube in the usual material is sliced and built.
  std::string usual = crafted;
  const std::string thin = "1 OrvantaVC 0.000001";
  usual.replace(usual.find(thin), thin.size(), "1 OrvantaVC 0.168");
  const slicingOutcome_t sliced = uploadAndAwaitSlicing(*remote, L"usual.qvm", usual);
  EXPECT_EQ(sliced.keyword, keywordText(K::SLICERSERVEROK)) << qvplatform::utf8FromWide(sliced.text)
                                                            << computer.diagnosis();
  EXPECT_TRUE(waitUntil([&] { return computer.emulatorLog().find("file done") != std::string::npos; }, 120000))
      << computer.diagnosis();
  EXPECT_TRUE(computer.stop());
}

}  // namespace
