#include <gtest/gtest.h>

#include "guiFakes.h"
#include "windowHelpers.h"

namespace {

TEST(recordingPresenter, answersAsScriptedThenWithTheDefaultButton) {
  qvtest::recordingPresenter_t presenter;
  presenter.script({IDRETRY});
  EXPECT_EQ(showMessage(L"Printer not ready.", MB_RETRYCANCEL | MB_ICONWARNING), IDRETRY);
  // The script held one answer and is used up, so the box type decides: MB_DEFBUTTON2 makes the
  // second button of a Yes/No box, No, the answer.
  EXPECT_EQ(showMessage(L"Cancel the build?", MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2), IDNO);
  EXPECT_EQ(showMessage(L"Done.", MB_OK), IDOK);
  ASSERT_EQ(presenter.boxes.size(), 3u);
  EXPECT_EQ(presenter.boxes[0].caption, applicationName());
  EXPECT_EQ(presenter.boxes[1].text, L"Cancel the build?");
  EXPECT_EQ(presenter.boxes[1].type, MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2);
}

TEST(recordingChooser, answersFilesAndColoursAsScriptedAndCancelsTheRest) {
  qvtest::recordingChooser_t chooser;
  chooser.fileAnswers.push_back(L"/models/part.qvm");
  chooser.colorAnswers.push_back(QColor(1, 2, 3));
  fileRequest_t request;
  request.filter = L"QVM Files (*.qvm)|*.qvm||";
  EXPECT_EQ(activeChooser().chooseFile(nullptr, request), std::optional<std::wstring>(L"/models/part.qvm"));
  EXPECT_FALSE(activeChooser().chooseFile(nullptr, request).has_value());
  EXPECT_EQ(activeChooser().chooseColor(nullptr, Qt::red), QColor(1, 2, 3));
  EXPECT_FALSE(activeChooser().chooseColor(nullptr, Qt::red).has_value());
  ASSERT_EQ(chooser.fileRequests.size(), 2u);
  EXPECT_EQ(chooser.fileRequests[0].filter, L"QVM Files (*.qvm)|*.qvm||");
  EXPECT_EQ(chooser.colorRequests.back(), QColor(Qt::red));
}

TEST(recordingChooser, leavingRestoresTheRealChooser) {
  chooser_t* before = &activeChooser();
  {
    // Lives only in this block, so that its end is what brings the earlier chooser back.
    qvtest::recordingChooser_t chooser;
    EXPECT_EQ(&activeChooser(), &chooser);
  }
  EXPECT_EQ(&activeChooser(), before);
}

}  // namespace
