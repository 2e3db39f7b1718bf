#pragma once
// Recording stand-ins for what a GUI asks of its user and its desktop: message boxes,
// choosers, opening files, the tray icon. Tests script the answers and read what was asked.

#include <QColor>
#include <QIcon>
#include <QPoint>
#include <QString>
#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "choosers.h"
#include "messageBox.h"
#include "shellOpen.h"
#include "trayIcon.h"

namespace qvtest {

// Installs itself as the message presenter while it lives.
class recordingPresenter_t : public messagePresenter_t {
 public:
  struct box_t {
    std::wstring caption;
    std::wstring text;
    unsigned type;
  };
  recordingPresenter_t();
  ~recordingPresenter_t() override;

  // Answers the next boxes in turn; boxes beyond the script get their default button.
  void script(std::initializer_list<int> answers) { answers_.insert(answers_.end(), answers); }
  int present(const std::wstring& caption, const std::wstring& text, unsigned type) override;

  std::vector<box_t> boxes;

 private:
  std::deque<int> answers_;
};

// Installs itself as the chooser while it lives; unscripted requests are cancelled.
class recordingChooser_t : public chooser_t {
 public:
  recordingChooser_t();
  ~recordingChooser_t() override;

  std::optional<std::wstring> chooseFile(QWidget* owner, const fileRequest_t& request) override;
  std::wstring chooseFolder(QWidget* owner, const std::wstring& title) override;
  std::optional<QColor> chooseColor(QWidget* owner, const QColor& initial) override;

  std::deque<std::optional<std::wstring>> fileAnswers;
  std::deque<std::wstring> folderAnswers;
  std::deque<std::optional<QColor>> colorAnswers;

  std::vector<fileRequest_t> fileRequests;
  std::vector<std::wstring> folderTitles;
  std::vector<QColor> colorRequests;
};

// Installs itself as the shell opener while it lives; answers at once with `result`.
class recordingShellOpener_t : public shellOpener_t {
 public:
  struct request_t {
    std::wstring target;
    std::wstring folder;
    bool maximised;
  };
  recordingShellOpener_t();
  ~recordingShellOpener_t() override;
  void open(const std::wstring& target, const std::wstring& folder, bool maximised,
            shellOpenResult_t done) override;

  int result = shellOpenDone;
  std::vector<request_t> requests;
};

// A tray that is there (or not, `available`); click() and rightClick() act as the user.
class recordingTrayIcon_t : public trayIcon_t {
 public:
  bool show(const QIcon& icon, const QString& tip) override;
  void setTip(const QString& tip) override;
  void showBalloon(const QString& title, const QString& text) override;
  void hideBalloon() override;
  void remove() override;
  bool isShown() const override { return shown; }
  void onDoubleClick(std::function<void()> handler) override { doubleClicked = std::move(handler); }
  void onRightClick(std::function<void(const QPoint&)> handler) override {
    rightClicked = std::move(handler);
  }

  void doubleClick();
  void rightClick(const QPoint& where);

  struct balloon_t {
    QString title;
    QString text;
  };

  bool available = true;
  bool shown = false;
  QString tip;
  // Every balloon asked for, also without a tray (where the desktop would notify).
  std::vector<balloon_t> balloons;
  bool balloonShowing = false;
  int hideBalloonCount = 0;
  int showCount = 0;
  int removeCount = 0;

 private:
  std::function<void()> doubleClicked;
  std::function<void(const QPoint&)> rightClicked;
};

}  // namespace qvtest
