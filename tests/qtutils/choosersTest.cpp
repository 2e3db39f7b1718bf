#include <gtest/gtest.h>

#include <QAbstractItemModel>
#include <QApplication>
#include <QColorDialog>
#include <QDeadlineTimer>
#include <QDialogButtonBox>
#include <QLineEdit>
#include <QListView>
#include <QPushButton>
#include <QTimer>
#include <fstream>
#include <set>

#include "choosers.h"
#include "guiFakes.h"
#include "screenshots.h"
#include "testEnvironment.h"
#include "windowHelpers.h"

namespace {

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
  QDeadlineTimer deadline(5000);
  do {
    QApplication::processEvents(QEventLoop::AllEvents, 20);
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

  EXPECT_EQ(listedNames(*dialog, 2), (std::set<QString>{"a.QVM", "b.qvm"}));
  // The shown filter is its own name; the any-case patterns stay hidden.
  EXPECT_EQ(dialog->selectedNameFilter(), QStringLiteral("QVM Files (*.qvm)"));
  EXPECT_EQ(dialog->windowTitle(), QStringLiteral("Open Model"));
  auto* buttons = dialog->findChild<QDialogButtonBox*>();
  ASSERT_NE(buttons, nullptr);
  EXPECT_EQ(buttons->button(QDialogButtonBox::Open) ? buttons->button(QDialogButtonBox::Open)->text()
                                                     : buttons->buttons().first()->text(),
            QStringLiteral("Open Model"));
  EXPECT_EQ(dialog->fileMode(), QFileDialog::ExistingFile);
  EXPECT_TRUE(dialog->testOption(QFileDialog::DontUseNativeDialog));
  qvtest::saveScreenshot(dialog.get(), "open-file-dialog");
}

TEST(choosers, saveDialogTakesTheProposedNameExtensionAndOverwritePrompt) {
  const std::filesystem::path folder = qvtest::makeScratchDir("save");
  fileRequest_t request;
  request.open = false;
  request.defaultExtension = L"slccfg";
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
  QTimer::singleShot(50, [] {
    auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
    if (dialog == nullptr) return;
    dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))->setText("part");
    QMetaObject::invokeMethod(dialog, "accept");
  });
  const std::optional<std::wstring> chosen = qtChooser_t().chooseFile(nullptr, request);
  ASSERT_TRUE(chosen.has_value());
  EXPECT_EQ(QString::fromStdWString(*chosen), QString::fromStdString((folder / "part.qvm").string()));
}

TEST(choosers, realColourChooserStartsAtTheColourAndGivesTheChosenOne) {
  QColor shown;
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
  EXPECT_EQ(qtChooser_t().chooseFolder(nullptr, L"Choose the base folder"), L"");
}

TEST(choosers, requestsFromTheSystemsDialogFlags) {
  const fileRequest_t open = fileRequestFromFlags(true, OFN_HIDEREADONLY | OFN_FILEMUSTEXIST);
  EXPECT_TRUE(open.open);
  EXPECT_TRUE(open.mustExist);
  EXPECT_TRUE(open.hideReadOnly);
  EXPECT_FALSE(open.overwritePrompt);
  EXPECT_EQ(qtChooser_t::buildFileDialog(nullptr, open)->fileMode(), QFileDialog::ExistingFile);

  const fileRequest_t save = fileRequestFromFlags(false, OFN_OVERWRITEPROMPT | OFN_PATHMUSTEXIST);
  EXPECT_FALSE(save.open);
  EXPECT_FALSE(save.mustExist);
  EXPECT_TRUE(save.overwritePrompt);
  const auto dialog = qtChooser_t::buildFileDialog(nullptr, save);
  EXPECT_EQ(dialog->fileMode(), QFileDialog::AnyFile);
  EXPECT_FALSE(dialog->testOption(QFileDialog::DontConfirmOverwrite));

  const fileRequest_t plainOpen = fileRequestFromFlags(true, 0);
  EXPECT_EQ(qtChooser_t::buildFileDialog(nullptr, plainOpen)->fileMode(), QFileDialog::AnyFile);
}

TEST(choosers, browseForFolderAsksTheInstalledChooser) {
  qvtest::recordingChooser_t chooser;
  chooser.folderAnswers.push_back(L"/data/models");
  EXPECT_EQ(browseForFolder(nullptr, L"Choose a folder"), L"/data/models");
  EXPECT_EQ(browseForFolder(nullptr, L"Again"), L"");  // cancelled
  EXPECT_EQ(chooser.folderTitles, (std::vector<std::wstring>{L"Choose a folder", L"Again"}));
}

}  // namespace
