#pragma once
// Dialog 143 "Choose a machine:": the machines the link server announced, by name and number.

#include <QDialog>
#include <vector>

#include "machineHostIDname.h"
#include "reportList.h"

class machinesListDlg_t : public QDialog {
 public:
  static constexpr int listId = 1026;

  machinesListDlg_t(std::vector<machineHostIDname_t> machines, QWidget* parent = nullptr);

  // An empty host, machine 0 and an empty name until a row is taken.
  const machineHostIDname_t& getChosen() const { return chosen; }
  reportList_t* list() const { return machineList; }

  // OK and a double click: the selected row becomes the chosen record.
  void accept() override;

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  std::vector<machineHostIDname_t> machines;
  machineHostIDname_t chosen;
  reportList_t* machineList;
};
