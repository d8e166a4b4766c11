// SPDX-License-Identifier: GPL-3.0-or-later
#include "clock.h"
#include "database.h"
#include "dialogs.h"
#include "programend.h"
#include "settingsstore.h"
#include "simulatedstand.h"
#include "standhost.h"
#include "standlink.h"
#include "standreactions.h"
#include "tdm.h"
#include "termination.h"
#include "testdatabase.h"
#include "testruncontroller.h"
#include "testrunwindow.h"
#include "tfmain.h"

#include <QAction>
#include <QComboBox>
#include <QListWidget>
#include <QTemporaryDir>
#include <QTest>
#include <csignal>

using namespace ostrev;
using namespace ostrev::test;

namespace
{

// The port menu over the fake port: the status request goes through the link.
struct LinkPortControl : PortControl {
    // Program::build sets this before main->wire hands the control to the main window, so the
    // status request sent while the window starts already goes through the link.
    StandLink *link = nullptr;
    // The fake port is always open, so choosing, purging or opening a port has nothing to do.
    void setComNo(int) override {}
    void purge() override {}
    bool isOpen() const override { return true; }
    void open() override {}
    // The ">" goes through the link onto the fake port, where the simulated stand's model reads it
    // like any other command.
    void sendStatusRequest() override { link->SendCommand(">"); }
};

// The stand program's windows, link and test run over a fake port that the
// simulated installation's model answers, on one virtual time.
struct Program {
    // Members are built in declaration order: the database before the data module, the temporary
    // directory before the settings file in it, and the simulation before the references into it.
    ScratchDatabase scratch;
    std::unique_ptr<Database> db = scratch.createOpen();
    TDM dm{*db};
    QTemporaryDir dir;
    SettingsStore registry{dir.filePath("r.ini")};
    SimulatedStand sim;
    // These three name parts of sim, so the test can drive the clock, read the written bytes and
    // ask the model without going through sim.
    VirtualClock &clock = sim.clock;
    FakePort &port = sim.port;
    std::unique_ptr<standsim::StandModel> &stand = sim.stand;
    std::unique_ptr<TFMain> main;
    std::unique_ptr<StandHost> host;
    std::unique_ptr<StandLink> link;
    std::unique_ptr<StandReactions> reactions;
    std::unique_ptr<TestRunController> controller;
    std::unique_ptr<TFTest> test;
    LinkPortControl portControl;
    std::unique_ptr<ProgramEnd> end;
    // The callback given to ProgramEnd sets this; the test waits for it instead of the process
    // leaving.
    bool quit = false;

    // Inserts one meter type and one test with two identical points, opens the data module, then
    // builds each object after the ones it takes by reference. It returns false only when
    // DataModuleCreate fails, and then no window exists.
    bool build()
    {
        db->insert("TTip", {{"PTip", "T"},
                            {"PIdentificator", "I"},
                            {"PUnom", 57.7},
                            {"PInom", 5.0},
                            {"PImax", 10.0},
                            {"PReductRate", 5000.0},
                            {"PIdentReductRate", 1},
                            {"PPhase", 3},
                            {"PEnergy", 1},
                            {"PClassT", 1.0}});
        // The new test's key becomes PSecIndex of each point, which ties both points to this test.
        const int testKey = db->insert("TTest", {{"PNameTable", "X"}});
        for (int n = 1; n <= 2; ++n)
            db->insert("TTestPoint", {{"PSecIndex", testKey},
                                      {"PNumPoint", n},
                                      {"PPersentU", 100},
                                      {"PPhaseUA", true},
                                      {"PPhaseUB", true},
                                      {"PPhaseUC", true},
                                      {"PPersentI", 100.0},
                                      {"PPhaseIA", true},
                                      {"PPhaseIB", true},
                                      {"PPhaseIC", true},
                                      {"PKM", 1.0},
                                      {"PLC", 0},
                                      {"PFrequency", 50},
                                      {"PTimeS", 5},
                                      {"PMeasureMax", 1.0},
                                      {"PMeasureMin", -1.0},
                                      {"PCountMeasure", 50}});
        if (!dm.DataModuleCreate(nullptr))
            return false;
        sim.processEvents = true;
        main = std::make_unique<TFMain>(dm, registry);
        host = std::make_unique<StandHost>(*main, dm);
        link = std::make_unique<StandLink>(clock, port, *host);
        reactions = std::make_unique<StandReactions>(*link, *host);
        controller = std::make_unique<TestRunController>(dm, *link, *main, clock);
        // The controller needs the link and the main window, so the host can only be attached to
        // it after both exist.
        host->attach(*controller);
        test = std::make_unique<TFTest>(dm, *controller, *host, *main, registry);
        portControl.link = link.get();
        main->wire(link->run(), portControl, *test);
        // ProgramEnd gets the quit callback here, so each way of ending in the test reaches the
        // same flag.
        end = std::make_unique<ProgramEnd>(*main, *test, *link, [this] { quit = true; });
        // FormCreate comes last because it reads the settings and sends the first status request
        // through the wired port control.
        main->FormCreate();
        return true;
    }

    // A false result means limitMs passed without done holding; with a predicate that is always
    // false it just lets that much time go by.
    bool runUntil(const std::function<bool()> &done, qint64 limitMs)
    {
        return sim.runUntil(done, limitMs);
    }

    // The model's own description is searched for the marker; the final check prints the same text
    // when it fails.
    bool sourceOn() const
    {
        const QString s = stand->describe();
        return s.contains(u"%(on)");
    }
};

} // namespace

class TstProgramEnd : public QObject
{
    Q_OBJECT
  private Q_SLOTS:
    void init() { OSTREV_REQUIRE_BACKEND(); }
    void endingDuringARunSwitchesTheSourceOff_data();
    void endingDuringARunSwitchesTheSourceOff();
};

// Both rows expect the same end, a switched-off source, and differ only in how the ending starts.
void TstProgramEnd::endingDuringARunSwitchesTheSourceOff_data()
{
    QTest::addColumn<bool>("bySignal");
    QTest::newRow("main window closed, the operator agrees") << false;
    QTest::newRow("termination signal") << true;
}

void TstProgramEnd::endingDuringARunSwitchesTheSourceOff()
{
    QFETCH(bool, bySignal);
    // Message boxes go to the recorder, which logs each one and answers with its answer field
    // instead of waiting for the operator.
    RecordingDialogs dialogs;
    Dialogs::install(&dialogs);
    Program p;
    QVERIFY(p.build());
    // The automatic mode becomes usable only once the main window has come up with the stand, so
    // this waits up to 10 s for it.
    QVERIFY(p.runUntil([&] { return p.main->AAutoMistake->isEnabled(); }, 10000));
    // One seat, the first type and the first test are what an automatic run asks for before it
    // opens its window.
    p.main->CBUseCh->item(0)->setCheckState(Qt::Checked);
    p.main->DBTipF->setCurrentIndex(0);
    p.main->DBLTest->setCurrentIndex(0);
    p.main->AAutoMistake->trigger();
    QVERIFY(p.test->isVisible());
    p.test->AGo->trigger();
    // The run counts as under way once the source is on and the link's measurement state reads 2.
    QVERIFY(p.runUntil([&] { return p.sourceOn() && p.link->MeasureState() == 2; }, 60000));
    QVERIFY(p.main->runActive());

    if (bySignal) {
        TerminationSignals signalled;
        QObject::connect(&signalled, &TerminationSignals::received, p.end.get(),
                         &ProgramEnd::terminate);
        // The signal is raised in this process and reaches ProgramEnd::terminate through
        // TerminationSignals.
        std::raise(SIGTERM);
        QVERIFY(p.runUntil([&] { return p.quit; }, 5000));
        QVERIFY(dialogs.shown.isEmpty()); // told to end: nobody is asked
    } else {
        // "No" keeps the program and the run.
        dialogs.answer = false;
        p.main->close();
        QCOMPARE(dialogs.shown.size(), 1);
        QCOMPARE(dialogs.shown.first().icon, Dialogs::Icon::Warning);
        QVERIFY(dialogs.shown.first().text.contains(QString::fromUtf16(u"будет остановлен")));
        // Two seconds pass with nothing to wait for, to show that the refusal leaves no delayed
        // end behind.
        p.runUntil([] { return false; }, 2000);
        QVERIFY(!p.quit);
        QVERIFY(p.sourceOn());
        QVERIFY(p.main->runActive());
        dialogs.answer = true;
        p.main->close();
        QCOMPARE(dialogs.shown.size(), 2);
        // The program ends only once the stop is on the wire.
        QVERIFY(!p.quit);
        QVERIFY(p.runUntil([&] { return p.quit; }, 5000));
    }
    // On both paths the last byte written to the port is the ">" sent through the link.
    QVERIFY(p.port.written().endsWith('>'));
    p.runUntil([] { return false; }, 1000); // the stand takes the command
    QVERIFY2(!p.sourceOn(), qPrintable(p.stand->describe()));
    // Uninstalling keeps later code from reaching the recorder after it is destroyed.
    Dialogs::install(nullptr);
}

QTEST_MAIN(TstProgramEnd)
#include "tst_programend.moc"
