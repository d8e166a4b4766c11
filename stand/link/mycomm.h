// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "serialport.h"

#include <QByteArray>
#include <QString>
#include <array>
#include <functional>

namespace ostrev
{

namespace os
{
class SerialLine;
}

class SettingsStore;

// Enumerator names follow the component's published property values.
enum class TBaudRate {
    BR____110,
    BR____300,
    BR____600,
    BR___1200,
    BR___2400,
    BR___4800,
    BR___9600,
    BR__14400,
    BR__19200,
    BR__38400,
    BR__56000,
    BR__57600,
    BR_115200,
    BR_128000,
    BR_256000
};
enum class TStopBits { SB_ONESTOPBIT, SB_ONE5STOPBITS, SB_TWOSTOPBITS };
enum class TComNo { Com1, Com2, Com3, Lpt1 };
enum class TParity { paNone, paOdd, paEven, paMark, paSpace };

int baudRateValue(TBaudRate rate);

// The device behind each port name of the menu. Stored under keys::kPorts as
// "Com1", "Com2", "Com3", "Lpt1"; a lab maps a name to a USB adapter or to the
// simulated installation's pseudo-terminal.
struct PortDevices {
    std::array<QString, 4> paths{QStringLiteral("/dev/ttyS0"), QStringLiteral("/dev/ttyS1"),
                                 QStringLiteral("/dev/ttyS2"), QStringLiteral("/dev/lp0")};

    QString path(TComNo no) const { return paths[static_cast<size_t>(no)]; }
    void setPath(TComNo no, const QString &device) { paths[static_cast<size_t>(no)] = device; }

    static QString settingName(TComNo no);
    static PortDevices fromSettings(const SettingsStore &settings);
};

// One serial port of the PC (the system's part sits in os::SerialLine): opened with the configured
// line settings, written and read one byte at a time with calls bounded by
// time-outs, its queues discarded on request.
//
// A device that does not exist or that another program holds leaves the port
// closed without a word; the caller decides what to tell the operator. When
// the other end goes away (a pseudo-terminal whose master closed, a USB adapter
// pulled out) the port stays "connected" like a handle to a vanished device:
// nothing more arrives, writes fail without effect, lineLost() is emitted once
// and the program goes on until the operator chooses a port again.
class TMyComm final : public SerialPort
{
    Q_OBJECT
  public:
    using Notify = std::function<void(TMyComm *sender)>;

    explicit TMyComm(QObject *parent = nullptr);
    ~TMyComm() override;

    void setDevices(const PortDevices &devices) { m_devices = devices; }
    const PortDevices &devices() const { return m_devices; }
    QString devicePath() const { return m_devices.path(m_comNo); }

    TBaudRate BaudRate() const { return m_baudRate; }
    void setBaudRate(TBaudRate rate);
    TStopBits StopBits() const { return m_stopBits; }
    void setStopBits(TStopBits bits);
    TComNo ComNo() const { return m_comNo; }
    void setComNo(TComNo no);
    TParity Parity() const { return m_parity; }
    void setParity(TParity parity);
    int ByteSize() const { return m_byteSize; }
    void setByteSize(int size);
    int BufferLen() const { return m_bufferLen; }
    void setBufferLen(int len);
    int ReadTimeout() const { return m_readTimeout; }
    void setReadTimeout(int ms);
    int WriteTimeout() const { return m_writeTimeout; }
    void setWriteTimeout(int ms);

    Notify OnActivate;   // after a successful Open
    Notify OnDeActivate; // at the start of every Close

    void Open() override;
    void Close() override;
    bool Connected() const override;
    // The open device's system handle, or -1.
    qintptr Handle() const;
    int WriteBuffer(const quint8 *buffer, int count);
    int ReadBuffer(quint8 *buffer, int count);
    int WriteByte(quint8 b) override;
    // The byte read, or 0 when none arrived within the read time-out.
    quint8 ReadByte() override;
    int BytesWaiting() override;
    void Purge() override;
    bool ApplyTimeouts();

    // The other end has gone away since the port was opened.
    bool isLineLost() const { return m_lineLost; }

  signals:
    void lineLost();

  private:
    // The line settings the port is driven with. Parity and data bits are
    // written by their setters whether open or not, speed and stop bits by
    // Open and their setters, so the record always holds the last assigned
    // values by the time Open applies it.
    struct LineSettings {
        TBaudRate baud = TBaudRate::BR___9600;
        TStopBits stopBits = TStopBits::SB_ONESTOPBIT;
        TParity parity = TParity::paNone;
        int byteSize = 8;
    };

    void applyLineSettings();
    void armNotifier(bool on);
    void onReadable();
    void markLineLost(const char *why);
    bool waitFor(bool out, int timeoutMs);
    void drainOutput();
    bool fillInput();
    int readTotalTimeout(int count) const;
    int writeTotalTimeout(int count) const;

    PortDevices m_devices;
    TBaudRate m_baudRate = TBaudRate::BR___9600;
    TStopBits m_stopBits = TStopBits::SB_ONESTOPBIT;
    TComNo m_comNo = TComNo::Com2;
    TParity m_parity = TParity::paNone;
    int m_byteSize = 8;
    int m_bufferLen = 300;
    int m_readTimeout = 1000;
    int m_writeTimeout = 1000;

    LineSettings m_line;
    // Applied time-outs: interval and read multiplier/constant, write
    // multiplier/constant, in milliseconds.
    int m_readInterval = 0, m_readMultiplier = 0, m_readConstant = 0;
    int m_writeMultiplier = 0, m_writeConstant = 0;

    os::SerialLine *m_port = nullptr;
    bool m_lineLost = false;
    // Bytes read from the device and not yet taken by ReadByte.
    QByteArray m_input;
    qsizetype m_inputPos = 0;
};

} // namespace ostrev
