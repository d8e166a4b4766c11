// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QObject>

namespace ostrev
{

// The byte pipe between the program and the stand. The link writes commands
// one byte at a time and reads replies one byte at a time; it never blocks on
// a read because it asks BytesWaiting() first.
//
// readyRead() tells that bytes have arrived. It is emitted once; the next one
// comes only after BytesWaiting() has returned 0 (the reader has drained the
// input), so a reader that is busy for a while is not woken again and again
// by the same bytes.
class SerialPort : public QObject
{
    Q_OBJECT
  public:
    using QObject::QObject;

    virtual void Open() = 0;
    virtual void Close() = 0;
    virtual bool Connected() const = 0;
    // Bytes written (0 or 1). Fails without effect while closed.
    virtual int WriteByte(quint8 b) = 0;
    // Received bytes waiting to be read; 0 while closed or when the line is gone.
    virtual int BytesWaiting() = 0;
    virtual quint8 ReadByte() = 0;
    // Discards both queues.
    virtual void Purge() = 0;

  signals:
    void readyRead();
};

} // namespace ostrev
