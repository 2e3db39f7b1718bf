#pragma once
// The "Network Options" dialog: the computers searched for printers on the left, those found
// on the network on the right, the list file rewritten on OK.

#include "handles.h"
#include "qtMessageTarget.h"
#include "resourceLibrary.h"
#include "threadStopper.h"

#include <QDialog>
#include <QListWidget>

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

class networkOptionsDlg_t : public QDialog {
 public:
  // Control numbers of dialog 1000.
  static constexpr int selectedListId = 1001;
  static constexpr int foundListId = 1002;
  static constexpr int addButtonId = 1003;
  static constexpr int removeButtonId = 1004;
  static constexpr uintptr_t refreshTimerId = 1;
  static constexpr uint32_t refreshMilliseconds = 250;

  // Texts from the resource library; the enumerator library is loaded from the path.
  networkOptionsDlg_t(const resourceLibrary_t& resources, std::wstring enumeratorPath,
                      QWidget* parent = nullptr);
  ~networkOptionsDlg_t() override;

  // Reads the list file, starts the search and its refresh timer.
  bool onInitDialog();
  // OnInitDialog, then the dialog runs modally; its result (QDialog::Accepted or Rejected).
  int doModal();

  void moveSelected(QListWidget* from, QListWidget* to);
  void addFoundServers();
  void onSearchFailed();
  void onSearchEnded();
  // Stops the timer and the search and waits for it; it may run more than once.
  void onDestroy();

  void accept() override;
  void done(int result) override;

  QListWidget* selectedList() const { return selected; }
  QListWidget* foundList() const { return found; }
  // Messages the search thread posted to the dialog.
  int searchPosts() const { return posts.load(); }
  bool isStopRequested() { return stopEvent.isSet(); }

 private:
  static uint32_t searchThreadProc(void* dialog);
  void searchServers();
  void buildControls(const resourceLibrary_t& resources);

  std::wstring enumeratorPath;
  std::unique_ptr<qtMessageTarget_t> target;
  QListWidget* selected = nullptr;
  QListWidget* found = nullptr;
  qvplatform::event_t stopEvent{true, false};
  std::wstring errorText;
  std::mutex foundLock;
  std::vector<std::wstring> foundServers;
  std::atomic<int> posts{0};
  qvplatform::threadHandle_t searchThread;
  qvplatform::threadStopper_t stopper{[this] { onDestroy(); }};
};
