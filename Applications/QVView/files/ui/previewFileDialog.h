#pragma once
// The open dialog of model and job files: the chooser's file dialog with a preview of the
// selected job file and the choice of the units of STL files.

#include <QFileDialog>
#include <QRect>
#include <array>
#include <cstdint>
#include <memory>
#include <string>

#include "previewPainters.h"
#include "resourceLibrary.h"

class QCheckBox;
class QLabel;
class QRadioButton;
class previewArea_t;

class CPreviewFileDialog {
 public:
  // Units of STL files.
  static constexpr int32_t unitsMillimetres = 0;
  static constexpr int32_t unitsInches = 1;
  static constexpr int32_t unitsDetect = 2;

  // flags: the system's file dialog flags (OFN_...); filter: "Name|*.a;*.b|...||"; title:
  // the caption and the OK button's text, empty for the defaults.
  CPreviewFileDialog(CAbstractPreview* painter, bool open, const std::wstring& defaultExtension,
                     const std::wstring& fileName, unsigned flags, const std::wstring& filter,
                     QWidget* parent, int32_t initialUnitChoice, const std::wstring& title,
                     const resourceLibrary_t& resources);
  ~CPreviewFileDialog();
  CPreviewFileDialog(const CPreviewFileDialog&) = delete;
  CPreviewFileDialog& operator=(const CPreviewFileDialog&) = delete;

  // QDialog::Accepted or QDialog::Rejected.
  int exec();
  // The chosen file after OK.
  std::wstring getPathName() const;
  QFileDialog& dialog() { return *dialog_; }

  // The STL unit choice after OK: 0 mm, 1 inch, 2 auto detect.
  int32_t unitChoice = unitsMillimetres;

 private:
  void addControls(const resourceLibrary_t& resources);
  void onFolderChange();
  void onSelectionChange(const QString& path);
  void onOk();

  std::unique_ptr<QFileDialog> dialog_;
  QCheckBox* previewCheck_ = nullptr;
  std::array<QRadioButton*, 3> unitButtons_{};
  QLabel* unitsLabel_ = nullptr;
  bool previewEnabled_ = true;
  CAbstractPreview* painter_;
  previewArea_t* previewArea_ = nullptr;
  bool folderJustChanged_ = false;
  std::wstring title_;
  int32_t initialUnitChoice_;
};
