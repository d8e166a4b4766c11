// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "serialport.h"

#include <QByteArray>
#include <QList>

namespace ostrev
{
class Clock;
}

namespace ostrev::test
{

// A serial port in memory: tests put the stand's bytes in with inject() and
// find what the program wrote in written(), each byte with the clock time it
// was written at. readyRead() follows the same rule as the real port: once,
// and again only after BytesWaiting() has returned 0.
class FakePort final : public SerialPort
{
    Q_OBJECT
  public:
    explicit FakePort(const Clock *clock = nullptr, QObject *parent = nullptr);

    void Open() override { m_open = true; }
    void Close() override { m_open = false; }
    bool Connected() const override { return m_open; }
    int WriteByte(quint8 b) override;
    int BytesWaiting() override;
    quint8 ReadByte() override;
    void Purge() override { m_input.clear(); }

    void inject(const QByteArray &bytes);
    // Bytes injected and not read yet.
    int pending() const { return static_cast<int>(m_input.size()); }
    const QByteArray &written() const { return m_written; }
    const QList<qint64> &writeTimes() const { return m_writeTimes; }
    void clearWritten();
    int readyReadCount() const { return m_readyReads; }

  private:
    const Clock *m_clock;
    bool m_open = true;
    bool m_armed = true;
    int m_readyReads = 0;
    QByteArray m_input;
    QByteArray m_written;
    QList<qint64> m_writeTimes;
};

} // namespace ostrev::test
