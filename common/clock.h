// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>
#include <QtGlobal>
#include <vector>

// The one time source of the stand program. Every pause, byte gap, watchdog
// and countdown reads the time from a Clock and waits on a ClockTimer bound to
// it, so tests can run on a VirtualClock and a demonstration can run the whole
// program faster with a scaled SystemClock.
namespace ostrev
{

class ClockTimer;

class Clock
{
  public:
    Clock() = default;
    virtual ~Clock();
    Clock(const Clock &) = delete;
    Clock &operator=(const Clock &) = delete;

    // Milliseconds since the clock was made; never goes backwards.
    virtual qint64 nowMs() const = 0;

  protected:
    friend class ClockTimer;
    // Arms t for t->dueMs(), replacing an earlier arming of t.
    virtual void schedule(ClockTimer *t) = 0;
    virtual void cancel(ClockTimer *t) = 0;
    // Lets a clock hand a due timer back to it.
    static void fire(ClockTimer *t);
};

// Monotonic time. With a time scale F every duration is F times as long in
// real time: F = 0.01 runs the link and its timers a hundred times faster.
class SystemClock final : public Clock
{
  public:
    explicit SystemClock(double timeScale = 1.0);
    qint64 nowMs() const override;
    double timeScale() const { return m_scale; }

  protected:
    void schedule(ClockTimer *t) override;
    void cancel(ClockTimer *t) override;

  private:
    friend class ClockTimer;
    // Real milliseconds (rounded up) until the clock reaches dueMs.
    int realDelayMs(qint64 dueMs) const;
    double m_scale;
    QElapsedTimer m_elapsed;
};

// Time that moves only when a test says so. advance() fires every timer that
// falls due on the way, earliest first (timers due at the same moment in the
// order they were armed), with nowMs() set to each timer's due time while it
// fires.
class VirtualClock final : public Clock
{
  public:
    VirtualClock() = default;
    ~VirtualClock() override;
    qint64 nowMs() const override { return m_now; }

    void advance(qint64 ms);
    // Moves to the earliest armed timer and fires it (and whatever else is due
    // then). Returns false when no timer is armed.
    bool advanceToNextTimer();
    int armedTimers() const { return static_cast<int>(m_armed.size()); }
    // Due time of the earliest armed timer, or -1.
    qint64 nextDueMs() const;

  protected:
    void schedule(ClockTimer *t) override;
    void cancel(ClockTimer *t) override;

  private:
    struct Entry {
        ClockTimer *timer;
        qint64 due;
        quint64 seq;
    };
    qint64 m_now = 0;
    quint64 m_seq = 0;
    std::vector<Entry> m_armed;
};

// A timer that runs on a Clock. start() enables the timer without restarting
// one that already runs (like enabling a form's timer component); restart()
// always starts a new interval. A periodic timer keeps firing every interval
// until stopped; a single-shot one stops before it signals.
class ClockTimer : public QObject
{
    Q_OBJECT
  public:
    explicit ClockTimer(Clock &clock, QObject *parent = nullptr);
    ClockTimer(Clock &clock, qint64 intervalMs, QObject *parent = nullptr);
    ~ClockTimer() override;

    void setInterval(qint64 ms) { m_interval = ms; }
    qint64 interval() const { return m_interval; }
    void setSingleShot(bool singleShot) { m_singleShot = singleShot; }
    bool isSingleShot() const { return m_singleShot; }

    void start();
    void restart();
    void stop();
    // Fires once at the given clock time (at once if it has passed). Moves an
    // armed timer to that time.
    void startAt(qint64 dueMs);
    bool isActive() const { return m_active; }
    qint64 dueMs() const { return m_due; }
    Clock &clock() const { return m_clock; }

  signals:
    void timeout();

  private:
    friend class Clock;
    friend class SystemClock;
    void arm(qint64 due);
    void fired();
    void realTimeout();

    Clock &m_clock;
    qint64 m_interval = 0;
    qint64 m_due = 0;
    bool m_singleShot = false;
    bool m_active = false;
    bool m_oneOff = false;    // armed by startAt: fires once whatever m_singleShot says
    QTimer *m_real = nullptr; // only on a SystemClock
};

} // namespace ostrev
