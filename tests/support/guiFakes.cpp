/*
 * Each fake records a request before it answers from its queue or preset value. The presenter,
 * chooser and shell opener register themselves on construction and set the registration to null on
 * destruction, not back to an earlier object, so two of one kind should not overlap. The tray icon
 * registers nothing; it keeps its state in public fields and passes simulated clicks to the stored
 * handlers.
 */
#include "guiFakes.h"

namespace qvtest {

recordingPresenter_t::recordingPresenter_t() { setMessagePresenter(this); }
recordingPresenter_t::~recordingPresenter_t() { setMessagePresenter(nullptr); }

int recordingPresenter_t::present(const std::wstring& caption, const std::wstring& text,
                                  unsigned type) {
  boxes.push_back({caption, text, type});
  if (answers_.empty()) return defaultButtonAnswer(type);
  const int answer = answers_.front();
  answers_.pop_front();
  return answer;
}

recordingChooser_t::recordingChooser_t() { setChooser(this); }
recordingChooser_t::~recordingChooser_t() { setChooser(nullptr); }

std::optional<std::wstring> recordingChooser_t::chooseFile(QWidget*, const fileRequest_t& request) {
  fileRequests.push_back(request);
  // A nullopt queued by the test cancels just this request, and later answers still follow in
  // order.
  if (fileAnswers.empty()) return std::nullopt;
  auto answer = fileAnswers.front();
  fileAnswers.pop_front();
  return answer;
}

std::wstring recordingChooser_t::chooseFolder(QWidget*, const std::wstring& title) {
  folderTitles.push_back(title);
  if (folderAnswers.empty()) return {};
  std::wstring answer = folderAnswers.front();
  folderAnswers.pop_front();
  return answer;
}

std::optional<QColor> recordingChooser_t::chooseColor(QWidget*, const QColor& initial) {
  colorRequests.push_back(initial);
  if (colorAnswers.empty()) return std::nullopt;
  auto answer = colorAnswers.front();
  colorAnswers.pop_front();
  return answer;
}

recordingShellOpener_t::recordingShellOpener_t() { setShellOpener(this); }
recordingShellOpener_t::~recordingShellOpener_t() { setShellOpener(nullptr); }

void recordingShellOpener_t::open(const std::wstring& target, const std::wstring& folder,
                                  bool maximised, shellOpenResult_t done) {
  requests.push_back({target, folder, maximised});
  // The callback runs before open() returns, with the request already recorded, so a caller must
  // be ready for its result at once.
  if (done) done(result);
}

bool recordingTrayIcon_t::show(const QIcon&, const QString& newTip) {
  // A refused show leaves shown, tip and showCount as they were; a repeated successful one is
  // counted again.
  if (!available) return false;
  shown = true;
  tip = newTip;
  ++showCount;
  return true;
}

void recordingTrayIcon_t::setTip(const QString& newTip) {
  // A tip set before show() or after remove() is dropped.
  if (shown) tip = newTip;
}

void recordingTrayIcon_t::showBalloon(const QString& title, const QString& text) {
  balloons.push_back({title, text});
  balloonShowing = true;
}

void recordingTrayIcon_t::hideBalloon() {
  // Counted even when no balloon is showing, unlike remove(), which counts only a shown icon.
  balloonShowing = false;
  ++hideBalloonCount;
}

void recordingTrayIcon_t::remove() {
  if (!shown) return;
  shown = false;
  ++removeCount;
}

void recordingTrayIcon_t::doubleClick() {
  // Calling an empty std::function would throw, so a click without a handler does nothing.
  if (shown && doubleClicked) doubleClicked();
}

void recordingTrayIcon_t::rightClick(const QPoint& where) {
  if (shown && rightClicked) rightClicked(where);
}

}  // namespace qvtest
