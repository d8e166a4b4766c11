// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QElapsedTimer>
#include <QtGlobal>

namespace standsim
{

// Where the stand model reads the time. The program uses the monotonic clock;
// tests move a virtual one by hand, so nothing ever sleeps.
class Clock
{
  public:
    virtual ~Clock() = default;
    virtual qint64 nowMs() const = 0;
};

class SteadyClock : public Clock
{
  public:
    SteadyClock() { m_timer.start(); }
    qint64 nowMs() const override { return m_timer.elapsed(); }

  private:
    QElapsedTimer m_timer;
};

class VirtualClock : public Clock
{
  public:
    qint64 nowMs() const override { return m_now; }
    void advance(qint64 ms) { m_now += ms; }
    void set(qint64 ms) { m_now = ms; }

  private:
    qint64 m_now = 0;
};

} // namespace standsim
