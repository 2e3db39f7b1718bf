#pragma once
// Convert Model Units (dialog 201): re-reads the selected models' numbers as millimetres or
// as inches.

#include <QDialog>

class qvModelsContainer;
class resourceLibrary_t;
class transparentBitmap_t;
class QPushButton;

class changeModelUnitsDlg_t : public QDialog {
 public:
  // "Convert to mm" divides by 25.4, "Convert to inch" multiplies by 25.4.
  static constexpr double kToMmFactor = 0.03937007874015748;
  static constexpr double kToInchFactor = 25.4;

  changeModelUnitsDlg_t(qvModelsContainer& models, const resourceLibrary_t& resources,
                        QWidget* parent = nullptr);

  // Scales the selection when the limits allow it and ends with IDOK; else shows why and
  // ends with IDCANCEL.
  void convert(double factor);
  void reject() override;

  QPushButton& toMmButton() { return *toMm_; }
  QPushButton& toInchButton() { return *toInch_; }
  transparentBitmap_t& picture() { return *picture_; }

 private:
  qvModelsContainer& models_;
  const resourceLibrary_t& resources_;
  transparentBitmap_t* picture_ = nullptr;
  QPushButton* toMm_ = nullptr;
  QPushButton* toInch_ = nullptr;
};

// Runs the dialog modally on the document's models: IDOK or IDCANCEL.
int runChangeModelUnitsDialog(qvModelsContainer& models, const resourceLibrary_t& resources,
                              QWidget* parent);
