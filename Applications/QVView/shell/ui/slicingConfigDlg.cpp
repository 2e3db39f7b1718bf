/*
 * Shows a slicing configuration in three lists (parameter rows, materials, logical tools) and
 * hands each edit to the editor member, which holds the data being worked on. The dialog is also
 * the editor's prompts object: it passes itself along, and the editor calls back to open a
 * sub-dialog or a file chooser. After a call returns, the affected list is rewritten from the
 * editor, so the lists hold no state of their own. The caller's configuration changes only in
 * runSlicingConfiguration, after the dialog has ended with IDOK.
 */
#include "slicingConfigDlg.h"

#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QMenu>
#include <QPushButton>
#include <QShowEvent>
#include <QVBoxLayout>

#include "choosers.h"
#include "messageBox.h"
#include "reportList.h"
#include "slicingConfigChange.h"
#include "slicingConfigSubDlgs.h"
#include "windowHelpers.h"

namespace {

constexpr int slicingImportFilterNumber = 134;
constexpr int slicingExportFilterNumber = 135;
constexpr int slicingNameColumnNumber = 60487;
constexpr int slicingValueColumnNumber = 60488;
constexpr int slicingThicknessColumnNumber = 60490;
constexpr int slicingRadiusColumnNumber = 60492;
constexpr int slicingPhysicalToolColumnNumber = 60493;
constexpr int slicingDoubleAgColumnNumber = 60494;
constexpr int slicingSafetyDistanceColumnNumber = 60495;

// Control numbers of this dialog. Export, import and restore defaults serve twice: as the numbers
// of the hidden buttons and as the commands that onCommand switches on.
enum slicingConfigControlId_t {
  slicingIdOk = 1,
  slicingIdCancel = 2,
  slicingIdFileOptions = 7,
  slicingIdParams = 1059,
  slicingIdChangeValue = 1060,
  slicingIdMaterials = 1061,
  slicingIdAddMaterial = 1062,
  slicingIdChangeMaterial = 1063,
  slicingIdDeleteMaterial = 1064,
  slicingIdTools = 1065,
  slicingIdAddTool = 1066,
  slicingIdChangeTool = 1067,
  slicingIdDeleteTool = 1068,
  slicingIdImport = 1071,
  slicingIdExport = 1072,
  slicingIdRestoreDefaults = 1074,
};

// Columns cannot be dragged, so the column that setColumnWidths gives the remaining width stays
// the last one on screen.
reportList_t* slicingDialogList(QWidget* parent, int id) {
  auto* list = new reportList_t(parent);
  setControlId(list, id);
  list->header()->setSectionsMovable(false);
  return list;
}

// Qt makes push buttons in a dialog auto-default, so Enter would press whichever of them has the
// focus. Turning that off leaves Enter to the one button that is made the default, OK.
QPushButton* slicingDialogButton(QWidget* parent, int id, const QString& text) {
  auto* button = new QPushButton(text, parent);
  setControlId(button, id);
  button->setAutoDefault(false);
  return button;
}

// Gives -1 for a null item, and also for an item that is not at the top level of the list.
int slicingListRowOf(const QTreeWidget* list, QTreeWidgetItem* item) {
  return item != nullptr ? list->indexOfTopLevelItem(item) : -1;
}

}  // namespace

// The resource library is held by reference, both in the member and in the lambda given to the
// editor, so it must outlive the dialog. buildControls has to run first, because initDialog fills
// the lists it creates.
slicingConfigDlg_t::slicingConfigDlg_t(const qvSlicingConfig_t& config, const resourceLibrary_t& resources,
                                       QWidget* parent)
    : QDialog(parent),
      resources(resources),
      editor(config, [&resources](int number) { return resources.loadString(number); }) {
  buildControls();
  initDialog();
}

slicingConfigDlg_t::~slicingConfigDlg_t() = default;

QString slicingConfigDlg_t::text(int number) const { return QString::fromStdWString(resources.loadString(number)); }

// Creates the controls, connects them and lays them out; it writes no configuration data. A double
// click on a row and the matching change button lead to the same method and differ only in where
// the row number comes from.
void slicingConfigDlg_t::buildControls() {
  setWindowTitle(tr("Slicing Configuration"));
  setModal(true);

  toolsList = slicingDialogList(this, slicingIdTools);
  materialsList = slicingDialogList(this, slicingIdMaterials);
  paramsList = slicingDialogList(this, slicingIdParams);
  paramsList->setMinimumSize(380, 460);
  materialsList->setMinimumSize(480, 150);
  toolsList->setMinimumSize(480, 170);

  auto* changeValueButton = slicingDialogButton(this, slicingIdChangeValue, tr("Change Value..."));
  auto* addMaterial = slicingDialogButton(this, slicingIdAddMaterial, tr("Add Material..."));
  auto* changeMaterialButton = slicingDialogButton(this, slicingIdChangeMaterial, tr("Change Material..."));
  auto* deleteMaterial = slicingDialogButton(this, slicingIdDeleteMaterial, tr("Delete Material"));
  auto* addTool = slicingDialogButton(this, slicingIdAddTool, tr("Add Tool..."));
  auto* changeToolButton = slicingDialogButton(this, slicingIdChangeTool, tr("Change Tool..."));
  auto* deleteTool = slicingDialogButton(this, slicingIdDeleteTool, tr("Delete Tool"));
  fileOptionsButton = slicingDialogButton(this, slicingIdFileOptions, tr("File Options..."));
  // Hidden: their captions are the File Options menu's items.
  for (auto [id, caption] : {std::pair{slicingIdExport, tr("Export...")}, std::pair{slicingIdImport, tr("Import...")},
                             std::pair{slicingIdRestoreDefaults, tr("Restore Defaults")}}) {
    // These buttons go into no layout and stay hidden, but a click triggered from code still works
    // and takes the same path as the menu item.
    auto* hidden = slicingDialogButton(this, id, caption);
    hidden->hide();
    // The number is copied into a variable of the lambda's own, because each button needs its own
    // value after the loop has moved on, and a structured binding cannot be captured directly
    // before C++20.
    connect(hidden, &QPushButton::clicked, this, [this, id = int(id)] { onCommand(id); });
  }
  auto* ok = slicingDialogButton(this, slicingIdOk, tr("OK"));
  ok->setDefault(true);
  auto* cancel = slicingDialogButton(this, slicingIdCancel, tr("Cancel"));

  // The signal also carries the column, which the lambda leaves out, so a double click in either
  // column edits the row's value.
  connect(paramsList, &QTreeWidget::itemDoubleClicked, this,
          [this](QTreeWidgetItem* item) { changeValue(slicingListRowOf(paramsList, item)); });
  connect(materialsList, &QTreeWidget::itemDoubleClicked, this,
          [this](QTreeWidgetItem* item) { changeMaterial(slicingListRowOf(materialsList, item)); });
  connect(toolsList, &QTreeWidget::itemDoubleClicked, this,
          [this](QTreeWidgetItem* item) { changeTool(slicingListRowOf(toolsList, item)); });
  connect(changeValueButton, &QPushButton::clicked, this, [this] { changeValue(getSelectedListItem(paramsList)); });
  connect(addMaterial, &QPushButton::clicked, this, [this] { onAddMaterial(); });
  connect(changeMaterialButton, &QPushButton::clicked, this,
          [this] { changeMaterial(getSelectedListItem(materialsList)); });
  connect(deleteMaterial, &QPushButton::clicked, this, [this] { onDeleteMaterial(); });
  connect(addTool, &QPushButton::clicked, this, [this] { onAddTool(); });
  connect(changeToolButton, &QPushButton::clicked, this, [this] { changeTool(getSelectedListItem(toolsList)); });
  connect(deleteTool, &QPushButton::clicked, this, [this] { onDeleteTool(); });
  connect(fileOptionsButton, &QPushButton::clicked, this, [this] { onFileOptions(); });
  connect(ok, &QPushButton::clicked, this, [this] { OnOK(); });
  connect(cancel, &QPushButton::clicked, this, [this] { reject(); });

  auto* params = new QVBoxLayout;
  params->addWidget(paramsList, 1);
  auto* paramButtons = new QHBoxLayout;
  paramButtons->addWidget(changeValueButton);
  paramButtons->addStretch(1);
  params->addLayout(paramButtons);

  // The lists and buttons were created as children of the dialog; adding them to the group's
  // layout makes them children of the group box.
  auto* materials = new QGroupBox(tr("Materials"), this);
  auto* materialsLayout = new QVBoxLayout(materials);
  materialsLayout->addWidget(materialsList, 1);
  auto* materialButtons = new QHBoxLayout;
  materialButtons->addWidget(addMaterial);
  materialButtons->addWidget(changeMaterialButton);
  materialButtons->addWidget(deleteMaterial);
  materialButtons->addStretch(1);
  materialsLayout->addLayout(materialButtons);

  auto* tools = new QGroupBox(tr("Tools"), this);
  auto* toolsLayout = new QVBoxLayout(tools);
  toolsLayout->addWidget(toolsList, 1);
  auto* toolButtons = new QHBoxLayout;
  toolButtons->addWidget(addTool);
  toolButtons->addWidget(changeToolButton);
  toolButtons->addWidget(deleteTool);
  toolButtons->addStretch(1);
  toolsLayout->addLayout(toolButtons);

  auto* right = new QVBoxLayout;
  right->addWidget(materials, 1);
  right->addWidget(tools, 1);

  auto* top = new QHBoxLayout;
  top->addLayout(params, 1);
  top->addLayout(right, 1);

  auto* bottom = new QHBoxLayout;
  bottom->addWidget(fileOptionsButton);
  bottom->addStretch(1);
  bottom->addWidget(ok);
  bottom->addWidget(cancel);

  // Only the upper part has a stretch factor, so extra height goes to the lists and not to the
  // button row.
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(top, 1);
  layout->addLayout(bottom);
}

// Sets the headers and the first contents. The parameter names are written only here; later
// refreshes touch just the value column, so the number, order and names of the rows must stay the
// same while the dialog lives.
void slicingConfigDlg_t::initDialog() {
  // Setting the labels also creates the columns, so this comes before the rows are filled.
  paramsList->setHeaderLabels({text(slicingNameColumnNumber), text(slicingValueColumnNumber)});
  for (int row = 0; row < editor.rowCount(); ++row) {
    setListItemText(paramsList, row, editor.rowName(row));
    refreshRow(row);
  }
  materialsList->setHeaderLabels({text(slicingNameColumnNumber), text(slicingThicknessColumnNumber)});
  toolsList->setHeaderLabels({text(slicingNameColumnNumber), text(slicingRadiusColumnNumber), text(slicingPhysicalToolColumnNumber),
                              text(slicingDoubleAgColumnNumber), text(slicingSafetyDistanceColumnNumber)});
  fillMaterialsList();
  fillToolsList();
}

// The last column of each list stretches over the rest of its width.
void slicingConfigDlg_t::setColumnWidths() {
  // The second width is the remainder and not a third of its own, so rounding leaves no gap: a
  // viewport of 380 gives 253 and 127.
  const int params = paramsList->viewport()->width();
  paramsList->header()->resizeSection(0, params * 2 / 3);
  paramsList->header()->resizeSection(1, params - params * 2 / 3);
  const int materials = materialsList->viewport()->width();
  materialsList->header()->resizeSection(0, materials / 2);
  materialsList->header()->resizeSection(1, materials - materials / 2);
  const int tools = toolsList->viewport()->width();
  // Four columns get 4/21 of the width each and the last gets what is left, about 5/21. For a
  // viewport of 480 the share is 1920 / 21 = 91, and the last column gets 480 - 364 = 116.
  const int share = tools * 4 / 21;
  for (int column = 0; column < 4; ++column) toolsList->header()->resizeSection(column, share);
  toolsList->header()->resizeSection(4, tools - 4 * share);
  // The scroll ranges follow the new widths now, not at the next layout.
  for (reportList_t* list : {paramsList, materialsList, toolsList}) list->doItemsLayout();
}

// The widths are worked out from the viewports, which have their real size only once the dialog is
// laid out for showing, so this cannot be done in the constructor. The flag limits it to the first
// show; a later show event would otherwise undo widths the user has dragged.
void slicingConfigDlg_t::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  if (!widthsSet) {
    widthsSet = true;
    setColumnWidths();
  }
}

void slicingConfigDlg_t::refreshRow(int row) { setListSubItemText(paramsList, row, 1, editor.rowValueText(row)); }

// For operations that may replace the whole configuration. The parameter names are left alone, as
// they do not depend on the values.
void slicingConfigDlg_t::refreshAll() {
  for (int row = 0; row < editor.rowCount(); ++row) refreshRow(row);
  fillMaterialsList();
  fillToolsList();
}

// Overwrites the rows from the top and then cuts off the surplus, so the list need not be emptied
// first. With five rows shown and four materials left, rows 0 to 3 are rewritten and row 4 is
// removed; with no materials everything from row 0 on goes.
void slicingConfigDlg_t::fillMaterialsList() {
  const int count = int(editor.configuration().materials.value.size());
  for (int i = 0; i < count; ++i) {
    const auto columns = editor.materialColumns(i);
    setListItemText(materialsList, i, columns[0]);
    setListSubItemText(materialsList, i, 1, columns[1]);
  }
  deleteListItemsFrom(materialsList, count);
}

// Works like fillMaterialsList, but takes the number of columns from the editor's answer. Their
// order must match the header labels set in initDialog.
void slicingConfigDlg_t::fillToolsList() {
  const int count = int(editor.configuration().tools.value.logicalTools.size());
  for (int i = 0; i < count; ++i) {
    const auto columns = editor.toolColumns(i);
    setListItemText(toolsList, i, columns[0]);
    for (int column = 1; column < int(columns.size()); ++column)
      setListSubItemText(toolsList, i, column, columns[size_t(column)]);
  }
  deleteListItemsFrom(toolsList, count);
}

// A negative row means that no row was hit or selected, and nothing happens. The editor asks for
// the new text through askParamValue. Only this one row is redrawn, so an edit that altered the
// text of other rows would need refreshAll instead.
void slicingConfigDlg_t::changeValue(int row) {
  if (row < 0) return;
  editor.changeValue(row, *this);
  refreshRow(row);
}

// The editor gets the new material's fields through editMaterial. The list is rewritten whatever
// the outcome, which after a cancelled prompt just shows the same rows again.
void slicingConfigDlg_t::onAddMaterial() {
  editor.addMaterial(*this);
  fillMaterialsList();
}

// The index is passed on as it is, including -1 for no row; unlike changeValue, this method does
// not test it.
void slicingConfigDlg_t::changeMaterial(int index) {
  editor.changeMaterial(index, *this);
  fillMaterialsList();
}

// The editor gets no prompts object here, so a deletion opens none of this dialog's prompts.
void slicingConfigDlg_t::onDeleteMaterial() {
  editor.deleteMaterial(getSelectedListItem(materialsList));
  fillMaterialsList();
}

void slicingConfigDlg_t::onAddTool() {
  editor.addTool(*this);
  fillToolsList();
}

void slicingConfigDlg_t::changeTool(int index) {
  editor.changeTool(index, *this);
  fillToolsList();
}

void slicingConfigDlg_t::onDeleteTool() {
  editor.deleteTool(getSelectedListItem(toolsList));
  fillToolsList();
}

// Builds a new menu on each call. The captions are read from the hidden buttons by their numbers,
// so each text is kept in one place, and buildControls must have run before.
std::unique_ptr<QMenu> slicingConfigDlg_t::fileOptionsMenu() {
  auto menu = std::make_unique<QMenu>(this);
  auto add = [&](int id) {
    QAction* action = menu->addAction(QString::fromStdWString(getWindowText(this, id)));
    // The number travels with the action, which lets onFileOptions dispatch without comparing
    // captions.
    action->setData(id);
  };
  add(slicingIdExport);
  add(slicingIdImport);
  menu->addSeparator();
  add(slicingIdRestoreDefaults);
  return menu;
}

// Opens the menu at the lower left corner of its button and waits for a choice; a null action
// means it was dismissed. The chosen action belongs to the menu, so it is read while the menu is
// still alive.
void slicingConfigDlg_t::onFileOptions() {
  const auto menu = fileOptionsMenu();
  const QAction* chosen = menu->exec(fileOptionsButton->mapToGlobal(fileOptionsButton->rect().bottomLeft()));
  if (chosen != nullptr) onCommand(chosen->data().toInt());
}

// Common target of the menu items and the hidden buttons. Other numbers are ignored.
void slicingConfigDlg_t::onCommand(int command) {
  switch (command) {
    case slicingIdExport:
      onExport();
      break;
    case slicingIdImport:
      onImport();
      break;
    case slicingIdRestoreDefaults:
      onRestoreDefaults();
      break;
    default:
      break;
  }
}

void slicingConfigDlg_t::onExport() { editor.exportFile(*this); }

// Everything is redrawn without asking whether a file was read, since the editor is the only
// source of what the lists show.
void slicingConfigDlg_t::onImport() {
  editor.importFile(*this);
  refreshAll();
}

void slicingConfigDlg_t::onRestoreDefaults() {
  editor.restoreDefaults();
  refreshAll();
}

// Uses done and not accept, because the editor chooses the result code that exec returns.
void slicingConfigDlg_t::OnOK() { done(editor.okResult()); }

// Qt also calls this for Escape and for closing the window. The result is IDCANCEL and not Qt's
// own Rejected, which is 0.
void slicingConfigDlg_t::reject() { done(IDCANCEL); }

// An empty optional means cancelled, which keeps it apart from an empty text confirmed with OK.
std::optional<std::wstring> slicingConfigDlg_t::askParamValue(const std::wstring& label, const std::wstring& unit,
                                                              const std::wstring& current) {
  changeParamValueDlg_t dialog(label, unit, current, this);
  if (dialog.exec() != QDialog::Accepted) return std::nullopt;
  return dialog.valueText();
}

// The sub-dialog works on the editor's material by reference, so the return value only tells
// whether OK went through.
bool slicingConfigDlg_t::editMaterial(qvMachineMaterial& material, bool changeMode) {
  addMaterialDlg_t dialog(material, changeMode, resources, this);
  return dialog.exec() == QDialog::Accepted;
}

bool slicingConfigDlg_t::editTool(qvLogicalTool& tool, const std::vector<qvPhysicalTool>& physicalTools,
                                  bool changeMode) {
  addToolDlg_t dialog(tool, physicalTools, changeMode, resources, this);
  return dialog.exec() == QDialog::Accepted;
}

// An export may name a new file, so the file need not exist, and overwriting an existing one is to
// be confirmed.
std::optional<std::wstring> slicingConfigDlg_t::chooseExportFile() {
  fileRequest_t request;
  request.open = false;
  request.defaultExtension = L"slccfg";
  request.filter = resources.loadString(slicingExportFilterNumber);
  request.mustExist = false;
  request.overwritePrompt = true;
  return activeChooser().chooseFile(this, request);
}

std::optional<std::wstring> slicingConfigDlg_t::chooseImportFile() {
  fileRequest_t request;
  request.open = true;
  request.defaultExtension = L"slccfg";
  request.filter = resources.loadString(slicingImportFilterNumber);
  request.hideReadOnly = true;
  return activeChooser().chooseFile(this, request);
}

// Any result but IDOK returns before the application's configuration is touched. The configuration
// is handed over as a reference into the dialog's editor, so it must be applied while the dialog
// still exists.
bool runSlicingConfiguration(qvSlicingConfig_t& applicationConfig, const std::wstring& dataFolder,
                             const std::function<void()>& tellOpenDocuments, const resourceLibrary_t& resources,
                             QWidget* owner) {
  slicingConfigDlg_t dialog(applicationConfig, resources, owner);
  if (dialog.exec() != IDOK) return false;
  applySlicingConfig(applicationConfig, dialog.configuration(), dataFolder, tellOpenDocuments);
  return true;
}
