#pragma once
// The "Settings" dialog (176): the view's colours, the table units and the grid spacing of
// the workbench's GUI configuration. Colours show at once in every view; OK saves.

#include <QDialog>
#include <QFrame>
#include <functional>
#include <string>

#include "qvViewConfig.h"
#include "resourceLibrary.h"

class QComboBox;
class QLabel;
class QLineEdit;

// What the dialog asks of the workbench application.
class viewConfigHost_t {
 public:
  virtual ~viewConfigHost_t() = default;
  // The application's GUI configuration.
  virtual const qvViewConfig_t& viewConfig() const = 0;
  // Replaces it and makes every view of every open document take it over; saves nothing.
  virtual void applyViewConfig(const qvViewConfig_t& config) = 0;
  // "QVView.cfg" in the data folder.
  virtual std::wstring viewConfigPath() const = 0;
  virtual void showNetworkOptions() = 0;
};

// A colour swatch: the whole client area, inside a sunken frame, in one colour of the edited
// configuration.
class colorStaticCtrl_t : public QFrame {
 public:
  explicit colorStaticCtrl_t(QWidget* parent = nullptr);

  // chosen runs after the user took a colour in the chooser.
  void bind(rgbaColor_t* color, qvViewConfig_t* config, std::function<void()> chosen);
  // The chooser on the swatch's colour; OK stores it and calls chosen.
  void chooseColor();

  // Bytes as the chooser takes them (components times 255, truncated) and back. Bytes are
  // divided by 255 so that a colour survives any number of OKs unchanged.
  static QColor toChooserColor(const rgbaColor_t& color);
  static void fromChooserColor(const QColor& chosen, rgbaColor_t& color);

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;

 private:
  rgbaColor_t* color = nullptr;
  qvViewConfig_t* config = nullptr;
  std::function<void()> chosen;
};

class qvViewConfigDlg_t : public QDialog {
 public:
  qvViewConfigDlg_t(viewConfigHost_t& host, const resourceLibrary_t& resources, QWidget* parent = nullptr);

  const qvViewConfig_t& editedConfig() const { return edited; }

  // OK: stays open, with the box "Please enter a number.", while a grid text is no number.
  void accept() override;
  // Cancel, Escape and closing: the configuration of the dialog's start is applied again.
  void reject() override;

 private:
  void buildControls();
  void initDialog();
  void onTableUnitsChanged();
  void setUnitLabels(bool inch);
  void writeExchangeValues();
  // False, after the box and with the edit focused, when a number does not read.
  bool readExchangeValues();

  viewConfigHost_t& host;
  const resourceLibrary_t& resources;
  qvViewConfig_t edited;
  qvViewConfig_t saved;
  // Exchange values, the grid jumps in the units shown.
  double gridJumpX = 0;
  double gridJumpY = 0;
  double kitCost = 0;
  std::wstring currency;

  QComboBox* unitsCombo = nullptr;
  QLineEdit* gridXEdit = nullptr;
  QLineEdit* gridYEdit = nullptr;
  QLabel* gridXUnit = nullptr;
  QLabel* gridYUnit = nullptr;
  QLineEdit* kitCostEdit = nullptr;
  QLineEdit* currencyEdit = nullptr;
};

// Command 32829 "Settings...": the dialog, modal; it applies and saves by itself.
int runViewConfigDialog(viewConfigHost_t& host, const resourceLibrary_t& resources, QWidget* parent);
