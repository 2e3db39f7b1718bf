/*
 * Checks how a slicing configuration is written as text, read back, saved to a file and judged fit
 * for a build. The text is a type line and an empty line, then entries of a key line, a value line
 * and an empty line, with CR LF ends. Many tests start from changedConfig, whose settings differ
 * from the defaults, load a text through loadText and compare the whole written text, so that a
 * setting wrongly touched or missed shows up. The strip margin is checked apart from the text,
 * because it is worked out from the upper strip and the distance to the strip when a load
 * completes. The last tests cover buildProblem and the layout of the tools list.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <iterator>
#include <limits>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "slicingConfig.h"
#include "testEnvironment.h"
#include "textEncoding.h"
#include "testFiles.h"

namespace {

std::string defaultText() { return qvtest::fileContents(qvtest::dataFile("slicingConfigDefault.slccfg")); }

std::string withLf(std::string text) {
  std::string out;
  for (char c : text)
    if (c != '\r') out += c;
  return out;
}

void loadText(qvSlicingConfig_t& config, const std::string& text) {
  std::istringstream in(text);
  config.readFrom(in);
}

// Every setting changed, so that a read that did not happen shows.
qvSlicingConfig_t changedConfig() {
  qvSlicingConfig_t c;
  c.materials.value = {{}, {}};
  c.materials.value[0].name = L"Fine";
  c.materials.value[0].thickness = 0.1;
  c.materials.value[1].name = L"Coarse";
  c.materials.value[1].thickness = 0.25;
  c.tools.value.physicalTools = {{L"Only", 7}};
  c.tools.value.physicalTools[0].radius = 0.2;
  c.tools.value.logicalTools = {{L"Pen", 0.7, 7, 0.3}};
  c.tools.value.logicalTools[0].allowDoubleAg = true;
  c.tools.value.logicalTools[0].spareFlag = true;
  auto& t = c.tolerances.value;
  t.areaTolerance = 0.5;
  t.fullPrimerEvery = 4;
  t.stripPrimerEvery = 3;
  t.useUpDownDivision = true;
  t.useTaalatTaninim = false;
  t.darkAllIgnoreDistance = 1.25;
  c.distanceToStrip.value = 2;
  c.stripLower.value = 11;
  c.stripMiddle.value = 12;
  c.stripUpper.value = 13;
  c.zFoldRatio.value = 0.5;
  c.zFoldMin.value = 1;
  c.zFoldMax.value = 50;
  c.cachedLayers.value = 9;
  c.additionalCutsFirst.value = false;
  c.pseudoDraft.value = true;
  c.newAgAlgorithm.value = true;
  // Setting the strips directly leaves the margin as it was, so it is worked out here: 13 + 2 =
  // 15.
  c.recomputeStripMargin();
  return c;
}

// key -> value line of a written configuration.
std::map<std::string, std::string> entries(const qvSlicingConfig_t& config) {
  // Carriage returns go first: getline splits at line feeds only and would leave them at the end
  // of each key and value.
  std::istringstream in(withLf(config.text()));
  std::string line;
  std::getline(in, line);
  std::getline(in, line);
  std::map<std::string, std::string> result;
  // An entry counts only with all three of its lines, so a last value without its closing empty
  // line would be left out of the map.
  std::string key, value, empty;
  while (std::getline(in, key) && std::getline(in, value) && std::getline(in, empty)) result[key] = value;
  return result;
}

// Holds the empty line too, so entries can be appended directly, and its size is the place where
// the entries of the default text begin.
const std::string typeLine = "QVView Slicing Configuration File\r\n\r\n";

}  // namespace

TEST(SlicingConfig, DefaultWritesTheGoldenText) {
  EXPECT_EQ(qvSlicingConfig_t().text(), defaultText());
  EXPECT_EQ(qvSlicingConfig_t().stripMargin, 22.0);
}

TEST(SlicingConfig, GoldenTextReadsIntoTheDefaults) {
  qvSlicingConfig_t config = changedConfig();
  // A margin no load can leave behind by chance: the 22 below has to be worked out anew from the
  // strips that were read.
  config.stripMargin = -1;
  loadText(config, defaultText());
  EXPECT_EQ(config.text(), defaultText());
  EXPECT_EQ(config.stripMargin, 22.0);
  EXPECT_EQ(config.tolerances.value.fixData, 0.000001);
  ASSERT_EQ(config.tools.value.logicalTools.size(), 4u);
  EXPECT_EQ(config.tools.value.logicalTools[1].name, L"Maxi");
  EXPECT_EQ(config.tools.value.logicalTools[1].safeDistance, 0.5);
}

TEST(SlicingConfig, LfLineEndsAndExtraEmptyLinesReadTheSame) {
  std::string spaced = defaultText();
  // The search starts behind the type line, so only the gaps after values grow, from one empty
  // line to three. The step of 8 passes the 4 inserted characters and the 4 found ones; a smaller
  // step could find the same gap again and never end.
  for (std::size_t at = spaced.find("\r\n\r\n", typeLine.size()); at != std::string::npos;
       at = spaced.find("\r\n\r\n", at + 8))
    spaced.insert(at, "\r\n\r\n");
  for (const std::string& text : {withLf(defaultText()), spaced, withLf(spaced)}) {
    qvSlicingConfig_t config = changedConfig();
    loadText(config, text);
    EXPECT_EQ(config.text(), defaultText());
    EXPECT_EQ(config.stripMargin, 22.0);
  }
}

TEST(SlicingConfig, ChangedSettingsSurviveSaveAndLoad) {
  const auto folder = qvtest::makeScratchDir("slicingConfigRoundTrip");
  const std::wstring path = (folder / L"Slicer.slccfg").wstring();
  const qvSlicingConfig_t saved = changedConfig();
  saved.save(path);
  qvSlicingConfig_t loaded;
  loaded.load(path);
  EXPECT_EQ(loaded.text(), saved.text());
  // 13 + 2 from the loaded strips, where a new configuration has 22.
  EXPECT_EQ(loaded.stripMargin, 15.0);
  EXPECT_TRUE(loaded.tools.value.logicalTools.at(0).spareFlag);
  EXPECT_EQ(loaded.tools.value.physicalTools.at(0).radius, 0.2);
}

TEST(SlicingConfig, RealsKeepSixSignificantDigits) {
  qvSlicingConfig_t config;
  config.zFoldRatio.value = 0.123456789;
  config.zFoldMax.value = 1234567.0;
  config.tolerances.value.fixData = 1e-7;
  // 0.123456789 is rounded to six digits in the text, so the value loaded below is 0.123457 and
  // not the one first set.
  EXPECT_EQ(entries(config)["Z-Fold Ratio"], "0.123457");
  EXPECT_EQ(entries(config)["Z-Fold Max"], "1.23457e+06");
  qvSlicingConfig_t loaded;
  loadText(loaded, config.text());
  EXPECT_EQ(loaded.zFoldRatio.value, 0.123457);
  EXPECT_EQ(loaded.tolerances.value.fixData, 1e-7);
}

TEST(SlicingConfig, WrongTypeLineReadsNothing) {
  const std::string body = defaultText().substr(typeLine.size());
  // One letter short, a small letter, a blank at the end, another kind of file, and nothing at
  // all: the type line has to match exactly.
  for (const std::string first : {"QVView Slicing Configuration Fil", "QVView slicing Configuration File",
                                  "QVView Slicing Configuration File ", "QVView GUI Configuration File", ""}) {
    qvSlicingConfig_t config = changedConfig();
    config.stripMargin = -1;
    loadText(config, first + "\r\n\r\n" + body);
    EXPECT_EQ(config.text(), changedConfig().text()) << first;
    // A refused text does not even lead to the margin being worked out again, unlike a type line
    // with no entries after it.
    EXPECT_EQ(config.stripMargin, -1) << first;
  }
}

TEST(SlicingConfig, TypeLineAloneOnlyRecomputesTheStripMargin) {
  qvSlicingConfig_t config = changedConfig();
  // Moves the strip without the margin, which stays 15 until the load turns it into 40 + 2 = 42.
  config.stripUpper.value = 40;
  loadText(config, typeLine);
  // Put back so that the whole text can be compared; the margin keeps its 42, as a direct edit
  // does not reach it.
  config.stripUpper.value = 13;
  EXPECT_EQ(config.text(), changedConfig().text());
  EXPECT_EQ(config.stripMargin, 42.0);
}

TEST(SlicingConfig, StripMarginFollowsTheLoadedStrips) {
  qvSlicingConfig_t config;
  // The strip comes before the distance here, and the margin of 32 needs both, so it has to be
  // worked out after the last entry.
  loadText(config, typeLine + "Strip Upper\r\n30\r\n\r\nDistance To Strip\r\n2\r\n\r\n");
  EXPECT_EQ(config.stripMargin, 32.0);
  // Editing a strip directly does not move the margin; copies keep it.
  config.stripUpper.value = 50;
  const qvSlicingConfig_t copy = config;
  EXPECT_EQ(copy.stripMargin, 32.0);
}

TEST(SlicingConfig, TextEndingRightAfterAValueSkipsTheFinalEmptyKey) {
  qvSlicingConfig_t config;
  loadText(config, typeLine + "Strip Upper\r\n30");
  EXPECT_EQ(config.stripUpper.value, 30.0);
  // The 30 is taken, but with no line end after it the load stops before working out the margin,
  // which stays at the default 22. The next text has the line end and gives 31 + 5 = 36.
  EXPECT_EQ(config.stripMargin, 22.0);
  loadText(config, typeLine + "Strip Upper\r\n31\r\n");
  EXPECT_EQ(config.stripMargin, 36.0);
}

TEST(SlicingConfig, UnknownKeysAreSkippedAndMissingKeysKeepTheirValues) {
  qvSlicingConfig_t config = changedConfig();
  // The unknown key's value is passed over as well, and a line of blanks counts as an empty one.
  // Just the two known keys change anything.
  loadText(config, typeLine + "Spiral Speed\r\n12\r\n\r\nZ-Fold Min\r\n3\r\n\r\n   \r\nPseudo Draft\r\n0\r\n");
  qvSlicingConfig_t expected = changedConfig();
  expected.zFoldMin.value = 3;
  expected.pseudoDraft.value = false;
  EXPECT_EQ(config.text(), expected.text());
}

TEST(SlicingConfig, ThreeDigitExponentsRead) {
  qvSlicingConfig_t config;
  std::string text = defaultText();
  text.replace(text.find("1e-06"), 5, "1e-006");
  // Moved away from the default, so that the expected value can only come from the text.
  config.tolerances.value.fixData = 5;
  loadText(config, text);
  EXPECT_EQ(config.tolerances.value.fixData, 0.000001);
}

TEST(SlicingConfig, LaterOccurrenceOfAKeyWins) {
  qvSlicingConfig_t config;
  loadText(config, typeLine + "Materials List\r\n2 A 0.1 B 0.2\r\n\r\nMaterials List\r\n1 C 0.3\r\n");
  // The later list replaces the earlier one as a whole; its entries are not added to A and B.
  ASSERT_EQ(config.materials.value.size(), 1u);
  EXPECT_EQ(config.materials.value[0].name, L"C");
}

TEST(SlicingConfig, ValuesThatDoNotReadEndTheLoad) {
  struct row {
    const char* name;
    std::string text;
    std::string keyAfter;  // not read any more
  } rows[] = {
      {"word for a number", "Strip Lower\r\nten\r\n", ""},
      {"flag other than 0 or 1", "Pseudo Draft\r\n2\r\n", ""},
      {"three materials, two names", "Materials List\r\n3 A 0.1 B 0.2\r\n\r\n", "Z-Fold Max"},
      {"tolerances cut short", "Tolerances\r\n0.5 0.5 x\r\n\r\n", "Z-Fold Max"},
      {"end inside the tools", "Tools List\r\n1 Only 0.2", ""},
  };
  // Each bad value stands between two good entries. What was read before it stays, so Z-Fold Min
  // is 7, and nothing after it is read, so Z-Fold Max keeps its default of 100. In the last row
  // the text runs straight on into "Z-Fold Max", and the tool's number meets a word.
  for (const row& r : rows) {
    qvSlicingConfig_t config;
    loadText(config, typeLine + "Z-Fold Min\r\n7\r\n\r\n" + r.text + "Z-Fold Max\r\n8\r\n\r\n");
    EXPECT_EQ(config.zFoldMin.value, 7.0) << r.name;
    EXPECT_EQ(config.zFoldMax.value, 100.0) << r.name;
  }
  qvSlicingConfig_t config;
  loadText(config, typeLine + "Materials List\r\n3 A 0.1 B 0.2\r\n\r\n");
  // The list takes its size from the count before the entries are read, so the third material
  // exists and keeps the default name.
  ASSERT_EQ(config.materials.value.size(), 3u);
  EXPECT_EQ(config.materials.value[1].name, L"B");
  EXPECT_EQ(config.materials.value[2].name, L"OrvantaVC");
}

TEST(SlicingConfig, EmptyMaterialListIsKept) {
  qvSlicingConfig_t config;
  loadText(config, typeLine + "Materials List\r\n0\r\n\r\nZ-Fold Max\r\n8\r\n");
  // A count of 0 is a valid value and the load goes on, though buildProblem refuses a
  // configuration without materials.
  EXPECT_TRUE(config.materials.value.empty());
  EXPECT_EQ(config.zFoldMax.value, 8.0);
}

TEST(SlicingConfig, HugeOrNegativeCountsFailTheLoad) {
  for (const std::string value : {"2000000000 A 1", "-1 A 1", "10001", "3 A 0 1 B 0 2 C 0 3 2000000000 P 1",
                                  "3 A 0 1 B 0 2 C 0 3 -4"}) {
    for (const std::string key : {"Materials List", "Tools List"}) {
      // These values are laid out as three physical tools followed by a bad count of logical
      // tools; read as materials, the leading 3 would be an acceptable count.
      if (key == "Materials List" && value[0] == '3') continue;
      qvSlicingConfig_t config;
      loadText(config, typeLine + key + "\r\n" + value + "\r\n\r\nZ-Fold Max\r\n8\r\n");
      EXPECT_EQ(config.zFoldMax.value, 100.0) << key << ": " << value;
      // A refused count must not size the list: the one default material, or the four default
      // logical tools, are the most that may be there.
      EXPECT_LE(config.materials.value.size(), 1u);
      EXPECT_LE(config.tools.value.logicalTools.size(), 4u);
    }
  }
  qvSlicingConfig_t config;
  // The largest count tested that is taken. The list gets its full size though no names follow.
  loadText(config, typeLine + "Materials List\r\n10000" + std::string(10000, ' ') + "\r\n");
  EXPECT_EQ(config.materials.value.size(), 10000u);
}

TEST(SlicingConfig, NamesWithBlanksOrNoneStillLetTheRestRead) {
  qvSlicingConfig_t config;
  // Blanks separate the fields of a list, so one inside a name would split it and shift all fields
  // behind it. The writer puts an underscore for the blank and the tab, and a lone underscore for
  // an empty name.
  config.materials.value[0].name = L"Orvanta VC\t2";
  config.tools.value.physicalTools[1].name = L"";
  config.tools.value.logicalTools[0].name = L" ";
  config.newAgAlgorithm.value = true;
  EXPECT_EQ(entries(config)["Materials List"], "1 Orvanta_VC_2 0.168");
  qvSlicingConfig_t loaded;
  loadText(loaded, config.text());
  EXPECT_EQ(loaded.materials.value.at(0).name, L"Orvanta_VC_2");
  EXPECT_EQ(loaded.tools.value.physicalTools.at(1).name, L"_");
  // The number and the tools after the odd names arrive in their right places, which shows that
  // the fields stayed in step.
  EXPECT_EQ(loaded.tools.value.physicalTools.at(1).number, 5);
  EXPECT_EQ(loaded.tools.value.logicalTools.at(0).name, L"_");
  EXPECT_EQ(loaded.tools.value.logicalTools.at(3).name, L"Mini");
  EXPECT_TRUE(loaded.newAgAlgorithm.value);
}

TEST(SlicingConfig, NamesAreWindows1252Bytes) {
  qvSlicingConfig_t config;
  config.materials.value[0].name = L"Caf\u00e9";
  // One byte, 0xE9, where UTF-8 would take two.
  EXPECT_EQ(entries(config)["Materials List"], "1 Caf\xe9 0.168");
  qvSlicingConfig_t loaded;
  loadText(loaded, config.text());
  EXPECT_EQ(loaded.materials.value.at(0).name, L"Caf\u00e9");
}

TEST(SlicingConfig, TextCutOffAtEveryLineKeepsWhatWasWhole) {
  const qvSlicingConfig_t source = changedConfig();
  const std::string text = source.text();
  const auto sourceEntries = entries(source);
  const auto defaults = entries(qvSlicingConfig_t());
  const std::set<std::string> lists = {"Materials List", "Tools List"};
  std::vector<std::size_t> lineStarts;
  // Relies on the text ending in a line feed. Otherwise find would return npos, and npos + 1 wraps
  // to 0, starting the loop over.
  for (std::size_t at = 0; at < text.size(); at = text.find('\n', at) + 1) lineStarts.push_back(at);
  lineStarts.push_back(text.size());
  for (std::size_t cut = 0; cut < lineStarts.size(); ++cut) {
    // Cut before the line, and inside its line end.
    for (std::size_t end : {lineStarts[cut], lineStarts[cut] >= 2 ? lineStarts[cut] - 2 : 0}) {
      const std::string prefix = text.substr(0, end);
      qvSlicingConfig_t config;
      loadText(config, prefix);
      for (const auto& [key, value] : entries(config)) {
        const std::size_t keyAt = prefix.find("\r\n" + key + "\r\n");
        // The 4 stands for the line ends before and after the key. Strip Upper with value 13 is
        // whole once the text reaches 4 + 11 + 2 = 17 characters past keyAt. Cuts fall only at
        // line ends, so a value is either whole or missing.
        const bool valueWhole = keyAt != std::string::npos &&
                                prefix.size() >= keyAt + 4 + key.size() + sourceEntries.at(key).size();
        // The second case is a key that ends the text without its line end; it is still recognised
        // as a key.
        const bool keyRead = keyAt != std::string::npos || prefix.ends_with("\r\n" + key);
        // Here a list is already emptied, and writes "0" for materials or "0 0 " for the two
        // counts of the tools, while a plain setting keeps its default.
        const bool onlyKey = keyRead && !valueWhole;
        if (valueWhole)
          EXPECT_EQ(value, sourceEntries.at(key)) << key << " cut at " << end;
        else if (onlyKey && lists.count(key))
          EXPECT_TRUE(value == "0" || value == "0 0 ") << key << " cut at " << end << ": " << value;
        else
          EXPECT_EQ(value, defaults.at(key)) << key << " cut at " << end;
      }
    }
  }
}

TEST(SlicingConfig, MissingFilesAndFoldersChangeNothing) {
  const auto folder = qvtest::makeScratchDir("slicingConfigMissing");
  qvSlicingConfig_t config = changedConfig();
  config.load((folder / L"none.slccfg").wstring());
  EXPECT_EQ(config.text(), changedConfig().text());
  // Saving does not create the folder, and neither call may throw.
  config.save((folder / L"no folder" / L"x.slccfg").wstring());
  EXPECT_FALSE(std::filesystem::exists(folder / "no folder"));
}

TEST(SlicingConfig, SaveWritesCrLfWhateverTheStreamFormat) {
  const auto folder = qvtest::makeScratchDir("slicingConfigSave");
  const auto path = folder / "Slicer \xc3\xa9 long.slccfg";
  qvSlicingConfig_t().save(qvplatform::wideFromUtf8(path.string()));
  EXPECT_EQ(qvtest::fileContents(path), defaultText());
  std::ostringstream out;
  // The stream's own format must not reach the numbers: fixed with two digits would turn 0.168
  // into 0.17. The precision has to be back at 2 afterwards.
  out.precision(2);
  out.setf(std::ios::fixed);
  qvSlicingConfig_t().writeTo(out);
  EXPECT_EQ(out.str(), defaultText());
  EXPECT_EQ(out.precision(), 2);
}

TEST(SlicingConfig, SelfAssignmentChangesNothing) {
  qvSlicingConfig_t config = changedConfig();
  qvSlicingConfig_t& same = config;
  // An assignment that cleared its own lists before copying would lose the materials and tools
  // here.
  config = same;
  EXPECT_EQ(config.text(), changedConfig().text());
  EXPECT_EQ(config.stripMargin, changedConfig().stripMargin);
}

TEST(SlicingConfig, BuildProblemsAreRefused) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  struct row {
    const char* name;
    void (*change)(qvSlicingConfig_t&);
    int materialIndex;
    bool refused;
  };
  // Static because the rows hold plain function pointers: a lambda converts to one only if it
  // captures nothing, and a static can be used without capture.
  static double thickness;
  const row rows[] = {
      {"defaults", [](qvSlicingConfig_t&) {}, 0, false},
      {"second material", [](qvSlicingConfig_t& c) { c.materials.value.push_back({}); }, 1, false},
      {"index past the list", [](qvSlicingConfig_t&) {}, 1, true},
      {"negative index", [](qvSlicingConfig_t&) {}, -1, true},
      {"no materials", [](qvSlicingConfig_t& c) { c.materials.value.clear(); }, 0, true},
      {"thickness", [](qvSlicingConfig_t& c) { c.materials.value[0].thickness = thickness; }, 0, true},
      {"no logical tools", [](qvSlicingConfig_t& c) { c.tools.value.logicalTools.clear(); }, 0, true},
      {"strip primer 0", [](qvSlicingConfig_t& c) { c.tolerances.value.stripPrimerEvery = 0; }, 0, true},
      {"strip primer -2", [](qvSlicingConfig_t& c) { c.tolerances.value.stripPrimerEvery = -2; }, 0, true},
  };
  // NaN compares false with everything, so a plain test for thickness <= 0 would let it through,
  // and infinity is above 0 as well.
  for (double bad : {0.0, -0.168, nan, inf}) {
    thickness = bad;
    for (const row& r : rows) {
      // New for each row, so one row's change cannot carry over into the next.
      qvSlicingConfig_t config;
      r.change(config);
      EXPECT_EQ(config.buildProblem(r.materialIndex), r.refused ? badConfigurationText : L"")
          << r.name << " " << bad;
    }
  }
  EXPECT_EQ(std::wstring(badConfigurationText), L"Bad configuration file. Please re-install.");
}

TEST(SlicingConfig, AThicknessNoPrinterBuildsIsRefusedWithTheBounds) {
  struct row {
    double thickness;
    const wchar_t* problem;
  };
  // The bounds themselves are accepted and their nearest neighbours outside are not, although six
  // digits print those as 0.01 and 1. These thicknesses are positive and finite; zero, negative,
  // NaN and infinite ones get the bad configuration text instead.
  const row rows[] = {
      {0.000001, L"The material's layer thickness of 1e-06 mm lies outside the 0.01 to 1 mm that a printer builds."},
      {1e-300, L"The material's layer thickness of 1e-300 mm lies outside the 0.01 to 1 mm that a printer builds."},
      {std::nextafter(0.01, 0.0),
       L"The material's layer thickness of 0.01 mm lies outside the 0.01 to 1 mm that a printer builds."},
      {std::nextafter(1.0, 2.0),
       L"The material's layer thickness of 1 mm lies outside the 0.01 to 1 mm that a printer builds."},
      {25.4, L"The material's layer thickness of 25.4 mm lies outside the 0.01 to 1 mm that a printer builds."},
      {0.01, L""},
      {0.168, L""},
      {1.0, L""},
  };
  for (const row& r : rows) {
    qvSlicingConfig_t config;
    config.materials.value.push_back({});
    config.materials.value[1].thickness = r.thickness;
    EXPECT_EQ(config.buildProblem(1), r.problem) << r.thickness;
    // Only the material chosen by the index is judged.
    EXPECT_EQ(config.buildProblem(0), L"") << "the other material is still built";
  }
}

TEST(SlicingConfig, DefaultToolsAndMaterials) {
  const qvSlicingConfig_t config;
  // Three physical tools as name, radius and number, then four logical tools of six fields each.
  // In "Maxi 2.3 6 0 0.5 0" the 6 is the physical tool's number, then come allowDoubleAg,
  // safeDistance and spareFlag.
  EXPECT_EQ(entries(config)["Tools List"],
            "3 Mini 0 4 Midi 0 5 Maxi 0 6 4 Skin 1.3 5 0 0 0 Maxi 2.3 6 0 0.5 0 Midi 1.3 5 0 0 0 Mini 0.4 4 0 0 0 ");
  qvSlicingConfig_t read;
  // Values that differ from field to field where they can, so that swapped fields would show.
  loadText(read, typeLine + "Tools List\r\n1 P 0.5 9 1 L 1 9 1 0.25 1 \r\n");
  EXPECT_EQ(read.tools.value.physicalTools.at(0).number, 9);
  const qvLogicalTool& tool = read.tools.value.logicalTools.at(0);
  EXPECT_EQ(tool.name, L"L");
  EXPECT_EQ(tool.physicalTool, 9);
  EXPECT_TRUE(tool.allowDoubleAg);
  EXPECT_EQ(tool.safeDistance, 0.25);
  EXPECT_TRUE(tool.spareFlag);
}
