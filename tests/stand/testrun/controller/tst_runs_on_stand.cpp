// SPDX-License-Identifier: GPL-3.0-or-later
#include "clock.h"
#include "database.h"
#include "fakerunenvironment.h"
#include "runenvironment.h"
#include "settingsstore.h"
#include "simulatedstand.h"
#include "standhost.h"
#include "standlink.h"
#include "standreactions.h"
#include "tdm.h"
#include "testdatabase.h"
#include "testruncontroller.h"
#include "testrunpresenter.h"

#include <QTemporaryDir>
#include <QTest>

using namespace ostrev;
using namespace ostrev::test;

namespace
{

// Text searched for in env.messages; the warm-up test waits for it to appear and then requires
// that it was recorded exactly once.
const QString kFinished = QString::fromUtf16(u"Тест завершен");

// The stand program's run pieces over a fake port that the simulated
// installation's model answers, both on the same virtual time.
struct Rig {
    // Members are built in declaration order, and each one takes references to those above it: db
    // comes from scratch, dm wraps *db, link needs clock, port and host, and controller needs
    // link. Reordering them would hand a constructor an object that is not built yet.
    ScratchDatabase scratch;
    std::unique_ptr<Database> db = scratch.createOpen();
    TDM dm{*db};
    // Declared before registry, because the settings file path is taken from this directory.
    QTemporaryDir dir;
    SettingsStore registry{dir.filePath("r.ini")};
    FakeRunEnvironment env;
    SimulatedStand sim{standConfig()};
    // clock and port are references into sim, so sim must be declared above them.
    VirtualClock &clock = sim.clock;
    FakePort &port = sim.port;
    StandHost host{env, dm};
    StandLink link{clock, port, host};
    StandReactions reactions{link, host};
    TestRunController controller{dm, link, env, clock};
    // Draws readings into the controller's two grids; the constructor connects readingTaken to it.
    TestRunPresenter presenter{controller.GridTest, controller.GridView};

    // The fixed seed keeps the simulated readings the same on every run. seats[0] and seats[2] set
    // the mean error of seats 1 and 3, which the tests later expect near 0.2 and -0.3.
    static standsim::SimConfig standConfig()
    {
        standsim::SimConfig config;
        config.seed = 11;
        config.seats[0].mean = 0.2;
        config.seats[2].mean = -0.3;
        return config;
    }

    Rig()
    {
        // Seats 1 and 3 ticked, warm-up from the manual settings row, every
        // question answered no.
        env.seats = {false, true, false, true};
        // Any question the run asks is answered no, so a run never stops waiting for an operator.
        env.answerYes = false;
        env.dm = &dm;
        // The host is bound to the controller before any test sends a command, so that replies
        // reach the controller.
        host.attach(controller);
        QObject::connect(&controller, &TestRunController::readingTaken,
                         [this](const TReading &reading) { presenter.show(reading); });
    }

    // Manual mode on a connected stand: one meter type, the manual settings
    // with the given values, the seats in use.
    bool startManual(std::array<bool, 4> seats, const QVariantMap &hand)
    {
        // The data module needs one meter type and one test program row before DataModuleCreate
        // can build its tables.
        db->insert("TTip", {{"PTip", "T"},
                            {"PIdentificator", "I"},
                            {"PUnom", 57.7},
                            {"PInom", 5.0},
                            {"PImax", 10.0},
                            {"PReductRate", 5000.0},
                            {"PIdentReductRate", 1},
                            {"PPhase", 3},
                            {"PEnergy", 1}});
        db->insert("TTest", {{"PNameTable", "X"}});
        // Returning false here makes the caller's QVERIFY fail instead of going on with an empty
        // model.
        if (!dm.DataModuleCreate(nullptr))
            return false;
        // The base voltage and current are written first; entries in hand are applied afterwards,
        // so a key given in hand overrides them.
        dm.ensureHandRow();
        dm.setHandValue("PVoltage", 57.7);
        dm.setHandValue("PTok", 5.0);
        for (auto it = hand.cbegin(); it != hand.cend(); ++it)
            dm.setHandValue(it.key(), it.value());
        dm.postHand();
        // Asks the stand for its status, then lets virtual time run for up to 10 s until the mode
        // caption shows the connected state.
        link.SendCommand(">");
        if (!runUntil([&] { return controller.ModeCaption.contains(u'4'); }, 10000))
            return false;
        // Mode and seats are written straight into the run state after connecting, so the status
        // reply cannot overwrite them. SetupManual must run before onShow reads the registry.
        link.run().Mode = 3;
        link.run().SeatUsed = seats;
        controller.SetupManual();
        controller.onShow(registry);
        return true;
    }

    // Advances the simulation's virtual time until done returns true or limitMs of virtual time
    // have passed; the return value says which of the two happened.
    bool runUntil(const std::function<bool()> &done, qint64 limitMs)
    {
        return sim.runUntil(done, limitMs);
    }
};

} // namespace

class TstRunsOnStand : public QObject
{
    Q_OBJECT
  private Q_SLOTS:
    // Qt calls init before every test function.
    void init() { OSTREV_REQUIRE_BACKEND(); }
    void warmupSkipsOverCurrentAndFinishesOnce();
    void manualErrorMeasurementFillsListsAndChart();
    void manualWorkModes_data();
    void manualWorkModes();
};

void TstRunsOnStand::warmupSkipsOverCurrentAndFinishesOnce()
{
    Rig rig;
    // PClassT is set only here; the manual tests leave it out.
    rig.db->insert("TTip", {{"PTip", "T"},
                            {"PIdentificator", "I"},
                            {"PUnom", 57.7},
                            {"PInom", 5.0},
                            {"PImax", 10.0},
                            {"PReductRate", 5000.0},
                            {"PIdentReductRate", 1},
                            {"PPhase", 3},
                            {"PEnergy", 1},
                            {"PClassT", 1.0}});
    // The id of the new program row links each point to it through PSecIndex.
    const int test = rig.db->insert("TTest", {{"PNameTable", "X"}});
    struct P {
        double perI;
        int count;
    };
    // A normal point, one with nothing to measure, one above 10 A, a last one.
    const P points[] = {{100, 2}, {50, 0}, {250, 2}, {10, 2}};
    // Points are numbered from 1 in insertion order.
    int n = 0;
    for (const P &p : points)
        rig.db->insert("TTestPoint", {{"PSecIndex", test},
                                      {"PNumPoint", ++n},
                                      {"PPersentU", 100},
                                      {"PPhaseUA", true},
                                      {"PPhaseUB", true},
                                      {"PPhaseUC", true},
                                      {"PPersentI", p.perI},
                                      {"PPhaseIA", true},
                                      {"PPhaseIB", true},
                                      {"PPhaseIC", true},
                                      {"PKM", 1.0},
                                      {"PLC", 0},
                                      {"PFrequency", 50},
                                      {"PTimeS", 5},
                                      {"PMeasureMax", 1.0},
                                      {"PMeasureMin", -1.0},
                                      {"PCountMeasure", p.count}});
    // This manual settings row turns the warm-up on for 9 s, at 100 % voltage and 20 % current.
    rig.db->insert("THand", {{"PVoltage", 57.7},
                             {"PTok", 5.0},
                             {"PProgon", true},
                             {"PTimeSProgon", 9},
                             {"PPerUProgon", 100.0},
                             {"PPerIProgon", 20.0}});
    QVERIFY(rig.dm.DataModuleCreate(nullptr));

    // Connected: the status reply comes before the run.
    rig.link.SendCommand(">");
    // Either sign of a connected stand is accepted before the run is set up.
    QVERIFY(rig.runUntil(
        [&] { return rig.link.Reactive() || rig.controller.ModeCaption.contains(u'4'); }, 10000));

    RunState &run = rig.link.run();
    // Mode 2 runs the stored program, as SetupVerification expects.
    run.Mode = 2;
    run.SeatUsed = {false, true, false, true};
    rig.controller.SetupVerification();
    rig.controller.onShow(rig.registry);
    QCOMPARE(rig.dm.ADOTestBuf.count(), 5); // warm-up point and the four of the program
    QCOMPARE(rig.dm.ADOTestBuf.value(0, "PCountMeasure").toInt(), 4); // round(9 / 3) + 1

    rig.controller.executeGo();
    // The limit is 20 minutes of virtual time (1,200,000 ms), enough for the warm-up and both
    // measured points.
    QVERIFY(rig.runUntil([&] { return rig.env.messages.contains(kFinished); }, 20 * 60 * 1000));
    // The result is ignored. The predicate never holds, so this simply lets another 30 s of
    // virtual time pass, and a second finishing message would show up in the count below.
    rig.runUntil([] { return false; }, 30000); // nothing more may come

    QCOMPARE(rig.env.messages.count(kFinished), 1);
    // Point 3 asks for 250 % of the 5 A nominal current, which is 12.5 A, so the run stops there
    // once and then moves on.
    QCOMPARE(rig.env.messages.count(QString::fromUtf16(
                 u"Превышение допустимого тока 10А. Для перехода к следующей точке нажмите ОК")),
             1);
    // Index 0 holds the warm-up and indexes 1 to 4 the program points; count takes a seat numbered
    // from 1.
    const auto &results = rig.controller.Statistics.PointResults;
    auto count = [&](int point, int seat) { return results[point].Count[seat - 1]; };
    // Warm-up, points 1 and 4 measured on both seats; 2 (nothing to measure)
    // and 3 (above 10 A) never ran.
    for (int seat : {1, 3}) {
        QVERIFY(count(0, seat) >= 1); // the countdown or the count ends it, whichever first
        QVERIFY(count(1, seat) >= 2);
        QCOMPARE(count(2, seat), 0);
        QCOMPARE(count(3, seat), 0);
        QVERIFY(count(4, seat) >= 2);
        // Seat 2 is not ticked, so nothing is ever booked for it.
        QCOMPARE(count(1, 2), 0);
    }
    // Each seat's mean is checked against the simulated seat mean, within 0.15.
    QVERIFY(qAbs(double(results[1].Middle[0]) - 0.2) < 0.15);
    QVERIFY(qAbs(double(results[4].Middle[2]) + 0.3) < 0.15);
    // The point table shows the values of the measured points.
    QVERIFY(!rig.controller.GridView.text(2, 1).isEmpty());
    QVERIFY(rig.controller.GridView.text(2, 3).isEmpty());
    // After the finish, Stop is disabled and Report is enabled.
    QVERIFY(!rig.controller.actions().AStop);
    QVERIFY(rig.controller.actions().AReport);
    // The link has gone back to measure state 0.
    QCOMPARE(int(rig.link.MeasureState()), 0);
}

void TstRunsOnStand::manualErrorMeasurementFillsListsAndChart()
{
    Rig rig;
    // PTimeS is set to 2 for this manual run; seats 1 and 3 are in use.
    QVERIFY(rig.startManual({false, true, false, true}, {{"PTimeS", 2}}));
    rig.controller.setWorkMode(WorkMode::Error);
    rig.controller.executeGo();
    // Measuring: AGo comes back once the stand confirms the error measurement.
    QVERIFY(rig.runUntil([&] { return rig.dm.RXchan1.count() >= 5 && rig.dm.RXchan3.count() >= 5; },
                         10 * 60 * 1000));
    // State 2 is the confirmed error measurement.
    QCOMPARE(int(rig.link.MeasureState()), 2);
    QVERIFY(rig.controller.actions().AGo);
    // Seat 2 is unticked, so its list stays empty.
    QCOMPARE(rig.dm.RXchan2.count(), 0);
    // One chart point per measurement and line; the limit lines follow.
    const int seat1 = rig.dm.RXchan1.count();
    // Seat 1 draws to series 1 to 3, one point per reading. Series 4 is seat 2's first series and
    // stays empty. Series 7 is the first series of seat 3.
    QCOMPARE(rig.controller.ChartPointCount(1), seat1);
    QCOMPARE(rig.controller.ChartPointCount(3), seat1);
    QCOMPARE(rig.controller.ChartPointCount(7), rig.dm.RXchan3.count());
    QCOMPARE(rig.controller.ChartPointCount(4), 0);
    // The limit series 10 may trail the longer seat list by one point.
    QVERIFY(rig.controller.ChartPointCount(10) >= std::max(seat1, rig.dm.RXchan3.count()) - 1);
    // The list holds the running statistics of the stand's values.
    const MemTable &list = rig.dm.RXchan1;
    const int last = list.count() - 1;
    // Index counts rows from 1, so the last row's Index equals the row count.
    QCOMPARE(list.value(last, "Index").toInt(), list.count());
    QVERIFY(qAbs(list.value(last, "Middle").toDouble() - 0.2) < 0.1);
    // As in the statistics tests, the max and min columns carry the limit values, not the extremes
    // of the readings.
    QCOMPARE(list.value(last, "max").toDouble(), 1.0);
    QCOMPARE(list.value(last, "min").toDouble(), -1.0);
    QVERIFY(qAbs(rig.dm.RXchan3.value(last, "Middle").toDouble() + 0.3) < 0.1);
}

void TstRunsOnStand::manualWorkModes_data()
{
    QTest::addColumn<int>("mode");
    QTest::addColumn<int>("confirmed"); // MeasureState once the stand measures
    QTest::newRow("power") << int(WorkMode::Power) << 1;
    QTest::newRow("calibrator") << int(WorkMode::Kalib) << 4;
    QTest::newRow("energy") << int(WorkMode::Energy) << 6; // 5, then 6 once delivered
}

void TstRunsOnStand::manualWorkModes()
{
    QFETCH(int, mode);
    QFETCH(int, confirmed);
    Rig rig;
    // Only seat 2 is used, and PkEnergy is written into the manual settings.
    QVERIFY(rig.startManual({false, true, false, false}, {{"PkEnergy", 0.05}}));
    rig.controller.setWorkMode(WorkMode(mode));
    rig.controller.executeGo();
    // Waits for the expected measure state and for the first value to appear in cell (1, 0) of the
    // test grid.
    QVERIFY(rig.runUntil(
        [&] {
            return int(rig.link.MeasureState()) == confirmed &&
                   !rig.controller.GridTest.text(1, 0).isEmpty();
        },
        10 * 60 * 1000));
    QVERIFY(rig.controller.actions().AGo);   // the operator may change settings
    QVERIFY(rig.controller.actions().AStop); // and the source stays on
    rig.controller.executeStop();
    // Stop has finished only when every queued command has been sent and answered.
    QVERIFY(rig.runUntil([&] { return rig.link.Queue().isEmpty() && !rig.link.WaitingReply(); },
                         10000));
}

// Builds a main function that runs the tests without a GUI application.
QTEST_GUILESS_MAIN(TstRunsOnStand)
#include "tst_runs_on_stand.moc"
