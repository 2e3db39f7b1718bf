#pragma once
// Dialog 146 "Send / View Machine Log": a day of the machine's daily logs picked on a
// calendar, its size, shown in the desktop's text viewer or mailed.

#include <QCalendarWidget>
#include <QDate>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <functional>
#include <memory>
#include <string>

#include "machineLog.h"
#include "mailAgent.h"

// What the dialog reaches outside itself; tests put their own in place of each.
struct machineLogEnvironment_t {
  std::function<QDate()> today;
  std::function<std::time_t()> now;
  creationTimeSource_t creationTime;
  std::shared_ptr<mailAgent_t> mailAgent;
  // Where the "Tmp" folder of the mail copies lies.
  std::wstring baseFolder;

  // The clock, the files' birth times, xdg-email and the machines' base folder.
  static machineLogEnvironment_t standard();
};

class machineLogDlg_t : public QDialog {
 public:
  static constexpr int calendarId = 1028;
  static constexpr int viewId = 1029;
  static constexpr int addressId = 1031;
  static constexpr int sendId = 1032;
  static constexpr int sizeId = 1033;
  static constexpr int cancelId = 2;

  machineLogDlg_t(std::wstring dailyLogsFolder, int32_t machineNumber, std::wstring displayName,
                  machineLogEnvironment_t environment, QWidget* parent = nullptr);

  // The calendar from the oldest log's day to today, then the day shown.
  void onInitDialog();
  void showDay();
  void onViewLog();
  void onSend();
  // Enter does nothing.
  void accept() override {}

  std::wstring getLogPath() const { return logPath; }
  QCalendarWidget* calendar() const { return dayCalendar; }
  QLineEdit* addressEdit() const { return address; }
  QPushButton* viewButton() const { return view; }
  QPushButton* sendButton() const { return send; }
  QLabel* sizeLabel() const { return size; }

 private:
  void onMailDone(const mailOutcome_t& outcome);
  // A viewer that did not open the log is told with its reason.
  void onViewerDone(int result, const std::wstring& path);

  std::wstring dailyLogsFolder;
  int32_t machineNumber;
  std::wstring displayName;
  machineLogEnvironment_t environment;
  std::wstring logPath;
  QCalendarWidget* dayCalendar;
  QLabel* size;
  QPushButton* view;
  QLineEdit* address;
  QPushButton* send;
};
