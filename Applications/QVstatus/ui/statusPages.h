#pragma once
// The main window's two tab pages, as far as the main window drives them: "Printer Info"
// (buildStatusDlg_t) and "Queue" (queueStatusDlg_t). Their contents come with the pages.

#include <QWidget>

#include "buildStatusDlg.h"

class qvmClientManager_t;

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
