/*
 * Turns a machine's parameter words into a text file and back, keeps the list of opened parameters
 * as text, and logs value changes. Writer and reader mirror each other: a parameter is its text on
 * one line and its value on the next, while the tool table and the glue profiles stand under
 * headings that the reader looks for. The file functions open a stream and leave the format to the
 * text functions. Text is Windows-1252 with CR LF line ends. Reading changes the target words as
 * it goes and returns the problems found, so an empty result means that everything was there.
 */
#include "parameterFile.h"

#include <array>
#include <cmath>
#include <locale>
#include <sstream>

#include "dateTimeTexts.h"
#include "fileUtilities.h"
#include "longNameFileStream.h"
#include "machineToolTable.h"
#include "parameterMemory.h"
#include "sharedNames.h"
#include "textEncoding.h"
#include "winadds.h"

namespace {

// Written out in full because the streams are opened in binary mode, where the library does not
// translate line ends.
constexpr char lineEnd[] = "\r\n";
constexpr double fileProtocolVersion = 12.21;
constexpr int missingParameterLimit = 25;
// \xB5 is the micro sign in Windows-1252, the encoding narrow() gives to the other texts.
constexpr char toolColumnLine[] =
    "// #   Loc DZ-Pen(\xB5m)  DZ-Table-Up(\xB5m)  Speed  Refill Len + Time   Diameter  Active?  "
    "Sensor?";

std::string narrow(const std::wstring& text) { return qvplatform::cp1252FromWide(text); }
std::wstring wide(const std::string& text) { return qvplatform::wideFromCp1252(text); }

// Text wider than the column is kept whole rather than cut, so no digits are lost.
std::string rightAligned(const std::string& text, size_t width) {
  return text.size() >= width ? text : std::string(width - text.size(), ' ') + text;
}

std::string rightAligned(long long value, size_t width) {
  return rightAligned(std::to_string(value), width);
}

const char* onOff(bool on) { return on ? "ON" : "OFF"; }

// A line without its end, CR LF or LF.
bool readTextLine(std::istream& in, std::string& line) {
  if (!std::getline(in, line)) return false;
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return true;
}

// A file that cannot be opened gives an empty list, the same as a file without text.
std::vector<std::string> readCommentLines(const std::wstring& path) {
  std::vector<std::string> lines;
  longname_ifstream in(path, std::ios_base::in | std::ios_base::binary);
  if (!in.is_open()) return lines;
  std::string line;
  while (readTextLine(in, line))
    if (!line.empty()) lines.push_back(line);
  return lines;
}

// The column order here is the order in which readToolLines extracts the fields; change both
// together.
void writeToolLines(std::ostream& out, const parameterWords_t& block) {
  toolTable_t tools;
  getToolTable(tools, block);
  for (int t = 0; t < toolCount; ++t) {
    const machineToolRecord_t& tool = tools[t];
    out << rightAligned(t, 4) << rightAligned(tool.getLocation(), 5)
        << rightAligned(tool.getDzPen(), 8) << rightAligned(tool.getDzTableUp(), 14)
        << rightAligned(tool.getSpeed(), 10) << rightAligned(tool.getRefillLength(), 13)
        << rightAligned(tool.getRefillTime(), 9) << rightAligned(tool.getDiameter(), 9)
        << rightAligned(onOff(tool.isActive()), 9) << rightAligned(onOff(tool.hasSensor()), 9)
        << lineEnd;
  }
}

// Tool lines after the column line; false (and nothing stored) unless all 12 were read.
int readToolLines(std::istream& in, toolTable_t& tools) {
  int count = 0;
  for (int t = 0; t < toolCount; ++t) {
    int number = 0;
    // Tool numbers must run 0, 1, 2 and so on. The first one out of order ends the reading, and
    // the returned count tells how many lines came before it.
    if (!(in >> number) || number != t) break;
    int location = 0, dzPen = 0, dzTableUp = 0, speed = 0, refillLength = 0, refillTime = 0,
        diameter = 0;
    std::string active, sensor;
    if (!(in >> location >> dzPen >> dzTableUp >> speed >> refillLength >> refillTime >> diameter >>
          active >> sensor))
      break;
    machineToolRecord_t tool;
    tool.setLocation(location);
    tool.setActive(active == "ON");
    tool.setSensor(sensor == "ON");
    tool.setDzPen(dzPen);
    tool.setDzTableUp(dzTableUp);
    tool.setSpeed(speed);
    tool.setRefillLength(refillLength);
    tool.setRefillTime(refillTime);
    tool.setDiameter(diameter);
    tools[t] = tool;
    ++count;
  }
  return count;
}

// Profiles until one fails: pairs of points, ",", the key.
glueProfileList_t readGlueLines(std::istream& in) {
  glueProfileList_t profiles;
  for (;;) {
    glueProfile_t profile;
    for (;;) {
      gluePoint_t point;
      // The "," before the key is no number, so it fails the extraction and ends the points. " 100
      // 5 200 9 , 30" gives (100, 5) and (200, 9) with key 30.
      if (!(in >> point.x) || !(in >> point.y)) break;
      profile.points.push_back(point);
    }
    // The failed extraction left the stream in an error state, in which neither skipping blanks
    // nor peek() would work.
    in.clear();
    // Only a "," is taken, so that a following heading line stays whole.
    in >> std::ws;
    if (in.peek() != ',') break;
    in.get();
    if (!(in >> profile.key)) break;
    profiles.push_back(std::move(profile));
  }
  // Lets the caller go on reading lines after the profile that failed.
  in.clear();
  return profiles;
}

std::ios_base::openmode appendMode() {
  return std::ios_base::out | std::ios_base::app | std::ios_base::binary;
}

// A log that cannot be opened is skipped silently, so logging never stops the caller.
void appendLine(const std::wstring& path, const std::wstring& line) {
  longname_ofstream out(path, appendMode());
  if (!out.is_open()) return;
  out << narrow(line) << lineEnd;
}

}  // namespace

// Takes 10 off the version and rounds to thousandths; the last digit becomes the update number.
// 12.21 gives n = 2210 and "2.21"; 12.213 gives 2213 and "2.21 Update 3".
std::string formatVersion(double version) {
  const int n = static_cast<int>((version - 10) * 1000 + 0.5);
  std::string text = std::to_string(n / 1000) + "." + std::to_string((n / 10) % 100);
  if (n % 10 > 0) text += " Update " + std::to_string(n % 10);
  return text;
}

void writeParametersText(std::ostream& out, const parameterWords_t& block, int machineNumber,
                         bool shortGlueForm, const std::vector<std::string>* commentLines) {
  out << kParametersFileVersionKey << lineEnd << formatVersion(fileProtocolVersion) << lineEnd
      << lineEnd;
  out << kMachineIdKey << lineEnd << machineNumber << lineEnd << lineEnd;
  // A null list leaves out the section with its blank line; an empty list still writes the blank
  // line.
  if (commentLines != nullptr) {
    for (const std::string& line : *commentLines)
      if (!line.empty()) out << "// " << line << lineEnd;
    out << lineEnd;
  }
  // Starts at 1 like the loops of the reader, so word 0 is neither written nor expected. Indices
  // without a table entry are skipped on both sides.
  for (int index = 1; index <= getHighestParamIndex(); ++index) {
    const machineParam_t* param = getParamEntry(index);
    if (param == nullptr) continue;
    out << narrow(param->getText()) << lineEnd << block[index] << lineEnd << lineEnd;
  }
  out << narrow(kToolsParametersHeading) << lineEnd << toolColumnLine << lineEnd;
  writeToolLines(out, block);
  out << lineEnd << narrow(kGlueParametersHeading) << lineEnd;
  glueProfileList_t profiles;
  parseGlueProfiles(block, shortGlueForm, profiles);
  for (const glueProfile_t& profile : profiles) {
    for (const gluePoint_t& point : profile.points) out << ' ' << point.x << ' ' << point.y;
    out << " , " << profile.key << lineEnd;
  }
}

std::string parametersFileText(const parameterWords_t& block, int machineNumber, bool shortGlueForm,
                               const std::wstring& commentFilePath) {
  std::vector<std::string> comments;
  const bool withComments = !commentFilePath.empty() && fileExists(commentFilePath);
  if (withComments) comments = readCommentLines(commentFilePath);
  std::ostringstream out;
  // A global locale with digit grouping would put separators into the numbers, which the reader,
  // also set to the classic locale, could not parse.
  out.imbue(std::locale::classic());
  writeParametersText(out, block, machineNumber, shortGlueForm, withComments ? &comments : nullptr);
  return out.str();
}

bool saveParametersFile(const std::wstring& path, const parameterWords_t& block, int machineNumber,
                        bool shortGlueForm, const std::wstring& commentFilePath) {
  // The whole text is built before the file is truncated, so a comment file at the same path is
  // still read in full.
  const std::string text = parametersFileText(block, machineNumber, shortGlueForm, commentFilePath);
  longname_ofstream out(path, std::ios_base::out | std::ios_base::trunc | std::ios_base::binary);
  if (!out.is_open()) return false;
  out << text;
  // Closing flushes the buffer, so a write error such as a full disk may show only now; fail() has
  // to be asked afterwards.
  out.close();
  return !out.fail();
}

// Lines are matched by their text, so parameters may come in any order, and a repeated one takes
// its last value. A line that matches nothing is passed over. Nothing is rolled back: the target
// keeps what was stored even when problems are returned.
std::wstring readParametersText(std::istream& in, parameterWords_t& target, bool shortGlueForm,
                                glueProfileList_t& glueProfiles, std::wstring* commentSink) {
  in.imbue(std::locale::classic());
  std::array<bool, parameterMemoryWords> found{};
  int toolsRead = 0;
  bool glueRead = false;
  std::string line;
  while (readTextLine(in, line)) {
    // Also passes over the rest of a value's line, since >> stops before the line end.
    if (line.empty()) continue;
    if (line.size() > 3 && line.compare(0, 2, "//") == 0) {
      if (commentSink != nullptr) *commentSink += wide(line.substr(3)) + L"\r\n";
      continue;
    }
    if (line == narrow(kToolsParametersHeading)) {
      std::string columnLine;
      // The column line starts with "//" and would otherwise end up in commentSink.
      readTextLine(in, columnLine);
      toolTable_t tools;
      toolsRead = readToolLines(in, tools);
      // The table is stored whole or not at all; after a broken line the target keeps its former
      // tools.
      if (toolsRead == toolCount)
        setToolTable(tools, target);
      else
        in.clear();
      continue;
    }
    if (line == narrow(kGlueParametersHeading)) {
      glueProfileList_t profiles = readGlueLines(in);
      sortGlueProfiles(profiles);
      encodeGlueProfiles(profiles, target, shortGlueForm);
      // Has to come before the move, which may empty the list. A heading without profiles leaves
      // the flag unset and is reported as missing.
      glueRead = glueRead || !profiles.empty();
      glueProfiles = std::move(profiles);
      continue;
    }
    const std::wstring text = wide(line);
    for (int index = 1; index <= getHighestParamIndex(); ++index) {
      const machineParam_t* param = getParamEntry(index);
      if (param == nullptr || !param->hasText(text)) continue;
      int32_t value = 0;
      // Text that is no number, or one beyond 32 bits, leaves the target word as it was, and the
      // parameter counts as missing.
      if (in >> value) {
        target[index] = value;
        found[index] = true;
      } else {
        in.clear();
      }
      break;
    }
  }

  std::wstring problems;
  int missing = 0;
  for (int index = 1; index <= getHighestParamIndex(); ++index) {
    const machineParam_t* param = getParamEntry(index);
    if (param == nullptr || found[index]) continue;
    // The 26th missing parameter ends the check: the result then holds 25 names and this message,
    // without the tool and glue lines.
    if (++missing > missingParameterLimit)
      return problems + L"Too many parameters are missings. This is not a parameters file.\r\n";
    problems += param->getName() + L"\r\n";
  }
  // With 5 tool lines read this reports 7 missing, although none of the 5 was stored.
  if (toolsRead < toolCount)
    problems += wstringBuilder_t() << (toolCount - toolsRead) << L" tool info's are missing\r\n";
  if (!glueRead) problems += L"Glue profiles are missing\r\n";
  return problems;
}

std::wstring readParametersFile(const std::wstring& path, parameterWords_t& target,
                                bool shortGlueForm, glueProfileList_t& glueProfiles,
                                std::wstring* commentSink) {
  longname_ifstream in(path, std::ios_base::in | std::ios_base::binary);
  // Target and profiles are untouched in this case.
  if (!in.is_open()) return L"Cannot open file";
  return readParametersText(in, target, shortGlueForm, glueProfiles, commentSink);
}

std::string openedParamsText(const parameterWords_t& block) {
  std::ostringstream out;
  out.imbue(std::locale::classic());
  // Runs over the bits of the mask, not the parameter table, so a set bit without an entry still
  // gets a line, with an empty name.
  for (int index = 0; index < openedMaskBytes * 8; ++index) {
    if (!isParamOpened(block, index)) continue;
    const machineParam_t* param = getParamEntry(index);
    out << index << ' ' << (param ? narrow(param->getName()) : std::string()) << lineEnd;
  }
  return out.str();
}

bool writeOpenedParamsFile(const std::wstring& path, const parameterWords_t& block) {
  longname_ofstream out(path, std::ios_base::out | std::ios_base::trunc | std::ios_base::binary);
  if (!out.is_open()) return false;
  out << openedParamsText(block);
  out.close();
  return !out.fail();
}

void readOpenedParamsFile(const std::wstring& path, parameterWords_t& block) {
  longname_ifstream in(path, std::ios_base::in | std::ios_base::binary);
  if (!in.is_open()) {
    // No file means that no parameter is opened; marks already in the block do not survive.
    clearOpenedMask(block);
    return;
  }
  readOpenedParamsText(in, block);
}

void readOpenedParamsText(std::istream& in, parameterWords_t& block) {
  // Cleared first, so that the mask ends up with just the parameters the text lists.
  clearOpenedMask(block);
  in.imbue(std::locale::classic());
  int hint = 0;
  std::string rest;
  while (in >> hint) {
    readTextLine(in, rest);
    // Drops the one blank that openedParamsText puts between index and name.
    const std::string name = rest.empty() ? rest : rest.substr(1);
    const machineParam_t* param = findParamByName(hint, wide(name));
    // The bit set is that of the parameter found, whose index may differ from the number in the
    // file.
    if (param != nullptr) setParamOpened(block, param->getIndex());
  }
}

// Writes each change twice: to the machine's report, where the line names the parameter, and to
// the parameter's own log, where it names the machine.
void logParameterChange(const machineFolders_t& folders, const machineParam_t& param,
                        int32_t oldValue, int32_t newValue) {
  const std::wstring date = formatDate(std::time(nullptr));
  const std::wstring time = currentTimeText();
  appendLine(folders.getMachineReportPath(),
             wstringBuilder_t(date)
                 << L" " << time << L" -> " << L"Value of parameter: " << param.getName()
                 << L", has changed from " << oldValue << L" to " << newValue);
  const std::wstring logPath = folders.getParameterLogPath(param);
  // Appending creates the file, so the heading and two blank lines are written only once, ahead of
  // the first entry.
  if (!fileExists(logPath)) {
    appendLine(logPath, L"Parameter Log: " + param.getName());
    appendLine(logPath, L"");
    appendLine(logPath, L"");
  }
  appendLine(logPath, wstringBuilder_t(L"ID #")
                          << folders.getMachineNumber() << L", " << date << L" " << time << L" -> "
                          << L"Value has changed from " << oldValue << L" to " << newValue);
}
