/*
 * Checks the file dialog with its preview box and STL unit buttons, and the painters behind the
 * box. A file picked in the dialog's list goes to the painter through setFile, and painting the
 * preview area then calls draw with the box inside its border. One group of tests uses a painter
 * that records these calls, another the real one, whose pixels are examined. The dialog tests set
 * the folder, show the dialog and then wait for the list to fill, since clicks need rows that are
 * already there.
 */
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QLabel>
#include <QAbstractItemView>
#include <QTest>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QTreeView>

#include "choosers.h"
#include "dialogTestSupport.h"
#include "fileWorkerSupport.h"
#include "previewFileDialog.h"
#include "qvmFile.h"
#include "screenshots.h"
#include "testEnvironment.h"
#include "windowHelpers.h"

namespace {

namespace fs = std::filesystem;
using qvtest::processUntil;

// Pairs of a shown text and its patterns, separated by bars and closed by a double bar, the form
// that Windows file dialogs of MFC take.
const wchar_t* const kFilter =
    L"QVM or STL Files (*.qvm,*.stl)|*.qvm;*.stl|QVM Files (*.qvm)|*.qvm|STL Files (*.stl)|*.stl||";

// A job file with the drawn preview, as the workbench saves it.
void writeJobWithPreview(const fs::path& path) {
  qvplatform::sharedCriticalSection_t lock;
  qvQVMFile(lock).save(qvtest::wide(path), qvtest::containerWith({qvtest::cuboid({0, 0, 0}, {10, 10, 10})}),
                       qvFile::textMode, qvtest::drawnJpegPreview());
}

// Records what the dialog asks of its painter and draws nothing. An empty path in files means that
// the dialog has cleared the preview.
class recordingPreview_t : public CAbstractPreview {
 public:
  void setFile(const std::wstring& path) override { files.push_back(path); }
  void draw(QPainter&, int x, int y, int width, int height) override { draws.push_back(QRect(x, y, width, height)); }
  std::vector<std::wstring> files;
  std::vector<QRect> draws;
};

TEST(PreviewFit, CentresThePictureAndNeverEnlargesIt) {
  struct caseRow {
    int w, h, boxW, boxH;
    QRect fitted;
  };
  // A picture larger than the box shrinks until its longer side fits, and the rest is split
  // evenly, rounded down. 400 × 200 in 158 × 158 becomes 158 × 79 at y = (158 - 79) / 2 = 39. A
  // smaller one keeps its size: 100 × 50 lands at (29, 54). An empty picture must give an empty
  // rectangle at the centre, without a division by zero.
  const caseRow cases[] = {
      {192, 192, 158, 158, {0, 0, 158, 158}},
      {100, 50, 158, 158, {29, 54, 100, 50}},
      {50, 100, 158, 158, {54, 29, 50, 100}},
      {400, 200, 158, 158, {0, 39, 158, 79}},
      {200, 400, 158, 158, {39, 0, 79, 158}},
      // 192 × 191 is wider than tall: its width decides, 191 × 100 / 192 rounds down.
      {192, 191, 100, 100, {0, 0, 100, 99}},
      {0, 0, 10, 10, {5, 5, 0, 0}},
  };
  recordingPreview_t preview;
  for (const caseRow& c : cases) {
    EXPECT_EQ(preview.fitRect(c.w, c.h, c.boxW, c.boxH), c.fitted) << c.w << "x" << c.h;
  }
}

TEST(PreviewJPG, DrawsTheJobFilesPreviewFittedIntoTheBox) {
  const fs::path job = qvtest::makeScratchDir("jpg") / "job.qvm";
  writeJobWithPreview(job);
  CPreviewJPG preview;
  preview.setFile(qvtest::wide(job));
  ASSERT_TRUE(preview.hasPicture());
  QImage canvas(200, 200, QImage::Format_RGB32);
  canvas.fill(Qt::white);
  {
    // The inner scope ends the painter before the canvas is read.
    QPainter painter(&canvas);
    preview.draw(painter, 10, 5, 110, 180);
  }
  // 192 × 192 into 110 × 180: 110 × 110 at (10, 5 + 35).
  EXPECT_EQ(canvas.pixelColor(60, 38), QColor(Qt::white));
  // The picture covers x 10 to 119 and y 40 to 149, so y = 38, y = 152 and x = 122 lie just
  // outside it and have to stay white.
  EXPECT_EQ(canvas.pixelColor(60, 152), QColor(Qt::white));
  EXPECT_EQ(canvas.pixelColor(122, 95), QColor(Qt::white));
  const QColor middle = canvas.pixelColor(65, 100);
  EXPECT_GT(middle.red(), 200);
  EXPECT_LT(middle.blue(), 90);
  // Row 43 is the picture's fourth row, where the sky is.
  EXPECT_GT(canvas.pixelColor(65, 43).blue(), 180);

  // An empty path drops the picture; the dialog relies on this when a folder is entered.
  preview.setFile(L"");
  EXPECT_FALSE(preview.hasPicture());
}

TEST(PreviewJPG, AnStlFileOrAJobWithoutPreviewDrawsNothing) {
  const fs::path dir = qvtest::makeScratchDir("noJpg");
  writeJobWithPreview(dir / "job.qvm");
  // The copy has the same bytes as the job, preview included, so only its extension can keep the
  // preview from being shown.
  fs::copy_file(dir / "job.qvm", dir / "part.stl");
  qvtest::writeText(dir / "plain.qvm", "HEADER QVM VERSION 1\r\nENDHEADER\r\nSOLID\r\n");
  for (const char* name : {"part.stl", "plain.qvm"}) {
    CPreviewJPG preview;
    // A file with a preview is loaded first, so the check also proves that the next setFile
    // discards the old picture instead of keeping it.
    preview.setFile(qvtest::wide(dir / "job.qvm"));
    preview.setFile(qvtest::wide(dir / name));
    EXPECT_FALSE(preview.hasPicture()) << name;
    QImage canvas(50, 50, QImage::Format_RGB32);
    canvas.fill(Qt::white);
    QPainter painter(&canvas);
    preview.draw(painter, 0, 0, 50, 50);
    // Ends painting before the pixel is read; the painter itself lives on to the end of the loop
    // body.
    painter.end();
    EXPECT_EQ(canvas.pixelColor(25, 25), QColor(Qt::white)) << name;
  }
}

struct openDialog_t {
  // Sets the folder and a fixed size before showing, so that the list starts in the scratch folder
  // with room for its rows. Units default to 2, the choice for "Auto detect".
  openDialog_t(CAbstractPreview* painter, const fs::path& folder, int units = 2, const std::wstring& title = {})
      : chooser(painter, true, L"qvm", L"", OFN_FILEMUSTEXIST | OFN_HIDEREADONLY, kFilter, nullptr, units, title,
                qvtest::viewResources()) {
    chooser.dialog().setDirectory(QString::fromStdString(folder.string()));
    chooser.dialog().resize(900, 520);
    chooser.dialog().show();
  }
  template <class T>
  T* control(int id) {
    // Null both for a missing control and for one of another type.
    return qobject_cast<T*>(findControl(&chooser.dialog(), id));
  }
  // The list or the detail view, whichever the dialog shows.
  QAbstractItemView* view() {
    auto* details = chooser.dialog().findChild<QAbstractItemView*>(QStringLiteral("treeView"));
    // Both views exist as children of the dialog, so finding one is not enough: a click on the
    // hidden view would pick nothing.
    if (details && details->isVisible()) return details;
    return chooser.dialog().findChild<QAbstractItemView*>(QStringLiteral("listView"));
  }
  // Clicks the file in the dialog's view once the view shows it.
  void select(const fs::path& file) {
    QAbstractItemView* list = view();
    // A failed ASSERT leaves only this function; the calling test goes on and fails at its own
    // checks.
    ASSERT_NE(list, nullptr);
    const QString name = QString::fromStdString(file.filename().string());
    QModelIndex item;
    // The file system model fills its rows in the background, so the search is repeated until the
    // name turns up. It looks only below the view's root index, which is the folder currently
    // shown.
    ASSERT_TRUE(processUntil([&] {
      const QAbstractItemModel* model = list->model();
      for (int row = 0; row < model->rowCount(list->rootIndex()); ++row) {
        const QModelIndex index = model->index(row, 0, list->rootIndex());
        if (index.data().toString() == name) item = index;
      }
      return item.isValid();
    })) << name.toStdString();
    // visualRect gives a usable place for the click only when the row is scrolled into view. The
    // click goes to the viewport, because that is the widget which receives an item view's mouse
    // events.
    list->scrollTo(item);
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualRect(item).center());
    QApplication::processEvents();
  }
  CPreviewFileDialog chooser;
};

TEST(PreviewFileDialog, OffersThePreviewAndTheUnitsWithTheirTexts) {
  recordingPreview_t painter;
  const fs::path dir = qvtest::makeScratchDir("texts");
  openDialog_t open(&painter, dir, 2, L"Add Model");
  ASSERT_NE(open.control<QCheckBox>(6002), nullptr);
  EXPECT_EQ(open.control<QCheckBox>(6002)->text(), QStringLiteral("&Preview"));
  EXPECT_TRUE(open.control<QCheckBox>(6002)->isChecked());
  EXPECT_EQ(open.control<QLabel>(6006)->text(), QStringLiteral("STL Units:"));
  EXPECT_EQ(open.control<QRadioButton>(6003)->text(), QStringLiteral("mm"));
  EXPECT_EQ(open.control<QRadioButton>(6004)->text(), QStringLiteral("inch"));
  EXPECT_EQ(open.control<QRadioButton>(6005)->text(), QStringLiteral("Auto detect"));
  EXPECT_TRUE(open.control<QRadioButton>(6005)->isChecked());
  EXPECT_EQ(open.chooser.dialog().windowTitle(), QStringLiteral("Add Model"));
  auto* buttons = open.chooser.dialog().findChild<QDialogButtonBox*>();
  ASSERT_NE(buttons, nullptr);
  ASSERT_NE(buttons->button(QDialogButtonBox::Open), nullptr);
  // The title given to the chooser also replaces the text of the Open button.
  EXPECT_EQ(buttons->button(QDialogButtonBox::Open)->text(), QStringLiteral("Add Model"));
  auto* area = open.chooser.dialog().findChild<QWidget*>(QStringLiteral("previewArea"));
  ASSERT_NE(area, nullptr);
  // 160 × 160 including a border of one pixel, which leaves the 158 × 158 box that the painter is
  // given.
  EXPECT_EQ(area->size(), QSize(160, 160));
}

TEST(PreviewFileDialog, ChoosingInchAndOkGivesUnitChoiceOne) {
  struct caseRow {
    int initial;
    int clicked;  // a control, or 0 for none
    int choice;
  };
  // Choice 0 is mm (6003), 1 is inch (6004) and 2 is auto detect (6005). The third row clicks
  // nothing and shows that the initial choice comes back unchanged.
  for (const caseRow& c : {caseRow{2, 6004, 1}, caseRow{0, 6005, 2}, caseRow{1, 0, 1}, caseRow{2, 6003, 0}}) {
    recordingPreview_t painter;
    const fs::path dir = qvtest::makeScratchDir("units");
    qvtest::writeText(dir / "part.stl", "solid x\r\nendsolid x\r\n");
    openDialog_t open(&painter, dir, c.initial);
    if (c.clicked) open.control<QRadioButton>(c.clicked)->click();
    open.select(dir / "part.stl");
    open.chooser.dialog().findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Open)->click();
    EXPECT_EQ(open.chooser.dialog().result(), QDialog::Accepted);
    EXPECT_EQ(open.chooser.unitChoice, c.choice) << c.clicked;
    EXPECT_EQ(open.chooser.getPathName(), qvtest::wide(dir / "part.stl"));
  }
}

TEST(PreviewFileDialog, TheSelectedFileGoesToThePainterOnlyWhileThePreviewIsOn) {
  const fs::path dir = qvtest::makeScratchDir("select");
  writeJobWithPreview(dir / "a.qvm");
  writeJobWithPreview(dir / "b.qvm");
  recordingPreview_t painter;
  openDialog_t open(&painter, dir);
  // repaint() paints nothing until the window is exposed, which a loaded machine delays.
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&open.chooser.dialog()));
  // Drops the calls made while the dialog opened, so what follows comes from the selection.
  painter.files.clear();
  open.select(dir / "a.qvm");
  ASSERT_TRUE(processUntil([&] { return !painter.files.empty(); }));
  EXPECT_EQ(painter.files.back(), qvtest::wide(dir / "a.qvm"));

  open.control<QCheckBox>(6002)->click();
  // Cleared after the click, so that calls made by switching the preview off do not count, only
  // those made by the next selection.
  painter.files.clear();
  painter.draws.clear();
  open.select(dir / "b.qvm");
  auto* area = open.chooser.dialog().findChild<QWidget*>(QStringLiteral("previewArea"));
  // repaint() paints at once, unlike update(), so a draw call would already be recorded when the
  // list is checked.
  area->repaint();
  EXPECT_TRUE(painter.files.empty());
  EXPECT_TRUE(painter.draws.empty());

  open.control<QCheckBox>(6002)->click();
  area->repaint();
  ASSERT_FALSE(painter.draws.empty());
  EXPECT_EQ(painter.draws.back(), QRect(1, 1, 158, 158));
}

TEST(PreviewFileDialog, EnteringAFolderClearsThePreviewAndTheNextPickIsShown) {
  const fs::path dir = qvtest::makeScratchDir("folders");
  fs::create_directory(dir / "inner");
  writeJobWithPreview(dir / "a.qvm");
  writeJobWithPreview(dir / "inner" / "b.qvm");
  recordingPreview_t painter;
  openDialog_t open(&painter, dir);
  open.select(dir / "a.qvm");
  // A single click makes the folder the current item, which the double click below uses to find
  // its place.
  open.select(dir / "inner");
  painter.files.clear();
  QAbstractItemView* list = open.view();
  QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, list->visualRect(list->currentIndex()).center());
  // Testing for an empty list first is needed, since back() on an empty vector is undefined. From
  // here on the list has an entry, so the later wait can call back() directly.
  ASSERT_TRUE(processUntil([&] { return !painter.files.empty() && painter.files.back().empty(); }));
  open.select(dir / "inner" / "b.qvm");
  ASSERT_TRUE(processUntil([&] { return painter.files.back() == qvtest::wide(dir / "inner" / "b.qvm"); }));
}

TEST(PreviewFileDialog, ShowsTheJobsPreview) {
  const fs::path dir = qvtest::makeScratchDir("shown");
  writeJobWithPreview(dir / "bracket.qvm");
  // This file and lid.qvm are never picked; they are further rows in the list.
  qvtest::writeText(dir / "housing.stl", "solid x\r\nendsolid x\r\n");
  writeJobWithPreview(dir / "lid.qvm");
  CPreviewJPG painter;
  openDialog_t open(&painter, dir, 2, L"Open Model");
  open.select(dir / "bracket.qvm");
  ASSERT_TRUE(processUntil([&] { return painter.hasPicture(); }));
  auto* area = open.chooser.dialog().findChild<QWidget*>(QStringLiteral("previewArea"));
  // grab() renders the area into a pixmap, so the test does not depend on the window being
  // exposed.
  const QImage shown = area->grab().toImage();
  const QColor middle = shown.pixelColor(80, 90);
  EXPECT_GT(middle.red(), 200);
  EXPECT_LT(middle.blue(), 90);
  qvtest::saveScreenshot(&open.chooser.dialog(), "open-dialog-preview");
}

// As the workbench opens it for Open and Add Model: the size it gives itself, on the screen.
TEST(PreviewFileDialog, AtItsOwnSizeTheNameColumnShowsEveryNameWhole) {
  const fs::path dir = qvtest::makeScratchDir("names");
  writeJobWithPreview(dir / "cube_10mm.qvm");
  writeJobWithPreview(dir / "housing_lid_left_revision_b.qvm");
  fs::copy_file(qvtest::dataFile("stl_bar_standing_upright.stl"), dir / "stl_bar_standing_upright.stl");
  CPreviewJPG painter;
  // Built without openDialog_t, whose resize would hide the size that the dialog chooses for
  // itself.
  CPreviewFileDialog chooser(&painter, true, L"qvm", L"", OFN_FILEMUSTEXIST | OFN_HIDEREADONLY,
                             qvtest::viewResources().loadString(131), nullptr, 2, L"Add Model", qvtest::viewResources());
  QFileDialog& dialog = chooser.dialog();
  dialog.setDirectory(QString::fromStdString(dir.string()));
  dialog.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
  ASSERT_TRUE(dialog.screen()->availableGeometry().contains(dialog.frameGeometry()));
  auto* details = dialog.findChild<QTreeView*>(QStringLiteral("treeView"));
  ASSERT_NE(details, nullptr);
  ASSERT_TRUE(details->isVisible());
  const QAbstractItemModel* model = details->model();
  ASSERT_TRUE(processUntil([&] { return model->rowCount(details->rootIndex()) == 3; }));
  // Lets events queued by the arrival of the rows run before the column width is read.
  QApplication::processEvents();
  const int nameWidth = details->columnWidth(0);
  // The whole name on the screen: its letters and the icon, each with the cell's margin on
  // either side.
  const int margin = details->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, details) + 1;
  QStyleOptionViewItem option;
  option.initFrom(details);
  // A view without an icon size of its own reports an invalid one; 16 × 16 is then assumed.
  option.decorationSize = details->iconSize().isValid() ? details->iconSize() : QSize(16, 16);
  option.features = QStyleOptionViewItem::HasDisplay | QStyleOptionViewItem::HasDecoration;
  for (int row = 0; row < 3; ++row) {
    const QModelIndex index = model->index(row, 0, details->rootIndex());
    const QString name = index.data().toString();
    SCOPED_TRACE(name.toStdString());
    const int letters = details->fontMetrics().horizontalAdvance(name);
    // Four margins: two around the icon and two around the letters.
    EXPECT_GE(nameWidth, letters + option.decorationSize.width() + 4 * margin);
    // The delegate's own hint is a second lower bound, independent of the sum above.
    EXPECT_GE(nameWidth, details->itemDelegateForIndex(index)->sizeHint(option, index).width());
  }
  // The preview keeps its place beside the files.
  auto* area = dialog.findChild<QWidget*>(QStringLiteral("previewArea"));
  ASSERT_NE(area, nullptr);
  EXPECT_TRUE(area->isVisible());
  // Both edges are mapped to the dialog's coordinates, as the two widgets may have different
  // parents. The preview must start at or to the right of the list's right edge.
  EXPECT_GE(area->mapTo(&dialog, QPoint(0, 0)).x(), details->mapTo(&dialog, QPoint(details->width(), 0)).x());
  qvtest::saveScreenshot(&dialog, "open-dialog-default-size");
}

}  // namespace
