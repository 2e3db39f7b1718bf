#pragma once
// The "Printer Info" tab page: the selected printer's build progress, machine and door
// status, current model and material roll, and the cancel, pause and resume buttons. Also
// the "Check Pen" dialog that the main window opens when a printer asks for it.

#include <QDialog>
#include <QPixmap>
#include <QWidget>
#include <functional>
#include <map>
#include <string>

class QLabel;
class QProgressBar;
class QPushButton;
class qvmClientDev_t;
class qvmClientManager_t;
class resourceLibrary_t;
class transparentBitmap_t;

// A bitmap of the resource library, loaded once at construction.
class bitmap_t {
 public:
  bitmap_t(const resourceLibrary_t* resources, int number);
  const QPixmap& pixmap() const { return picture; }

 private:
  QPixmap picture;
};

class checkPenDlg_t : public QDialog {
 public:
  explicit checkPenDlg_t(const resourceLibrary_t* resources, QWidget* parent = nullptr);
  ~checkPenDlg_t() override;
  // The one open in this process, or null.
  static checkPenDlg_t* current();
};

class buildStatusDlg_t : public QWidget {
 public:
  // The page's value texts, by their control numbers.
  enum control_t {
    ctlBuildPercent = 1016,
    ctlMachineStatus = 1015,
    ctlDoorStatus = 1018,
    ctlCurrentLayer = 1003,
    ctlTotalLayers = 1004,
    ctlRollSufficient = 1006,
    ctlCompletionTime = 1005,
    ctlFileName = 1007,
    ctlOwner = 1008,
    ctlFileSize = 1009,
    ctlTotalBuildTime = 1010,
    ctlBlockSize = 1011,
    ctlRollLeft = 1012,
    ctlMaterial = 1013,
  };

  explicit buildStatusDlg_t(qvmClientManager_t* manager, QWidget* parent = nullptr,
                            const resourceLibrary_t* resources = nullptr);

  // The main window's calls.
  virtual void showStatus() { updateStatus(); }
  virtual void showSilent();
  virtual void showNotConnected();
  virtual void blinkStatusLine() { blink(); }
  virtual void runCheckPenDialog();
  virtual void closeCheckPenDialog();

  void updateStatus();
  void blink();
  void clearFields();
  void enableButtons(bool cancelEnabled);
  void setStatusText(const std::wstring& text);

  // "Cancel build..." asks the main window, which runs the queue page's cancel.
  std::function<void()> onCancelRequested;

  // What tests read.
  std::wstring fieldText(int control) const;
  bool isStatusLineRed() const { return errorShown; }
  int buildPercent() const;
  int rollPercent() const;
  QPushButton* cancelBuildButton() const { return cancelButton; }
  QPushButton* pausePrinterButton() const { return pauseButton; }
  QPushButton* resumePrinterButton() const { return resumeButton; }

 protected:
  qvmClientManager_t* manager;

 private:
  std::wstring text(int number) const;
  qvmClientDev_t* device() const;
  void setField(int control, const std::wstring& value);
  void showStatusLine();
  void enableButtonsFor(qvmClientDev_t* dev, bool cancelEnabled);
  std::wstring formatDurationText(int seconds) const;
  void onCancelBuild();
  void onPausePrinter();
  void onResumePrinter();

  const resourceLibrary_t* resources;
  bool errorShown = false;
  bool errorBlinking = false;
  bool blinkVisible = true;
  bitmap_t printerImage;
  std::wstring statusText;
  transparentBitmap_t* pictureControl = nullptr;
  QPushButton* resumeButton = nullptr;
  QPushButton* pauseButton = nullptr;
  QPushButton* cancelButton = nullptr;
  QProgressBar* rollProgress = nullptr;
  QProgressBar* buildProgress = nullptr;
  std::map<int, QLabel*> fields;
};
