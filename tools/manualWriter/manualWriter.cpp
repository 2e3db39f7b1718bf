#include "manualWriter.h"

#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QPageLayout>
#include <QPageSize>
#include <QPdfWriter>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextFragment>
#include <QTextImageFormat>
#include <QUrl>

#include <vector>

namespace {

// The document's layout unit is the pixel of a 96 dpi screen; the text column of an A4 page,
// inside its 15 mm margins and the print's own 2 cm, is about 530 of them.
constexpr double pictureWidthLimit = 520.0;

// Screenshots come at screen size: each picture is drawn at most as wide as the column, its
// proportions kept. Pictures are named by their absolute file address, since the copy of the
// document that the print lays out knows no base address. A picture that does not load is an
// error rather than an empty frame.
QString fitPictures(QTextDocument& document) {
  struct picture_t {
    int position;
    int length;
    QTextImageFormat format;
  };
  std::vector<picture_t> pictures;
  for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
    for (auto fragment = block.begin(); !fragment.atEnd(); ++fragment) {
      const QTextFragment part = fragment.fragment();
      if (part.isValid() && part.charFormat().isImageFormat())
        pictures.push_back({part.position(), part.length(), part.charFormat().toImageFormat()});
    }
  }
  for (picture_t& picture : pictures) {
    const QUrl address = document.baseUrl().resolved(QUrl(picture.format.name()));
    const QImage image(address.toLocalFile());
    if (image.isNull()) return QStringLiteral("cannot read the picture ") + address.toLocalFile();
    const double width = image.width() > pictureWidthLimit ? pictureWidthLimit : image.width();
    picture.format.setName(address.toString());
    picture.format.setWidth(width);
    picture.format.setHeight(width * image.height() / image.width());
    QTextCursor cursor(&document);
    cursor.setPosition(picture.position);
    cursor.setPosition(picture.position + picture.length, QTextCursor::KeepAnchor);
    cursor.setCharFormat(picture.format);
  }
  return {};
}

}  // namespace

QString writeManualPdf(const QString& markdownPath, const QString& pdfPath, const QString& title) {
  QFile source(markdownPath);
  if (!source.open(QIODevice::ReadOnly)) return QStringLiteral("cannot read ") + markdownPath;
  QTextDocument document;
  document.setBaseUrl(QUrl::fromLocalFile(QFileInfo(markdownPath).absolutePath() + QStringLiteral("/")));
  document.setDefaultFont(QFont(QStringLiteral("DejaVu Sans"), 10));
  document.setMarkdown(QString::fromUtf8(source.readAll()), QTextDocument::MarkdownDialectGitHub);
  const QString problem = fitPictures(document);
  if (!problem.isEmpty()) return problem;

  QPdfWriter writer(pdfPath);
  writer.setTitle(title);
  writer.setCreator(title);
  writer.setPageLayout(QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Portrait, QMarginsF(15, 15, 15, 15),
                                   QPageLayout::Millimeter));
  document.print(&writer);
  if (!QFileInfo(pdfPath).isFile() || QFileInfo(pdfPath).size() == 0) return QStringLiteral("cannot write ") + pdfPath;
  return {};
}
