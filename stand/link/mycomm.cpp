// SPDX-License-Identifier: GPL-3.0-or-later
#include "mycomm.h"

#include "linklog.h"
#include "serialline.h"
#include "settingsstore.h"

#include <QElapsedTimer>
#include <QThread>

namespace ostrev
{
namespace
{

os::SerialLine::Parity lineParity(TParity parity)
{
    switch (parity) {
    case TParity::paNone:
        break;
    case TParity::paOdd:
        return os::SerialLine::Parity::Odd;
    case TParity::paEven:
        return os::SerialLine::Parity::Even;
    case TParity::paMark:
        return os::SerialLine::Parity::Mark;
    case TParity::paSpace:
        return os::SerialLine::Parity::Space;
    }
    return os::SerialLine::Parity::None;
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

TMyComm::TMyComm(QObject *parent) : SerialPort(parent), m_port(new os::SerialLine(this))
{
    connect(m_port, &os::SerialLine::readable, this, &TMyComm::onReadable);
}

TMyComm::~TMyComm()
{
    Close();
}

bool TMyComm::Connected() const
{
    return m_port->isOpen();
}

qintptr TMyComm::Handle() const
{
    return m_port->handle();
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
    if (!Connected() || !m_port->isTerminal())
        return;
    os::SerialLine::Settings settings;
    settings.baud = baudRateValue(m_line.baud);
    settings.dataBits = m_line.byteSize;
    settings.parity = lineParity(m_line.parity);
    settings.twoStopBits = m_line.stopBits != TStopBits::SB_ONESTOPBIT;
    if (m_port->apply(settings) == os::SerialLine::ApplyResult::Refused) {
        // Like a driver that rejects the whole record: the line keeps what it had.
        qCInfo(lcLink) << "line settings not applied on" << devicePath() << "speed"
                       << baudRateValue(m_line.baud) << "data bits" << m_line.byteSize;
    }
}

void TMyComm::Open()
{
    if (Connected())
        return; // a second handle would only leak the first one
    // A serial port is a terminal device. A regular file, /dev/null or a FIFO
    // named by mistake would take the commands meant for the stand and
    // overwrite what it holds; only the printer port may be something else.
    QString why;
    switch (m_port->open(devicePath(), m_comNo != TComNo::Lpt1, &why)) {
    case os::SerialLine::OpenResult::Opened:
        break;
    case os::SerialLine::OpenResult::CannotOpen:
        qCDebug(lcLink) << "cannot open" << devicePath() << qPrintable(why);
        return;
    case os::SerialLine::OpenResult::InUse:
        qCDebug(lcLink) << devicePath() << "is in use";
        return;
    case os::SerialLine::OpenResult::NotTerminal:
        qCWarning(lcLink) << devicePath() << "is not a terminal device";
        return;
    }
    m_lineLost = false;
    m_line.baud = m_baudRate;
    m_line.stopBits = m_stopBits;
    applyLineSettings();
    m_port->raiseDtr();
    ApplyTimeouts();
    Purge();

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
    m_port->discardInput();
    m_input.clear();
    m_inputPos = 0;
    m_port->close();
    m_lineLost = false;
    qCInfo(lcLink) << "closed" << devicePath();
}

bool TMyComm::waitFor(bool out, int timeoutMs)
{
    using Line = os::SerialLine;
    switch (m_port->wait(out ? Line::Direction::Out : Line::Direction::In, timeoutMs)) {
    case Line::WaitResult::Ready:
        return true;
    case Line::WaitResult::HungUp:
        markLineLost("hang-up");
        return false;
    case Line::WaitResult::TimedOut:
        break;
    }
    return false;
}

int TMyComm::WriteBuffer(const quint8 *buffer, int count)
{
    if (!Connected() || m_lineLost || count <= 0)
        return 0;
    using Status = os::SerialLine::Status;
    const int total = writeTotalTimeout(count);
    QElapsedTimer elapsed;
    elapsed.start();
    int done = 0;
    while (done < count) {
        const auto io = m_port->write(reinterpret_cast<const char *>(buffer) + done, count - done);
        if (io.status == Status::Ok) {
            done += io.count;
            continue;
        }
        if (io.status != Status::WouldBlock) {
            if (io.status == Status::Gone)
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
        if (!waitFor(true, left))
            break;
    }
    return done;
}

int TMyComm::ReadBuffer(quint8 *buffer, int count)
{
    if (!Connected() || m_lineLost || count <= 0)
        return 0;
    using Status = os::SerialLine::Status;
    const int total = readTotalTimeout(count);
    QElapsedTimer elapsed;
    elapsed.start();
    int done = 0;
    while (done < count && m_inputPos < m_input.size())
        buffer[done++] = static_cast<quint8>(m_input[m_inputPos++]);
    while (done < count) {
        const auto io = m_port->read(reinterpret_cast<char *>(buffer) + done, count - done);
        if (io.status == Status::Ok) {
            done += io.count;
            continue;
        }
        if (io.status == Status::EndOfFile) {
            // A tty answers "end of file" only once its other end has hung up.
            if (m_port->isTerminal())
                markLineLost("end of file");
            break;
        }
        if (io.status != Status::WouldBlock) {
            if (io.status == Status::Gone)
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
        if (!waitFor(false, left))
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
    if (!Connected() || m_lineLost || !m_port->isTerminal())
        return false;
    using Status = os::SerialLine::Status;
    char chunk[512];
    const auto io = m_port->read(chunk, int(sizeof chunk));
    if (io.status == Status::EndOfFile)
        markLineLost("end of file"); // a tty says so only once its other end hung up
    else if (io.status == Status::Gone)
        markLineLost("read failed");
    if (io.status != Status::Ok)
        return false;
    m_input.append(chunk, io.count);
    return true;
}

int TMyComm::BytesWaiting()
{
    if (m_inputPos < m_input.size())
        return static_cast<int>(m_input.size() - m_inputPos);
    if (!Connected() || m_lineLost || !m_port->isTerminal())
        return 0;
    const auto io = m_port->available();
    if (io.status != os::SerialLine::Status::Ok) {
        if (io.status == os::SerialLine::Status::Gone)
            markLineLost("status failed");
        return 0;
    }
    if (io.count <= 0) {
        armNotifier(true);
        return 0;
    }
    return io.count;
}

void TMyComm::armNotifier(bool on)
{
    if (!m_lineLost)
        m_port->setNotify(on);
}

void TMyComm::onReadable()
{
    // Stay quiet until the reader has drained the input (see SerialPort).
    m_port->setNotify(false);
    const auto io = m_port->available();
    if (io.status == os::SerialLine::Status::Ok && io.count > 0) {
        emit readyRead();
        return;
    }
    // Readable with nothing to read: the other end has hung up. Left enabled,
    // the notifier would fire again at once, for ever.
    if (m_port->hungUp()) {
        markLineLost("hang-up");
        return;
    }
    m_port->setNotify(true);
}

void TMyComm::markLineLost(const char *why)
{
    if (m_lineLost)
        return;
    m_lineLost = true;
    m_port->setNotify(false);
    qCWarning(lcLink) << "the line on" << devicePath() << "is gone:" << why;
    emit lineLost();
}

void TMyComm::drainOutput()
{
    // Waits for the bytes still in the output queue, but no longer than one
    // byte's write time-out: the link never has more than one byte in flight,
    // and a peer that stopped reading must not freeze the program.
    if (!m_port->isTerminal() || m_lineLost)
        return;
    QElapsedTimer elapsed;
    elapsed.start();
    const int limit = writeTotalTimeout(1);
    for (;;) {
        if (m_port->outputPending() <= 0)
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
    m_port->discardBoth();
    armNotifier(true);
}

} // namespace ostrev
