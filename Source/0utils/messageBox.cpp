/*
 * Shows messages through a replaceable presenter and returns the button that answers them.
 * showMessage() fills in a missing caption or text, looks at the number of open boxes and calls
 * the current presenter. The default one writes to the system log and stderr and answers at once
 * with the box's default button. The presenter and the count are atomics, and the application name
 * has its own mutex.
 */
#include "messageBox.h"

#include <syslog.h>

#include <atomic>
#include <cstdio>
#include <mutex>

#include "systemInfo.h"
#include "textEncoding.h"
#include "userFolders.h"

namespace {

consoleMessagePresenter_t g_consolePresenter;
std::atomic<messagePresenter_t*> g_presenter{&g_consolePresenter};
std::atomic<int> g_openBoxes{0};

std::mutex g_nameLock;
// Call it only with g_nameLock held, since it hands out a reference. The program's base name is
// filled in at first use.
std::wstring& nameSlot() {
  static std::wstring name = qvplatform::programBaseName();
  return name;
}

// The question boxes that are shown even while another box is open.
constexpr unsigned kQuestionBit = 0x4;

}  // namespace

// The low four bits pick the row of buttons and bits 8 to 11 the default one: 0x104 gives row 4,
// index 1, so IDNO. Short rows repeat their last button, an index above 2 falls back to the first,
// and an unknown row answers IDCANCEL.
int defaultButtonAnswer(unsigned boxType) {
  static const int buttons[][3] = {
      {IDOK, IDOK, IDOK},      {IDOK, IDCANCEL, IDCANCEL}, {IDABORT, IDRETRY, IDIGNORE},
      {IDYES, IDNO, IDCANCEL}, {IDYES, IDNO, IDNO},        {IDRETRY, IDCANCEL, IDCANCEL},
  };
  const unsigned kind = boxType & 0xF;
  if (kind >= sizeof buttons / sizeof buttons[0]) return IDCANCEL;
  const unsigned index = (boxType >> 8) & 0xF;
  return buttons[kind][index < 3 ? index : 0];
}

int consoleMessagePresenter_t::present(const std::wstring& caption, const std::wstring& text,
                                       unsigned boxType) {
  const std::string line = qvplatform::utf8FromWide(caption + L": " + text);
  const int priority = (boxType & 0xF0) == MB_ICONERROR     ? LOG_ERR
                       : (boxType & 0xF0) == MB_ICONWARNING ? LOG_WARNING
                                                            : LOG_NOTICE;
  // The fixed format keeps percent signs in the message from being read as conversions.
  syslog(LOG_USER | priority, "%s", line.c_str());
  std::fprintf(stderr, "%s\n", line.c_str());
  return defaultButtonAnswer(boxType);
}

// Null brings back the console presenter. Only the pointer is kept, so the presenter must outlive
// its use.
void setMessagePresenter(messagePresenter_t* presenter) {
  g_presenter = presenter != nullptr ? presenter : &g_consolePresenter;
}

std::wstring applicationName() {
  std::lock_guard<std::mutex> guard(g_nameLock);
  return nameSlot();
}

void setApplicationName(const std::wstring& name) {
  std::lock_guard<std::mutex> guard(g_nameLock);
  nameSlot() = name;
}

int showMessage(const std::wstring& text, unsigned boxType) {
  return showMessage(applicationName(), text, boxType);
}

int showMessage(const std::wstring& caption, const std::wstring& text, unsigned boxType) {
  // An empty text stands for the last system error.
  const std::wstring shown = text.empty() ? getLastErrorText() : text;
  // While a box is open, a message without the question bit isn't shown and is answered with 0.
  if (g_openBoxes.load() != 0 && (boxType & kQuestionBit) == 0) return 0;
  ++g_openBoxes;
  const int answer = g_presenter.load()->present(caption, shown, boxType);
  --g_openBoxes;
  return answer;
}
