// SPDX-License-Identifier: GPL-3.0-or-later
#include "clock.h"
#include "database.h"
#include "dialogs.h"
#include "fakeport.h"
#include "settingsstore.h"
#include "standhost.h"
#include "standlink.h"
#include "standreactions.h"
#include "tdm.h"
#include "testdatabase.h"
#include "testruncontroller.h"
#include "testrunwindow.h"
#include "tfmain.h"
#include "typelookup.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QTemporaryDir>
#include <QTest>

using namespace ostrev;
using namespace ostrev::test;

namespace
{

// A port whose devices are free or missing as the test says.
struct FakePortControl : PortControl {
    // The chosen number, changed only by setComNo.
    int comNo = 0;
    int openNo = 0; // the number that is open, 0 for none
    // Only these numbers open; any other stays closed, as a device that is missing.
    QList<int> available{1, 2};
    int statusRequests = 0;
    QStringList calls;
    // Choosing another number closes an open port and logs "close"; choosing the same number, as
    // Mcom1Click does with COM 1 open, leaves it open and logs nothing.
    void setComNo(int n) override
    {
        if (n != comNo && openNo != 0) {
            openNo = 0;
            calls << "close";
        }
        comNo = n;
    }
    void purge() override {}
    bool isOpen() const override { return openNo != 0; }
    // Each attempt is logged as "open N". A number outside available leaves openNo as it was,
    // which is 0 after setComNo closed the port.
    void open() override
    {
        calls << QString("open %1").arg(comNo);
        if (available.contains(comNo))
            openNo = comNo;
    }
    // Counts requests only; nothing answers them.
    void sendStatusRequest() override { ++statusRequests; }
};

// Shortens the Russian captions compared below.
QString u16(const char16_t *s)
{
    return QString::fromUtf16(s);
}

} // namespace

class TstTFMain : public QObject
{
    Q_OBJECT
  private Q_SLOTS:
    void init();
    void cleanup();
    void startUpReadsTheSettings_data();
    void startUpReadsTheSettings();
    void portChoice();
    void unavailablePortIsReported();
    void runModesNeedSeatAndType();
    void manualModeTakesTheTypesRatings();
    void refreshOnlyWithoutRunWindow();
    void refreshKeepsOrClearsTheChoice();
    void warmupCurrentColour_data();
    void warmupCurrentColour();
    void typeCannotBeClearedByKeys();
    void choicesAreRemembered();
    void closedTypeBoxShowsTheDesignation();

  private:
    std::unique_ptr<TFMain> makeWindow();

    // Built afresh by init for each test function and released by cleanup in reverse order.
    std::unique_ptr<ScratchDatabase> m_scratch;
    std::unique_ptr<Database> m_db;
    std::unique_ptr<TDM> m_dm;
    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<SettingsStore> m_registry;
    FakePortControl m_port;
    // The link and the test run behind the main window.
    struct Stack {
        VirtualClock clock;
        test::FakePort serial{&clock};
        std::unique_ptr<StandHost> host;
        std::unique_ptr<StandLink> link;
        std::unique_ptr<StandReactions> reactions;
        std::unique_ptr<TestRunController> controller;
        std::unique_ptr<TFTest> window;
    };
    std::unique_ptr<Stack> m_stack;
    RecordingDialogs m_dialogs;
    // Row keys of the two types and the test inserted by init, used to find their rows in the
    // lists.
    int m_tipA = 0, m_tipB = 0, m_test1 = 0;
};

// Type B has Imax 10 A and type A has Imax 0. All rows are inserted before DataModuleCreate, so
// the data module sees them without reconnecting.
void TstTFMain::init()
{
    OSTREV_REQUIRE_BACKEND();
    m_scratch = std::make_unique<ScratchDatabase>();
    m_db = m_scratch->createOpen();
    m_tipB = m_db->insert("TTip", {{"PTip", "B"},
                                   {"PIdentificator", "b"},
                                   {"PUnom", 57.7},
                                   {"PInom", 5.0},
                                   {"PImax", 10.0},
                                   {"PPhase", 3},
                                   {"PEnergy", 1},
                                   {"PIdentReductRate", 1},
                                   {"PReductRate", 5000.0}});
    m_tipA = m_db->insert(
        "TTip",
        {{"PTip", "A"}, {"PIdentificator", "a"}, {"PUnom", 230.0}, {"PInom", 5.0}, {"PImax", 0.0}});
    m_test1 = m_db->insert("TTest", {{"PNameTable", "T1"}});
    m_dm = std::make_unique<TDM>(*m_db);
    QVERIFY(m_dm->DataModuleCreate(nullptr));
    m_dir = std::make_unique<QTemporaryDir>();
    m_registry = std::make_unique<SettingsStore>(m_dir->filePath("registry.ini"));
    // The fixture object outlives each test function, so the fake port and the recorder are reset
    // here.
    m_port = FakePortControl();
    m_dialogs = RecordingDialogs();
    Dialogs::install(&m_dialogs);
}

// Dialogs are uninstalled first, then the stack, whose objects hold references to the data module,
// before the data module and the database.
void TstTFMain::cleanup()
{
    Dialogs::install(nullptr);
    m_stack.reset();
    m_dm.reset();
    m_db.reset();
    m_scratch.reset();
}

// The second B is inserted after the data module was created, so Reconnect is needed to see it.
// Each closed box shows the name, two spaces and the identificator in brackets; sorting makes the
// check independent of row order.
void TstTFMain::closedTypeBoxShowsTheDesignation()
{
    // Two types of one name are told apart in the closed box.
    m_db->insert("TTip", {{"PTip", "B"}, {"PIdentificator", "b2"}, {"PUnom", 57.7}});
    QVERIFY(m_dm->Reconnect(nullptr));
    auto w = makeWindow();
    auto *box = static_cast<TypeLookup *>(w->DBTipF);
    QStringList shown;
    for (int row = 0; row < box->count(); ++row) {
        box->setCurrentIndex(row);
        shown << box->shownText();
    }
    shown.sort();
    QCOMPARE(shown, (QStringList{"A  (a)", "B  (b)", "B  (b2)"}));
}

// The window is built first because the host takes it. wire must come before FormCreate, which
// opens the port and sends exactly one status request.
std::unique_ptr<TFMain> TstTFMain::makeWindow()
{
    auto w = std::make_unique<TFMain>(*m_dm, *m_registry);
    m_stack = std::make_unique<Stack>();
    Stack &s = *m_stack;
    s.host = std::make_unique<StandHost>(*w, *m_dm);
    s.link = std::make_unique<StandLink>(s.clock, s.serial, *s.host);
    s.reactions = std::make_unique<StandReactions>(*s.link, *s.host);
    s.controller = std::make_unique<TestRunController>(*m_dm, *s.link, *w, s.clock);
    s.host->attach(*s.controller);
    s.window = std::make_unique<TFTest>(*m_dm, *s.controller, *s.host, *w, *m_registry);
    w->wire(s.link->run(), m_port, *s.window);
    w->FormCreate();
    return w;
}

// A null comNo leaves the key unwritten. Only 1 and 2 are taken: "x1" and "3" both fall back to
// COM 1, which then opens.
void TstTFMain::startUpReadsTheSettings_data()
{
    QTest::addColumn<QString>("comNo"); // null: key missing
    QTest::addColumn<bool>("com1Checked");
    QTest::addColumn<int>("openedNo");
    QTest::newRow("first start") << QString() << true << 1;
    QTest::newRow("com 2") << "2" << false << 2;
    QTest::newRow("not a number") << "x1" << true << 1;
    QTest::newRow("three keeps com 1") << "3" << true << 1;
}

void TstTFMain::startUpReadsTheSettings()
{
    QFETCH(QString, comNo);
    QFETCH(bool, com1Checked);
    QFETCH(int, openedNo);
    if (!comNo.isNull())
        m_registry->writeString(keys::kConfStend, "ComNo", comNo);
    auto w = makeWindow();
    QCOMPARE(w->MCom1->isChecked(), com1Checked);
    QCOMPARE(w->MCom2->isChecked(), !com1Checked);
    QCOMPARE(m_port.openNo, openedNo);
    QCOMPARE(m_port.statusRequests, 1); // sent whether or not the port opened
    QCOMPARE(w->chosenTip(), 0);
    QCOMPARE(w->chosenTest(), 0);
    for (int i = 0; i < 3; ++i)
        QCOMPARE(w->CBUseCh->item(i)->checkState(), Qt::Unchecked);
    QVERIFY(!w->AHand->isEnabled());
    QVERIFY(!w->MCheck->isEnabled());
    // With nothing answering on the serial port the caption stays at the no-connection text.
    QCOMPARE(w->Lmode->text(), u16(u"  Нет связи с установкой  "));
}

void TstTFMain::portChoice()
{
    auto w = makeWindow();
    QCOMPARE(m_port.openNo, 1);
    // Setting another caption first shows that choosing the open port puts the no-connection
    // caption back even though nothing is sent.
    w->setLmode("Режим");
    // The port that is already open: nothing is sent, the caption waits.
    w->Mcom1Click();
    QCOMPARE(m_port.statusRequests, 1);
    QCOMPARE(w->Lmode->text(), TFMain::noConnectionCaption());
    // Another port: the open one closes, the new one opens and is asked.
    w->MCom2Click();
    // mid(1) skips the "open 1" logged at start-up.
    QCOMPARE(m_port.calls.mid(1), QStringList({"close", "open 2"}));
    QCOMPARE(m_port.openNo, 2);
    QCOMPARE(m_port.statusRequests, 2);
    QVERIFY(w->MCom2->isChecked());
    QVERIFY(!w->MCom1->isChecked());
}

// COM 2 is missing: choosing it closes COM 1, the open fails, the operator is told, and no status
// request follows.
void TstTFMain::unavailablePortIsReported()
{
    m_port.available = {1};
    auto w = makeWindow();
    w->MCom2Click();
    QCOMPARE(m_dialogs.texts(), QStringList{u16(u"COM порт не доступен. Выберите другой порт")});
    QCOMPARE(m_port.statusRequests, 1);
}

// The checks come in a fixed order, seat, then type, then for automatic modes a test; each refusal
// leaves Mode at 0 and the run window hidden. Row 1 of the seat list comes out as SeatUsed[2], so
// row i maps to entry i + 1.
void TstTFMain::runModesNeedSeatAndType()
{
    auto w = makeWindow();
    w->enableRunModes();
    w->AAutoMistake->trigger();
    QCOMPARE(m_dialogs.texts(), QStringList{u16(u"Нет выбранных каналов!")});
    w->CBUseCh->item(1)->setCheckState(Qt::Checked);
    w->AAutoMistake->trigger();
    QCOMPARE(m_dialogs.texts().last(), u16(u"Необходимо выбрать тип счетчика!"));
    QCOMPARE(w->run().Mode, 0);
    QVERIFY(!m_stack->window->isVisible());
    w->DBTipF->setCurrentIndex(0);
    // The automatic modes need a test program; manual mode does not.
    for (QAction *automatic : {w->AAutoMistake, w->AAutoRegul}) {
        automatic->trigger();
        QCOMPARE(m_dialogs.texts().last(), u16(u"Необходимо выбрать проводимый тест!"));
        QCOMPARE(w->run().Mode, 0);
        QVERIFY(!m_stack->window->isVisible());
    }
    w->DBLTest->setCurrentIndex(0);
    w->AAutoMistake->trigger();
    QCOMPARE(w->run().Mode, 2);
    QCOMPARE(w->run().SeatUsed, (std::array<bool, 4>{false, false, true, false}));
    QVERIFY(m_stack->window->isVisible());
    QCOMPARE(m_stack->window->windowTitle(), u16(u"Поверка"));
}

// Manual mode writes type B's 57.7 V and 5.0 A into THand as PVoltage and PTok.
void TstTFMain::manualModeTakesTheTypesRatings()
{
    auto w = makeWindow();
    w->CBUseCh->item(0)->setCheckState(Qt::Checked);
    w->DBTipF->setCurrentIndex(m_dm->locateTip(m_tipB));
    w->AHandExecute();
    QCOMPARE(w->run().Mode, 3);
    QSqlQuery q = m_db->exec("SELECT \"PVoltage\", \"PTok\" FROM \"THand\"");
    QVERIFY(q.next());
    QCOMPARE(q.value(0).toDouble(), 57.7);
    QCOMPARE(q.value(1).toDouble(), 5.0);
}

// With Mode 1 the refresh does nothing, so the test inserted after start-up is not found (-1);
// with Mode 0 it is reloaded.
void TstTFMain::refreshOnlyWithoutRunWindow()
{
    auto w = makeWindow();
    const int test = m_db->insert("TTest", {{"PNameTable", "later"}});
    w->run().Mode = 1;
    w->ARefrExecute();
    QCOMPARE(m_dm->locateTest(test), -1);
    w->run().Mode = 0;
    w->ARefrExecute();
    QVERIFY(m_dm->locateTest(test) >= 0);
}

// The type "0" sorts first and shifts every row down, yet the choice follows type B by key. The
// deleted test clears its choice to key 0 and index -1.
void TstTFMain::refreshKeepsOrClearsTheChoice()
{
    auto w = makeWindow();
    w->DBTipF->setCurrentIndex(m_dm->locateTip(m_tipB));
    w->DBLTest->setCurrentIndex(m_dm->locateTest(m_test1));
    // Another program adds a type that sorts first and deletes the test.
    m_db->insert("TTip", {{"PTip", "0"}, {"PIdentificator", "z"}});
    m_db->exec("DELETE FROM \"TTest\"");
    w->ARefrExecute();
    QCOMPARE(w->chosenTip(), m_tipB);
    QCOMPARE(w->DBTipF->currentText(), QString("B"));
    QCOMPARE(w->chosenTest(), 0);
    QCOMPARE(w->DBLTest->currentIndex(), -1);
}

// The percent is of rated current: type B has Inom 5 A and Imax 10 A, so 200 % is 10 A, not above
// Imax, while 201 % is. Type A's Imax of 0 never turns pink, even at 1000 %.
void TstTFMain::warmupCurrentColour_data()
{
    QTest::addColumn<bool>("typeWithImax");
    QTest::addColumn<QString>("percent");
    QTest::addColumn<bool>("pink");
    QTest::newRow("no Imax never pink") << false << "1000" << false;
    QTest::newRow("below Imax") << true << "200" << false; // 10 A of 10 A
    QTest::newRow("above Imax") << true << "201" << true;
}

void TstTFMain::warmupCurrentColour()
{
    QFETCH(bool, typeWithImax);
    QFETCH(QString, percent);
    QFETCH(bool, pink);
    auto w = makeWindow();
    w->DBTipF->setCurrentIndex(m_dm->locateTip(typeWithImax ? m_tipB : m_tipA));
    w->DBPerIProg->setText(percent);
    QCOMPARE(w->DBPerIProg->styleSheet().contains("#FFD7D7"), pink);
}

// Neither Backspace nor Delete empties the type box; the first row stays chosen.
void TstTFMain::typeCannotBeClearedByKeys()
{
    auto w = makeWindow();
    w->DBTipF->setCurrentIndex(0);
    QTest::keyClick(w->DBTipF, Qt::Key_Backspace);
    QTest::keyClick(w->DBTipF, Qt::Key_Delete);
    QCOMPARE(w->DBTipF->currentIndex(), 0);
}

// The inner scope closes and destroys the first window before the settings are read. Seat row 2 is
// stored as "ch3", so the keys count from 1. The second window reads the same settings back.
void TstTFMain::choicesAreRemembered()
{
    {
        auto w = makeWindow();
        w->DBTipF->setCurrentIndex(m_dm->locateTip(m_tipB));
        w->DBTipF->showPopup(); // closing the list writes the choice
        w->DBTipF->hidePopup();
        w->DBLTest->setCurrentIndex(m_dm->locateTest(m_test1));
        w->DBLTest->showPopup();
        w->DBLTest->hidePopup();
        w->CBUseCh->item(2)->setCheckState(Qt::Checked);
        w->MCom2Click();
        w->close();
    }
    QCOMPARE(m_registry->readString(keys::kConfStend, "ComNo"), QString("2"));
    QCOMPARE(m_registry->readString(keys::kConfStend, "ch3"), QString("1"));
    QCOMPARE(m_registry->readString(keys::kConfStend, "ch1"), QString("0"));
    auto again = makeWindow();
    QCOMPARE(again->chosenTip(), m_tipB);
    QCOMPARE(again->chosenTest(), m_test1);
    QCOMPARE(again->CBUseCh->item(2)->checkState(), Qt::Checked);
    QVERIFY(again->MCom2->isChecked());
}

QTEST_MAIN(TstTFMain)
#include "tst_tfmain.moc"
