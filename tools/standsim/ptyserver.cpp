// SPDX-License-Identifier: GPL-3.0-or-later
#include "ptyserver.h"

#include "control.h"

#include <QStringList>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

namespace standsim
{
namespace
{

// Upper bound of the unsent backlog. When the host does not read, the oldest bytes beyond this are
// dropped.
constexpr qsizetype kMaxPendingOut = 64 * 1024;

// Reads errno at the moment of the call, so it must come before any other call that could change
// errno.
QString errnoText()
{
    return QString::fromLocal8Bit(std::strerror(errno));
}

} // namespace

// Only sets up the timers. No file descriptor exists until open() succeeds.
PtyServer::PtyServer(StandModel &model, const Clock &clock, Options options, QObject *parent)
    : QObject(parent), m_model(model), m_clock(clock), m_options(std::move(options))
{
    // Starting point of the transcript timestamps, independent of the model's clock.
    m_since.start();
    m_timer.setSingleShot(true);
    // Precise timer so that reply latencies of a few tens of milliseconds are kept rather than
    // rounded to a coarse timer.
    m_timer.setTimerType(Qt::PreciseTimer);
    connect(&m_timer, &QTimer::timeout, this, &PtyServer::onTimer);
    // Nobody reads the line (it hung up): look again later instead of spinning.
    m_retry.setSingleShot(true);
    // Interval at which a hung-up line is tried again.
    m_retry.setInterval(200);
    connect(&m_retry, &QTimer::timeout, this, &PtyServer::retryRead);
}

// Safe to run after a failed or partial open(): closeLine skips a closed master, and removeLink
// only touches a link this object made.
PtyServer::~PtyServer()
{
    closeLine();
    removeLink();
}

void PtyServer::say(const QString &line)
{
    std::fprintf(stderr, "standsim: %s\n", line.toLocal8Bit().constData());
    std::fflush(stderr);
}

// The order matters: master, its name, non-blocking mode, the held slave and its raw settings, the
// link, the transcript, then the notifiers and a first pump. On failure it returns false with
// *error set; descriptors already open are closed later by the destructor.
bool PtyServer::open(QString *error)
{
    // O_NOCTTY keeps the pseudo-terminal from becoming this process's controlling terminal.
    m_master = ::posix_openpt(O_RDWR | O_NOCTTY);
    if (m_master < 0 || ::grantpt(m_master) != 0 || ::unlockpt(m_master) != 0) {
        *error = QStringLiteral("cannot create a pseudo-terminal: %1").arg(errnoText());
        return false;
    }
    char name[256] = {};
    if (::ptsname_r(m_master, name, sizeof name) != 0) {
        *error = QStringLiteral("cannot name the pseudo-terminal: %1").arg(errnoText());
        return false;
    }
    m_slavePath = QString::fromLocal8Bit(name);
    ::fcntl(m_master, F_SETFL, ::fcntl(m_master, F_GETFL) | O_NONBLOCK);

    // Holding the slave open keeps the master from reporting a hang-up until
    // a client comes, and between a client's close and its next open.
    m_slave = ::open(name, O_RDWR | O_NOCTTY | O_NONBLOCK);
    if (m_slave < 0) {
        *error = QStringLiteral("cannot open %1: %2").arg(m_slavePath, errnoText());
        return false;
    }
    // cfmakeraw turns off echo, line buffering and character translation. The 0 terminators and
    // every other byte therefore pass both ways unchanged.
    termios tio{};
    if (::tcgetattr(m_slave, &tio) == 0) {
        ::cfmakeraw(&tio);
        ::cfsetispeed(&tio, B4800);
        ::cfsetospeed(&tio, B4800);
        // CLOCAL ignores the modem control lines and CREAD enables receiving. Both are set after
        // cfmakeraw because the pair of calls builds one settings block.
        tio.c_cflag |= CLOCAL | CREAD;
        ::tcsetattr(m_slave, TCSANOW, &tio);
    }

    // An existing symbolic link is replaced, but any other file at the path makes open() fail
    // rather than being deleted.
    if (!m_options.linkPath.isEmpty()) {
        const QByteArray link = m_options.linkPath.toLocal8Bit();
        struct stat st {
        };
        // lstat examines the link itself, not what it points to, so a dangling old link is still
        // recognised and replaced.
        if (::lstat(link.constData(), &st) == 0) {
            if (!S_ISLNK(st.st_mode)) {
                *error = QStringLiteral("refusing to replace %1: it is not a symbolic link")
                             .arg(m_options.linkPath);
                return false;
            }
            if (::unlink(link.constData()) != 0) {
                *error = QStringLiteral("cannot remove the old link %1: %2")
                             .arg(m_options.linkPath, errnoText());
                return false;
            }
        }
        if (::symlink(name, link.constData()) != 0) {
            *error = QStringLiteral("cannot create the link %1: %2")
                         .arg(m_options.linkPath, errnoText());
            return false;
        }
        // Marks the link as made here, so removeLink never deletes a link this run did not create.
        m_linkMade = true;
    }

    if (!m_options.transcriptPath.isEmpty()) {
        m_transcript.setFileName(m_options.transcriptPath);
        // Truncate starts each run with an empty transcript.
        if (!m_transcript.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Text)) {
            *error = QStringLiteral("cannot write the transcript %1: %2")
                         .arg(m_options.transcriptPath, m_transcript.errorString());
            return false;
        }
        m_transcript.write("# ostrev-standsim transcript of " + QByteArray(name) +
                           "\n# ms since start, direction (H>S host to stand, S>H stand to "
                           "host), bytes in hex, printable form, what it is\n");
        m_transcript.flush();
    }

    // The notifiers are created last, so no callback can arrive on a half-opened server.
    m_readNotifier = std::make_unique<QSocketNotifier>(m_master, QSocketNotifier::Read);
    connect(m_readNotifier.get(), &QSocketNotifier::activated, this, &PtyServer::onMasterReadable);
    m_writeNotifier = std::make_unique<QSocketNotifier>(m_master, QSocketNotifier::Write);
    // Starts disabled: a pty master is almost always writable, and an enabled notifier would fire
    // in a loop. flushOut switches it on only while a backlog waits.
    m_writeNotifier->setEnabled(false);
    connect(m_writeNotifier.get(), &QSocketNotifier::activated, this, &PtyServer::onMasterWritable);

    if (m_options.control) {
        m_stdinNotifier = std::make_unique<QSocketNotifier>(STDIN_FILENO, QSocketNotifier::Read);
        connect(m_stdinNotifier.get(), &QSocketNotifier::activated, this,
                &PtyServer::onStdinReadable);
    }
    // The first pump delivers anything the model queued at construction and arms the timer. That
    // includes faults without a trigger, which the model schedules at time 0.
    pump();
    return true;
}

// The master is non-blocking, so the loop drains everything available until EAGAIN. Each chunk is
// transcribed and handed to the model in arrival order. The final pump sends whatever the model
// answered.
void PtyServer::onMasterReadable()
{
    if (m_master < 0)
        return;
    char buf[512];
    for (;;) {
        const ssize_t n = ::read(m_master, buf, sizeof buf);
        if (n > 0) {
            const QByteArray bytes(buf, static_cast<qsizetype>(n));
            transcript("H>S", bytes, QString());
            m_model.receive(bytes);
            continue;
        }
        // A read interrupted by a signal is simply retried.
        if (n < 0 && errno == EINTR)
            continue;
        // Nothing more to read for now; the notifier reports the next bytes.
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
            break;
        // EIO or end of file: no slave side is open. Poll the line slowly
        // until a client is back rather than wake up on every hang-up.
        m_readNotifier->setEnabled(false);
        // Re-enabled by retryRead after the retry interval.
        m_retry.start();
        break;
    }
    pump();
}

// Re-arms the read notifier. If the client is still gone, the next read fails again and restarts
// m_retry, so a missing client is polled every 200 ms.
void PtyServer::retryRead()
{
    if (m_master >= 0 && m_readNotifier)
        m_readNotifier->setEnabled(true);
}

void PtyServer::onMasterWritable()
{
    flushOut();
}

// Lets the model catch up to the current time, then pump sends the results and arms the timer for
// the next due event.
void PtyServer::onTimer()
{
    m_model.poll();
    pump();
}

// One round of output: model chunks go to the transcript and the backlog, the backlog is written,
// the model log is drained, a model-side close is carried out, and the timer is re-armed from the
// model's next due time.
void PtyServer::pump()
{
    // Chunks are transcribed even after the line is closed, so the transcript still shows what the
    // stand produced.
    for (const Chunk &chunk : m_model.takeOutput()) {
        transcript("S>H", chunk.bytes, chunk.note);
        if (m_master >= 0)
            m_pendingOut.append(chunk.bytes);
    }
    flushOut();
    // The log is taken even when not verbose, so it does not grow without bound.
    if (m_options.verbose)
        for (const QString &line : m_model.takeLog())
            say(line);
    else
        m_model.takeLog();
    // This is where a close fault or control close in the model reaches the real line: closing the
    // master makes the client see a hang-up.
    if (m_model.lineClosed() && m_master >= 0)
        closeLine();

    // The delay is clamped to 0..1 hour. A time already past fires at once. A far time is checked
    // again after an hour, and each onTimer re-arms from the fresh value.
    const std::optional<qint64> due = m_model.nextDue();
    if (due)
        m_timer.start(static_cast<int>(std::clamp<qint64>(*due - m_clock.nowMs(), 0, 3600000)));
    else
        m_timer.stop();
}

// Writes as much of the backlog as the kernel takes. It stops on EAGAIN and lets the write
// notifier call again when the line can take more.
void PtyServer::flushOut()
{
    while (!m_pendingOut.isEmpty() && m_master >= 0) {
        const ssize_t n =
            ::write(m_master, m_pendingOut.constData(), static_cast<size_t>(m_pendingOut.size()));
        if (n > 0) {
            // A partial write removes only the bytes written; the rest is sent on the next pass.
            m_pendingOut.remove(0, n);
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            // Nobody drains the line: keep a bounded backlog, like a full UART buffer.
            if (m_pendingOut.size() > kMaxPendingOut) {
                // The oldest bytes go first. For example, a backlog of 70000 bytes drops 70000 -
                // 65536 = 4464 from its front.
                const qsizetype drop = m_pendingOut.size() - kMaxPendingOut;
                m_pendingOut.remove(0, drop);
                say(QStringLiteral("line not read, %1 bytes dropped").arg(drop));
            }
            break;
        }
        // Any other error gives up the whole backlog. The loop then ends because the backlog is
        // empty.
        say(QStringLiteral("write failed (%1), %2 bytes dropped")
                .arg(errnoText())
                .arg(m_pendingOut.size()));
        m_pendingOut.clear();
    }
    // Enabled only while bytes wait on an open master, so the notifier never spins on an idle or
    // closed line.
    if (m_writeNotifier)
        m_writeNotifier->setEnabled(!m_pendingOut.isEmpty() && m_master >= 0);
}

// Does nothing on an already closed line, so repeated calls are harmless. The notifiers are
// destroyed before close() so none watches a closed descriptor. With the slave closed too, the
// device disappears, and m_master = -1 makes later reads, writes and pumps skip the line.
void PtyServer::closeLine()
{
    if (m_master < 0)
        return;
    m_readNotifier.reset();
    m_writeNotifier.reset();
    m_retry.stop();
    m_pendingOut.clear();
    ::close(m_master);
    m_master = -1;
    if (m_slave >= 0) {
        ::close(m_slave);
        m_slave = -1;
    }
    say(QStringLiteral("line closed, %1 is gone").arg(m_slavePath));
    transcript("---", QByteArray(), QStringLiteral("line closed"));
}

// m_linkMade is cleared first, so a second call does nothing.
void PtyServer::removeLink()
{
    if (!m_linkMade)
        return;
    m_linkMade = false;
    const QByteArray link = m_options.linkPath.toLocal8Bit();
    // readlink does not write a terminating 0. The zeroed buffer and the size minus one keep it
    // terminated, although only n bytes are compared.
    char target[512] = {};
    const ssize_t n = ::readlink(link.constData(), target, sizeof target - 1);
    // Only our own link: someone may have pointed it elsewhere meanwhile.
    if (n > 0 && QString::fromLocal8Bit(target, n) == m_slavePath)
        ::unlink(link.constData());
}

// Reads one chunk per activation and runs every complete line in it. An incomplete tail waits in
// m_stdinBuffer for the next chunk.
void PtyServer::onStdinReadable()
{
    char buf[1024];
    const ssize_t n = ::read(STDIN_FILENO, buf, sizeof buf);
    if (n < 0 && errno == EINTR)
        return;
    // A result of 0 is end of file, and a negative one is a read error; both stop the control
    // input. A pending unterminated last line gets a newline so it still runs below.
    if (n <= 0) {
        // End of the control input: go on without it.
        m_stdinNotifier->setEnabled(false);
        if (!m_stdinBuffer.isEmpty())
            m_stdinBuffer.append('\n');
    } else {
        m_stdinBuffer.append(buf, static_cast<qsizetype>(n));
    }
    qsizetype nl;
    while ((nl = m_stdinBuffer.indexOf('\n')) >= 0) {
        const QString line = QString::fromLocal8Bit(m_stdinBuffer.left(nl)).trimmed();
        m_stdinBuffer.remove(0, nl + 1);
        // Blank lines and lines starting with "#" are skipped, so a script of control commands may
        // carry comments.
        if (line.isEmpty() || line.startsWith(u'#'))
            continue;
        const ControlResult r = applyControl(m_model, line);
        say((r.ok ? QStringLiteral("ok: ") : QStringLiteral("error: ")) + r.message);
        // A close requested by a control command is carried out before a quit in the same result.
        if (r.closeLine)
            closeLine();
        if (r.quit) {
            Q_EMIT quitRequested();
            // Returns at once: lines still in the buffer are left unrun, and no pump happens
            // because the application is about to quit.
            return;
        }
    }
    pump();
}

// Writes one line per chunk: milliseconds since construction with three decimals, the direction,
// the bytes in hex, the printable form between bars and the note. For example, bytes 0x41 0x00
// show as "41 00" and "|A.|". An empty chunk, as written by closeLine, leaves the hex and
// printable parts empty.
void PtyServer::transcript(const char *direction, const QByteArray &bytes, const QString &note)
{
    if (!m_transcript.isOpen())
        return;
    QByteArray hex;
    QByteArray printable;
    for (char c : bytes) {
        const auto b = static_cast<unsigned char>(c);
        hex += QByteArray::number(b, 16).rightJustified(2, '0') + ' ';
        printable += (b >= 0x20 && b < 0x7F) ? c : '.';
    }
    const double ms = static_cast<double>(m_since.nsecsElapsed()) / 1e6;
    QByteArray line = QByteArray::number(ms, 'f', 3).rightJustified(12, ' ') + ' ' + direction +
                      "  " + hex.trimmed() + "  |" + printable + '|';
    if (!note.isEmpty())
        line += "  " + note.toUtf8();
    m_transcript.write(line + '\n');
    // Flushed after every line so the transcript is complete even if the process is killed.
    m_transcript.flush();
}

} // namespace standsim
