// SPDX-License-Identifier: GPL-3.0-or-later
#include "report.h"

#include "defaulttemplate.h"
#include "reportrender.h"

namespace ostrev::report
{

// Keeps the current template and the last prepared report, and sends every kind of output through
// the shared renderer. The template starts as the built-in default and is replaced by setTemplate
// or by a file load, which changes it only when the file parses. prepare() lays the template over
// the data sets and keeps the result. exportPdf, print, printToDefaultPrinter and showPreview each
// go through checkPrepared first and stop with a message when no prepare has succeeded.
Report::Report() : m_template(defaultTemplate()) {}

Report::Report(ReportTemplate initial) : m_template(std::move(initial)) {}

bool Report::loadFromFile(const QString &path, TemplateError *error)
{
    std::optional<ReportTemplate> t = loadTemplate(path, error);
    if (!t)
        return false;
    m_template = std::move(*t);
    m_fileName = path;
    return true;
}

void Report::setTemplate(ReportTemplate t, QString fileName)
{
    m_template = std::move(t);
    m_fileName = std::move(fileName);
}

bool Report::prepare(const ReportDataSets &sets, QString *error, const PrepareOptions &options)
{
    // Resetting first releases the old prepared report before the new layout is built. A failed
    // prepare then leaves isPrepared() false, so stale pages are never printed.
    m_prepared.reset();
    m_prepared = prepareReport(m_template, sets, options, error);
    return m_prepared.has_value();
}

bool Report::checkPrepared(QString *error) const
{
    if (m_prepared)
        return true;
    if (error)
        *error = QStringLiteral("Отчет не подготовлен.");
    return false;
}

bool Report::exportPdf(const QString &fileName, QString *error) const
{
    return checkPrepared(error) && writePdf(*m_prepared, fileName, error);
}

bool Report::print(QPrinter *printer, QString *error) const
{
    return checkPrepared(error) && printReport(*m_prepared, printer, error);
}

bool Report::printToDefaultPrinter(QString *error) const
{
    return checkPrepared(error) && report::printToDefaultPrinter(*m_prepared, error);
}

bool Report::showPreview(QWidget *parent) const
{
    // The preview has no error channel, so no message is requested.
    if (!checkPrepared(nullptr))
        return false;
    showPrintPreview(*m_prepared, parent);
    return true;
}

} // namespace ostrev::report
