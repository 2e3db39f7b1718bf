#pragma once
// The choosers of files, folders and colours behind one interface, so that tests answer in
// place of a user. The real one shows Qt's own (non-native) dialogs.

#include <QColor>
#include <QFileDialog>
#include <QStringList>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>
#include <string>

// What a file chooser is asked for.
struct fileRequest_t {
  bool open = true;                 // open, else save
  std::wstring defaultExtension;    // added to a name typed without one ("qvm", no dot)
  std::wstring fileName;            // the proposed name or path
  // "Name|*.a;*.b|Other|*.c||": pairs of a shown name and patterns; patterns match any
  // letter case.
  std::wstring filter;
  std::wstring title;               // also the OK button's text when not empty
  std::wstring folder;              // where the chooser starts; the proposed name's folder
  bool mustExist = true;            // the file (and its folder) must exist
  // The system's choosers offered a read-only check box that this hid; Qt's has none.
  bool hideReadOnly = true;
  bool overwritePrompt = false;     // asks before a save chooses an existing file
  // The file a save writes for the path chosen, where that is not always the path itself; the
  // chooser gives it, and asks about it, not about the name typed, before it is replaced.
  std::function<std::wstring(const std::wstring&)> writtenFile;
};

// The system's file dialog flags that a request takes from callers that pass them.
inline constexpr unsigned OFN_OVERWRITEPROMPT = 0x2;
inline constexpr unsigned OFN_HIDEREADONLY = 0x4;
inline constexpr unsigned OFN_PATHMUSTEXIST = 0x800;
inline constexpr unsigned OFN_FILEMUSTEXIST = 0x1000;
// A request of those flags: must-exist from OFN_FILEMUSTEXIST, hide-read-only and the
// overwrite prompt from theirs; a path that must exist is what Qt's chooser asks anyway.
fileRequest_t fileRequestFromFlags(bool open, unsigned flags);

// The filter text as Qt name filters: "QVM Files (*.qvm) (*.[qQ][vV][mM])".
QStringList nameFiltersFromText(const std::wstring& filter);

class chooser_t {
 public:
  virtual ~chooser_t() = default;
  // The chosen path; nothing when cancelled.
  virtual std::optional<std::wstring> chooseFile(QWidget* owner, const fileRequest_t& request) = 0;
  // The chosen folder; empty when cancelled.
  virtual std::wstring chooseFolder(QWidget* owner, const std::wstring& title) = 0;
  // The chosen colour; nothing when cancelled.
  virtual std::optional<QColor> chooseColor(QWidget* owner, const QColor& initial) = 0;
};

class qtChooser_t : public chooser_t {
 public:
  std::optional<std::wstring> chooseFile(QWidget* owner, const fileRequest_t& request) override;
  std::wstring chooseFolder(QWidget* owner, const std::wstring& title) override;
  std::optional<QColor> chooseColor(QWidget* owner, const QColor& initial) override;

  // The file dialog that chooseFile runs, set up from the request but not shown; dialogs
  // with more controls (a preview) start from it.
  static std::unique_ptr<QFileDialog> buildFileDialog(QWidget* owner,
                                                      const fileRequest_t& request);
};

// The chooser the helpers use: the real one until a program or a test installs another.
chooser_t& activeChooser();
// Null restores the real one. The chooser must outlive its installation.
void setChooser(chooser_t* chooser);
