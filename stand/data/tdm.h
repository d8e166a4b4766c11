// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "memtable.h"
#include "runrecord.h"

#include <QObject>
#include <QSqlTableModel>
#include <memory>
#include <optional>

namespace ostrev
{

class Database;

// The stand program's data module: the archive connection, the reference
// record sets, the point buffer of the running test, the run tables that
// feed saving and protocols, and the per-seat result lists.
class TDM : public QObject
{
    Q_OBJECT
  public:
    explicit TDM(Database &db, QObject *parent = nullptr);
    ~TDM() override;

    // Opens the reference record sets. On failure returns false with the
    // database's reason in *error.
    bool DataModuleCreate(QString *error);
    void DataModuleDestroy();
    // "Обновить данные": reconnects and reopens the reference record sets.
    bool Reconnect(QString *error);

    Database &db() { return m_db; }

    // Reference record sets: meter types sorted by PTip, test programs, and
    // the one row of manual-mode and warm-up settings.
    QSqlTableModel *ADOTipStend1() const { return m_tip.get(); }
    QSqlTableModel *ADOTest1() const { return m_test.get(); }
    QSqlTableModel *ADOHand() const { return m_hand.get(); }

    // Row of a meter type / test program by its key, -1 when gone.
    int locateTip(int pindex) const;
    int locateTest(int pindex) const;
    QVariant tipValue(int row, const QString &field) const;
    QVariant testValue(int row, const QString &field) const;

    // The THand row (row 0). handValue is invalid while THand is empty.
    bool hasHandRow() const;
    QVariant handValue(const QString &field) const;
    void setHandValue(const QString &field, const QVariant &value);
    bool handIsEdited() const;
    // Writes pending THand edits; throws DatabaseError.
    void postHand();
    // Adds the default THand row when the table is empty.
    void ensureHandRow();

    // In-memory tables.
    MemTable ADOTestBuf;
    MemTable DBMeasure;
    MemTable DBPositionCH;
    MemTable DBResult;
    MemTable RXchan1;
    MemTable RXchan2;
    MemTable RXchan3;
    MemTable &RXchan(int seat);

    // The record of the last run, as BuildRunTables judged it; what saving
    // writes. The run tables show it to the protocol.
    std::optional<archive::RunRecord> LastRun;
    // Empties the run tables and forgets the last run.
    void ClearRunTables();

    // The parent links of the run tables; off while a run is being written
    // into them so every row is visible.
    void setRunLinks(bool on);

    int HandPhaseByte() const;
    int PointPhaseByte() const;
    double PointAngle() const;

  private:
    bool openReference(QString *error);
    std::unique_ptr<QSqlTableModel> openTable(const QString &table, QString *error);
    void linkMeasure();
    void linkPosition();

    Database &m_db;
    std::unique_ptr<QSqlTableModel> m_tip;
    std::unique_ptr<QSqlTableModel> m_test;
    std::unique_ptr<QSqlTableModel> m_hand;
    bool m_runLinks = true;
};

} // namespace ostrev
