/*
 * Builds the tests window: a grid of tests above a grid of the points of the test under the
 * cursor, with a navigator bar that follows whichever grid has the focus. Moving the test cursor,
 * or a reset of the test model, calls followTest. followTest asks TDM to read the points only when
 * the key differs from the one already shown; database failures go to the host's error display.
 */
#include "tftest.h"

#include "basedm.h"
#include "database.h"
#include "datagrid.h"
#include "experthost.h"
#include "gridwindows.h"
#include "navigatorbar.h"

#include <QHeaderView>
#include <QSplitter>
#include <QVBoxLayout>

namespace ostrev::base
{

TFTest::TFTest(TDM &dm, ExpertHost &host, SettingsStore &settings, QWidget *parent)
    : ChildWindow(host, settings, {"FTest", 5, false, false, true}, parent), m_dm(dm)
{
    setWindowTitle(QStringLiteral("Тесты"));
    DBGridTest = new DataGrid(this);
    DBGridTest->setObjectName("DBGridTest");
    DBGridTest->setModel(dm.ADOTest());
    showColumns(*DBGridTest, {{"PNameTable", "Название теста"}, {"PDescription", "Описание"}});
    // The last column takes the rest of the grid's width.
    DBGridTest->horizontalHeader()->setStretchLastSection(true);
    DBGridPoint = new DataGrid(this);
    DBGridPoint->setObjectName("DBGridPoint");
    DBGridPoint->setModel(dm.ADOTestPoint());
    showColumns(*DBGridPoint, {{"PNumPoint", "N"},
                               {"PPersentU", "%U"},
                               {"PPhaseUA", "UA"},
                               {"PPhaseUB", "UB"},
                               {"PPhaseUC", "UC"},
                               {"PPersentI", "%I"},
                               {"PPhaseIA", "IA"},
                               {"PPhaseIB", "IB"},
                               {"PPhaseIC", "IC"},
                               {"PKM", "Cos"},
                               {"PLC", "LC"},
                               {"PFrequency", "F"},
                               {"PTimeS", "Время"},
                               {"PMeasureMax", "Max"},
                               {"PMeasureMin", "Min"},
                               {"PCountMeasure", "Кол."}});
    ToolBar = new NavigatorBar(this);
    ToolBar->setGrid(DBGridTest);
    registerGrid(DBGridTest);
    registerGrid(DBGridPoint);
    for (DataGrid *grid : {DBGridTest, DBGridPoint})
        connect(grid, &DataGrid::focusEntered, ToolBar, &NavigatorBar::setGrid);
    connect(DBGridTest, &DataGrid::currentRowChanged, this, &TFTest::followTest);
    connect(dm.ADOTest(), &QAbstractItemModel::modelReset, this, &TFTest::followTest);

    auto *splitter = new QSplitter(Qt::Vertical, this);
    splitter->addWidget(DBGridTest);
    splitter->addWidget(DBGridPoint);
    // When the splitter grows, the points grid gets the extra height.
    splitter->setStretchFactor(1, 2);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(ToolBar, 0, Qt::AlignRight);
    layout->addWidget(splitter);
    if (dm.ADOTest()->rowCount() > 0)
        DBGridTest->moveToRow(0);
}

void TFTest::followTest()
{
    // The same key means the points shown are already those of this test, so nothing is read.
    const int key = currentKey(*DBGridTest);
    if (key == m_dm.currentTestKey())
        return;
    try {
        // showPointsOf records the key before reading. After a failed read, the same test is not
        // tried again until the cursor moves to another test.
        m_dm.showPointsOf(key);
    } catch (const DatabaseError &e) {
        host().showError(e.message());
    }
}

} // namespace ostrev::base
