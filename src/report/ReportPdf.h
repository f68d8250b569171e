#pragma once

#include <QString>

struct WorkshopReport;

// The workshop report as a PDF file (A4): the texts are the PDF's own text in an embedded
// DejaVu font, so they can be selected, searched and copied, Cyrillic included; the charts
// and the lambda table's heat map are drawn as vector graphics. Needs a QGuiApplication (the
// offscreen platform will do).
namespace ReportPdf {

// Writes report to path; false with the reason in `error` when the file cannot be written.
bool Write(const WorkshopReport& report, const QString& path, QString& error);

// The one line a report gives a section it has no data for: the page that reads it was not
// visited while the session was recorded.
QString NotRead(const QString& page);

} // namespace ReportPdf
