// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "reportdataset.h"

#include <QHash>
#include <QVariantMap>
#include <vector>

namespace ostrev
{
class Database;

namespace archive
{
struct TreeSelection;
}

namespace base
{

// A report data set over rows read from the archive. A detail set keeps, for
// each key of its master, the rows linked to it, so moving the master costs
// a look-up, not a walk over every row.
class ArchiveDataSet : public report::ReportDataSet
{
  public:
    ArchiveDataSet(QString name, QList<report::ReportField> fields);

    // master: the set whose current row's masterKey selects this set's rows
    // whose linkField equals it; nullptr: every row in order.
    void setMaster(const ArchiveDataSet *master, QString masterKey, QString linkField);
    void setRows(QList<QVariantMap> rows);
    void clear() { setRows({}); }
    int rowCount() const { return static_cast<int>(m_rows.size()); }

    void first() override;
    void next() override;
    bool eof() const override;
    // The current row's value of a stored field.
    QVariant current(const QString &field) const;

  protected:
    QVariant fieldValue(const QString &fieldName) const override;

  private:
    QList<QVariantMap> m_rows;
    QHash<qlonglong, QList<int>> m_byLink;
    QList<int> m_visible;
    int m_pos = 0;
    const ArchiveDataSet *m_master = nullptr;
    QString m_masterKey;
    QString m_linkField;
};

// What a protocol of archived runs reads: FRTip over the ticked runs (the
// run list of the archive with the type's data), FRPosition over their
// ticked seats, FRResult over every stored point of those seats, each with
// the field names and aliases of the stand program's protocols, so one
// template serves both programs.
class ArchiveReportSets
{
  public:
    ArchiveReportSets();

    // Reads the rows of the selection: the runs in the order given, their
    // seats, the seats' points by point number. Throws DatabaseError.
    void select(Database &db, const archive::TreeSelection &selection);
    void close();
    bool isOpen() const { return m_open; }

    report::ReportDataSets sets() { return {&FRTip, &FRPosition, &FRResult}; }

    ArchiveDataSet FRTip;
    ArchiveDataSet FRPosition;
    ArchiveDataSet FRResult;

  private:
    bool m_open = false;
};

} // namespace base
} // namespace ostrev
