/*
 * Drives the logic behind the slicing configuration dialog without showing a window. The editor
 * works on its own copy of a configuration and asks for input through a prompts interface, which
 * is answered here from queues filled by the tests. Message boxes go to a recorder installed for
 * the life of the fixture. The outcome is read from configuration(), from the row and column
 * texts, and from okResult(), which says whether the caller should take the copy. The last test
 * checks the field readers that turn typed text into materials and tools.
 */
#include <gtest/gtest.h>

#include <deque>
#include <fstream>
#include <functional>

#include "messageBox.h"
#include "slicingConfigEditor.h"
#include "testEnvironment.h"
#include "textEncoding.h"
#include "workbenchStrings.h"

namespace {

// Answers the dialog's questions from scripts; an unscripted question is cancelled.
class scriptedSlicingPrompts_t : public slicingConfigPrompts_t {
 public:
  // What the material or tool dialog's user typed; applied as the dialog's OK applies it.
  struct materialTyping_t {
    // An empty name leaves the material's name as it is.
    std::wstring name;
    // Typed in microns and stored in millimetres: "200" becomes 0.2.
    std::wstring thickness;
  };
  struct toolTyping_t {
    std::wstring name;
    std::wstring radius;
    std::wstring safeDistance;
    // Without a value the tool keeps the number it already has.
    std::optional<int32_t> physicalTool;
    bool doubleAg = false;
  };

  std::optional<std::wstring> askParamValue(const std::wstring& label, const std::wstring& unit,
                                            const std::wstring& current) override {
    // Recorded before the answer is fetched, so a question that ends up cancelled is counted too.
    asked.push_back(label + L"|" + unit + L"|" + current);
    return next(values);
  }
  bool editMaterial(qvMachineMaterial& material, bool changeMode) override {
    changeModes.push_back(changeMode);
    const auto typing = next(materials);
    // True requires both a scripted answer and its acceptance by the real field reader, so a
    // refused entry looks like a cancelled dialog to the editor.
    return typing && readMaterialFields(typing->name, typing->thickness, material) == 0;
  }
  bool editTool(qvLogicalTool& tool, const std::vector<qvPhysicalTool>&, bool changeMode) override {
    changeModes.push_back(changeMode);
    const auto typing = next(tools);
    return typing && readToolFields(typing->name, typing->radius, typing->safeDistance, typing->physicalTool,
                                    typing->doubleAg, tool) == 0;
  }
  std::optional<std::wstring> chooseExportFile() override { return next(files); }
  std::optional<std::wstring> chooseImportFile() override { return next(files); }

  // In these queues an empty optional is an explicit cancel, which allows a cancelled answer to be
  // followed by a given one.
  std::deque<std::optional<std::wstring>> values;
  std::deque<std::optional<materialTyping_t>> materials;
  std::deque<std::optional<toolTyping_t>> tools;
  // Serves export and import alike, in the order in which they are called.
  std::deque<std::optional<std::wstring>> files;
  std::vector<std::wstring> asked;
  std::vector<bool> changeModes;

 private:
  template <class T>
  static std::optional<T> next(std::deque<std::optional<T>>& script) {
    // An exhausted script cancels, so a test that fills no queue can call the editor freely.
    if (script.empty()) return std::nullopt;
    auto answer = script.front();
    script.pop_front();
    return answer;
  }
};

// Records the message boxes while it lives.
class slicingEditorBoxes_t : public messagePresenter_t {
 public:
  // The presenter is a global pointer to this object, so the destructor has to clear it before the
  // object disappears.
  slicingEditorBoxes_t() { setMessagePresenter(this); }
  ~slicingEditorBoxes_t() override { setMessagePresenter(nullptr); }
  int present(const std::wstring&, const std::wstring& text, unsigned type) override {
    texts.push_back(text);
    types.push_back(type);
    return IDOK;
  }
  std::vector<std::wstring> texts;
  std::vector<unsigned> types;
};

struct slicingEditorFixture_t : testing::Test {
  qvSlicingConfig_t original;
  // Declared after the configuration it is built from, because members are initialised in the
  // order of declaration.
  slicingConfigEditor_t editor{original, qvtest::workbenchStrings()};
  scriptedSlicingPrompts_t prompts;
  slicingEditorBoxes_t boxes;
};

using SlicingConfigEditor = slicingEditorFixture_t;

TEST_F(SlicingConfigEditor, OkWithoutAChangeKeepsTheCallersConfiguration) {
  EXPECT_EQ(editor.okResult(), IDCANCEL);
  // The queues are empty, so this call and the other prompting calls below all end in a cancel and
  // must leave the editor unmodified.
  editor.changeValue(0, prompts);  // cancelled
  editor.changeMaterial(0, prompts);
  editor.changeTool(0, prompts);
  editor.addMaterial(prompts);
  editor.addTool(prompts);
  editor.importFile(prompts);
  editor.exportFile(prompts);
  EXPECT_EQ(editor.okResult(), IDCANCEL);
  EXPECT_EQ(editor.configuration().text(), original.text());
}

TEST_F(SlicingConfigEditor, NoCurrentRowDoesNothing) {
  // -1 means no selection. 31 is one past the last row, 30, and also beyond the single material
  // and the four tools.
  for (int index : {-1, 31}) {
    editor.changeValue(index, prompts);
    editor.changeMaterial(index, prompts);
    editor.deleteMaterial(index);
    editor.changeTool(index, prompts);
    editor.deleteTool(index);
  }
  EXPECT_TRUE(prompts.asked.empty());
  EXPECT_TRUE(prompts.changeModes.empty());
  // Deleting a material at a bad index shows no box, although only one material is left: the index
  // is checked before the rule about the last one.
  EXPECT_TRUE(boxes.texts.empty());
  EXPECT_EQ(editor.okResult(), IDCANCEL);
}

TEST_F(SlicingConfigEditor, AYesNoRowToggledTwiceIsAsBeforeButStillTaken) {
  // Row 29 holds a yes/no value, which is switched directly without a question.
  editor.changeValue(29, prompts);
  EXPECT_EQ(editor.rowValueText(29), L"Yes ");
  editor.changeValue(29, prompts);
  EXPECT_EQ(editor.rowValueText(29), L"No ");
  EXPECT_TRUE(prompts.asked.empty());
  EXPECT_EQ(editor.configuration().text(), original.text());
  // Modification is remembered per action and not found by comparing contents, so two toggles that
  // cancel out still give IDOK.
  EXPECT_EQ(editor.okResult(), IDOK);
}

TEST_F(SlicingConfigEditor, ChangeValueAsksWithLabelUnitAndValueAndTakesTheTypedText) {
  // One answer per call below: a cancel for row 1, a number with trailing words for rows 1 and 21,
  // and a text without a number for row 5.
  prompts.values = {std::nullopt, L"2.5 and more", L"2.5 and more", L"letters"};
  editor.changeValue(1, prompts);
  EXPECT_EQ(editor.okResult(), IDCANCEL);
  EXPECT_EQ(editor.configuration().stripUpper.value, 17.0);
  editor.changeValue(1, prompts);
  editor.changeValue(21, prompts);
  editor.changeValue(5, prompts);
  // The leading number is taken and the rest of the text ignored.
  EXPECT_EQ(editor.configuration().stripUpper.value, 2.5);
  // This row counts whole layers, so 2.5 is cut to 2.
  EXPECT_EQ(editor.configuration().tolerances.value.stripPrimerEvery, 2);
  // Text without a leading number counts as 0; it is not refused.
  EXPECT_EQ(editor.configuration().zFoldMin.value, 0.0);
  ASSERT_EQ(prompts.asked.size(), 4u);
  EXPECT_EQ(prompts.asked[0], L"Upper Strip|mm|17");
  // The cancelled call asked as well, so row 21 is the third question, at index 2.
  EXPECT_EQ(prompts.asked[2], L"Strip Primer Every|layers|2");
  EXPECT_EQ(prompts.asked[3], L"Minimum Z-Fold Area|mm^2|0");
  EXPECT_EQ(editor.okResult(), IDOK);
  // The caller's object is never edited.
  EXPECT_EQ(original.stripUpper.value, 17.0);
}

TEST_F(SlicingConfigEditor, MaterialsShowMicronsAndAddOnlyWhatIsNew) {
  // The stored 0.168 mm is shown as 168 micron.
  EXPECT_EQ(editor.materialColumns(0), (std::vector<std::wstring>{L"OrvantaVC", L"168 micron"}));
  struct caseRow {
    const wchar_t* name;
    const wchar_t* thickness;
    size_t countAfter;
  };
  // The rows build on each other, starting from one material. A material is a duplicate only if
  // both name and thickness match an existing one, which is why the second Paper leaves the count
  // at 3.
  const caseRow cases[] = {
      {L"", L"168", 1},           // the default name kept: equal to the first
      {L"OrvantaVC", L"168", 1},  // equal
      {L"OrvantaVC", L"200", 2},  // same name, another thickness
      {L"Paper", L"200", 3},
      {L"Paper", L"200", 3},
  };
  for (const caseRow& c : cases) {
    prompts.materials.push_back(scriptedSlicingPrompts_t::materialTyping_t{c.name, c.thickness});
    editor.addMaterial(prompts);
    EXPECT_EQ(editor.configuration().materials.value.size(), c.countAfter);
  }
  EXPECT_EQ(editor.configuration().materials.value[1].thickness, 0.2);
  EXPECT_EQ(editor.materialColumns(1), (std::vector<std::wstring>{L"OrvantaVC", L"200 micron"}));
  EXPECT_EQ(editor.materialColumns(2)[0], L"Paper");
  EXPECT_EQ(editor.okResult(), IDOK);
  // The dialog opened five times in add mode, including the three times its result was dropped as
  // a duplicate.
  EXPECT_EQ(prompts.changeModes, std::vector<bool>(5, false));
}

TEST_F(SlicingConfigEditor, ChangeMaterialEditsItInPlaceWithoutComparing) {
  prompts.materials = {scriptedSlicingPrompts_t::materialTyping_t{L"Paper", L"100"},
                       scriptedSlicingPrompts_t::materialTyping_t{L"", L"168"}};
  editor.addMaterial(prompts);
  // The second answer has an empty name, so Paper keeps its name and only the thickness changes,
  // from 100 to 168.
  editor.changeMaterial(1, prompts);
  ASSERT_EQ(editor.configuration().materials.value.size(), 2u);
  EXPECT_EQ(editor.materialColumns(1), (std::vector<std::wstring>{L"Paper", L"168 micron"}));
  EXPECT_EQ(prompts.changeModes, (std::vector<bool>{false, true}));
}

TEST_F(SlicingConfigEditor, TheLastMaterialStaysWithAnErrorBox) {
  editor.deleteMaterial(0);
  EXPECT_EQ(editor.configuration().materials.value.size(), 1u);
  ASSERT_EQ(boxes.texts.size(), 1u);
  EXPECT_EQ(boxes.texts[0], L"At least one material must exist in the list.");
  EXPECT_EQ(boxes.types[0], unsigned(MB_OK | MB_ICONERROR));
  // The refused deletion does not count as a change.
  EXPECT_EQ(editor.okResult(), IDCANCEL);

  prompts.materials = {scriptedSlicingPrompts_t::materialTyping_t{L"Paper", L"100"}};
  editor.addMaterial(prompts);
  // With two materials in the list the first may go, and no further box appears.
  editor.deleteMaterial(0);
  ASSERT_EQ(editor.configuration().materials.value.size(), 1u);
  EXPECT_EQ(editor.configuration().materials.value[0].name, L"Paper");
  EXPECT_EQ(boxes.texts.size(), 1u);
}

TEST_F(SlicingConfigEditor, ToolsShowTheirPhysicalToolAndAddOnlyWhatDiffersInNameRadiusOrTool) {
  // The columns are name, radius, physical tool with its number, double AG and safety distance.
  EXPECT_EQ(editor.toolColumns(1),
            (std::vector<std::wstring>{L"Maxi", L"2.3 mm", L"Maxi (#6)", L"No", L"0.5 mm"}));
  using typing = scriptedSlicingPrompts_t::toolTyping_t;
  struct caseRow {
    typing typed;
    size_t countAfter;
  };
  // The rows build on the four default tools. Name, radius and physical tool decide whether a tool
  // is new, so the first row adds nothing, while 1.31 instead of 1.3 is enough in the third.
  const caseRow cases[] = {
      {{L"Skin", L"1.3", L"0.7", 5, true}, 4},   // only safety distance and double AG differ
      {{L"Skin", L"1.3", L"0", std::nullopt, false}, 5},  // keeps the new tool's number 4
      {{L"Skin", L"1.31", L"0", 5, false}, 6},
      {{L"Fine", L"0.2", L"0.1", 9, true}, 7},
  };
  for (const caseRow& c : cases) {
    prompts.tools.push_back(c.typed);
    editor.addTool(prompts);
    EXPECT_EQ(editor.configuration().tools.value.logicalTools.size(), c.countAfter);
  }
  const auto& logical = editor.configuration().tools.value.logicalTools;
  // Index 4 is the first tool that was really added, right behind the four defaults.
  EXPECT_EQ(logical[4].physicalTool, 4);
  EXPECT_EQ(editor.toolColumns(4)[2], L"Mini (#4)");
  // A number that no physical tool has shows no physical tool.
  EXPECT_EQ(editor.toolColumns(6), (std::vector<std::wstring>{L"Fine", L"0.2 mm", L"", L"Yes", L"0.1 mm"}));
  EXPECT_EQ(editor.okResult(), IDOK);
}

TEST_F(SlicingConfigEditor, EveryToolMayBeDeleted) {
  // Deletes from the end, indexes 3 down to 0, so each index is valid when it is used.
  for (int left = 4; left > 0; --left) editor.deleteTool(left - 1);
  EXPECT_TRUE(editor.configuration().tools.value.logicalTools.empty());
  EXPECT_EQ(editor.configuration().tools.value.physicalTools.size(), 3u);
  // Unlike materials, tools have no rule that one must remain. The physical tools are a separate
  // list and stay.
  EXPECT_TRUE(boxes.texts.empty());
  EXPECT_EQ(editor.okResult(), IDOK);
}

TEST_F(SlicingConfigEditor, ChangeToolEditsItInPlace) {
  prompts.tools = {scriptedSlicingPrompts_t::toolTyping_t{L"Skin2", L"1.5", L"0.25", 6, true}};
  editor.changeTool(0, prompts);
  EXPECT_EQ(editor.toolColumns(0), (std::vector<std::wstring>{L"Skin2", L"1.5 mm", L"Maxi (#6)", L"Yes", L"0.25 mm"}));
  // The flag tells the dialog that it edits an existing tool and does not add one.
  EXPECT_EQ(prompts.changeModes, std::vector<bool>{true});
}

std::wstring slicingEditorPath(const std::filesystem::path& path) { return qvplatform::wideFromUtf8(path.string()); }

TEST_F(SlicingConfigEditor, AnExportedFileImportsBackEqual) {
  prompts.values = {L"3.75"};
  prompts.materials = {scriptedSlicingPrompts_t::materialTyping_t{L"Paper", L"100"}};
  // The changes cover a number, a switch, an added material and a removed tool, so these kinds of
  // entry are all carried through the file.
  editor.changeValue(0, prompts);
  editor.changeValue(29, prompts);
  editor.addMaterial(prompts);
  editor.deleteTool(2);
  const std::wstring file = slicingEditorPath(qvtest::makeScratchDir("export") / "mine.slccfg");
  prompts.files = {file};
  editor.exportFile(prompts);

  // The importer starts from defaults, so matching texts can only come from the exported file.
  qvSlicingConfig_t other;
  slicingConfigEditor_t importer(other, qvtest::workbenchStrings());
  prompts.files = {file};
  importer.importFile(prompts);
  EXPECT_EQ(importer.configuration().text(), editor.configuration().text());
  EXPECT_EQ(importer.okResult(), IDOK);
}

TEST_F(SlicingConfigEditor, AJobOrAnyOtherFileImportsNothingButMarksTheDialogModified) {
  const std::filesystem::path folder = qvtest::makeScratchDir("import");
  // A valid key stands below a foreign type name; the distance would change from 5 to 1 if the
  // type were not checked first.
  std::ofstream(folder / "notes.slccfg") << "Some other file\r\n\r\nDistance To Strip\r\n1\r\n\r\n";
  const std::wstring files[] = {
      slicingEditorPath(qvtest::dataFile("qvm_v2_three_models.qvm")),
      slicingEditorPath(folder / "notes.slccfg"),
      slicingEditorPath(folder / "missing.slccfg"),
  };
  for (const std::wstring& file : files) {
    // A new editor per file, since one that was already modified would answer IDOK in any case.
    slicingConfigEditor_t importer(original, qvtest::workbenchStrings());
    prompts.files = {file};
    importer.importFile(prompts);
    EXPECT_EQ(importer.configuration().text(), original.text());
    // Choosing a file is what marks the dialog as modified, even if it is missing or nothing was
    // read from it. A cancelled file dialog does not.
    EXPECT_EQ(importer.okResult(), IDOK);
  }
}

TEST_F(SlicingConfigEditor, RestoreDefaultsReplacesValuesMaterialsAndTools) {
  qvSlicingConfig_t changed;
  changed.distanceToStrip.value = 9;
  changed.materials.value[0].name = L"Paper";
  changed.materials.value[0].thickness = 0.1;
  changed.tools.value.logicalTools.clear();
  changed.newAgAlgorithm.value = true;
  // The editor starts from a changed configuration, so returning to what it was given would not
  // pass for restoring the defaults.
  slicingConfigEditor_t restoring(changed, qvtest::workbenchStrings());
  EXPECT_EQ(restoring.rowValueText(0), L"9 mm");
  restoring.restoreDefaults();
  EXPECT_EQ(restoring.configuration().text(), qvSlicingConfig_t().text());
  // The rows still show the copy's values.
  EXPECT_EQ(restoring.rowValueText(0), L"5 mm");
  EXPECT_EQ(restoring.rowValueText(30), L"No ");
  // Restoring counts as a change, so the caller takes over the defaults.
  EXPECT_EQ(restoring.okResult(), IDOK);
}

TEST(SlicingItemFields, RefuseWhatWouldBreakBuildsOrTheFile) {
  struct materialCase {
    const wchar_t* name;
    const wchar_t* thickness;
    int refusal;
    double storedThickness;
  };
  // A thickness must be above 0 and a name may not contain a blank or a tab. "150abc" passes
  // because its leading number is used. Where an entry is refused, the expected thickness is the
  // untouched default of 0.168.
  const materialCase materials[] = {
      {L"Paper", L"200", 0, 0.2},
      {L"", L"150abc", 0, 0.15},
      {L"Paper", L"0", badThicknessTextNumber, 0.168},
      {L"Paper", L"abc", badThicknessTextNumber, 0.168},
      {L"Paper", L"-5", badThicknessTextNumber, 0.168},
      {L"Orvanta VC", L"200", badMaterialNameTextNumber, 0.168},
      {L"Orvanta\tVC", L"200", badMaterialNameTextNumber, 0.168},
  };
  for (const materialCase& c : materials) {
    qvMachineMaterial material;
    EXPECT_EQ(readMaterialFields(c.name, c.thickness, material), c.refusal);
    EXPECT_EQ(material.thickness, c.storedThickness);
    // The name changes only if the entry was accepted and something was typed.
    EXPECT_EQ(material.name, c.refusal == 0 && *c.name ? std::wstring(c.name) : L"OrvantaVC");
  }
  struct toolCase {
    const wchar_t* name;
    const wchar_t* radius;
    int refusal;
  };
  // A tool needs a name, whereas an empty material name keeps the old one. A radius of 0 is
  // accepted, also when it comes from text without a number; a negative one is not.
  const toolCase tools[] = {
      {L"Fine", L"0", 0},
      {L"Fine", L"letters", 0},  // a radius of 0 divides nothing
      {L"Fine", L"-0.1", badRadiusTextNumber},
      {L"", L"1", badToolNameTextNumber},
      {L"Very fine", L"1", badToolNameTextNumber},
  };
  for (const toolCase& c : tools) {
    // These values differ from the typed ones, so a refusal that had already written some of the
    // fields would be caught below.
    qvLogicalTool tool(L"Old", 1.5, 6, 0.5);
    EXPECT_EQ(readToolFields(c.name, c.radius, L"2", 5, true, tool), c.refusal);
    if (c.refusal == 0) {
      EXPECT_EQ(tool.name, c.name);
      EXPECT_EQ(tool.physicalTool, 5);
      EXPECT_EQ(tool.safeDistance, 2.0);
      EXPECT_TRUE(tool.allowDoubleAg);
    } else {
      EXPECT_EQ(tool.name, L"Old");
      EXPECT_EQ(tool.radius, 1.5);
      EXPECT_EQ(tool.physicalTool, 6);
    }
  }
  const stringLoader_t strings = qvtest::workbenchStrings();
  // The refusal codes double as numbers in the string table, so each needs a text there to be
  // shown to the user.
  for (int number : {badThicknessTextNumber, badRadiusTextNumber, badMaterialNameTextNumber, badToolNameTextNumber})
    EXPECT_FALSE(strings(number).empty()) << number;
}

}  // namespace
