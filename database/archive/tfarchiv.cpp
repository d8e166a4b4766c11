/*
 * Builds a read-only archive window: three grids over the data module's run, seat and result
 * models, with the runs on top and the seats beside the results below. Moving the cursor in the
 * run grid asks the data module to show that run's seats, and moving it in the seat grid asks for
 * that seat's results, so the grids form a master-detail chain. A reset of the seat model puts its
 * cursor on the first seat, or refreshes the results directly when there are no seats. The shared
 * navigator acts on whichever grid last took the focus and shows only the browse buttons and
 * Delete.
 */
#include "tfarchiv.h"

#include "basedm.h"
#include "datagrid.h"
#include "experthost.h"
#include "gridwindows.h"
#include "navigatorbar.h"

#include <QHeaderView>
#include <QLabel>
#include <QSplitter>
#include <QVBoxLayout>

namespace ostrev::base
{
namespace
{
// Puts a bold title strip over a grid with no margins or spacing, so each pane sits flush in its
// splitter.
QWidget *captioned(const QString &caption, QWidget *grid, QWidget *parent)
{
    auto *box = new QWidget(parent);
    auto *strip = new QLabel(caption, box);
    strip->setStyleSheet("QLabel { background: #D8DEE8; padding: 2px 6px; font-weight: bold; }");
    auto *layout = new QVBoxLayout(box);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(strip);
    layout->addWidget(grid);
    return box;
}
} // namespace

TFArchiv::TFArchiv(TDM &dm, ExpertHost &host, SettingsStore &settings, QWidget *parent)
    : ChildWindow(host, settings, {"FArchiv", 6, false, true, true}, parent), m_dm(dm)
{
    setWindowTitle(QStringLiteral("Архив"));
    DBGridMeasure = new DataGrid(this);
    DBGridMeasure->setObjectName("DBGridMeasure");
    DBGridMeasure->setModel(dm.ADOMeasure());
    showColumns(*DBGridMeasure, {{"PDate", "Дата"},
                                 {"PTip", "Тип счетчика"},
                                 {"PIdentificator", "Обозначение"},
                                 {"PNameTable", "Тест"}});
    DBGridPosition = new DataGrid(this);
    DBGridPosition->setObjectName("DBGridPosition");
    DBGridPosition->setModel(dm.ADOPosition());
    showColumns(*DBGridPosition,
                {{"PPositionCh", "Место"}, {"PNumber", "Номер счетчика"}, {"PTotal", "Итог"}});
    DBGridResult = new DataGrid(this);
    DBGridResult->setObjectName("DBGridResult");
    DBGridResult->setModel(dm.ADOResult());
    showColumns(*DBGridResult, {{"PPointNumber", "N"},
                                {"PPersentU", "%U"},
                                {"PPersentI", "%I"},
                                {"PKM", "Cos"},
                                {"PMeasure", "Погрешность"},
                                {"PSKOMeasure", "СКО"},
                                {"PMeasureMax", "Max"},
                                {"PMeasureMin", "Min"}});
    for (DataGrid *grid : {DBGridMeasure, DBGridPosition, DBGridResult}) {
        // Read-only everywhere; this window edits nothing.
        grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
        grid->horizontalHeader()->setStretchLastSection(true);
        registerGrid(grid);
    }
    ToolBar = new NavigatorBar(this);
    ToolBar->setButtonsShown({NavigatorBar::First, NavigatorBar::Prior, NavigatorBar::Next,
                              NavigatorBar::Last, NavigatorBar::Delete});
    // The navigator starts on the run grid and follows whichever grid next takes the focus.
    ToolBar->setGrid(DBGridMeasure);
    for (DataGrid *grid : {DBGridMeasure, DBGridPosition, DBGridResult})
        connect(grid, &DataGrid::focusEntered, ToolBar, &NavigatorBar::setGrid);
    connect(DBGridMeasure, &DataGrid::currentRowChanged, this, &TFArchiv::followRun);
    connect(DBGridPosition, &DataGrid::currentRowChanged, this, &TFArchiv::followSeat);
    // A new seat list puts the cursor on its first seat; when the list is empty, followSeat is
    // called directly so the result grid is re-queried for no current seat.
    connect(dm.ADOPosition(), &QAbstractItemModel::modelReset, this, [this] {
        if (DBGridPosition->model()->rowCount() > 0)
            DBGridPosition->moveToRow(0);
        else
            followSeat();
    });

    auto *bottom = new QSplitter(Qt::Horizontal, this);
    bottom->addWidget(captioned(QStringLiteral("Места"), DBGridPosition, bottom));
    bottom->addWidget(captioned(QStringLiteral("Результаты"), DBGridResult, bottom));
    // Only the results pane is given a stretch factor, so it takes all extra width.
    bottom->setStretchFactor(1, 3);
    auto *splitter = new QSplitter(Qt::Vertical, this);
    splitter->addWidget(
        captioned(QStringLiteral("Проведенные испытания"), DBGridMeasure, splitter));
    splitter->addWidget(bottom);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(ToolBar, 0, Qt::AlignRight);
    layout->addWidget(splitter);
    // Starting on the first run lets the chain fill the seat and result grids; with no runs, no
    // row is chosen.
    if (dm.ADOMeasure()->rowCount() > 0)
        DBGridMeasure->moveToRow(0);
}

void TFArchiv::followRun()
{
    m_dm.showSeatsOf(currentKey(*DBGridMeasure));
}

void TFArchiv::followSeat()
{
    m_dm.showResultsOf(currentKey(*DBGridPosition));
}

} // namespace ostrev::base
