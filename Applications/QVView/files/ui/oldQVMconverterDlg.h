#pragma once
// The "Upgrade Old QVM Files" dialog: the user lists folders of job files and converts the old
// ones to the current format, with a bar for the current file and one for all.

#include <QDialog>
#include <memory>

#include "guiPreviewRenderer.h"
#include "oldQVMconverter.h"
#include "qtMessageTarget.h"
#include "resourceLibrary.h"

class QLabel;
class QProgressBar;
class QPushButton;
class QTreeWidget;

class oldQVMconverterDlg_t : public QDialog {
 public:
  enum controlId_t {
    idConvert = 1,
    idCancel = 2,
    idFolderList = 1145,
    idAddDirectory = 1147,
    idFileProgress = 1168,
    idOverallProgress = 1169,
    idFileText = 1170,
    idOverallText = 1171,
  };

  // renderer: the view's, not owned; it must outlive the dialog.
  oldQVMconverterDlg_t(previewRenderer_t* renderer, const resourceLibrary_t& resources,
                       QWidget* owner = nullptr,
                       oldQVMconverter_t::replaceFile_t replaceFile = {});
  // Cancels the worker and waits for it.
  ~oldQVMconverterDlg_t() override;

  // What the view's command runs: the dialog, modal over the view, whose worker has the view
  // render each preview on the view's thread. The dialog's result.
  static int runForView(QWidget* view, const guiPreviewRenderer_t::renderFunction_t& render,
                        const resourceLibrary_t& resources);

  oldQVMconverter_t& converter() { return converter_; }

  // Button 1147: a folder from the chooser, scanned with its subfolders.
  void addDirectory();
  // Button 1.
  void convert();
  // Button 2 and Escape: aborts a running conversion, else closes.
  void reject() override;

 protected:
  void closeEvent(QCloseEvent* event) override;

 private:
  void buildControls();
  void addRows();
  void updateProgress();
  void onDone();
  void onFailed();
  void finish(int result);
  std::wstring text(int number) const;

  const resourceLibrary_t& resources_;
  qtMessageTarget_t target_;
  oldQVMconverter_t converter_;

  QPushButton* addDirectory_ = nullptr;
  QPushButton* convert_ = nullptr;
  QPushButton* cancel_ = nullptr;
  QTreeWidget* list_ = nullptr;
  QProgressBar* fileBar_ = nullptr;
  QProgressBar* overallBar_ = nullptr;
  QLabel* fileText_ = nullptr;
  QLabel* overallText_ = nullptr;
};
