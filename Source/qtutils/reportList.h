#pragma once
// The report-style list of the dialogs (rows of columns) and its helpers by row index.

#include <QIcon>
#include <QPoint>
#include <QTreeWidget>
#include <cstdint>
#include <string>
#include <vector>

// Rows without a tree, whole rows selected, column headers; images by index.
class reportList_t : public QTreeWidget {
 public:
  explicit reportList_t(QWidget* parent = nullptr);

  // The images rows name by index.
  void setImageList(std::vector<QIcon> images);
  // A null icon for an index outside the list.
  QIcon image(int index) const;

  // The value a row carries besides its texts.
  static constexpr int dataRole = Qt::UserRole;

 private:
  std::vector<QIcon> images;
};

// The first row that is selected or is the current (focused) row; -1 when none.
int getSelectedListItem(const QTreeWidget* list);
// The row under the mouse cursor; -1 when none.
int hitTestListAtCursor(const QTreeWidget* list);
// The row at a point on the screen; -1 when none.
int hitTestListAt(const QTreeWidget* list, const QPoint& globalPosition);
// Below the row count: that row's first column gets the text (its image stays). Else a row
// with the text and the image is inserted at the index (at the end when beyond it).
void setListItemText(QTreeWidget* list, int index, const std::wstring& text, int image = -1);
// Sets the text of a further column of an existing row.
void setListSubItemText(QTreeWidget* list, int index, int column, const std::wstring& text);
// Deletes the rows from first to the end.
void deleteListItemsFrom(QTreeWidget* list, int first);
void setListItemData(QTreeWidget* list, int index, uint64_t value);
uint64_t getListItemData(const QTreeWidget* list, int index);
// The first row whose value equals value; -1 when none.
int findListItemByData(const QTreeWidget* list, uint64_t value);
