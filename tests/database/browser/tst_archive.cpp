// SPDX-License-Identifier: GPL-3.0-or-later
#include "archivedelegates.h"
#include "archivefixture.h"
#include "basedm.h"
#include "datagrid.h"
#include "dialogs.h"
#include "errorhighlight.h"
#include "experthost.h"
#include "navigatorbar.h"
#include "settingsstore.h"
#include "testdatabase.h"
#include "tfarchiv.h"

#include <QtTest>

using namespace ostrev;
using namespace ostrev::base;

namespace
{

// The frame as far as the archive window needs one: it records the errors
// it is asked to show.
struct FakeHost : ExpertHost {
    QStringList errors;
    void setCurrentGrid(DataGrid *) override {}
    DataGrid *currentGrid() const override { return nullptr; }
    void setQueryAndReportEnabled(bool, bool) override {}
    void showGridPopup(DataGrid *, const QPoint &) override {}
    void showHelp(int) override {}
    void showError(const QString &text) override { errors << text; }
};

} // namespace

// The archive window over a small archive: the error highlight and deleting
// runs, seats and results.
class TstArchive : public QObject
{
    Q_OBJECT
    QTemporaryDir m_dir;
    RecordingDialogs m_dialogs;

    struct Window {
        test::ScratchDatabase scratch;
        std::unique_ptr<Database> db;
        std::unique_ptr<test::ArchiveFixture> fixture;
        FakeHost host;
        std::unique_ptr<SettingsStore> settings;
        std::unique_ptr<TDM> dm;
        std::unique_ptr<TFArchiv> window;
    };
    std::unique_ptr<Window> open()
    {
        auto w = std::make_unique<Window>();
        w->db = w->scratch.createOpen();
        w->fixture = std::make_unique<test::ArchiveFixture>(*w->db);
        w->settings = std::make_unique<SettingsStore>(m_dir.filePath("settings.ini"));
        w->dm = std::make_unique<TDM>(*w->db);
        QString error;
        if (!w->dm->DataModuleCreate(&error))
            qWarning() << error;
        w->window = std::make_unique<TFArchiv>(*w->dm, w->host, *w->settings);
        w->window->resize(900, 700);
        w->window->show();
        return w;
    }

    static DataGrid *grid(TFArchiv &window, const QString &name)
    {
        return name == "runs"    ? window.DBTest
               : name == "seats" ? window.DBPosition
                                 : window.DBResult;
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
        m_dialogs.shown.clear();
        m_dialogs.answer = true;
        m_dialogs.typed = QStringLiteral("повторная поверка");
    }

    // Journal entries of deleted rows and how many carry this reason.
    static QPair<int, int> deleteEntries(Database &db, const QString &reason)
    {
        QSqlQuery q = db.exec("SELECT count(*), count(CASE WHEN \"PReason\" = ? THEN 1 END) "
                              "FROM \"TJournal\" WHERE \"PAction\" = 'DELETE'",
                              {reason});
        q.next();
        return {q.value(0).toInt(), q.value(1).toInt()};
    }

    void anErrorBeyondTheUpperLimitIsMarked_data()
    {
        QTest::addColumn<QVariant>("measure");
        QTest::addColumn<QVariant>("max");
        QTest::addColumn<bool>("marked");
        QTest::newRow("1.2 against 1.0") << QVariant(1.2) << QVariant(1.0) << true;
        QTest::newRow("-1.2 against 1.0") << QVariant(-1.2) << QVariant(1.0) << true;
        QTest::newRow("exactly the limit") << QVariant(1.0) << QVariant(1.0) << false;
        QTest::newRow("-0.8 against 0.5: the lower limit takes no part")
            << QVariant(-0.8) << QVariant(0.5) << true;
        QTest::newRow("within") << QVariant(0.3) << QVariant(0.5) << false;
        QTest::newRow("a negative limit counts by its size")
            << QVariant(0.9) << QVariant(-1.0) << false;
        QTest::newRow("no limit stored: zero") << QVariant(0.1) << QVariant() << true;
        QTest::newRow("no error stored: zero") << QVariant() << QVariant(1.0) << false;
    }
    void anErrorBeyondTheUpperLimitIsMarked()
    {
        QFETCH(QVariant, measure);
        QFETCH(QVariant, max);
        QFETCH(bool, marked);
        QCOMPARE(archive::errorBeyondLimit(measure, max), marked);
    }

    void theResultsGridPaintsTheMarkedCellPink()
    {
        auto w = open();
        TFArchiv &window = *w->window;
        // The second seat of the first run holds 0.5 and 1.3 (limit 1.0).
        window.DBTest->moveToRow(0);
        window.DBPosition->moveToRow(1);
        QCOMPARE(w->dm->currentSeatKey(), w->fixture->seats[1]);
        QCOMPARE(window.DBResult->model()->rowCount(), 2);
        const int column = w->dm->ADOResult()->fieldIndex("PMeasure");
        const QImage image = window.DBResult->viewport()->grab().toImage();
        auto cornerOf = [&](int row) {
            const QRect cell = window.DBResult->visualRect(w->dm->ADOResult()->index(row, column));
            return image.pixelColor(cell.topLeft() + QPoint(2, 2));
        };
        QCOMPARE(cornerOf(1), ErrorCellDelegate::highlight());
        QVERIFY(cornerOf(0) != ErrorCellDelegate::highlight());
    }

    void deletingEveryRowOfAGridLeavesNoOrphans_data()
    {
        QTest::addColumn<QString>("gridName");
        QTest::addColumn<int>("runs");
        QTest::addColumn<int>("seats");
        QTest::addColumn<int>("results");
        QTest::addColumn<int>("entries");
        // The first run is current: two seats, four results; its first seat
        // has two results. The journal has an entry for every row deleted,
        // those the database's links take along included.
        QTest::newRow("all runs") << "runs" << 0 << 0 << 0 << 5 + 6 + 9;
        QTest::newRow("the seats of the first run") << "seats" << 5 << 4 << 5 << 2 + 4;
        QTest::newRow("the results of the first seat") << "results" << 5 << 6 << 7 << 2;
    }
    void deletingEveryRowOfAGridLeavesNoOrphans()
    {
        QFETCH(QString, gridName);
        QFETCH(int, runs);
        QFETCH(int, seats);
        QFETCH(int, results);
        QFETCH(int, entries);
        auto w = open();
        DataGrid *target = grid(*w->window, gridName);
        w->window->DBTest->moveToRow(0);
        target->setFocus();
        target->selectAllRows();
        QVERIFY(target->allRowsSelected());
        w->window->ToolBar->setGrid(target);
        w->window->ToolBar->action(NavigatorBar::Delete)->trigger();

        QCOMPARE(m_dialogs.shown.size(), 2);
        QCOMPARE(m_dialogs.shown.first().caption, QString("Удаление данных"));
        QCOMPARE(m_dialogs.shown.first().text, QString("Удалить все выделенные записи ?"));
        QCOMPARE(m_dialogs.shown.last().text, kDeleteReasonPrompt);
        QVERIFY(w->host.errors.isEmpty());
        Database &db = *w->db;
        QCOMPARE(deleteEntries(db, m_dialogs.typed), qMakePair(entries, entries));
        QCOMPARE(test::ArchiveFixture::count(db, "TMeasure"), runs);
        QCOMPARE(test::ArchiveFixture::count(db, "TPositionCH"), seats);
        QCOMPARE(test::ArchiveFixture::count(db, "TResult"), results);
        QCOMPARE(test::ArchiveFixture::orphans(db), 0);
        QCOMPARE(target->model()->rowCount(), 0);
    }

    void deletingSelectedRunsTakesTheirSeatsAndResults()
    {
        auto w = open();
        DataGrid *runs = w->window->DBTest;
        runs->setFocus();
        // Runs 1 and 3 (in key order the first and the third row).
        runs->selectionModel()->select(runs->model()->index(0, 0),
                                       QItemSelectionModel::Select | QItemSelectionModel::Rows);
        runs->selectionModel()->select(runs->model()->index(2, 0),
                                       QItemSelectionModel::Select | QItemSelectionModel::Rows);
        w->window->DataSetDelete1Execute(runs);
        Database &db = *w->db;
        QCOMPARE(test::ArchiveFixture::count(db, "TMeasure"), 3);
        QCOMPARE(test::ArchiveFixture::count(db, "TPositionCH"), 3);
        QCOMPARE(test::ArchiveFixture::count(db, "TResult"), 4);
        QCOMPARE(test::ArchiveFixture::orphans(db), 0);
        QCOMPARE(runs->model()->rowCount(), 3);
        QVERIFY(runs->selectionModel()->selectedRows().size() <= 1);
    }

    void anAnsweredNoOrAnotherGridDeletesNothing()
    {
        auto w = open();
        m_dialogs.answer = false;
        w->window->DBTest->setFocus();
        w->window->DataSetDelete1Execute(w->window->DBTest);
        QCOMPARE(test::ArchiveFixture::count(*w->db, "TMeasure"), 5);
        // Yes to the question, then no reason given ("Cancel").
        m_dialogs.answer = true;
        m_dialogs.typed.clear();
        w->window->DataSetDelete1Execute(w->window->DBTest);
        QCOMPARE(m_dialogs.shown.size(), 3);
        QCOMPARE(test::ArchiveFixture::count(*w->db, "TMeasure"), 5);
        QCOMPARE(deleteEntries(*w->db, {}).first, 0);
        m_dialogs.shown.clear();
        // The command follows the grid that has the focus, not the one asked.
        w->window->DataSetDelete1Execute(w->window->DBResult);
        QVERIFY(m_dialogs.shown.isEmpty());
        QCOMPARE(test::ArchiveFixture::count(*w->db, "TResult"), 9);
    }

    void aRefusedDeleteSaysWhyAndKeepsEveryRow()
    {
        auto w = open();
        Database &db = *w->db;
        if (db.backend() == schema::Backend::SQLite) {
            db.exec("CREATE TRIGGER keep BEFORE DELETE ON \"TResult\" BEGIN "
                    "SELECT RAISE(ABORT, 'results are kept'); END");
        } else {
            db.exec("CREATE FUNCTION keep() RETURNS trigger AS $$ BEGIN "
                    "RAISE EXCEPTION 'results are kept'; END $$ LANGUAGE plpgsql");
            db.exec("CREATE TRIGGER keep BEFORE DELETE ON \"TResult\" FOR EACH ROW "
                    "EXECUTE FUNCTION keep()");
        }
        DataGrid *runs = w->window->DBTest;
        runs->setFocus();
        runs->selectAllRows();
        w->window->DataSetDelete1Execute(runs);
        QCOMPARE(w->host.errors.size(), 1);
        QVERIFY2(w->host.errors.first().contains("results are kept"),
                 qPrintable(w->host.errors.first()));
        // One command, one transaction: not a single run went.
        QCOMPARE(test::ArchiveFixture::count(db, "TMeasure"), 5);
        QCOMPARE(test::ArchiveFixture::count(db, "TResult"), 9);
        QCOMPARE(runs->model()->rowCount(), 5);
    }

    void movingToAnotherRunShowsItsSeatsAndTheFirstSeatsResults()
    {
        auto w = open();
        TFArchiv &window = *w->window;
        window.DBTest->moveToRow(1);
        QCOMPARE(w->dm->currentRunKey(), w->fixture->runs[1]);
        QCOMPARE(window.DBPosition->model()->rowCount(), 1);
        QCOMPARE(w->dm->currentSeatKey(), w->fixture->seats[2]);
        QCOMPARE(window.DBResult->model()->rowCount(), 2);
        const QModelIndex total =
            w->dm->ADOPosition()->index(0, w->dm->ADOPosition()->fieldIndex("PTotal"));
        auto *pick = qobject_cast<QStyledItemDelegate *>(
            window.DBPosition->itemDelegateForColumn(total.column()));
        QVERIFY(pick);
        QCOMPARE(pick->displayText(total.data(), QLocale()), QString("годен"));
    }
};

QTEST_MAIN(TstArchive)
#include "tst_archive.moc"
