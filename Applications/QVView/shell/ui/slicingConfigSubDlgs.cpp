/*
 * Three small modal dialogs that edit one parameter text, one material or one logical tool, built
 * from the shared helpers below. The parameter dialog only returns what was typed. The other two
 * hold a reference to the caller's object and override accept: the typed fields go to a reader
 * function, which returns 0 when it took them or the number of a message text when it refuses.
 * After a refusal the message is shown, a field gets the focus and the dialog stays open.
 */
#include "slicingConfigSubDlgs.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include "messageBox.h"
#include "slicingConfigEditor.h"
#include "windowHelpers.h"

namespace {

constexpr int slicingChangeMaterialCaption = 60526;
constexpr int slicingChangeToolCaption = 60529;

QLineEdit* subDialogEdit(QWidget* parent, int id, const std::wstring& text) {
  auto* edit = new QLineEdit(QString::fromStdWString(text), parent);
  setControlId(edit, id);
  edit->setMinimumWidth(160);
  return edit;
}

// An id of 0 means the label gets no control number.
QLabel* subDialogText(QWidget* parent, const QString& text, int id = 0) {
  auto* label = new QLabel(text, parent);
  if (id != 0) setControlId(label, id);
  return label;
}

// OK (1) and Cancel (2) on the right, below the fields.
QHBoxLayout* subDialogButtons(QDialog* dialog) {
  auto* ok = new QPushButton(QDialog::tr("OK"), dialog);
  setControlId(ok, 1);
  ok->setDefault(true);
  // accept is virtual, so this click reaches the checks in addMaterialDlg_t and addToolDlg_t,
  // although the helper knows only QDialog.
  QObject::connect(ok, &QPushButton::clicked, dialog, [dialog] { dialog->accept(); });
  auto* cancel = new QPushButton(QDialog::tr("Cancel"), dialog);
  setControlId(cancel, 2);
  // Keeps Enter on OK even while Cancel has the focus.
  cancel->setAutoDefault(false);
  QObject::connect(cancel, &QPushButton::clicked, dialog, [dialog] { dialog->reject(); });
  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  buttons->addWidget(ok);
  buttons->addWidget(cancel);
  return buttons;
}

// Last step of each constructor: puts the fields above the buttons and installs the layout, which
// takes over the grid. The size constraint ties the dialog to its contents' preferred size, so the
// user cannot resize it.
void finishSubDialog(QDialog* dialog, QGridLayout* fields) {
  auto* layout = new QVBoxLayout(dialog);
  layout->addLayout(fields);
  layout->addLayout(subDialogButtons(dialog));
  layout->setSizeConstraint(QLayout::SetFixedSize);
  dialog->setModal(true);
}

// The focus is set after the message has been closed, and the whole text is selected so that
// typing replaces the refused entry.
void refuseSubDialogField(const resourceLibrary_t& resources, int textNumber, QLineEdit* edit) {
  showMessage(resources.loadString(textNumber), MB_OK | MB_ICONSTOP);
  edit->setFocus();
  edit->selectAll();
}

}  // namespace

// The parameter's label serves as the window title. There is no check here: accept is not
// overridden, so OK closes with any text.
changeParamValueDlg_t::changeParamValueDlg_t(const std::wstring& label, const std::wstring& unit,
                                             const std::wstring& value, QWidget* parent)
    : QDialog(parent) {
  setWindowTitle(QString::fromStdWString(label));
  edit = subDialogEdit(this, 1065, value);
  auto* fields = new QGridLayout;
  fields->addWidget(subDialogText(this, tr("New Value:")), 0, 0);
  fields->addWidget(edit, 0, 1);
  fields->addWidget(subDialogText(this, QString::fromStdWString(unit), 1064), 0, 2);
  // Keeps room for the unit, so the dialog does not shrink when the unit is short or empty.
  fields->setColumnMinimumWidth(2, 48);
  finishSubDialog(this, fields);
  // The old value is selected, so typing replaces it at once.
  edit->selectAll();
}

std::wstring changeParamValueDlg_t::valueText() const { return edit->text().toStdWString(); }

// The material is kept by reference and must outlive the dialog. The mode changes only the title;
// the fields start from the given material in both cases.
addMaterialDlg_t::addMaterialDlg_t(qvMachineMaterial& material, bool changeMode, const resourceLibrary_t& resources,
                                   QWidget* parent)
    : QDialog(parent), material(material), resources(resources) {
  setWindowTitle(changeMode ? QString::fromStdWString(resources.loadString(slicingChangeMaterialCaption))
                            : tr("Add Material"));
  nameEdit = subDialogEdit(this, 1067, material.name);
  // The edit shows a thousand times the stored thickness, next to the micron label: a stored 0.05
  // is shown as 50.
  thicknessEdit = subDialogEdit(this, 1066, doubleToWstring(material.thickness * 1000));
  auto* fields = new QGridLayout;
  fields->addWidget(subDialogText(this, tr("Name:")), 0, 0);
  fields->addWidget(nameEdit, 0, 1);
  fields->addWidget(subDialogText(this, tr("Thickness:")), 1, 0);
  fields->addWidget(thicknessEdit, 1, 1);
  fields->addWidget(subDialogText(this, QString::fromStdWString(resources.loadString(micronTextNumber))), 1, 2);
  finishSubDialog(this, fields);
}

// The refusal number does two jobs: it selects the message text and the field to return to.
// Returning without calling QDialog::accept is what keeps the dialog open.
void addMaterialDlg_t::accept() {
  const int refusal =
      readMaterialFields(nameEdit->text().toStdWString(), thicknessEdit->text().toStdWString(), material);
  if (refusal != 0) {
    refuseSubDialogField(resources, refusal, refusal == badThicknessTextNumber ? thicknessEdit : nameEdit);
    return;
  }
  QDialog::accept();
}

// The tool is held by reference, while the physical tools are copied into the member, so the combo
// box positions keep matching that list for as long as the dialog lives.
addToolDlg_t::addToolDlg_t(qvLogicalTool& tool, const std::vector<qvPhysicalTool>& physicalTools, bool changeMode,
                           const resourceLibrary_t& resources, QWidget* parent)
    : QDialog(parent), tool(tool), physicalTools(physicalTools), resources(resources) {
  setWindowTitle(changeMode ? QString::fromStdWString(resources.loadString(slicingChangeToolCaption)) : tr("Add Tool"));
  const QString mm = QString::fromStdWString(resources.loadString(millimetreTextNumber));
  nameEdit = subDialogEdit(this, 1068, tool.name);
  physicalCombo = new QComboBox(this);
  setControlId(physicalCombo, 1070);
  int chosen = -1;
  for (const qvPhysicalTool& physical : physicalTools) {
    // The count before the item is added is the position it will get. The first match wins: with
    // the numbers 3, 5, 5 and a tool that uses 5, position 1 is chosen.
    if (chosen < 0 && physical.number == tool.physicalTool) chosen = physicalCombo->count();
    physicalCombo->addItem(QString::fromStdWString(physicalToolText(physical)));
  }
  // A number that no physical tool has leaves nothing chosen.
  physicalCombo->setCurrentIndex(chosen);
  // Radius and safe distance are shown as stored, without the factor used for a material's
  // thickness.
  radiusEdit = subDialogEdit(this, 1069, doubleToWstring(tool.radius));
  safeDistanceEdit = subDialogEdit(this, 1071, doubleToWstring(tool.safeDistance));
  doubleAgCheck = new QCheckBox(tr("Allow Double AG"), this);
  setControlId(doubleAgCheck, 1067);
  doubleAgCheck->setChecked(tool.allowDoubleAg);

  auto* fields = new QGridLayout;
  fields->addWidget(subDialogText(this, tr("Name:")), 0, 0);
  fields->addWidget(nameEdit, 0, 1);
  fields->addWidget(subDialogText(this, tr("Physical Tool:")), 1, 0);
  fields->addWidget(physicalCombo, 1, 1);
  fields->addWidget(subDialogText(this, tr("Radius:")), 2, 0);
  fields->addWidget(radiusEdit, 2, 1);
  fields->addWidget(subDialogText(this, mm), 2, 2);
  fields->addWidget(subDialogText(this, tr("Safe Distance:")), 3, 0);
  fields->addWidget(safeDistanceEdit, 3, 1);
  fields->addWidget(subDialogText(this, mm), 3, 2);
  fields->addWidget(doubleAgCheck, 4, 1);
  finishSubDialog(this, fields);
}

void addToolDlg_t::accept() {
  std::optional<int32_t> number;
  const int chosen = physicalCombo->currentIndex();
  // The combo box was filled in the order of the list, so its position is also the index there.
  // With nothing chosen the position is -1 and the number stays empty.
  if (chosen >= 0 && size_t(chosen) < physicalTools.size()) number = physicalTools[size_t(chosen)].number;
  const int refusal = readToolFields(nameEdit->text().toStdWString(), radiusEdit->text().toStdWString(),
                                     safeDistanceEdit->text().toStdWString(), number,
                                     doubleAgCheck->isChecked(), tool);
  // A refused radius returns the user to the radius field, any other refusal to the name.
  if (refusal != 0) {
    refuseSubDialogField(resources, refusal, refusal == badRadiusTextNumber ? radiusEdit : nameEdit);
    return;
  }
  QDialog::accept();
}
