// SPDX-License-Identifier: GPL-3.0-or-later
#include "basedm.h"
#include "baseprogram.h"
#include "datagrid.h"
#include "dialogs.h"
#include "gridtables.h"
#include "helpviewer.h"
#include "navigatorbar.h"
#include "settingsstore.h"
#include "testdatabase.h"
#include "testeditor.h"
#include "tfarchiv.h"
#include "tfexpert.h"
#include "tfsql.h"
#include "tftip.h"
#include "windowplacement.h"

#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QtTest>

using namespace ostrev;
using namespace ostrev::base;

// The database program as it starts: its frame, child windows and data
// module over a demo archive, with the placement from a settings file.
class TstBaseProgram : public QObject
{
    Q_OBJECT
    test::ScratchDatabase m_scratch;
    // One database serves every test function; it is opened once in initTestCase.
    std::unique_ptr<Database> m_db;
    // Holds the settings files and serves as the program's folder, where the help test makes its
    // "help" folder.
    QTemporaryDir m_dir;
    RecordingDialogs m_dialogs;

    std::unique_ptr<SettingsStore> settingsWith(const QStringList &maximized)
    {
        // Each call writes a new settings file, so no test sees placements another test stored.
        static int n = 0;
        auto settings =
            std::make_unique<SettingsStore>(m_dir.filePath(QStringLiteral("s%1.ini").arg(++n)));
        // "first start" writes no placement at all; otherwise each of the four child windows is
        // stored at 10,10 500x300, maximized only if its name is listed.
        if (!maximized.contains("first start"))
            for (const char *window : {"FTip", "FTest", "FArchiv", "FSQL"}) {
                Placement p;
                p.stored = true;
                p.geometry = QRect(10, 10, 500, 300);
                p.state = maximized.contains(window) ? Placement::State::Maximized
                                                     : Placement::State::Normal;
                p.write(*settings, window);
            }
        return settings;
    }

    std::unique_ptr<BaseProgram> start(SettingsStore &settings)
    {
        auto program = std::make_unique<BaseProgram>(*m_db, settings, m_dir.path());
        QString error;
        // A failed create is only logged here; the frame is still sized and shown so the test can
        // check what it sees.
        if (!program->create(&error))
            qWarning() << error;
        program->expert().resize(1000, 700);
        program->expert().show();
        return program;
    }

  private Q_SLOTS:
    void initTestCase()
    {
        OSTREV_REQUIRE_BACKEND();
        m_db = m_scratch.createOpen(true);
        // Dialogs are installed once for the whole run, and init only clears what was recorded.
        Dialogs::install(&m_dialogs);
    }
    void cleanupTestCase() { Dialogs::install(nullptr); }
    void init() { m_dialogs.shown.clear(); }

    // Example: with FTest and FArchiv both stored maximized, the tests window comes to the front;
    // with nothing maximized, the archive data window does.
    void restoreRule_data()
    {
        QTest::addColumn<QStringList>("storedMaximized");
        QTest::addColumn<QString>("front");
        QTest::newRow("first start") << QStringList{"first start"} << "Типы счетчиков";
        QTest::newRow("only the archive") << QStringList{"FArchiv"} << "Архив";
        QTest::newRow("tests and archive") << QStringList{"FTest", "FArchiv"} << "Тесты";
        QTest::newRow("nothing maximized") << QStringList{} << "Данные из архива";
    }
    void restoreRule()
    {
        QFETCH(QStringList, storedMaximized);
        QFETCH(QString, front);
        auto settings = settingsWith(storedMaximized);
        auto program = start(*settings);
        QMdiSubWindow *active = program->expert().mdiArea()->activeSubWindow();
        QVERIFY(active);
        QCOMPARE(active->windowTitle(), front);
        // The front window is maximized exactly when the list is not empty, which includes the
        // first start with no placement stored.
        QCOMPARE(active->isMaximized(), !storedMaximized.isEmpty());
        QCOMPARE(program->expert().mdiArea()->subWindowList().size(), 4);
    }

    void tableMenuFollowsTheFocusAndTheMaximizedWindow()
    {
        auto settings = settingsWith({});
        auto program = start(*settings);
        TFExpert &frame = program->expert();
        // The frame must be active before focus changes are followed, so the test waits for it.
        QVERIFY(QTest::qWaitForWindowActive(&frame));
        QVERIFY(!frame.MTable->isEnabled());

        frame.mdiArea()->setActiveSubWindow(program->tip()->frame());
        program->tip()->DBTip->setFocus();
        QTRY_VERIFY(frame.MTable->isEnabled());
        QCOMPARE(frame.currentGrid(), program->tip()->DBTip);
        // Focus on a control that is not a grid clears the current grid and disables the Table
        // menu.
        program->tip()->ToolBar->setFocus(); // a control that is no grid
        QTRY_VERIFY(!frame.MTable->isEnabled());
        QCOMPARE(frame.currentGrid(), nullptr);

        // Maximizing a child makes its grid current: the query window enables Select and disables
        // Report, and the archive does the reverse.
        program->sql()->frame()->showMaximized();
        QVERIFY(frame.ASelect->isEnabled());
        QVERIFY(!frame.AReport->isEnabled());
        QCOMPARE(frame.currentGrid(), program->sql()->DBSQL);
        program->archiv()->frame()->showMaximized();
        QVERIFY(!frame.ASelect->isEnabled());
        QVERIFY(frame.AReport->isEnabled());
    }

    void closingAChildMinimizesItAndStoresItsPlacement()
    {
        auto settings = settingsWith({});
        auto program = start(*settings);
        QMdiSubWindow *tests = program->test()->frame();
        tests->setGeometry(30, 40, 420, 260);
        // close() returns false because the close is refused; the window is minimized and stays,
        // so there are still four.
        QVERIFY(!tests->close());
        QVERIFY(tests->isMinimized());
        QCOMPARE(program->expert().mdiArea()->subWindowList().size(), 4);
        const Placement stored = Placement::read(*settings, "FTest");
        // The geometry set just before closing is what was written under "FTest".
        QCOMPARE(stored.geometry, QRect(30, 40, 420, 260));
    }

    void placementAndColumnWidthsComeBack()
    {
        auto settings = settingsWith({});
        {
            auto program = start(*settings);
            program->tip()->frame()->setGeometry(40, 30, 520, 310);
            program->tip()->DBTip->setColumnWidth(program->dm().ADOTip()->fieldIndex("PTip"), 177);
            program->expert().close();
        }
        auto again = start(*settings);
        QCOMPARE(again->tip()->frame()->geometry(), QRect(40, 30, 520, 310));
        QCOMPARE(again->tip()->DBTip->columnWidth(again->dm().ADOTip()->fieldIndex("PTip")), 177);
    }

    void placementOffTheAreaIsBroughtBack_data()
    {
        QTest::addColumn<QRect>("stored");
        QTest::addColumn<QRect>("shown");
        const QRect area(0, 0, 800, 600);
        QTest::newRow("inside") << QRect(10, 20, 300, 200) << QRect(10, 20, 300, 200);
        // A window placed off the area is moved to its top-left corner with its size kept; one
        // larger than the area is cut to 800x600.
        QTest::newRow("far right") << QRect(5000, 20, 300, 200) << QRect(0, 0, 300, 200);
        QTest::newRow("above") << QRect(10, -500, 300, 200) << QRect(0, 0, 300, 200);
        QTest::newRow("larger than the area") << QRect(0, 0, 3000, 2000) << QRect(0, 0, 800, 600);
    }
    void placementOffTheAreaIsBroughtBack()
    {
        QFETCH(QRect, stored);
        QFETCH(QRect, shown);
        QCOMPARE(bringIntoView(stored, QRect(0, 0, 800, 600)), shown);
    }

    void refreshShowsWhatAnotherProgramAdded()
    {
        auto settings = settingsWith({});
        auto program = start(*settings);
        TDM &dm = program->dm();
        const int runs = dm.ADOMeasure()->rowCount();
        const int types = dm.ADOTip()->rowCount();

        // A second connection stands for another program writing to the same database.
        Database other(m_db->config());
        QString error;
        QVERIFY2(other.open(&error), qPrintable(error));
        const int tip = other.insert("TTip", {{"PTip", "Новый"}, {"PIdentificator", "N"}});
        const int test = other.insert("TTest", {{"PNameTable", "Сорт"}});
        // Points are stored in the order 3, 1, 2; the grid has to show them sorted.
        for (int n : {3, 1, 2})
            other.insert("TTestPoint", {{"PSecIndex", test}, {"PNumPoint", n}});
        other.insert("TMeasure", {{"PDate", QDateTime::currentDateTime()},
                                  {"PPointerTip", tip},
                                  {"PPointerTest", test}});
        // Nothing new appears until Refresh is used.
        QCOMPARE(dm.ADOMeasure()->rowCount(), runs);

        program->expert().ARefrech->trigger();
        QVERIFY(m_dialogs.shown.isEmpty());
        QCOMPARE(dm.ADOMeasure()->rowCount(), runs + 1);
        QCOMPARE(dm.ADOTip()->rowCount(), types + 1);
        dm.showPointsOf(test);
        QList<int> numbers;
        for (int r = 0; r < dm.ADOTestPoint()->rowCount(); ++r)
            numbers << dm.ADOTestPoint()->rowValues(r).value("PNumPoint").toInt();
        QCOMPARE(numbers, (QList<int>{1, 2, 3}));
    }

    void aRefusedRowShowsItsMessage()
    {
        auto settings = settingsWith({});
        auto program = start(*settings);
        archive::RuleTableModel *tests = program->dm().ADOTest();
        const int row = tests->rowCount();
        QVERIFY(tests->insertRow(row));
        // A new test row with no name is refused on post, and the message is shown.
        QVERIFY(!tests->post());
        QCOMPARE(m_dialogs.texts(), QStringList{"Необходимо ввести имя теста!"});
        // Cancel drops the refused row, so it is not left pending in the shared database.
        tests->cancel();
    }

    void helpOpensAtTheWindowsTopic()
    {
        auto settings = settingsWith({});
        auto program = start(*settings);
        HelpViewer *help = program->expert().helpViewer();
        // No help folder yet: a clear message, no empty window.
        QVERIFY(!help->showTopic(4));
        QCOMPARE(m_dialogs.shown.size(), 1);
        QVERIFY(m_dialogs.shown.first().text.startsWith("Не найден файл справки "));

        QDir(m_dir.path()).mkpath("help");
        for (const char *page : {"index.html", "types.html", "archive.html"}) {
            QFile f(m_dir.filePath(QStringLiteral("help/") + page));
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write("<html><body><h1>page</h1></body></html>");
        }
        QApplication::setActiveWindow(&program->expert());
        QVERIFY(QTest::qWaitForWindowActive(&program->expert()));
        program->expert().mdiArea()->setActiveSubWindow(program->tip()->frame());
        program->tip()->DBTip->setFocus();
        // F1 on the types grid opens the page for that window, types.html, while Contents opens
        // index.html.
        QTest::keyClick(program->tip()->DBTip, Qt::Key_F1);
        QTRY_VERIFY(help->isVisible());
        QCOMPARE(help->currentPage(), QString("types.html"));
        program->expert().AHelpContents->trigger();
        QCOMPARE(help->currentPage(), QString("index.html"));
        // The help folder is removed again, because m_dir is shared by every test function.
        QDir(m_dir.filePath("help")).removeRecursively();
    }

    void selectAllMarksEveryRowOfTheCurrentGrid()
    {
        auto settings = settingsWith({});
        auto program = start(*settings);
        TFExpert &frame = program->expert();
        // With no current grid, Select All does nothing and must not fail.
        frame.ASelectAll->trigger(); // no current grid: nothing happens
        frame.setCurrentGrid(program->tip()->DBTip);
        frame.ASelectAll->trigger();
        QVERIFY(program->tip()->DBTip->allRowsSelected());
        QCOMPARE(program->tip()->DBTip->rowsInScope().size(), program->dm().ADOTip()->rowCount());
    }

    void aMissingTableEndsTheStart()
    {
        // A separate scratch database, so dropping TResult leaves the shared one whole.
        test::ScratchDatabase scratch;
        auto db = scratch.createOpen();
        db->exec("DROP TABLE \"TResult\"");
        auto settings = settingsWith({});
        BaseProgram program(*db, *settings, m_dir.path());
        QString error;
        QVERIFY(!program.create(&error));
        QVERIFY2(error.startsWith("You have lost data due to "), qPrintable(error));
    }

    // Two grids of the program share the name "DBTest" (the runs of the
    // archive and the tests editor's list): each must still export and
    // print its own table.
    void everyGridStandsForItsOwnTable_data()
    {
        QTest::addColumn<QString>("grid");
        QTest::addColumn<QString>("printTitle");
        QTest::addColumn<QString>("previewTitle");
        QTest::addColumn<QString>("from"); // empty: nothing to export yet
        QTest::newRow("types") << "types"
                               << "Архив - Список счетчиков"
                               << "Типы счетчиков"
                               << "FROM \"TTip\"";
        QTest::newRow("tests") << "tests"
                               << "Архив - Список тестов"
                               << "Список тестов"
                               << "FROM \"TTest\"";
        QTest::newRow("points") << "points"
                                << "Архив - Параметры поверки"
                                << "Тесты - Параметры поверки"
                                << "FROM \"TTestPoint\"";
        QTest::newRow("runs") << "runs"
                              << "Архив - Список проведенных поверок"
                              << "Архив - Список проведенных поверок"
                              << "FROM \"TMeasure\" JOIN";
        QTest::newRow("seats") << "seats"
                               << "Архив - Результаты проведения поверок"
                               << "Архив - Результаты проведения поверок"
                               << "FROM \"TPositionCH\"";
        QTest::newRow("results") << "results"
                                 << "Архив - Результаты проведения поверок в точках"
                                 << "Архив - Результаты проведения поверок в точках"
                                 << "FROM \"TResult\"";
        // The query grid has no print titles and no table of its own to export, so only a reason
        // comes back.
        QTest::newRow("query results") << "query results"
                                       << ""
                                       << ""
                                       << "";
    }
    void everyGridStandsForItsOwnTable()
    {
        QFETCH(QString, grid);
        QFETCH(QString, printTitle);
        QFETCH(QString, previewTitle);
        QFETCH(QString, from);
        auto settings = settingsWith({});
        auto program = start(*settings);
        const QHash<QString, DataGrid *> grids = {
            {"types", program->tip()->DBTip},         {"tests", program->test()->DBTest},
            {"points", program->test()->DBTestPoint}, {"runs", program->archiv()->DBTest},
            {"seats", program->archiv()->DBPosition}, {"results", program->archiv()->DBResult},
            {"query results", program->sql()->DBSQL}};
        // The grid is looked up by the row's name instead of by its object name, since two grids
        // share "DBTest".
        const DataGrid &shown = *grids.value(grid);
        QCOMPARE(printTitleOf(shown, false), printTitle);
        QCOMPARE(printTitleOf(shown, true), previewTitle);
        QString why;
        const std::optional<GridTable> table = wholeTableOf(shown, &why);
        // A table is returned exactly when `from` is set; otherwise `why` must explain why.
        QCOMPARE(table.has_value(), !from.isEmpty());
        if (table)
            QVERIFY2(table->statement.contains(from), qPrintable(table->statement));
        else
            QVERIFY(!why.isEmpty());
    }
};

QTEST_MAIN(TstBaseProgram)
#include "tst_baseprogram.moc"
