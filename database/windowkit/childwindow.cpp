// SPDX-License-Identifier: GPL-3.0-or-later
#include "childwindow.h"

#include "datagrid.h"
#include "experthost.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QScreen>
#include <QShortcut>

namespace ostrev::base
{

// The F1 shortcut fires only while focus is inside this window or one of its children, so each
// child window answers F1 with its own topic. A helpTopic of 0 or less makes F1 do nothing.
ChildWindow::ChildWindow(ExpertHost &host, SettingsStore &settings, Traits traits, QWidget *parent)
    : QWidget(parent), m_host(host), m_settings(settings), m_traits(std::move(traits))
{
    auto *help = new QShortcut(QKeySequence(Qt::Key_F1), this);
    help->setContext(Qt::WidgetWithChildrenShortcut);
    connect(help, &QShortcut::activated, this, [this] {
        if (m_traits.helpTopic > 0)
            m_host.showHelp(m_traits.helpTopic);
    });
}

// Every registered grid forwards its popup requests to the host. Only with gridsTrackFocus does a
// grid also become the host's current grid when it gains focus. On losing focus it clears the
// current grid only if it is still the current one, so it cannot wipe a grid another one has just
// set.
void ChildWindow::registerGrid(DataGrid *grid, GridTableProvider table)
{
    setTableProvider(*grid, std::move(table));
    m_grids << grid;
    connect(grid, &DataGrid::popupRequested, this,
            [this](DataGrid *g, const QPoint &pos) { m_host.showGridPopup(g, pos); });
    if (!m_traits.gridsTrackFocus)
        return;
    connect(grid, &DataGrid::focusEntered, this, [this](DataGrid *g) { m_host.setCurrentGrid(g); });
    connect(grid, &DataGrid::focusLeft, this, [this](DataGrid *g) {
        if (m_host.currentGrid() == g)
            m_host.setCurrentGrid(nullptr);
    });
}

bool ChildWindow::addTo(QMdiArea &area)
{
    // The event filter installed on the frame drives everything after this call: saving on close,
    // tracking the normal geometry, and the maximize rule.
    m_frame = area.addSubWindow(this);
    m_frame->setWindowTitle(windowTitle());
    m_frame->setWindowIcon(windowIcon());
    m_frame->installEventFilter(this);
    const Placement p = Placement::read(m_settings, m_traits.placementKey);
    if (p.stored) {
        // Before the frame is shown its area has no size yet: the screen is
        // what the window must come back onto.
        QRect visible = area.isVisible() ? area.viewport()->rect() : QRect();
        // If the area is not shown yet or its viewport is under 200×150, the primary screen's
        // available size, anchored at 0,0, is used instead. With no screen the rect stays empty,
        // and bringIntoView then keeps the stored geometry as it is.
        if (visible.width() < 200 || visible.height() < 150)
            if (const QScreen *screen = QGuiApplication::primaryScreen())
                visible = QRect(QPoint(0, 0), screen->availableGeometry().size());
        m_frame->setGeometry(bringIntoView(p.geometry, visible));
        // Seeds the normal geometry so that savePlacement has a frame to store even when the
        // window is restored maximized and never shown normal.
        m_normalGeometry = m_frame->geometry();
        // Stored widths of 0 (columns hidden when saved) are skipped, and columns hidden now keep
        // their current width.
        if (m_widthGrid)
            for (int c = 0; c < p.columnWidths.size(); ++c)
                if (p.columnWidths[c] > 0 && !m_widthGrid->isColumnHidden(c))
                    m_widthGrid->setColumnWidth(c, p.columnWidths[c]);
    } else {
        // With nothing stored, p.state is Maximized by default, so this size is only what the
        // frame returns to when un-maximized.
        m_frame->resize(640, 420);
    }
    if (p.state == Placement::State::Maximized)
        m_frame->showMaximized();
    else if (p.state == Placement::State::Minimized)
        m_frame->showMinimized();
    else
        m_frame->showNormal();
    // Focus is found again by object name, so only named controls can get it back; a name that no
    // longer matches any child is ignored.
    if (!p.activeControl.isEmpty())
        if (auto *control = findChild<QWidget *>(p.activeControl))
            control->setFocus(Qt::OtherFocusReason);
    return p.state == Placement::State::Maximized;
}

void ChildWindow::savePlacement()
{
    // Does nothing until addTo has created the frame.
    if (!m_frame)
        return;
    Placement p;
    p.stored = true;
    // A maximized or minimized child keeps the frame it had when normal.
    p.geometry =
        m_frame->isMaximized() || m_frame->isMinimized() ? m_normalGeometry : m_frame->geometry();
    // An invalid frame, for example when the window was never shown normal, falls back to 640×420.
    // This keeps Width and Height positive, which read requires before it counts the placement as
    // stored.
    if (!p.geometry.isValid())
        p.geometry = QRect(0, 0, 640, 420);
    p.state = m_frame->isMaximized()   ? Placement::State::Maximized
              : m_frame->isMinimized() ? Placement::State::Minimized
                                       : Placement::State::Normal;
    QWidget *focused = m_frame->focusWidget();
    // Only a widget inside this window is remembered; anything else stores an empty name.
    p.activeControl = focused && isAncestorOf(focused) ? focused->objectName() : QString();
    p.pixelsPerInch = int(logicalDpiX());
    // Hidden columns are written as width 0, which addTo skips on restore.
    if (m_widthGrid)
        for (int c = 0; c < m_widthGrid->horizontalHeader()->count(); ++c)
            p.columnWidths << (m_widthGrid->isColumnHidden(c) ? 0 : m_widthGrid->columnWidth(c));
    p.write(m_settings, m_traits.placementKey);
}

void ChildWindow::detachFromHost()
{
    // Besides cutting the frame's events and the grids' signals, this flag stops applyMaximizeRule
    // from reaching the host.
    m_detached = true;
    if (m_frame)
        m_frame->removeEventFilter(this);
    for (DataGrid *grid : m_grids)
        disconnect(grid, nullptr, this, nullptr);
}

void ChildWindow::applyMaximizeRule()
{
    if (m_detached || !m_frame || !m_frame->isMaximized())
        return;
    m_host.setQueryAndReportEnabled(m_traits.selectWhenMaximized, m_traits.reportWhenMaximized);
    QWidget *active = m_frame->focusWidget();
    // Picks the focused grid if it is one of this window's grids. When grids do not track focus,
    // the first registered grid is used otherwise, either here (nothing focused) or after the
    // loop. When grids do track focus and no grid has it, the current grid is left alone.
    for (DataGrid *grid : m_grids)
        if (grid == active || (!active && !m_traits.gridsTrackFocus)) {
            m_host.setCurrentGrid(grid);
            return;
        }
    // The query results window has only its one grid.
    if (!m_traits.gridsTrackFocus && !m_grids.isEmpty())
        m_host.setCurrentGrid(m_grids.first());
}

bool ChildWindow::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_frame) {
        switch (event->type()) {
        case QEvent::Close:
            // A child lives as long as the program: closing it minimizes it.
            savePlacement();
            // Ignoring the close and returning true keeps the frame alive. The placement is saved
            // before minimizing, so the state stored is the one the operator left, for example
            // maximized.
            event->ignore();
            m_frame->showMinimized();
            return true;
        case QEvent::Resize:
        case QEvent::Move:
        case QEvent::WindowStateChange:
            // Recorded only while visible and normal, so a maximized or minimized frame never
            // overwrites the frame savePlacement stores for those states.
            if (!m_frame->isMaximized() && !m_frame->isMinimized() && m_frame->isVisible())
                m_normalGeometry = m_frame->geometry();
            // Runs on every resize, move and state change, so maximizing a child applies its query
            // and report settings and current grid at once.
            applyMaximizeRule();
            break;
        default:
            break;
        }
    }
    return QWidget::eventFilter(watched, event);
}

} // namespace ostrev::base
