#include "choosers.h"

#include <QColorDialog>
#include <QFileInfo>
#include <QHeaderView>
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
  auto dialog = std::make_unique<QFileDialog>(owner);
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
