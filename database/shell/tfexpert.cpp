// SPDX-License-Identifier: GPL-3.0-or-later
#include "tfexpert.h"

#include "aboutbox.h"
#include "basedm.h"
#include "childwindow.h"
#include "database.h"
#include "datagrid.h"
#include "dialogs.h"
#include "helpviewer.h"
#include "settingsstore.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenuBar>
#include <QStyle>

namespace ostrev::base
{

// The MDI area and help viewer are parented to the frame. buildActions must run before buildMenus,
// which adds the actions it made.
TFExpert::TFExpert(SettingsStore &settings, QString helpFolder, QWidget *parent)
    : QMainWindow(parent), m_settings(settings), m_mdi(new QMdiArea(this)),
      m_help(new HelpViewer(std::move(helpFolder), this))
{
    setObjectName("FExpert");
    setWindowTitle(QStringLiteral("База данных OSTREV"));
    m_mdi->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    m_mdi->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    m_mdi->setBackground(QColor(0xB0, 0xB8, 0xC4));
    setCentralWidget(m_mdi);
    buildActions();
    buildMenus();
    resize(1100, 760);
}

TFExpert::~TFExpert()
{
    // The children outlive this part of the frame for a moment while Qt
    // takes the window apart; their signals must not reach it then.
    for (ChildWindow *child : m_children)
        child->detachFromHost();
}

void TFExpert::buildActions()
{
    // Each action is owned by the frame and gets a standard style icon, a caption and an object
    // name.
    auto make = [this](const char *name, const QString &caption, QStyle::StandardPixmap icon) {
        auto *a = new QAction(style()->standardIcon(icon), caption, this);
        a->setObjectName(name);
        return a;
    };
    ASelect = make("ASelect", "Выбор данных из архива", QStyle::SP_FileDialogContentsView);
    AReport = make("AReport", "Формирование отчетов", QStyle::SP_FileDialogDetailedView);
    AJournal = make("AJournal", "Журнал изменений", QStyle::SP_FileDialogListView);
    ARefrech = make("ARefrech", "Обновить данные", QStyle::SP_BrowserReload);
    ARefrech->setShortcut(QKeySequence(Qt::Key_F5));
    // With an application-wide context, F5 refreshes while any of the program's windows is active,
    // not only the frame.
    ARefrech->setShortcutContext(Qt::ApplicationShortcut);
    ASelectAll = make("ASelectAll", "Выделить все", QStyle::SP_DialogYesButton);
    AExport = make("AExport", "Экспорт", QStyle::SP_DriveHDIcon);
    ASaveAS = make("ASaveAS", "Сохранить как", QStyle::SP_DialogSaveButton);
    APrint = make("APrint", "Печать", QStyle::SP_FileIcon);
    APrintView = make("APrintView", "Предварительный просмотр", QStyle::SP_FileDialogInfoView);
    AAbout = make("AAbout", "О программе", QStyle::SP_MessageBoxInformation);
    AHelpContents = make("AHelp", "Помощь", QStyle::SP_DialogHelpButton);

    // The data commands do nothing until BaseProgram registers their handlers; through guarded, a
    // thrown failure becomes an error box instead of leaving the slot.
    connect(ASelect, &QAction::triggered, this, [this] {
        if (m_onSelect)
            guarded(m_onSelect);
    });
    connect(AReport, &QAction::triggered, this, [this] {
        if (m_onReport)
            guarded(m_onReport);
    });
    connect(AJournal, &QAction::triggered, this, [this] {
        if (m_onJournal)
            guarded(m_onJournal);
    });
    connect(ARefrech, &QAction::triggered, this, &TFExpert::ARefrechExecute);
    connect(ASelectAll, &QAction::triggered, this, &TFExpert::ASelectAllExecute);
    // One lambda per table action captures that action, so the single registered handler learns
    // which command was chosen. The command is ignored while there is no current grid.
    for (QAction *table : {AExport, ASaveAS, APrint, APrintView})
        connect(table, &QAction::triggered, this, [this, table] {
            if (m_onTableCommand && m_currentGrid)
                guarded([&] { m_onTableCommand(table, m_currentGrid); });
        });
    connect(AAbout, &QAction::triggered, this, &TFExpert::showAbout);
    connect(AHelpContents, &QAction::triggered, this, [this] { showHelp(0); });
}

void TFExpert::buildMenus()
{
    QMenuBar *bar = menuBar();
    MWindow = bar->addMenu(QStringLiteral("Окно"));
    // The Window menu is rebuilt each time it opens, so it lists the current subwindows in
    // creation order with the active one checked.
    connect(MWindow, &QMenu::aboutToShow, this, &TFExpert::fillWindowMenu);
    MData = bar->addMenu(QStringLiteral("Даные"));
    MData->addActions({ASelect, AReport});
    MData->addSeparator();
    MData->addAction(AJournal);
    MData->addSeparator();
    MData->addAction(ARefrech);
    MTable = bar->addMenu(QStringLiteral("Таблица"));
    MTable->addAction(ASelectAll);
    MTable->addSeparator();
    MTable->addActions({AExport, ASaveAS});
    MTable->addSeparator();
    MTable->addActions({APrint, APrintView});
    // The Table menu and its menu-bar entry both stay disabled until setCurrentGrid is given a
    // grid.
    MTable->setEnabled(false);
    MTable->menuAction()->setEnabled(false);
    MHelp = bar->addMenu(QStringLiteral("Справка"));
    MHelp->addActions({AAbout, AHelpContents});

    PopupMenu = new QMenu(this);
    PopupMenu->setObjectName("PopupMenu");
    m_popupCopy = new QAction(QStringLiteral("Копировать"), this);
    m_popupCopy->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_C));
    m_popupCopy->setShortcutContext(Qt::WidgetShortcut); // shown, not bound
    m_popupPaste = new QAction(QStringLiteral("Вставить"), this);
    m_popupPaste->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_V));
    m_popupPaste->setShortcutContext(Qt::WidgetShortcut);
    // Both items only trigger the editor's own actions, so copy and paste logic lives in one
    // place; they do nothing before setPointClipboard.
    connect(m_popupCopy, &QAction::triggered, this, [this] {
        if (m_clipboard.copy)
            m_clipboard.copy->trigger();
    });
    connect(m_popupPaste, &QAction::triggered, this, [this] {
        if (m_clipboard.paste)
            m_clipboard.paste->trigger();
    });
}

void TFExpert::fillWindowMenu()
{
    // clear deletes the previous actions, which the menu owns and shows nowhere else.
    MWindow->clear();
    for (QMdiSubWindow *sub : m_mdi->subWindowList(QMdiArea::CreationOrder)) {
        QAction *a = MWindow->addAction(sub->windowTitle());
        a->setCheckable(true);
        a->setChecked(sub == m_mdi->activeSubWindow());
        connect(a, &QAction::triggered, this, [this, sub] {
            // A minimized subwindow is restored first; activating it alone would leave it
            // minimized.
            if (sub->isMinimized())
                sub->showNormal();
            m_mdi->setActiveSubWindow(sub);
        });
    }
}

void TFExpert::addChild(ChildWindow *child, bool *restoredMaximized)
{
    m_children << child;
    // addTo reports whether the child's saved placement was maximized; the child is listed for
    // closeEvent and for detaching in the destructor.
    const bool maximized = child->addTo(*m_mdi);
    if (restoredMaximized)
        *restoredMaximized = maximized;
}

void TFExpert::maximizeInFront(ChildWindow *child)
{
    child->frame()->showMaximized();
    m_mdi->setActiveSubWindow(child->frame());
}

void TFExpert::setCurrentGrid(DataGrid *grid)
{
    // m_currentGrid is a QPointer, so it turns null if the grid is destroyed. The table actions
    // are then ignored, although the menu stays enabled until setCurrentGrid(nullptr).
    m_currentGrid = grid;
    MTable->setEnabled(grid != nullptr);
    MTable->menuAction()->setEnabled(grid != nullptr);
}

void TFExpert::setQueryAndReportEnabled(bool select, bool report)
{
    ASelect->setEnabled(select);
    AReport->setEnabled(report);
}

void TFExpert::preparePopup()
{
    // The menu is cleared and refilled on every popup, so its items follow the current focus.
    PopupMenu->clear();
    PopupMenu->addAction(ASelectAll);
    // points is false when no focus callback was registered.
    const bool points = m_clipboard.pointsGridFocused && m_clipboard.pointsGridFocused();
    // The copy and paste items are added only when both editor actions exist.
    if (m_clipboard.copy && m_clipboard.paste) {
        // The menu has items of its own that hand over to the editor's
        // actions: hiding those would switch their shortcuts off too.
        PopupMenu->addAction(m_popupCopy);
        PopupMenu->addAction(m_popupPaste);
        m_popupCopy->setVisible(points);
        m_popupPaste->setVisible(points);
        // Paste is enabled only when the points grid has the focus and the buffer has records; an
        // empty RxCopy disables it.
        m_popupPaste->setEnabled(points && m_clipboard.bufferHasRecords &&
                                 m_clipboard.bufferHasRecords());
    }
    PopupMenu->addSeparator();
    PopupMenu->addActions({AExport, ASaveAS});
    PopupMenu->addSeparator();
    PopupMenu->addActions({APrint, APrintView});
}

// The grid argument is not used; the menu depends only on the clipboard state and acts through the
// current grid.
void TFExpert::showGridPopup(DataGrid *, const QPoint &globalPos)
{
    preparePopup();
    PopupMenu->popup(globalPos);
}

void TFExpert::ASelectAllExecute()
{
    DataGrid *grid = m_currentGrid;
    // Nothing happens without a grid or model, with zero rows, or when the grid refuses to select
    // all.
    if (!grid || !grid->model() || grid->model()->rowCount() == 0 || !grid->allowsSelectAll())
        return;
    grid->selectAllRows();
}

void TFExpert::ARefrechExecute()
{
    // Refresh is a no-op until setDataModule has been called.
    if (!m_dm)
        return;
    guarded([this] {
        QString error;
        if (!m_dm->Refresh(&error))
            throw DatabaseError(error);
    });
}

void TFExpert::guarded(const std::function<void()> &command)
{
    // Only DatabaseError and std::exception are caught here; other thrown types pass on to the
    // caller.
    try {
        command();
    } catch (const DatabaseError &e) {
        showError(e.message());
    } catch (const std::exception &e) {
        showError(QString::fromLocal8Bit(e.what()));
    }
}

void TFExpert::showError(const QString &text)
{
    Dialogs::current().message(this, Dialogs::Icon::Error, QString(), text);
}

void TFExpert::showHelp(int topic)
{
    m_help->showTopic(topic);
}

void TFExpert::showAbout()
{
    AboutBox box(this);
    // The box is modal and lives only for this call.
    box.exec();
}

void TFExpert::closeEvent(QCloseEvent *event)
{
    // Each child's placement is written once more as the program ends.
    for (ChildWindow *child : m_children)
        child->savePlacement();
    // The settings are written out once, after every child has stored its placement, and before
    // the window closes.
    m_settings.sync();
    QMainWindow::closeEvent(event);
}

} // namespace ostrev::base
