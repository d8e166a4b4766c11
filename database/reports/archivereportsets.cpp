// SPDX-License-Identifier: GPL-3.0-or-later
#include "archivereportsets.h"

#include "archivestatements.h"
#include "archivetree.h"
#include "codetables.h"
#include "datasetfields.h"

namespace ostrev::base
{

ArchiveDataSet::ArchiveDataSet(QString name, QList<report::ReportField> fields)
    : ReportDataSet(std::move(name), std::move(fields))
{
}

// Hands the rows already held back through setRows, so a master set after the rows arrive still
// rebuilds the link index; the position is reset, and first() must be called before reading.
void ArchiveDataSet::setMaster(const ArchiveDataSet *master, QString masterKey, QString linkField)
{
    m_master = master;
    m_masterKey = std::move(masterKey);
    m_linkField = std::move(linkField);
    setRows(std::move(m_rows));
}

// Leaves the visible list empty and the position at zero, so eof() is true until first() runs. For
// a detail set, each row's index is filed under its link field read as a long long, in row order;
// rows sharing a link value share one list.
void ArchiveDataSet::setRows(QList<QVariantMap> rows)
{
    m_rows = std::move(rows);
    m_byLink.clear();
    m_visible.clear();
    m_pos = 0;
    if (!m_master)
        return;
    for (int i = 0; i < m_rows.size(); ++i)
        m_byLink[m_rows[i].value(m_linkField).toLongLong()] << i;
}

// With no master the visible list is every row in order. With a master, for example, a current
// master key of 7 where rows 2 and 5 carry link 7 gives visible rows 2 then 5. A master at its
// end, or a key with no rows, gives an empty list.
void ArchiveDataSet::first()
{
    m_pos = 0;
    if (!m_master) {
        m_visible.resize(m_rows.size());
        for (int i = 0; i < m_rows.size(); ++i)
            m_visible[i] = i;
        return;
    }
    m_visible = m_master->eof() ? QList<int>()
                                : m_byLink.value(m_master->current(m_masterKey).toLongLong());
}

// Stops at the end, so extra calls leave eof() true rather than running past the list.
void ArchiveDataSet::next()
{
    if (m_pos < m_visible.size())
        ++m_pos;
}

bool ArchiveDataSet::eof() const
{
    return m_pos >= m_visible.size();
}

// Gives a null QVariant at the end instead of indexing out of range.
QVariant ArchiveDataSet::current(const QString &field) const
{
    return eof() ? QVariant() : m_rows[m_visible[m_pos]].value(field);
}

QVariant ArchiveDataSet::fieldValue(const QString &fieldName) const
{
    return current(fieldName);
}

// Chains the three sets: position rows follow the current run's PIndex, and result rows follow the
// current seat's PIndex.
ArchiveReportSets::ArchiveReportSets()
    : FRTip(report::kFRTip, report::frTipFields(report::DataSetFlavour::Archive)),
      FRPosition(report::kFRPosition, report::frPositionFields(report::DataSetFlavour::Archive)),
      FRResult(report::kFRResult, report::frResultFields())
{
    FRPosition.setMaster(&FRTip, "PIndex", "PSecIndex");
    FRResult.setMaster(&FRPosition, "PIndex", "PSecIndex");
}

void ArchiveReportSets::select(Database &db, const archive::TreeSelection &selection)
{
    // Closing first leaves every set empty and isOpen() false if any read below throws.
    close();
    using codes::Field;
    // The runs in the tree's order, whatever order the database returns.
    QHash<int, QVariantMap> runByKey;
    for (QVariantMap &run : archive::reportRuns(db, selection.runs)) {
        run.insert("PIdentReductRateS", codes::reportText(Field::IdentReductRate,
                                                          run.value("PIdentReductRate").toInt()));
        run.insert("PPhaseS", codes::reportText(Field::Phase, run.value("PPhase").toInt()));
        run.insert("PEnergyS", codes::reportText(Field::Energy, run.value("PEnergy").toInt()));
        runByKey.insert(run.value("PIndex").toInt(), run);
    }
    // Rebuilds the run list in the order of selection.runs; a key the database did not return is
    // skipped.
    QList<QVariantMap> runs;
    for (int key : selection.runs)
        if (runByKey.contains(key))
            runs << runByKey.value(key);
    QList<QVariantMap> seats = archive::reportSeats(db, selection.seats);
    for (QVariantMap &seat : seats) {
        seat.insert("PTotalS", codes::reportText(Field::Total, seat.value("PTotal").toInt()));
    }
    QList<QVariantMap> results = archive::reportResults(db, selection.seats);
    FRTip.setRows(std::move(runs));
    FRPosition.setRows(std::move(seats));
    FRResult.setRows(std::move(results));
    // Reached only after all three reads succeeded.
    m_open = true;
}

void ArchiveReportSets::close()
{
    FRTip.clear();
    FRPosition.clear();
    FRResult.clear();
    m_open = false;
}

} // namespace ostrev::base
