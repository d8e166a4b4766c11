// SPDX-License-Identifier: GPL-3.0-or-later
#include "datagrid.h"

#include "dialogs.h"
#include "pagedquerymodel.h"
#include "ruletablemodel.h"

#include <QApplication>
#include <algorithm>
#include <utility>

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
        // Sorting re-reads the table: what was typed is stored first.
        if (model() && postPendingEdits())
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
    // The grid's list of selected rows is kept in the table's order, so a
    // copy or a delete goes top to bottom whatever order they were picked in.
    QList<int> rows;
    if (!selectionModel())
        return rows;
    for (const QItemSelectionRange &range : selectionModel()->selection())
        for (int r = range.top(); r <= range.bottom(); ++r)
            rows << r;
    std::sort(rows.begin(), rows.end());
    rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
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
    if (!selected.isEmpty())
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

bool DataGrid::leavesTheGrid(const QFocusEvent *event) const
{
    // A cell editor of this grid, the menu bar reached with Alt, a popup or
    // another program's window taking the focus is not leaving the grid.
    switch (event->reason()) {
    case Qt::PopupFocusReason:
    case Qt::MenuBarFocusReason:
    case Qt::ActiveWindowFocusReason:
        return false;
    default:
        break;
    }
    const QWidget *now = QApplication::focusWidget();
    return !(now && isAncestorOf(now));
}

void DataGrid::focusOutEvent(QFocusEvent *event)
{
    QTableView::focusOutEvent(event);
    if (!leavesTheGrid(event))
        return;
    // A row that was added and never typed into is not kept.
    if (auto *rules = qobject_cast<archive::RuleTableModel *>(model()))
        if (rules->isUntouchedNewRow(currentRow()))
            dropNewRow(*rules, currentRow());
    Q_EMIT focusLeft(this);
}

void DataGrid::contextMenuEvent(QContextMenuEvent *event)
{
    Q_EMIT popupRequested(this, event->globalPos());
}

QVariant DataGrid::keyOfRow(int row) const
{
    const int column = keyColumn();
    if (!model() || row < 0 || column < 0)
        return {};
    return model()->index(row, column).data(Qt::EditRole);
}

int DataGrid::keyColumn() const
{
    if (auto *table = qobject_cast<const QSqlTableModel *>(model()))
        return table->fieldIndex(QStringLiteral("PIndex"));
    if (auto *paged = qobject_cast<const archive::PagedQueryModel *>(model()))
        return paged->fieldIndex(QStringLiteral("PIndex"));
    return -1;
}

int DataGrid::rowOfKey(const QVariant &key) const
{
    if (!model() || key.isNull())
        return -1;
    if (auto *paged = qobject_cast<archive::PagedQueryModel *>(model()))
        return paged->rowOfKey(key);
    for (int r = 0; r < model()->rowCount(); ++r)
        if (keyOfRow(r) == key)
            return r;
    return -1;
}

void DataGrid::setModel(QAbstractItemModel *model)
{
    if (this->model())
        disconnect(this->model(), nullptr, this, nullptr);
    QTableView::setModel(model);
    if (!model)
        return;
    // A re-read (refresh, sort, store, delete) keeps the cursor on the same
    // record, or as near to where it was as the table still allows.
    connect(model, &QAbstractItemModel::modelAboutToBeReset, this, [this] {
        m_keyBeforeReset = keyOfRow(currentRow());
        m_rowBeforeReset = currentRow();
    });
    connect(model, &QAbstractItemModel::modelReset, this, [this] {
        int row = rowOfKey(m_keyBeforeReset);
        if (row < 0 && this->model()->rowCount() > 0)
            row = std::clamp(m_rowBeforeReset, 0, this->model()->rowCount() - 1);
        if (row >= 0)
            moveToRow(row);
        else
            Q_EMIT currentRowChanged(-1);
    });
}

void DataGrid::dropNewRow(archive::RuleTableModel &rules, int row)
{
    // Removing the row moves the cursor, and the move must not look at the
    // row again while the table is still taking it out.
    const bool was = std::exchange(m_returning, true);
    rules.revertRow(row);
    m_returning = was;
}

bool DataGrid::postPendingEdits()
{
    auto *rules = qobject_cast<archive::RuleTableModel *>(model());
    if (!rules || !rules->isDirty())
        return true;
    const int row = currentRow();
    if (rules->isUntouchedNewRow(row)) {
        dropNewRow(*rules, row);
        return true;
    }
    return rules->post();
}

void DataGrid::currentChanged(const QModelIndex &current, const QModelIndex &previous)
{
    QTableView::currentChanged(current, previous);
    if (m_returning || current.row() == previous.row())
        return;
    auto *rules = qobject_cast<archive::RuleTableModel *>(model());
    if (rules && previous.isValid() && rules->isUntouchedNewRow(previous.row())) {
        // An added row left without a value typed is dropped, not stored.
        const int target = current.row() > previous.row() ? current.row() - 1 : current.row();
        m_returning = true;
        dropNewRow(*rules, previous.row());
        setCurrentIndex(rules->index(target, std::max(0, current.column())));
        m_returning = false;
        Q_EMIT currentRowChanged(target);
        return;
    }
    // Leaving a changed row stores it, as a data-aware grid does; a refused
    // row keeps the cursor so the operator can correct it.
    if (rules && previous.isValid() && rules->isRowDirty(previous.row())) {
        const QVariant targetKey = keyOfRow(current.row());
        const int targetRow = current.row();
        m_returning = true;
        const bool stored = rules->post();
        // Storing re-reads the table: go on to the record the cursor was
        // moving to, wherever the re-read put it.
        int row = stored ? rowOfKey(targetKey) : previous.row();
        if (row < 0)
            row = std::min(targetRow, rules->rowCount() - 1);
        setCurrentIndex(rules->index(row, std::max(0, current.column())));
        m_returning = false;
        if (!stored)
            return;
        Q_EMIT currentRowChanged(row);
        return;
    }
    Q_EMIT currentRowChanged(current.row());
}

} // namespace ostrev
