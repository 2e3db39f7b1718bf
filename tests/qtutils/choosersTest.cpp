/*
 * Tests the file, folder and colour choosers on real Qt dialogs, and browseForFolder through a
 * recording fake. Dialogs from buildFileDialog are inspected directly, without a modal loop. The
 * chooser calls that show a dialog block until it closes, so a timer started beforehand plays the
 * user from inside that loop. For the questions about replacing a file, saveChooserUser_t is that
 * user: it works through a list of answers and keeps the questions it saw for the test to compare.
 */
#include <gtest/gtest.h>

#include <QAbstractItemModel>
#include <QApplication>
#include <QColorDialog>
#include <QDeadlineTimer>
#include <QDialogButtonBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <QListView>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <deque>
#include <fstream>
#include <set>

#include "choosers.h"
#include "guiFakes.h"
#include "screenshots.h"
#include "testEnvironment.h"
#include "windowHelpers.h"

namespace {

// Filter text alternates labels and patterns between bars. Each letter of a pattern becomes a
// class of both its cases, so the match ignores case even where file names do not; digits,
// underscores and wildcards stay as they are. "log_2?.txt" thus becomes
// "[lL][oO][gG]_2?.[tT][xX][tT]", placed in parentheses after its label. The closing bars may be
// missing, and text with no label or pattern gives an empty list.
TEST(choosers, filterTextTable) {
  const struct {
    const wchar_t* text;
    QStringList filters;
  } cases[] = {
      {L"QVM Files (*.qvm)|*.qvm||", {"QVM Files (*.qvm) (*.[qQ][vV][mM])"}},
      {L"Models|*.qvm;*.stl|All Files (*.*)|*.*||",
       {"Models (*.[qQ][vV][mM] *.[sS][tT][lL])", "All Files (*.*) (*.*)"}},
      {L"Slicing Configuration (*.slccfg)|*.slccfg", {"Slicing Configuration (*.slccfg) (*.[sS][lL][cC][cC][fF][gG])"}},
      {L"Logs|log_2?.txt||", {"Logs ([lL][oO][gG]_2?.[tT][xX][tT])"}},
      {L"", {}},
      {L"||", {}},
  };
  for (const auto& item : cases) {
    SCOPED_TRACE(QString::fromWCharArray(item.text).toStdString());
    EXPECT_EQ(nameFiltersFromText(item.text), item.filters);
  }
}

// The names the dialog's list shows, once it has read the folder.
std::set<QString> listedNames(QFileDialog& dialog, size_t expected) {
  auto* list = dialog.findChild<QListView*>(QStringLiteral("listView"));
  std::set<QString> names;
  if (list == nullptr) return names;
  // Qt's file system model fills its rows in the background, so events must be processed until
  // enough names show. After five seconds the names found so far are returned, and the caller's
  // comparison then shows what was missing.
  QDeadlineTimer deadline(5000);
  do {
    QApplication::processEvents(QEventLoop::AllEvents, 20);
    // Each round starts afresh, so a row that has gone since the last round leaves no name behind.
    names.clear();
    const QAbstractItemModel* model = list->model();
    const QModelIndex root = list->rootIndex();
    for (int row = 0; row < model->rowCount(root); ++row)
      names.insert(model->index(row, 0, root).data().toString());
  } while (names.size() < expected && !deadline.hasExpired());
  return names;
}

TEST(choosers, openDialogListsTheFilterInAnyLetterCase) {
  const std::filesystem::path folder = qvtest::makeScratchDir("models");
  for (const char* name : {"a.QVM", "b.qvm", "c.txt", "d.qvm.bak"})
    std::ofstream(folder / name) << "x";

  fileRequest_t request;
  request.open = true;
  request.defaultExtension = L"qvm";
  request.filter = L"QVM Files (*.qvm)|*.qvm||";
  request.folder = QString::fromStdString(folder.string()).toStdWString();
  request.title = L"Open Model";
  const auto dialog = qtChooser_t::buildFileDialog(nullptr, request);
  dialog->resize(780, 440);
  dialog->show();

  // The pattern must match the whole name: c.txt has another extension, and d.qvm.bak has ".qvm"
  // only in its middle.
  EXPECT_EQ(listedNames(*dialog, 2), (std::set<QString>{"a.QVM", "b.qvm"}));
  // The shown filter is its own name; the any-case patterns stay hidden.
  EXPECT_EQ(dialog->selectedNameFilter(), QStringLiteral("QVM Files (*.qvm)"));
  EXPECT_EQ(dialog->windowTitle(), QStringLiteral("Open Model"));
  auto* buttons = dialog->findChild<QDialogButtonBox*>();
  ASSERT_NE(buttons, nullptr);
  // button() gives null when the box has no standard Open button; the first button's text is
  // compared then.
  EXPECT_EQ(buttons->button(QDialogButtonBox::Open) ? buttons->button(QDialogButtonBox::Open)->text()
                                                     : buttons->buttons().first()->text(),
            QStringLiteral("Open Model"));
  // This request leaves mustExist untouched and still wants an existing file, whereas an open
  // request made from flags of 0 gives AnyFile, as requestsFromTheSystemsDialogFlags shows.
  EXPECT_EQ(dialog->fileMode(), QFileDialog::ExistingFile);
  EXPECT_TRUE(dialog->testOption(QFileDialog::DontUseNativeDialog));
  qvtest::saveScreenshot(dialog.get(), "open-file-dialog");
}

TEST(choosers, saveDialogTakesTheProposedNameExtensionAndOverwritePrompt) {
  const std::filesystem::path folder = qvtest::makeScratchDir("save");
  fileRequest_t request;
  request.open = false;
  request.defaultExtension = L"slccfg";
  // A full path is given as the file name. The dialog must split it, opening in the folder and
  // showing only "Slicer.slccfg" in the name field.
  request.fileName = QString::fromStdString((folder / "Slicer.slccfg").string()).toStdWString();
  request.filter = L"Slicing Configuration (*.slccfg)|*.slccfg||";
  request.overwritePrompt = true;
  const auto dialog = qtChooser_t::buildFileDialog(nullptr, request);
  EXPECT_EQ(dialog->acceptMode(), QFileDialog::AcceptSave);
  EXPECT_EQ(dialog->fileMode(), QFileDialog::AnyFile);
  EXPECT_EQ(dialog->defaultSuffix(), QStringLiteral("slccfg"));
  EXPECT_FALSE(dialog->testOption(QFileDialog::DontConfirmOverwrite));
  EXPECT_EQ(dialog->directory().absolutePath(), QString::fromStdString(folder.string()));
  dialog->show();
  auto* name = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
  ASSERT_NE(name, nullptr);
  EXPECT_EQ(name->text(), QStringLiteral("Slicer.slccfg"));

  // Qt's option is the negative of the request's field: no prompt wanted means
  // DontConfirmOverwrite is set.
  request.overwritePrompt = false;
  EXPECT_TRUE(qtChooser_t::buildFileDialog(nullptr, request)->testOption(
      QFileDialog::DontConfirmOverwrite));
}

TEST(choosers, realChooserReturnsTheTypedNameWithItsDefaultExtension) {
  const std::filesystem::path folder = qvtest::makeScratchDir("save");
  fileRequest_t request;
  request.open = false;
  request.defaultExtension = L"qvm";
  request.folder = QString::fromStdString(folder.string()).toStdWString();
  request.filter = L"QVM Files (*.qvm)|*.qvm||";
  // Must be started before chooseFile, which does not return until the dialog closes; the timer
  // fires in the dialog's own event loop. "part" is typed without an extension, so the ".qvm" in
  // the result can only come from defaultExtension.
  QTimer::singleShot(50, [] {
    auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
    if (dialog == nullptr) return;
    dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))->setText("part");
    // accept is a protected slot of QFileDialog, so it is called by name through the meta-object.
    QMetaObject::invokeMethod(dialog, "accept");
  });
  const std::optional<std::wstring> chosen = qtChooser_t().chooseFile(nullptr, request);
  ASSERT_TRUE(chosen.has_value());
  EXPECT_EQ(QString::fromStdWString(*chosen), QString::fromStdString((folder / "part.qvm").string()));
}

// A user at the real save chooser: types a name and presses Return, answers each question with
// the next answer, and cancels the chooser when it is still there after the answers.
struct saveChooserUser_t {
  saveChooserUser_t(QString typed, std::deque<QMessageBox::StandardButton> answers, std::string picture = "")
      : typed(std::move(typed)), answers(std::move(answers)), picture(std::move(picture)) {}

  QString typed;
  std::deque<QMessageBox::StandardButton> answers;
  std::string picture;
  std::vector<std::string> questions;
  bool cancelled = false;

  // Runs the real chooser while a timer looks every 20 ms at the active modal widget. A message
  // box is answered; the file dialog gets the name on its first visible tick and is cancelled on a
  // later tick if no answers are left. The lambda may hold the locals by reference, because they
  // outlive the modal call and the timer ends with them.
  std::optional<std::wstring> choose(const fileRequest_t& request) {
    bool typedIn = false;
    // Remembers the box already dealt with, as it may still be open at the next tick and must not
    // use up a second answer. QPointer turns null when the box is deleted, so a later box at the
    // same address still counts as new.
    QPointer<QMessageBox> answered;
    QTimer user;
    // Keys are posted, not sent: a question runs its own loop, in which this timer must fire.
    QObject::connect(&user, &QTimer::timeout, [&] {
      QWidget* modal = QApplication::activeModalWidget();
      // Looked for first, because a question opens on top of the file dialog and is then the
      // active modal widget.
      if (auto* box = qobject_cast<QMessageBox*>(modal)) {
        if (!box->isVisible() || box == answered) return;
        answered = box;
        questions.push_back(box->text().toStdString());
        if (!picture.empty()) qvtest::saveScreenshot(box, picture);
        // A question nobody expected is left by Escape.
        QAbstractButton* answer = answers.empty() ? nullptr : box->button(answers.front());
        // Taken off only after its button was looked up. An empty list tells the later ticks that
        // the user has nothing more to say.
        if (!answers.empty()) answers.pop_front();
        if (answer != nullptr)
          QMetaObject::invokeMethod(answer, "click", Qt::QueuedConnection);
        else
          QMetaObject::invokeMethod(box, "reject", Qt::QueuedConnection);
        return;
      }
      auto* dialog = qobject_cast<QFileDialog*>(modal);
      if (dialog == nullptr || !dialog->isVisible()) return;
      auto* name = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
      // The name goes in once. Later ticks that find the dialog still open must not type it again,
      // or Return would raise the same question anew.
      if (!typedIn) {
        typedIn = true;
        name->setFocus();
        name->setText(typed);
        QApplication::postEvent(name, new QKeyEvent(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier));
        QApplication::postEvent(name, new QKeyEvent(QEvent::KeyRelease, Qt::Key_Return, Qt::NoModifier));
        return;
      }
      // Reached after No, when the question has closed and the chooser is still up. After a Yes
      // the dialog is accepted instead and cancelled stays false, which lets a test tell the two
      // endings apart.
      if (answers.empty() && !cancelled) {
        cancelled = true;
        QMetaObject::invokeMethod(dialog, "reject", Qt::QueuedConnection);
      }
    });
    user.start(20);
    return qtChooser_t().chooseFile(nullptr, request);
  }
};

// A save chooser told which file a name chosen writes (here a model file's name writes its job)
// gives that file, and asks about replacing that file, never about the name typed.
TEST(choosers, aSaveChooserAsksOnlyAboutTheFileThatWillBeWritten) {
  using button = QMessageBox::StandardButton;
  const struct {
    const char* what;
    const char* typed;
    std::vector<const char*> existing;
    std::deque<button> answers;
    std::vector<std::string> questions;
    const char* written;  // null: cancelled
  } cases[] = {
      {"a model's name, its job new", "cube.stl", {"cube.stl"}, {}, {}, "cube.qvm"},
      {"a model's name, its job there: Yes", "cube.stl", {"cube.stl", "cube.qvm"}, {button::Yes},
       {"cube.qvm already exists.\nDo you want to replace it?"}, "cube.qvm"},
      {"a model's name, its job there: No", "cube.stl", {"cube.stl", "cube.qvm"}, {button::No},
       {"cube.qvm already exists.\nDo you want to replace it?"}, nullptr},
      {"the job's own name there", "cube.qvm", {"cube.stl", "cube.qvm"}, {button::Yes},
       {"cube.qvm already exists.\nDo you want to replace it?"}, "cube.qvm"},
      {"a model's name in capitals", "CUBE.STL", {"CUBE.STL"}, {}, {}, "CUBE.qvm"},
      {"a name of its own", "v1.2 draft", {}, {}, {}, "v1.2 draft.qvm"},
  };
  // Only the comparison uses capitals; the result keeps the letters typed. "CUBE.STL" has 8
  // characters, so the first 5, "CUBE.", are kept and "qvm" is added. "v1.2 draft" ends in neither
  // extension and gets ".qvm" after the whole name, in spite of its dot.
  const auto rule = [](const std::wstring& chosen) {
    const std::wstring upper = QString::fromStdWString(chosen).toUpper().toStdWString();
    if (upper.ends_with(L".QVM")) return chosen;
    if (upper.ends_with(L".STL")) return chosen.substr(0, chosen.size() - 3) + L"qvm";
    return chosen + L".qvm";
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::filesystem::path folder = qvtest::makeScratchDir("writtenFile");
    // Each file holds its own name as content, so the check at the end can tell if the chooser has
    // written to it.
    for (const char* name : c.existing) std::ofstream(folder / name) << name;
    fileRequest_t request = fileRequestFromFlags(false, OFN_OVERWRITEPROMPT);
    request.defaultExtension = L"qvm";
    request.folder = QString::fromStdString(folder.string()).toStdWString();
    request.filter = L"QVM Files (*.qvm)|*.qvm||";
    request.writtenFile = rule;
    // c is a reference into the table, so its address tells which case is running; only the first
    // case with a question has its picture saved.
    saveChooserUser_t user(c.typed, c.answers, &c == &cases[1] ? "save-dialog-replace-written-file" : "");
    const std::optional<std::wstring> chosen = user.choose(request);
    EXPECT_EQ(user.questions, c.questions);
    // After No the list of answers is empty and the chooser still open, so the user cancels it and
    // no name comes back.
    if (c.written == nullptr) {
      EXPECT_FALSE(chosen.has_value());
      EXPECT_TRUE(user.cancelled) << "No leaves the chooser open";
    } else {
      ASSERT_TRUE(chosen.has_value());
      EXPECT_EQ(QString::fromStdWString(*chosen), QString::fromStdString((folder / c.written).string()));
    }
    for (const char* name : c.existing) {
      std::ifstream kept(folder / name);
      EXPECT_EQ(std::string(std::istreambuf_iterator<char>(kept), {}), name) << "the chooser wrote nothing";
    }
  }
}

// Without a rule the chooser asks, as Qt does, about the name typed.
TEST(choosers, aSaveChooserWithoutARuleAsksAboutTheNameTyped) {
  const std::filesystem::path folder = qvtest::makeScratchDir("typedFile");
  std::ofstream(folder / "cube.stl") << "solid";
  // writtenFile stays unset here. The same typed name over an existing cube.stl raises no question
  // in the test above, where the rule turns it into cube.qvm.
  fileRequest_t request = fileRequestFromFlags(false, OFN_OVERWRITEPROMPT);
  request.defaultExtension = L"stl";
  request.folder = QString::fromStdString(folder.string()).toStdWString();
  saveChooserUser_t user("cube.stl", {QMessageBox::Yes});
  const std::optional<std::wstring> chosen = user.choose(request);
  EXPECT_EQ(user.questions, std::vector<std::string>{"cube.stl already exists.\nDo you want to replace it?"});
  ASSERT_TRUE(chosen.has_value());
  EXPECT_EQ(QString::fromStdWString(*chosen), QString::fromStdString((folder / "cube.stl").string()));
}

TEST(choosers, realColourChooserStartsAtTheColourAndGivesTheChosenOne) {
  QColor shown;
  // The callback runs inside chooseColor, so shown is filled by the time the call returns. The
  // start and chosen colours differ, so a chooser that merely handed back its start colour would
  // fail.
  QTimer::singleShot(50, [&shown] {
    auto* dialog = qobject_cast<QColorDialog*>(QApplication::activeModalWidget());
    if (dialog == nullptr) return;
    shown = dialog->currentColor();
    dialog->setCurrentColor(QColor(10, 200, 30));
    QMetaObject::invokeMethod(dialog, "accept");
  });
  EXPECT_EQ(qtChooser_t().chooseColor(nullptr, QColor(255, 128, 0)), QColor(10, 200, 30));
  EXPECT_EQ(shown, QColor(255, 128, 0));
}

TEST(choosers, realFolderChooserCancelledGivesNothing) {
  QTimer::singleShot(50, [] {
    if (auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget()))
      QMetaObject::invokeMethod(dialog, "reject");
  });
  // A cancelled folder chooser gives an empty string, where chooseFile gives an empty optional.
  EXPECT_EQ(qtChooser_t().chooseFolder(nullptr, L"Choose the base folder"), L"");
}

TEST(choosers, requestsFromTheSystemsDialogFlags) {
  const fileRequest_t open = fileRequestFromFlags(true, OFN_HIDEREADONLY | OFN_FILEMUSTEXIST);
  EXPECT_TRUE(open.open);
  EXPECT_TRUE(open.mustExist);
  EXPECT_TRUE(open.hideReadOnly);
  EXPECT_FALSE(open.overwritePrompt);
  EXPECT_EQ(qtChooser_t::buildFileDialog(nullptr, open)->fileMode(), QFileDialog::ExistingFile);

  // OFN_PATHMUSTEXIST concerns the folder only, so mustExist stays false and a new file name can
  // be saved.
  const fileRequest_t save = fileRequestFromFlags(false, OFN_OVERWRITEPROMPT | OFN_PATHMUSTEXIST);
  EXPECT_FALSE(save.open);
  EXPECT_FALSE(save.mustExist);
  EXPECT_TRUE(save.overwritePrompt);
  const auto dialog = qtChooser_t::buildFileDialog(nullptr, save);
  EXPECT_EQ(dialog->fileMode(), QFileDialog::AnyFile);
  EXPECT_FALSE(dialog->testOption(QFileDialog::DontConfirmOverwrite));

  // Without OFN_FILEMUSTEXIST even an open dialog accepts a name that does not exist yet.
  const fileRequest_t plainOpen = fileRequestFromFlags(true, 0);
  EXPECT_EQ(qtChooser_t::buildFileDialog(nullptr, plainOpen)->fileMode(), QFileDialog::AnyFile);
}

TEST(choosers, browseForFolderAsksTheInstalledChooser) {
  qvtest::recordingChooser_t chooser;
  // One answer for two calls: the second finds none left and ends as a cancelled chooser would,
  // yet its title is still recorded.
  chooser.folderAnswers.push_back(L"/data/models");
  EXPECT_EQ(browseForFolder(nullptr, L"Choose a folder"), L"/data/models");
  EXPECT_EQ(browseForFolder(nullptr, L"Again"), L"");  // cancelled
  EXPECT_EQ(chooser.folderTitles, (std::vector<std::wstring>{L"Choose a folder", L"Again"}));
}

}  // namespace
