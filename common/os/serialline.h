// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QObject>
#include <QString>
#include <QtGlobal>

namespace ostrev::os
{

// One serial device of the system, opened exclusively and driven without
// blocking: every read and write returns at once with what it could do, and
// wait() is the only call that waits. What to do with a time-out or a lost
// line is the owner's business; nothing here logs or retries.
class SerialLine : public QObject
{
    Q_OBJECT
  public:
    enum class Parity { None, Odd, Even, Mark, Space };
    struct Settings {
        int baud = 9600;
        int dataBits = 8;
        Parity parity = Parity::None;
        bool twoStopBits = false;
    };
    enum class OpenResult { Opened, CannotOpen, InUse, NotTerminal };
    // Applied, refused as a whole (a speed or size the line does not know;
    // the line keeps what it had), or the device would not say what it has.
    enum class ApplyResult { Applied, Refused, Failed };
    // WouldBlock: nothing can move now. EndOfFile: the device said end of
    // file. Gone: the device reported an input/output failure (the adapter
    // was pulled out, the other end of a pseudo-terminal closed).
    enum class Status { Ok, WouldBlock, EndOfFile, Gone, Failed };
    struct Io {
        int count = 0;
        Status status = Status::Ok;
    };
    enum class Direction { In, Out };
    enum class WaitResult { Ready, TimedOut, HungUp };

    explicit SerialLine(QObject *parent = nullptr);
    ~SerialLine() override;

    // A device that is not a terminal is refused when `terminalOnly`; `why`
    // gets the system's words when the device cannot be opened at all.
    OpenResult open(const QString &path, bool terminalOnly, QString *why);
    void close();
    bool isOpen() const { return m_handle != -1; }
    // A real serial line or a pseudo-terminal, as opposed to a plain file
    // or a printer device: only a terminal has line settings and queues.
    bool isTerminal() const { return m_terminal; }
    qintptr handle() const { return m_handle; }

    ApplyResult apply(const Settings &settings);
    // Data terminal ready on; a line without modem lines ignores it.
    void raiseDtr();

    Io read(char *buffer, int count);
    Io write(const char *buffer, int count);
    // Waits up to timeoutMs (negative: for ever) until the line can move in
    // `direction`; HungUp when it never will again.
    WaitResult wait(Direction direction, int timeoutMs);
    // Received bytes the device holds; a failed status when it cannot tell.
    Io available();
    // Bytes still in the output queue; 0 when the device cannot tell.
    int outputPending();
    // True when the other end has hung up (checked without waiting).
    bool hungUp();
    void discardInput();
    void discardBoth();

    // readable() comes while enabled and bytes (or a hang-up) are waiting.
    void setNotify(bool on);

  Q_SIGNALS:
    void readable();

  private:
    qintptr m_handle = -1;
    bool m_terminal = false;
    QObject *m_notifier = nullptr;
};

} // namespace ostrev::os
