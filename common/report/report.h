// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "reportengine.h"
#include "templatexml.h"

class QPrinter;
class QWidget;

namespace ostrev::report
{

// The report object a program keeps for its whole run: the current template
// (the built-in default until a file is loaded; a loaded one stays until
// the next load, so the designer opens the last one used) and the last
// prepared report.
class Report
{
  public:
    Report();
    explicit Report(ReportTemplate initial);

    // Loads a template file. On failure the current template stays; the
    // error tells a missing file (or a folder) from a malformed one.
    bool loadFromFile(const QString &path, TemplateError *error = nullptr);
    // Replaces the template (the designer's result); fileName may be empty.
    void setTemplate(ReportTemplate t, QString fileName = {});
    const ReportTemplate &currentTemplate() const { return m_template; }
    const QString &fileName() const { return m_fileName; }

    // Prepares the report over the data sets, dropping the previous one.
    bool prepare(const ReportDataSets &sets, QString *error = nullptr,
                 const PrepareOptions &options = {});
    bool isPrepared() const { return m_prepared.has_value(); }
    // Only when isPrepared().
    const PreparedReport &prepared() const { return *m_prepared; }

    // Output of the prepared report; false (and a message) when nothing is
    // prepared or the output fails.
    bool exportPdf(const QString &fileName, QString *error = nullptr) const;
    bool print(QPrinter *printer, QString *error = nullptr) const;
    bool printToDefaultPrinter(QString *error = nullptr) const;
    bool showPreview(QWidget *parent = nullptr) const;

  private:
    bool checkPrepared(QString *error) const;

    ReportTemplate m_template;
    QString m_fileName;
    std::optional<PreparedReport> m_prepared;
};

} // namespace ostrev::report
