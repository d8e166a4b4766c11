// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "gridtables.h"
#include "windowplacement.h"

#include <QList>
#include <QWidget>

class QMdiArea;
class QMdiSubWindow;

namespace ostrev
{
class DataGrid;
class SettingsStore;

namespace base
{
class ExpertHost;

// A child window of the database program's frame. It lives as long as the
// program: closing it only minimizes it. Its placement is kept per user; its
// grids tell the main window which one is current; maximized, it sets the
// frame's "Выбор данных из архива" and "Формирование отчетов" its own way.
class ChildWindow : public QWidget
{
    Q_OBJECT
  public:
    struct Traits {
        QString placementKey; // e.g. "FTip"
        int helpTopic = 0;    // F1
        bool selectWhenMaximized = false;
        bool reportWhenMaximized = false;
        bool gridsTrackFocus = true; // the query results grid does not
    };
    ChildWindow(ExpertHost &host, SettingsStore &settings, Traits traits,
                QWidget *parent = nullptr);

    // Puts the window into the frame with its stored placement; returns
    // whether it was restored maximized.
    bool addTo(QMdiArea &area);
    QMdiSubWindow *frame() const { return m_frame; }
    void savePlacement();
    // The frame is going: nothing of this window may reach it any more.
    void detachFromHost();
    const Traits &traits() const { return m_traits; }
    QList<DataGrid *> grids() const { return m_grids; }

  protected:
    // A grid of this window, with the table it stands for when it is
    // exported or printed.
    void registerGrid(DataGrid *grid, GridTableProvider table);
    // The grid's column widths are part of the placement (types window).
    void keepColumnWidthsOf(DataGrid *grid) { m_widthGrid = grid; }
    bool eventFilter(QObject *watched, QEvent *event) override;
    ExpertHost &host() { return m_host; }

  private:
    void applyMaximizeRule();

    ExpertHost &m_host;
    SettingsStore &m_settings;
    Traits m_traits;
    QMdiSubWindow *m_frame = nullptr;
    QList<DataGrid *> m_grids;
    DataGrid *m_widthGrid = nullptr;
    bool m_detached = false;
    QRect m_normalGeometry;
};

} // namespace base
} // namespace ostrev
