// SPDX-License-Identifier: GPL-3.0-or-later
#include "clock.h"

#include <QDebug>
#include <algorithm>
#include <climits>
#include <cmath>

namespace ostrev
{

Clock::~Clock() = default;

void Clock::fire(ClockTimer *t)
{
    t->fired();
}

// --- SystemClock -----------------------------------------------------------

SystemClock::SystemClock(double timeScale) : m_scale(timeScale > 0 ? timeScale : 1.0)
{
    m_elapsed.start();
}

qint64 SystemClock::nowMs() const
{
    return static_cast<qint64>(static_cast<double>(m_elapsed.nsecsElapsed()) / 1e6 / m_scale);
}

int SystemClock::realDelayMs(qint64 dueMs) const
{
    const double targetNs = static_cast<double>(dueMs) * m_scale * 1e6;
    const double remainingNs = targetNs - static_cast<double>(m_elapsed.nsecsElapsed());
    if (remainingNs <= 0)
        return 0;
    const double ms = std::ceil(remainingNs / 1e6);
    return ms >= INT_MAX ? INT_MAX : static_cast<int>(ms);
}

void SystemClock::schedule(ClockTimer *t)
{
    if (!t->m_real) {
        t->m_real = new QTimer(t);
        t->m_real->setSingleShot(true);
        // Byte gaps of 20 ms must not stretch by the 5 % slack of a coarse timer.
        t->m_real->setTimerType(Qt::PreciseTimer);
        QObject::connect(t->m_real, &QTimer::timeout, t, &ClockTimer::realTimeout);
    }
    t->m_real->start(realDelayMs(t->dueMs()));
}

void SystemClock::cancel(ClockTimer *t)
{
    if (t->m_real)
        t->m_real->stop();
}

// --- VirtualClock ----------------------------------------------------------

VirtualClock::~VirtualClock() = default;

void VirtualClock::schedule(ClockTimer *t)
{
    cancel(t);
    m_armed.push_back({t, t->dueMs(), m_seq++});
}

void VirtualClock::cancel(ClockTimer *t)
{
    std::erase_if(m_armed, [t](const Entry &e) { return e.timer == t; });
}

qint64 VirtualClock::nextDueMs() const
{
    qint64 best = -1;
    for (const Entry &e : m_armed)
        if (best < 0 || e.due < best)
            best = e.due;
    return best;
}

void VirtualClock::advance(qint64 ms)
{
    const qint64 target = m_now + std::max<qint64>(ms, 0);
    // A periodic timer with interval 0 would keep this loop busy for ever.
    constexpr int kMaxFirings = 1000000;
    for (int firings = 0;; ++firings) {
        auto it =
            std::min_element(m_armed.begin(), m_armed.end(), [](const Entry &a, const Entry &b) {
                return a.due != b.due ? a.due < b.due : a.seq < b.seq;
            });
        if (it == m_armed.end() || it->due > target)
            break;
        if (firings == kMaxFirings) {
            qWarning("VirtualClock: timers keep firing at %lld ms; giving up", m_now);
            break;
        }
        ClockTimer *t = it->timer;
        m_now = std::max(m_now, it->due);
        m_armed.erase(it);
        Clock::fire(t);
    }
    // A timer's handler may have advanced the clock itself (a test standing in
    // for a message box); time never goes back.
    m_now = std::max(m_now, target);
}

bool VirtualClock::advanceToNextTimer()
{
    const qint64 due = nextDueMs();
    if (due < 0)
        return false;
    advance(std::max<qint64>(due - m_now, 0));
    return true;
}

// --- ClockTimer ------------------------------------------------------------

ClockTimer::ClockTimer(Clock &clock, QObject *parent) : QObject(parent), m_clock(clock) {}

ClockTimer::ClockTimer(Clock &clock, qint64 intervalMs, QObject *parent)
    : QObject(parent), m_clock(clock), m_interval(intervalMs)
{
}

ClockTimer::~ClockTimer()
{
    if (m_active)
        m_clock.cancel(this);
}

void ClockTimer::arm(qint64 due)
{
    m_due = due;
    m_active = true;
    m_clock.schedule(this);
}

void ClockTimer::start()
{
    if (m_active)
        return;
    m_oneOff = false;
    arm(m_clock.nowMs() + m_interval);
}

void ClockTimer::restart()
{
    stop();
    start();
}

void ClockTimer::stop()
{
    if (!m_active)
        return;
    m_active = false;
    m_oneOff = false;
    m_clock.cancel(this);
}

void ClockTimer::startAt(qint64 dueMs)
{
    m_oneOff = true;
    arm(dueMs);
}

void ClockTimer::realTimeout()
{
    if (!m_active)
        return;
    if (m_clock.nowMs() < m_due) {
        m_clock.schedule(this); // woke a little early: wait for the rest
        return;
    }
    fired();
}

void ClockTimer::fired()
{
    if (m_singleShot || m_oneOff) {
        m_active = false;
        m_oneOff = false;
    } else {
        // The next tick counts from this one's due time, so one late tick does
        // not make the following ones late; ticks missed while the program was
        // held up are dropped, not fired in a burst.
        const qint64 interval = std::max<qint64>(m_interval, 0);
        qint64 next = m_due + interval;
        const qint64 now = m_clock.nowMs();
        if (next < now)
            next = now + interval;
        arm(next);
    }
    emit timeout();
}

} // namespace ostrev
