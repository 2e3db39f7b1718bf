/*
 * Loads a shared library, asks it for the prefix of its resources and reads the string table found
 * there once. Strings are then served from the map, while pictures are read at each call from a
 * path made of prefix, kind and number. Before a successful load, and after free, lookups give
 * empty values or the arrow cursor.
 */
#include "resourceLibrary.h"

#include <QFile>
#include <QFileInfo>

#include "sharedNames.h"

namespace {

// Every resource library exports it: where its resources lie in Qt's resource tree.
const char* const prefixSymbol = "qvResourcePrefix";

// A single pass from the left consumes each backslash with its partner, so two backslashes and an
// n give one backslash and an n, not a line break. A lone backslash at the end is kept.
QString unescaped(const QString& text) {
  QString out;
  for (qsizetype i = 0; i < text.size(); ++i) {
    if (text[i] != QLatin1Char('\\') || i + 1 == text.size()) {
      out += text[i];
      continue;
    }
    const QChar next = text[++i];
    out += next == QLatin1Char('n') ? QChar(QLatin1Char('\n'))
           : next == QLatin1Char('t') ? QChar(QLatin1Char('\t'))
                                      : next;
  }
  return out;
}

}  // namespace

std::map<int, std::wstring> parseStringTable(const QString& text) {
  std::map<int, std::wstring> table;
  for (const QString& line : text.split(QLatin1Char('\n'))) {
    const qsizetype blank = line.indexOf(QLatin1Char(' '));
    // The blank is at 0 when nothing stands before it and -1 when there is none; neither line can
    // hold a number and a text.
    if (blank <= 0) continue;
    bool isNumber = false;
    const int number = line.left(blank).toInt(&isNumber);
    if (!isNumber) continue;
    QString value = line.mid(blank + 1);
    // Splitting at line feeds leaves the carriage return of a CRLF line on the value.
    if (value.endsWith(QLatin1Char('\r'))) value.chop(1);
    table[number] = unescaped(value).toStdWString();
  }
  return table;
}

bool resourceLibrary_t::load(const std::wstring& path) {
  // The former library goes first, so a failed load leaves none of its strings behind.
  free();
  if (!QFileInfo(QString::fromStdWString(path)).isAbsolute()) return false;
  if (library.load(path) == nullptr) return false;
  using prefixFunction_t = const char* (*)();
  const auto prefixOf = reinterpret_cast<prefixFunction_t>(library.getProc(prefixSymbol));
  if (prefixOf == nullptr) {
    library.free();
    return false;
  }
  prefix = QString::fromUtf8(prefixOf());
  QFile table(prefix + QStringLiteral("/strings.txt"));
  // A library without a string table still loads; loadString then gives empty strings.
  if (table.open(QIODevice::ReadOnly)) strings = parseStringTable(QString::fromUtf8(table.readAll()));
  return true;
}

void resourceLibrary_t::free() {
  strings.clear();
  prefix.clear();
  library.free();
}

std::wstring resourceLibrary_t::loadString(int number) const {
  const auto it = strings.find(number);
  return it != strings.end() ? it->second : std::wstring();
}

QString resourceLibrary_t::resourcePath(const char* kind, int number) const {
  return prefix + QLatin1Char('/') + QLatin1String(kind) + QLatin1Char('/') +
         QString::number(number) + QStringLiteral(".png");
}

QPixmap resourceLibrary_t::loadBitmap(int number) const {
  if (!isLoaded()) return QPixmap();
  return QPixmap(resourcePath("bitmaps", number));
}

QIcon resourceLibrary_t::loadIcon(int number) const {
  if (!isLoaded()) return QIcon();
  const QString path = resourcePath("icons", number);
  // An icon made from a file name is not null even when the file does not exist, so the file is
  // looked for first.
  return QFile::exists(path) ? QIcon(path) : QIcon();
}

QCursor resourceLibrary_t::loadCursor(int number) const {
  if (!isLoaded()) return QCursor(Qt::ArrowCursor);
  const QPixmap picture(resourcePath("cursors", number));
  if (picture.isNull()) return QCursor(Qt::ArrowCursor);
  // The hot spot, "x y", in cursors/<number>.hotspot beside the picture; the centre without.
  int x = -1, y = -1;
  QFile hotSpot(prefix + QStringLiteral("/cursors/") + QString::number(number) +
                QStringLiteral(".hotspot"));
  if (hotSpot.open(QIODevice::ReadOnly)) {
    // simplified() drops a final line end and joins runs of blanks, so "4  7" gives x 4 and y 7.
    // With any other number of parts, x and y stay -1, which QCursor takes as the centre.
    const QStringList parts = QString::fromUtf8(hotSpot.readAll()).simplified().split(' ');
    if (parts.size() == 2) {
      x = parts[0].toInt();
      y = parts[1].toInt();
    }
  }
  return QCursor(picture, x, y);
}

std::wstring resourceLibrary_t::inProgramFolder(const std::wstring& fileName) {
  return getProgramFolder() + L"/" + fileName;
}
