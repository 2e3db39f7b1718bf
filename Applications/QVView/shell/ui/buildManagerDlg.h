#pragma once
// Dialog 157 "Build Manager": the builds running in this process with their status and
// priority; a build's priority is changed or the build cancelled here.

#include <QComboBox>
#include <QDialog>
#include <QPushButton>
#include <functional>
#include <memory>
#include <vector>

#include "buildThread.h"
#include "qtMessageTarget.h"
#include "reportList.h"
#include "resourceLibrary.h"

class buildManagerDlg_t : public QDialog {
 public:
  static constexpr int idd = 157;
  static constexpr int priorityId = 1048;
  static constexpr int cancelBuildId = 1023;
  static constexpr int listId = 1022;
  static constexpr uintptr_t refreshTimer = 1;
  static constexpr uint32_t refreshTimerMs = 250;

  // buildList: the application's running builds.
  buildManagerDlg_t(std::function<std::vector<qvBuildModelThread_t*>()> buildList, const resourceLibrary_t& resources,
                    QWidget* parent = nullptr);
  ~buildManagerDlg_t() override;

  // The columns, the combo and the timer, with a first refresh at once.
  void initDialog();
  int doModal();

  reportList_t* buildList() const { return list; }
  QComboBox* priorityCombo() const { return combo; }
  QPushButton* cancelButton() const { return cancel; }

  // The timer's step.
  void refresh();
  void onListClicked();
  void onCancelBuild();
  void onPriorityChanged();

  void done(int result) override;

 private:
  std::wstring string(int number) const { return resources.loadString(number); }
  int selectedRow() const;
  qvBuildModelThread_t* selectedBuild() const;

  std::function<std::vector<qvBuildModelThread_t*>()> listBuilds;
  const resourceLibrary_t& resources;
  std::vector<qvBuildModelThread_t*> builds;
  reportList_t* list = nullptr;
  QComboBox* combo = nullptr;
  QPushButton* cancel = nullptr;
  // Last: timers stop reaching the dialog before its members go.
  std::unique_ptr<qtMessageTarget_t> target;
};
