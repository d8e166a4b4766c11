// SPDX-License-Identifier: GPL-3.0-or-later
#include "reportsets.h"

#include "datasetfields.h"
#include "memtable.h"
#include "report.h"
#include "tdm.h"
#include "templatelist.h"

namespace ostrev
{

using report::DataSetFlavour;

MemTableDataSet::MemTableDataSet(QString name, QList<report::ReportField> fields, MemTable &table)
    : ReportDataSet(std::move(name), std::move(fields)), m_table(table)
{
}

void MemTableDataSet::first()
{
    // On an empty table the cursor is not moved and eof() is true at once.
    m_pos = 0;
    if (m_table.count() > 0)
        m_table.setCurrentRow(0);
}

void MemTableDataSet::next()
{
    // m_pos stops at count(). The cursor moves only onto real rows, so past the end it stays on
    // the last one.
    if (m_pos < m_table.count())
        ++m_pos;
    if (m_pos < m_table.count())
        m_table.setCurrentRow(m_pos);
}

bool MemTableDataSet::eof() const
{
    return m_pos >= m_table.count();
}

QVariant MemTableDataSet::fieldValue(const QString &fieldName) const
{
    // Reads the visible row at m_pos, the one the cursor was set to. Past the end it gives an
    // invalid QVariant.
    return m_table.value(m_pos, fieldName);
}

RunReportSets::RunReportSets(TDM &dm)
    : FRTip(report::kFRTip, report::frTipFields(DataSetFlavour::Stand), dm.DBMeasure),
      FRPosition(report::kFRPosition, report::frPositionFields(DataSetFlavour::Stand),
                 dm.DBPositionCH),
      FRResult(report::kFRResult, report::frResultFields(), dm.DBResult)
{
}

QString TemplateFolder()
{
    return report::workingTemplateFolder();
}

bool WriteRunProtocol(TDM &dm, report::Report &report, const QString &pdfFile, QString *error)
{
    // The sets are built on every call over the tables as they are now. The PDF is written only
    // after prepare succeeds.
    RunReportSets sets(dm);
    return report.prepare(sets.sets(), error) && report.exportPdf(pdfFile, error);
}

} // namespace ostrev
