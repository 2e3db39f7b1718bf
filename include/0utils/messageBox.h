#pragma once
// The guarded message box: one information box at a time, questions always. Programs with
// windows install a presenter that shows a real box; the others log the text.

#include <string>

// Box types: the buttons in the low four bits, then the icon and the default button.
inline constexpr unsigned MB_OK = 0x0;
inline constexpr unsigned MB_OKCANCEL = 0x1;
inline constexpr unsigned MB_ABORTRETRYIGNORE = 0x2;
inline constexpr unsigned MB_YESNOCANCEL = 0x3;
inline constexpr unsigned MB_YESNO = 0x4;
inline constexpr unsigned MB_RETRYCANCEL = 0x5;
inline constexpr unsigned MB_ICONERROR = 0x10;
inline constexpr unsigned MB_ICONQUESTION = 0x20;
inline constexpr unsigned MB_ICONWARNING = 0x30;
inline constexpr unsigned MB_ICONINFORMATION = 0x40;
// The same icons by their other names.
inline constexpr unsigned MB_ICONSTOP = MB_ICONERROR;
inline constexpr unsigned MB_ICONHAND = MB_ICONERROR;
inline constexpr unsigned MB_ICONEXCLAMATION = MB_ICONWARNING;
inline constexpr unsigned MB_ICONASTERISK = MB_ICONINFORMATION;
inline constexpr unsigned MB_DEFBUTTON1 = 0x0;
inline constexpr unsigned MB_DEFBUTTON2 = 0x100;
inline constexpr unsigned MB_DEFBUTTON3 = 0x200;

// Answers.
inline constexpr int IDOK = 1;
inline constexpr int IDCANCEL = 2;
inline constexpr int IDABORT = 3;
inline constexpr int IDRETRY = 4;
inline constexpr int IDIGNORE = 5;
inline constexpr int IDYES = 6;
inline constexpr int IDNO = 7;

// Shows one box and returns the button chosen.
class messagePresenter_t {
 public:
  virtual ~messagePresenter_t() = default;
  virtual int present(const std::wstring& caption, const std::wstring& text, unsigned boxType) = 0;
};

// For programs without a window: the text goes to the system log and to standard error, and
// the answer is the box's default button, since nobody is there to choose another.
class consoleMessagePresenter_t : public messagePresenter_t {
 public:
  int present(const std::wstring& caption, const std::wstring& text, unsigned boxType) override;
};

// The answer of the default button of a box type.
int defaultButtonAnswer(unsigned boxType);

// Null restores the console presenter. The presenter must outlive its installation.
void setMessagePresenter(messagePresenter_t* presenter);

// The caption of the boxes: the program file's name until a program sets another.
std::wstring applicationName();
void setApplicationName(const std::wstring& name);

// An empty text shows the text of the last error. While a box is open, a further box is shown
// only when it asks a question (type bit 4: yes/no, retry/cancel); otherwise it is dropped
// and 0 returned.
int showMessage(const std::wstring& text, unsigned boxType);
// The same box under a caption of its own instead of the application's name.
int showMessage(const std::wstring& caption, const std::wstring& text, unsigned boxType);
