#pragma once
// The "Queue" tab page: the selected printer's jobs with their estimated start and end and
// whether the roll lasts, and the queue commands of a row's pop-up menu.

#include <QDialog>
#include <ctime>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "fileSendParams.h"
#include "reportList.h"

class QMenu;
class machineStatus_t;
class qvmClientDev_t;
class qvmClientManager_t;
class resourceLibrary_t;

// The name a job shows: the display name or else the path, without folder, extension or
// the "_tempQVMfile" mark of a copied job.
std::wstring jobModelName(const fileSendParams_t& job);

class queueListCtrl_t : public reportList_t {
 public:
  enum command_t {
    cmdPauseModel = 32771,
    cmdResumeModel = 32772,
    cmdDeleteModel = 32780,
    cmdCancelModel = 32786,
    cmdBuildPartial = 32787,
    cmdMoveFirst = 11000,
  };
  enum column_t { colNumber, colModel, colOwner, colDate, colTimes, colLayers, colStatus, colRoll };

  queueListCtrl_t(qvmClientManager_t* manager, const resourceLibrary_t* resources,
                  QWidget* parent = nullptr);

  void setUpColumns();
  void refill();
  void updateActiveRow();
  void cancelModel();
  void showNotOwnerBox();
  bool askPassword();

  // The menu for a row (null for none); the caller runs it.
  std::unique_ptr<QMenu> makePopupMenu(int row);
  void onCommand(int command);

  // Now, for the times of the rows; tests set their own.
  std::function<std::time_t()> clock = [] { return std::time(nullptr); };
  // Runs the "Cancel Model..." dialog; tests answer it themselves.
  std::function<void(QDialog&)> runDialog = [](QDialog& dialog) { dialog.exec(); };

 protected:
  void mousePressEvent(QMouseEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  // Where the first job stands: not on the machine yet, built by it (to its "Completed"), or
  // finished, its model off the machine while the link server still lists it.
  enum class headJob_t { waiting, building, finished };
  // A job by its id and start time, which tell it from another printer's job of that id.
  struct jobMark_t {
    int32_t jobId;
    int32_t startTime;
    bool operator==(const jobMark_t&) const = default;
  };

  std::wstring text(int number) const;
  qvmClientDev_t* device() const;
  headJob_t headJobState(const fileSendParams_t& head, bool modelActive) const;
  void noteJobBuilding(const machineStatus_t& status);
  void showInfoBox(int number) const;
  void setCell(int row, int column, const std::wstring& value);
  void fitColumns();

  qvmClientManager_t* manager;
  const resourceLibrary_t* resources;
  std::vector<fileSendParams_t> queue;
  fileSendParams_t selectedJob;
  std::wstring password;
  // The first job as last seen while the machine built it: once no model is active, that
  // job is finished, whatever the status says of the machine's next state.
  std::optional<jobMark_t> jobSeenBuilding;
};

// "Cancel Model...": finish the layer and cancel, cancel at once, or go on building.
class cancelModelDlg_t : public QDialog {
 public:
  enum { ctlCancelImmediately = 1035 };
  cancelModelDlg_t(qvmClientManager_t* manager, const std::wstring& password, QWidget* parent = nullptr);
  QPushButton* button(int id) const;

 private:
  void cancelBuild(int32_t when);

  qvmClientManager_t* manager;
  std::wstring password;
  QPushButton* finishLayer = nullptr;
  QPushButton* immediately = nullptr;
  QPushButton* continueBuilding = nullptr;
};

class queueStatusDlg_t : public QWidget {
 public:
  explicit queueStatusDlg_t(qvmClientManager_t* manager, QWidget* parent = nullptr,
                            const resourceLibrary_t* resources = nullptr);

  // The main window's calls.
  virtual void refill() { queueList->refill(); }
  virtual void updateActiveRow() { queueList->updateActiveRow(); }
  virtual void showNotOwnerBox() { queueList->showNotOwnerBox(); }
  virtual void cancelModel() { queueList->cancelModel(); }

  queueListCtrl_t* list() const { return queueList; }

 protected:
  qvmClientManager_t* manager;

 private:
  queueListCtrl_t* queueList = nullptr;
};
