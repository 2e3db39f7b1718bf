#include "choosers.h"

#include <QColorDialog>
#include <QFileInfo>
#include <QHeaderView>
#include <QMessageBox>
#include <QTreeView>
#include <atomic>

namespace {

// Qt's file dialog shows its files' name, size, type and date in these columns.
constexpr int fileTypeColumn = 2;

// "*.qvm" as "*.[qQ][vV][mM]": Qt compares names in the file system's letter case.
QString anyCasePattern(const QString& pattern) {
  QString result;
  for (const QChar c : pattern) {
    if (c.isLetter() && c.toLower() != c.toUpper())
      result += QStringLiteral("[") + c.toLower() + c.toUpper() + QStringLiteral("]");
    else
      result += c;
  }
  return result;
}

// A save dialog whose file is the one a rule makes of the path chosen (a job typed as
// "cube.stl" is written as "cube.qvm"). Qt's own accept would ask about replacing the file
// typed, which is not written; this one asks, in Qt's words, about the file that is.
class writtenFileDialog_t final : public QFileDialog {
 public:
  writtenFileDialog_t(QWidget* owner, std::function<std::wstring(const std::wstring&)> rule)
      : QFileDialog(owner), rule_(std::move(rule)) {}

  // The file chosen, once the dialog was accepted.
  QString chosenFile() const { return chosen_; }

  void accept() override {
    const QStringList typed = selectedFiles();
    if (typed.isEmpty()) return;
    const QFileInfo typedFile(typed.first());
    const QString written = QString::fromStdWString(rule_(typedFile.absoluteFilePath().toStdWString()));
    // A folder typed is gone into; a name the rule keeps is Qt's to handle whole.
    if (typedFile.isDir()) {
      QFileDialog::accept();
      return;
    }
    if (written == typedFile.absoluteFilePath()) {
      chosen_ = written;
      QFileDialog::accept();
      return;
    }
    const QFileInfo writtenFile(written);
    if (writtenFile.exists() && !testOption(DontConfirmOverwrite) &&
        QMessageBox::warning(this, windowTitle(),
                             QFileDialog::tr("%1 already exists.\nDo you want to replace it?").arg(writtenFile.fileName()),
                             QMessageBox::Yes | QMessageBox::No, QMessageBox::No) != QMessageBox::Yes)
      return;
    chosen_ = written;
    QDialog::accept();
  }

 private:
  std::function<std::wstring(const std::wstring&)> rule_;
  QString chosen_;
};

qtChooser_t realChooser;
std::atomic<chooser_t*> installedChooser{nullptr};

}  // namespace

fileRequest_t fileRequestFromFlags(bool open, unsigned flags) {
  fileRequest_t request;
  request.open = open;
  request.mustExist = (flags & OFN_FILEMUSTEXIST) != 0;
  request.hideReadOnly = (flags & OFN_HIDEREADONLY) != 0;
  request.overwritePrompt = (flags & OFN_OVERWRITEPROMPT) != 0;
  return request;
}

QStringList nameFiltersFromText(const std::wstring& filter) {
  const QStringList parts = QString::fromStdWString(filter).split(QLatin1Char('|'));
  QStringList filters;
  for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
    const QString& name = parts[i];
    if (name.isEmpty()) break;
    QStringList patterns;
    for (const QString& pattern : parts[i + 1].split(QLatin1Char(';'), Qt::SkipEmptyParts))
      patterns << anyCasePattern(pattern.trimmed());
    filters << name + QStringLiteral(" (") + patterns.join(QLatin1Char(' ')) + QStringLiteral(")");
  }
  return filters;
}

std::unique_ptr<QFileDialog> qtChooser_t::buildFileDialog(QWidget* owner,
                                                          const fileRequest_t& request) {
  std::unique_ptr<QFileDialog> dialog = request.writtenFile && !request.open
                                            ? std::make_unique<writtenFileDialog_t>(owner, request.writtenFile)
                                            : std::make_unique<QFileDialog>(owner);
  dialog->setOption(QFileDialog::DontUseNativeDialog, true);
  // The shown name of a filter already names its patterns; the any-case form stays hidden.
  dialog->setOption(QFileDialog::HideNameFilterDetails, true);
  dialog->setAcceptMode(request.open ? QFileDialog::AcceptOpen : QFileDialog::AcceptSave);
  dialog->setFileMode(request.open && request.mustExist ? QFileDialog::ExistingFile
                                                        : QFileDialog::AnyFile);
  dialog->setOption(QFileDialog::DontConfirmOverwrite, !request.overwritePrompt);
  if (!request.defaultExtension.empty())
    dialog->setDefaultSuffix(QString::fromStdWString(request.defaultExtension));
  const QStringList filters = nameFiltersFromText(request.filter);
  if (!filters.isEmpty()) dialog->setNameFilters(filters);
  if (!request.title.empty()) {
    dialog->setWindowTitle(QString::fromStdWString(request.title));
    dialog->setLabelText(QFileDialog::Accept, QString::fromStdWString(request.title));
  }
  const QFileInfo proposed(QString::fromStdWString(request.fileName));
  if (!request.folder.empty())
    dialog->setDirectory(QString::fromStdWString(request.folder));
  else if (proposed.isAbsolute())
    dialog->setDirectory(proposed.absolutePath());
  if (!request.fileName.empty()) dialog->selectFile(proposed.fileName());
  // The detail columns take the room their texts need, the names whole; the type, which the
  // name's extension tells too, gives way when the room is short.
  if (auto* details = dialog->findChild<QTreeView*>(QStringLiteral("treeView"))) {
    QHeaderView* header = details->header();
    header->setStretchLastSection(false);
    for (int column = 0; column < header->count(); ++column)
      header->setSectionResizeMode(column, column == fileTypeColumn ? QHeaderView::Stretch
                                                                     : QHeaderView::ResizeToContents);
  }
  return dialog;
}

std::optional<std::wstring> qtChooser_t::chooseFile(QWidget* owner, const fileRequest_t& request) {
  const std::unique_ptr<QFileDialog> dialog = buildFileDialog(owner, request);
  if (dialog->exec() != QDialog::Accepted || dialog->selectedFiles().isEmpty())
    return std::nullopt;
  if (const auto* written = dynamic_cast<const writtenFileDialog_t*>(dialog.get()))
    return written->chosenFile().toStdWString();
  return dialog->selectedFiles().first().toStdWString();
}

std::wstring qtChooser_t::chooseFolder(QWidget* owner, const std::wstring& title) {
  QFileDialog dialog(owner, QString::fromStdWString(title));
  dialog.setOption(QFileDialog::DontUseNativeDialog, true);
  dialog.setFileMode(QFileDialog::Directory);
  dialog.setOption(QFileDialog::ShowDirsOnly, true);
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return {};
  return dialog.selectedFiles().first().toStdWString();
}

std::optional<QColor> qtChooser_t::chooseColor(QWidget* owner, const QColor& initial) {
  QColorDialog dialog(initial, owner);
  dialog.setOption(QColorDialog::DontUseNativeDialog, true);
  if (dialog.exec() != QDialog::Accepted) return std::nullopt;
  return dialog.currentColor();
}

chooser_t& activeChooser() {
  chooser_t* installed = installedChooser.load();
  return installed != nullptr ? *installed : realChooser;
}

void setChooser(chooser_t* chooser) { installedChooser = chooser; }
