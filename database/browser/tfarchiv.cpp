// SPDX-License-Identifier: GPL-3.0-or-later
#include "tfarchiv.h"

#include "archivedelegates.h"
#include "archivestatements.h"
#include "basedm.h"
#include "database.h"
#include "datagrid.h"
#include "dialogs.h"
#include "experthost.h"
#include "gridwindows.h"
#include "navigatorbar.h"
#include "picklistdelegate.h"

#include <QHeaderView>
#include <QLabel>
#include <QSplitter>
#include <QVBoxLayout>

namespace ostrev::base
{
namespace
{

// A raised panel caption over a grid, 4 pixels taller than its text needs, with no margins so the
// panes sit flush in the splitter.
QWidget *captioned(const QString &caption, QWidget *grid, QWidget *parent)
{
    auto *box = new QWidget(parent);
    auto *strip = new QLabel(caption, box);
    strip->setFrameStyle(QFrame::Panel | QFrame::Raised);
    strip->setLineWidth(1);
    strip->setMinimumHeight(strip->sizeHint().height() + 4);
    auto *layout = new QVBoxLayout(box);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(strip);
    layout->addWidget(grid);
    return box;
}

// A wanted column width; a fixed one is applied exactly, and the operator cannot resize its
// column.
struct Width {
    QString field;
    int width;
    bool fixed = false;
};

void setWidths(DataGrid &grid, const QList<Width> &widths)
{
    // Field names are turned into columns through the grid's paged query model, so the grid must
    // already have that model set.
    auto *model = qobject_cast<archive::PagedQueryModel *>(grid.model());
    for (const Width &w : widths) {
        const int column = model->fieldIndex(w.field);
        // Never narrower than the title needs on this screen's font.
        grid.setColumnWidth(
            column, w.fixed ? w.width
                            : std::max(w.width, grid.horizontalHeader()->sectionSizeHint(column)));
        // A fixed column also ignores the title's size hint: PPhaseUA is 23 pixels however wide
        // its title would want to be.
        if (w.fixed)
            grid.horizontalHeader()->setSectionResizeMode(column, QHeaderView::Fixed);
    }
}

} // namespace

TFArchiv::TFArchiv(TDM &dm, ExpertHost &host, SettingsStore &settings, QWidget *parent)
    : ChildWindow(host, settings, {"FArchiv", 6, false, true, true}, parent), m_dm(dm)
{
    setWindowTitle(QStringLiteral("Архив"));
    // Both delegates are shared by several columns and owned by the window; the one built with
    // true is used only for the six phase columns below.
    auto *centred = new CenteredDelegate(false, this);
    auto *yesNo = new CenteredDelegate(true, this);

    DBTest = new DataGrid(this);
    DBTest->setObjectName("DBTest");
    DBTest->setModel(dm.ADOMeasure());
    showColumns(*DBTest, {{"PDate", "Дата"},
                          {"PTip", "Тип"},
                          {"PIdentificator", "Идентификатор"},
                          {"PNameTable", "Тест"}});
    // This is a grid-wide delegate; Qt prefers a column's own delegate, so the column delegates
    // set below win over it.
    DBTest->setItemDelegate(centred);
    setWidths(*DBTest,
              {{"PDate", 140}, {"PTip", 120}, {"PIdentificator", 120}, {"PNameTable", 200}});

    DBPosition = new DataGrid(this);
    DBPosition->setObjectName("DBPosition");
    DBPosition->setModel(dm.ADOPosition());
    showColumns(*DBPosition,
                {{"PPositionCh", "Позиция"}, {"PNumber", "Номер прибора"}, {"PTotal", "Итог"}});
    setWidths(*DBPosition, {{"PPositionCh", 55}, {"PNumber", 100}});
    // PTotal stores 0, 1 or 2 and shows the matching text; any other code shows as its number.
    DBPosition->setItemDelegateForColumn(
        dm.ADOPosition()->fieldIndex("PTotal"),
        new PickListDelegate({{"нет данных", 0}, {"годен", 1}, {"не годен", 2}}, this));

    DBResult = new DataGrid(this);
    DBResult->setObjectName("DBResult");
    archive::PagedQueryModel *results = dm.ADOResult();
    DBResult->setModel(results);
    showColumns(*DBResult, {{"PPointNumber", "№ Точки"},
                            {"PPersentU", "% U"},
                            {"PPhaseUA", "UA"},
                            {"PPhaseUB", "UB"},
                            {"PPhaseUC", "UC"},
                            {"PPersentI", "% I"},
                            {"PPhaseIA", "IA"},
                            {"PPhaseIB", "IB"},
                            {"PPhaseIC", "IC"},
                            {"PKM", "KM"},
                            {"PMeasure", "Погрешность, %"},
                            {"PSKOMeasure", "СКО"},
                            {"PMeasureMax", "max, %"},
                            {"PMeasureMin", "min, %"},
                            {"PTimeS", "Время, сек"},
                            {"PCountMeasure", "Кол. изм."}});
    DBResult->setItemDelegate(centred);
    for (const char *phase :
         {"PPhaseUA", "PPhaseUB", "PPhaseUC", "PPhaseIA", "PPhaseIB", "PPhaseIC"})
        DBResult->setItemDelegateForColumn(results->fieldIndex(phase), yesNo);
    // The error cell delegate gets the column index of PMeasureMax, not a field name.
    DBResult->setItemDelegateForColumn(
        results->fieldIndex("PMeasure"),
        new ErrorCellDelegate(results->fieldIndex("PMeasureMax"), this));
    // PTimeS has no entry and keeps the grid's default width.
    setWidths(*DBResult, {{"PPointNumber", 50},
                          {"PPersentU", 64},
                          {"PPhaseUA", 23, true},
                          {"PPhaseUB", 23, true},
                          {"PPhaseUC", 23, true},
                          {"PPersentI", 64},
                          {"PPhaseIA", 23, true},
                          {"PPhaseIB", 23, true},
                          {"PPhaseIC", 23, true},
                          {"PKM", 40, true},
                          {"PMeasure", 100},
                          {"PSKOMeasure", 100},
                          {"PMeasureMax", 40},
                          {"PMeasureMin", 40},
                          {"PCountMeasure", 50}});

    // Every grid is read-only; rows leave the archive only through the delete command below.
    for (DataGrid *grid : {DBTest, DBPosition, DBResult})
        grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    registerGrid(DBTest, gridtable::runs());
    registerGrid(DBPosition, gridtable::seats());
    registerGrid(DBResult, gridtable::results());
    ToolBar = new NavigatorBar(this);
    ToolBar->setButtonsShown({NavigatorBar::First, NavigatorBar::Prior, NavigatorBar::Next,
                              NavigatorBar::Last, NavigatorBar::Delete});
    ToolBar->setGrid(DBTest);
    for (DataGrid *grid : {DBTest, DBPosition, DBResult})
        connect(grid, &DataGrid::focusEntered, ToolBar, &NavigatorBar::setGrid);
    // Delete is handled by this window, which knows which table each grid shows.
    connect(ToolBar, &NavigatorBar::deleteRequested, this, &TFArchiv::DataSetDelete1Execute);
    connect(DBTest, &DataGrid::currentRowChanged, this, &TFArchiv::followRun);
    connect(DBPosition, &DataGrid::currentRowChanged, this, &TFArchiv::followSeat);
    // After a reload of the runs, the cursor goes to the first run; with none, followRun is called
    // directly so the seats are re-queried.
    connect(dm.ADOMeasure(), &QAbstractItemModel::modelReset, this, [this] {
        if (DBTest->model()->rowCount() > 0)
            DBTest->moveToRow(0);
        else
            followRun();
    });
    connect(dm.ADOPosition(), &QAbstractItemModel::modelReset, this, [this] {
        if (DBPosition->model()->rowCount() > 0)
            DBPosition->moveToRow(0);
        else
            followSeat();
    });

    auto *splitter = new QSplitter(Qt::Vertical, this);
    // No pane can be dragged down to nothing.
    splitter->setChildrenCollapsible(false);
    splitter->addWidget(captioned(QStringLiteral("   Архив проверок "), DBTest, splitter));
    splitter->addWidget(captioned(QStringLiteral("   Результаты поверки"), DBPosition, splitter));
    splitter->addWidget(captioned(QStringLiteral("   Погрешность счетчиков"), DBResult, splitter));
    // Extra height is shared 3:1:3, so the seats pane gets one seventh of it: 70 spare pixels give
    // it 10 and the other two panes 30 each.
    splitter->setStretchFactor(0, 3);
    splitter->setStretchFactor(1, 1);
    splitter->setStretchFactor(2, 3);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(ToolBar, 0, Qt::AlignRight);
    layout->addWidget(splitter);
    if (dm.ADOMeasure()->rowCount() > 0)
        DBTest->moveToRow(0);
}

void TFArchiv::followRun()
{
    // A database error is reported to the operator instead of leaving this slot, which runs on
    // every cursor move.
    try {
        m_dm.showSeatsOf(currentKey(*DBTest));
    } catch (const DatabaseError &e) {
        host().showError(e.message());
    }
}

void TFArchiv::followSeat()
{
    try {
        m_dm.showResultsOf(currentKey(*DBPosition));
    } catch (const DatabaseError &e) {
        host().showError(e.message());
    }
}

void TFArchiv::DataSetDelete1Execute(DataGrid *grid)
{
    // Only the grid the operator is working in: a toolbar click does not
    // take the focus from it.
    if (!grid || focusWidget() != grid)
        return;
    auto *model = qobject_cast<archive::PagedQueryModel *>(grid->model());
    // Only paged query models are handled, and an empty grid has nothing to delete.
    if (!model || model->rowCount() == 0)
        return;
    // There are two steps, confirming and then giving a reason; refusing either one ends the
    // command.
    if (!DataGrid::confirmDelete(this))
        return;
    // The change journal keeps every deleted row with the reason given here;
    // cancelling deletes nothing.
    const std::optional<QString> reason = Dialogs::current().requiredText(
        this, QStringLiteral("Удаление данных"), kDeleteReasonPrompt);
    if (!reason)
        return;
    // The table follows from the grid; any grid other than the run and seat grids is taken as the
    // results grid.
    const QString table = grid == DBTest       ? QStringLiteral("TMeasure")
                          : grid == DBPosition ? QStringLiteral("TPositionCH")
                                               : QStringLiteral("TResult");
    // Remembered before deleting, so the cursor can come back near the same place.
    const int row = grid->currentRow();
    try {
        // With every row selected, the delete reuses the model's own query and parameters, so it
        // covers the rows that query selects, including any not yet loaded into the paged model.
        // Otherwise each row in scope is deleted by its PIndex key.
        if (grid->allRowsSelected()) {
            archive::deleteRowsSelectedBy(m_dm.db(), table, model->selectStatement(),
                                          model->parameters(), *reason);
        } else {
            QList<int> keys;
            for (int r : grid->rowsInScope())
                keys << model->value(r, QStringLiteral("PIndex")).toInt();
            archive::deleteRows(m_dm.db(), table, keys, *reason);
        }
    } catch (const DatabaseError &e) {
        // Nothing was deleted (one transaction); say why rather than leave
        // the operator believing the rows are gone.
        host().showError(e.message());
    }
    // This is reached after a failure too, so the grids are refilled either way.
    grid->clearSelection();
    if (grid == DBTest) {
        model->select(); // moves to the first run and follows it
    } else if (grid == DBPosition) {
        // Seats and results are refilled for the keys the data module holds as current, not for
        // the grid rows.
        m_dm.showSeatsOf(m_dm.currentRunKey());
    } else {
        m_dm.showResultsOf(m_dm.currentSeatKey());
    }
    // Example: deleting row 7 of 8 leaves 7 rows and puts the cursor on row 6; a remembered -1
    // becomes 0.
    if (model->rowCount() > 0)
        grid->moveToRow(std::min(std::max(row, 0), model->rowCount() - 1));
}

} // namespace ostrev::base
