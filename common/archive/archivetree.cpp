// SPDX-License-Identifier: GPL-3.0-or-later
#include "archivetree.h"

#include "archivestatements.h"
#include "database.h"

#include <QDateTime>
#include <QHash>
#include <QLoggingCategory>
#include <algorithm>
#include <limits>

namespace ostrev::archive
{
// Warnings from reads that a view asked for are logged under this category before they are passed
// on through readFailed.
Q_LOGGING_CATEGORY(lcTree, "ostrev.db.tree")

namespace
{
// The internal id tells the two node kinds apart. A run carries 0, and a seat carries its run's
// row plus one, so seat 3 under run 5 gets id 6, and parent() finds row 6 - 1 = 5 without any
// search.
constexpr quintptr kRunNode = 0; // seats carry their run's row + 1
} // namespace

ArchiveTreeModel::ArchiveTreeModel(Database &db, QObject *parent)
    : QAbstractItemModel(parent), m_db(db)
{
}

QString ArchiveTreeModel::runText(const QVariant &date, const QString &tip)
{
    // A fixed, full format: runs a second apart must not look alike.
    const QDateTime moment = date.toDateTime();
    // A value that is not a valid date-time is shown as its plain text rather than left empty.
    const QString when =
        moment.isValid() ? moment.toString(QStringLiteral("dd.MM.yyyy H:mm:ss")) : date.toString();
    return when + QStringLiteral(" - ") + tip;
}

void ArchiveTreeModel::reload()
{
    // The reset comes before any read, so a failed read leaves an empty tree rather than the old
    // runs. Clearing m_allRead is what lets readRuns go ahead, and clearing m_tickNew makes the
    // new tree start unticked.
    beginResetModel();
    m_runs.clear();
    m_allRead = false;
    m_tickNew = false;
    endResetModel();
    try {
        readRuns(kPageSize);
    } catch (const DatabaseError &) {
        m_allRead = true; // the view does not ask again for what just failed
        throw;
    }
}

QModelIndex ArchiveTreeModel::index(int row, int column, const QModelIndex &parent) const
{
    // Only column 0 exists; any other column or a negative row gives an invalid index.
    if (column != 0 || row < 0)
        return {};
    if (!parent.isValid())
        return row < loadedRuns() ? createIndex(row, 0, kRunNode) : QModelIndex();
    // Seats have no children, so a parent whose id is not kRunNode gives no index.
    if (parent.internalId() != kRunNode)
        return {};
    const Run &run = m_runs[size_t(parent.row())];
    if (row >= static_cast<int>(run.seats.size()))
        return {};
    return createIndex(row, 0, quintptr(parent.row()) + 1);
}

QModelIndex ArchiveTreeModel::parent(const QModelIndex &child) const
{
    if (!child.isValid() || child.internalId() == kRunNode)
        return {};
    return createIndex(int(child.internalId() - 1), 0, kRunNode);
}

int ArchiveTreeModel::rowCount(const QModelIndex &parent) const
{
    if (!parent.isValid())
        return loadedRuns();
    if (parent.internalId() != kRunNode)
        return 0;
    // A run whose seats are not read yet reports zero rows, while hasChildren still says yes, so
    // the view offers to expand it and calls fetchMore.
    return static_cast<int>(m_runs[size_t(parent.row())].seats.size());
}

int ArchiveTreeModel::columnCount(const QModelIndex &) const
{
    return 1;
}

bool ArchiveTreeModel::hasChildren(const QModelIndex &parent) const
{
    // A listed run has seats by definition, read or not.
    return !parent.isValid() ? !m_runs.empty() : parent.internalId() == kRunNode;
}

bool ArchiveTreeModel::isRun(const QModelIndex &index) const
{
    return index.isValid() && index.internalId() == kRunNode;
}

int ArchiveTreeModel::key(const QModelIndex &index) const
{
    // An invalid index has key 0.
    if (!index.isValid())
        return 0;
    if (isRun(index))
        return m_runs[size_t(index.row())].key;
    // For a seat, the run is found through the id (row + 1) and the seat through the index's own
    // row.
    return m_runs[size_t(index.internalId() - 1)].seats[size_t(index.row())].key;
}

bool ArchiveTreeModel::isTicked(const QModelIndex &index) const
{
    if (!index.isValid())
        return false;
    if (isRun(index))
        return m_runs[size_t(index.row())].ticked;
    return m_runs[size_t(index.internalId() - 1)].seats[size_t(index.row())].ticked;
}

QVariant ArchiveTreeModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid())
        return {};
    if (role == Qt::DisplayRole) {
        if (isRun(index))
            return m_runs[size_t(index.row())].text;
        return m_runs[size_t(index.internalId() - 1)].seats[size_t(index.row())].number;
    }
    if (role == Qt::CheckStateRole)
        return isTicked(index) ? Qt::Checked : Qt::Unchecked;
    return {};
}

bool ArchiveTreeModel::setData(const QModelIndex &index, const QVariant &value, int role)
{
    if (role != Qt::CheckStateRole || !index.isValid())
        return false;
    // Any state other than Checked, including partially checked, counts as unticked.
    const bool wanted = value.value<Qt::CheckState>() == Qt::Checked;
    // Already in the wanted state: this is reported as success without reading or signalling.
    if (wanted == isTicked(index))
        return true;
    try {
        // Because the state differs, a single flip gives exactly the wanted state.
        toggle(index);
    } catch (const DatabaseError &e) {
        // Ticking a run reads its seats; the view that asked gets no
        // exception, the tick stays as it was.
        reportLater(e.message());
        return false;
    }
    return true;
}

Qt::ItemFlags ArchiveTreeModel::flags(const QModelIndex &index) const
{
    if (!index.isValid())
        return Qt::NoItemFlags;
    // Every valid node can be ticked, runs and seats alike.
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsUserCheckable;
}

bool ArchiveTreeModel::canFetchMore(const QModelIndex &parent) const
{
    // The root can fetch as long as runs remain unread; a seat never fetches.
    if (!parent.isValid())
        return !m_allRead;
    return isRun(parent) && !m_runs[size_t(parent.row())].seatsLoaded;
}

void ArchiveTreeModel::fetchMore(const QModelIndex &parent)
{
    // Views call this while they lay themselves out, from timers too: a
    // failed read must not be thrown into them. What failed is not tried
    // again until the next reload (a damaged table fails the same way).
    try {
        if (parent.isValid()) {
            if (isRun(parent))
                loadSeats(parent.row());
            // A seat index asks for nothing.
            return;
        }
        readRuns(kPageSize);
    } catch (const DatabaseError &e) {
        // Marking the failed part as read makes canFetchMore stop offering it, so the view does
        // not ask again for the same error.
        if (!parent.isValid())
            m_allRead = true;
        else if (isRun(parent))
            m_runs[size_t(parent.row())].seatsLoaded = true;
        reportLater(e.message());
    }
}

void ArchiveTreeModel::reportLater(const QString &message)
{
    qCWarning(lcTree) << message;
    // Queued, so the signal reaches its receivers only after the view's call has returned.
    QMetaObject::invokeMethod(
        this, [this, message] { Q_EMIT readFailed(message); }, Qt::QueuedConnection);
}

void ArchiveTreeModel::readRuns(int limit)
{
    if (m_allRead)
        return;
    // The offset is the number of runs already held, so each call continues after the last run
    // read.
    const QList<TreeRun> page = treeRuns(m_db, loadedRuns(), limit);
    // A short page ends the list. Asking for 200 and getting 150 sets m_allRead and no further
    // query is made; exactly 200 leaves one more query, which comes back empty.
    if (page.size() < limit)
        m_allRead = true;
    if (page.isEmpty())
        return;
    // Rows are appended at the end: with 200 runs held and 150 new ones, rows 200 to 349 are
    // inserted.
    beginInsertRows({}, loadedRuns(), loadedRuns() + int(page.size()) - 1);
    for (const TreeRun &r : page)
        m_runs.push_back({r.key, runText(r.date, r.tip), m_tickNew, false, {}});
    endInsertRows();
}

void ArchiveTreeModel::loadSeats(int row)
{
    loadSeatsOf({row});
}

void ArchiveTreeModel::loadSeatsOf(const QList<int> &rows)
{
    // Only runs whose seats are still unread are asked for, so a row listed twice or already
    // loaded adds nothing to the query.
    QList<int> keys;
    QHash<int, int> rowOfRun;
    for (int row : rows)
        if (!m_runs[size_t(row)].seatsLoaded) {
            keys << m_runs[size_t(row)].key;
            rowOfRun.insert(m_runs[size_t(row)].key, row);
        }
    if (keys.isEmpty())
        return;
    QHash<int, std::vector<Seat>> seats;
    // One query fetches the seats of all the listed runs, and they are grouped by their run's key.
    for (const TreeSeat &s : treeSeatsOf(m_db, keys))
        seats[s.run].push_back({s.key, s.number, false});
    for (int key : keys) {
        const int row = rowOfRun.value(key);
        Run &run = m_runs[size_t(row)];
        // take() yields an empty vector for a run that came back without seats.
        std::vector<Seat> children = seats.take(key);
        // A ticked run stands for all its seats.
        for (Seat &s : children)
            s.ticked = run.ticked;
        // This is set before the empty check, so a run without seats is not queried again.
        run.seatsLoaded = true;
        if (children.empty())
            continue; // its points went meanwhile: the run keeps no seat
        const QModelIndex parent = createIndex(row, 0, kRunNode);
        // run.seats is assigned between beginInsertRows and endInsertRows, so the row count the
        // view sees changes exactly inside the insertion.
        beginInsertRows(parent, 0, int(children.size()) - 1);
        run.seats = std::move(children);
        endInsertRows();
    }
}

void ArchiveTreeModel::emitRunChanged(int row)
{
    const QModelIndex run = createIndex(row, 0, kRunNode);
    Q_EMIT dataChanged(run, run, {Qt::CheckStateRole});
    const int seats = static_cast<int>(m_runs[size_t(row)].seats.size());
    // Seats are signalled as one range from the first to the last; a run with no seats read
    // signals only itself.
    if (seats > 0)
        Q_EMIT dataChanged(index(0, 0, run), index(seats - 1, 0, run), {Qt::CheckStateRole});
}

void ArchiveTreeModel::toggle(const QModelIndex &index)
{
    if (!index.isValid())
        return;
    if (isRun(index)) {
        const int row = index.row();
        // Seats are read before the tick changes, so if the read throws, the run keeps its old
        // tick. Ticking an unexpanded run therefore reads its seats.
        loadSeats(row);
        Run &run = m_runs[size_t(row)];
        run.ticked = !run.ticked;
        for (Seat &s : run.seats)
            s.ticked = run.ticked;
        emitRunChanged(row);
        return;
    }
    const int row = int(index.internalId() - 1);
    Run &run = m_runs[size_t(row)];
    Seat &seat = run.seats[size_t(index.row())];
    seat.ticked = !seat.ticked;
    // The run stays ticked while any of its seats is, so unticking the last ticked seat unticks
    // the run.
    run.ticked = seat.ticked || std::any_of(run.seats.begin(), run.seats.end(),
                                            [](const Seat &s) { return s.ticked; });
    emitRunChanged(row);
}

void ArchiveTreeModel::tickAll(bool ticked)
{
    // Remembered for runs not yet read; readRuns gives them this tick.
    m_tickNew = ticked;
    for (Run &run : m_runs) {
        run.ticked = ticked;
        for (Seat &s : run.seats)
            s.ticked = ticked;
    }
    // Every loaded run and its seats are signalled, whether or not their tick changed.
    for (int row = 0; row < loadedRuns(); ++row)
        emitRunChanged(row);
}

// The int maximum is never reached by a page, so this single call always ends with m_allRead set.
void ArchiveTreeModel::fetchAllRuns()
{
    // In one statement: page after page would walk the skipped runs again
    // for every page.
    readRuns(std::numeric_limits<int>::max());
}

TreeSelection ArchiveTreeModel::selection()
{
    // Runs not read yet count only after "select all"; then they are all
    // ticked and must be read to be printed.
    if (m_tickNew)
        fetchAllRuns();
    QList<int> unread;
    for (int row = 0; row < loadedRuns(); ++row)
        if (m_runs[size_t(row)].ticked && !m_runs[size_t(row)].seatsLoaded)
            unread << row;
    // The seats of all ticked but unread runs are read in one query, since a ticked run stands for
    // all its seats.
    loadSeatsOf(unread);
    TreeSelection selection;
    // Runs come out in tree order, and a seat's key is listed only when the seat itself is ticked.
    for (const Run &run : m_runs) {
        if (!run.ticked)
            continue;
        selection.runs << run.key;
        for (const Seat &s : run.seats)
            if (s.ticked)
                selection.seats << s.key;
    }
    return selection;
}

} // namespace ostrev::archive
