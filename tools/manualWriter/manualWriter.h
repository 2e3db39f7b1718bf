#pragma once
// The user guide as a PDF file: a Markdown text and its pictures laid out on A4 pages with
// Qt's own text layout and PDF writer.

#include <QString>

// Writes the Markdown file (pictures named relative to its folder) as a PDF with that title.
// Needs a QGuiApplication. Empty on success, else what went wrong.
QString writeManualPdf(const QString& markdownPath, const QString& pdfPath, const QString& title);
