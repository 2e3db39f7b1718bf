/*
 * Lets the user pick a day of a machine's logs, then view that day's file or mail a copy of it.
 * Each change of date goes through showDay, which sets logPath and enables the two actions only
 * when the file exists; onViewLog and onSend both work from that path. Viewing and mailing run
 * outside the dialog and report back through callbacks, which do nothing once the dialog is gone.
 * onInitDialog has to run after construction, because it sets the calendar's range and shows the
 * first day.
 */
#include "machineLogDlg.h"

#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QPointer>
#include <QVBoxLayout>
#include <ctime>
#include <filesystem>
#include <sys/stat.h>

#include "messageBox.h"
#include "shellOpen.h"
#include "sharedNames.h"
#include "textEncoding.h"
#include "windowHelpers.h"

namespace {

std::filesystem::path logDialogPath(const std::wstring& text) {
  return std::filesystem::path(qvplatform::utf8FromWide(text));
}

logDay_t logDayOfDate(const QDate& date) { return {date.year(), date.month(), date.day()}; }

}  // namespace

machineLogEnvironment_t machineLogEnvironment_t::standard() {
  machineLogEnvironment_t environment;
  environment.today = [] { return QDate::currentDate(); };
  environment.now = [] { return std::time(nullptr); };
  environment.creationTime = fileCreationTime;
  static const std::shared_ptr<mailAgent_t> agent = std::make_shared<xdgEmailAgent_t>();
  environment.mailAgent = agent;
  environment.baseFolder = getBaseFolder();
  return environment;
}

machineLogDlg_t::machineLogDlg_t(std::wstring dailyLogsFolder, int32_t machineNumber,
                                 std::wstring displayName, machineLogEnvironment_t environment,
                                 QWidget* parent)
    : QDialog(parent),
      dailyLogsFolder(std::move(dailyLogsFolder)),
      machineNumber(machineNumber),
      displayName(std::move(displayName)),
      environment(std::move(environment)),
      dayCalendar(new QCalendarWidget(this)),
      size(new QLabel(QStringLiteral("Log Size:"), this)),
      view(new QPushButton(QStringLiteral("View Log..."), this)),
      address(new QLineEdit(this)),
      send(new QPushButton(QStringLiteral("Send !"), this)) {
  setWindowTitle(QStringLiteral("Send / View Machine Log"));
  setControlId(dayCalendar, calendarId);
  setControlId(size, sizeId);
  setControlId(view, viewId);
  setControlId(address, addressId);
  setControlId(send, sendId);
  // Month and day names in the system's own language, whatever the desktop's.
  dayCalendar->setLocale(QLocale(QLocale::English, QLocale::UnitedStates));
  dayCalendar->setVerticalHeaderFormat(QCalendarWidget::NoVerticalHeader);
  view->setEnabled(false);
  send->setEnabled(false);
  // QDialog presses an auto-default button on Enter, so Enter in the address field could otherwise
  // start an action.
  for (QPushButton* button : {view, send}) button->setAutoDefault(false);
  auto* cancel = new QPushButton(QStringLiteral("Cancel"), this);
  cancel->setAutoDefault(false);
  setControlId(cancel, cancelId);

  connect(dayCalendar, &QCalendarWidget::selectionChanged, this, [this] { showDay(); });
  connect(view, &QPushButton::clicked, this, [this] { onViewLog(); });
  connect(send, &QPushButton::clicked, this, [this] { onSend(); });
  connect(cancel, &QPushButton::clicked, this, [this] { reject(); });

  auto* left = new QVBoxLayout;
  left->addWidget(new QLabel(QStringLiteral("Choose Log Date:"), this));
  left->addWidget(dayCalendar);
  auto* sizeRow = new QHBoxLayout;
  sizeRow->addWidget(size, 1);
  sizeRow->addWidget(view);
  left->addLayout(sizeRow);

  auto* mail = new QGroupBox(QStringLiteral("E-Mail"), this);
  auto* mailLayout = new QGridLayout(mail);
  mailLayout->addWidget(new QLabel(QStringLiteral("To:"), mail), 0, 0);
  mailLayout->addWidget(address, 0, 1);
  mailLayout->addWidget(send, 1, 1, Qt::AlignRight);
  address->setMinimumWidth(200);

  auto* right = new QVBoxLayout;
  right->addWidget(mail);
  right->addStretch();
  right->addWidget(cancel, 0, Qt::AlignRight);

  auto* layout = new QHBoxLayout(this);
  layout->addLayout(left);
  layout->addLayout(right);
}

void machineLogDlg_t::onInitDialog() {
  const QDate today = environment.today ? environment.today() : QDate::currentDate();
  const logDay_t oldest =
      oldestLogDay(logDialogPath(dailyLogsFolder), logDayOfDate(today), environment.creationTime);
  // The selected date has to lie within the range, so the range is set first.
  dayCalendar->setDateRange(QDate(oldest.year, oldest.month, oldest.day), today);
  dayCalendar->setSelectedDate(today);
  // Called directly because a new calendar already has the current date selected, and selecting
  // the same date again sends no selectionChanged.
  showDay();
}

void machineLogDlg_t::showDay() {
  const QDate day = dayCalendar->selectedDate();
  if (!day.isValid()) return;
  logPath = dailyLogsFolder + L"/" + dailyLogName(logDayOfDate(day));
  struct stat info {};
  std::wstring text;
  const bool found = stat(qvplatform::utf8FromWide(logPath).c_str(), &info) == 0;
  if (found) text = logSizeText(static_cast<uint64_t>(info.st_size));
  view->setEnabled(found);
  send->setEnabled(found);
  // With no log for the day the text is still empty, which clears the size left by the previous
  // day.
  size->setText(QString::fromStdWString(text));
}

void machineLogDlg_t::onViewLog() {
  // The desktop's text viewer stands for the system's editor; the dialog does not wait, and
  // hears later whether a viewer opened the log.
  QPointer<machineLogDlg_t> self(this);
  // A copy, because another date may be picked before the viewer answers, and the message must
  // name the log that was asked for.
  const std::wstring path = logPath;
  shellOpen(logPath, dailyLogsFolder, false, [self, path](int result) {
    if (self) self->onViewerDone(result, path);
  });
}

void machineLogDlg_t::onViewerDone(int result, const std::wstring& path) {
  // As with ShellExecute, a result above 32 means success: 33 returns here, 32 and below show the
  // box.
  if (result > 32) return;
  const std::wstring why = result == shellOpenNoProgram
                               ? L"No program on this computer shows text files."
                               : L"xdg-open could not open it.";
  showMessage(displayName, L"Cannot view the log " + path + L".\n" + why, MB_OK | MB_ICONERROR);
}

void machineLogDlg_t::onSend() {
  const std::wstring to = address->text().toStdWString();
  std::error_code error;
  // The log may have gone since showDay looked. The error_code overload turns a failed lookup into
  // false instead of an exception, and the click then does nothing.
  if (!std::filesystem::is_regular_file(logDialogPath(logPath), error)) return;
  // Checked before any copying, so a refused address leaves no new copy behind.
  if (!isUsableMailAddress(to)) {
    showMessage(displayName, L"Please enter a valid e-mail address.", MB_OK | MB_ICONERROR);
    return;
  }
  const std::filesystem::path base = logDialogPath(environment.baseFolder);
  // send returns at once, so the attachment must still exist when this method ends. Clearing is
  // therefore left to a later send, which drops old copies here.
  removeOldMailCopies(base, environment.now ? environment.now() : std::time(nullptr));
  const mailCopy_t copy = makeMailCopy(base, machineNumber, logDialogPath(logPath));
  // An empty path is how makeMailCopy reports failure; copy.error is then the text shown.
  if (copy.path.empty()) {
    showMessage(displayName, copy.error, MB_OK | MB_ICONERROR);
    return;
  }
  mailRequest_t request;
  request.address = to;
  request.subject = mailSubject(machineNumber);
  request.body = mailBody(logDayOfDate(dayCalendar->selectedDate()));
  request.attachment = copy.path;
  // The answer arrives later, possibly after the dialog was destroyed; the QPointer is null by
  // then.
  QPointer<machineLogDlg_t> self(this);
  environment.mailAgent->send(request, [self](const mailOutcome_t& outcome) {
    if (self) self->onMailDone(outcome);
  });
}

void machineLogDlg_t::onMailDone(const mailOutcome_t& outcome) {
  // A mail handed over needs no box, since the user goes on in the mail program, and neither does
  // a cancelled one. There is no default branch: a result added to the enum without a case here
  // would end in silence.
  switch (outcome.result) {
    case mailResult_t::handedOver:
    case mailResult_t::cancelled:
      return;
    case mailResult_t::agentMissing:
      showMessage(displayName, L"Cannot load xdg-email, e-mail won't be sent.",
                  MB_OK | MB_ICONERROR);
      return;
    case mailResult_t::noMailProgram:
      showMessage(displayName, L"Can't use xdg-email, e-mail won't be sent.",
                  MB_OK | MB_ICONERROR);
      return;
    case mailResult_t::badAddress:
      showMessage(displayName, L"Please enter a valid e-mail address.", MB_OK | MB_ICONERROR);
      return;
    case mailResult_t::failed:
      showMessage(displayName,
                  L"The e-mail could not be handed to the mail program (xdg-email ended with "
                  L"code " + std::to_wstring(outcome.exitCode) + L").",
                  MB_OK | MB_ICONERROR);
      return;
  }
}
