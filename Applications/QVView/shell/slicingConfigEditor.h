#pragma once
// What the slicing configuration dialog does to its copy of a configuration, apart from
// its windows: the rows, the materials and tools, the files, and whether OK takes it.

#include <optional>
#include <string>
#include <vector>

#include "slicingConfig.h"
#include "slicingParamRows.h"

// Numbers of the texts the dialog and its small dialogs show.
inline constexpr int lastMaterialTextNumber = 60527;  // "At least one material must exist..."
// Refusals of values that would be stored but break every later build or the file.
inline constexpr int badThicknessTextNumber = 61040;
inline constexpr int badRadiusTextNumber = 61041;
inline constexpr int badMaterialNameTextNumber = 61042;
inline constexpr int badToolNameTextNumber = 61043;

// What the dialog asks its user.
class slicingConfigPrompts_t {
 public:
  virtual ~slicingConfigPrompts_t() = default;
  // The text typed for a parameter row; nothing when cancelled.
  virtual std::optional<std::wstring> askParamValue(const std::wstring& label, const std::wstring& unit,
                                                    const std::wstring& current) = 0;
  // The material or tool dialog on the object (a new one, or the configuration's own in
  // change mode); true when it ended with OK, having written the object.
  virtual bool editMaterial(qvMachineMaterial& material, bool changeMode) = 0;
  virtual bool editTool(qvLogicalTool& tool, const std::vector<qvPhysicalTool>& physicalTools,
                        bool changeMode) = 0;
  virtual std::optional<std::wstring> chooseExportFile() = 0;
  virtual std::optional<std::wstring> chooseImportFile() = 0;
};

// The material dialog's OK: thickness typed in micrometres, a name only when one is typed.
// 0 when taken, else the number of the refusal's text and the material unchanged.
int readMaterialFields(const std::wstring& nameText, const std::wstring& thicknessText,
                       qvMachineMaterial& material);
// The tool dialog's OK; no physical tool chosen keeps the tool's number.
int readToolFields(const std::wstring& nameText, const std::wstring& radiusText,
                   const std::wstring& safeDistanceText, std::optional<int32_t> physicalTool,
                   bool allowDoubleAg, qvLogicalTool& tool);
// A combo item of a physical tool and the tools list's column: "Midi (#5)".
std::wstring physicalToolText(const qvPhysicalTool& tool);
// The same name, exactly the same radius and the same physical tool; double AG and the
// safety distance do not count.
bool isSameLogicalTool(const qvLogicalTool& a, const qvLogicalTool& b);

class slicingConfigEditor_t {
 public:
  slicingConfigEditor_t(const qvSlicingConfig_t& config, stringLoader_t strings);
  // The rows point into this object's configuration.
  slicingConfigEditor_t(const slicingConfigEditor_t&) = delete;
  slicingConfigEditor_t& operator=(const slicingConfigEditor_t&) = delete;

  const qvSlicingConfig_t& configuration() const { return config; }
  bool isModified() const { return modified; }
  const stringLoader_t& strings() const { return loader; }

  int rowCount() const { return int(rows.size()); }
  std::wstring rowName(int row) const;
  // Value, blank, unit.
  std::wstring rowValueText(int row) const;
  // Name and thickness ("168 micron").
  std::vector<std::wstring> materialColumns(int index) const;
  // Name, radius, physical tool (empty when none has the number), double AG, safety distance.
  std::vector<std::wstring> toolColumns(int index) const;

  // An index outside the lists (-1: no current row) does nothing.
  void changeValue(int row, slicingConfigPrompts_t& prompts);
  void addMaterial(slicingConfigPrompts_t& prompts);
  void changeMaterial(int index, slicingConfigPrompts_t& prompts);
  // The last material stays, with the message box 60527.
  void deleteMaterial(int index);
  void addTool(slicingConfigPrompts_t& prompts);
  void changeTool(int index, slicingConfigPrompts_t& prompts);
  void deleteTool(int index);
  void exportFile(slicingConfigPrompts_t& prompts);
  // Marks the copy modified even when the file is no slicing configuration.
  void importFile(slicingConfigPrompts_t& prompts);
  void restoreDefaults();

  // IDOK only once something changed, else IDCANCEL: the caller keeps its configuration.
  int okResult() const;

 private:
  bool isRow(int row) const { return row >= 0 && row < rowCount(); }

  qvSlicingConfig_t config;
  std::vector<std::unique_ptr<baseSlicingParam_t>> rows;
  bool modified = false;
  stringLoader_t loader;
};
