// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "datagrid.h"
#include "experthost.h"

#include <QMainWindow>
#include <QPointer>
#include <functional>

class QAction;
class QMdiArea;
class QMenu;

namespace ostrev
{
class SettingsStore;

namespace base
{
class ChildWindow;
class HelpViewer;
class TDM;

// The frame of the database program: the child windows, the menus and the
// grid popup menu, the current grid the table commands act on, data refresh,
// help and the about box.
class TFExpert : public QMainWindow, public ExpertHost
{
    Q_OBJECT
  public:
    TFExpert(SettingsStore &settings, QString helpFolder, QWidget *parent = nullptr);
    ~TFExpert() override;

    void setDataModule(TDM *dm) { m_dm = dm; }
    QMdiArea *mdiArea() const { return m_mdi; }
    void addChild(ChildWindow *child, bool *restoredMaximized);
    QList<ChildWindow *> children() const { return m_children; }
    // Brings a child to the front maximized (the restore rule at start-up).
    void maximizeInFront(ChildWindow *child);

    QMenu *MWindow = nullptr;
    QMenu *MData = nullptr;
    QMenu *MTable = nullptr;
    QMenu *MHelp = nullptr;
    QMenu *PopupMenu = nullptr;
    QAction *ASelect = nullptr;
    QAction *AReport = nullptr;
    QAction *AJournal = nullptr;
    QAction *ARefrech = nullptr;
    QAction *ASelectAll = nullptr;
    QAction *AExport = nullptr;
    QAction *ASaveAS = nullptr;
    QAction *APrint = nullptr;
    QAction *APrintView = nullptr;
    QAction *AAbout = nullptr;
    QAction *AHelpContents = nullptr;

    // The test points editor's copy and paste, shown in the popup menu while
    // its points grid has the focus.
    struct PointClipboard {
        QAction *copy = nullptr;
        QAction *paste = nullptr;
        std::function<bool()> pointsGridFocused;
        std::function<bool()> bufferHasRecords;
    };
    void setPointClipboard(PointClipboard clipboard) { m_clipboard = std::move(clipboard); }
    // Fills the popup menu's items for the grid that has the focus.
    void preparePopup();
    QAction *popupCopy() const { return m_popupCopy; }
    QAction *popupPaste() const { return m_popupPaste; }

    // Commands whose windows come later register here.
    void onSelect(std::function<void()> handler) { m_onSelect = std::move(handler); }
    void onReport(std::function<void()> handler) { m_onReport = std::move(handler); }
    void onJournal(std::function<void()> handler) { m_onJournal = std::move(handler); }
    void onTableCommand(std::function<void(QAction *, DataGrid *)> handler)
    {
        m_onTableCommand = std::move(handler);
    }

    void ASelectAllExecute();
    void ARefrechExecute();
    void showAbout();
    HelpViewer *helpViewer() const { return m_help; }

    // Runs a command; a failure is shown with its own text and the program
    // keeps running.
    void guarded(const std::function<void()> &command);

    // ExpertHost
    void setCurrentGrid(DataGrid *grid) override;
    DataGrid *currentGrid() const override { return m_currentGrid; }
    void setQueryAndReportEnabled(bool select, bool report) override;
    void showGridPopup(DataGrid *grid, const QPoint &globalPos) override;
    void showHelp(int topic) override;
    void showError(const QString &text) override;

  protected:
    void closeEvent(QCloseEvent *event) override;

  private:
    void buildActions();
    void buildMenus();
    void fillWindowMenu();

    SettingsStore &m_settings;
    TDM *m_dm = nullptr;
    QMdiArea *m_mdi;
    HelpViewer *m_help;
    QList<ChildWindow *> m_children;
    QPointer<DataGrid> m_currentGrid;
    PointClipboard m_clipboard;
    QAction *m_popupCopy = nullptr;
    QAction *m_popupPaste = nullptr;
    std::function<void()> m_onSelect;
    std::function<void()> m_onReport;
    std::function<void()> m_onJournal;
    std::function<void(QAction *, DataGrid *)> m_onTableCommand;
};

} // namespace base
} // namespace ostrev
