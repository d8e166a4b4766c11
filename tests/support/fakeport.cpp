// SPDX-License-Identifier: GPL-3.0-or-later
#include "fakeport.h"

#include "clock.h"

namespace ostrev::test
{

FakePort::FakePort(const Clock *clock, QObject *parent) : SerialPort(parent), m_clock(clock) {}

int FakePort::WriteByte(quint8 b)
{
    // A closed port takes nothing: it returns 0 bytes written and records no time.
    if (!m_open)
        return 0;
    m_written.append(static_cast<char>(b));
    // Without a clock every write time is 0.
    m_writeTimes.append(m_clock ? m_clock->nowMs() : 0);
    return 1;
}

int FakePort::BytesWaiting()
{
    if (!m_open)
        return 0;
    // Reporting an empty buffer re-arms readyRead, so the next non-empty inject emits it again.
    if (m_input.isEmpty())
        m_armed = true;
    return static_cast<int>(m_input.size());
}

quint8 FakePort::ReadByte()
{
    if (!m_open || m_input.isEmpty())
        return 0;
    const auto b = static_cast<quint8>(m_input.at(0));
    m_input.remove(0, 1);
    return b;
}

void FakePort::inject(const QByteArray &bytes)
{
    m_input.append(bytes);
    // An empty inject leaves the port armed; only arriving bytes spend the arming.
    if (m_armed && !m_input.isEmpty()) {
        m_armed = false;
        ++m_readyReads;
        emit readyRead();
    }
}

void FakePort::clearWritten()
{
    m_written.clear();
    m_writeTimes.clear();
}

} // namespace ostrev::test
