// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QPointer>
#include <QToolBar>

class QAction;

namespace ostrev
{
class DataGrid;

// The record navigator of a window: first, prior, next, last, insert,
// delete, post, cancel, acting on the grid the window last had the focus in.
// Insert, post and cancel work on editable tables only; delete is the
// window's own command (it knows what may be deleted).
class NavigatorBar : public QToolBar
{
    Q_OBJECT
  public:
    enum Button { First, Prior, Next, Last, Insert, Delete, Post, Cancel, ButtonCount };

    explicit NavigatorBar(QWidget *parent = nullptr);

    void setGrid(DataGrid *grid);
    DataGrid *grid() const { return m_grid; }
    QAction *action(Button button) const { return m_actions[button]; }
    // Hides the buttons a window does not offer (the archive edits nothing).
    void setButtonsShown(std::initializer_list<Button> shown);

    void first();
    void prior();
    void next();
    void last();
    void insert();
    bool post();
    void cancel();

  Q_SIGNALS:
    void deleteRequested(ostrev::DataGrid *grid);

  private:
    QAction *m_actions[ButtonCount] = {};
    QPointer<DataGrid> m_grid;
};

} // namespace ostrev
