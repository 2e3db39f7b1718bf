#pragma once
// The small dialogs of the Slicing Configuration dialog: one parameter's value (178), a
// material (179) and a logical tool (180).

#include <QDialog>
#include <string>
#include <vector>

#include "machineTools.h"
#include "resourceLibrary.h"

class QCheckBox;
class QComboBox;
class QLineEdit;

class changeParamValueDlg_t : public QDialog {
 public:
  changeParamValueDlg_t(const std::wstring& label, const std::wstring& unit, const std::wstring& value,
                        QWidget* parent = nullptr);
  // The edit's text, whatever was typed.
  std::wstring valueText() const;

 private:
  QLineEdit* edit = nullptr;
};

// Edits the material it is given on OK; refuses a thickness that is not above 0 and a name
// with a blank, with a message, and stays open.
class addMaterialDlg_t : public QDialog {
 public:
  addMaterialDlg_t(qvMachineMaterial& material, bool changeMode, const resourceLibrary_t& resources,
                   QWidget* parent = nullptr);
  void accept() override;

 private:
  qvMachineMaterial& material;
  const resourceLibrary_t& resources;
  QLineEdit* nameEdit = nullptr;
  QLineEdit* thicknessEdit = nullptr;
};

// Edits the logical tool it is given on OK; refuses a negative radius and an empty name or
// one with a blank, with a message, and stays open. Without a physical tool chosen the tool
// keeps its number.
class addToolDlg_t : public QDialog {
 public:
  addToolDlg_t(qvLogicalTool& tool, const std::vector<qvPhysicalTool>& physicalTools, bool changeMode,
               const resourceLibrary_t& resources, QWidget* parent = nullptr);
  void accept() override;

 private:
  qvLogicalTool& tool;
  std::vector<qvPhysicalTool> physicalTools;
  const resourceLibrary_t& resources;
  QLineEdit* nameEdit = nullptr;
  QComboBox* physicalCombo = nullptr;
  QLineEdit* radiusEdit = nullptr;
  QLineEdit* safeDistanceEdit = nullptr;
  QCheckBox* doubleAgCheck = nullptr;
};
