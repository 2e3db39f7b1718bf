#pragma once
// Opening a file or folder with the user's program for its type (xdg-open), answered later
// on the GUI thread with the system's result codes.

#include <QObject>
#include <functional>
#include <string>

// Results: above 32 the open succeeded; 31 no program opens that type; 2 anything else.
inline constexpr int shellOpenDone = 42;
inline constexpr int shellOpenNoProgram = 31;
inline constexpr int shellOpenFailed = 2;

using shellOpenResult_t = std::function<void(int result)>;

class shellOpener_t {
 public:
  virtual ~shellOpener_t() = default;
  // Returns at once; done runs later on the GUI thread. maximised is the wish of the
  // caller's system for the new window; the opened program decides itself here.
  virtual void open(const std::wstring& target, const std::wstring& folder, bool maximised,
                    shellOpenResult_t done) = 0;
};

// xdg-open with the target as its one argument, started in the folder. Its exit code 0 is
// done, 3 or 4 (no program for the type, or it failed to start one) no program, others
// failed; still running after three seconds (it waits for some programs) counts as done.
class xdgShellOpener_t : public shellOpener_t {
 public:
  static constexpr int patienceMs = 3000;
  void open(const std::wstring& target, const std::wstring& folder, bool maximised,
            shellOpenResult_t done) override;
  // The result of an exit code.
  static int resultOfExit(int exitCode);
};

// Through the installed opener (xdgShellOpener_t until another is installed).
void shellOpen(const std::wstring& target, const std::wstring& folder, bool maximised,
               shellOpenResult_t done);
// Null restores xdg-open. The opener must outlive its installation.
void setShellOpener(shellOpener_t* opener);
