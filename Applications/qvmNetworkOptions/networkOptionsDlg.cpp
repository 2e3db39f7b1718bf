/*
 * Lets the user move server names between a selected list, kept in a file, and a list of servers
 * found on the network. The search runs on its own thread and touches no widget: it collects names
 * in foundServers under foundLock, and a timer in the window moves them to the list. Its end or
 * failure arrives as a posted message. doModal fills the selected list and starts the thread and
 * timer, and onDestroy ends both.
 */
#include "networkOptionsDlg.h"

#include "messageBox.h"
#include "serverListFile.h"
#include "serverSearch.h"
#include "sharedNames.h"
#include "systemInfo.h"
#include "windowHelpers.h"

#include <QGroupBox>
#include <QLabel>
#include <QPushButton>

namespace {

// Sorted as the system's list boxes sort: without regard to case.
class caseBlindItem_t : public QListWidgetItem {
 public:
  explicit caseBlindItem_t(const QString& text) : QListWidgetItem(text) {}
  // The list widget sorts through this operator, so names must be added as items of this class;
  // plain items would sort by case.
  bool operator<(const QListWidgetItem& other) const override {
    return text().compare(other.text(), Qt::CaseInsensitive) < 0;
  }
};

// Dialog units in pixels: a quarter of the font's average character width across, an eighth
// of its height down, so the layout keeps its proportions in any font.
QRect dialogRect(const QWidget* dialog, int x, int y, int width, int height) {
  const QFontMetrics metrics = dialog->fontMetrics();
  const int across = metrics.horizontalAdvance(
      QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"));
  const int down = metrics.height();
  // The alphabet string has 52 letters, so a quarter of the average width is across / 208, and
  // adding 104 rounds to the nearest pixel. With across at 364, 50 units are 87.5 pixels and
  // become 88.
  const auto h = [across](int units) { return (units * across + 104) / 208; };
  const auto v = [down](int units) { return (units * down + 4) / 8; };
  return QRect(h(x), v(y), h(width), v(height));
}

QListWidget* makeList(QWidget* parent, int id, QRect where) {
  auto* list = new QListWidget(parent);
  setControlId(list, id);
  list->setSelectionMode(QAbstractItemView::ExtendedSelection);
  list->setSortingEnabled(true);
  list->setGeometry(where);
  return list;
}

QString text(const resourceLibrary_t& resources, int number) {
  return QString::fromStdWString(resources.loadString(number));
}

}  // namespace

networkOptionsDlg_t::networkOptionsDlg_t(const resourceLibrary_t& resources,
                                         std::wstring enumeratorPath, QWidget* parent)
    : QDialog(parent), enumeratorPath(std::move(enumeratorPath)) {
  buildControls(resources);
  target = std::make_unique<qtMessageTarget_t>(this);
  // The handlers are bound before onInitDialog starts the search, so its first message already
  // finds them.
  target->messages().bind(qvplatform::WM_TIMER, [this](uintptr_t, intptr_t) { addFoundServers(); });
  target->messages().bind(qvplatform::WM_APP, [this](uintptr_t, intptr_t) { onSearchFailed(); });
  target->messages().bind(qvplatform::WM_APP + 1,
                          [this](uintptr_t, intptr_t) { onSearchEnded(); });
}

// Covers a dialog that goes without passing through done: the search thread uses members of this
// object and must end before them.
networkOptionsDlg_t::~networkOptionsDlg_t() { onDestroy(); }

void networkOptionsDlg_t::buildControls(const resourceLibrary_t& resources) {
  setWindowTitle(text(resources, 1000));
  setFixedSize(dialogRect(this, 0, 0, 339, 232).size());
  auto* ok = new QPushButton(text(resources, 1), this);
  setControlId(ok, 1);
  ok->setGeometry(dialogRect(this, 282, 11, 50, 14));
  ok->setDefault(true);
  auto* cancel = new QPushButton(text(resources, 2), this);
  setControlId(cancel, 2);
  cancel->setGeometry(dialogRect(this, 282, 28, 50, 14));
  auto* group = new QGroupBox(text(resources, 1010), this);
  group->setGeometry(dialogRect(this, 7, 7, 267, 218));
  auto* hint = new QLabel(text(resources, 1011), this);
  hint->setGeometry(dialogRect(this, 13, 18, 253, 10));
  selected = makeList(this, selectedListId, dialogRect(this, 14, 32, 96, 176));
  // The button's control id is also the number of its caption in the resources.
  auto* add = new QPushButton(text(resources, addButtonId), this);
  setControlId(add, addButtonId);
  add->setGeometry(dialogRect(this, 115, 100, 50, 18));
  auto* remove = new QPushButton(text(resources, removeButtonId), this);
  setControlId(remove, removeButtonId);
  remove->setGeometry(dialogRect(this, 115, 122, 50, 18));
  found = makeList(this, foundListId, dialogRect(this, 170, 32, 96, 176));
  auto* selectedTitle = new QLabel(text(resources, 1012), this);
  selectedTitle->setAlignment(Qt::AlignCenter);
  selectedTitle->setGeometry(dialogRect(this, 16, 210, 92, 10));
  auto* foundTitle = new QLabel(text(resources, 1013), this);
  foundTitle->setAlignment(Qt::AlignCenter);
  foundTitle->setGeometry(dialogRect(this, 172, 210, 93, 10));
  // accept is virtual, so the click reaches this class's override, which saves the list first.
  connect(ok, &QPushButton::clicked, this, &QDialog::accept);
  connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
  connect(add, &QPushButton::clicked, this, [this] { moveSelected(found, selected); });
  connect(remove, &QPushButton::clicked, this, [this] { moveSelected(selected, found); });
}

bool networkOptionsDlg_t::onInitDialog() {
  for (const std::wstring& name : readServerList(getSearchedServersListPath()))
    selected->addItem(new caseBlindItem_t(QString::fromStdWString(name)));
  searchThread.waitAndClose();
  searchThread.start(&networkOptionsDlg_t::searchThreadProc, this);
  target->setTimer(refreshTimerId, refreshMilliseconds);
  return true;
}

int networkOptionsDlg_t::doModal() {
  // The timer and the posted messages are handled inside exec, so names found before it starts
  // wait in foundServers.
  onInitDialog();
  return exec();
}

void networkOptionsDlg_t::moveSelected(QListWidget* from, QListWidget* to) {
  int n = from->count();
  for (int i = 0; i < n;) {
    if (from->item(i)->isSelected()) {
      // Taking an item out moves the next one to index i, so i advances only past items that stay.
      // With B selected in A, B, C, B goes at index 1 and C is looked at there next. takeItem
      // hands over ownership, hence the delete.
      to->addItem(new caseBlindItem_t(from->item(i)->text()));
      delete from->takeItem(i);
      --n;
    } else {
      ++i;
    }
  }
}

void networkOptionsDlg_t::addFoundServers() {
  // The search thread waits for this lock when it has a name to add. Names are taken from the
  // back, which costs no order because the list sorts itself.
  std::lock_guard<std::mutex> hold(foundLock);
  while (!foundServers.empty()) {
    const QString name = QString::fromStdWString(foundServers.back());
    bool onTheLeft = false;
    // A name already selected is not offered again, whatever its case: "Alpha" on the left keeps
    // out "ALPHA".
    for (int i = 0; i < selected->count() && !onTheLeft; ++i)
      onTheLeft = selected->item(i)->text().compare(name, Qt::CaseInsensitive) == 0;
    if (!onTheLeft) found->addItem(new caseBlindItem_t(name));
    foundServers.pop_back();
  }
}

void networkOptionsDlg_t::accept() {
  std::vector<std::wstring> names;
  for (int i = 0; i < selected->count(); ++i) names.push_back(selected->item(i)->text().toStdWString());
  const std::wstring path = getSearchedServersListPath();
  // The list is the user's work: it is not thrown away when it cannot be saved.
  if (!writeServerList(path, names)) {
    showMessage(L"Cannot write " + path, MB_ICONERROR);
    return;
  }
  // Reached only after the list is written; a failed write leaves the dialog open with its names.
  QDialog::accept();
}

void networkOptionsDlg_t::onSearchFailed() {
  showMessage(errorText, MB_ICONERROR);
  reject();
}

// Picks up names that came after the last timer tick.
void networkOptionsDlg_t::onSearchEnded() { addFoundServers(); }

void networkOptionsDlg_t::done(int result) {
  // The base call hides the window first, so the wait for the search thread does not hold a
  // visible dialog.
  QDialog::done(result);
  onDestroy();
}

void networkOptionsDlg_t::onDestroy() {
  if (target) target->killTimer(refreshTimerId);
  // Set before the wait, which would otherwise last until the search ended by itself. This method
  // runs from done and again from the destructor, so its steps must bear repeating.
  stopEvent.set();
  searchThread.waitAndClose();
}

uint32_t networkOptionsDlg_t::searchThreadProc(void* dialog) {
  static_cast<networkOptionsDlg_t*>(dialog)->searchServers();
  return 0;
}

void networkOptionsDlg_t::searchServers() {
  const serverSearchResult_t result =
      searchNetworkServers(enumeratorPath, stopEvent, getComputerName(), [this](std::wstring name) {
        std::lock_guard<std::mutex> hold(foundLock);
        foundServers.push_back(std::move(name));
      });
  // A stopped search posts nothing, since the window is closing and waits for this thread.
  if (result.outcome == serverSearchResult_t::stopped) return;
  // Written before the post and read by the window only on that message, so it needs no lock.
  if (result.outcome == serverSearchResult_t::failed) errorText = result.errorText;
  if (target->post(result.outcome == serverSearchResult_t::failed ? qvplatform::WM_APP
                                                                  : qvplatform::WM_APP + 1,
                   0, 0))
    ++posts;
}
