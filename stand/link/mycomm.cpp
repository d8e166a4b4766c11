// SPDX-License-Identifier: GPL-3.0-or-later
#include "mycomm.h"

#include "linklog.h"
#include "settingsstore.h"

#include <QElapsedTimer>
#include <QSocketNotifier>
#include <QThread>

#include <cerrno>
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

namespace ostrev
{
namespace
{

speed_t termiosSpeed(TBaudRate rate, bool *ok)
{
    *ok = true;
    switch (rate) {
    case TBaudRate::BR____110:
        return B110;
    case TBaudRate::BR____300:
        return B300;
    case TBaudRate::BR____600:
        return B600;
    case TBaudRate::BR___1200:
        return B1200;
    case TBaudRate::BR___2400:
        return B2400;
    case TBaudRate::BR___4800:
        return B4800;
    case TBaudRate::BR___9600:
        return B9600;
    case TBaudRate::BR__19200:
        return B19200;
    case TBaudRate::BR__38400:
        return B38400;
    case TBaudRate::BR__57600:
        return B57600;
    case TBaudRate::BR_115200:
        return B115200;
    case TBaudRate::BR__14400:
    case TBaudRate::BR__56000:
    case TBaudRate::BR_128000:
    case TBaudRate::BR_256000:
        break;
    }
    *ok = false;
    return B0;
}

} // namespace

int baudRateValue(TBaudRate rate)
{
    static constexpr int kRates[] = {110,   300,   600,   1200,  2400,   4800,   9600,  14400,
                                     19200, 38400, 56000, 57600, 115200, 128000, 256000};
    return kRates[static_cast<int>(rate)];
}

QString PortDevices::settingName(TComNo no)
{
    switch (no) {
    case TComNo::Com1:
        return QStringLiteral("Com1");
    case TComNo::Com2:
        return QStringLiteral("Com2");
    case TComNo::Com3:
        return QStringLiteral("Com3");
    case TComNo::Lpt1:
        break;
    }
    return QStringLiteral("Lpt1");
}

PortDevices PortDevices::fromSettings(const SettingsStore &settings)
{
    PortDevices d;
    for (TComNo no : {TComNo::Com1, TComNo::Com2, TComNo::Com3, TComNo::Lpt1}) {
        const QString path =
            settings.readString(keys::kPorts, settingName(no), d.path(no)).trimmed();
        if (!path.isEmpty())
            d.setPath(no, path);
    }
    return d;
}

TMyComm::TMyComm(QObject *parent) : SerialPort(parent) {}

TMyComm::~TMyComm()
{
    Close();
}

void TMyComm::setBaudRate(TBaudRate rate)
{
    if (rate == m_baudRate)
        return;
    m_baudRate = rate;
    if (Connected()) {
        m_line.baud = rate;
        applyLineSettings();
    }
}

void TMyComm::setStopBits(TStopBits bits)
{
    if (bits == m_stopBits)
        return;
    m_stopBits = bits;
    if (Connected()) {
        m_line.stopBits = bits;
        applyLineSettings();
    }
}

void TMyComm::setComNo(TComNo no)
{
    if (no == m_comNo)
        return;
    if (Connected())
        Close();
    m_comNo = no;
}

void TMyComm::setParity(TParity parity)
{
    m_parity = parity;
    m_line.parity = parity;
    applyLineSettings();
}

void TMyComm::setByteSize(int size)
{
    m_byteSize = size;
    m_line.byteSize = size;
    applyLineSettings();
}

void TMyComm::setBufferLen(int len)
{
    // The tty driver's queues have a fixed size; the value is kept for the
    // owner's sake only.
    m_bufferLen = len;
}

void TMyComm::setReadTimeout(int ms)
{
    if (ms == m_readTimeout)
        return;
    m_readTimeout = ms;
    ApplyTimeouts();
}

void TMyComm::setWriteTimeout(int ms)
{
    if (ms == m_writeTimeout)
        return;
    m_writeTimeout = ms;
    ApplyTimeouts();
}

bool TMyComm::ApplyTimeouts()
{
    m_readInterval = m_readTimeout;
    m_readMultiplier = m_readTimeout;
    m_readConstant = m_readTimeout;
    m_writeMultiplier = m_writeTimeout;
    m_writeConstant = m_writeTimeout;
    return Connected();
}

int TMyComm::readTotalTimeout(int count) const
{
    return m_readMultiplier * count + m_readConstant;
}

int TMyComm::writeTotalTimeout(int count) const
{
    return m_writeMultiplier * count + m_writeConstant;
}

void TMyComm::applyLineSettings()
{
    if (!Connected() || !m_isTty)
        return;
    termios tio{};
    if (tcgetattr(m_fd, &tio) != 0)
        return;
    bool speedOk = false;
    const speed_t speed = termiosSpeed(m_line.baud, &speedOk);
    if (!speedOk || m_line.byteSize < 5 || m_line.byteSize > 8) {
        // Like a driver that rejects the whole record: the line keeps what it had.
        qCInfo(lcLink) << "line settings not applied on" << devicePath() << "speed"
                       << baudRateValue(m_line.baud) << "data bits" << m_line.byteSize;
        return;
    }
    cfmakeraw(&tio);
    tio.c_cflag |= CLOCAL | CREAD;
    tio.c_cflag &= ~(CRTSCTS | CSIZE | CSTOPB | PARENB | PARODD | CMSPAR);
    tio.c_iflag &= ~(IXON | IXOFF | IXANY | INPCK);
    static constexpr tcflag_t kSizes[] = {CS5, CS6, CS7, CS8};
    tio.c_cflag |= kSizes[m_line.byteSize - 5];
    switch (m_line.parity) {
    case TParity::paNone:
        break;
    case TParity::paOdd:
        tio.c_cflag |= PARENB | PARODD;
        break;
    case TParity::paEven:
        tio.c_cflag |= PARENB;
        break;
    case TParity::paMark:
        tio.c_cflag |= PARENB | PARODD | CMSPAR;
        break;
    case TParity::paSpace:
        tio.c_cflag |= PARENB | CMSPAR;
        break;
    }
    // termios knows no 1.5 stop bits; a UART sends 1.5 for "two" at 5 data bits.
    if (m_line.stopBits != TStopBits::SB_ONESTOPBIT)
        tio.c_cflag |= CSTOPB;
    cfsetispeed(&tio, speed);
    cfsetospeed(&tio, speed);
    tio.c_cc[VMIN] = 0;
    tio.c_cc[VTIME] = 0;
    tcsetattr(m_fd, TCSANOW, &tio);
}

void TMyComm::Open()
{
    if (Connected())
        return; // a second handle would only leak the first one
    const QByteArray path = devicePath().toLocal8Bit();
    const int fd = ::open(path.constData(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        qCDebug(lcLink) << "cannot open" << devicePath() << strerror(errno);
        return;
    }
    // "In use" must hold against other programs, including a second copy of
    // this one running as root (which TIOCEXCL does not stop).
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
        qCDebug(lcLink) << devicePath() << "is in use";
        ::close(fd);
        return;
    }
    // A serial port is a terminal device. A regular file, /dev/null or a FIFO
    // named by mistake would take the commands meant for the stand and
    // overwrite what it holds; only the printer port may be something else.
    if (isatty(fd) != 1 && m_comNo != TComNo::Lpt1) {
        qCWarning(lcLink) << devicePath() << "is not a terminal device";
        ::close(fd);
        return;
    }
    m_fd = fd;
    m_lineLost = false;
    m_isTty = isatty(fd) == 1;
    if (m_isTty)
        ioctl(fd, TIOCEXCL);

    m_line.baud = m_baudRate;
    m_line.stopBits = m_stopBits;
    applyLineSettings();
    if (m_isTty) {
        // A pseudo-terminal has no modem lines; the call fails there, harmlessly.
        int dtr = TIOCM_DTR;
        ioctl(fd, TIOCMBIS, &dtr);
    }
    ApplyTimeouts();
    Purge();

    if (m_isTty) {
        m_notifier = new QSocketNotifier(fd, QSocketNotifier::Read, this);
        connect(m_notifier, &QSocketNotifier::activated, this, &TMyComm::onReadable);
    }
    qCInfo(lcLink) << "opened" << devicePath();
    if (OnActivate)
        OnActivate(this);
}

void TMyComm::Close()
{
    if (OnDeActivate)
        OnDeActivate(this);
    if (!Connected())
        return;
    // What was written still goes out (the last command may be the stop of
    // the source); only unread input is discarded. On a pseudo-terminal a
    // flush of the output would also drop bytes the other end has not read.
    drainOutput();
    if (m_isTty)
        tcflush(m_fd, TCIFLUSH);
    delete m_notifier;
    m_notifier = nullptr;
    if (m_isTty)
        ioctl(m_fd, TIOCNXCL);
    m_input.clear();
    m_inputPos = 0;
    ::close(m_fd); // also releases the lock
    m_fd = -1;
    m_isTty = false;
    m_lineLost = false;
    qCInfo(lcLink) << "closed" << devicePath();
}

bool TMyComm::waitFor(short events, int timeoutMs)
{
    pollfd p{m_fd, events, 0};
    int r;
    do {
        r = ::poll(&p, 1, timeoutMs);
    } while (r < 0 && errno == EINTR);
    if (r <= 0)
        return false;
    if (p.revents & (POLLHUP | POLLERR | POLLNVAL)) {
        if (!(p.revents & events))
            markLineLost("hang-up");
        return (p.revents & events) != 0;
    }
    return true;
}

int TMyComm::WriteBuffer(const quint8 *buffer, int count)
{
    if (!Connected() || m_lineLost || count <= 0)
        return 0;
    const int total = writeTotalTimeout(count);
    QElapsedTimer elapsed;
    elapsed.start();
    int done = 0;
    while (done < count) {
        const ssize_t n = ::write(m_fd, buffer + done, static_cast<size_t>(count - done));
        if (n > 0) {
            done += static_cast<int>(n);
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && errno != EAGAIN) {
            if (errno == EIO)
                markLineLost("write failed");
            break;
        }
        // Both time-out values 0 means no time-out at all.
        int left = -1;
        if (total > 0) {
            left = total - static_cast<int>(elapsed.elapsed());
            if (left <= 0)
                break;
        }
        if (!waitFor(POLLOUT, left))
            break;
    }
    return done;
}

int TMyComm::ReadBuffer(quint8 *buffer, int count)
{
    if (!Connected() || m_lineLost || count <= 0)
        return 0;
    const int total = readTotalTimeout(count);
    QElapsedTimer elapsed;
    elapsed.start();
    int done = 0;
    while (done < count && m_inputPos < m_input.size())
        buffer[done++] = static_cast<quint8>(m_input[m_inputPos++]);
    while (done < count) {
        const ssize_t n = ::read(m_fd, buffer + done, static_cast<size_t>(count - done));
        if (n > 0) {
            done += static_cast<int>(n);
            continue;
        }
        if (n == 0) {
            // A tty answers "end of file" only once its other end has hung up.
            if (m_isTty)
                markLineLost("end of file");
            break;
        }
        if (errno == EINTR)
            continue;
        if (errno != EAGAIN) {
            if (errno == EIO)
                markLineLost("read failed");
            break;
        }
        int left = -1;
        if (total > 0) {
            left = total - static_cast<int>(elapsed.elapsed());
            if (left <= 0)
                break;
        }
        // Between two bytes of one read the interval time-out applies as well.
        if (done > 0 && m_readInterval > 0 && (left < 0 || left > m_readInterval))
            left = m_readInterval;
        if (!waitFor(POLLIN, left))
            break;
    }
    return done;
}

int TMyComm::WriteByte(quint8 b)
{
    return WriteBuffer(&b, 1);
}

quint8 TMyComm::ReadByte()
{
    if (m_inputPos < m_input.size() || fillInput())
        return static_cast<quint8>(m_input[m_inputPos++]);
    quint8 b = 0;
    return ReadBuffer(&b, 1) == 1 ? b : 0;
}

bool TMyComm::fillInput()
{
    // What the line has is taken in one read: a byte at a time, a stream of
    // line noise would cost a system call and a wake-up per byte.
    m_input.clear();
    m_inputPos = 0;
    if (!Connected() || m_lineLost || !m_isTty)
        return false;
    char chunk[512];
    ssize_t n;
    do {
        n = ::read(m_fd, chunk, sizeof chunk);
    } while (n < 0 && errno == EINTR);
    if (n == 0)
        markLineLost("end of file"); // a tty says so only once its other end hung up
    else if (n < 0 && errno == EIO)
        markLineLost("read failed");
    if (n <= 0)
        return false;
    m_input.append(chunk, n);
    return true;
}

int TMyComm::BytesWaiting()
{
    if (m_inputPos < m_input.size())
        return static_cast<int>(m_input.size() - m_inputPos);
    if (!Connected() || m_lineLost || !m_isTty)
        return 0;
    int n = 0;
    if (ioctl(m_fd, FIONREAD, &n) != 0) {
        if (errno == EIO)
            markLineLost("status failed");
        return 0;
    }
    if (n <= 0) {
        armNotifier(true);
        return 0;
    }
    return n;
}

void TMyComm::armNotifier(bool on)
{
    if (m_notifier && !m_lineLost)
        m_notifier->setEnabled(on);
}

void TMyComm::onReadable()
{
    // Stay quiet until the reader has drained the input (see SerialPort).
    m_notifier->setEnabled(false);
    int n = 0;
    if (ioctl(m_fd, FIONREAD, &n) == 0 && n > 0) {
        emit readyRead();
        return;
    }
    // Readable with nothing to read: the other end has hung up. Left enabled,
    // the notifier would fire again at once, for ever.
    pollfd p{m_fd, POLLIN, 0};
    if (::poll(&p, 1, 0) > 0 && (p.revents & (POLLHUP | POLLERR | POLLNVAL))) {
        markLineLost("hang-up");
        return;
    }
    m_notifier->setEnabled(true);
}

void TMyComm::markLineLost(const char *why)
{
    if (m_lineLost)
        return;
    m_lineLost = true;
    if (m_notifier)
        m_notifier->setEnabled(false);
    qCWarning(lcLink) << "the line on" << devicePath() << "is gone:" << why;
    emit lineLost();
}

void TMyComm::drainOutput()
{
    // Waits for the bytes still in the output queue, but no longer than one
    // byte's write time-out: the link never has more than one byte in flight,
    // and a peer that stopped reading must not freeze the program.
    if (!m_isTty || m_lineLost)
        return;
    QElapsedTimer elapsed;
    elapsed.start();
    const int limit = writeTotalTimeout(1);
    for (;;) {
        int pending = 0;
        if (ioctl(m_fd, TIOCOUTQ, &pending) != 0 || pending <= 0)
            return;
        if (elapsed.elapsed() >= limit)
            return;
        QThread::msleep(1);
    }
}

void TMyComm::Purge()
{
    m_input.clear();
    m_inputPos = 0;
    if (!Connected())
        return;
    drainOutput();
    if (m_isTty)
        tcflush(m_fd, TCIOFLUSH);
    armNotifier(true);
}

} // namespace ostrev
