/*
 * Edits a private copy of a slicing configuration for a dialog and leaves the questions to the
 * user to a prompts interface. The parameter rows hold pointers into that copy, so edits, an
 * import or the defaults change the values in place and the rows show them without being rebuilt.
 * Completed edits set a modified flag, which okResult() turns into the dialog's result. The free
 * functions check the typed material and tool fields before they write the object, so a refused
 * entry leaves it unchanged.
 */
#include "slicingConfigEditor.h"

#include <algorithm>
#include <cwctype>

#include "messageBox.h"

namespace {

bool configNameHasBlank(const std::wstring& name) {
  return std::any_of(name.begin(), name.end(), [](wchar_t c) { return std::iswspace(wint_t(c)) != 0; });
}

}  // namespace

int readMaterialFields(const std::wstring& nameText, const std::wstring& thicknessText,
                       qvMachineMaterial& material) {
  // The thickness is typed in micrometres and held in millimetres: "168" becomes 0.168. Text that
  // does not begin with a number reads as 0 and is refused below.
  const double thickness = wstringToDouble(thicknessText) * 0.001;
  // Every layer count divides by it; "not greater than 0" also refuses a NaN.
  if (!(thickness > 0)) return badThicknessTextNumber;
  // The file keeps names as blank-delimited words.
  if (configNameHasBlank(nameText)) return badMaterialNameTextNumber;
  material.thickness = thickness;
  if (!nameText.empty()) material.name = nameText;
  return 0;
}

int readToolFields(const std::wstring& nameText, const std::wstring& radiusText,
                   const std::wstring& safeDistanceText, std::optional<int32_t> physicalTool,
                   bool allowDoubleAg, qvLogicalTool& tool) {
  const double radius = wstringToDouble(radiusText);
  // The negated comparison refuses a NaN as well as a negative radius; 0 is accepted.
  if (!(radius >= 0)) return badRadiusTextNumber;
  // An empty name is refused here, whereas readMaterialFields() keeps the old name for it.
  if (nameText.empty() || configNameHasBlank(nameText)) return badToolNameTextNumber;
  tool.allowDoubleAg = allowDoubleAg;
  if (physicalTool) tool.physicalTool = *physicalTool;
  tool.safeDistance = wstringToDouble(safeDistanceText);
  tool.radius = radius;
  tool.name = nameText;
  return 0;
}

std::wstring physicalToolText(const qvPhysicalTool& tool) {
  return tool.name + L" (#" + std::to_wstring(tool.number) + L")";
}

bool isSameLogicalTool(const qvLogicalTool& a, const qvLogicalTool& b) {
  return a.name == b.name && a.radius == b.radius && a.physicalTool == b.physicalTool;
}

// this->config is the member, not the parameter of the same name: the rows must point into the
// copy. They can be made here because the class declares config before rows, and members are
// initialised in that order.
slicingConfigEditor_t::slicingConfigEditor_t(const qvSlicingConfig_t& config, stringLoader_t strings)
    : config(config), rows(makeSlicingParamRows(this->config)), loader(std::move(strings)) {}

std::wstring slicingConfigEditor_t::rowName(int row) const {
  return isRow(row) ? rows[size_t(row)]->getName(loader) : std::wstring();
}

std::wstring slicingConfigEditor_t::rowValueText(int row) const {
  return isRow(row) ? rows[size_t(row)]->valueColumnText(loader) : std::wstring();
}

std::vector<std::wstring> slicingConfigEditor_t::materialColumns(int index) const {
  // at() throws for an index outside the list, unlike the editing methods, which return quietly.
  const qvMachineMaterial& material = config.materials.value.at(size_t(index));
  return {material.name, doubleToWstring(material.thickness * 1000) + L" " + loader(micronTextNumber)};
}

std::vector<std::wstring> slicingConfigEditor_t::toolColumns(int index) const {
  const toolsList_t& tools = config.tools.value;
  const qvLogicalTool& tool = tools.logicalTools.at(size_t(index));
  const std::wstring mm = L" " + loader(millimetreTextNumber);
  std::wstring physical;
  // A logical tool refers to its physical tool by number, not by position, hence the search; the
  // first match counts.
  const auto found = std::find_if(tools.physicalTools.begin(), tools.physicalTools.end(),
                                  [&](const qvPhysicalTool& p) { return p.number == tool.physicalTool; });
  if (found != tools.physicalTools.end()) physical = physicalToolText(*found);
  return {tool.name, doubleToWstring(tool.radius) + mm, physical,
          loader(tool.allowDoubleAg ? yesTextNumber : noTextNumber), doubleToWstring(tool.safeDistance) + mm};
}

void slicingConfigEditor_t::changeValue(int row, slicingConfigPrompts_t& prompts) {
  if (!isRow(row)) return;
  baseSlicingParam_t& param = *rows[size_t(row)];
  // A yes/no row has to be caught before the prompt, as its setValueText() ignores what is typed.
  if (auto* yesNo = dynamic_cast<boolSlicingParam_t*>(&param)) {
    yesNo->toggle();
    modified = true;
    return;
  }
  const auto typed = prompts.askParamValue(param.getName(loader), param.getUnit(loader), param.getValueText(loader));
  if (!typed) return;
  param.setValueText(*typed);
  // Set after any confirmed answer, even one equal to the old value.
  modified = true;
}

void slicingConfigEditor_t::addMaterial(slicingConfigPrompts_t& prompts) {
  qvMachineMaterial material;
  // The prompt fills a local object, so a cancel leaves the list as it was.
  if (!prompts.editMaterial(material, false)) return;
  auto& materials = config.materials.value;
  const bool known = std::any_of(materials.begin(), materials.end(), [&](const qvMachineMaterial& m) {
    return m.name == material.name && m.thickness == material.thickness;
  });
  // Only the same name with exactly the same thickness counts as known; a second thickness under
  // one name becomes its own entry. The flag below is set in both cases.
  if (!known) materials.push_back(material);
  modified = true;
}

void slicingConfigEditor_t::changeMaterial(int index, slicingConfigPrompts_t& prompts) {
  auto& materials = config.materials.value;
  if (index < 0 || size_t(index) >= materials.size()) return;
  if (prompts.editMaterial(materials[size_t(index)], true)) modified = true;
}

void slicingConfigEditor_t::deleteMaterial(int index) {
  auto& materials = config.materials.value;
  if (index < 0 || size_t(index) >= materials.size()) return;
  if (materials.size() == 1) {
    showMessage(loader(lastMaterialTextNumber), MB_OK | MB_ICONERROR);
    return;
  }
  materials.erase(materials.begin() + index);
  modified = true;
}

void slicingConfigEditor_t::addTool(slicingConfigPrompts_t& prompts) {
  qvLogicalTool tool(L"", 0.0, 4, 0.0);
  toolsList_t& tools = config.tools.value;
  if (!prompts.editTool(tool, tools.physicalTools, false)) return;
  // A new tool that differs from a listed one only in double AG or safety distance is dropped, and
  // the listed one keeps its values.
  const bool known = std::any_of(tools.logicalTools.begin(), tools.logicalTools.end(),
                                 [&](const qvLogicalTool& t) { return isSameLogicalTool(t, tool); });
  if (!known) tools.logicalTools.push_back(tool);
  modified = true;
}

void slicingConfigEditor_t::changeTool(int index, slicingConfigPrompts_t& prompts) {
  toolsList_t& tools = config.tools.value;
  if (index < 0 || size_t(index) >= tools.logicalTools.size()) return;
  if (prompts.editTool(tools.logicalTools[size_t(index)], tools.physicalTools, true)) modified = true;
}

void slicingConfigEditor_t::deleteTool(int index) {
  auto& logical = config.tools.value.logicalTools;
  if (index < 0 || size_t(index) >= logical.size()) return;
  // There is no lower limit here: unlike the last material, the last logical tool can be deleted.
  logical.erase(logical.begin() + index);
  modified = true;
}

void slicingConfigEditor_t::exportFile(slicingConfigPrompts_t& prompts) {
  // Saves the copy with its pending edits and leaves the modified flag alone.
  if (const auto path = prompts.chooseExportFile()) config.save(*path);
}

void slicingConfigEditor_t::importFile(slicingConfigPrompts_t& prompts) {
  const auto path = prompts.chooseImportFile();
  if (!path) return;
  config.load(*path);
  modified = true;
}

void slicingConfigEditor_t::restoreDefaults() {
  // Assigning to the member keeps its address, so the pointers held by the rows stay valid.
  config = qvSlicingConfig_t();
  modified = true;
}

// No method clears the flag, so an edit that is undone by hand still ends with IDOK.
int slicingConfigEditor_t::okResult() const { return modified ? IDOK : IDCANCEL; }
