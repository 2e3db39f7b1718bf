#pragma once
// The main window's two tab pages, as far as the main window drives them: "Printer Info"
// (buildStatusDlg_t) and "Queue" (queueStatusDlg_t). Their contents come with the pages.

#include <QWidget>

class qvmClientManager_t;

class buildStatusDlg_t : public QWidget {
 public:
  explicit buildStatusDlg_t(qvmClientManager_t* manager, QWidget* parent = nullptr)
      : QWidget(parent), manager(manager) {}

  // The selected printer's status.
  virtual void showStatus() {}
  // No status for six ticks: "Waiting For Connection...".
  virtual void showSilent() {}
  // The link server was lost.
  virtual void showNotConnected() {}
  virtual void blinkStatusLine() {}
  // The machine asks to check the pen, and stops asking.
  virtual void runCheckPenDialog() {}
  virtual void closeCheckPenDialog() {}

 protected:
  qvmClientManager_t* manager;
};

class queueStatusDlg_t : public QWidget {
 public:
  explicit queueStatusDlg_t(qvmClientManager_t* manager, QWidget* parent = nullptr)
      : QWidget(parent), manager(manager) {}

  virtual void refill() {}
  virtual void updateActiveRow() {}
  // The server refused a request of a job that is not the user's.
  virtual void showNotOwnerBox() {}

 protected:
  qvmClientManager_t* manager;
};
