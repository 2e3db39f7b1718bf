#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "linkServerWindow.h"
#include "qvmMasterManager.h"
#include "registryValues.h"
#include "sharedNames.h"
#include "textEncoding.h"

using namespace qvusb;

namespace {

struct windowTest : ::testing::Test {
  qvmMasterManager_t manager{getBaseFolder(), masterDeviceFactory_t()};
  std::vector<std::pair<std::wstring, std::wstring>> shown;
  int serverStarts = 0;

  std::unique_ptr<linkServerWindow_t> makeWindow() {
    linkServerWindow_t::hooks_t hooks;
    hooks.startSocketServer = [this] {
      ++serverStarts;
      manager.startSocketServer();
    };
    hooks.show = [this](const std::wstring& caption, const std::wstring& text) {
      shown.emplace_back(caption, text);
    };
    auto window = std::make_unique<linkServerWindow_t>(manager, controlServerSettings_t(), hooks);
    window->handle({WM_CREATE, 0, 0});
    return window;
  }

  std::string serverLog() {
    std::ifstream in(qvplatform::utf8FromWide(getProgramLogPath()), std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }
};

}  // namespace

TEST_F(windowTest, CreationStartsTheServerAndATimerTickWithoutACloseRequestKeepsItRunning) {
  auto window = makeWindow();
  EXPECT_EQ(serverStarts, 1);
  EXPECT_NE(serverLog().find(" -> QVusb sockets server started, version: 2.21 "), std::string::npos);
  window->handle({qvplatform::WM_TIMER, scanTimerId, 0});
  EXPECT_FALSE(window->isDestroyed());
}

TEST_F(windowTest, ACloseRequestEndsTheLoopOnTheNextTick) {
  auto window = makeWindow();
  requestRunningInstanceToClose(false);
  window->handle({qvplatform::WM_TIMER, scanTimerId, 0});
  EXPECT_TRUE(window->isDestroyed());
  EXPECT_NE(serverLog().find(" -> QVM-COMM: Closing due to qvUSB /c option\r\n"), std::string::npos);
  qvplatform::windowMessage_t message;
  EXPECT_FALSE(window->target().get(message)) << "the quit request follows";
  EXPECT_FALSE(takeCloseRequest()) << "the request was taken";
}

TEST_F(windowTest, TextMessagesAreShownInOrderOnce) {
  auto window = makeWindow();
  manager.postTextMessage(textMessage_t(L"PC2", L"ann", L"first"));
  manager.postTextMessage(textMessage_t(L"PC3", L"bob", L"second"));
  window->handle({deviceNotificationMessage, notifyTextMessage, 0});
  ASSERT_EQ(shown.size(), 2u);
  EXPECT_EQ(shown[0].first, L"Message Received!");
  EXPECT_EQ(shown[0].second.rfind(L"Got message from ann on PC2:\n\nfirst\n\nReceived at: ", 0), 0u);
  EXPECT_EQ(shown[1].second.rfind(L"Got message from bob on PC3:\n\nsecond", 0), 0u);
  window->handle({deviceNotificationMessage, notifyTextMessage, 0});
  EXPECT_EQ(shown.size(), 2u);
}

TEST_F(windowTest, AnEmptyTextMessageDoesNotHoldBackTheOnesBehindIt) {
  auto window = makeWindow();
  manager.postTextMessage(textMessage_t(L"PC2", L"ann", L""));
  manager.postTextMessage(textMessage_t(L"PC3", L"bob", L"after the empty one"));
  window->handle({deviceNotificationMessage, notifyTextMessage, 0});
  ASSERT_EQ(shown.size(), 2u);
  EXPECT_EQ(shown[0].second.rfind(L"Got message from ann on PC2:\n\n\n\nReceived at: ", 0), 0u);
  EXPECT_EQ(shown[1].second.rfind(L"Got message from bob on PC3:\n\nafter the empty one", 0), 0u);
}

TEST_F(windowTest, NotificationsOfNoDeviceAreIgnoredButTheControlCloseEndsIt) {
  auto window = makeWindow();
  window->handle({deviceNotificationMessage, notifyControlCloses, 0});
  EXPECT_FALSE(window->isDestroyed());
  basicComm_t* someDevice = reinterpret_cast<basicComm_t*>(&manager);
  window->handle({deviceNotificationMessage, 0x10000 | notifyControlCloses,
                  reinterpret_cast<intptr_t>(someDevice)});
  EXPECT_TRUE(window->isDestroyed()) << "only the low 16 bits are the code";
  EXPECT_NE(serverLog().find(" -> QVM-COMM: Closing due to QVM-CONTROL request\r\n"),
            std::string::npos);
}

TEST_F(windowTest, TheHotKeyWritesTheCommunicationCheckToTheLog) {
  auto window = makeWindow();
  window->handle({WM_HOTKEY, 1, 0});
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0].first, L"qvUSB Communication Check");
  EXPECT_EQ(shown[0].second, L"No USB devices are attached.");
  EXPECT_NE(serverLog().find("No USB devices are attached."), std::string::npos);
}

TEST_F(windowTest, EndOfSessionShutsDownInOrder) {
  auto window = makeWindow();
  window->handle({WM_ENDSESSION, 1, 0});
  EXPECT_TRUE(window->isDestroyed());
  EXPECT_NE(serverLog().find("Closing because windows is shutting-down / logging-off"),
            std::string::npos);
}
