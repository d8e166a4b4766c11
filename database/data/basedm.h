// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "pagedquerymodel.h"
#include "ruletablemodel.h"

#include <QObject>
#include <QVariantMap>
#include <functional>
#include <memory>

namespace ostrev
{
class Database;

namespace base
{

// The database program's data module: the one connection, the record sets
// every window works on, with their links (types; tests -> points; runs ->
// seats -> results), and the rules rows pass before they are stored.
class TDM : public QObject
{
    Q_OBJECT
  public:
    explicit TDM(Database &db, QObject *parent = nullptr);
    ~TDM() override;

    // Opens every record set. On failure returns false with the reason.
    bool DataModuleCreate(QString *error);
    void DataModuleDestroy();
    // "Обновить данные": reconnects and reopens what was open, in the same
    // order and with the same sorting as at the start.
    bool Refresh(QString *error);

    Database &db() { return m_db; }

    archive::RuleTableModel *ADOTip() const { return m_tip.get(); }
    archive::RuleTableModel *ADOTest() const { return m_test.get(); }
    archive::RuleTableModel *ADOTestPoint() const { return m_point.get(); }
    archive::PagedQueryModel *ADOMeasure() const { return m_measure.get(); }
    archive::PagedQueryModel *ADOPosition() const { return m_position.get(); }
    archive::PagedQueryModel *ADOResult() const { return m_result.get(); }
    // What the last archive query found (the query results window).
    archive::PagedQueryModel *ADOSQL() const { return m_sql.get(); }
    // The query builder's lists: the serial numbers in the archive and the
    // meter types that runs refer to. Read when first asked for, so the
    // program starts at once on an archive of millions of seats.
    archive::PagedQueryModel *ADOPositionDis();
    archive::PagedQueryModel *ADOTipDis();

    // Detail links: the points of a test, the seats of a run, the results of
    // a seat. A key of 0 leaves the detail empty.
    void showPointsOf(int testKey);
    void showSeatsOf(int runKey);
    void showResultsOf(int seatKey);
    int currentTestKey() const { return m_testKey; }
    int currentRunKey() const { return m_runKey; }
    int currentSeatKey() const { return m_seatKey; }

    // The copy buffer of test points.
    using PointRecord = QVariantMap;
    QList<PointRecord> RxCopy;
    static const QStringList &copyFields();

    // Shows a refused row (the windows install the message boxes).
    void setRefusalHandler(archive::RuleTableModel::RefusalHandler handler);
    // Shows a failed write of the editors and a failed read of the archive
    // grids (the latter always through the event loop).
    void setFailureHandler(std::function<void(const QString &)> handler);

  Q_SIGNALS:
    void refreshed();

  private:
    bool open(QString *error);
    void openReferenceSets();
    void openArchiveSets();
    void checkArchiveTables();
    // A failed read of an archive grid goes to the failure handler.
    void reportFailuresOf(archive::PagedQueryModel &model);

    Database &m_db;
    std::unique_ptr<archive::RuleTableModel> m_tip;
    std::unique_ptr<archive::RuleTableModel> m_test;
    std::unique_ptr<archive::RuleTableModel> m_point;
    std::unique_ptr<archive::PagedQueryModel> m_measure;
    std::unique_ptr<archive::PagedQueryModel> m_position;
    std::unique_ptr<archive::PagedQueryModel> m_result;
    std::unique_ptr<archive::PagedQueryModel> m_sql;
    std::unique_ptr<archive::PagedQueryModel> m_positionDis;
    std::unique_ptr<archive::PagedQueryModel> m_tipDis;
    archive::RuleTableModel::RefusalHandler m_onRefused;
    std::function<void(const QString &)> m_onFailed;
    int m_testKey = 0;
    int m_runKey = 0;
    int m_seatKey = 0;
};

} // namespace base
} // namespace ostrev
