// SPDX-License-Identifier: GPL-3.0-or-later
// The program's clock and its timers.

#include "clock.h"

#include <QTest>

using namespace ostrev;

// Each slot builds its own VirtualClock or SystemClock, so no time and no armed timer carries over
// from one slot to the next.
class TestClock : public QObject
{
    Q_OBJECT

  private slots:
    void timersFireInDueOrderAtTheirDueTime();
    void startDoesNotRestartARunningTimer();
    void periodicTimerTicksUntilStopped();
    void startAtFiresOnce();
    void handlerAdvancingTheClockDoesNotTurnTimeBack();
    void scaledSystemClock();
};

void TestClock::timersFireInDueOrderAtTheirDueTime()
{
    VirtualClock clock;
    QStringList fired;
    // Timers a and c share the due time 300, so the expected list also shows that equal due times
    // fire in the order the timers were started. Timer d, due at 5000, lies beyond the 1000 ms
    // advance.
    ClockTimer a(clock, 300), b(clock, 100), c(clock, 300), d(clock, 5000);
    const std::pair<ClockTimer *, QString> timers[] = {{&a, "a"}, {&b, "b"}, {&c, "c"}, {&d, "d"}};
    for (const auto &[timer, label] : timers) {
        timer->setSingleShot(true);
        // Each handler records its label and the clock time at firing, for example b@100, so one
        // list checks both the order and the time.
        connect(timer, &ClockTimer::timeout, this, [&clock, &fired, name = label] {
            fired << QStringLiteral("%1@%2").arg(name).arg(clock.nowMs());
        });
    }
    a.start();
    b.start();
    c.start();
    d.start();
    // advance(1000) fires every timer due at or before 1000 and leaves the clock at 1000, not at
    // the last due time of 300.
    clock.advance(1000);
    QCOMPARE(fired, (QStringList{"b@100", "a@300", "c@300"}));
    QCOMPARE(clock.nowMs(), qint64(1000));
    QVERIFY(!a.isActive());
    QVERIFY(d.isActive());

    // advanceToNextTimer jumps straight to d's due time of 5000 and returns true. Once no timer is
    // armed, the second call returns false.
    QVERIFY(clock.advanceToNextTimer());
    QCOMPARE(fired.last(), QStringLiteral("d@5000"));
    QVERIFY(!clock.advanceToNextTimer());
}

void TestClock::startDoesNotRestartARunningTimer()
{
    VirtualClock clock;
    ClockTimer t(clock, 5000);
    t.start();
    clock.advance(3000);
    // Started at 0 with interval 5000, the timer is due at 5000. A second start at 3000 keeps that
    // due time, while restart counts from now: 3000 + 5000 = 8000.
    t.start();
    QCOMPARE(t.dueMs(), qint64(5000));
    t.restart();
    QCOMPARE(t.dueMs(), qint64(8000));
    t.stop();
    QVERIFY(!t.isActive());
    // stop also removes the timer from the clock's count of armed timers.
    QCOMPARE(clock.armedTimers(), 0);
}

void TestClock::periodicTimerTicksUntilStopped()
{
    VirtualClock clock;
    ClockTimer t(clock, 1000);
    QList<qint64> ticks;
    // The handler stops its own timer on the third tick, so the 10000 ms advance yields ticks at
    // 1000, 2000 and 3000 only.
    connect(&t, &ClockTimer::timeout, this, [&] {
        ticks << clock.nowMs();
        if (ticks.size() == 3)
            t.stop();
    });
    t.start();
    clock.advance(10000);
    QCOMPARE(ticks, (QList<qint64>{1000, 2000, 3000}));
}

void TestClock::startAtFiresOnce()
{
    VirtualClock clock;
    clock.advance(500);
    ClockTimer t(clock, 1000); // periodic, but startAt is a one-off
    int fired = 0;
    connect(&t, &ClockTimer::timeout, this, [&] { ++fired; });
    t.startAt(100); // already past: due at once
    // advance(0) is enough to deliver a timeout whose due time already lies behind the clock, here
    // 100 against 500.
    clock.advance(0);
    QCOMPARE(fired, 1);
    t.startAt(700);
    t.startAt(600); // moved, not added
    // Only the single shot at 600 fires in this advance, and the timer's 1000 ms interval adds no
    // further timeouts.
    clock.advance(10000);
    QCOMPARE(fired, 2);
    QVERIFY(!t.isActive());
}

void TestClock::handlerAdvancingTheClockDoesNotTurnTimeBack()
{
    VirtualClock clock;
    ClockTimer outer(clock, 10), inner(clock, 50);
    outer.setSingleShot(true);
    inner.setSingleShot(true);
    bool innerFired = false;
    connect(&inner, &ClockTimer::timeout, this, [&] { innerFired = true; });
    // outer fires at 10, arms inner for 60 and moves the clock to 1010 from inside its own
    // handler. inner, now overdue, still fires, and the outer advance(20) must not pull the clock
    // back to 20.
    connect(&outer, &ClockTimer::timeout, this, [&] {
        inner.start();
        clock.advance(1000);
    });
    outer.start();
    clock.advance(20);
    QVERIFY(innerFired);
    QCOMPARE(clock.nowMs(), qint64(1010));
}

void TestClock::scaledSystemClock()
{
    // At scale 0.001 two "seconds" pass in two real milliseconds.
    SystemClock clock(0.001);
    ClockTimer t(clock, 2000);
    t.setSingleShot(true);
    qint64 firedAt = -1;
    connect(&t, &ClockTimer::timeout, this, [&] { firedAt = clock.nowMs(); });
    const qint64 startedAt = clock.nowMs();
    t.start();
    // QTRY_VERIFY polls while running the event loop, and the system clock's timer needs that loop
    // to fire.
    QTRY_VERIFY(firedAt >= 0);
    // The fired time is in scaled milliseconds, so it must lie at least 2000 past the start even
    // though only a few real milliseconds passed.
    QVERIFY(firedAt >= startedAt + 2000);
}

QTEST_GUILESS_MAIN(TestClock)
#include "tst_clock.moc"
