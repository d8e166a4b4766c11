// SPDX-License-Identifier: GPL-3.0-or-later
#include "basedm.h"
#include "baseprogram.h"
#include "datagrid.h"
#include "dialogs.h"
#include "navigatorbar.h"
#include "pointclipboard.h"
#include "settingsstore.h"
#include "testdatabase.h"
#include "testeditor.h"
#include "tfexpert.h"
#include "tftip.h"

#include <QMdiArea>
#include <QMdiSubWindow>
#include <QtTest>

using namespace ostrev;
using namespace ostrev::base;

// The meter types and test programs editors over a fresh archive for each
// test function: a few types and tests, some of them used by stored runs.
class TstEditors : public QObject
{
    Q_OBJECT
    QTemporaryDir m_dir;
    RecordingDialogs m_dialogs;
    std::unique_ptr<test::ScratchDatabase> m_scratch;
    std::unique_ptr<Database> m_db;
    std::unique_ptr<SettingsStore> m_settings;
    std::unique_ptr<BaseProgram> m_program;
    QList<int> m_tips;
    QList<int> m_tests;

    int addTip(const QString &name, const QString &ident)
    {
        return m_db->insert("TTip", {{"PTip", name},
                                     {"PIdentificator", ident},
                                     {"PMaker", "Завод"},
                                     {"PClassT", 1.0},
                                     {"PUnom", 230.0},
                                     {"PInom", 5.0},
                                     {"PReductRate", 1600.0},
                                     {"PIdentReductRate", 1},
                                     {"PPhase", 3},
                                     {"PEnergy", 1},
                                     {"PImax", 60.0}});
    }
    void addRun(int tip, int test)
    {
        m_db->insert("TMeasure", {{"PDate", QDateTime(QDate(2026, 3, 1), QTime(10, 0))},
                                  {"PPointerTip", tip},
                                  {"PPointerTest", test}});
    }
    QList<int> pointNumbers(int test)
    {
        QSqlQuery q = m_db->exec("SELECT \"PNumPoint\" FROM \"TTestPoint\" WHERE \"PSecIndex\" = ? "
                                 "ORDER BY \"PNumPoint\"",
                                 {test});
        QList<int> numbers;
        while (q.next())
            numbers << q.value(0).toInt();
        return numbers;
    }
    QStringList column(QAbstractItemModel *model, int column)
    {
        QStringList values;
        for (int r = 0; r < model->rowCount(); ++r)
            values << model->index(r, column).data().toString();
        return values;
    }

  private Q_SLOTS:
    void initTestCase()
    {
        OSTREV_REQUIRE_BACKEND();
        Dialogs::install(&m_dialogs);
    }
    void cleanupTestCase() { Dialogs::install(nullptr); }

    void init()
    {
        m_program.reset();
        m_db.reset();
        m_scratch = std::make_unique<test::ScratchDatabase>();
        m_db = m_scratch->createOpen();
        m_tips = {addTip("Б-тип", "Я1"), addTip("А-тип", "Ю2"), addTip("В-тип", "Э3")};
        m_tests.clear();
        for (const char *name : {"Тест A", "Тест B", "Тест C"})
            m_tests << m_db->insert("TTest", {{"PNameTable", name}});
        int n = 0;
        for (double percent : {5.0, 100.0, 7.5})
            m_db->insert("TTestPoint", {{"PSecIndex", m_tests[0]},
                                        {"PNumPoint", ++n},
                                        {"PPersentU", 100},
                                        {"PPersentI", percent},
                                        {"PPhaseUA", true},
                                        {"PPhaseIB", true},
                                        {"PKM", 0.5},
                                        {"PLC", 2},
                                        {"PFrequency", 50},
                                        {"PTimeS", 10},
                                        {"PMeasureMax", 1.0},
                                        {"PMeasureMin", -1.0},
                                        {"PCountMeasure", 5}});
        m_db->insert("TTestPoint", {{"PSecIndex", m_tests[1]}, {"PNumPoint", 7}, {"PKM", 1.0}});
        addRun(m_tips[0], m_tests[0]);
        addRun(m_tips[2], m_tests[2]);
        m_settings = std::make_unique<SettingsStore>(m_dir.filePath("editors.ini"));
        m_program = std::make_unique<BaseProgram>(*m_db, *m_settings, m_dir.path());
        QString error;
        QVERIFY2(m_program->create(&error), qPrintable(error));
        m_program->expert().show();
        QApplication::setActiveWindow(&m_program->expert());
        QVERIFY(QTest::qWaitForWindowActive(&m_program->expert()));
        m_dialogs.shown.clear();
    }
    void cleanup() { m_program.reset(); }

    void sortMarkers_data()
    {
        QTest::addColumn<QString>("field");
        QTest::addColumn<QStringList>("afterFirstClick");
        QTest::addColumn<QStringList>("afterSecondClick");
        QTest::newRow("type name starts ascending")
            << "PTip" << QStringList{"В-тип", "Б-тип", "А-тип"}
            << QStringList{"А-тип", "Б-тип", "В-тип"};
        QTest::newRow("designation starts unsorted")
            << "PIdentificator" << QStringList{"Э3", "Ю2", "Я1"} << QStringList{"Я1", "Ю2", "Э3"};
    }
    void sortMarkers()
    {
        QFETCH(QString, field);
        QFETCH(QStringList, afterFirstClick);
        QFETCH(QStringList, afterSecondClick);
        DataGrid *grid = m_program->tip()->DBTip;
        const int c = m_program->dm().ADOTip()->fieldIndex(field);
        Q_EMIT grid->sortHeader()->sectionClicked(c);
        QCOMPARE(column(grid->model(), c), afterFirstClick);
        Q_EMIT grid->sortHeader()->sectionClicked(c);
        QCOMPARE(column(grid->model(), c), afterSecondClick);
    }

    void deleteAllTypesKeepsThoseInUse()
    {
        TFTip *window = m_program->tip();
        m_program->expert().mdiArea()->setActiveSubWindow(window->frame());
        window->DBTip->setFocus();
        window->DBTip->selectAllRows();
        window->DataSetDelete1Execute();
        QCOMPARE(m_dialogs.shown.size(), 3); // the question, then one per type in use
        QCOMPARE(m_dialogs.shown[1].text,
                 QString("Данные типа счетчика используются в "
                         "архиве.Даный тип счетчика не может быть удален."));
        QSqlQuery q = m_db->exec("SELECT \"PIndex\" FROM \"TTip\" ORDER BY \"PIndex\"");
        QList<int> left;
        while (q.next())
            left << q.value(0).toInt();
        QCOMPARE(left, (QList<int>{m_tips[0], m_tips[2]}));
        QCOMPARE(window->DBTip->model()->rowCount(), 2);
    }

    void deleteSelectedTestsAndPoints()
    {
        TFTest *window = m_program->test();
        m_program->expert().mdiArea()->setActiveSubWindow(window->frame());
        window->DBTest->setFocus();
        window->DBTest->clearSelection();
        window->DBTest->selectionModel()->select(window->DBTest->model()->index(2, 0),
                                                 QItemSelectionModel::Select |
                                                     QItemSelectionModel::Rows);
        window->DBTest->selectionModel()->select(window->DBTest->model()->index(1, 0),
                                                 QItemSelectionModel::Select |
                                                     QItemSelectionModel::Rows);
        window->DataSetDelete1Execute();
        QCOMPARE(m_dialogs.texts().mid(1),
                 QStringList{"Данные теста используются в архиве.Тест не может быть удален."});
        QCOMPARE(pointNumbers(m_tests[1]), QList<int>{}); // its points went with it
        QCOMPARE(m_program->dm().ADOTest()->rowCount(), 2);

        // Points: the confirmation alone guards them.
        m_dialogs.shown.clear();
        window->DBTest->moveToRow(0);
        window->DBTestPoint->setFocus();
        window->DBTestPoint->moveToRow(1);
        window->DataSetDelete1Execute();
        QCOMPARE(m_dialogs.shown.size(), 1);
        QCOMPARE(pointNumbers(m_tests[0]), (QList<int>{1, 3}));
    }

    void copyTwoPointsAndPasteThemTwice()
    {
        TFTest *window = m_program->test();
        TDM &dm = m_program->dm();
        m_program->expert().mdiArea()->setActiveSubWindow(window->frame());
        window->DBTest->moveToRow(0);
        window->DBTestPoint->setFocus();
        QVERIFY(window->Acopy->isEnabled());
        window->DBTestPoint->clearSelection();
        for (int row : {2, 0})
            window->DBTestPoint->selectionModel()->select(dm.ADOTestPoint()->index(row, 0),
                                                          QItemSelectionModel::Select |
                                                              QItemSelectionModel::Rows);
        window->AcopyExecute();
        QCOMPARE(dm.RxCopy.size(), 2);
        QCOMPARE(dm.RxCopy[0].value("PPersentI").toDouble(), 5.0); // the grid's order

        window->DBTest->setFocus();
        window->DBTest->moveToRow(1);
        QCOMPARE(dm.currentTestKey(), m_tests[1]);
        window->DBTestPoint->setFocus();
        window->APasteExecute();
        window->APasteExecute();
        QCOMPARE(pointNumbers(m_tests[1]), (QList<int>{7, 8, 9, 10, 11}));
        QSqlQuery q = m_db->exec(
            "SELECT \"PPersentI\", \"PPhaseUA\", \"PPhaseUB\", \"PPhaseIB\", \"PKM\", \"PLC\", "
            "\"PFrequency\", \"PTimeS\", \"PMeasureMax\", \"PMeasureMin\", \"PCountMeasure\" "
            "FROM \"TTestPoint\" WHERE \"PSecIndex\" = ? AND \"PNumPoint\" = 8",
            {m_tests[1]});
        QVERIFY(q.next());
        QCOMPARE(q.value(0).toDouble(), 5.0);
        QCOMPARE(q.value(1).toBool(), true);
        QCOMPARE(q.value(2).toBool(), false);
        QCOMPARE(q.value(3).toBool(), true);
        QCOMPARE(q.value(4).toDouble(), 0.5);
        QCOMPARE(q.value(5).toInt(), 2);
        QCOMPARE(q.value(6).toInt(), 50);
        QCOMPARE(q.value(7).toInt(), 10);
        QCOMPARE(q.value(8).toDouble(), 1.0);
        QCOMPARE(q.value(9).toDouble(), -1.0);
        QCOMPARE(q.value(10).toInt(), 5);
        QCOMPARE(window->DBTestPoint->model()->rowCount(), 5);

        // A test without points numbers the copies from 1.
        const archive::PasteResult empty = archive::pastePoints(*m_db, m_tests[2], dm.RxCopy);
        QVERIFY(empty.stoppedBy.accepted);
        QCOMPARE(pointNumbers(m_tests[2]), (QList<int>{1, 2}));
    }

    void copyWithoutSelectionEmptiesTheBuffer()
    {
        TFTest *window = m_program->test();
        TDM &dm = m_program->dm();
        dm.RxCopy << archive::PointCopy{{"PPersentU", 1}};
        m_program->expert().mdiArea()->setActiveSubWindow(window->frame());
        window->DBTestPoint->setFocus();
        window->DBTestPoint->moveToRow(0);
        window->DBTestPoint->clearSelection();
        window->AcopyExecute();
        QVERIFY(dm.RxCopy.isEmpty());
        TFExpert &frame = m_program->expert();
        frame.preparePopup();
        QVERIFY(frame.popupPaste()->isVisible());
        QVERIFY(!frame.popupPaste()->isEnabled());
        window->DBTest->setFocus();
        frame.preparePopup();
        QVERIFY(!frame.popupCopy()->isVisible());
        // The editor's own shortcuts stay usable whatever the menu showed.
        window->DBTestPoint->setFocus();
        QVERIFY(window->APaste->isEnabled());
    }

    void leavingThePointsGridStoresTheEditedPoint()
    {
        TFTest *window = m_program->test();
        archive::RuleTableModel *points = m_program->dm().ADOTestPoint();
        m_program->expert().mdiArea()->setActiveSubWindow(window->frame());
        window->DBTest->moveToRow(0);
        window->DBTestPoint->setFocus();
        window->DBTestPoint->moveToRow(0);
        points->setData(points->index(0, points->fieldIndex("PPersentU")), 150);
        window->DBTest->setFocus();
        QSqlQuery q = m_db->exec("SELECT \"PPersentU\" FROM \"TTestPoint\" WHERE \"PSecIndex\" = ? "
                                 "AND \"PNumPoint\" = 1",
                                 {m_tests[0]});
        QVERIFY(q.next());
        QCOMPARE(q.value(0).toInt(), 120);
    }

    void refreshKeepsTheCurrentTestAndItsPoints()
    {
        TFTest *window = m_program->test();
        window->DBTest->moveToRow(1);
        QCOMPARE(m_program->dm().currentTestKey(), m_tests[1]);
        m_program->expert().ARefrech->trigger();
        QCOMPARE(window->DBTest->currentRow(), 1);
        QCOMPARE(m_program->dm().currentTestKey(), m_tests[1]);
        QCOMPARE(window->DBTestPoint->model()->rowCount(), 1);
    }

    void anAddedRowLeftUntypedIsNotStored()
    {
        TFTest *window = m_program->test();
        m_program->expert().mdiArea()->setActiveSubWindow(window->frame());
        window->DBTest->moveToRow(0);
        window->DBTestPoint->setFocus();
        window->ToolBar->setGrid(window->DBTestPoint);
        window->ToolBar->insert();
        QCOMPARE(window->DBTestPoint->model()->rowCount(), 4);
        window->DBTestPoint->moveToRow(0);
        QCOMPARE(window->DBTestPoint->model()->rowCount(), 3);
        window->ToolBar->insert();
        window->DBTest->setFocus(); // leaving the grid drops it too
        QCOMPARE(window->DBTestPoint->model()->rowCount(), 3);
        QCOMPARE(pointNumbers(m_tests[0]), (QList<int>{1, 2, 3}));
        QVERIFY(m_dialogs.shown.isEmpty());
    }

    void aClickOnTheToolbarStripDropsTheSelection()
    {
        TFTip *window = m_program->tip();
        window->DBTip->selectAllRows();
        QVERIFY(window->DBTip->allRowsSelected());
        QTest::mouseClick(window->toolStrip(), Qt::LeftButton, {}, QPoint(5, 5));
        QVERIFY(window->DBTip->selectedRowsInOrder().isEmpty());
    }

    void aTypeDeletedMeanwhileKeepsWhatWasTyped()
    {
        archive::RuleTableModel *tips = m_program->dm().ADOTip();
        int row = -1;
        for (int r = 0; r < tips->rowCount(); ++r)
            if (tips->rowValues(r).value("PIndex").toInt() == m_tips[1])
                row = r;
        QVERIFY(row >= 0);
        tips->setData(tips->index(row, tips->fieldIndex("PMaker")), "Новый завод");
        archive::deleteTipUnlessUsed(*m_db, m_tips[1]); // as another program would
        QVERIFY(!tips->post());
        QCOMPARE(m_dialogs.texts(), QStringList{archive::kRowGone});
        QCOMPARE(tips->rowValues(row).value("PMaker").toString(), QString("Новый завод"));
    }
};

QTEST_MAIN(TstEditors)
#include "tst_editors.moc"
