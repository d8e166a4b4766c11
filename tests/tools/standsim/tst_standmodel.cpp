// SPDX-License-Identifier: GPL-3.0-or-later
#include "minihost.h"

#include "control.h"
#include "conversions.h"
#include "displaycode.h"
#include "simconfig.h"
#include "standmodel.h"

#include <QTest>

#include <cmath>
#include <random>

using namespace standsim;

namespace
{

// A stand and a host sharing one virtual clock.
struct Rig {
    // Members are built in declaration order, so the clock exists before the model and the host
    // that keep references to it.
    explicit Rig(SimConfig config = {}, double hostScale = 1.0)
        : model(std::move(config), clock), host(model, clock, hostScale)
    {
    }
    VirtualClock clock;
    StandModel model;
    MiniHost host;
};

SimConfig quickConfig()
{
    // One-second periods keep runs short; tests that count replies exactly set strayY back to 0.
    SimConfig c;
    c.periodMs = 1000;
    c.strayY = 0.3;
    return c;
}

int expectedMeasureState(WorkMode mode, bool first, const PointSettings &p)
{
    // The state MiniHost::dispatch sets on each mode's confirmation keyword; an error continue
    // with telemetry input is confirmed by "SCEI" (3) rather than "CE" (2).
    switch (mode) {
    case WorkMode::Power:
        return 1;
    case WorkMode::Error:
        return (!first && p.outTelem == 1) ? 3 : 2;
    case WorkMode::Calibrator:
        return 4;
    case WorkMode::Energy:
        return 5;
    case WorkMode::None:
        break;
    }
    return 0;
}

// Runs a start and its continues the way the stand program sends them.
bool startError(Rig &rig, Sequencer &seq, const PointSettings &p = {})
{
    // True only when every transaction was answered within the default limit and the last
    // confirmation was "CE".
    rig.host.add(seq.start(WorkMode::Error, p, rig.host.freqSyncOn));
    return rig.host.runUntilIdle() && rig.host.measureState == 2;
}

struct Scenario {
    WorkMode mode = WorkMode::Error;
    QList<PointSettings> points;
    bool syncedBefore = false; // the stand already takes the frequency from the mains
    double scale = 1.0;        // of the stand
    double hostScale = 1.0;
};

// Takes the settings by value, so the base stays untouched and each row gets its own modified
// copy.
PointSettings with(PointSettings p, const std::function<void(PointSettings &)> &change)
{
    change(p);
    return p;
}

} // namespace

// Registers the types so QFETCH can take them from the data table.
Q_DECLARE_METATYPE(Scenario)
Q_DECLARE_METATYPE(standsim::WorkMode)

class TstStandModel : public QObject
{
    Q_OBJECT
  private Q_SLOTS:
    void displayCode_data();
    void displayCode();
    void statusReply_data();
    void statusReply();
    void splitAndMergedStreams_data();
    void splitAndMergedStreams();
    void garbageNeverWedges_data();
    void garbageNeverWedges();
    void sequences_data();
    void sequences();
    void stopThenStartAgain();
    void valuesRepeatableWithSeed();
    void seatModelAndAbsentSeats();
    void periodFollowsMeasuringTime();
    void singleValues_data();
    void singleValues();
    void faults_data();
    void faults();
    void errorSixRestartsOnEquals_data();
    void errorSixRestartsOnEquals();
    void errorFifteenWaitsForTheAnswer();
    void faultSpecs_data();
    void faultSpecs();
    void controlLines_data();
    void controlLines();
};

// ---------------------------------------------------------------- wire

void TstStandModel::displayCode_data()
{
    QTest::addColumn<QString>("text");
    QTest::newRow("prompt with flag") << "U 220 SIS";
    QTest::newRow("error on seat") << "ERR12 C2";
    QTest::newRow("negative seat value") << "C1 -0.123";
    QTest::newRow("confirmations") << "SCEI CEI CE CP CLB EL SPS";
    QTest::newRow("energy end") << "E 0.1000";
    QTest::newRow("all shown letters") << QString::fromUtf16(u"ABCDEFHILNPRSTUY,-=*@~_ПЧ.");
}

void TstStandModel::displayCode()
{
    QFETCH(QString, text);
    // The fixed seed makes the twenty rounds repeatable while the chooser still picks different
    // display forms in each round.
    std::mt19937 rng(7);
    for (int round = 0; round < 20; ++round) {
        const auto bytes = EncodeDisplay(
            text, [&](int n) { return std::uniform_int_distribution<int>(0, n - 1)(rng); });
        QVERIFY(bytes);
        // A 0 in the encoding would end the host's frame early.
        QVERIFY(!bytes->contains('\0'));
        QVERIFY(!bytes->contains('Y')); // the host would drop it
        QCOMPARE(ostrev::DecodeDisplay(*bytes), text);
    }
    // The minus has two display forms and both are used.
    QCOMPARE(EncodeDisplay("-", [](int) { return 0; }), QByteArray("B"));
    QCOMPARE(EncodeDisplay("-", [](int n) { return n - 1; }), QByteArray("V"));
    // Text containing a letter outside the display's set yields no encoding at all.
    QVERIFY(!EncodeDisplay("GO"));
}

void TstStandModel::statusReply_data()
{
    QTest::addColumn<int>("status");
    QTest::newRow("active four-wire") << 0xC0;
    QTest::newRow("active three-wire") << 0x80;
    QTest::newRow("reactive four-wire") << 0x40;
    QTest::newRow("reactive three-wire, empty reply") << 0x00;
}

void TstStandModel::statusReply()
{
    QFETCH(int, status);
    SimConfig c = quickConfig();
    c.status = static_cast<quint8>(status);
    Rig rig(c);
    // A status request alone, completed by its "U" answer.
    rig.host.add({{">", "U"}});
    QVERIFY(rig.host.runUntilIdle());
    QCOMPARE(rig.host.statuses, QList<int>{status});
    QCOMPARE(rig.host.replies.first().kind, 10);
    // raw keeps the terminating 0, so a nonzero status gives two bytes and status 0 only the
    // terminator.
    QCOMPARE(rig.host.replies.first().raw.size(), status == 0 ? 1 : 2); // status byte and the 0
    QVERIFY(!rig.host.freqSyncOn);
    // After the status request the stand's field is Phase.
    QCOMPARE(rig.model.field(), Field::Phase);
}

// ---------------------------------------------------------------- tokenizer

void TstStandModel::splitAndMergedStreams_data()
{
    QTest::addColumn<PointSettings>("first");
    QTest::addColumn<PointSettings>("second");
    const PointSettings base;
    QTest::newRow("error start, voltage and power factor change")
        << base << with(base, [](PointSettings &p) {
               p.uNom = 230;
               p.km = -0.8;
               p.lc = 2;
               p.timeS = 5;
           });
    QTest::newRow("phases whose bytes are also keys")
        << with(base, [](PointSettings &p) { p.phase = 0x36; })
        << with(base, [](PointSettings &p) { p.phase = 0x30; });
}

// Without a terminator the stand must find the commands in the bytes alone:
// bytes one by one at the host's pace and the same bytes in one piece give
// the same panel and the same replies.
void TstStandModel::splitAndMergedStreams()
{
    QFETCH(PointSettings, first);
    QFETCH(PointSettings, second);
    Sequencer seq;
    QByteArray stream;
    auto append = [&stream](const QList<Trans> &list) {
        // "mode" and "PauseSpase" put no bytes on the line in MiniHost, so they are left out of
        // the raw stream.
        for (const Trans &t : list)
            if (t.command != u"mode" && t.command != u"PauseSpase")
                stream += ostrev::EncodeCommand(t.command);
    };
    append(seq.start(WorkMode::Error, first, false));
    append(seq.next(WorkMode::Error, second, false, false));

    auto texts = [](StandModel &m) {
        QStringList out;
        for (const Chunk &c : m.takeOutput())
            out << c.note;
        return out;
    };
    VirtualClock mergedClock;
    StandModel merged(quickConfig(), mergedClock);
    // The whole stream in one receive, then 20 s for any timers before a single poll.
    merged.receive(stream);
    mergedClock.advance(20000);
    merged.poll();

    VirtualClock splitClock;
    StandModel split(quickConfig(), splitClock);
    // The same bytes at the host's 20 ms byte gap, with a poll after each.
    for (char b : stream) {
        split.receive(QByteArray(1, b));
        splitClock.advance(20);
        split.poll();
    }
    // Brings the split stand to the merged stand's time so both have run equally long before they
    // are compared.
    splitClock.advance(mergedClock.nowMs() - splitClock.nowMs());
    split.poll();

    const Panel &a = merged.panel();
    const Panel &b = split.panel();
    QCOMPARE(b.phaseMask, second.phase);
    QCOMPARE(a.phaseMask, b.phaseMask);
    QCOMPARE(a.uNom, b.uNom);
    QCOMPARE(b.uNom, second.uNom);
    QCOMPARE(a.km, b.km);
    QCOMPARE(b.km, second.km);
    QCOMPARE(a.lc, b.lc);
    QCOMPARE(a.timeS, b.timeS);
    QCOMPARE(b.timeS, double(second.timeS));
    QCOMPARE(merged.field(), Field::Work);
    QCOMPARE(split.field(), Field::Work);
    QCOMPARE(merged.runState(), RunState::Running);
    QCOMPARE(split.runState(), RunState::Running);
    // The replies to the keys are the same; measured values depend on timing.
    auto prompts = [](QStringList l) {
        // Drops every note beginning with "kind 8" and the exact kind 1 "CE" note before the lists
        // are compared.
        l.removeIf([](const QString &n) { return n.startsWith(u"kind 8"); });
        l.removeAll(QStringLiteral("kind 1 \"CE\""));
        return l;
    };
    QCOMPARE(prompts(texts(merged)), prompts(texts(split)));
}

void TstStandModel::garbageNeverWedges_data()
{
    QTest::addColumn<quint32>("seed");
    for (quint32 s = 1; s <= 6; ++s)
        QTest::addRow("seed %u", s) << s;
}

// Whatever bytes came before, a status request and a full setup bring the
// stand back, and nothing in between blocks it.
void TstStandModel::garbageNeverWedges()
{
    QFETCH(quint32, seed);
    Rig rig(quickConfig());
    std::mt19937 rng(seed);
    std::uniform_int_distribution<int> byte(0, 255);
    std::uniform_int_distribution<int> chunk(1, 12);
    // Half of the garbage is made of the keys the stand knows.
    const QByteArray keys("0123456789:;=>?@CFGHI\x80");
    // Chunks of 1 to 12 bytes, each followed by 40 to 480 ms of virtual time; the inner loop
    // finishes its chunk, so slightly more than 600 bytes may go out.
    for (int sent = 0; sent < 600;) {
        QByteArray part;
        for (int i = chunk(rng); i > 0; --i, ++sent)
            part += (byte(rng) & 1) ? char(byte(rng)) : keys.at(byte(rng) % keys.size());
        rig.model.receive(part);
        rig.clock.advance(chunk(rng) * 40);
        rig.model.poll();
    }
    // Discards the replies to the garbage so the host starts reading at a fresh frame.
    rig.model.takeOutput();
    Sequencer seq;
    // describe() supplies the stand's state as the failure message.
    QVERIFY2(startError(rig, seq), qPrintable(rig.model.describe()));
    const qsizetype before = rig.host.values.size();
    // Three more seconds at 1000 ms periods must bring new values, proving the measurement runs.
    rig.host.runFor(3000);
    QVERIFY(rig.host.values.size() > before);
}

// ---------------------------------------------------------------- sequences

void TstStandModel::sequences_data()
{
    QTest::addColumn<Scenario>("scenario");
    const PointSettings base;
    // The defaults give an unsynced stand and equal time scales on both sides.
    auto row = [](const char *name, WorkMode mode, QList<PointSettings> points,
                  bool syncedBefore = false, double scale = 1.0, double hostScale = 1.0) {
        Scenario s;
        s.mode = mode;
        s.points = std::move(points);
        s.syncedBefore = syncedBefore;
        s.scale = scale;
        s.hostScale = hostScale;
        QTest::newRow(name) << s;
    };
    const PointSettings km08c = with(base, [](PointSettings &p) {
        p.km = -0.8;
        p.lc = 2;
    });

    // Each list is one start followed by continues; sequences() rejects any step whose sequence
    // comes back empty.
    row("power: power factor, then 10 s", WorkMode::Power,
        {base, km08c, with(km08c, [](PointSettings &p) { p.timePower = 1; })});
    const PointSettings fict = with(base, [](PointSettings &p) {
        p.phase = 0x20; // IC off: the fictive input is allowed
        p.fictiveAllowed = true;
        p.fictive = true;
    });
    row("power: fictive input on, off, on with voltage", WorkMode::Power,
        {fict, with(fict, [](PointSettings &p) { p.fictive = false; }),
         with(fict, [](PointSettings &p) { p.perU = 90; })});

    // The third point's 250 percent moves currentRange to the 10 A range.
    row("error: voltage, wide current range, phases", WorkMode::Error,
        {base,
         with(base,
              [](PointSettings &p) {
                  p.uNom = 230;
                  p.perU = 80;
              }),
         with(base,
              [](PointSettings &p) {
                  p.uNom = 230;
                  p.perU = 80;
                  p.perI = 250;
              }),
         with(base, [](PointSettings &p) {
             p.uNom = 230;
             p.perU = 80;
             p.perI = 250;
             p.phase = 0x36;
         })});
    // 0x30 is "0" (the fictive key), 0x35 is "5": both bytes of a change.
    const PointSettings ua = with(base, [](PointSettings &p) { p.phase = 0x36; });
    row("error: phase bytes that are also keys", WorkMode::Error,
        {ua, with(ua, [](PointSettings &p) { p.phase = 0x30; }),
         with(ua, [](PointSettings &p) { p.phase = 0x35; }),
         with(ua, [](PointSettings &p) { p.phase = 0x3D; }),
         with(ua, [](PointSettings &p) { p.phase = 0x80; })});
    row("error: UA alone right after the status request", WorkMode::Error,
        {with(base, [](PointSettings &p) { p.phase = 0x3E; }), base});

    row("error: frequency, sync on, sync off", WorkMode::Error,
        {base, with(base, [](PointSettings &p) { p.freq = 60; }),
         with(base, [](PointSettings &p) { p.freqSync = true; }),
         with(base, [](PointSettings &p) { p.freq = 55; })});
    row("error: sync switched on in the full setup", WorkMode::Error,
        {with(base, [](PointSettings &p) { p.freqSync = true; }),
         with(base, [](PointSettings &p) { p.freq = 60; })});
    row("error: synced stand, setup without sync", WorkMode::Error,
        {base, with(base, [](PointSettings &p) { p.freqSync = true; })}, true);
    row("error: synced stand, setup with sync", WorkMode::Error,
        {with(base, [](PointSettings &p) { p.freqSync = true; }), with(base,
                                                                       [](PointSettings &p) {
                                                                           p.freqSync = true;
                                                                           p.perU = 90;
                                                                       })},
        true);

    // The constant changes in the second and fifth points go through a continue, which keeps the
    // stand's constant, so sequences() checks against lastMeterConst.
    row("error: power factor, time, constant", WorkMode::Error,
        {base,
         with(base,
              [](PointSettings &p) {
                  p.km = 1;
                  p.lc = 0;
                  p.timeS = 5;
                  p.meterConst = 3.2;
              }),
         with(base,
              [](PointSettings &p) {
                  p.km = -1;
                  p.lc = 0;
                  p.timeS = 5;
              }),
         with(base,
              [](PointSettings &p) {
                  p.km = 0.8;
                  p.lc = 2;
                  p.timeS = 5;
              }),
         with(base, [](PointSettings &p) {
             p.km = 0.8;
             p.lc = 2;
             p.timeS = 5;
             p.meterConst = 2;
         })});
    const PointSettings tele = with(base, [](PointSettings &p) { p.outTelem = 1; });
    // The continues here start with ":" and expect "SCEI", giving measure state 3.
    row("error: telemetry input", WorkMode::Error,
        {tele, with(tele, [](PointSettings &p) { p.uNom = 100; }), with(tele, [](PointSettings &p) {
             p.uNom = 100;
             p.km = 0.8;
         })});
    row("error: everything at once", WorkMode::Error, {base, with(base, [](PointSettings &p) {
                                                           p.phase = 0x36;
                                                           p.freq = 60;
                                                           p.uNom = 230;
                                                           p.perU = 110;
                                                           p.perI = 50;
                                                           p.km = 0.8;
                                                           p.lc = 2;
                                                           p.timeS = 5;
                                                       })});
    // The last three arguments scale the stand and the host both to a tenth of their delays.
    row("error: a tenth of the time on both sides", WorkMode::Error,
        {base,
         with(base,
              [](PointSettings &p) {
                  p.uNom = 230;
                  p.km = 0.8;
              }),
         with(base,
              [](PointSettings &p) {
                  p.uNom = 230;
                  p.km = 0.8;
                  p.freq = 60;
              })},
        false, 0.1, 0.1);
    // Every delay of the stand far shorter than the program's byte gaps: the
    // measurement starts before the program's next key and resumes in the
    // middle of its pauses.
    row("error: the stand fifty times faster than the program", WorkMode::Error,
        {base,
         with(base,
              [](PointSettings &p) {
                  p.uNom = 230;
                  p.km = 0.8;
              }),
         with(base,
              [](PointSettings &p) {
                  p.uNom = 230;
                  p.km = 0.8;
                  p.perI = 20;
                  p.freq = 60;
              })},
        false, 0.02, 1.0);
    row("power: the stand fifty times faster than the program", WorkMode::Power,
        {base, with(base, [](PointSettings &p) { p.timePower = 1; })}, false, 0.02, 1.0);

    row("calibrator: measured power, power factor, voltage", WorkMode::Calibrator,
        {base, with(base, [](PointSettings &p) { p.kalib = 1; }),
         with(base,
              [](PointSettings &p) {
                  p.kalib = 1;
                  p.km = 0.8;
                  p.lc = 2;
              }),
         with(base, [](PointSettings &p) {
             p.kalib = 1;
             p.km = 0.8;
             p.lc = 2;
             p.perU = 90;
         })});
    row("calibrator: measured power from the start", WorkMode::Calibrator,
        {with(base, [](PointSettings &p) { p.kalib = 1; }), base});

    // Energy continues resend the amount each time, so even repeated amounts make a non-empty
    // sequence.
    row("energy: amount, power factor, current", WorkMode::Energy,
        {base, with(base, [](PointSettings &p) { p.energy = 0.2; }),
         with(base,
              [](PointSettings &p) {
                  p.energy = 0.2;
                  p.km = 0.8;
              }),
         with(base, [](PointSettings &p) {
             p.energy = 0.2;
             p.km = 0.8;
             p.perI = 20;
         })});
}

void TstStandModel::sequences()
{
    QFETCH(Scenario, scenario);
    SimConfig config = quickConfig();
    config.timeScale = scenario.scale;
    Rig rig(config, scenario.hostScale);
    if (scenario.syncedBefore) {
        // Status request, phase byte and "G" bring the stand into sync before the scenario, which
        // the flag check below confirms.
        rig.host.add({{">", "U"}, {MiniHost::phaseCommand(0x80), "go"}, {"G", "U"}});
        QVERIFY(rig.host.runUntilIdle());
        QVERIFY(rig.host.freqSyncOn);
    }
    Sequencer seq;
    for (qsizetype i = 0; i < scenario.points.size(); ++i) {
        const PointSettings &p = scenario.points.at(i);
        // The host's current flags are passed in, so each continue is built from what the stand
        // last reported.
        const QList<Trans> q =
            i == 0 ? seq.start(scenario.mode, p, rig.host.freqSyncOn)
                   : seq.next(scenario.mode, p, rig.host.freqSyncOn, rig.host.ceiSwitched);
        QVERIFY2(!q.isEmpty(), "every step of a scenario changes something");
        // Reset so the check below proves this step's own confirmation arrived.
        rig.host.measureState = 0;
        rig.host.add(q);
        const QByteArray step = QStringLiteral("step %1: ").arg(i).toUtf8();
        QVERIFY2(rig.host.runUntilIdle(),
                 (step + "host still waiting; stand " + rig.model.describe().toUtf8()).constData());
        QVERIFY2(rig.host.measureState == expectedMeasureState(scenario.mode, i == 0, p),
                 (step + "measure state " + QByteArray::number(rig.host.measureState)).constData());

        const Panel &s = rig.model.panel();
        const QByteArray where = step + rig.model.describe().toUtf8();
        QVERIFY2(s.phaseMask == p.phase, where.constData());
        QVERIFY2(s.freqSync == p.freqSync, where.constData());
        QCOMPARE(rig.host.freqSyncOn, p.freqSync);
        if (!p.freqSync)
            QVERIFY2(s.frequency == p.freq, where.constData());
        QVERIFY2(s.uNom == p.uNom && s.perU == p.perU, where.constData());
        // Mirrors currentRange: 250 percent at 5 A expects 10 A and 125.
        const double i1 = p.perI > 200 ? 10 : p.iNom;
        const double p1 = p.perI > 200 ? p.perI / (10 / p.iNom) : p.perI;
        QVERIFY2(s.iNom == i1 && s.perI == p1, where.constData());
        QVERIFY2(s.km == p.km, where.constData());
        // At unity power factor no lc letter is sent, so lc is left unchecked.
        if (std::fabs(p.km) != 1)
            QVERIFY2(s.lc == (p.lc == 1 ? 1 : 2), where.constData());
        QVERIFY2(s.voltageOn && s.currentOn, where.constData());
        QCOMPARE(s.mode, scenario.mode);
        switch (scenario.mode) {
        case WorkMode::Power:
            QCOMPARE(s.powerTime10, p.timePower == 1);
            if (p.fictiveAllowed)
                QCOMPARE(s.fictive, p.fictive);
            break;
        case WorkMode::Error:
            QCOMPARE(s.timeS, double(p.timeS));
            // Continues never send a new constant, so the stand holds the one the start sent.
            QCOMPARE(s.meterConst, seq.lastMeterConst());
            QCOMPARE(s.telemetryInput, p.outTelem == 1);
            QCOMPARE(rig.host.ceiSwitched, p.outTelem == 1);
            break;
        case WorkMode::Calibrator:
            QCOMPARE(s.kalibMeasured, p.kalib == 1);
            break;
        case WorkMode::Energy:
            QCOMPARE(s.energy, p.energy);
            break;
        case WorkMode::None:
            break;
        }

        const qsizetype before = rig.host.values.size();
        // 2500 ms scaled by the slower side: 250 ms when both run at 0.1, the full 2500 ms when
        // only the stand is faster.
        rig.host.runFor(std::llround(2500 * std::max(scenario.scale, scenario.hostScale)));
        QVERIFY2(rig.host.values.size() > before, (step + "no values").constData());
    }
}

void TstStandModel::stopThenStartAgain()
{
    Rig rig(quickConfig());
    Sequencer seq;
    QVERIFY(startError(rig, seq));
    rig.host.runFor(1500);
    // With "go" the host sends ">" and waits for no reply.
    rig.host.add({{">", "go"}}); // the stop action
    QVERIFY(rig.host.runUntilIdle());
    rig.host.runFor(3000);
    QCOMPARE(rig.model.field(), Field::Phase);
    QCOMPARE(rig.model.runState(), RunState::Stopped);
    const qsizetype statuses = rig.host.statuses.size();
    rig.host.measureState = 0;
    QVERIFY(startError(rig, seq)); // its ">" meets a stand that waits for a phase byte
    // The restart must add exactly one status reply.
    QCOMPARE(rig.host.statuses.size(), statuses + 1);
}

// ---------------------------------------------------------------- values

void TstStandModel::valuesRepeatableWithSeed()
{
    // Each run builds a fresh rig with the given seed and collects ten virtual seconds of values.
    auto run = [](quint32 seed) {
        SimConfig c = quickConfig();
        c.seed = seed;
        Rig rig(c);
        Sequencer seq;
        if (!startError(rig, seq))
            return QStringList{QStringLiteral("no start")};
        rig.host.runFor(10000);
        return rig.host.values;
    };
    const QStringList a = run(42);
    QVERIFY(a.size() >= 27);
    QCOMPARE(run(42), a);
    QVERIFY(run(43) != a);
}

void TstStandModel::seatModelAndAbsentSeats()
{
    SimConfig c = quickConfig();
    // With 100 ms periods, 40 s give several hundred samples, enough to hold mean and spread
    // within 0.02.
    c.periodMs = 100;
    c.seats[0] = SeatModel{0.5, 0.1, true, 0};
    c.seats[1] = SeatModel{0.0, 0.0, false, 0}; // no meter, no signal
    c.seats[2] = SeatModel{0.0, 0.0, false, 8}; // reports "no signal from the meter"
    Rig rig(c);
    Sequencer seq;
    QVERIFY(startError(rig, seq));
    rig.host.runFor(40000);
    QList<double> seat1;
    // Only the first seat may produce values: the second sends nothing and the third sends an
    // error instead.
    for (const QString &v : rig.host.values) {
        QVERIFY2(v.startsWith(u"seat1:"), qPrintable(v));
        seat1 << v.mid(6).toDouble();
    }
    QVERIFY(seat1.size() > 300);
    double sum = 0;
    double sq = 0;
    for (double v : seat1) {
        sum += v;
        sq += v * v;
    }
    const double mean = sum / seat1.size();
    // Population standard deviation, computed as the mean of squares minus the squared mean.
    const double sd = std::sqrt(sq / seat1.size() - mean * mean);
    QVERIFY2(std::fabs(mean - 0.5) < 0.02, qPrintable(QString::number(mean)));
    QVERIFY2(std::fabs(sd - 0.1) < 0.02, qPrintable(QString::number(sd)));
    // The third seat errs once per period, so errors and first-seat values must be equal in
    // number.
    QCOMPARE(rig.host.errors.size(), seat1.size());
    QCOMPARE(rig.host.errors.first(), QStringLiteral("ERR8 C3"));
}

void TstStandModel::periodFollowsMeasuringTime()
{
    SimConfig c; // no period override
    // strayY 0 keeps every reply a regular value so the count is exact.
    c.strayY = 0;
    Rig rig(c);
    Sequencer seq;
    PointSettings p;
    p.timeS = 4;
    QVERIFY(startError(rig, seq, p));
    // Five periods of 4000 ms plus 100 ms of slack, three seat values each: 15 values, which holds
    // only if the period equals timeS seconds.
    rig.host.runFor(4000 * 5 + 100);
    QCOMPARE(rig.host.values.size(), 3 * 5);
}

void TstStandModel::singleValues_data()
{
    QTest::addColumn<standsim::WorkMode>("mode");
    QTest::addColumn<int>("kalib");
    QTest::newRow("power") << WorkMode::Power << 0;
    QTest::newRow("calibrator, calculated") << WorkMode::Calibrator << 0;
    QTest::newRow("calibrator, measured") << WorkMode::Calibrator << 1;
    QTest::newRow("energy") << WorkMode::Energy << 0;
}

void TstStandModel::singleValues()
{
    QFETCH(standsim::WorkMode, mode);
    QFETCH(int, kalib);
    Rig rig(quickConfig());
    Sequencer seq;
    PointSettings p; // 3 x 220 V x 0.5 A x 0.5 = 165 W
    p.kalib = kalib;
    p.energy = 0.1;
    rig.host.add(seq.start(mode, p, false));
    QVERIFY(rig.host.runUntilIdle());
    rig.host.runFor(6000);
    QVERIFY(!rig.host.values.isEmpty());
    if (mode == WorkMode::Energy) {
        // 165 W deliver 0.1 W*h in the third second; the reply with "E" ends it.
        QCOMPARE(rig.host.measureState, 6);
        QCOMPARE(rig.host.values.size(), 3);
        QCOMPARE(rig.host.values.last(), QStringLiteral("energy:0.1000"));
        QCOMPARE(rig.model.runState(), RunState::Done);
        return;
    }
    for (const QString &v : rig.host.values) {
        QVERIFY2(v.startsWith(u"single:"), qPrintable(v));
        const double w = v.mid(7).toDouble();
        // A calculated calibrator value is exact; measured ones must lie within 1 W of 165.
        if (mode == WorkMode::Calibrator && kalib == 0)
            QCOMPARE(v, QStringLiteral("single:165.00"));
        else
            QVERIFY2(std::fabs(w - 165.0) < 1.0, qPrintable(v));
    }
}

// ---------------------------------------------------------------- faults

void TstStandModel::faults_data()
{
    QTest::addColumn<QString>("description");
    QTest::newRow("error on seat 2 after the 5th value") << "err:12:seat=2:after=5";
    QTest::newRow("error at a time") << "err:7:seat=1:at=5000";
    QTest::newRow("silence") << "silence:3000:after=3";
    QTest::newRow("garbage") << "garbage:40:after=2";
    QTest::newRow("reply without its 0") << "nozero:after=4";
    QTest::newRow("line closed") << "close:after=6";
}

void TstStandModel::faults()
{
    QFETCH(QString, description);
    SimConfig c = quickConfig();
    // Without stray bytes the reply list is exact, which the index arithmetic below depends on.
    c.strayY = 0;
    const auto fault = parseFault(description, nullptr);
    QVERIFY(fault);
    c.faults << *fault;
    Rig rig(c);
    Sequencer seq;
    QVERIFY(startError(rig, seq));
    rig.host.runFor(8000);
    const QList<HostReply> &r = rig.host.replies;
    // Counts from 1 over kind 8 replies without "ERR" and returns the position in replies, or -1
    // when there are fewer than n.
    auto indexOfValue = [&r](int n) { // the n-th measured value among the replies
        int seen = 0;
        for (qsizetype i = 0; i < r.size(); ++i)
            if (r.at(i).kind == 8 && !r.at(i).text.contains(u"ERR") && ++seen == n)
                return i;
        return qsizetype(-1);
    };
    switch (fault->kind) {
    case FaultSpec::Kind::Err:
        if (fault->trigger == FaultSpec::Trigger::AfterReplies) {
            const qsizetype i = indexOfValue(5);
            QVERIFY(i >= 0);
            // The injected error must be the reply directly after the fifth value.
            QCOMPARE(r.at(i + 1).kind, 8);
            QCOMPARE(r.at(i + 1).text, QStringLiteral("ERR12 C2"));
        } else {
            QCOMPARE(rig.host.errors, QStringList{QStringLiteral("ERR7 C1")});
            // The timed error must arrive within 200 ms after 5000.
            for (const HostReply &h : r)
                if (h.text == u"ERR7 C1")
                    QVERIFY(h.at >= 5000 && h.at < 5000 + 200);
        }
        break;
    case FaultSpec::Kind::Silence: {
        const qsizetype i = indexOfValue(3);
        QVERIFY(i >= 0);
        // The next reply after the third value must come at least the 3000 ms silence later.
        QVERIFY(r.at(i + 1).at - r.at(i).at >= 3000);
        break;
    }
    case FaultSpec::Kind::Garbage: {
        // 40 bytes without a 0 swallow the next reply; framing is back after it.
        const qsizetype i = indexOfValue(2);
        QVERIFY(i >= 0);
        QVERIFY(r.at(i + 1).raw.size() > 40);
        QVERIFY(r.size() > i + 4);
        QCOMPARE(r.last().kind, 8);
        QVERIFY(r.last().text.startsWith(u"C3 "));
        break;
    }
    case FaultSpec::Kind::NoZero: {
        // The reply after the 4th value lacks its 0, so the host reads it and
        // the following one as one text.
        const qsizetype i = indexOfValue(4);
        QVERIFY(i >= 0);
        QVERIFY2(r.at(i + 1).text.startsWith(u"C2 ") && r.at(i + 1).text.contains(u"C3 "),
                 qPrintable(r.at(i + 1).text));
        QVERIFY(r.size() > i + 3);
        break;
    }
    case FaultSpec::Kind::Close:
        QVERIFY(rig.model.lineClosed());
        // No value may arrive after the sixth, since the line is closed.
        QCOMPARE(rig.host.values.size(), 6);
        break;
    }
}

void TstStandModel::errorSixRestartsOnEquals_data()
{
    QTest::addColumn<double>("scale");
    QTest::newRow("same pace") << 1.0;
    // The measurement is running again before the second and third "=".
    QTest::newRow("stand fifty times faster") << 0.02;
}

void TstStandModel::errorSixRestartsOnEquals()
{
    QFETCH(double, scale);
    SimConfig c = quickConfig();
    c.timeScale = scale;
    // No signal from the reference meter just as the measurement begins.
    c.faults << *parseFault(QStringLiteral("err:6:on=CE"), nullptr);
    Rig rig(c);
    // Installed before the start so the ERR6 raised on the "CE" confirmation reaches it while the
    // host waits.
    rig.host.onError = [](MiniHost &h, const QString &text) {
        if (text.contains(u"ERR6"))
            h.restartTrans(); // the host repeats the current transaction after three "="
    };
    Sequencer seq;
    QVERIFY(startError(rig, seq));
    // Exactly one ERR6 must reach the host although the transaction was repeated.
    QCOMPARE(rig.host.errors, QStringList{QStringLiteral("ERR6")});
    rig.host.runFor(500);
    QCOMPARE(rig.model.runState(), RunState::Running);
    QCOMPARE(rig.model.field(), Field::Work);
    // Later the "=" of a continue opens the power factor again.
    PointSettings p;
    p.km = 0.8;
    // Only km differs from the last start, so the continue sends just the power factor block and
    // waits for "CE".
    rig.host.add(seq.next(WorkMode::Error, p, false, false));
    QVERIFY(rig.host.runUntilIdle());
    QCOMPARE(rig.host.measureState, 2);
    QCOMPARE(rig.model.panel().km, 0.8);
}

void TstStandModel::errorFifteenWaitsForTheAnswer()
{
    SimConfig c = quickConfig();
    c.faults << *parseFault(QStringLiteral("err:15:on=LI"), nullptr);
    Rig rig(c);
    // sendDirect puts the answer on the line outside the queue while the start's "LI" transaction
    // stays pending.
    rig.host.onError = [](MiniHost &h, const QString &text) {
        if (text.contains(u"ERR15"))
            h.sendDirect(QStringLiteral("0")); // "Изменить предел регулирования?" - yes
    };
    Sequencer seq;
    QVERIFY(startError(rig, seq));
    QCOMPARE(rig.host.errors, QStringList{QStringLiteral("ERR15")});
    // The answer did not reach the panel as a key.
    QCOMPARE(rig.model.panel().fictive, false);

    // Unanswered, the held reply stays back and the host keeps waiting.
    SimConfig c2 = quickConfig();
    c2.faults << *parseFault(QStringLiteral("err:15:on=LI"), nullptr);
    Rig silent(c2);
    Sequencer seq2;
    silent.host.add(seq2.start(WorkMode::Error, PointSettings{}, false));
    // With no handler the held reply never comes, so the host cannot become idle within 20 s.
    QVERIFY(!silent.host.runUntilIdle(20000));
}

void TstStandModel::faultSpecs_data()
{
    QTest::addColumn<QString>("description");
    QTest::addColumn<bool>("valid");
    QTest::addColumn<int>("trigger");
    QTest::newRow("error on a seat after replies")
        << "err:12:seat=2:after=5" << true << int(FaultSpec::Trigger::AfterReplies);
    QTest::newRow("silence at a time")
        << "silence:2000:at=100" << true << int(FaultSpec::Trigger::AtTime);
    QTest::newRow("garbage on a word")
        << "garbage:16:on=UP" << true << int(FaultSpec::Trigger::OnWord);
    QTest::newRow("nozero at once") << "nozero" << true << int(FaultSpec::Trigger::Now);
    QTest::newRow("close after one")
        << "close:after=1" << true << int(FaultSpec::Trigger::AfterReplies);
    QTest::newRow("unknown kind") << "boom:1" << false << 0;
    QTest::newRow("err without code") << "err" << false << 0;
    QTest::newRow("seat on silence") << "silence:10:seat=1" << false << 0;
    QTest::newRow("seat out of range") << "err:1:seat=4" << false << 0;
    QTest::newRow("two triggers") << "err:1:after=1:at=5" << false << 0;
    QTest::newRow("after zero") << "close:after=0" << false << 0;
    QTest::newRow("unknown key") << "err:1:when=3" << false << 0;
}

void TstStandModel::faultSpecs()
{
    QFETCH(QString, description);
    QFETCH(bool, valid);
    QFETCH(int, trigger);
    QString error;
    const auto f = parseFault(description, &error);
    QCOMPARE(bool(f), valid);
    if (valid)
        QCOMPARE(int(f->trigger), trigger);
    else
        QVERIFY(!error.isEmpty());
}

void TstStandModel::controlLines_data()
{
    QTest::addColumn<QString>("line");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<QString>("sent"); // decoded reply it causes, if any
    QTest::newRow("error on a seat") << "err 12 2" << true << "ERR12 C2";
    QTest::newRow("error without seat") << "ERR 4" << true << "ERR4";
    QTest::newRow("error, bad seat") << "err 12 5" << false << "";
    QTest::newRow("status") << "status 80" << true << "";
    QTest::newRow("status, not hex") << "status zz" << false << "";
    QTest::newRow("seat model") << "seat 2 0.3 0.01" << true << "";
    QTest::newRow("seat, negative spread") << "seat 2 0.3 -1" << false << "";
    QTest::newRow("absent with code") << "absent 3 9" << true << "";
    QTest::newRow("garbage") << "garbage 5" << true << "";
    QTest::newRow("unknown") << "explode" << false << "";
}

void TstStandModel::controlLines()
{
    QFETCH(QString, line);
    QFETCH(bool, ok);
    QFETCH(QString, sent);
    SimConfig c = quickConfig();
    c.strayY = 0;
    VirtualClock clock;
    StandModel model(c, clock);
    // applyControl acts on the model directly; ok tells whether the line was accepted.
    const ControlResult r = applyControl(model, line);
    QCOMPARE(r.ok, ok);
    // One second lets any reply caused by the line become due before the poll.
    clock.advance(1000);
    model.poll();
    const std::vector<Chunk> out = model.takeOutput();
    if (sent.isEmpty()) {
        if (line.startsWith(u"garbage"))
            QCOMPARE(out.size(), std::size_t(1));
        else
            QVERIFY(out.empty());
    } else {
        QCOMPARE(out.size(), std::size_t(1));
        // Error replies carry the kind byte '8' followed by display-coded text.
        QCOMPARE(out.front().bytes.at(0), '8');
        QCOMPARE(ostrev::DecodeDisplay(out.front().bytes.mid(1)), sent);
    }
    if (line == u"status 80")
        QCOMPARE(model.config().status, quint8(0x80));
    if (line == u"absent 3 9")
        QVERIFY(!model.config().seats[2].present && model.config().seats[2].absentError == 9);
}

// No application object is created; every test runs in virtual time only.
QTEST_APPLESS_MAIN(TstStandModel)
#include "tst_standmodel.moc"
