/*
 * Exercises the viewer's configuration object: what it holds when new, how it is written to disk,
 * and how forgiving the reader is about its text. The fixture replaces the locale's measurement
 * answer before a configuration is built, because the default table unit is derived from it. Tests
 * then go either through save and load on a scratch file or through readFrom on a string held in
 * memory. Whole configurations are compared by their text() form, with single values checked
 * against literals where the two sides could agree by mistake.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <sstream>
#include <string>

#include "localeUnits.h"
#include "qvViewConfig.h"
#include "testEnvironment.h"
#include "textEncoding.h"
#include "testFiles.h"

namespace {

int metric() { return measurementMetric; }
int unitedStates() { return measurementUS; }
int unknownSystem() { return 0; }

// Every test decides the locale's answer itself.
class viewConfigTest : public testing::Test {
 protected:
  // Must run before a test constructs a configuration: the constructor asks this source for its
  // table unit, so setting it later would not change an object that already exists.
  void SetUp() override { setMeasurementSource(metric); }
  // The source is shared by the whole process, so the fake is taken out again for tests that run
  // later.
  void TearDown() override { setMeasurementSource(nullptr); }
};

// Reads on top of what the configuration already holds; entries the text does not mention keep
// their values.
void loadText(qvViewConfig_t& config, const std::string& text) {
  std::istringstream in(text);
  config.readFrom(in);
}

// The type name must match exactly or nothing after it is read. The empty line is part of the
// prefix, so cases can append their first key directly.
const char* const typeLine = "QVView GUI Configuration File\r\n\r\n";

TEST_F(viewConfigTest, defaultFileIsTheHandWrittenOne) {
  const std::filesystem::path path = qvtest::makeScratchDir("cfg") / "QVView.cfg";
  // The whole contents are compared, so the order of entries, the number format and the line ends
  // count as well as the values.
  qvViewConfig_t().save(qvtest::widePath(path));
  EXPECT_EQ(qvtest::fileContents(path), qvtest::fileContents(qvtest::dataFile("QVView_default_metric.cfg")));
}

// Every entry differs from its default, with values the file's six digits carry exactly.
qvViewConfig_t changedConfig() {
  qvViewConfig_t c;
  // The parts are binary fractions with few decimal digits, so they can be compared with == after
  // a trip through text.
  rgbaColor_t color{0.125f, 0.25f, 0.375f, 0.5f};
  for (namedValue_t<rgbaColor_t>* entry :
       {&c.backgroundColor, &c.modelColor, &c.selectedModelColor, &c.additionalCutsColor,
        &c.selectedAdditionalCutsColor, &c.invalidModelColor, &c.selectedInvalidModelColor,
        &c.wireframeColor, &c.badEdgesColor, &c.boundingBoxColor, &c.safeBoxColor,
        &c.chopPlaneColor, &c.selectedCutFrameColor, &c.selectedWireframeColor}) {
    entry->value = color;
    // A step of 1/32 gives each colour its own red, from 0.125 for the first to 0.53125 for the
    // fourteenth. Two colours stored under each other's key would therefore be noticed.
    color.red += 0.03125f;
  }
  c.tableUnits.value = 1;
  // The switches are flipped, not set, so they differ from their defaults whatever those are.
  for (namedValue_t<bool>* entry : {&c.showTable, &c.showTableBox, &c.showBoundingBox,
                                    &c.showSafeBox, &c.showGrid, &c.showRuler, &c.showSolid,
                                    &c.showWireframe})
    entry->value = !entry->value;
  c.stlOpenUnits.value = 0;
  c.gridJumpX.value = 25.4;
  c.gridJumpY.value = 12.5;
  c.kitCost.value = 149.95;
  c.currency.value = "EUR";
  return c;
}

TEST_F(viewConfigTest, everyChangedValueSurvivesSaveAndLoad) {
  const qvViewConfig_t changed = changedConfig();
  const std::wstring path = qvtest::widePath(qvtest::makeScratchDir("cfg") / "QVView.cfg");
  changed.save(path);
  qvViewConfig_t loaded;
  loaded.load(path);

  // Equal texts alone would not reveal an entry that text() leaves out, so the checks below
  // compare some loaded values with literals. Model colour is second in the list above, hence its
  // red of 0.125 + 0.03125 = 0.15625.
  EXPECT_EQ(loaded.text(), changed.text());
  EXPECT_EQ(loaded.modelColor.value, (rgbaColor_t{0.15625f, 0.25f, 0.375f, 0.5f}));
  EXPECT_EQ(loaded.tableUnits.value, 1);
  EXPECT_FALSE(loaded.showSolid.value);
  EXPECT_TRUE(loaded.showWireframe.value);
  EXPECT_DOUBLE_EQ(loaded.kitCost.value, 149.95);
  EXPECT_EQ(loaded.currency.value, "EUR");
  // Each line of the file moved away from the default.
  std::istringstream defaults(qvViewConfig_t().text()), saved(changed.text());
  std::string defaultLine, savedLine;
  int differing = 0;
  while (std::getline(defaults, defaultLine) && std::getline(saved, savedLine))
    differing += defaultLine != savedLine;
  // 14 colours, the table unit, 8 switches, the STL unit, 2 grid jumps, the kit cost and the
  // currency make 28. A new entry has to be changed in changedConfig() and counted here.
  EXPECT_EQ(differing, 28);
}

struct loadCase_t {
  const char* name;
  std::string text;
  // A plain function pointer, so the lambdas in the table cannot capture anything.
  void (*check)(const qvViewConfig_t&);
};

TEST_F(viewConfigTest, loadCases) {
  const loadCase_t cases[] = {
      {"type name followed by a blank: nothing read",
       "QVView GUI Configuration File \r\n\r\nKit Cost\r\n5\r\n\r\n",
       [](const qvViewConfig_t& c) { EXPECT_EQ(c.kitCost.value, 0.0); }},
      {"type name in other letter case: nothing read",
       "QVView GUI configuration file\r\n\r\nKit Cost\r\n5\r\n\r\n",
       [](const qvViewConfig_t& c) { EXPECT_EQ(c.kitCost.value, 0.0); }},
      {"three-number colour: the next key fails the fourth number and ends the load",
       std::string(typeLine) +
           "Model Color\r\n0.5 0.25 0.125\r\n\r\nKit Cost\r\n5\r\n\r\nCurrency\r\nEUR\r\n",
       [](const qvViewConfig_t& c) {
         // The three numbers read before the failure are kept and alpha is 1. "Kit" was met where
         // a number was expected, so neither the cost nor the currency after it is read.
         EXPECT_EQ(c.modelColor.value, (rgbaColor_t{0.5f, 0.25f, 0.125f, 1}));
         EXPECT_EQ(c.kitCost.value, 0.0);
         EXPECT_EQ(c.currency.value, "$");
       }},
      {"three-number colour before a number: the number is the alpha, the rest is read",
       std::string(typeLine) + "Model Color\r\n0.5 0.25 0.125\r\n0.75\r\nKit Cost\r\n5\r\n",
       [](const qvViewConfig_t& c) {
         // Reading a number skips line ends, so the 0.75 on the following line still belongs to
         // the colour.
         EXPECT_EQ(c.modelColor.value, (rgbaColor_t{0.5f, 0.25f, 0.125f, 0.75f}));
         EXPECT_EQ(c.kitCost.value, 5.0);
       }},
      {"two-word currency: its first word",
       std::string(typeLine) + "Currency\r\nSwiss francs\r\n\r\n",
       [](const qvViewConfig_t& c) { EXPECT_EQ(c.currency.value, "Swiss"); }},
      {"both switches off, an unknown key after them: solid comes back",
       std::string(typeLine) +
           "Show Solid\r\n0\r\n\r\nShow Wireframe\r\n0\r\n\r\nShow Shadows\r\n\r\n"
           "Kit Cost\r\n7\r\n\r\n",
       [](const qvViewConfig_t& c) {
         // Meeting an unknown key while both switches are off turns solid display back on. The
         // load continues, as the kit cost of 7 shows.
         EXPECT_TRUE(c.showSolid.value);
         EXPECT_FALSE(c.showWireframe.value);
         EXPECT_EQ(c.kitCost.value, 7.0);
       }},
      {"both switches off, nothing unknown after them: both stay off",
       std::string(typeLine) + "Show Solid\r\n0\r\n\r\nShow Wireframe\r\n0\r\n\r\n",
       [](const qvViewConfig_t& c) {
         // The same two switches without an unknown key: reaching the end of the text does not
         // trigger the correction.
         EXPECT_FALSE(c.showSolid.value);
         EXPECT_FALSE(c.showWireframe.value);
       }},
      {"an unknown key before the switches are off changes nothing",
       std::string(typeLine) +
           "Show Shadows\r\n\r\nShow Solid\r\n0\r\n\r\nShow Wireframe\r\n0\r\n",
       [](const qvViewConfig_t& c) { EXPECT_FALSE(c.showSolid.value); }},
      {"an unknown key's value is taken as the next key",
       std::string(typeLine) + "Old Entry\r\nKit Cost\r\n9\r\n",
       [](const qvViewConfig_t& c) { EXPECT_EQ(c.kitCost.value, 9.0); }},
      {"empty lines between keys, several of them, LF line ends too",
       std::string(typeLine) + "\r\n\r\n\r\nGrid Jump X\r\n\r\n\r\n12.5\r\n\n\n\nSTL Open Units\n1\n",
       [](const qvViewConfig_t& c) {
         // Empty lines are skipped before a key and also between a key and its value.
         EXPECT_EQ(c.gridJumpX.value, 12.5);
         EXPECT_EQ(c.stlOpenUnits.value, 1);
       }},
      {"a switch that is not 0 or 1 ends the load",
       std::string(typeLine) + "Show Grid\r\n2\r\n\r\nKit Cost\r\n3\r\n",
       [](const qvViewConfig_t& c) { EXPECT_EQ(c.kitCost.value, 0.0); }},
      {"keys are compared exactly",
       std::string(typeLine) + "kit cost\r\n3\r\n\r\nKit Cost \r\n4\r\n",
       [](const qvViewConfig_t& c) { EXPECT_EQ(c.kitCost.value, 0.0); }},
  };
  for (const loadCase_t& item : cases) {
    // The checks fail on lines inside the lambdas, so the trace adds the name of the case to the
    // message.
    SCOPED_TRACE(item.name);
    qvViewConfig_t config;
    loadText(config, item.text);
    item.check(config);
  }
}

TEST_F(viewConfigTest, missingOrForeignFileKeepsEveryValue) {
  const std::filesystem::path folder = qvtest::makeScratchDir("cfg");
  // Starting from changed values matters: a failed load that reset the object to its defaults
  // would go unnoticed with a default one.
  qvViewConfig_t config = changedConfig();
  const std::string before = config.text();
  config.load(qvtest::widePath(folder / "missing.cfg"));
  EXPECT_EQ(config.text(), before);

  // The temporary stream is closed at the end of this statement, so the file is complete before it
  // is loaded. Its kit cost of 1 differs from the 149.95 held, which would show if reading went
  // past the foreign type name.
  std::ofstream(folder / "Slicer.slccfg", std::ios::binary)
      << "QVView Slicing Configuration File\r\n\r\nKit Cost\r\n1\r\n";
  config.load(qvtest::widePath(folder / "Slicer.slccfg"));
  EXPECT_EQ(config.text(), before);
}

TEST_F(viewConfigTest, unwritableFileIsLeftSilently) {
  // The parent folder is never created; saving must neither throw nor create it.
  const std::filesystem::path path = qvtest::makeScratchDir("cfg") / "no folder" / "QVView.cfg";
  qvViewConfig_t().save(qvtest::widePath(path));
  EXPECT_FALSE(std::filesystem::exists(path));
}

TEST_F(viewConfigTest, tableUnitsFollowTheLocaleMeasurement) {
  const struct {
    measurementSource_t source;
    int tableUnits;
  } cases[] = {{metric, 0}, {unitedStates, 1}, {unknownSystem, 0}};
  for (const auto& item : cases) {
    setMeasurementSource(item.source);
    // A new object per row, since the unit is chosen during construction.
    EXPECT_EQ(qvViewConfig_t().tableUnits.value, item.tableUnits);
  }
}

TEST(localeMeasurement, plainCLocaleIsMetric) {
  const char* kept = std::getenv("LC_ALL");
  // Copied because the setenv call below may invalidate the pointer that getenv returned.
  const std::string keptValue = kept ? kept : "";
  setenv("LC_ALL", "C", 1);
  EXPECT_EQ(localeMeasurementSystem(), measurementMetric);
  // A variable that was not set is removed again instead of being left empty. The check above is
  // an EXPECT, so a failure there still reaches this restoring step.
  if (kept) setenv("LC_ALL", keptValue.c_str(), 1);
  else unsetenv("LC_ALL");
}

}  // namespace
