#pragma once
// A program's resource library: a shared library in the program folder that carries the
// numbered strings, bitmaps, icons and cursors of the program's windows.

#include <QCursor>
#include <QIcon>
#include <QPixmap>
#include <QString>
#include <map>
#include <string>

#include "dynamicLibrary.h"

class resourceLibrary_t {
 public:
  resourceLibrary_t() = default;
  explicit resourceLibrary_t(const std::wstring& path) { load(path); }

  // Loads the library by its absolute path (a bare name would be searched for elsewhere);
  // false, and nothing loaded, when it is no resource library.
  bool load(const std::wstring& path);
  void free();
  bool isLoaded() const { return library.isLoaded(); }

  // "" when the number is missing or nothing is loaded.
  std::wstring loadString(int number) const;
  // Null pictures when missing.
  QPixmap loadBitmap(int number) const;
  QIcon loadIcon(int number) const;
  // The arrow when missing.
  QCursor loadCursor(int number) const;

  // The program folder (`getProgramFolder`, the one every program uses) + "/" + the file name.
  static std::wstring inProgramFolder(const std::wstring& fileName);

 private:
  QString resourcePath(const char* kind, int number) const;

  qvplatform::dynamicLibrary_t library;
  QString prefix;
  std::map<int, std::wstring> strings;
};

// The string table's text: "<number> <text>" a line, "\n", "\t" and "\\" escaped; other
// lines (comments, blanks) are skipped.
std::map<int, std::wstring> parseStringTable(const QString& text);
