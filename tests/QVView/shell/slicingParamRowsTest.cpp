/*
 * Checks the rows through which slicing parameters are shown and edited as text.
 * makeSlicingParamRows binds its rows to the config it is given, so a test writes through a row
 * and then reads the config's field, the row's own text or the text the config writes for its
 * file. Rows are addressed by index in one fixed order of 31, so adding or moving a row means
 * updating the tables here.
 */
#include <gtest/gtest.h>

#include <cwchar>
#include <set>
#include <sstream>
#include <utility>

#include "slicingParamRows.h"
#include "workbenchStrings.h"

namespace {

// Leading blanks are skipped and the longest numeric prefix counts; text without one gives 0. The
// integer reading stops at a point or an exponent, so "1e3" is 1000 as a double but 1 as an int.
TEST(SlicingParamRows, NumbersReadAsAWideStreamReadsThem) {
  struct caseRow {
    const wchar_t* text;
    double asDouble;
    int asInt;
  };
  const caseRow cases[] = {
      {L"2.5", 2.5, 2},       {L"2.5abc", 2.5, 2}, {L"abc", 0, 0},     {L"", 0, 0},
      {L"   7", 7, 7},        {L"-3.25", -3.25, -3}, {L"1e3", 1000, 1}, {L"12 34", 12, 12},
      {L"x12", 0, 0},
  };
  for (const caseRow& c : cases) {
    EXPECT_DOUBLE_EQ(wstringToDouble(c.text), c.asDouble) << std::string(c.text, c.text + wcslen(c.text));
    EXPECT_EQ(wstringToInt(c.text), c.asInt) << std::string(c.text, c.text + wcslen(c.text));
  }
}

// The value and the unit are joined by a blank even when the unit is empty, which is why "0.06 "
// and "Yes " end in one.
TEST(SlicingParamRows, ShowLabelValueAndUnitWithTheBlankAlsoWithoutUnit) {
  qvSlicingConfig_t config;
  const auto rows = makeSlicingParamRows(config);
  const stringLoader_t strings = qvtest::workbenchStrings();
  // Fatal on purpose: the table below indexes rows up to 30.
  ASSERT_EQ(rows.size(), 31u);
  struct caseRow {
    size_t row;
    const wchar_t* name;
    const wchar_t* column;
  };
  const caseRow cases[] = {
      {0, L"Distance To Strip", L"5 mm"},
      {1, L"Upper Strip", L"17 mm"},
      {4, L"Z-Fold Area Ratio", L"0.06 "},
      {6, L"Maximum Z-Fold Area", L"100 mm^2"},
      {11, L"Fix Data", L"1e-06 mm"},
      {14, L"Use Taalat Taninim", L"Yes "},
      {19, L"Full Primer Every", L"1 layers"},
      {23, L"Use Up-Down Division", L"No "},
      {27, L"# Cache Layers", L"3 layers"},
      {30, L"New AG Algorithm", L"No "},
  };
  for (const caseRow& c : cases) {
    EXPECT_EQ(rows[c.row]->getName(strings), c.name) << c.row;
    EXPECT_EQ(rows[c.row]->valueColumnText(strings), c.column) << c.row;
  }
  // A set drops duplicates, so 31 entries prove that no two rows share a label.
  std::set<std::wstring> names;
  for (const auto& row : rows) names.insert(row->getName(strings));
  EXPECT_EQ(names.size(), 31u);
  EXPECT_EQ(names.count(L""), 0u);
}

// The kind of row decides how much of the text counts: "2.5mm" gives 2.5 in a row of doubles and 2
// in a row of integers. Unreadable text stores 0 instead of keeping the old value.
TEST(SlicingParamRows, TypedTextsParseByTheRowsKind) {
  qvSlicingConfig_t config;
  const auto rows = makeSlicingParamRows(config);
  rows[0]->setValueText(L"2.5mm");
  EXPECT_EQ(config.distanceToStrip.value, 2.5);
  rows[19]->setValueText(L"2.5mm");
  EXPECT_EQ(config.tolerances.value.fullPrimerEvery, 2);
  rows[27]->setValueText(L"lots");
  EXPECT_EQ(config.cachedLayers.value, 0);
  // Typing never changes a yes/no row.
  rows[14]->setValueText(L"0");
  // The default is Yes, so a parsed "0" would have shown up here as false.
  EXPECT_TRUE(config.tolerances.value.useTaalatTaninim);
  // Six significant digits, as the stream shows them.
  rows[2]->setValueText(L"1234567.8");
  EXPECT_EQ(rows[2]->getValueText(qvtest::workbenchStrings()), L"1.23457e+06");
}

// The value lines of a configuration's file, split into their blank-separated fields.
std::vector<std::pair<std::string, std::vector<std::string>>> slicingRowsFileFields(const qvSlicingConfig_t& config) {
  // The text holds two leading lines, then pairs of a key line and a value line.
  std::istringstream in(config.text());
  std::vector<std::pair<std::string, std::vector<std::string>>> entries;
  std::string line, key;
  std::getline(in, line);  // type
  std::getline(in, line);
  while (std::getline(in, key)) {
    // getline splits at the newline only, so a carriage return would stay in the key. The value
    // line needs no such step, because >> treats it as a blank.
    if (!key.empty() && key.back() == '\r') key.pop_back();
    if (key.empty()) continue;
    std::getline(in, line);
    std::istringstream fields(line);
    std::vector<std::string> words;
    for (std::string word; fields >> word;) words.push_back(word);
    entries.emplace_back(key, words);
  }
  return entries;
}

// Edits one row at a time and compares the written text with that of an untouched config. Exactly
// one field may differ, which catches both a row bound to the wrong value and one that changes a
// neighbour too. List order is not file order: index 14 edits field 20, between fields 7 and 8.
TEST(SlicingParamRows, EachRowEditsItsOwnValueOfTheFile) {
  // (key, 1-based field of the value line) that each row edits, in list order.
  const std::pair<const char*, int> expected[31] = {
      {"Distance To Strip", 1}, {"Strip Upper", 1}, {"Strip Middle", 1}, {"Strip Lower", 1},
      {"Z-Fold Ratio", 1},      {"Z-Fold Min", 1},  {"Z-Fold Max", 1},   {"Tolerances", 1},
      {"Tolerances", 2},        {"Tolerances", 3},  {"Tolerances", 4},   {"Tolerances", 5},
      {"Tolerances", 6},        {"Tolerances", 7},  {"Tolerances", 20},  {"Tolerances", 8},
      {"Tolerances", 9},        {"Tolerances", 10}, {"Tolerances", 11},  {"Tolerances", 14},
      {"Tolerances", 12},       {"Tolerances", 15}, {"Tolerances", 13},  {"Tolerances", 16},
      {"Tolerances", 18},       {"Tolerances", 17}, {"Tolerances", 19},
      {"Dynamic-Height Num Cached Layers", 1},      {"Additional Cuts First", 1},
      {"Pseudo Draft", 1},      {"New AG Algorithm", 1},
  };
  const auto before = slicingRowsFileFields(qvSlicingConfig_t());
  for (size_t i = 0; i < 31; ++i) {
    // A fresh config for each row keeps earlier edits out of the comparison.
    qvSlicingConfig_t config;
    auto rows = makeSlicingParamRows(config);
    // Yes/no rows ignore typed text, so they are toggled. For the others, 77 has to differ from
    // the default, or no change would be seen.
    if (auto* yesNo = dynamic_cast<boolSlicingParam_t*>(rows[i].get()))
      yesNo->toggle();
    else
      rows[i]->setValueText(L"77");
    const auto after = slicingRowsFileFields(config);
    ASSERT_EQ(after.size(), before.size());
    std::vector<std::pair<std::string, int>> changed;
    for (size_t e = 0; e < after.size(); ++e)
      for (size_t f = 0; f < after[e].second.size(); ++f)
        if (after[e].second[f] != before[e].second[f]) changed.emplace_back(after[e].first, int(f) + 1);
    ASSERT_EQ(changed.size(), 1u) << "row " << i + 1;
    EXPECT_EQ(changed[0].first, expected[i].first) << "row " << i + 1;
    EXPECT_EQ(changed[0].second, expected[i].second) << "row " << i + 1;
  }
}

}  // namespace
