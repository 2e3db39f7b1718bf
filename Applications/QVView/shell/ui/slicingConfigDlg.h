#pragma once
// The "Slicing Configuration" dialog (177): the parameter rows, the materials and the
// logical tools of a copy of a slicing configuration, and its export, import and defaults.

#include <QDialog>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "resourceLibrary.h"
#include "slicingConfigEditor.h"

class QMenu;
class QPushButton;
class reportList_t;

class slicingConfigDlg_t : public QDialog, private slicingConfigPrompts_t {
 public:
  slicingConfigDlg_t(const qvSlicingConfig_t& config, const resourceLibrary_t& resources, QWidget* parent = nullptr);
  ~slicingConfigDlg_t() override;

  // The edited copy; the caller takes it after IDOK.
  const qvSlicingConfig_t& configuration() const { return editor.configuration(); }
  bool isModified() const { return editor.isModified(); }

  void changeValue(int row);
  void onAddMaterial();
  void changeMaterial(int index);
  void onDeleteMaterial();
  void onAddTool();
  void changeTool(int index);
  void onDeleteTool();
  // The menu of "File Options...", its items' commands being the numbers of the hidden
  // buttons (1072 Export, 1071 Import, 1074 Restore Defaults).
  std::unique_ptr<QMenu> fileOptionsMenu();
  void onFileOptions();
  void onCommand(int command);
  void onExport();
  void onImport();
  void onRestoreDefaults();
  // IDOK only after a change; else as Cancel.
  void OnOK();
  void reject() override;

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  std::optional<std::wstring> askParamValue(const std::wstring& label, const std::wstring& unit,
                                            const std::wstring& current) override;
  bool editMaterial(qvMachineMaterial& material, bool changeMode) override;
  bool editTool(qvLogicalTool& tool, const std::vector<qvPhysicalTool>& physicalTools, bool changeMode) override;
  std::optional<std::wstring> chooseExportFile() override;
  std::optional<std::wstring> chooseImportFile() override;

  void buildControls();
  void initDialog();
  void setColumnWidths();
  void refreshRow(int row);
  void refreshAll();
  void fillMaterialsList();
  void fillToolsList();
  QString text(int number) const;

  const resourceLibrary_t& resources;
  slicingConfigEditor_t editor;
  reportList_t* toolsList = nullptr;
  reportList_t* materialsList = nullptr;
  reportList_t* paramsList = nullptr;
  QPushButton* fileOptionsButton = nullptr;
  bool widthsSet = false;
};

// Command 32831 "Slicing Configuration...": the dialog on the application's configuration;
// after IDOK the application takes the copy over (applySlicingConfig). True when it did.
bool runSlicingConfiguration(qvSlicingConfig_t& applicationConfig, const std::wstring& dataFolder,
                             const std::function<void()>& tellOpenDocuments, const resourceLibrary_t& resources,
                             QWidget* owner);
