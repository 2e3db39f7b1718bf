/*
 * Edits a working copy of the view configuration in a modal dialog and hands it back to the host.
 * The constructor copies the host's configuration twice: one copy is edited, the other stays
 * untouched for cancelling. A colour picked in a swatch goes straight into the edited copy and is
 * applied at once, while the grid jumps wait in exchange members, in the units shown, until OK
 * reads the edits. OK then converts them to millimetres, applies the edited copy and saves it;
 * Cancel applies the untouched copy instead.
 */
#include "viewConfigDlg.h"

#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <cwchar>

#include "choosers.h"
#include "messageBox.h"
#include "textUtilities.h"
#include "windowHelpers.h"

namespace {

// String table numbers of the two unit names, used both for the combo's entries and for the labels
// behind the grid edits.
constexpr int settingsMmText = 60523;
constexpr int settingsInchText = 60532;
// Used on OK, and its reciprocal on opening: a stored 25.4 mm is shown as 1 inch and goes back as
// 25.4.
constexpr double settingsMillimetresPerInch = 25.4;
constexpr double settingsInchesPerMillimetre = 0.03937007874015748;

// The ids must stay unique together with those in the swatch table below, because findControl
// looks a swatch up by its number alone.
enum viewConfigControlId_t {
  settingsIdOk = 1,
  settingsIdCancel = 2,
  settingsIdNetworkOptions = 1082,
  settingsIdTableUnits = 1095,
  settingsIdGridX = 1132,
  settingsIdGridY = 1133,
  settingsIdGridXUnit = 1142,
  settingsIdGridYUnit = 1143,
  settingsIdKitCostGroup = 1160,
  settingsIdKitCost = 1161,
  settingsIdCurrency = 1162,
  settingsIdKitCostLabel = 1163,
  settingsIdCurrencyLabel = 1164,
};

// The swatches in the dialog's order: button, swatch, text and the colour they edit.
struct viewConfigSwatch_t {
  int button;
  int swatch;
  const char* text;
  // A pointer to member, so that the constant table names a field without an object; initDialog
  // resolves it against the dialog's own edited copy.
  namedValue_t<rgbaColor_t> qvViewConfig_t::*color;
};
// The order decides the layout: buildControls fills columns of seven, so "Model" to "Chopping
// Plane" stand on the left and the other six on the right.
const viewConfigSwatch_t viewConfigSwatches[] = {
    {1134, 1135, "Model", &qvViewConfig_t::modelColor},
    {1136, 1137, "Selected Model", &qvViewConfig_t::selectedModelColor},
    {1138, 1139, "Invalid Model", &qvViewConfig_t::invalidModelColor},
    {1144, 1145, "Selected Invalid Model", &qvViewConfig_t::selectedInvalidModelColor},
    {1154, 1155, "Peeling Cuts", &qvViewConfig_t::additionalCutsColor},
    {1156, 1157, "Selected Peeling Cuts", &qvViewConfig_t::selectedAdditionalCutsColor},
    {1166, 1167, "Chopping Plane", &qvViewConfig_t::chopPlaneColor},
    {1146, 1147, "Selected Peeling Cut Frame", &qvViewConfig_t::selectedCutFrameColor},
    {1158, 1159, "Background", &qvViewConfig_t::backgroundColor},
    {1150, 1151, "Bounding Box", &qvViewConfig_t::boundingBoxColor},
    {1152, 1153, "Safe Box", &qvViewConfig_t::safeBoxColor},
    {1140, 1141, "Wireframe", &qvViewConfig_t::wireframeColor},
    {1148, 1149, "Selected Wireframe", &qvViewConfig_t::selectedWireframeColor},
};

// The class library's data exchange of a double: the whole text one number, blanks around it
// allowed.
bool readExchangeDouble(const QLineEdit* edit, double& value) {
  const std::wstring text = edit->text().trimmed().toStdWString();
  if (text.empty()) return false;
  wchar_t* end = nullptr;
  const double read = std::wcstod(text.c_str(), &end);
  // The number must reach the end of the text: "12 mm" stops behind the 12 and is refused, with
  // value left as it was.
  if (end != text.c_str() + text.size()) return false;
  value = read;
  return true;
}

// Fifteen digits hide the rounding noise of the inch conversion, so a product that misses 1 in its
// last bit still shows as "1".
QString exchangeDoubleText(double value) { return QString::number(value, 'g', 15); }

QLineEdit* viewConfigEdit(QWidget* parent, int id) {
  auto* edit = new QLineEdit(parent);
  setControlId(edit, id);
  return edit;
}

// An id of 0 leaves the label without a control id, for captions that nothing has to find.
QLabel* viewConfigLabel(QWidget* parent, const QString& text, int id = 0) {
  auto* label = new QLabel(text, parent);
  if (id != 0) setControlId(label, id);
  return label;
}

}  // namespace

// No background of its own: erasing draws nothing, the paint covers the whole client area.
// The frame lets a swatch of the dialog's own colour be seen.
colorStaticCtrl_t::colorStaticCtrl_t(QWidget* parent) : QFrame(parent) {
  setFrameStyle(QFrame::Panel | QFrame::Sunken);
  setLineWidth(1);
}

// The swatch owns neither object and keeps bare addresses, so the colour must stay in place for as
// long as the swatch can be painted or clicked.
void colorStaticCtrl_t::bind(rgbaColor_t* boundColor, qvViewConfig_t* boundConfig, std::function<void()> onChosen) {
  color = boundColor;
  config = boundConfig;
  chosen = std::move(onChosen);
  update();
}

// Components are expected from 0 to 1. The cast cuts off the fraction: 0.5 gives 127.5 and so 127.
QColor colorStaticCtrl_t::toChooserColor(const rgbaColor_t& color) {
  return QColor(int(color.red * 255), int(color.green * 255), int(color.blue * 255));
}

// Writes only red, green and blue; anything else the colour holds is kept.
void colorStaticCtrl_t::fromChooserColor(const QColor& chosenColor, rgbaColor_t& color) {
  color.red = float(chosenColor.red()) / 255.0f;
  color.green = float(chosenColor.green()) / 255.0f;
  color.blue = float(chosenColor.blue()) / 255.0f;
}

void colorStaticCtrl_t::chooseColor() {
  // A swatch that was never bound has no colour to edit.
  if (color == nullptr) return;
  const auto answer = activeChooser().chooseColor(this, toChooserColor(*color));
  // Without an answer from the chooser the colour stays and the callback does not run, so nothing
  // is applied.
  if (!answer) return;
  fromChooserColor(*answer, *color);
  update();
  // Must follow the store above: the dialog's callback applies the whole edited configuration,
  // which has to hold the new colour by then.
  if (chosen) chosen();
}

void colorStaticCtrl_t::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  drawFrame(&painter);
  if (color == nullptr) return;
  const QColor shown = toChooserColor(*color);
  painter.setPen(QPen(shown, 1));
  painter.setBrush(shown);
  // A pen one pixel wide draws one pixel beyond the given width and height. In a 44 by 22 swatch
  // the frame leaves 42 by 20, so a rectangle of 41 by 19 fills it without touching the frame.
  painter.drawRect(contentsRect().adjusted(0, 0, -1, -1));
}

void colorStaticCtrl_t::mouseDoubleClickEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton) chooseColor();
}

// The stored jumps are in millimetres and are turned into the shown units here. The controls must
// be built before initDialog runs, since that finds the swatches by id and writes into the edits.
qvViewConfigDlg_t::qvViewConfigDlg_t(viewConfigHost_t& host, const resourceLibrary_t& resources, QWidget* parent)
    : QDialog(parent), host(host), resources(resources), edited(host.viewConfig()), saved(host.viewConfig()) {
  gridJumpX = edited.gridJumpX.value;
  gridJumpY = edited.gridJumpY.value;
  if (edited.tableUnits.value == unitsInches) {
    gridJumpX *= settingsInchesPerMillimetre;
    gridJumpY *= settingsInchesPerMillimetre;
  }
  kitCost = edited.kitCost.value;
  currency = toWide(edited.currency.value);
  buildControls();
  initDialog();
}

// Creates and arranges the controls without any values; initDialog fills them afterwards.
void qvViewConfigDlg_t::buildControls() {
  setWindowTitle(tr("Settings"));
  setModal(true);

  auto* colors = new QGroupBox(tr("Colors"), this);
  auto* colorGrid = new QGridLayout(colors);
  const int perColumn = 7;
  int index = 0;
  for (const viewConfigSwatch_t& entry : viewConfigSwatches) {
    auto* button = new QPushButton(tr(entry.text), colors);
    setControlId(button, entry.button);
    // Push buttons in a dialog otherwise take the Enter key while they have the focus; switched
    // off here, Enter stays with OK.
    button->setAutoDefault(false);
    auto* swatch = new colorStaticCtrl_t(colors);
    setControlId(swatch, entry.swatch);
    swatch->setFixedSize(44, 22);
    connect(button, &QPushButton::clicked, swatch, [swatch] { swatch->chooseColor(); });
    const int row = index % perColumn;
    // Each column of entries takes two grid columns, button and swatch. Entry 8, "Background",
    // lands in row 1 with its button in column 2 and its swatch in column 3.
    const int column = (index / perColumn) * 2;
    colorGrid->addWidget(button, row, column);
    colorGrid->addWidget(swatch, row, column + 1);
    ++index;
  }
  colorGrid->setHorizontalSpacing(8);

  auto* grid = new QGroupBox(tr("Grid"), this);
  auto* gridLayout = new QGridLayout(grid);
  gridXEdit = viewConfigEdit(grid, settingsIdGridX);
  gridYEdit = viewConfigEdit(grid, settingsIdGridY);
  gridXUnit = viewConfigLabel(grid, QString(), settingsIdGridXUnit);
  gridYUnit = viewConfigLabel(grid, QString(), settingsIdGridYUnit);
  gridLayout->addWidget(viewConfigLabel(grid, tr("X:")), 0, 0);
  gridLayout->addWidget(gridXEdit, 0, 1);
  gridLayout->addWidget(gridXUnit, 0, 2);
  gridLayout->addWidget(viewConfigLabel(grid, tr("Y:")), 1, 0);
  gridLayout->addWidget(gridYEdit, 1, 1);
  gridLayout->addWidget(gridYUnit, 1, 2);
  // Keeps room for the unit name, whose text changes with the combo.
  gridLayout->setColumnMinimumWidth(2, 36);

  unitsCombo = new QComboBox(this);
  setControlId(unitsCombo, settingsIdTableUnits);
  auto* units = new QHBoxLayout;
  units->addWidget(viewConfigLabel(this, tr("Table Units:")));
  units->addWidget(unitsCombo, 1);

  auto* network = new QPushButton(tr("Network Options..."), this);
  setControlId(network, settingsIdNetworkOptions);
  network->setAutoDefault(false);
  connect(network, &QPushButton::clicked, this, [this] { this->host.showNetworkOptions(); });

  // Kept in the dialog, hidden as they always were: the values pass through unchanged.
  auto* kit = new QGroupBox(tr("Kit Cost"), this);
  setControlId(kit, settingsIdKitCostGroup);
  auto* kitLayout = new QGridLayout(kit);
  kitCostEdit = viewConfigEdit(kit, settingsIdKitCost);
  currencyEdit = viewConfigEdit(kit, settingsIdCurrency);
  kitLayout->addWidget(viewConfigLabel(kit, tr("Cost:"), settingsIdKitCostLabel), 0, 0);
  kitLayout->addWidget(kitCostEdit, 0, 1);
  kitLayout->addWidget(viewConfigLabel(kit, tr("Currency:"), settingsIdCurrencyLabel), 1, 0);
  kitLayout->addWidget(currencyEdit, 1, 1);
  kit->hide();

  auto* right = new QVBoxLayout;
  right->addWidget(grid);
  right->addLayout(units);
  right->addWidget(kit);
  right->addStretch(1);
  right->addWidget(network);

  auto* top = new QHBoxLayout;
  top->addWidget(colors);
  top->addLayout(right);

  auto* ok = new QPushButton(tr("OK"), this);
  setControlId(ok, settingsIdOk);
  // Enter in one of the edits therefore runs accept, which checks the numbers first.
  ok->setDefault(true);
  connect(ok, &QPushButton::clicked, this, [this] { accept(); });
  auto* cancel = new QPushButton(tr("Cancel"), this);
  setControlId(cancel, settingsIdCancel);
  cancel->setAutoDefault(false);
  connect(cancel, &QPushButton::clicked, this, [this] { reject(); });
  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  buttons->addWidget(ok);
  buttons->addWidget(cancel);

  auto* layout = new QVBoxLayout(this);
  layout->addLayout(top);
  layout->addLayout(buttons);
  // Holds the dialog at the size its layout asks for, so the user cannot resize it.
  layout->setSizeConstraint(QLayout::SetFixedSize);
}

void qvViewConfigDlg_t::initDialog() {
  // Millimetres must be entry 0 and inches entry 1: the index is used as the unit's value in
  // onTableUnitsChanged and accept.
  unitsCombo->addItem(QString::fromStdWString(resources.loadString(settingsMmText)));
  unitsCombo->addItem(QString::fromStdWString(resources.loadString(settingsInchText)));
  const int units = edited.tableUnits.value;
  unitsCombo->setCurrentIndex(units == unitsInches ? 1 : 0);
  // Connected only after the index is set. Otherwise opening the dialog would run
  // onTableUnitsChanged and replace the stored grid jumps by its defaults.
  connect(unitsCombo, &QComboBox::currentIndexChanged, this, [this] { onTableUnitsChanged(); });

  for (const viewConfigSwatch_t& entry : viewConfigSwatches) {
    // The cast relies on buildControls having made a colorStaticCtrl_t for every entry of the same
    // table.
    auto* swatch = static_cast<colorStaticCtrl_t*>(findControl(this, entry.swatch));
    // Applies the whole edited copy, not just the colour: a unit already chosen in the combo goes
    // along, while typed grid values wait for OK.
    swatch->bind(&(edited.*entry.color).value, &edited, [this] { this->host.applyViewConfig(edited); });
  }
  setUnitLabels(units != unitsMillimetres);
  writeExchangeValues();
}

void qvViewConfigDlg_t::setUnitLabels(bool inch) {
  const QString unit = QString::fromStdWString(resources.loadString(inch ? settingsInchText : settingsMmText));
  gridXUnit->setText(unit);
  gridYUnit->setText(unit);
}

// The counterpart of readExchangeValues: the members go into the edits, and whatever was typed
// there is overwritten.
void qvViewConfigDlg_t::writeExchangeValues() {
  gridXEdit->setText(exchangeDoubleText(gridJumpX));
  gridYEdit->setText(exchangeDoubleText(gridJumpY));
  // Every digit: the hidden value must come back exactly.
  kitCostEdit->setText(QString::number(kitCost, 'g', 17));
  currencyEdit->setText(QString::fromStdWString(currency));
}

// Reads X, Y and cost in this order and stops at the first that fails. Members read before it
// already hold their new values, which does no harm, since the next OK reads all of them again.
bool qvViewConfigDlg_t::readExchangeValues() {
  for (auto [edit, value] : {std::pair{gridXEdit, &gridJumpX}, std::pair{gridYEdit, &gridJumpY},
                             std::pair{kitCostEdit, &kitCost}}) {
    if (!readExchangeDouble(edit, *value)) {
      showMessage(L"Please enter a number.", MB_OK | MB_ICONEXCLAMATION);
      edit->setFocus();
      // With the text selected, the next key typed replaces it.
      edit->selectAll();
      return false;
    }
  }
  currency = currencyEdit->text().toStdWString();
  return true;
}

// Switching units does not convert the typed jumps but sets a usual spacing for the new unit: 5
// inches become 20 mm, not 127.
void qvViewConfigDlg_t::onTableUnitsChanged() {
  // The grid texts are replaced below, so only the values that pass through are read.
  readExchangeDouble(kitCostEdit, kitCost);
  currency = currencyEdit->text().toStdWString();
  const int selection = unitsCombo->currentIndex();
  // Changes only the edited copy; the views learn of it with the next colour chosen or with OK.
  edited.tableUnits.value = selection;
  const bool inch = selection != 0;
  gridJumpX = gridJumpY = inch ? 1.0 : 20.0;
  setUnitLabels(inch);
  writeExchangeValues();
}

// Nothing is applied or saved until every number reads.
void qvViewConfigDlg_t::accept() {
  if (!readExchangeValues()) return;
  const int selection = unitsCombo->currentIndex();
  // A combo without a selection gives -1, and the unit then stays as it was.
  if (selection >= 0) edited.tableUnits.value = selection;
  // Back to the stored millimetres: 1.5 shown in inches is saved as 38.1, while 20 in millimetres
  // stays 20.
  const double scale = selection == 1 ? settingsMillimetresPerInch : 1.0;
  edited.gridJumpX.value = gridJumpX * scale;
  edited.gridJumpY.value = gridJumpY * scale;
  edited.kitCost.value = kitCost;
  // A text that did not change keeps its bytes, also those without a wide character.
  if (currency != toWide(edited.currency.value)) edited.currency.value = toNarrow(currency);
  host.applyViewConfig(edited);
  edited.save(host.viewConfigPath());
  // Ends with IDOK rather than through QDialog::accept, so that runViewConfigDialog returns the
  // message box codes.
  done(IDOK);
}

// Takes back the colours that were applied while the dialog was open. The file needs no repair, as
// only OK writes it.
void qvViewConfigDlg_t::reject() {
  host.applyViewConfig(saved);
  done(IDCANCEL);
}

// Blocks until the dialog is done and returns IDOK or IDCANCEL.
int runViewConfigDialog(viewConfigHost_t& host, const resourceLibrary_t& resources, QWidget* parent) {
  qvViewConfigDlg_t dialog(host, resources, parent);
  return dialog.exec();
}
