/*
 * Tests the parameters text file, the list of opened parameters and the logs of parameter changes.
 * Blocks with recognisable values are written to scratch folders or string streams and read back,
 * and fixture files supply damaged or unusual input. The reader returns a text that lists what it
 * could not find, empty when nothing is missing, so most tests compare that text and then check
 * which words, tools and glue profiles were taken over and which kept their old values.
 */
#include <gtest/gtest.h>

#include <ctime>
#include <fstream>
#include <regex>
#include <sstream>

#include "dateTimeTexts.h"
#include "glueProfiles.h"
#include "machineToolTable.h"
#include "parameterFile.h"
#include "parameterMemory.h"
#include "testEnvironment.h"
#include "textEncoding.h"
#include "testFiles.h"

namespace {

// A block unlike the defaults: every named word, a full tool table and three glue profiles.
parameterWords_t sampleBlock(bool shortForm) {
  parameterWords_t block = getDefaultsTable();
  // Gives each word a value that tells its index, negative for multiples of 3: word 1 is 1013,
  // word 3 is -3039. The tool table and the glue profiles are encoded afterwards, so this fill
  // cannot overwrite them.
  for (int index = 1; index < 128; ++index) block[index] = (index % 3 == 0 ? -1 : 1) * index * 1013;
  toolTable_t tools{};
  for (int t = 0; t < toolCount; ++t) {
    tools[t].setLocation(t + 1);
    tools[t].setActive(t % 2 == 0);
    tools[t].setSensor(t % 3 == 0);
    tools[t].setDiameter(10 + t);
    tools[t].setSpeed(-100 * t);
    tools[t].setDzPen(1000 + t);
    tools[t].setDzTableUp(60000 + t);
    tools[t].setRefillTime(200 + t);
    tools[t].setRefillLength(t);
  }
  setToolTable(tools, block);
  // The profiles are deliberately not in ascending order, and one has no points; readers are
  // expected to return them sorted.
  encodeGlueProfiles(
      {{90000, {{10000, 2000}, {30000, -4000}}}, {-20000, {}}, {150000, {{70000, 1000}}}}, block,
      shortForm);
  return block;
}

// The named parameters' lines of a file, each with a value of its own, LF line ends.
std::string parameterLines(int leftOutIndex = -1) {
  // The value index + 5000 shows which parameter a word was read from, so word 16 must become
  // 5016. The default -1 matches no index and leaves nothing out.
  std::string text;
  for (int index = 1; index <= getHighestParamIndex(); ++index) {
    const machineParam_t* param = getParamEntry(index);
    if (param == nullptr || index == leftOutIndex) continue;
    text +=
        qvplatform::cp1252FromWide(param->getText()) + "\n" + std::to_string(index + 5000) + "\n\n";
  }
  return text;
}

std::string fixture(const std::string& name) { return qvtest::fileContents(qvtest::dataFile(name)); }

std::wstring readText(const std::string& text, parameterWords_t& target, glueProfileList_t& glue,
                      std::wstring* comments = nullptr) {
  std::istringstream in(text);
  return readParametersText(in, target, true, glue, comments);
}

TEST(formatVersion, givesMajorMinorAndUpdate) {
  // The major number is the whole part less 10, the first two decimals are the minor number
  // without a leading zero, and a non-zero third decimal is the update: 11.011 gives 1, 1 and 1.
  EXPECT_EQ(formatVersion(12.21), "2.21");
  EXPECT_EQ(formatVersion(12.215), "2.21 Update 5");
  EXPECT_EQ(formatVersion(11.011), "1.1 Update 1");
  EXPECT_EQ(formatVersion(12.0), "2.0");
}

TEST(parameterFile, writtenAndReadBackGivesTheSameWordsToolsAndGlue) {
  for (const bool shortForm : {true, false}) {
    SCOPED_TRACE(shortForm ? "short glue form" : "long glue form");
    const parameterWords_t written = sampleBlock(shortForm);
    const std::filesystem::path path = qvtest::makeScratchDir("roundTrip") / "params.txt";
    ASSERT_TRUE(saveParametersFile(qvtest::widePath(path), written, 7, shortForm));

    // Starting from zeros means that a matching non-zero word can only have come from the file.
    parameterWords_t read{};
    glueProfileList_t glue;
    EXPECT_EQ(readParametersFile(qvtest::widePath(path), read, shortForm, glue, nullptr), L"");
    // Only indexes with a parameter entry have lines in the file, so the others cannot be
    // compared.
    for (int index = 1; index < 128; ++index)
      if (getParamEntry(index)) {
        EXPECT_EQ(read[index], written[index]) << index;
      }
    // The fill in sampleBlock gave this word 53 x 1013 = 53,689, so 0 shows that it was not
    // carried through the file.
    EXPECT_EQ(read[53], 0);  // no parameter there
    toolTable_t toolsWritten, toolsRead;
    getToolTable(toolsWritten, written);
    getToolTable(toolsRead, read);
    EXPECT_EQ(toolsRead, toolsWritten);
    const glueProfileList_t sorted = {
        {-20000, {}}, {90000, {{10000, 2000}, {30000, -4000}}}, {150000, {{70000, 1000}}}};
    EXPECT_EQ(glue, sorted);
    // The reader delivers the glue twice, as a list and encoded in the block; both must agree.
    glueProfileList_t fromBlock;
    parseGlueProfiles(read, shortForm, fromBlock);
    EXPECT_EQ(fromBlock, sorted);
  }
}

TEST(parameterFile, textIsNarrowWithCrLfAndAlignedToolColumns) {
  const parameterWords_t block = sampleBlock(true);
  std::ostringstream out;
  writeParametersText(out, block, 7, true, nullptr);
  const std::string text = out.str();
  // Searching backwards from position 0 can match only at the very start, so this checks the head
  // of the file.
  EXPECT_EQ(text.rfind("QVM Parameters File Version\r\n2.21\r\n\r\nQVM Machine ID\r\n7\r\n\r\n"
                       "Lines Starting Speed;Starting speed [V0] for the lines motor movement "
                       "(negative value);speed\r\n1013\r\n\r\n",
                       0),
            0u);
  // The micro sign must be the single byte 0xB5, not a two-byte UTF-8 sequence.
  EXPECT_NE(text.find("\r\nTools Parameters\r\n// #   Loc DZ-Pen(\xB5m)  DZ-Table-Up(\xB5m)  "
                      "Speed  Refill Len + Time   Diameter  Active?  Sensor?\r\n"
                      "   0    1    1000         60000         0            0      200       10"
                      "       ON       ON\r\n"
                      "   1    2    1001         60001      -100            1      201       11"
                      "      OFF      OFF\r\n"),
            std::string::npos);
  // A glue line holds the point pairs, then a comma and the profile's first number. The profile
  // without points still gets its line, with nothing before the comma.
  EXPECT_NE(text.find("  11   12    1011         60011     -1100           11      211       21"
                      "      OFF      OFF\r\n\r\nGlue Parameters\r\n"
                      " 10000 2000 30000 -4000 , 90000\r\n , -20000\r\n 70000 1000 , 150000\r\n"),
            std::string::npos);
  EXPECT_EQ(text.find("Machine ID\r\n9999"), std::string::npos);
  // The first line feed must directly follow the first carriage return; later line ends are
  // covered by the texts compared above.
  EXPECT_EQ(text.find('\n'), text.find("\r\n") + 1);
}

TEST(parameterFile, commentFileLinesAreWrittenAndComeBackThroughTheSink) {
  const std::filesystem::path dir = qvtest::makeScratchDir("comments");
  // Mixed line ends and an empty line: the writer drops the empty line, puts "// " before the
  // others and ends each with CR LF. The temporary stream closes at the end of the statement, so
  // the file is complete before it is used.
  std::ofstream(dir / "comment.txt", std::ios::binary) << "First line\r\n\r\nSecond line\n";
  ASSERT_TRUE(saveParametersFile(qvtest::widePath(dir / "params.txt"), sampleBlock(true), 3, true,
                                 qvtest::widePath(dir / "comment.txt")));
  EXPECT_NE(qvtest::fileContents(dir / "params.txt")
                .find("QVM Machine ID\r\n3\r\n\r\n// First line\r\n// Second line\r\n\r\nLines"),
            std::string::npos);
  parameterWords_t read{};
  glueProfileList_t glue;
  std::wstring comments;
  EXPECT_EQ(readParametersFile(qvtest::widePath(dir / "params.txt"), read, true, glue, &comments), L"");
  EXPECT_EQ(comments, L"First line\r\nSecond line\r\n");
}

TEST(parameterFile, onlyLongerDoubleSlashLinesAreComments) {
  parameterWords_t block{};
  glueProfileList_t glue;
  std::wstring comments;
  // The returned list of missing items is ignored here, since only the collected comments matter.
  readText(fixture("params_comment_lines.txt"), block, glue, &comments);
  EXPECT_EQ(comments, L"Machine moved to lab 2\r\nb\r\n");
}

TEST(parameterFile, fileThatCannotBeOpenedLeavesTheTargetAlone) {
  parameterWords_t block = getDefaultsTable();
  // One profile is put in beforehand to show that a failed open does not clear the list, whereas a
  // read that finds an empty glue section does.
  glueProfileList_t glue = {{1, {}}};
  EXPECT_EQ(readParametersFile(L"/nonexistent/folder/params.txt", block, true, glue, nullptr),
            L"Cannot open file");
  EXPECT_EQ(block, getDefaultsTable());
  EXPECT_EQ(glue.size(), 1u);
}

TEST(parameterFile, toolSectionWithToolsZeroToFiveKeepsTheOldTable) {
  parameterWords_t block = sampleBlock(true);
  const parameterWords_t before = block;
  glueProfileList_t glue;
  // Six of twelve tools are not enough: the tool table is replaced as a whole or not at all. The
  // named words and the glue profiles of the same file are still taken over.
  EXPECT_EQ(readText(parameterLines() + fixture("params_tools_0_to_5_only.txt"), block, glue),
            L"6 tool info's are missing\r\n");
  toolTable_t toolsBefore, toolsAfter;
  getToolTable(toolsBefore, before);
  getToolTable(toolsAfter, block);
  EXPECT_EQ(toolsAfter, toolsBefore);
  EXPECT_EQ(block[16], 16 + 5000);
  const glueProfileList_t expected = {{30000, {{10000, 1000}, {20000, 2000}}}};
  EXPECT_EQ(glue, expected);
}

TEST(parameterFile, toolNumbersOutOfOrderEndTheToolSection) {
  parameterWords_t block{};
  glueProfileList_t glue;
  // Ten missing out of twelve means that two tool rows were accepted before the numbering broke.
  EXPECT_EQ(
      readText(parameterLines() + fixture("params_tool_numbers_out_of_order.txt"), block, glue),
      L"10 tool info's are missing\r\n");
}

TEST(parameterFile, glueSectionWithoutProfilesIsReported) {
  parameterWords_t block{};
  // The old profile must be gone after the read, although the section is reported as missing.
  glueProfileList_t glue = {{5, {}}};
  EXPECT_EQ(readText(parameterLines() + fixture("params_glue_section_empty.txt"), block, glue),
            L"Glue profiles are missing\r\n");
  EXPECT_TRUE(glue.empty());
  toolTable_t tools;
  getToolTable(tools, block);
  EXPECT_EQ(tools[11].getDzPen(), 100);
  EXPECT_EQ(tools[11].getSpeed(), -50);
}

TEST(parameterFile, descriptionOneCharacterOffIsNotRecognised) {
  parameterWords_t block{};
  block[16] = 116;
  glueProfileList_t glue;
  // Parameter 16 is left out of the generated lines, so only the fixture could supply it. It is
  // reported by name and keeps its old 116, while its neighbour 17 is read as usual.
  EXPECT_EQ(
      readText(parameterLines(16) + fixture("params_description_one_char_off.txt"), block, glue),
      L"Z Move Speed\r\n");
  EXPECT_EQ(block[16], 116);
  EXPECT_EQ(block[17], 17 + 5000);
}

TEST(parameterFile, textOfAnotherKindIsNotAParametersFile) {
  parameterWords_t block{};
  glueProfileList_t glue;
  std::wstring expected;
  int listed = 0;
  // The reader names the first 25 missing parameters in index order and then gives up, so no
  // message about tools or glue follows. Indexes without an entry do not count towards the 25.
  for (int index = 1; listed < 25; ++index) {
    if (!getParamEntry(index)) continue;
    expected += getParamEntry(index)->getName() + L"\r\n";
    ++listed;
  }
  expected += L"Too many parameters are missings. This is not a parameters file.\r\n";
  EXPECT_EQ(readText(fixture("params_not_a_parameters_file.txt"), block, glue), expected);
}

TEST(parameterFile, noToolAndNoGlueSectionsAreBothReported) {
  parameterWords_t block{};
  glueProfileList_t glue;
  // With every named parameter present, only the two section messages remain, tools before glue.
  EXPECT_EQ(readText(parameterLines(), block, glue),
            L"12 tool info's are missing\r\nGlue profiles are missing\r\n");
}

TEST(openedParams, maskIsWrittenByIndexAndReadBackByName) {
  const std::filesystem::path path = qvtest::makeScratchDir("opened") / "OpenedParams.txt";
  parameterWords_t block{};
  // The parameters are marked out of order to show that the file lists them by index.
  setParamOpened(block, 127);
  setParamOpened(block, 1);
  setParamOpened(block, 16);
  ASSERT_TRUE(writeOpenedParamsFile(qvtest::widePath(path), block));
  EXPECT_EQ(qvtest::fileContents(path),
            "1 Lines Starting Speed\r\n16 Z Move Speed\r\n127 Re-Check Height Pause Time\r\n");

  // Wrong hints still find the parameter by name; an unknown name is skipped; a line that
  // does not start with a number ends the list.
  std::ofstream(path, std::ios::binary)
      << "5 Z Move Speed\r\n3 No Such Parameter\r\n999 Delay Before Cut\nend\n1 Lines Starting "
         "Speed\n";
  parameterWords_t read{};
  // Marked before the read and not in the file: the loop below expects it cleared, so the file
  // replaces the old marks instead of adding to them. Index 1 must stay unmarked too, as its line
  // comes after "end".
  setParamOpened(read, 2);
  readOpenedParamsFile(qvtest::widePath(path), read);
  for (int index = 0; index < 128; ++index)
    EXPECT_EQ(isParamOpened(read, index), index == 16 || index == 125) << index;
}

TEST(parameterChangeLogs, appendToMachineReportAndParameterLog) {
  const std::filesystem::path base = qvtest::makeScratchDir("logs");
  const machineFolders_t folders(qvtest::widePath(base), 7);
  // The folders are created before logging, as both logs are written below them.
  folders.createMachineFolders();
  const machineParam_t& zMoveSpeed = *getParamEntry(16);
  // The times before and after enclose both log calls, so a run across midnight may show either
  // date and still pass.
  const std::time_t before = std::time(nullptr);
  logParameterChange(folders, zMoveSpeed, 116, 120);
  logParameterChange(folders, zMoveSpeed, 120, -3);
  const std::time_t after = std::time(nullptr);
  // Each line starts with the date text and the time as hours, minutes and seconds.
  const auto isToday = [&](const std::string& date) {
    return date == qvplatform::cp1252FromWide(formatDate(before)) ||
           date == qvplatform::cp1252FromWide(formatDate(after));
  };

  const std::string report = qvtest::fileContents(base / "7" / "MachineReport.log");
  const size_t first = report.find(
      " -> Value of parameter: Z Move Speed, has changed from 116 "
      "to 120\r\n");
  ASSERT_NE(first, std::string::npos);
  EXPECT_NE(report.find(" -> Value of parameter: Z Move Speed, has changed from 120 to -3\r\n"),
            std::string::npos);

  // The match refers to the searched string by iterators, so that string has to be a named
  // variable that outlives it, as report and log do.
  std::smatch line;
  ASSERT_TRUE(
      std::regex_search(report, line,
                        std::regex("^(.+) [0-9]{2}:[0-9]{2}:[0-9]{2} -> Value of parameter: "
                                   "Z Move Speed, has changed from 116 to 120\r\n")));
  EXPECT_TRUE(isToday(line[1].str())) << line[1].str();

  const std::string log = qvtest::fileContents(base / "Parameters Log" / "Z Move Speed.LOG");
  // The parameter log is shared between machines by its layout: each entry begins with the
  // machine's ID, which the report in the machine's own folder does not repeat.
  ASSERT_TRUE(std::regex_search(log, line,
                                std::regex("\r\nID #7, (.+) [0-9]{2}:[0-9]{2}:[0-9]{2} -> Value "
                                           "has changed from 116 to 120\r\n")));
  EXPECT_TRUE(isToday(line[1].str())) << line[1].str();
  ASSERT_EQ(log.rfind("Parameter Log: Z Move Speed\r\n\r\n\r\nID #7, ", 0), 0u);
  // The second entry must follow the first directly, without an empty line.
  EXPECT_NE(log.find(" -> Value has changed from 116 to 120\r\nID #7, "), std::string::npos);
  // Searching from position 1 skips the heading at the start, so a hit would mean that the second
  // change had written it again.
  EXPECT_EQ(log.find("Parameter Log", 1), std::string::npos);
  const std::string lastChange = " -> Value has changed from 120 to -3\r\n";
  // Comparing the tail shows that the newer change was appended at the end.
  EXPECT_EQ(log.substr(log.size() - lastChange.size()), lastChange);
}

}  // namespace
