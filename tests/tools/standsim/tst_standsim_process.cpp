// SPDX-License-Identifier: GPL-3.0-or-later
// The simulator as a program: its pseudo-terminal, its control channel and
// its link option, driven from outside like the stand program would.

#include "conversions.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

namespace
{

// A reply as the reader in Line builds it: kind is the first byte of the frame minus 48, so a
// first byte '8' (56) gives kind 8 and ':' (58) gives kind 10.
struct Frame {
    int kind = 0;
    QByteArray text; // without "Y" bytes and without the final 0
};

// The host's framing: kind byte, text, byte 0; "Y" inside a reply is dropped.
class Line
{
  public:
    bool open(const QString &path)
    {
        // The descriptor is opened non-blocking and without becoming the controlling terminal, so
        // a read with nothing waiting returns at once and waitFor relies on poll instead.
        m_fd = ::open(path.toLocal8Bit().constData(), O_RDWR | O_NOCTTY | O_NONBLOCK);
        if (m_fd < 0)
            return false;
        // Raw mode stops the terminal layer from echoing, translating or line-buffering bytes,
        // which would corrupt the zero-terminated frames; the results of tcgetattr and tcsetattr
        // are not checked.
        termios tio{};
        ::tcgetattr(m_fd, &tio);
        ::cfmakeraw(&tio);
        ::tcsetattr(m_fd, TCSANOW, &tio);
        // Parser state is reset on every open, so a frame left half-read before a close is not
        // continued on the new descriptor.
        m_atStart = true;
        m_pending.clear();
        return true;
    }
    void close()
    {
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = -1;
    }
    ~Line() { close(); }

    bool send(const QString &command)
    {
        const QByteArray bytes = ostrev::EncodeCommand(command);
        // Success only when the whole encoded command goes out in one write; a short write or an
        // error (-1) counts as failure.
        return ::write(m_fd, bytes.constData(), bytes.size()) == bytes.size();
    }

    // Reads until a reply satisfies `wanted`; gives up after a generous
    // deadline so a broken simulator fails the test instead of hanging it.
    std::optional<Frame> waitFor(const std::function<bool(const Frame &)> &wanted)
    {
        QDeadlineTimer deadline(20000);
        for (;;) {
            // Buffered bytes are parsed before reading more, so bytes that follow a matching frame
            // stay in m_pending for the next call.
            while (!m_pending.isEmpty()) {
                const auto b = static_cast<quint8>(m_pending.front());
                m_pending.remove(0, 1);
                if (m_atStart) {
                    m_atStart = false;
                    m_frame = Frame{b - 48, {}};
                } else if (b == 0) {
                    m_atStart = true;
                    // A finished frame that does not satisfy wanted is dropped, and parsing goes
                    // on with the next kind byte.
                    if (wanted(m_frame))
                        return m_frame;
                } else if (b != 'Y') {
                    m_frame.text.append(static_cast<char>(b));
                }
            }
            // The deadline is checked only after the buffer is empty, so a frame already buffered
            // is still returned after expiry.
            if (deadline.hasExpired())
                break;
            pollfd p{m_fd, POLLIN, 0};
            // Waiting at most 100 ms per poll keeps the deadline check regular; a timeout or an
            // error simply loops.
            if (::poll(&p, 1, 100) <= 0)
                continue;
            char buf[256];
            const ssize_t n = ::read(m_fd, buf, sizeof buf);
            // A read that returns 0 or -1 adds nothing, and the loop tries again until the
            // deadline.
            if (n > 0)
                m_pending.append(buf, n);
        }
        return std::nullopt;
    }

  private:
    int m_fd = -1;
    bool m_atStart = true;
    Frame m_frame;
    QByteArray m_pending;
};

// Waits up to 20 s for the first whole line of the simulator's output, stopping early if the
// process ends, and returns the text after "PTY ", or an empty string when the line has another
// form.
QString readPtyLine(QProcess &p)
{
    QDeadlineTimer deadline(20000);
    while (!p.canReadLine() && !deadline.hasExpired() && p.state() == QProcess::Running)
        p.waitForReadyRead(100);
    const QString line = QString::fromLocal8Bit(p.readLine()).trimmed();
    return line.startsWith(u"PTY ") ? line.mid(4) : QString();
}

} // namespace

class TstStandsimProcess : public QObject
{
    Q_OBJECT
  private Q_SLOTS:
    void statusErrorAndReconnect();
    void linkReplacesOnlyALink();
};

void TstStandsimProcess::statusErrorAndReconnect()
{
    QTemporaryDir dir;
    const QString link = dir.filePath(QStringLiteral("stand"));
    const QString transcript = dir.filePath(QStringLiteral("wire.txt"));
    QProcess sim;
    // Time scale, seed and stray-Y rate are passed to the simulator; the link path and transcript
    // file are placed in the temporary directory, so both vanish with it.
    sim.start(QStringLiteral(STANDSIM_EXE), {"--time-scale", "0.05", "--seed", "7", "--stray-y",
                                             "0.5", "--link", link, "--transcript", transcript});
    QVERIFY(sim.waitForStarted());
    const QString device = readPtyLine(sim);
    QVERIFY2(device.startsWith(u"/dev/"), qPrintable(device));
    // The link named by --link must point at the very device the simulator printed.
    QCOMPARE(QFileInfo(link).symLinkTarget(), device);

    Line line;
    QVERIFY(line.open(link));
    // A ">" request must be answered with a kind-10 frame whose text, after Line drops any "Y"
    // bytes, is the single byte 0xC0.
    QVERIFY(line.send(QStringLiteral(">")));
    const auto status = line.waitFor([](const Frame &f) { return f.kind == 10; });
    QVERIFY(status);
    QCOMPARE(status->text, QByteArray("\xC0"));

    // Commands on the simulator's standard input form its control channel; this one must bring a
    // kind-8 frame whose decoded text holds both ERR12 and C2.
    sim.write("err 12 2\n");
    QVERIFY(sim.waitForBytesWritten());
    const auto error = line.waitFor([](const Frame &f) { return f.kind == 8; });
    QVERIFY(error);
    const QString text = ostrev::DecodeDisplay(error->text);
    QVERIFY2(text.contains(u"ERR12") && text.contains(u"C2"), qPrintable(text));

    // A client that closes and opens the line again is served as before.
    line.close();
    // The reopen uses the device path rather than the link, so the pseudo-terminal itself must
    // accept a second client after the first closed.
    QVERIFY(line.open(device));
    QVERIFY(line.send(QStringLiteral(">")));
    QVERIFY(line.waitFor([](const Frame &f) { return f.kind == 10; }));

    // "quit" must end the process normally with code 0, report the sent error on standard error
    // and remove the link it created.
    sim.write("quit\n");
    QVERIFY(sim.waitForFinished(20000));
    QCOMPARE(sim.exitStatus(), QProcess::NormalExit);
    QCOMPARE(sim.exitCode(), 0);
    const QString log = QString::fromLocal8Bit(sim.readAllStandardError());
    QVERIFY2(log.contains(u"ok: sent ERR12 C2"), qPrintable(log));
    QVERIFY(!QFileInfo(link).isSymLink()); // its own link goes with it

    QFile wire(transcript);
    QVERIFY(wire.open(QIODevice::ReadOnly));
    const QByteArray all = wire.readAll();
    // The transcript must record the host-to-simulator ">" byte (hex 3e) and the kind-8 reply as
    // text.
    QVERIFY(all.contains("H>S  3e  |>|"));
    QVERIFY(all.contains("kind 8 \"ERR12 C2\""));
}

// The link option must refuse to overwrite a regular file, exiting with code 2 and leaving its
// content as it was, yet replace an existing symbolic link.
void TstStandsimProcess::linkReplacesOnlyALink()
{
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("not-a-link"));
    {
        QFile f(file);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("keep me");
    }
    QProcess refused;
    refused.start(QStringLiteral(STANDSIM_EXE), {"--link", file});
    QVERIFY(refused.waitForFinished(20000));
    QCOMPARE(refused.exitCode(), 2);
    QVERIFY(refused.readAllStandardError().contains("refusing to replace"));
    QFile f(file);
    QVERIFY(f.open(QIODevice::ReadOnly));
    QCOMPARE(f.readAll(), QByteArray("keep me"));

    const QString link = dir.filePath(QStringLiteral("old-link"));
    // A link to /dev/null stands in the way; the simulator must repoint it at its own device.
    QVERIFY(QFile::link(QStringLiteral("/dev/null"), link));
    QProcess sim;
    sim.start(QStringLiteral(STANDSIM_EXE), {"--link", link});
    QVERIFY(sim.waitForStarted());
    const QString device = readPtyLine(sim);
    QVERIFY(!device.isEmpty());
    QCOMPARE(QFileInfo(link).symLinkTarget(), device);
    sim.closeWriteChannel(); // end of the control input does not end the program
    // With its input closed the simulator must still be running 300 ms later.
    QVERIFY(!sim.waitForFinished(300));
    // Terminating must still give exit code 0 and remove the link.
    sim.terminate();
    QVERIFY(sim.waitForFinished(20000));
    QCOMPARE(sim.exitCode(), 0);
    QVERIFY(!QFileInfo(link).isSymLink());
}

QTEST_GUILESS_MAIN(TstStandsimProcess)
#include "tst_standsim_process.moc"
