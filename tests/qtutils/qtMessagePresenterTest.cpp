/*
 * Checks how Win32 message box types become Qt message boxes, and how the pressed button comes
 * back as an ID value. The table test holds the computed layout and a built but unshown box
 * against the same row. The other tests show a real modal box; since that call blocks,
 * whenBoxShown must be armed first, and its timer acts inside the box's own event loop.
 */
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QMainWindow>
#include <QPushButton>
#include <QTimer>
#include <functional>

#include "qtMessagePresenter.h"
#include "screenshots.h"

namespace {

// One MB_ type with the box it must give. An answer of 0 means no button: a box without Cancel,
// such as Yes/No, has no answer for Escape, while a lone OK serves for Escape too.
struct boxCase_t {
  unsigned type;
  std::vector<int> answers;
  QMessageBox::Icon icon;
  int defaultAnswer;
  int escapeAnswer;
};

TEST(qtMessagePresenter, boxTypeTable) {
  // MB_DEFBUTTON3 on a Yes/No box asks for a third button that is not there; the last one, No, is
  // then the default.
  const boxCase_t cases[] = {
      {MB_OK, {IDOK}, QMessageBox::NoIcon, IDOK, IDOK},
      {MB_OK | MB_ICONINFORMATION, {IDOK}, QMessageBox::Information, IDOK, IDOK},
      {MB_OKCANCEL | MB_ICONWARNING, {IDOK, IDCANCEL}, QMessageBox::Warning, IDOK, IDCANCEL},
      {MB_ABORTRETRYIGNORE | MB_ICONERROR | MB_DEFBUTTON2, {IDABORT, IDRETRY, IDIGNORE},
       QMessageBox::Critical, IDRETRY, 0},
      {MB_YESNOCANCEL | MB_DEFBUTTON3, {IDYES, IDNO, IDCANCEL}, QMessageBox::NoIcon, IDCANCEL,
       IDCANCEL},
      {MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2, {IDYES, IDNO}, QMessageBox::Question, IDNO, 0},
      {MB_YESNO | MB_DEFBUTTON3, {IDYES, IDNO}, QMessageBox::NoIcon, IDNO, 0},
      {MB_RETRYCANCEL | MB_ICONERROR, {IDRETRY, IDCANCEL}, QMessageBox::Critical, IDRETRY,
       IDCANCEL},
  };
  for (const boxCase_t& item : cases) {
    SCOPED_TRACE(item.type);
    const messageBoxLayout_t layout = messageBoxLayout(item.type);
    EXPECT_EQ(layout.answers, item.answers);
    EXPECT_EQ(layout.icon, item.icon);
    EXPECT_EQ(layout.defaultAnswer, item.defaultAnswer);
    EXPECT_EQ(layout.escapeAnswer, item.escapeAnswer);

    const auto box = qtMessagePresenter_t::buildBox(nullptr, L"QVview", L"Text", item.type);
    EXPECT_EQ(box->windowTitle(), QStringLiteral("QVview"));
    EXPECT_EQ(box->icon(), item.icon);
    std::vector<int> shown;
    for (QAbstractButton* button : box->buttons())
      shown.push_back(qtMessagePresenter_t::answerOf(button));
    // The box may list its buttons in another order than the layout, so only the sorted answers
    // are compared.
    std::sort(shown.begin(), shown.end());
    std::vector<int> expected = item.answers;
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(shown, expected);
    EXPECT_EQ(qtMessagePresenter_t::answerOf(box->defaultButton()), item.defaultAnswer);
    EXPECT_EQ(qtMessagePresenter_t::answerOf(box->escapeButton()), item.escapeAnswer);
  }
}

// Acts on the modal box once it is shown.
void whenBoxShown(std::function<void(QMessageBox*)> act) {
  // Looks again every 20 ms until the active modal widget is a visible message box. act is copied
  // into each timer call, since this function has returned by the time it runs.
  QTimer::singleShot(20, [act] {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    if (box == nullptr || !box->isVisible()) {
      whenBoxShown(act);
      return;
    }
    act(box);
  });
}

void click(QMessageBox* box, int answer) {
  for (QAbstractButton* button : box->buttons())
    if (qtMessagePresenter_t::answerOf(button) == answer) button->click();
}

TEST(qtMessagePresenter, showMessageShowsTheBoxOverTheMainWindowWithTheApplicationName) {
  QMainWindow mainWindow;
  mainWindow.resize(400, 300);
  qtMessagePresenter_t presenter(&mainWindow);
  setMessagePresenter(&presenter);
  const std::wstring keptName = applicationName();
  setApplicationName(L"QVview");

  QWidget* owner = nullptr;
  whenBoxShown([&owner](QMessageBox* box) {
    owner = box->parentWidget();
    qvtest::saveScreenshot(box, "message-box");
    click(box, IDNO);
  });
  const int answer =
      showMessage(L"You've requested to cancel the building of this model. Are you sure?",
                  MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2);

  setApplicationName(keptName);
  // The presenter is a local object, so the global pointer to it must be cleared before the test
  // returns.
  setMessagePresenter(nullptr);
  EXPECT_EQ(answer, IDNO);
  EXPECT_EQ(owner, &mainWindow);
  // The test never shows the main window itself; presenting a box over it has to do so.
  EXPECT_TRUE(mainWindow.isVisible());
}

TEST(qtMessagePresenter, captionIsTheOneGivenAndEscapeClosesAnOkBox) {
  qtMessagePresenter_t presenter;
  QString title;
  whenBoxShown([&title](QMessageBox* box) {
    title = box->windowTitle();
    box->escapeButton()->click();
  });
  // The type has no button bits, and MB_OK is 0, so this is an OK box whose only button also
  // answers Escape.
  EXPECT_EQ(presenter.present(L"Error", L"Cannot find libviewRes.so", MB_ICONERROR), IDOK);
  EXPECT_EQ(title, QStringLiteral("Error"));
}

}  // namespace
