// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "reportdataset.h"

#include <QString>

namespace ostrev
{

class MemTable;
class TDM;

namespace report
{
class Report;
}

// A report data set over one of the run tables. The cursor is the table's
// own: moving it refilters the child tables (the data module's links), so
// the report engine's master, detail and sub-detail walk sees only the
// children of the current row. The end is judged on the table's live row
// count, since a refilter changes it.
class MemTableDataSet : public report::ReportDataSet
{
  public:
    MemTableDataSet(QString name, QList<report::ReportField> fields, MemTable &table);

    void first() override;
    void next() override;
    bool eof() const override;

  protected:
    QVariant fieldValue(const QString &fieldName) const override;

  private:
    MemTable &m_table;
    int m_pos = 0;
};

// FRTip over DBMeasure, FRPosition over DBPositionCH, FRResult over DBResult:
// what a protocol of the run just measured sees.
class RunReportSets
{
  public:
    explicit RunReportSets(TDM &dm);

    report::ReportDataSets sets() { return {&FRTip, &FRPosition, &FRResult}; }

    MemTableDataSet FRTip;
    MemTableDataSet FRPosition;
    MemTableDataSet FRResult;
};

// The template folder of the programs: the working folder's "Report" folder,
// with a trailing separator.
QString TemplateFolder();

// Writes the protocol of the run in the run tables as a PDF file with the
// report's current template. False with the reason in *error on failure.
bool WriteRunProtocol(TDM &dm, report::Report &report, const QString &pdfFile, QString *error);

} // namespace ostrev
