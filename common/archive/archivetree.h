// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QAbstractItemModel>
#include <QList>
#include <vector>

namespace ostrev
{
class Database;

namespace archive
{

// The ticked part of the tree: the runs in tree order, and the ticked seats
// under them.
struct TreeSelection {
    QList<int> runs;
    QList<int> seats;
    bool isEmpty() const { return runs.isEmpty() || seats.isEmpty(); }
};

// The tree of the report window: archived runs (only those with a seat that
// has stored points), oldest first, each with its seats. Runs are read a
// page at a time as the view scrolls, a run's seats when it is expanded or
// ticked, so the window opens at once on an archive of millions of runs.
// Every run is its own node, even when two share the same moment.
//
// Ticks (Qt::CheckStateRole): a run ticks or unticks all its seats; ticking
// a seat ticks its run; unticking the last ticked seat unticks the run.
class ArchiveTreeModel : public QAbstractItemModel
{
    Q_OBJECT
  public:
    static constexpr int kPageSize = 200;

    explicit ArchiveTreeModel(Database &db, QObject *parent = nullptr);

    // Rebuilds the tree, unticked, with its first page of runs.
    void reload();

    // Switches the tick of a node by the rules above.
    void toggle(const QModelIndex &index);
    bool isTicked(const QModelIndex &index) const;
    // Every node ticked / unticked, runs not read yet included.
    void tickAll(bool ticked);
    // The ticked runs and seats. Reads what is needed to answer (the rest
    // of the runs after tickAll(true), the seats of ticked runs).
    TreeSelection selection();

    // The key of a node (TMeasure.PIndex or TPositionCH.PIndex).
    int key(const QModelIndex &index) const;
    bool isRun(const QModelIndex &index) const;
    // Runs read so far.
    int loadedRuns() const { return static_cast<int>(m_runs.size()); }

    QModelIndex index(int row, int column, const QModelIndex &parent = {}) const override;
    QModelIndex parent(const QModelIndex &child) const override;
    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    bool hasChildren(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    bool setData(const QModelIndex &index, const QVariant &value, int role) override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;
    bool canFetchMore(const QModelIndex &parent) const override;
    void fetchMore(const QModelIndex &parent) override;

    // The run node's text: its moment in full and the type's name.
    static QString runText(const QVariant &date, const QString &tip);

  Q_SIGNALS:
    // A read that a view asked for (fetchMore, setData) failed. Sent through
    // the event loop, so no message box opens inside the view. reload(),
    // toggle() and selection() throw DatabaseError instead.
    void readFailed(const QString &message);

  private:
    struct Seat {
        int key;
        QString number;
        bool ticked;
    };
    struct Run {
        int key;
        QString text;
        bool ticked;
        bool seatsLoaded = false;
        std::vector<Seat> seats;
    };
    void loadSeats(int row);
    void loadSeatsOf(const QList<int> &rows);
    void fetchAllRuns();
    void readRuns(int limit);
    void emitRunChanged(int row);
    void reportLater(const QString &message);

    Database &m_db;
    std::vector<Run> m_runs;
    // Nothing is read before the first reload(): a view shown before it
    // would read a page only to have it thrown away.
    bool m_allRead = true;
    bool m_tickNew = false; // the tick of runs read later (after tickAll)
};

} // namespace archive
} // namespace ostrev
