/*
 * Checks the Qt tray icon on a desktop without a tray, and the recording fake that lets a test act
 * as the user. In both, show() tells whether the icon appeared. Clicks on the fake reach the
 * handlers only while it is shown.
 */
#include <gtest/gtest.h>

#include <QPixmap>
#include <QSystemTrayIcon>

#include "guiFakes.h"
#include "trayIcon.h"

namespace {

QIcon someIcon() {
  QPixmap pixmap(16, 16);
  pixmap.fill(Qt::blue);
  return QIcon(pixmap);
}

TEST(trayIcon, withoutATrayHostNothingIsShown) {
  // The outcome depends on the desktop the test runs on, so with a tray present there is nothing
  // to check.
  if (QSystemTrayIcon::isSystemTrayAvailable()) GTEST_SKIP() << "a tray host is running";
  qtTrayIcon_t tray;
  EXPECT_FALSE(tray.show(someIcon(), "QV900 Status"));
  EXPECT_FALSE(tray.isShown());
  tray.setTip("still nothing");
  tray.remove();
  EXPECT_FALSE(tray.isShown());
}

TEST(trayIcon, fakeRecordsTheIconAndActsAsTheUser) {
  qvtest::recordingTrayIcon_t tray;
  int doubleClicks = 0;
  QPoint menuAt;
  tray.onDoubleClick([&] { ++doubleClicks; });
  tray.onRightClick([&](const QPoint& where) { menuAt = where; });
  tray.doubleClick();  // not shown yet: nothing
  EXPECT_EQ(doubleClicks, 0);
  EXPECT_TRUE(tray.show(someIcon(), "Printer 1"));
  tray.setTip("Printer 1: Building...");
  tray.doubleClick();
  tray.rightClick(QPoint(30, 40));
  EXPECT_EQ(doubleClicks, 1);
  EXPECT_EQ(menuAt, QPoint(30, 40));
  EXPECT_EQ(tray.tip, QStringLiteral("Printer 1: Building..."));
  tray.remove();
  EXPECT_FALSE(tray.isShown());
  EXPECT_EQ(tray.removeCount, 1);

  qvtest::recordingTrayIcon_t noHost;
  // Stands for a desktop without a tray, where show() must fail as the real one does.
  noHost.available = false;
  EXPECT_FALSE(noHost.show(someIcon(), "x"));
}

}  // namespace
