// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QTableView>

namespace ostrev
{

class StringGrid;

// Shows a StringGrid as a string grid does: fixed rows and columns drawn as
// raised title cells, the grid's own column widths, row heights and font
// size, per-cell backgrounds, and no selection or mouse handling of its own.
class StringGridView : public QTableView
{
    Q_OBJECT
  public:
    explicit StringGridView(StringGrid &grid, QWidget *parent = nullptr);
    StringGrid &grid() const { return m_grid; }

  Q_SIGNALS:
    void resized(int width);

  protected:
    void resizeEvent(QResizeEvent *event) override;

  private:
    void applySizes();
    StringGrid &m_grid;
};

} // namespace ostrev
