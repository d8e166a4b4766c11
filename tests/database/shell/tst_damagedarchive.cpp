// SPDX-License-Identifier: GPL-3.0-or-later
#include "archivefixture.h"
#include "archivetree.h"
#include "baseapplication.h"
#include "baseprogram.h"
#include "damagedpage.h"
#include "datagrid.h"
#include "dialogs.h"
#include "reportsdialog.h"
#include "settingsstore.h"
#include "testdatabase.h"
#include "tfarchiv.h"
#include "tfexpert.h"

#include <QtTest>

using namespace ostrev;
using namespace ostrev::base;

namespace
{

// Throws from inside the event loop, as a view's timer did.
class Thrower : public QObject
{
  public:
    std::function<void()> raise;
    bool event(QEvent *e) override
    {
        if (e->type() == QEvent::User)
            raise();
        return QObject::event(e);
    }
};

} // namespace

// The database program over an archive with a damaged page: it starts (or
// ends with a message), opens every window, and says what is wrong instead
// of aborting.
class TstDamagedArchive : public QObject
{
    Q_OBJECT
    RecordingDialogs m_dialogs;
    QTemporaryDir m_dir;

    bool damageShown() const
    {
        for (const QString &text : m_dialogs.texts())
            if (text.contains("the archive is damaged") && text.contains("PRAGMA integrity_check"))
                return true;
        return false;
    }

  private Q_SLOTS:
    void initTestCase() { Dialogs::install(&m_dialogs); }
    void cleanupTestCase() { Dialogs::install(nullptr); }
    void init() { m_dialogs.shown.clear(); }

    void aDamagedTableIsShownNotFatal_data()
    {
        QTest::addColumn<QString>("table");
        QTest::addColumn<bool>("reportsTreeFails");
        QTest::newRow("runs") << "TMeasure" << true;
        QTest::newRow("results") << "TResult" << false;
    }
    void aDamagedTableIsShownNotFatal()
    {
        if (test::backendUnderTest() != schema::Backend::SQLite)
            QSKIP("pages of a file are SQLite's");
        QFETCH(QString, table);
        QFETCH(bool, reportsTreeFails);
        test::ScratchDatabase scratch;
        {
            std::unique_ptr<Database> db = scratch.createOpen(true);
            test::ArchiveFixture fixture(*db);
            db->exec("PRAGMA wal_checkpoint(TRUNCATE)");
        }
        QVERIFY(test::zeroPage(scratch.config().sqliteFile, table, test::TreePage::Root));

        Database db(scratch.config());
        QString error;
        QVERIFY2(db.open(&error), qPrintable(error));
        SettingsStore settings(m_dir.filePath(table + ".ini"));
        BaseProgram program(db, settings, m_dir.path());
        QVERIFY2(program.create(&error), qPrintable(error));
        program.expert().show();
        // The archive window read the runs, the first run's seats and the
        // first seat's results as it started; failures come through the
        // event loop once the frame is up.
        QCoreApplication::processEvents();
        QCOMPARE(m_dialogs.shown.size(), 1);
        QVERIFY(damageShown());

        // The reports window reads the runs again as it opens.
        m_dialogs.shown.clear();
        TFInitReport *reports = program.reports();
        reports->show();
        QCoreApplication::processEvents();
        QCOMPARE(m_dialogs.shown.size(), reportsTreeFails ? 1 : 0);
        QCOMPARE(damageShown(), reportsTreeFails);
        QCOMPARE(reports->tree().rowCount() > 0, !reportsTreeFails);
        reports->hide();
    }

    void aFailureReachingTheEventLoopIsShown_data()
    {
        QTest::addColumn<bool>("database");
        QTest::newRow("database error") << true;
        QTest::newRow("other exception") << false;
    }
    void aFailureReachingTheEventLoopIsShown()
    {
        QFETCH(bool, database);
        Thrower thrower;
        thrower.raise = [database] {
            if (database)
                throw DatabaseError("disk I/O error");
            throw std::runtime_error("disk I/O error");
        };
        QCoreApplication::postEvent(&thrower, new QEvent(QEvent::User));
        QCoreApplication::processEvents();
        QCOMPARE(m_dialogs.texts(), QStringList{"disk I/O error"});
        QCOMPARE(m_dialogs.shown.first().icon, Dialogs::Icon::Error);
    }
};

int main(int argc, char *argv[])
{
    BaseApplication app(argc, argv);
    TstDamagedArchive test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_damagedarchive.moc"
