// SPDX-License-Identifier: GPL-3.0-or-later
#include "stringgridview.h"

#include "stringgrid.h"

#include <QHeaderView>
#include <QPainter>
#include <QStyledItemDelegate>

namespace ostrev
{
namespace
{

// Title cells in the button face with a raised edge, value cells in their
// own colour; every text centred.
class StringGridDelegate : public QStyledItemDelegate
{
  public:
    // The delegate keeps a reference to the grid, so the grid must outlive the view that owns the
    // delegate; the constructor passes the view's own grid for this reason.
    StringGridDelegate(StringGrid &grid, QObject *parent)
        : QStyledItemDelegate(parent), m_grid(grid)
    {
    }

    void paint(QPainter *painter, const QStyleOptionViewItem &option,
               const QModelIndex &index) const override
    {
        // A cell is painted as a title when it lies in any fixed row or any fixed column. With one
        // fixed row and one fixed column, all of row 0 and all of column 0 are raised.
        const bool fixed =
            index.row() < m_grid.fixedRows() || index.column() < m_grid.fixedColumns();
        if (!fixed) {
            QStyleOptionViewItem o(option);
            // Selection and focus states are removed so the default painting shows only the cell's
            // own background and text, never a highlight.
            o.state &= ~QStyle::State_Selected;
            o.state &= ~QStyle::State_HasFocus;
            QStyledItemDelegate::paint(painter, o, index);
            return;
        }
        // The pen and font changes below are undone by restore, so the next cell starts from the
        // view's painter state.
        painter->save();
        const QRect r = option.rect;
        painter->fillRect(r, option.palette.button());
        // Light top and left edges over mid bottom and right edges give the cell its raised look.
        painter->setPen(option.palette.light().color());
        painter->drawLine(r.topLeft(), r.topRight());
        painter->drawLine(r.topLeft(), r.bottomLeft());
        painter->setPen(option.palette.mid().color());
        painter->drawLine(r.bottomLeft(), r.bottomRight());
        painter->drawLine(r.topRight(), r.bottomRight());
        painter->setPen(option.palette.buttonText().color());
        painter->setFont(index.data(Qt::FontRole).value<QFont>());
        // A 2-pixel inset on each side keeps the centred text clear of the edge lines.
        painter->drawText(r.adjusted(2, 0, -2, 0), Qt::AlignCenter,
                          index.data(Qt::DisplayRole).toString());
        painter->restore();
    }

  private:
    StringGrid &m_grid;
};

} // namespace

StringGridView::StringGridView(StringGrid &grid, QWidget *parent) : QTableView(parent), m_grid(grid)
{
    setModel(&m_grid);
    setItemDelegate(new StringGridDelegate(m_grid, this));
    horizontalHeader()->hide();
    verticalHeader()->hide();
    // With fixed sections the sizes come only from applySizes, not from the user dragging a
    // header.
    horizontalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    // Lowering the minimum lets small row heights from the grid be applied as given, instead of
    // being raised to the style's default minimum.
    verticalHeader()->setMinimumSectionSize(1);
    setSelectionMode(QAbstractItemView::NoSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setFocusPolicy(Qt::NoFocus);
    setWordWrap(false);
    setAttribute(Qt::WA_OpaquePaintEvent);
    // Sizes are applied again after a model reset as well, because a reset can change how many
    // rows and columns there are.
    connect(&m_grid, &StringGrid::layoutSizesChanged, this, &StringGridView::applySizes);
    connect(&m_grid, &QAbstractItemModel::modelReset, this, &StringGridView::applySizes);
    applySizes();
}

void StringGridView::applySizes()
{
    // A width or height of 0 or less leaves that section at its current size instead of collapsing
    // it.
    for (int c = 0; c < m_grid.columns(); ++c)
        if (m_grid.columnWidth(c) > 0)
            setColumnWidth(c, m_grid.columnWidth(c));
    for (int r = 0; r < m_grid.rows(); ++r)
        if (m_grid.rowHeight(r) > 0)
            setRowHeight(r, m_grid.rowHeight(r));
    viewport()->update();
}

void StringGridView::resizeEvent(QResizeEvent *event)
{
    QTableView::resizeEvent(event);
    // The width is sent after the base class has laid out the view, so listeners get the width
    // that is actually in use.
    Q_EMIT resized(width());
}

} // namespace ostrev
