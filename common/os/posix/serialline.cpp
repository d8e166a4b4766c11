// SPDX-License-Identifier: GPL-3.0-or-later
#include "serialline.h"

#include <QFile>
#include <QSocketNotifier>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

namespace ostrev::os
{
namespace
{

// Only these rates are known; any other baud makes apply() return Refused before the line is
// touched.
bool termiosSpeed(int baud, speed_t *speed)
{
    switch (baud) {
    case 110:
        *speed = B110;
        return true;
    case 300:
        *speed = B300;
        return true;
    case 600:
        *speed = B600;
        return true;
    case 1200:
        *speed = B1200;
        return true;
    case 2400:
        *speed = B2400;
        return true;
    case 4800:
        *speed = B4800;
        return true;
    case 9600:
        *speed = B9600;
        return true;
    case 19200:
        *speed = B19200;
        return true;
    case 38400:
        *speed = B38400;
        return true;
    case 57600:
        *speed = B57600;
        return true;
    case 115200:
        *speed = B115200;
        return true;
    default:
        return false;
    }
}

// EAGAIN comes from the non-blocking descriptor when nothing can move now; EIO is what a pulled
// adapter or a closed pseudo-terminal peer reports.
SerialLine::Status statusOf(int error)
{
    if (error == EAGAIN)
        return SerialLine::Status::WouldBlock;
    if (error == EIO)
        return SerialLine::Status::Gone;
    return SerialLine::Status::Failed;
}

} // namespace

SerialLine::SerialLine(QObject *parent) : QObject(parent) {}

SerialLine::~SerialLine()
{
    close();
}

SerialLine::OpenResult SerialLine::open(const QString &path, bool terminalOnly, QString *why)
{
    // An open line is kept as it is, even when `path` names another device.
    if (isOpen())
        return OpenResult::Opened;
    // O_NONBLOCK keeps every read and write from waiting; O_NOCTTY keeps the device from becoming
    // the process's controlling terminal.
    const int fd =
        ::open(QFile::encodeName(path).constData(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        // `why` is filled only here; the other refusals leave it untouched.
        if (why)
            *why = QString::fromLocal8Bit(std::strerror(errno));
        return OpenResult::CannotOpen;
    }
    // "In use" must hold against other programs, including a second copy of
    // this one running as root (which TIOCEXCL does not stop).
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        ::close(fd);
        return OpenResult::InUse;
    }
    // Checked after the lock is taken, so a refused device has already been unlocked by its close.
    const bool terminal = ::isatty(fd) == 1;
    if (!terminal && terminalOnly) {
        ::close(fd);
        return OpenResult::NotTerminal;
    }
    m_handle = fd;
    m_terminal = terminal;
    // TIOCEXCL refuses further opens by other non-root processes. Only terminals get a notifier,
    // so readable() and setNotify() do nothing for a plain file.
    if (terminal) {
        ::ioctl(fd, TIOCEXCL);
        auto *notifier = new QSocketNotifier(fd, QSocketNotifier::Read, this);
        connect(notifier, &QSocketNotifier::activated, this, &SerialLine::readable);
        m_notifier = notifier;
    }
    return OpenResult::Opened;
}

void SerialLine::close()
{
    if (!isOpen())
        return;
    // The notifier goes before the descriptor closes, so it never watches a closed or reused
    // number.
    delete m_notifier;
    m_notifier = nullptr;
    // Clears the exclusive mode set in open().
    if (m_terminal)
        ::ioctl(int(m_handle), TIOCNXCL);
    ::close(int(m_handle)); // also releases the lock
    m_handle = -1;
    m_terminal = false;
}

SerialLine::ApplyResult SerialLine::apply(const Settings &settings)
{
    // Plain files and closed lines have no settings to change.
    if (!isOpen() || !m_terminal)
        return ApplyResult::Failed;
    const int fd = int(m_handle);
    termios tio{};
    if (tcgetattr(fd, &tio) != 0)
        return ApplyResult::Failed;
    speed_t speed = B0;
    // Validated after reading the current settings but before changing any, so Refused leaves the
    // line as it was.
    if (!termiosSpeed(settings.baud, &speed) || settings.dataBits < 5 || settings.dataBits > 8)
        return ApplyResult::Refused;
    // Raw mode: no echo, no line editing, no byte translation.
    cfmakeraw(&tio);
    tio.c_cflag |= CLOCAL | CREAD;
    // Old size, parity, stop bits and hardware flow control are cleared first, so only the new
    // choices remain.
    tio.c_cflag &= ~(CRTSCTS | CSIZE | CSTOPB | PARENB | PARODD | CMSPAR);
    tio.c_iflag &= ~(IXON | IXOFF | IXANY | INPCK);
    static constexpr tcflag_t kSizes[] = {CS5, CS6, CS7, CS8};
    // dataBits was checked to lie in 5..8; 7 gives index 2, CS7.
    tio.c_cflag |= kSizes[settings.dataBits - 5];
    switch (settings.parity) {
    case Parity::None:
        break;
    case Parity::Odd:
        tio.c_cflag |= PARENB | PARODD;
        break;
    case Parity::Even:
        tio.c_cflag |= PARENB;
        break;
    // With CMSPAR the parity bit is fixed: PARODD makes it always 1 (mark), without it always 0
    // (space).
    case Parity::Mark:
        tio.c_cflag |= PARENB | PARODD | CMSPAR;
        break;
    case Parity::Space:
        tio.c_cflag |= PARENB | CMSPAR;
        break;
    }
    // termios knows no 1.5 stop bits; a UART sends 1.5 for "two" at 5 data bits.
    if (settings.twoStopBits)
        tio.c_cflag |= CSTOPB;
    cfsetispeed(&tio, speed);
    cfsetospeed(&tio, speed);
    // Both zero: a read returns at once with what is there, possibly nothing.
    tio.c_cc[VMIN] = 0;
    tio.c_cc[VTIME] = 0;
    tcsetattr(fd, TCSANOW, &tio);
    return ApplyResult::Applied;
}

void SerialLine::raiseDtr()
{
    // A pseudo-terminal has no modem lines; the call fails there, harmlessly.
    if (!m_terminal)
        return;
    // TIOCMBIS sets only the bits given, so the other modem lines keep their state.
    int dtr = TIOCM_DTR;
    ::ioctl(int(m_handle), TIOCMBIS, &dtr);
}

SerialLine::Io SerialLine::read(char *buffer, int count)
{
    ssize_t n;
    // A signal arriving mid-call is retried rather than reported.
    do {
        n = ::read(int(m_handle), buffer, size_t(count));
    } while (n < 0 && errno == EINTR);
    if (n > 0)
        return {int(n), Status::Ok};
    // Zero bytes from read is the device's end of file.
    if (n == 0)
        return {0, Status::EndOfFile};
    return {0, statusOf(errno)};
}

SerialLine::Io SerialLine::write(const char *buffer, int count)
{
    ssize_t n;
    do {
        n = ::write(int(m_handle), buffer, size_t(count));
    } while (n < 0 && errno == EINTR);
    if (n > 0)
        return {int(n), Status::Ok};
    // A write that moved nothing is reported as WouldBlock, so callers wait() and retry.
    if (n == 0)
        return {0, Status::WouldBlock};
    return {0, statusOf(errno)};
}

SerialLine::WaitResult SerialLine::wait(Direction direction, int timeoutMs)
{
    const short events = direction == Direction::In ? POLLIN : POLLOUT;
    pollfd p{int(m_handle), events, 0};
    int r;
    do {
        r = ::poll(&p, 1, timeoutMs);
    } while (r < 0 && errno == EINTR);
    // A poll error is reported as a time-out too.
    if (r <= 0)
        return WaitResult::TimedOut;
    // A hang-up with the wanted event still set gives Ready, so bytes received before it can be
    // read first.
    if ((p.revents & (POLLHUP | POLLERR | POLLNVAL)) && !(p.revents & events))
        return WaitResult::HungUp;
    return WaitResult::Ready;
}

SerialLine::Io SerialLine::available()
{
    int n = 0;
    // FIONREAD gives the bytes received and not yet read.
    if (::ioctl(int(m_handle), FIONREAD, &n) != 0)
        return {0, statusOf(errno)};
    return {n, Status::Ok};
}

int SerialLine::outputPending()
{
    int pending = 0;
    // Non-terminals and failing queries both give 0.
    if (!m_terminal || ::ioctl(int(m_handle), TIOCOUTQ, &pending) != 0)
        return 0;
    return pending;
}

bool SerialLine::hungUp()
{
    pollfd p{int(m_handle), POLLIN, 0};
    // A zero time-out makes this a check without waiting.
    return ::poll(&p, 1, 0) > 0 && (p.revents & (POLLHUP | POLLERR | POLLNVAL));
}

void SerialLine::discardInput()
{
    // TCIFLUSH drops received unread bytes; discardBoth's TCIOFLUSH also drops unsent output.
    if (m_terminal)
        tcflush(int(m_handle), TCIFLUSH);
}

void SerialLine::discardBoth()
{
    if (m_terminal)
        tcflush(int(m_handle), TCIOFLUSH);
}

void SerialLine::setNotify(bool on)
{
    // Only open() sets m_notifier, always to a QSocketNotifier; it is null for plain files, so
    // this does nothing then.
    if (auto *notifier = static_cast<QSocketNotifier *>(m_notifier))
        notifier->setEnabled(on);
}

} // namespace ostrev::os
