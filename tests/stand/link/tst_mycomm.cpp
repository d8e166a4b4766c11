// SPDX-License-Identifier: GPL-3.0-or-later
// The serial port over a real pseudo-terminal, and the link on top of it.

#include "clock.h"
#include "mycomm.h"
#include "recordinghost.h"
#include "settingsstore.h"
#include "standlink.h"
#include "standreactions.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTemporaryFile>
#include <QTest>
#include <QTimer>
#include <sys/stat.h>

#include <cerrno>
#include <fcntl.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

using namespace ostrev;
using namespace ostrev::test;

namespace
{

// A pseudo-terminal pair: the test plays the stand on the master side, the
// port under test opens the slave.
class Pty
{
  public:
    // Opens the master non-blocking, so read() below returns at once when nothing is waiting. The
    // slave path is taken only if grantpt and unlockpt both succeed, and ok() checks for it.
    Pty()
    {
        m_master = posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK);
        if (m_master >= 0 && grantpt(m_master) == 0 && unlockpt(m_master) == 0)
            m_slave = QString::fromLocal8Bit(ptsname(m_master));
    }
    ~Pty() { closeMaster(); }
    Pty(const Pty &) = delete;
    Pty &operator=(const Pty &) = delete;

    bool ok() const { return m_master >= 0 && !m_slave.isEmpty(); }
    QString slave() const { return m_slave; }
    // Can be called twice: m_master is set to -1, so the destructor does not close it again.
    // Closing the master is what the port sees as the line hanging up.
    void closeMaster()
    {
        if (m_master >= 0)
            ::close(m_master);
        m_master = -1;
    }
    void write(const QByteArray &bytes) const
    {
        const ssize_t n = ::write(m_master, bytes.constData(), static_cast<size_t>(bytes.size()));
        QCOMPARE(qsizetype(n), bytes.size());
    }
    // Reads what the port wrote, letting the program's event loop run meanwhile.
    QByteArray read(int count) const
    {
        QByteArray got;
        QDeadlineTimer deadline(5000);
        // Loops until `count` bytes have arrived or 5 s have passed. When the non-blocking read
        // finds nothing, it lets events run for up to 5 ms so the port's notifier and the link's
        // timers can act. On time-out fewer bytes come back and the caller's QCOMPARE fails.
        while (got.size() < count && !deadline.hasExpired()) {
            char buf[64];
            const ssize_t n = ::read(m_master, buf, sizeof buf);
            if (n > 0)
                got.append(buf, static_cast<int>(n));
            else
                QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        }
        return got;
    }

  private:
    int m_master = -1;
    QString m_slave;
};

// Configured as the stand program's main window does.
void configure(TMyComm &comm, const QString &device, TComNo no = TComNo::Com1)
{
    PortDevices devices;
    devices.setPath(no, device);
    comm.setDevices(devices);
    // 4800 baud, 8 data bits, no parity, one stop bit; opensRawLineAndExchangesBytes checks these
    // settings on the terminal.
    comm.setBaudRate(TBaudRate::BR___4800);
    comm.setStopBits(TStopBits::SB_ONESTOPBIT);
    comm.setComNo(no);
    comm.setParity(TParity::paNone);
    comm.setByteSize(8);
    comm.setBufferLen(300);
    comm.setReadTimeout(1000);
    comm.setWriteTimeout(1000);
}

// Event-loop wake-ups during `ms` of otherwise idle time.
int wakeUpsDuring(int ms)
{
    // Counts each awake signal of the dispatcher while a local loop idles until the single-shot
    // timer quits it; the connection is removed before returning.
    int wakeUps = 0;
    auto *dispatcher = QAbstractEventDispatcher::instance();
    const auto c =
        QObject::connect(dispatcher, &QAbstractEventDispatcher::awake, [&] { ++wakeUps; });
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
    QObject::disconnect(c);
    return wakeUps;
}

} // namespace

class TestMyComm : public QObject
{
    Q_OBJECT

  private slots:
    void opensRawLineAndExchangesBytes();
    void busyOrMissingDeviceStaysClosed();
    void comNoAndCloseRules();
    void timeoutsWhileClosed();
    void peerHangUpDoesNotSpin();
    void lpt1IsNoSerialLine();
    void onlyATerminalIsASerialPort_data();
    void onlyATerminalIsASerialPort();
    void devicesFromSettings();
    void linkOverAPseudoTerminal();
};

// Opening calls OnActivate once with the port itself, and puts the line in raw 4800 8N1 mode
// without flow control, echo or canonical input.
void TestMyComm::opensRawLineAndExchangesBytes()
{
    Pty pty;
    QVERIFY(pty.ok());
    TMyComm comm;
    int activations = 0;
    comm.OnActivate = [&](TMyComm *sender) {
        QCOMPARE(sender, &comm);
        ++activations;
    };
    configure(comm, pty.slave());
    QVERIFY(!comm.Connected());
    comm.Open();
    QVERIFY(comm.Connected());
    QCOMPARE(activations, 1);

    termios tio{};
    QCOMPARE(tcgetattr(comm.Handle(), &tio), 0);
    QCOMPARE(cfgetospeed(&tio), speed_t(B4800));
    QCOMPARE(tio.c_cflag & CSIZE, tcflag_t(CS8));
    QCOMPARE(tio.c_cflag & (PARENB | CSTOPB | CRTSCTS), tcflag_t(0));
    QCOMPARE(tio.c_lflag & (ICANON | ECHO), tcflag_t(0));
    QCOMPARE(tio.c_iflag & (IXON | IXOFF), tcflag_t(0));

    QCOMPARE(comm.WriteByte('>'), 1);
    QCOMPARE(pty.read(1), QByteArray(">"));

    // readyRead is emitted once for the three bytes, and only after they are all read is the next
    // byte announced again. The NUL byte comes through as data.
    QSignalSpy arrived(&comm, &SerialPort::readyRead);
    pty.write(QByteArray("ab\0", 3));
    QTRY_COMPARE(arrived.count(), 1);
    QTRY_COMPARE(comm.BytesWaiting(), 3);
    QCOMPARE(comm.ReadByte(), quint8('a'));
    QCOMPARE(comm.ReadByte(), quint8('b'));
    QCOMPARE(comm.ReadByte(), quint8(0));
    QCOMPARE(comm.BytesWaiting(), 0);
    QCOMPARE(arrived.count(), 1);
    // Drained: the next byte is announced again.
    pty.write("c");
    QTRY_COMPARE(arrived.count(), 2);
}

// A slave already held by another port, and a path that does not exist, both leave the port closed
// without calling OnActivate. A closed port writes nothing, reports nothing waiting, and accepts
// Purge.
void TestMyComm::busyOrMissingDeviceStaysClosed()
{
    Pty pty;
    QVERIFY(pty.ok());
    TMyComm first;
    configure(first, pty.slave());
    first.Open();
    QVERIFY(first.Connected());

    TMyComm second;
    int activations = 0;
    second.OnActivate = [&](TMyComm *) { ++activations; };
    configure(second, pty.slave());
    second.Open();
    QVERIFY(!second.Connected());

    configure(second, QStringLiteral("/nonexistent/ttyS9"));
    second.Open();
    QVERIFY(!second.Connected());
    QCOMPARE(activations, 0);
    QCOMPARE(second.WriteByte('x'), 0);
    QCOMPARE(second.BytesWaiting(), 0);
    second.Purge();

    // Freed by the first port, the device opens.
    first.Close();
    configure(second, pty.slave());
    second.Open();
    QVERIFY(second.Connected());
}

void TestMyComm::comNoAndCloseRules()
{
    Pty pty;
    QVERIFY(pty.ok());
    int deactivations = 0; // outlives comm, whose destruction closes it once more
    TMyComm comm;
    comm.OnDeActivate = [&](TMyComm *) { ++deactivations; };
    configure(comm, pty.slave());
    comm.Open();
    QVERIFY(comm.Connected());

    // Choosing the number already set keeps the line open; a different number closes it, firing
    // OnDeActivate once.
    comm.setComNo(TComNo::Com1);
    QVERIFY(comm.Connected());
    QCOMPARE(deactivations, 0);

    comm.setComNo(TComNo::Com2);
    QVERIFY(!comm.Connected());
    QCOMPARE(deactivations, 1);
    QCOMPARE(comm.ComNo(), TComNo::Com2);

    // Close on an already closed port still fires OnDeActivate.
    comm.Close();
    QCOMPARE(deactivations, 2);
}

// ApplyTimeouts fails while the port is closed and succeeds once it is open. With a 1 ms read
// time-out, ReadByte gives 0 when nothing arrives.
void TestMyComm::timeoutsWhileClosed()
{
    Pty pty;
    QVERIFY(pty.ok());
    TMyComm comm;
    configure(comm, pty.slave());
    comm.setReadTimeout(1);
    QCOMPARE(comm.ReadTimeout(), 1);
    QVERIFY(!comm.ApplyTimeouts());
    comm.Open();
    QVERIFY(comm.ApplyTimeouts());
    // Nothing arrives within the time-out.
    QCOMPARE(comm.ReadByte(), quint8(0));
}

// After the peer hangs up, lineLost is emitted once. The port still counts as connected, but reads
// and writes give 0 until Close.
void TestMyComm::peerHangUpDoesNotSpin()
{
    Pty pty;
    QVERIFY(pty.ok());
    TMyComm comm;
    configure(comm, pty.slave());
    comm.Open();
    QSignalSpy lost(&comm, &TMyComm::lineLost);
    QSignalSpy arrived(&comm, &SerialPort::readyRead);

    pty.closeMaster();
    QTRY_COMPARE(lost.count(), 1);
    QVERIFY(comm.Connected());
    QVERIFY(comm.isLineLost());
    QCOMPARE(comm.BytesWaiting(), 0);
    QCOMPARE(comm.WriteByte('x'), 0);
    QCOMPARE(comm.ReadByte(), quint8(0));

    // A hung-up line is readable for ever; a notifier left on it would wake
    // the event loop again and again.
    QVERIFY2(wakeUpsDuring(200) < 50, "the event loop keeps waking up");
    QCOMPARE(lost.count(), 1);
    QCOMPARE(arrived.count(), 0);

    comm.Close();
    QVERIFY(!comm.Connected());
}

// Lpt1 opens on a plain file. Its serial settings and Purge are accepted without a terminal, and
// BytesWaiting stays 0.
void TestMyComm::lpt1IsNoSerialLine()
{
    QTemporaryFile printer;
    QVERIFY(printer.open());
    TMyComm comm;
    configure(comm, printer.fileName(), TComNo::Lpt1);
    comm.Open();
    QVERIFY(comm.Connected());
    comm.setParity(TParity::paEven);
    comm.setBaudRate(TBaudRate::BR___9600);
    QCOMPARE(comm.BytesWaiting(), 0);
    comm.Purge();
    comm.Close();
    QVERIFY(!comm.Connected());
}

void TestMyComm::onlyATerminalIsASerialPort_data()
{
    // One row per non-terminal kind: a regular file with content, /dev/null, and a FIFO.
    QTest::addColumn<QString>("kind");
    QTest::newRow("regular file") << "file";
    QTest::newRow("/dev/null") << "null";
    QTest::newRow("FIFO") << "fifo";
}

void TestMyComm::onlyATerminalIsASerialPort()
{
    // A port pointed at the wrong thing would take the stand's commands and
    // overwrite a file; it stays closed instead.
    QFETCH(QString, kind);
    QTemporaryDir dir;
    QString device = dir.filePath("f.txt");
    if (kind == "file") {
        QFile f(device);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("do not touch");
    } else if (kind == "null") {
        device = "/dev/null";
    } else {
        device = dir.filePath("fifo");
        // Created with mode 0600 inside the temporary directory, which removes it afterwards.
        QCOMPARE(::mkfifo(QFile::encodeName(device).constData(), 0600), 0);
    }
    TMyComm comm;
    configure(comm, device);
    comm.Open();
    QVERIFY(!comm.Connected());
    QCOMPARE(comm.WriteByte('>'), 0);
    // The file's original bytes must still be there, showing WriteByte wrote nothing into it.
    if (kind == "file") {
        QFile f(device);
        QVERIFY(f.open(QIODevice::ReadOnly));
        QCOMPARE(f.readAll(), QByteArray("do not touch"));
    }
}

// Unset Com1 and blank Com3 fall back to their default paths; the Com2 that was set is used as
// written.
void TestMyComm::devicesFromSettings()
{
    QTemporaryDir dir;
    SettingsStore settings(dir.filePath(QStringLiteral("registry.ini")));
    settings.writeString(keys::kPorts, QStringLiteral("Com2"), QStringLiteral("/dev/ttyUSB0"));
    settings.writeString(keys::kPorts, QStringLiteral("Com3"), QStringLiteral("  "));
    const PortDevices d = PortDevices::fromSettings(settings);
    QCOMPARE(d.path(TComNo::Com1), QStringLiteral("/dev/ttyS0"));
    QCOMPARE(d.path(TComNo::Com2), QStringLiteral("/dev/ttyUSB0"));
    QCOMPARE(d.path(TComNo::Com3), QStringLiteral("/dev/ttyS2"));
    QCOMPARE(d.path(TComNo::Lpt1), QStringLiteral("/dev/lp0"));
}

void TestMyComm::linkOverAPseudoTerminal()
{
    Pty pty;
    QVERIFY(pty.ok());
    // Waits such as the watchdog interval and the byte gaps shrink with the scale, so they pass
    // within the QTRY time-outs.
    SystemClock clock(0.01); // a hundred times faster
    TMyComm comm;
    configure(comm, pty.slave());
    RecordingHost host;
    StandLink link(clock, comm, host);
    StandReactions reactions(link, host);
    comm.Open();
    QVERIFY(comm.Connected());

    // Status request and its reply.
    link.SendCommand(QStringLiteral(">"));
    QCOMPARE(pty.read(1), QByteArray(">"));
    // A three-byte status reply. Status 0xC0 gives the active 4-wire caption, as statusByte also
    // checks on the fake port.
    pty.write(QByteArray(":\xC0\0", 3));
    QTRY_COMPARE(host.modeCaption, QStringLiteral("Режим: Активный - 4х. проводный  "));
    QCOMPARE(host.runModesEnabled, 1);

    // A queued command and its keyword (kind 11 replies are not display-coded).
    link.AddTrans(QStringLiteral("U220.5"), QStringLiteral("U"));
    // The '.' of the command goes out as ':'.
    QCOMPARE(pty.read(6), QByteArray("U220:5"));
    pty.write(QByteArray(";U\0", 3));
    QTRY_VERIFY(!link.WaitingReply());

    // Silence: one watchdog message.
    link.AddTrans(QStringLiteral("I1"), QStringLiteral("I"));
    QCOMPARE(pty.read(2), QByteArray("I1"));
    // Nothing is written back, so the watchdog fires once and shows the no-answer warning.
    QTRY_COMPARE(host.messages.size(), 1);
    QCOMPARE(host.messages[0].text, QStringLiteral("Источник не отвечает !"));

    // The line goes away under the program: it goes on and keeps reporting.
    QSignalSpy lost(&comm, &TMyComm::lineLost);
    pty.closeMaster();
    QTRY_COMPARE(lost.count(), 1);
    // Clearing both the wait and the queue lets new transactions start. The "go" command completes
    // although its write fails, so U1 becomes current and its own watchdog raises a second
    // message.
    link.setWaitingReply(false);
    link.ClearTrans();
    link.AddTrans(QStringLiteral("X"), QStringLiteral("go"));
    link.AddTrans(QStringLiteral("U1"), QStringLiteral("U"));
    QTRY_COMPARE(link.Current(), (TTrans{"U1", "U"}));
    QTRY_COMPARE(host.messages.size(), 2);
}

QTEST_GUILESS_MAIN(TestMyComm)
#include "tst_mycomm.moc"
