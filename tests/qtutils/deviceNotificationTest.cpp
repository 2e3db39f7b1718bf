#include <gtest/gtest.h>

#include <QApplication>
#include <QDeadlineTimer>
#include <QWidget>

#include "qtMessageTarget.h"
#include "qvmClientDev.h"
#include "socketTestSupport.h"
#include "testEnvironment.h"

namespace {

// A client device posts its notifications to a Qt window as it would to any window.
TEST(qtMessageTarget, clientDeviceNotificationsReachTheWindowThread) {
  QWidget window;
  qtMessageTarget_t target(&window);
  std::vector<std::pair<uint32_t, intptr_t>> received;
  target.messages().bindCode(deviceNotificationMessage, notifyConnectFailed,
                             [&](uintptr_t wParam, intptr_t lParam) {
                               received.push_back({static_cast<uint32_t>(wParam & 0xFFFF), lParam});
                             });
  qvmClientDev_t device(&target, qvplatform::sharedCriticalSection_t(),
                        qvtest::makeScratchDir("base").wstring());
  // Nobody listens on the port: the attempt fails.
  ASSERT_TRUE(device.connect(L"", 1, false, sockettest::freePort()));
  QDeadlineTimer deadline(10000);
  while (received.empty() && !deadline.hasExpired())
    QApplication::processEvents(QEventLoop::AllEvents, 20);
  device.stopThread();
  ASSERT_FALSE(received.empty());
  EXPECT_EQ(received[0].first, notifyConnectFailed);
  EXPECT_EQ(received[0].second, reinterpret_cast<intptr_t>(static_cast<basicComm_t*>(&device)));
}

}  // namespace
