#pragma once
// The main window's two tab pages, as far as the main window drives them: "Printer Info"
// (buildStatusDlg_t) and "Queue" (queueStatusDlg_t).

#include <QWidget>

#include "buildStatusDlg.h"
#include "queueStatusDlg.h"

class qvmClientManager_t;
