// SPDX-License-Identifier: GPL-3.0-or-later
#include "testeditor.h"

#include "archivestatements.h"
#include "basedm.h"
#include "columndelegate.h"
#include "database.h"
#include "datagrid.h"
#include "dialogs.h"
#include "experthost.h"
#include "gridwindows.h"
#include "navigatorbar.h"
#include "picklistdelegate.h"
#include "pointclipboard.h"

#include <QAction>
#include <QHeaderView>
#include <QSplitter>
#include <QVBoxLayout>

namespace ostrev::base
{
namespace
{
// The message shown when deleteTestUnlessUsed refuses a test.
const QString kTestInUse =
    QStringLiteral("Данные теста используются в архиве.Тест не может быть удален.");
} // namespace

TFTest::TFTest(TDM &dm, ExpertHost &host, SettingsStore &settings, QWidget *parent)
    : ChildWindow(host, settings, {"FTest", 5, false, false, true}, parent), m_dm(dm)
{
    setWindowTitle(QStringLiteral("Тесты"));
    DBTest = new DataGrid(this);
    DBTest->setObjectName("DBTest");
    DBTest->setModel(dm.ADOTest());
    showColumns(*DBTest, {{"PNameTable", "Имя теста"}, {"PDescription", "Описание теста"}});
    DBTest->setColumnWidth(dm.ADOTest()->fieldIndex("PNameTable"), 123);
    DBTest->setColumnWidth(dm.ADOTest()->fieldIndex("PDescription"), 271);
    DBTestPoint = new DataGrid(this);
    DBTestPoint->setObjectName("DBTestPoint");
    DBTestPoint->setModel(dm.ADOTestPoint());
    setupPointColumns();

    ToolBar = new NavigatorBar(this);
    ToolBar->setGrid(DBTest);
    // One delete slot serves both grids; it acts on whichever grid has the focus.
    connect(ToolBar, &NavigatorBar::deleteRequested, this, &TFTest::DataSetDelete1Execute);
    Acopy = new QAction(QStringLiteral("Копировать"), this);
    Acopy->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_C));
    APaste = new QAction(QStringLiteral("Вставить"), this);
    APaste->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_V));
    for (QAction *a : {Acopy, APaste}) {
        // Ctrl+C and Ctrl+V fire only while the focus is inside this window. They stay disabled
        // until a grid takes the focus.
        a->setShortcutContext(Qt::WidgetWithChildrenShortcut);
        a->setEnabled(false);
        addAction(a);
    }
    connect(Acopy, &QAction::triggered, this, &TFTest::AcopyExecute);
    connect(APaste, &QAction::triggered, this, &TFTest::APasteExecute);

    registerGrid(DBTest, gridtable::tests());
    registerGrid(DBTestPoint, gridtable::testPoints());
    for (DataGrid *grid : {DBTest, DBTestPoint})
        connect(grid, &DataGrid::focusEntered, this, [this](DataGrid *g) {
            ToolBar->setGrid(g);
            Acopy->setEnabled(true);
            APaste->setEnabled(true);
        });
    // pointsLeft stores a pending point and disables copy and paste again.
    connect(DBTestPoint, &DataGrid::focusLeft, this, &TFTest::pointsLeft);
    connect(DBTest, &DataGrid::currentRowChanged, this, &TFTest::followTest);
    // A reset of the test model, such as a reselect after delete, re-runs followTest, which
    // returns early when the key is unchanged.
    connect(dm.ADOTest(), &QAbstractItemModel::modelReset, this, &TFTest::followTest);

    auto *splitter = new QSplitter(Qt::Vertical, this);
    splitter->addWidget(DBTest);
    splitter->addWidget(DBTestPoint);
    splitter->setStretchFactor(0, 0);
    splitter->setStretchFactor(1, 1);
    splitter->setSizes({140, 400});
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(ToolBar, 0, Qt::AlignRight);
    layout->addWidget(splitter);
    if (dm.ADOTest()->rowCount() > 0)
        DBTest->moveToRow(0);
}

void TFTest::setupPointColumns()
{
    archive::RuleTableModel *points = m_dm.ADOTestPoint();
    showColumns(*DBTestPoint, {{"PNumPoint", "№ Точки"},
                               {"PPersentU", "%U"},
                               {"PPhaseUA", "UA"},
                               {"PPhaseUB", "UB"},
                               {"PPhaseUC", "UC"},
                               {"PPersentI", "%I"},
                               {"PPhaseIA", "IA"},
                               {"PPhaseIB", "IB"},
                               {"PPhaseIC", "IC"},
                               {"PKM", "KM"},
                               {"PLC", "LC"},
                               {"PFrequency", "Частота, Гц"},
                               {"PTimeS", "Время, сек"},
                               {"PMeasureMax", "% max"},
                               {"PMeasureMin", "% min"},
                               {"PCountMeasure", "Кол-во изм"}});
    // The points keep the order of the test; their titles do not sort.
    for (int c = 0; c < points->columnCount(); ++c)
        DBTestPoint->sortHeader()->setSortable(c, false);
    const Qt::Alignment centre = Qt::AlignCenter;
    // This delegate is the default for every column; the calls below override single columns.
    auto *plain = new ColumnDelegate({centre, -1, false}, DBTestPoint);
    DBTestPoint->setItemDelegate(plain);
    DBTestPoint->setItemDelegateForColumn(points->fieldIndex("PPersentI"),
                                          new ColumnDelegate({centre, 1, false}, DBTestPoint));
    auto *tick = new ColumnDelegate({centre, -1, true}, DBTestPoint);
    // The six phase columns share one tick delegate and are fixed at 23 pixels.
    for (const char *phase :
         {"PPhaseUA", "PPhaseUB", "PPhaseUC", "PPhaseIA", "PPhaseIB", "PPhaseIC"}) {
        const int column = points->fieldIndex(phase);
        DBTestPoint->setItemDelegateForColumn(column, tick);
        DBTestPoint->setColumnWidth(column, 23);
        DBTestPoint->horizontalHeader()->setSectionResizeMode(column, QHeaderView::Fixed);
    }
    DBTestPoint->setItemDelegateForColumn(
        points->fieldIndex("PLC"),
        new PickListDelegate({{"*", 0}, {"L", 1}, {"C", 2}}, DBTestPoint, centre));
    for (const auto &[field, width] : QList<QPair<const char *, int>>{
             {"PNumPoint", 52}, {"PPersentU", 54}, {"PKM", 35}, {"PLC", 35}}) {
        DBTestPoint->setColumnWidth(points->fieldIndex(field), width);
        // A width of 35 picks out PKM and PLC, which are the only columns also fixed in size.
        if (width == 35)
            DBTestPoint->horizontalHeader()->setSectionResizeMode(points->fieldIndex(field),
                                                                  QHeaderView::Fixed);
    }
}

bool TFTest::pointsGridFocused() const
{
    return DBTestPoint->hasFocus();
}

void TFTest::followTest()
{
    const int key = currentKey(*DBTest);
    // The same key means the right points are already shown. This happens when modelReset fires
    // while the cursor stays on the same test.
    if (key == m_dm.currentTestKey())
        return;
    // The points of the test being left are stored first; a refused point
    // keeps the cursor on its test so nothing typed is lost.
    if (!DBTestPoint->postPendingEdits()) {
        // rowOfKey gives a negative row when the previous test is gone; the cursor then stays
        // where it is.
        const int back = DBTest->rowOfKey(m_dm.currentTestKey());
        if (back >= 0)
            DBTest->moveToRow(back);
        return;
    }
    try {
        m_dm.showPointsOf(key);
    } catch (const DatabaseError &e) {
        host().showError(e.message());
    }
}

void TFTest::pointsLeft()
{
    // Leaving the points stores the point being edited; a refused one keeps
    // what was typed and says why.
    archive::RuleTableModel *points = m_dm.ADOTestPoint();
    const int row = DBTestPoint->currentRow();
    // A new row nothing was typed into is not posted, so a blank appended row is neither stored
    // nor refused.
    if (row >= 0 && points->isRowDirty(row) && !points->isUntouchedNewRow(row))
        points->post();
    Acopy->setEnabled(false);
    APaste->setEnabled(false);
}

void TFTest::DataSetDelete1Execute()
{
    QWidget *active = focusWidget();
    // The focused widget picks the table. With neither grid focused, nothing is deleted.
    if (active == DBTest) {
        // Called once per key; returning false keeps the row and shows why the test was kept.
        deleteRowsInScope(*DBTest, host(), [this](int key) {
            if (archive::deleteTestUnlessUsed(m_dm.db(), key))
                return true;
            Dialogs::current().message(this, Dialogs::Icon::Information, QString(), kTestInUse);
            return false;
        });
        // Reads the tests again so the grid no longer shows deleted rows.
        reselect(*m_dm.ADOTest(), host());
    } else if (active == DBTestPoint) {
        // No run refers to a point: the confirmation is the only guard.
        deleteRowsInScope(*DBTestPoint, host(), [this](int key) {
            archive::deleteRow(m_dm.db(), "TTestPoint", key);
            return true;
        });
        reselect(*m_dm.ADOTestPoint(), host());
    }
}

void TFTest::AcopyExecute()
{
    if (!pointsGridFocused())
        return;
    // The buffer is cleared first, so a copy with nothing selected leaves it empty.
    m_dm.RxCopy.clear();
    // Only a chosen set of rows (or all of them) is copied; a cursor alone
    // copies nothing and leaves the buffer empty.
    const QList<int> selected = DBTestPoint->allRowsSelected() ? DBTestPoint->rowsInScope()
                                                               : DBTestPoint->selectedRowsInOrder();
    for (int row : selected)
        m_dm.RxCopy << archive::copyOfPoint(m_dm.ADOTestPoint()->rowValues(row));
}

void TFTest::APasteExecute()
{
    // Pasting needs the points grid focused, a non-empty buffer and a current test with a key
    // above 0.
    if (!pointsGridFocused() || m_dm.RxCopy.isEmpty() || m_dm.currentTestKey() <= 0)
        return;
    try {
        const archive::PasteResult result =
            archive::pastePoints(m_dm.db(), m_dm.currentTestKey(), m_dm.RxCopy);
        // When pasting stopped at a refused point, the refusal's message is shown.
        if (!result.stoppedBy.accepted)
            Dialogs::current().message(this, Dialogs::Icon::Plain, QString(),
                                       result.stoppedBy.message);
    } catch (const DatabaseError &e) {
        host().showError(e.message());
    }
    // Reads the points again even after an error, so the grid shows what was actually stored.
    reselect(*m_dm.ADOTestPoint(), host());
}

} // namespace ostrev::base
