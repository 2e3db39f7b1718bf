/*
 * Adds a preview pane and a row of unit buttons to a Qt file dialog. A new selection goes to the
 * painter as a path, and the repaint that follows has the painter draw into the pane.
 * previewEnabled_ is shared with the pane by reference, and folderJustChanged_ filters out
 * selection changes that merely follow from entering a folder. When the dialog is accepted, the
 * checked button is stored in unitChoice, where the caller reads it after exec().
 */
#include "previewFileDialog.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QRadioButton>
#include <QScreen>
#include <QTimer>
#include <QVBoxLayout>

#include "choosers.h"
#include "windowHelpers.h"

namespace {

enum previewControlId_t {
  idPreviewCheck = 6002,
  idMillimetres = 6003,
  idInches = 6004,
  idDetect = 6005,
  idUnitsLabel = 6006,
};
enum previewStringId_t {
  stringPreview = 32804,
  stringUnits = 60550,
  stringMillimetres = 60523,
  stringInches = 60532,
  stringDetect = 60549,
};
constexpr int kPreviewSide = 160;

QString text(const resourceLibrary_t& resources, int number) {
  return QString::fromStdWString(resources.loadString(number));
}

// Works for controls whose constructor takes a text and a parent, such as check boxes, radio
// buttons and labels.
template <class Control>
Control* numberedControl(const QString& label, QWidget* parent, int id) {
  auto* control = new Control(label, parent);
  setControlId(control, id);
  return control;
}

// The panels sit inside the file dialog's own layout, which already has margins; a second set
// would push them out of line.
template <class Layout>
Layout* marginlessLayout(QWidget* panel) {
  auto* layout = new Layout(panel);
  layout->setContentsMargins(0, 0, 0, 0);
  return layout;
}

}  // namespace

// The framed square the painter draws the selected file's picture into.
class previewArea_t : public QWidget {
 public:
  // enabled refers to the owner's flag instead of copying it, so a toggle needs no more than
  // update(). The owner therefore has to outlive this widget and stay at its address.
  previewArea_t(QWidget* parent, CAbstractPreview* painter, const bool& enabled)
      : QWidget(parent), painter(painter), enabled(enabled) {
    setFixedSize(kPreviewSide, kPreviewSide);
    setObjectName(QStringLiteral("previewArea"));
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    const QRect area = rect();
    // Sunken: shadow on the top and left edges, highlight on the bottom and right.
    p.setPen(palette().color(QPalette::Dark));
    p.drawLine(area.topLeft(), area.topRight());
    p.drawLine(area.topLeft(), area.bottomLeft());
    p.setPen(palette().color(QPalette::Light));
    p.drawLine(area.bottomLeft(), area.bottomRight());
    p.drawLine(area.topRight(), area.bottomRight());
    // With the preview off or no painter, the empty frame remains.
    if (!enabled || painter == nullptr) return;
    // One pixel on each side belongs to the frame, so 160 × 160 leaves 158 × 158. The clip keeps a
    // painter that draws too far from covering the frame.
    const QRect inner = area.adjusted(1, 1, -1, -1);
    p.setClipRect(inner);
    painter->draw(p, inner.x(), inner.y(), inner.width(), inner.height());
  }

 private:
  CAbstractPreview* painter;
  const bool& enabled;
};

// The controls are added before the signals are connected, because the handlers use the preview
// area. The lambdas hold this, which is one reason why the class cannot be copied; with the dialog
// as context the connections end together with it.
CPreviewFileDialog::CPreviewFileDialog(CAbstractPreview* painter, bool open,
                                       const std::wstring& defaultExtension,
                                       const std::wstring& fileName, unsigned flags,
                                       const std::wstring& filter, QWidget* parent,
                                       int32_t initialUnitChoice, const std::wstring& title,
                                       const resourceLibrary_t& resources)
    : painter_(painter), title_(title), initialUnitChoice_(initialUnitChoice) {
  fileRequest_t request = fileRequestFromFlags(open, flags);
  request.defaultExtension = defaultExtension;
  request.fileName = fileName;
  request.filter = filter;
  request.title = title;
  dialog_ = qtChooser_t::buildFileDialog(parent, request);
  addControls(resources);
  QObject::connect(dialog_.get(), &QFileDialog::directoryEntered, dialog_.get(),
                   [this](const QString&) { onFolderChange(); });
  QObject::connect(dialog_.get(), &QFileDialog::currentChanged, dialog_.get(),
                   [this](const QString& path) { onSelectionChange(path); });
  QObject::connect(dialog_.get(), &QDialog::accepted, dialog_.get(), [this] { onOk(); });
}

CPreviewFileDialog::~CPreviewFileDialog() = default;

void CPreviewFileDialog::addControls(const resourceLibrary_t& resources) {
  QWidget* owner = dialog_.get();
  auto* panel = new QWidget(owner);
  auto* column = marginlessLayout<QVBoxLayout>(panel);
  previewCheck_ = numberedControl<QCheckBox>(text(resources, stringPreview), panel, idPreviewCheck);
  // Set before the connection below: checking the box emits toggled, and the handler would then
  // use previewArea_ while it is still null.
  previewCheck_->setChecked(previewEnabled_);
  QObject::connect(previewCheck_, &QCheckBox::toggled, owner, [this](bool checked) {
    previewEnabled_ = checked;
    previewArea_->update();
  });
  previewArea_ = new previewArea_t(panel, painter_, previewEnabled_);
  column->addWidget(previewCheck_);
  column->addWidget(previewArea_);
  column->addStretch(1);

  auto* units = new QWidget(owner);
  auto* row = marginlessLayout<QHBoxLayout>(units);
  unitsLabel_ = numberedControl<QLabel>(text(resources, stringUnits), units, idUnitsLabel);
  row->addWidget(unitsLabel_);
  // The order is that of the unit constants 0, 1 and 2, and onOk() takes the button's index as the
  // choice. Reordering one array without the other or the constants would change what a button
  // means.
  const int ids[3] = {idMillimetres, idInches, idDetect};
  const int names[3] = {stringMillimetres, stringInches, stringDetect};
  for (int n = 0; n < 3; ++n) {
    unitButtons_[size_t(n)] = numberedControl<QRadioButton>(text(resources, names[n]), units, ids[n]);
    row->addWidget(unitButtons_[size_t(n)]);
  }
  row->addStretch(1);
  // A number outside 0 to 2 leaves the buttons unchecked, and onOk() then falls back to
  // millimetres. The shared parent makes the three buttons exclude each other.
  if (initialUnitChoice_ >= 0 && initialUnitChoice_ < 3) unitButtons_[size_t(initialUnitChoice_)]->setChecked(true);

  // Qt's own dialog lays out its parts on a grid: the preview goes to the right of the
  // folder view, the units below everything.
  auto* grid = qobject_cast<QGridLayout*>(owner->layout());
  if (grid != nullptr) {
    // Both counts are taken before anything is added, since adding widgets makes the grid grow.
    // With four rows and three columns the preview goes to column 3 beside rows 0 and 1, and the
    // units go to row 4 across columns 0 to 2.
    const int rows = grid->rowCount();
    const int columns = grid->columnCount();
    grid->addWidget(panel, 0, columns, 2, 1);
    grid->addWidget(units, rows, 0, 1, columns);
  } else {
    auto* box = new QVBoxLayout;
    box->addWidget(panel);
    box->addWidget(units);
    owner->setLayout(box);
  }
  // Qt's dialog took its size before the pane came: the pane gets a width of its own, the
  // files keep the room they have without it. Never more than the screen holds.
  QSize size = owner->sizeHint().expandedTo(owner->size());
  // Width and height are treated separately: a hint of 800 × 400 and a present size of 700 × 500
  // give 800 × 500 before the screen limits it.
  if (const QScreen* screen = owner->screen()) size = size.boundedTo(screen->availableGeometry().size());
  owner->resize(size);
}

// The empty path makes the painter drop its picture, so the old folder's file does not stay on
// view.
void CPreviewFileDialog::onFolderChange() {
  folderJustChanged_ = true;
  if (painter_) painter_->setFile(std::wstring());
  previewArea_->update();
  // Qt reports the selection changes of a folder change before the change itself: only
  // those that follow it at once belong to it, never the user's next pick.
  QTimer::singleShot(0, dialog_.get(), [this] { folderJustChanged_ = false; });
}

// A change that comes right after a folder change is skipped and uses up the flag, so the next one
// counts again. With the preview off the painter is not given the path, and no file is read for
// it.
void CPreviewFileDialog::onSelectionChange(const QString& path) {
  if (!folderJustChanged_ && previewEnabled_ && painter_) {
    painter_->setFile(path.toStdWString());
    previewArea_->update();
  }
  folderJustChanged_ = false;
}

// Starts from millimetres so that the result is defined even when no button is checked; checking
// inches, index 1, gives unitsInches.
void CPreviewFileDialog::onOk() {
  unitChoice = unitsMillimetres;
  for (size_t n = 0; n < unitButtons_.size(); ++n) {
    if (unitButtons_[n]->isChecked()) unitChoice = int32_t(n);
  }
}

int CPreviewFileDialog::exec() { return dialog_->exec(); }

// If several files were chosen, the first is returned; without a choice the result is empty.
std::wstring CPreviewFileDialog::getPathName() const {
  const QStringList chosen = dialog_->selectedFiles();
  return chosen.isEmpty() ? std::wstring() : chosen.front().toStdWString();
}
