/*
 * Tests the TFInitReport window's seat panel, its selection check and saving a run to the
 * database. Each test starts from a scratch database with one type, one test and one test point, a
 * TDM over it, a settings file in a temporary folder and the window. The window gets its run from
 * m_run through a provider lambda. Seats 1 and 3 are in use and seat 2 is not, which every test
 * relies on. Messages are recorded instead of shown.
 */
#include "database.h"
#include "dialogs.h"
#include "settingsstore.h"
#include "tdm.h"
#include "testdatabase.h"
#include "tfinitreport.h"

#include <QAction>
#include <QCheckBox>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QTest>

using namespace ostrev;
using namespace ostrev::test;

// Each test function gets its database, data module and window anew from init; m_dir and m_dialogs
// belong to the fixture object.
class TstTFInitReport : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void init();
    void cleanup();
    void seatPanelFollowsTheRunAndTheSettings();
    void selectionIsChecked_data();
    void selectionIsChecked();
    void runIsSavedOnce();
    void refusedSaveCanBeRepeated();

private:
    std::unique_ptr<ScratchDatabase> m_scratch;
    std::unique_ptr<Database> m_db;
    std::unique_ptr<TDM> m_dm;
    // Made once per fixture object; init opens a new SettingsStore on the same r.ini for each
    // test.
    QTemporaryDir m_dir;
    std::unique_ptr<SettingsStore> m_registry;
    std::unique_ptr<TFInitReport> m_window;
    RecordingDialogs m_dialogs;
    // Copied by the window's run provider at each call, so a later change to it is seen by the
    // next save.
    RunInputs m_run;
};

// The type and test rows exist before DataModuleCreate, so locateTip and locateTest can find them.
// The single point has limits of -1 to 1, and every seat's result of 0.1 falls inside them.
void TstTFInitReport::init()
{
    OSTREV_REQUIRE_BACKEND();
    m_scratch = std::make_unique<ScratchDatabase>();
    m_db = m_scratch->createOpen();
    const int tip = m_db->insert("TTip", {{"PTip", "T"}, {"PIdentificator", "I"}});
    const int test = m_db->insert("TTest", {{"PNameTable", "X"}});
    m_dm = std::make_unique<TDM>(*m_db);
    QVERIFY(m_dm->DataModuleCreate(nullptr));
    m_dm->ADOTestBuf.append({{"PNumPoint", 1}, {"PKM", 1.0}, {"PMeasureMax", 1.0}, {"PMeasureMin", -1.0}});
    m_registry = std::make_unique<SettingsStore>(m_dir.filePath("r.ini"));
    m_run = RunInputs{};
    m_run.mode = 2;
    m_run.seatUsed = {false, true, false, true};
    m_run.tipRow = m_dm->locateTip(tip);
    m_run.testRow = m_dm->locateTest(test);
    m_run.results = [](int, int) { return SeatPointValue{0.1L, 0.0L}; };
    m_window = std::make_unique<TFInitReport>(*m_dm, *m_registry, [this] { return m_run; });
    m_dialogs = RecordingDialogs();
    Dialogs::install(&m_dialogs);
}

// The dialog recorder is removed first. The window is destroyed before the data module it was
// built from, and the data module before its database.
void TstTFInitReport::cleanup()
{
    Dialogs::install(nullptr);
    m_window.reset();
    m_dm.reset();
    m_db.reset();
    m_scratch.reset();
}

// Seat 1 has no stored tick and comes up ticked; seat 3 was stored as false; seat 2 is unused and
// disabled. Select all changes enabled boxes only. reject stores "1" or "0" for each seat,
// including the unused one.
void TstTFInitReport::seatPanelFollowsTheRunAndTheSettings()
{
    m_registry->writeBool(keys::kReport, "CBname3", false);
    m_window->LoadSeatSelection();
    QVERIFY(m_window->CBnum[1]->isChecked()); // no value: ticked
    QVERIFY(!m_window->CBnum[2]->isEnabled());
    QVERIFY(!m_window->CBnum[2]->isChecked());
    QVERIFY(!m_window->ENUM[2]->isEnabled());
    QVERIFY(m_window->CBnum[3]->isEnabled());
    QVERIFY(!m_window->CBnum[3]->isChecked());
    m_window->ASelectAllExecute();
    QVERIFY(m_window->CBnum[3]->isChecked());
    QVERIFY(!m_window->CBnum[2]->isChecked()); // disabled boxes stay as they are
    m_window->ADeSelectAllExecute();
    QVERIFY(!m_window->CBnum[1]->isChecked());
    // Closing remembers the ticks; a seat not in use is remembered unticked.
    m_window->CBnum[1]->setChecked(true);
    m_window->reject();
    QCOMPARE(m_registry->readString(keys::kReport, "CBname1"), QString("1"));
    QCOMPARE(m_registry->readString(keys::kReport, "CBname2"), QString("0"));
    QCOMPARE(m_registry->readString(keys::kReport, "CBname3"), QString("0"));
}

// An empty message means the selection is accepted and nothing is shown.
void TstTFInitReport::selectionIsChecked_data()
{
    QTest::addColumn<bool>("tick1");
    QTest::addColumn<QString>("number1");
    QTest::addColumn<bool>("tick3");
    QTest::addColumn<QString>("number3");
    QTest::addColumn<QString>("message"); // empty: accepted
    QTest::newRow("nothing ticked") << false << "" << false << "" << QString::fromUtf16(u"Нет выбранных счетчиков.");
    QTest::newRow("number missing") << true << "A1" << true << ""
                                    << QString::fromUtf16(u"Необходимо ввести номера всех выбранных счетчиков.");
    QTest::newRow("unticked seat may be empty") << true << "A1" << false << "" << "";
    QTest::newRow("all given") << true << "A1" << true << "A3" << "";
}

// CheckSeatSelection returns true exactly when no message is expected and shows at most that one
// message.
void TstTFInitReport::selectionIsChecked()
{
    QFETCH(bool, tick1);
    QFETCH(QString, number1);
    QFETCH(bool, tick3);
    QFETCH(QString, number3);
    QFETCH(QString, message);
    m_window->LoadSeatSelection();
    m_window->CBnum[1]->setChecked(tick1);
    m_window->ENUM[1]->setText(number1);
    m_window->CBnum[3]->setChecked(tick3);
    m_window->ENUM[3]->setText(number3);
    QCOMPARE(m_window->CheckSeatSelection(), message.isEmpty());
    QCOMPARE(m_dialogs.texts(), message.isEmpty() ? QStringList() : QStringList{message});
}

// One save stores one TMeasure row and disables ADateInBase. A second trigger adds nothing, and
// only ResetAllResults enables saving again.
void TstTFInitReport::runIsSavedOnce()
{
    m_window->LoadSeatSelection();
    m_window->ENUM[1]->setText("N1");
    m_window->ENUM[3]->setText("N3");
    m_window->ADateInBase->trigger();
    QVERIFY(m_window->lastSavedRun() > 0);
    QVERIFY(!m_window->ADateInBase->isEnabled());
    m_window->ADateInBase->trigger(); // disabled: nothing happens
    QSqlQuery q = m_db->exec("SELECT COUNT(*) FROM \"TMeasure\"");
    q.next();
    QCOMPARE(q.value(0).toInt(), 1);
    m_window->ResetAllResults();
    QVERIFY(m_window->ADateInBase->isEnabled());
}

// Deleting the type makes the save fail. One message is shown, no TMeasure row is stored, and the
// action stays enabled for a retry.
void TstTFInitReport::refusedSaveCanBeRepeated()
{
    m_window->LoadSeatSelection();
    m_window->ENUM[1]->setText("N1");
    m_window->ENUM[3]->setText("N3");
    m_db->exec("DELETE FROM \"TTip\""); // the type vanished under us: the key no longer exists
    m_window->ADateInBase->trigger();
    QCOMPARE(m_dialogs.shown.size(), 1);
    QVERIFY(m_window->ADateInBase->isEnabled());
    QSqlQuery q = m_db->exec("SELECT COUNT(*) FROM \"TMeasure\"");
    q.next();
    QCOMPARE(q.value(0).toInt(), 0);
}

QTEST_MAIN(TstTFInitReport)
#include "tst_tfinitreport.moc"
