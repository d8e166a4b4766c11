// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "sortheader.h"

#include <QTableView>
#include <functional>

namespace ostrev
{
namespace archive
{
class RuleTableModel;
}

// The data grid of the database program's windows: whole-row selection of a
// set of rows or of all rows, titles that sort, one popup menu for all grids,
// and the signals the main window follows to know which grid is current.
class DataGrid : public QTableView
{
    Q_OBJECT
  public:
    explicit DataGrid(QWidget *parent = nullptr);

    SortHeader *sortHeader() const { return m_header; }
    void setAllowSelectAll(bool allow) { m_allowSelectAll = allow; }
    bool allowsSelectAll() const { return m_allowSelectAll; }
    // Marks every row (cheap however many rows there are).
    void selectAllRows();
    bool allRowsSelected() const;
    // The selected rows, top to bottom.
    QList<int> selectedRowsInOrder() const;
    void setModel(QAbstractItemModel *model) override;
    // Stores what was typed in an editable table (drops an untouched new
    // row); false when it was refused and stays in edit.
    bool postPendingEdits();
    // The key (PIndex) of a row and the row of a key; -1 when not there.
    QVariant keyOfRow(int row) const;
    int rowOfKey(const QVariant &key) const;

    // The rows a command on "the selected records" covers: every row after
    // "select all", else the selected rows in selection order, else the row
    // under the cursor (none when the grid is empty).
    QList<int> rowsInScope() const;
    // Asks "delete the selected records?"; true for Yes.
    static bool confirmDelete(QWidget *owner);

    int currentRow() const { return currentIndex().isValid() ? currentIndex().row() : -1; }
    void moveToRow(int row);

  Q_SIGNALS:
    void focusEntered(ostrev::DataGrid *grid);
    void focusLeft(ostrev::DataGrid *grid);
    void popupRequested(ostrev::DataGrid *grid, const QPoint &globalPos);
    // The cursor moved to another row (also when the model was reset).
    void currentRowChanged(int row);

  protected:
    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;
    void currentChanged(const QModelIndex &current, const QModelIndex &previous) override;

  private:
    bool leavesTheGrid(const QFocusEvent *event) const;
    void dropNewRow(archive::RuleTableModel &rules, int row);
    int keyColumn() const;

    SortHeader *m_header;
    QVariant m_keyBeforeReset;
    int m_rowBeforeReset = -1;
    bool m_allowSelectAll = true;
    bool m_returning = false;
};

} // namespace ostrev
