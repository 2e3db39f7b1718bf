// Send ZS File against the test's own link server and an emulated printer.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "linkServerComputer.h"
#include "slicingServerFixture.h"
#include "zsFileSend.h"

using namespace qvtest;

namespace {

// The fixture's SetUp has already started the printer and the link server, so the test only makes
// a ZS file with QVView, sends it through the link port and waits for the print.
TEST_F(emulatedPrinterFixture_t, aZsFileSentToThisComputersPrinterIsQueuedItselfAndBuilt) {
  const std::filesystem::path cube = job("cube_10mm.qvm", "cube.qvm");
  const std::filesystem::path zs = output / "sent.zs";
  ASSERT_EQ(runSlicingServer({"-S", "-s", cube.string(), "-z", zs.string(), "-q"}), 0) << serverSlicerLog();
  zsSendSetup_t setup;
  setup.port = linkPort;
  setup.baseFolder = qvplatform::wideFromUtf8(makeScratchDir("sendBase").string());
  // Error texts are looked up through this callback; giving back the bare number, 7 as "7", lets
  // the test do without a resource library.
  setup.text = [](int number) { return std::to_wstring(number); };
  std::wstring error;
  // A failed send is thrown, not returned; keeping its text lets the assertion below show it
  // together with the link server's log.
  try {
    sendZsFile(zs.wstring(), machineHostIDname_t(loopbackHostName, 900, L"", 0, 0), setup);
  } catch (const zsSendError_ex& failure) {
    error = failure.text;
  }
  ASSERT_EQ(error, L"") << serverLinkLog();
  ASSERT_TRUE(printerFinishesAFile()) << readTextFile(output / "emulator.log") << serverLinkLog();
  // Queued as it stands: nothing was copied into the share.
  EXPECT_TRUE(zsFilesInShare().empty()) << zsFilesInShare().front();
  EXPECT_TRUE(linkServer.stop());
}

TEST_F(slicingServerFixture_t, aZsFileSentToAnotherComputerIsCopiedUnderANewNameIntoItsShareAndBuilt) {
  startLinkServer();
  const std::filesystem::path cube = job("cube_10mm.qvm", "cube.qvm");
  const std::filesystem::path zs = output / "sent.zs";
  ASSERT_EQ(runSlicingServer({"-S", "-s", cube.string(), "-z", zs.string(), "-q"}), 0) << serverSlicerLog();
  // This computer's link server was needed only while QVView sliced; the send below goes to the
  // port of the other one.
  EXPECT_TRUE(linkServer.stop());

  linkServerComputer_t other("127.0.0.54", 902, unusedTestPort());
  ASSERT_TRUE(other.start()) << other.diagnosis();
  // Its share is mounted here; another user's job already holds the file's name there.
  ASSERT_TRUE(setRegistryString(kPeerSharesKey, L"127.0.0.54", other.share().wstring()));
  // Written before the send, so that the name sent.zs is already taken when the copy is made.
  std::ofstream(other.share() / "sent.zs") << "another user's job";

  zsSendSetup_t setup;
  setup.port = other.port;
  setup.baseFolder = qvplatform::wideFromUtf8(makeScratchDir("sendBase").string());
  setup.text = [](int number) { return std::to_wstring(number); };
  std::wstring error;
  try {
    sendZsFile(zs.wstring(), machineHostIDname_t(L"127.0.0.54", 902, L"", 0, 0), setup);
  } catch (const zsSendError_ex& failure) {
    error = failure.text;
  }
  ASSERT_EQ(error, L"") << other.diagnosis();
  // The planted text must survive, and the job must arrive whole as sent_2.zs, the number standing
  // before the extension.
  EXPECT_EQ(readTextFile(other.share() / "sent.zs"), "another user's job");
  EXPECT_EQ(readTextFile(other.share() / "sent_2.zs"), readTextFile(zs));
  ASSERT_TRUE(waitUntil([&] { return other.emulatorLog().find("file done") != std::string::npos; }, 120000))
      << other.diagnosis();
  EXPECT_TRUE(other.stop());
}

}  // namespace
