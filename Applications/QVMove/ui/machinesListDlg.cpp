/*
 * Shows the announced machines in a two-column list and keeps the one taken. The rows are filled
 * in the order of the machines vector, and accept turns the selected row back into a record by
 * that same index, so rows and vector have to stay in step.
 */
#include "machinesListDlg.h"

#include <QDialogButtonBox>
#include <QHeaderView>
#include <QPushButton>
#include <QVBoxLayout>

#include "textEncoding.h"
#include "windowHelpers.h"

machinesListDlg_t::machinesListDlg_t(std::vector<machineHostIDname_t> machines, QWidget* parent)
    : QDialog(parent), machines(std::move(machines)), machineList(new reportList_t(this)) {
  setWindowTitle(QStringLiteral("Choose a machine:"));
  setControlId(machineList, listId);
  machineList->setColumnCount(2);
  machineList->setHeaderLabels({QStringLiteral("Name"), QStringLiteral("ID")});
  // The member is named through this, since the parameter of the same name has been moved from.
  for (size_t row = 0; row < this->machines.size(); ++row) {
    const int index = static_cast<int>(row);
    setListItemText(machineList, index, this->machines[row].machineName);
    setListSubItemText(machineList, index, 1, std::to_wstring(this->machines[row].machineNumber));
  }
  // The first row is preselected, so OK without a click takes the first machine.
  if (machineList->topLevelItemCount() > 0) {
    machineList->setCurrentItem(machineList->topLevelItem(0));
    machineList->topLevelItem(0)->setSelected(true);
  }
  connect(machineList, &QTreeWidget::itemDoubleClicked, this, [this] { accept(); });

  auto* buttons = new QDialogButtonBox(this);
  buttons->addButton(QDialogButtonBox::Ok);
  buttons->addButton(QStringLiteral("Exit"), QDialogButtonBox::RejectRole);
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(machineList);
  layout->addWidget(buttons);
  resize(320, 220);
}

void machinesListDlg_t::showEvent(QShowEvent* event) {
  // Name takes four fifths of the width, the number the rest.
  const int width = machineList->viewport()->width();
  // A viewport 300 wide gives columns of 240 and 60.
  machineList->setColumnWidth(0, width * 4 / 5);
  machineList->setColumnWidth(1, width / 5);
  QDialog::showEvent(event);
}

void machinesListDlg_t::accept() {
  const int row = getSelectedListItem(machineList);
  // Without a selected row chosen keeps machine number 0, which qvmAccessDlg_t::chooseMachine
  // takes as no change of device.
  if (row >= 0 && row < static_cast<int>(machines.size())) chosen = machines[row];
  QDialog::accept();
}
