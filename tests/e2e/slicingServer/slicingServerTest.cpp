/*
 * Runs the headless slicing server on small jobs, either directly or through an upload with
 * qvSend, and judges it by exit codes, logs, status files and the ZS file or print that results.
 * Tests on the plain fixture must start the link server themselves before QVView; those with an
 * emulated printer get it from SetUp. Each test ends by checking that the link server stops.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "messageLog.h"
#include "slicingServerFixture.h"

using namespace qvtest;

namespace {

TEST_F(slicingServerFixture_t, aHeadlessServerSlicesACubeToAZsFile) {
  startLinkServer();
  const std::filesystem::path cube = job("cube_10mm.qvm", "cube.qvm");
  const std::filesystem::path zs = output / "out.zs";
  ASSERT_EQ(runSlicingServer({"-S", "-s", cube.string(), "-z", zs.string(), "-q"}), 0)
      << readTextFile(output / "QVView.out") << serverSlicerLog();
  const std::string written = readTextFile(zs);
  // A search with rfind from position 0 can match only at the very start, so this checks a prefix
  // without scanning the file.
  ASSERT_EQ(written.rfind("$ ", 0), 0u) << written.substr(0, 80);
  EXPECT_NE(written.substr(0, written.find('\n')).find(" cube"), std::string::npos);
  // 10 mm in layers of 0.168 mm: floor(10 / 0.168) + 1.
  EXPECT_EQ(serverLayerCount(written), 60u);
  // The status file lies beside the job and takes its name, cube.qvm giving cube.log; the whole
  // text is compared, CRLF line ends included.
  EXPECT_EQ(readTextFile(jobs / "cube.log"), "SLICERSERVEROK\r\nSlicing is completed.\r\n");
  EXPECT_NE(serverSlicerLog().find("(cube) -> Slicing completed.\r\n"), std::string::npos);
  EXPECT_TRUE(linkServer.stop());
}

TEST_F(slicingServerFixture_t, anOwnerHoldingAnOptionStaysAnOwner) {
  startLinkServer();
  const std::filesystem::path cube = job("cube_10mm.qvm", "cube.qvm");
  const std::filesystem::path zs = output / "out.zs";
  const std::filesystem::path planted = output / "planted.zs";
  // The value of -o holds quotes and a second -z. Pasted unescaped into a command line and split
  // again, it would make planted.zs an output file.
  ASSERT_EQ(runSlicingServer({"-S", "-s", cube.string(), "-z", zs.string(), "-o",
                              "x\" -z \"" + planted.string(), "-q"}),
            0);
  EXPECT_TRUE(std::filesystem::exists(zs));
  EXPECT_FALSE(std::filesystem::exists(planted));
  // The log must show the inner quotes behind backslashes, so that the value still reads as one
  // argument between -o and -q.
  EXPECT_NE(serverSlicerLog().find("\"-o\" \"x\\\" -z \\\"" + planted.string() + "\" \"-q\""), std::string::npos)
      << serverSlicerLog();
  EXPECT_TRUE(linkServer.stop());
}

TEST_F(slicingServerFixture_t, aJobCutInsideItsSolidEndsTheQuietServerByItself) {
  startLinkServer();
  const std::filesystem::path cut = job("cube_10mm_cut_in_solid.qvm", "cut.qvm");
  // The exit code is 0 although the job cannot be loaded; the failure shows in the status file and
  // in the missing ZS file.
  ASSERT_EQ(runSlicingServer({"-S", "-s", cut.string(), "-z", (output / "cut.zs").string(), "-q"}), 0);
  const std::string status = readTextFile(jobs / "cut.log");
  EXPECT_EQ(status.rfind("SLICERSERVERERROR\r\nFile load error: ", 0), 0u) << status;
  EXPECT_FALSE(std::filesystem::exists(output / "cut.zs"));
  EXPECT_TRUE(linkServer.stop());
}

// tests/data/cube_10mm_vertex_beyond_a_float.qvm: the cube with one coordinate of 1e39, which
// no float holds: a load error, not a build of endless layers.
TEST_F(slicingServerFixture_t, aJobWithANumberNoFloatHoldsEndsWithTheLoadError) {
  startLinkServer();
  const std::filesystem::path far = job("cube_10mm_vertex_beyond_a_float.qvm", "far.qvm");
  ASSERT_EQ(runSlicingServer({"-S", "-s", far.string(), "-z", (output / "far.zs").string(), "-q"}), 0)
      << readTextFile(output / "QVView.out") << serverSlicerLog();
  const std::string status = readTextFile(jobs / "far.log");
  EXPECT_EQ(status.rfind("SLICERSERVERERROR\r\nFile load error: ", 0), 0u) << status;
  EXPECT_FALSE(std::filesystem::exists(output / "far.zs"));
  EXPECT_TRUE(linkServer.stop());
}

TEST_F(emulatedPrinterFixture_t, anUploadedCubeIsSlicedQueuedAndBuilt) {
  const std::filesystem::path cube = job("cube_10mm.qvm", "cube.qvm");
  ASSERT_EQ(send(cube), 0) << sent << serverSlicerLog() << serverLinkLog();
  EXPECT_NE(sent.find("Model ended"), std::string::npos) << sent;
  const std::string log = serverSlicerLog();
  EXPECT_NE(log.find("QVM has been loaded -> Starting to slice."), std::string::npos) << log;
  EXPECT_NE(log.find("Slicing completed."), std::string::npos) << log;
  // Read once, without waiting: send() returns after qvSend has ended, and by then the print must
  // be done.
  const std::string printed = readTextFile(output / "emulator.log");
  EXPECT_NE(printed.find("file done"), std::string::npos) << printed;
  EXPECT_TRUE(linkServer.stop());
}

// A printer left at its own settings: it measures the layers of the material it is loaded
// with, which the build on it follows.
struct defaultPrinterFixture_t : emulatedPrinterFixture_t {
  // GoogleTest constructs the fixture before calling SetUp, which hands the address to both the
  // emulator and the link server; set after that, it would come too late.
  defaultPrinterFixture_t() { printerAddress = "127.0.82.1"; }
};

TEST_F(defaultPrinterFixture_t, aJobSentToThePrinterHasTheLayersOfTheSameJobBuiltToAFile) {
  const std::filesystem::path cube = job("cube_10mm.qvm", "cube.qvm");
  const std::filesystem::path zs = output / "cube.zs";
  ASSERT_EQ(runSlicingServer({"-S", "-s", cube.string(), "-z", zs.string(), "-q"}), 0) << serverSlicerLog();
  const size_t fileLayers = serverLayerCount(readTextFile(zs));
  // Without this check, two counts of 0 would pass as equal layers.
  ASSERT_GT(fileLayers, 0u);
  ASSERT_EQ(send(cube), 0) << sent << serverSlicerLog() << serverLinkLog();
  const int printerLayers = layersTaken(readMessageLog((output / "emulator.log").string()));
  EXPECT_EQ(printerLayers, static_cast<int>(fileLayers)) << sent;
  EXPECT_TRUE(linkServer.stop());
}

TEST_F(emulatedPrinterFixture_t, anUploadCutInsideItsSolidReportsTheLoadErrorAndQueuesNothing) {
  const std::filesystem::path cut = job("cube_10mm_cut_in_solid.qvm", "cut.qvm");
  // The 8 is qvSend's own exit code; send() gives -1 when qvSend does not start or end in time.
  EXPECT_EQ(send(cut), 8) << sent << serverSlicerLog();
  EXPECT_NE(sent.find("File load error: "), std::string::npos) << sent;
  EXPECT_EQ(sent.find("Job queued"), std::string::npos) << sent;
  // The quiet server ended by itself once it had reported.
  ASSERT_TRUE(waitUntil([] { return serverSlicerLog().find("File load error: ") != std::string::npos; }, 20000));
  EXPECT_TRUE(linkServer.stop());
}

}  // namespace
