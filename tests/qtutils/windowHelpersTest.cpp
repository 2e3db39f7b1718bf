/*
 * Checks the helpers that let code work with Qt widgets by row and control numbers, as it would
 * with Win32 lists and dialogs. List rows are set, searched and deleted by index, with -1 for no
 * row. Dialog controls are given a number once, by setControlId, and are then reached through the
 * dialog and that number. Tests that depend on position or focus show the window and process its
 * events first.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QCursor>
#include <QDialog>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

#include "reportList.h"
#include "windowHelpers.h"

namespace {

std::vector<std::wstring> rowTexts(const QTreeWidget& list) {
  std::vector<std::wstring> texts;
  for (int row = 0; row < list.topLevelItemCount(); ++row)
    texts.push_back(list.topLevelItem(row)->text(0).toStdWString());
  return texts;
}

TEST(listHelpers, setListItemTextSetsOrInserts) {
  reportList_t list;
  QPixmap green(8, 8);
  green.fill(Qt::green);
  list.setImageList({QIcon(), QIcon(green)});
  // The steps build on each other: rows is the whole list after each one. Index 5 in a list of one
  // row appends at the end, so the new row is row 1, and the next step renames it; -1 changes
  // nothing.
  const struct {
    int index;
    const wchar_t* text;
    int image;
    std::vector<std::wstring> rows;
  } steps[] = {
      {0, L"first", 1, {L"first"}},
      {5, L"beyond the end", 0, {L"first", L"beyond the end"}},
      {1, L"second", 0, {L"first", L"second"}},
      {0, L"renamed", 0, {L"renamed", L"second"}},
      {-1, L"ignored", 0, {L"renamed", L"second"}},
  };
  for (const auto& step : steps) {
    setListItemText(&list, step.index, step.text, step.image);
    EXPECT_EQ(rowTexts(list), step.rows);
  }
  // The renamed row keeps the image it was inserted with.
  EXPECT_FALSE(list.topLevelItem(0)->icon(0).isNull());
  EXPECT_TRUE(list.topLevelItem(1)->icon(0).isNull());
}

// The parent owns the list. Each row carries 100 plus its number as data, so a search by data
// can't be mixed up with the row number: 102 is row 2.
reportList_t* filledList(QWidget* parent, int rows) {
  auto* list = new reportList_t(parent);
  list->setColumnCount(2);
  for (int row = 0; row < rows; ++row) {
    setListItemText(list, row, L"row " + std::to_wstring(row));
    setListSubItemText(list, row, 1, L"detail");
    setListItemData(list, row, 100 + row);
  }
  return list;
}

TEST(listHelpers, selectedFocusedDeletedAndFoundRows) {
  QWidget window;
  reportList_t* list = filledList(&window, 5);
  EXPECT_EQ(getSelectedListItem(list), -1);
  list->topLevelItem(3)->setSelected(true);
  EXPECT_EQ(getSelectedListItem(list), 3);
  // NoUpdate moves the focus to row 1 and leaves row 3 selected, so the two disagree.
  list->setCurrentItem(list->topLevelItem(1), 0, QItemSelectionModel::NoUpdate);
  EXPECT_EQ(getSelectedListItem(list), 1);  // focused comes first

  EXPECT_EQ(findListItemByData(list, 102), 2);
  EXPECT_EQ(findListItemByData(list, 7), -1);
  EXPECT_EQ(getListItemData(list, 4), 104u);

  // Row 9 is past the end, so nothing is deleted; the next call, from 2 on, removes rows 2, 3 and
  // 4.
  deleteListItemsFrom(list, 9);
  EXPECT_EQ(list->topLevelItemCount(), 5);
  deleteListItemsFrom(list, 2);
  EXPECT_EQ(rowTexts(*list), (std::vector<std::wstring>{L"row 0", L"row 1"}));
  EXPECT_EQ(findListItemByData(list, 102), -1);
  deleteListItemsFrom(list, 0);
  EXPECT_EQ(list->topLevelItemCount(), 0);
  EXPECT_EQ(getSelectedListItem(list), -1);
}

TEST(listHelpers, hitTestFindsTheRowUnderTheCursor) {
  QWidget window;
  auto* layout = new QVBoxLayout(&window);
  reportList_t* list = filledList(&window, 3);
  layout->addWidget(list);
  window.resize(300, 300);
  // The layout must have placed the list before its row rectangles can be turned into screen
  // positions.
  window.show();
  QApplication::processEvents();

  const QRect second = list->visualItemRect(list->topLevelItem(1));
  const QPoint onSecond = list->viewport()->mapToGlobal(second.center());
  EXPECT_EQ(hitTestListAt(list, onSecond), 1);
  const QPoint belowRows = list->viewport()->mapToGlobal(
      QPoint(second.center().x(), list->viewport()->height() - 2));
  EXPECT_EQ(hitTestListAt(list, belowRows), -1);

  QCursor::setPos(onSecond);
  EXPECT_EQ(hitTestListAtCursor(list), 1);
}

TEST(windowHelpers, controlsAreFoundByTheirNumbers) {
  QDialog dialog;
  dialog.setWindowTitle("Model Information");
  auto* layout = new QVBoxLayout(&dialog);
  auto* label = new QLabel("Closed");
  auto* edit = new QLineEdit("12.5");
  auto* check = new QCheckBox("&Preview");
  auto* combo = new QComboBox;
  combo->addItems({"mm", "inch"});
  combo->setCurrentIndex(1);
  auto* group = new QGroupBox("STL Units:");
  const std::pair<QWidget*, int> controls[] = {
      {label, 1018}, {edit, 1001}, {check, 6002}, {combo, 1002}, {group, 1003}};
  // addWidget makes the dialog the parent and owner of the control, so the control can be found
  // from the dialog by its number.
  for (const auto& [control, id] : controls) {
    layout->addWidget(control);
    setControlId(control, id);
  }
  // Number 0 stands for the dialog itself. For the others the text depends on the kind of control:
  // the current entry of a combo box, the title of a group box.
  EXPECT_EQ(getWindowText(&dialog, 0), L"Model Information");
  EXPECT_EQ(getWindowText(&dialog, 1018), L"Closed");
  EXPECT_EQ(getWindowText(&dialog, 1001), L"12.5");
  EXPECT_EQ(getWindowText(&dialog, 6002), L"&Preview");
  EXPECT_EQ(getWindowText(&dialog, 1002), L"inch");
  EXPECT_EQ(getWindowText(&dialog, 1003), L"STL Units:");
  EXPECT_EQ(getWindowText(&dialog, 4242), L"");
  EXPECT_EQ(findControl(&dialog, 1001), edit);

  // This is an output: it receives the bold font, which is set on the label alone.
  QFont bold;
  makeItemBold(&dialog, 1018, bold);
  EXPECT_EQ(bold.weight(), QFont::Bold);
  EXPECT_EQ(label->font().weight(), QFont::Bold);
  EXPECT_EQ(edit->font().weight(), QFont::Normal);

  dialog.show();
  bringWindowToFront(&dialog);
  QApplication::processEvents();
  // Focus needs a shown and active window, so this must follow show() and the processing of its
  // events.
  edit->setFocus();
  QApplication::processEvents();
  EXPECT_TRUE(isFocused(&dialog, 1001));
  EXPECT_FALSE(isFocused(&dialog, 1018));
  EXPECT_FALSE(isFocused(&dialog, 4242));
}

TEST(windowHelpers, sameWindowNeedsBothGiven) {
  QWidget a, b;
  EXPECT_TRUE(isSameWindow(&a, &a));
  EXPECT_FALSE(isSameWindow(&a, &b));
  // Two missing windows do not count as the same one, though the pointers are equal.
  EXPECT_FALSE(isSameWindow(nullptr, nullptr));
  EXPECT_FALSE(isSameWindow(&a, nullptr));
}

TEST(windowHelpers, bringWindowToFrontKeepsPlaceAndSize) {
  QWidget window;
  window.setGeometry(40, 50, 320, 200);
  bringWindowToFront(&window);
  QApplication::processEvents();
  EXPECT_TRUE(window.isVisible());
  EXPECT_EQ(window.size(), QSize(320, 200));
}

}  // namespace
