#pragma once
// The program's icon in the notification area, behind an interface that tests replace.

#include <QIcon>
#include <QPoint>
#include <QString>
#include <functional>
#include <memory>

class QSystemTrayIcon;

class trayIcon_t {
 public:
  virtual ~trayIcon_t() = default;
  // Adds the icon, or changes it when shown; false when there is no notification area, and
  // then nothing is shown: the program keeps its window reachable.
  virtual bool show(const QIcon& icon, const QString& tip) = 0;
  virtual void setTip(const QString& tip) = 0;
  // A balloon beside the icon with the information mark; without a notification area, a
  // desktop notification where the desktop offers one, else nothing.
  virtual void showBalloon(const QString& title, const QString& text) = 0;
  // Ends a balloon that is showing, where the desktop lets it be ended.
  virtual void hideBalloon() = 0;
  virtual void remove() = 0;
  virtual bool isShown() const = 0;
  virtual void onDoubleClick(std::function<void()> handler) = 0;
  // The position is the cursor's on the screen, where a menu opens.
  virtual void onRightClick(std::function<void(const QPoint&)> handler) = 0;
};

class qtTrayIcon_t : public trayIcon_t {
 public:
  qtTrayIcon_t();
  ~qtTrayIcon_t() override;

  bool show(const QIcon& icon, const QString& tip) override;
  void setTip(const QString& tip) override;
  void showBalloon(const QString& title, const QString& text) override;
  void hideBalloon() override;
  void remove() override;
  bool isShown() const override;
  void onDoubleClick(std::function<void()> handler) override;
  void onRightClick(std::function<void(const QPoint&)> handler) override;

 private:
  std::function<void()> doubleClicked;
  std::function<void(const QPoint&)> rightClicked;
  std::unique_ptr<QSystemTrayIcon> icon;
};
