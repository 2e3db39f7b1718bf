/*
 * Sets up a tree widget as a flat list of rows and works on such lists by row index. The free
 * functions take a plain QTreeWidget and accept null; only the icon of a new row needs a
 * reportList_t. An index past the last row makes setListItemText insert a row, while the other
 * setters then do nothing.
 */
#include "reportList.h"

#include <QHeaderView>

reportList_t::reportList_t(QWidget* parent) : QTreeWidget(parent) {
  setRootIsDecorated(false);
  setItemsExpandable(false);
  setUniformRowHeights(true);
  setSelectionBehavior(QAbstractItemView::SelectRows);
  setSelectionMode(QAbstractItemView::SingleSelection);
  setAllColumnsShowFocus(true);
  header()->setStretchLastSection(true);
}

void reportList_t::setImageList(std::vector<QIcon> list) { images = std::move(list); }

QIcon reportList_t::image(int index) const {
  if (index < 0 || static_cast<size_t>(index) >= images.size()) return QIcon();
  return images[static_cast<size_t>(index)];
}

int getSelectedListItem(const QTreeWidget* list) {
  if (list == nullptr) return -1;
  const QTreeWidgetItem* current = list->currentItem();
  for (int row = 0; row < list->topLevelItemCount(); ++row) {
    const QTreeWidgetItem* item = list->topLevelItem(row);
    // The current row counts even when it is not selected: with row 1 current and row 3 selected,
    // the result is 1.
    if (item->isSelected() || item == current) return row;
  }
  return -1;
}

int hitTestListAt(const QTreeWidget* list, const QPoint& globalPosition) {
  if (list == nullptr) return -1;
  // itemAt expects viewport coordinates, which leave out the header, so the point is mapped
  // through the viewport and not the list.
  const QPoint local = list->viewport()->mapFromGlobal(globalPosition);
  QTreeWidgetItem* item = list->itemAt(local);
  return item != nullptr ? list->indexOfTopLevelItem(item) : -1;
}

int hitTestListAtCursor(const QTreeWidget* list) { return hitTestListAt(list, QCursor::pos()); }

void setListItemText(QTreeWidget* list, int index, const std::wstring& text, int image) {
  if (list == nullptr || index < 0) return;
  const QString shown = QString::fromStdWString(text);
  if (index < list->topLevelItemCount()) {
    list->topLevelItem(index)->setText(0, shown);
    return;
  }
  auto* item = new QTreeWidgetItem(QStringList{shown});
  if (const auto* report = dynamic_cast<const reportList_t*>(list); report && image >= 0)
    item->setIcon(0, report->image(image));
  // With 3 rows, index 10 becomes 3 and the row is appended. The list owns the item from here on.
  list->insertTopLevelItem(std::min(index, list->topLevelItemCount()), item);
}

void setListSubItemText(QTreeWidget* list, int index, int column, const std::wstring& text) {
  if (list == nullptr || index < 0 || index >= list->topLevelItemCount()) return;
  list->topLevelItem(index)->setText(column, QString::fromStdWString(text));
}

void deleteListItemsFrom(QTreeWidget* list, int first) {
  if (list == nullptr) return;
  // Going from the last row up keeps the indexes still to come valid, and a taken item belongs to
  // the caller, hence the delete. With 5 rows and first 3, rows 4 and 3 go; a negative first
  // empties the list.
  for (int row = list->topLevelItemCount() - 1; row >= std::max(first, 0); --row)
    delete list->takeTopLevelItem(row);
}

void setListItemData(QTreeWidget* list, int index, uint64_t value) {
  if (list == nullptr || index < 0 || index >= list->topLevelItemCount()) return;
  list->topLevelItem(index)->setData(0, reportList_t::dataRole,
                                     QVariant::fromValue<qulonglong>(value));
}

uint64_t getListItemData(const QTreeWidget* list, int index) {
  if (list == nullptr || index < 0 || index >= list->topLevelItemCount()) return 0;
  return list->topLevelItem(index)->data(0, reportList_t::dataRole).toULongLong();
}

int findListItemByData(const QTreeWidget* list, uint64_t value) {
  if (list == nullptr) return -1;
  // A row that was never given a value reads as 0, so a search for 0 finds such a row too.
  for (int row = 0; row < list->topLevelItemCount(); ++row)
    if (getListItemData(list, row) == value) return row;
  return -1;
}
