/*
 * Drives showMessage through a presenter that records boxes and answers them at once, and through
 * the standard error path used when no presenter is set. The fixture sets the presenter before a
 * test and takes it away afterwards, so the ConsoleMessages tests, which use no fixture, run
 * without one. Presenter and application name are process-wide state, which is why TearDown puts
 * both back.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <functional>
#include <string>
#include <vector>

#include "messageBox.h"

namespace {

// Records the boxes; while "showing" one it runs a nested action, as a program's other code
// runs while a box waits for the user.
class RecordingPresenter : public messagePresenter_t {
 public:
  int present(const std::wstring& caption, const std::wstring& text, unsigned boxType) override {
    shown.push_back({caption, text, boxType});
    if (whileOpen) {
      // The action calls showMessage, which can come back into present() for a nested box. Taking
      // it out of the member first keeps that nested call from running it again, and the explicit
      // nullptr is needed because a moved-from std::function may still hold something.
      auto action = std::move(whileOpen);
      whileOpen = nullptr;
      action();
    }
    // One answer serves all boxes whatever their buttons, so a nested Yes/No box returns IDOK
    // here.
    return answer;
  }
  struct Box {
    std::wstring caption;
    std::wstring text;
    unsigned type;
  };
  std::vector<Box> shown;
  std::function<void()> whileOpen;
  int answer = IDOK;
};

class MessageBoxes : public testing::Test {
 protected:
  void SetUp() override { setMessagePresenter(&presenter); }
  void TearDown() override {
    // The presenter is a member of the fixture and dies with it, so the global pointer must not
    // outlive the test.
    setMessagePresenter(nullptr);
    setApplicationName(L"utils_tests");
  }
  RecordingPresenter presenter;
};

}  // namespace

TEST_F(MessageBoxes, SecondInformationBoxIsDroppedQuestionsAreShown) {
  std::vector<int> nested;
  presenter.whileOpen = [&] {
    nested.push_back(showMessage(L"second info", MB_OK | MB_ICONINFORMATION));
    nested.push_back(showMessage(L"error too", MB_OKCANCEL | MB_ICONERROR));
    nested.push_back(showMessage(L"continue?", MB_YESNO | MB_ICONQUESTION));
    nested.push_back(showMessage(L"retry?", MB_RETRYCANCEL));
  };
  EXPECT_EQ(showMessage(L"first", MB_OK), IDOK);
  // The information and error boxes give 0 without reaching the presenter, even the error box with
  // a Cancel button. The question and the Retry/Cancel box, which has no icon, do reach it, which
  // makes three recorded boxes with the first.
  EXPECT_EQ(nested, (std::vector<int>{0, 0, IDOK, IDOK}));
  ASSERT_EQ(presenter.shown.size(), 3u);
  EXPECT_EQ(presenter.shown[0].text, L"first");
  EXPECT_EQ(presenter.shown[1].text, L"continue?");
  EXPECT_EQ(presenter.shown[1].type, MB_YESNO | MB_ICONQUESTION);
  EXPECT_EQ(presenter.shown[2].text, L"retry?");
  // Once the first box is closed, the next information box shows again.
  EXPECT_EQ(showMessage(L"later", MB_OK), IDOK);
  EXPECT_EQ(presenter.shown.back().text, L"later");
}

TEST_F(MessageBoxes, CaptionAnswerAndLastErrorText) {
  setApplicationName(L"QVMove");
  presenter.answer = IDNO;
  // Empty text stands for the text of errno, so errno is set directly before the call, where
  // nothing else can overwrite it.
  errno = ENOENT;
  EXPECT_EQ(showMessage(L"", MB_YESNO), IDNO);
  ASSERT_EQ(presenter.shown.size(), 1u);
  EXPECT_EQ(presenter.shown[0].caption, L"QVMove");
  EXPECT_EQ(presenter.shown[0].text, L"No such file or directory");
}

TEST(ConsoleMessages, TextGoesToStandardErrorAndTheDefaultButtonAnswers) {
  EXPECT_EQ(applicationName(), L"utils_tests") << "the program file's name";
  testing::internal::CaptureStderr();
  const int answer = showMessage(L"Sockets failed: \u00b5", MB_YESNO | MB_DEFBUTTON2);
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(answer, IDNO);
  EXPECT_EQ(err, "utils_tests: Sockets failed: \xc2\xb5\n");
}

TEST(ConsoleMessages, DefaultButtons) {
  struct Case {
    unsigned type;
    int answer;
  };
  // MB_DEFBUTTON2 and MB_DEFBUTTON3 pick the second or third button in the order of the type's
  // name, and without them the first one answers. Icon bits must not disturb this: MB_YESNO with
  // the question icon still gives IDYES.
  const Case cases[] = {{MB_OK, IDOK},
                        {MB_OKCANCEL | MB_DEFBUTTON2, IDCANCEL},
                        {MB_ABORTRETRYIGNORE | MB_DEFBUTTON3, IDIGNORE},
                        {MB_ABORTRETRYIGNORE, IDABORT},
                        {MB_YESNOCANCEL | MB_DEFBUTTON3, IDCANCEL},
                        {MB_YESNO | MB_ICONQUESTION, IDYES},
                        {MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2, IDNO},
                        {MB_RETRYCANCEL, IDRETRY}};
  for (const auto& c : cases) EXPECT_EQ(defaultButtonAnswer(c.type), c.answer) << c.type;
}
