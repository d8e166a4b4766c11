#include "datagrid.h"

#include "dialogs.h"
#include "ruletablemodel.h"

#include <QContextMenuEvent>
#include <QFocusEvent>

namespace ostrev
{

DataGrid::DataGrid(QWidget *parent) : QTableView(parent), m_header(new SortHeader(this))
{
    setHorizontalHeader(m_header);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setAlternatingRowColors(false);
    verticalHeader()->setDefaultSectionSize(fontMetrics().height() + 6);
    verticalHeader()->setFixedWidth(24);
    setContextMenuPolicy(Qt::DefaultContextMenu);
    connect(m_header, &SortHeader::sortRequested, this, [this](int section, Qt::SortOrder order) {
        if (model())
            model()->sort(section, order);
    });
}

void DataGrid::selectAllRows()
{
    if (!model())
        return;
    // "All rows" means every row of the table, not only those read so far.
    while (model()->canFetchMore({}))
        model()->fetchMore({});
    if (model()->rowCount() > 0)
        QTableView::selectAll();
}

bool DataGrid::allRowsSelected() const
{
    if (!model() || model()->rowCount() == 0 || !selectionModel())
        return false;
    const QItemSelection selection = selectionModel()->selection();
    qsizetype covered = 0;
    for (const QItemSelectionRange &range : selection)
        covered += range.height();
    return covered >= model()->rowCount() && selection.size() == 1;
}

QList<int> DataGrid::selectedRowsInOrder() const
{
    QList<int> rows;
    if (!selectionModel())
        return rows;
    for (const QItemSelectionRange &range : selectionModel()->selection())
        for (int r = range.top(); r <= range.bottom(); ++r)
            if (!rows.contains(r))
                rows << r;
    return rows;
}

QList<int> DataGrid::rowsInScope() const
{
    if (!model())
        return {};
    if (allRowsSelected()) {
        QList<int> all;
        all.reserve(model()->rowCount());
        for (int r = 0; r < model()->rowCount(); ++r)
            all << r;
        return all;
    }
    const QList<int> selected = selectedRowsInOrder();
    if (selected.size() > 1)
        return selected;
    const int current = currentRow();
    return current >= 0 ? QList<int>{current} : QList<int>{};
}

bool DataGrid::confirmDelete(QWidget *owner)
{
    return Dialogs::current().question(owner, Dialogs::Icon::Question,
                                       QStringLiteral("Удаление данных"),
                                       QStringLiteral("Удалить все выделенные записи ?"));
}

void DataGrid::moveToRow(int row)
{
    if (!model() || row < 0 || row >= model()->rowCount())
        return;
    const int column = currentIndex().isValid() ? currentIndex().column() : 0;
    setCurrentIndex(model()->index(row, column));
    scrollTo(model()->index(row, column));
}

void DataGrid::focusInEvent(QFocusEvent *event)
{
    QTableView::focusInEvent(event);
    Q_EMIT focusEntered(this);
}

void DataGrid::focusOutEvent(QFocusEvent *event)
{
    QTableView::focusOutEvent(event);
    // A row that was added and never typed into is not kept; a cell editor
    // of this grid taking the focus is not leaving the grid.
    if (state() != QAbstractItemView::EditingState) {
        if (auto *rules = qobject_cast<archive::RuleTableModel *>(model()))
            if (rules->isUntouchedNewRow(currentRow()))
                rules->revertRow(currentRow());
    }
    if (event->reason() != Qt::PopupFocusReason)
        Q_EMIT focusLeft(this);
}

void DataGrid::contextMenuEvent(QContextMenuEvent *event)
{
    Q_EMIT popupRequested(this, event->globalPos());
}

void DataGrid::currentChanged(const QModelIndex &current, const QModelIndex &previous)
{
    QTableView::currentChanged(current, previous);
    if (m_returning || current.row() == previous.row())
        return;
    // Leaving a changed row stores it, as a data-aware grid does; a refused
    // row keeps the cursor so the operator can correct it.
    auto *rules = qobject_cast<archive::RuleTableModel *>(model());
    if (rules && previous.isValid() && rules->isRowDirty(previous.row())) {
        const bool stored = rules->post();
        // Storing re-reads the table: put the cursor back where it was going.
        m_returning = true;
        setCurrentIndex(stored ? rules->index(current.row(), current.column()) : previous);
        m_returning = false;
        if (!stored)
            return;
    }
    Q_EMIT currentRowChanged(current.row());
}

} // namespace ostrev
