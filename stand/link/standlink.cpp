// SPDX-License-Identifier: GPL-3.0-or-later
#include "standlink.h"

#include "conversions.h"
#include "linklog.h"
#include "replysink.h"
#include "serialport.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <exception>

namespace ostrev
{

namespace linktext
{

QString ErrorText(int code)
{
    static const std::array<QString, 19> kTexts = {
        QString(),
        QStringLiteral("  Err1 - Нет сигнала синхронизации"),
        QStringLiteral("  Err2 - Малая мощность для измерения погрешности"),
        QString(),
        QStringLiteral("  Err4 - Период частоты счетчика превышает 30 минут"),
        QStringLiteral("  Err5 - Неверный ввод константы счетчика"),
        QStringLiteral("  Err6 - Нет сигнала от образцового счетчика"),
        QStringLiteral("  Err7 - Погрешность > 1000%"),
        QStringLiteral("  Err8 - Нет сигнала от поверяемого счетчика"),
        QStringLiteral("  Err9 - Нет сигнала от поверяемого счетчика"),
        QStringLiteral("  Err10 - Перегрузка по току"),
        QStringLiteral("  Err11 - Перегрузка по напряжению"),
        QStringLiteral("  Err12 - Превышение предельного напряжения"),
        QStringLiteral("  Err13 - Недопустимая комбинация включения фаз"),
        QStringLiteral("  Err14 - Превышение максимального значения тока"),
        QStringLiteral("  Err15 - Выход за пределы регулирования U и I"),
        QStringLiteral("  Err16 - Неизвестная ошибка или ошибка передачи"),
        QStringLiteral("  Err17 - Недопустимая комбинация включения фаз"),
        QStringLiteral("  Err18 - Номинальное напряжений больше 70В"),
    };
    return code >= 0 && code < static_cast<int>(kTexts.size()) ? kTexts[code] : QString();
}

} // namespace linktext

namespace
{

// Pause words and how long the link holds after sending. The word
// "pause3000" means 1700 ms, not 3000; the command sequences are timed on it.
qint64 pauseMs(const QString &answer)
{
    if (answer == u"pause")
        return 300;
    if (answer == u"pause1000")
        return 1000;
    if (answer == u"pause3000")
        return 1700;
    if (answer == u"pause5000")
        return 5000;
    return -1;
}

QString printable(quint8 b)
{
    return b >= 32 && b < 127 ? QString(QChar(b))
                              : QStringLiteral("\\x%1").arg(b, 2, 16, QChar(u'0'));
}

} // namespace

StandLink::StandLink(Clock &clock, SerialPort &port, LinkHost &host, QObject *parent)
    : QObject(parent), m_clock(clock), m_port(port), m_host(host), m_dog(clock, kDogMs),
      m_errorTimer(clock, kErrorClearMs), m_wake(clock)
{
    m_wake.setSingleShot(true);
    connect(&m_wake, &ClockTimer::timeout, this, &StandLink::onWake);
    connect(&m_dog, &ClockTimer::timeout, this,
            [this] { guarded("watchdog", [this] { TDogTimer(); }); });
    connect(&m_errorTimer, &ClockTimer::timeout, this,
            [this] { guarded("error text timer", [this] { TErrorTimer(); }); });
    connect(&m_port, &SerialPort::readyRead, this, &StandLink::requestStep);
    // Bytes may be waiting already.
    requestStep();
}

StandLink::~StandLink() = default;

// --- queue -----------------------------------------------------------------

void StandLink::AddTrans(const TTrans &t)
{
    m_queue.append(t);
    requestStep();
}

bool StandLink::NextTrans()
{
    if (m_queue.isEmpty()) {
        m_current = TTrans{};
        return false;
    }
    m_current = m_queue.takeFirst();
    requestStep();
    return true;
}

void StandLink::ClearTrans()
{
    m_queue.clear();
    m_current = TTrans{};
}

bool StandLink::pending(const QString &command) const
{
    if (m_current.Command == command)
        return true;
    return std::any_of(m_queue.cbegin(), m_queue.cend(),
                       [&](const TTrans &t) { return t.Command == command; });
}

void StandLink::RestartTrans()
{
    const TTrans eq{QStringLiteral("="), QStringLiteral("go")};
    m_queue = {eq, eq, eq, m_current};
    NextTrans();
    m_waitingReply = false;
    requestStep();
}

void StandLink::setWaitingReply(bool waiting)
{
    m_waitingReply = waiting;
    requestStep();
}

bool StandLink::protocolShown() const
{
    return m_host.testRunWindowExists() && m_host.exchangeLogShown();
}

// --- sending ---------------------------------------------------------------

void StandLink::SendCommand(const QString &text)
{
    if (protocolShown())
        m_host.appendExchangeLog(QStringLiteral("---> ") + text);
    const QByteArray bytes = EncodeCommand(text);
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        enqueue({Action::Write, 0, static_cast<quint8>(bytes[i]), {}});
        if (i + 1 == bytes.size())
            then([this, text] { Q_EMIT commandSent(text); });
        Delay(kByteGapMs);
    }
}

void StandLink::SendStep()
{
    if (m_waitingReply)
        return;
    if (m_current.Command.isEmpty()) {
        NextTrans();
        if (m_current.Command.isEmpty())
            return;
    }
    const QString command = m_current.Command;
    const QString answer = m_current.Answer;
    if (command == u"mode") {
        // Sends nothing: only waits for the stand to report the keyword.
        if (!answer.isEmpty())
            m_waitingReply = true;
        else
            ClearTrans();
        return;
    }
    if (const qint64 pause = pauseMs(answer); pause >= 0) {
        SendCommand(command);
        then([this] { NextTrans(); });
        Delay(pause);
    } else if (answer == u"PauseSpase") {
        NextTrans();
        Delay(1500);
    } else if (answer == u"go") {
        Delay(kGoDelayMs);
        then([this] {
            SendCommand(m_current.Command);
            then([this] {
                if (m_current.Command == u">" && m_measureState == 7) {
                    m_measureState = 0;
                    m_host.testFinished();
                }
                NextTrans();
            });
        });
    } else {
        m_dog.start();
        m_waitingReply = true;
        SendCommand(command);
    }
}

// --- receiving -------------------------------------------------------------

void StandLink::readWaitingBytes()
{
    // While nothing can be sent, bytes are taken until a reply is complete
    // (its effects, pauses and sends come first, as in a step of their own)
    // or the cap is reached, so a stream of line noise costs one wake-up per
    // burst, not per byte. When a transaction could go, one byte only: the
    // send step comes before every byte, and the stand tells commands apart
    // by their pacing.
    constexpr int kMaxBytesPerStep = 512;
    for (int i = 0; i < kMaxBytesPerStep && m_actions.empty() && m_port.BytesWaiting() > 0; ++i) {
        ReceiveByte(m_port.ReadByte());
        if (canSend())
            break;
    }
}

bool StandLink::replyLooksValid() const
{
    // What the stand sends: a status byte alone (kind 10), or a short text of
    // its display characters (kinds 1 and 8). Line noise that happens to hold
    // a 0 makes long "replies" of any bytes.
    const QByteArray &b = m_replyBytes;
    if (m_replyKind == 10)
        return b.size() == 2 && b.at(1) == 0;
    if (m_replyKind != 1 && m_replyKind != 8)
        return false;
    if (b.size() > 64)
        return false;
    for (qsizetype i = 0; i + 1 < b.size(); ++i) {
        const auto c = static_cast<quint8>(b.at(i));
        if (c < 32 || (c > 126 && c < 0xC0))
            return false;
    }
    return true;
}

void StandLink::ReceiveByte(quint8 b)
{
    qCDebug(lcLinkWire).noquote() << "<-" << printable(b);
    if (m_atReplyStart) {
        m_atReplyStart = false;
        m_replyBytes.clear();
        m_replyKind = static_cast<int>(b) - 48;
        return;
    }
    // "Y" is the stand's filler; it never belongs to a reply's text. Line
    // noise without a 0 (a wrong line speed, a stand out of step) would make
    // the text grow for as long as it lasts: past the cap only the final 0 is
    // kept, so such noise still ends as one overlong reply, which no one
    // takes for the stand's.
    if (b != 'Y' && (b == 0 || m_replyBytes.size() < kMaxReplyBytes))
        m_replyBytes.append(static_cast<char>(b));
    if (b == 0) {
        m_atReplyStart = true;
        DispatchReply();
        then([this] { m_dog.stop(); });
    }
}

void StandLink::DispatchReply()
{
    // Display-coded kinds are decoded (which also drops the final 0); the
    // others keep their bytes, final 0 included.
    m_replyText = m_replyKind < 9 ? DecodeDisplay(m_replyBytes) : fromCp1251(m_replyBytes);
    qCDebug(lcLink).noquote() << "reply kind" << m_replyKind << m_replyText;
    if (replyLooksValid())
        Q_EMIT replyAccepted();
    if (protocolShown()) {
        QString line = m_replyText;
        if (line.endsWith(QChar(0)))
            line.chop(1);
        m_host.appendExchangeLog(line);
    }
    if (m_errorShown) {
        m_errorTimer.restart();
        m_errorShown = false;
    }
    if (m_replyText.contains(u"SCEI"))
        m_ceiSwitched = true;
    else if (m_replyText.contains(u"CEI"))
        m_ceiSwitched = false;
    if (m_replyText.contains(u"SIS"))
        m_freqSyncOn = false;
    else if (m_replyText.contains(u"SPS"))
        m_freqSyncOn = true;

    if (m_sink)
        m_sink->replyReceived(m_replyKind, m_replyText, m_replyBytes);
}

// --- supervision -----------------------------------------------------------

void StandLink::TDogTimer()
{
    m_dog.stop();
    if (m_noAnswerShown)
        return;
    m_noAnswerShown = true;
    // Shown between steps: the link goes on underneath the message, and a
    // late reply still completes the waiting transaction.
    struct Reset {
        bool &flag;
        ~Reset() { flag = false; }
    } reset{m_noAnswerShown};
    m_host.showMessage(MessageKind::Warning, linktext::kNoAnswer, {});
}

void StandLink::TErrorTimer()
{
    m_host.setErrorText(QString());
    m_errorTimer.stop();
}

// --- engine ----------------------------------------------------------------

void StandLink::enqueue(Action a)
{
    if (m_inCall) {
        // Inside a step: before whatever the step still has to do.
        m_actions.insert(m_actions.begin() + static_cast<std::ptrdiff_t>(m_insertAt), std::move(a));
        ++m_insertAt;
    } else {
        m_actions.push_back(std::move(a));
        requestStep();
    }
}

void StandLink::Delay(qint64 ms)
{
    enqueue({Action::Wait, ms, 0, {}});
}

void StandLink::then(std::function<void()> fn)
{
    enqueue({Action::Call, 0, 0, std::move(fn)});
}

bool StandLink::canSend() const
{
    return !m_waitingReply && (!m_current.Command.isEmpty() || !m_queue.isEmpty());
}

bool StandLink::workPending()
{
    return canSend() || m_port.BytesWaiting() > 0;
}

bool StandLink::holding() const
{
    return !m_actions.empty() || m_clock.nowMs() < m_busyUntil;
}

void StandLink::requestStep()
{
    // A running step looks for more work when it ends; one that holds until
    // a due time has its wake-up armed already.
    if (m_inStep)
        return;
    const qint64 now = m_clock.nowMs();
    if (holding()) {
        if (!m_wake.isActive())
            m_wake.startAt(std::max(m_busyUntil, now));
        return;
    }
    if (m_wake.isActive() && m_wake.dueMs() <= now)
        return;
    m_wake.startAt(now);
}

void StandLink::onWake()
{
    if (m_inStep)
        return; // a message inside a step is open; the step reschedules itself
    if (m_clock.nowMs() < m_busyUntil) {
        reschedule();
        return;
    }
    m_inStep = true;
    const bool ok = guarded("poll step", [this] {
        if (m_actions.empty() && workPending()) {
            then([this] { SendStep(); });
            then([this] { readWaitingBytes(); });
        }
        runActions();
    });
    if (!ok) {
        // The failed step is abandoned with whatever it still had to do.
        m_actions.clear();
        m_inCall = false;
        m_busyUntil = 0;
    }
    m_inStep = false;
    reschedule();
}

void StandLink::runActions()
{
    while (!m_actions.empty()) {
        if (m_clock.nowMs() < m_busyUntil)
            return;
        Action a = std::move(m_actions.front());
        m_actions.pop_front();
        switch (a.kind) {
        case Action::Wait:
            m_busyUntil = m_clock.nowMs() + a.ms;
            break;
        case Action::Write:
            qCDebug(lcLinkWire).noquote() << "->" << printable(a.byte);
            m_port.WriteByte(a.byte);
            break;
        case Action::Call:
            m_inCall = true;
            m_insertAt = 0;
            a.fn();
            m_inCall = false;
            break;
        }
    }
}

void StandLink::reschedule()
{
    const qint64 now = m_clock.nowMs();
    if (holding())
        m_wake.startAt(std::max(m_busyUntil, now));
    else if (workPending())
        m_wake.startAt(now);
    else
        m_wake.stop();
}

bool StandLink::guarded(const char *what, const std::function<void()> &fn)
{
    // One bad reply must not end the link: the failure is logged and shown,
    // and the link goes on.
    QString why;
    try {
        fn();
        return true;
    } catch (const std::exception &e) {
        qCCritical(lcLink) << what << "failed:" << e.what();
        why = QString::fromUtf8(e.what());
    } catch (...) {
        qCCritical(lcLink) << what << "failed";
    }
    // The operator sees it too: a reply that was not taken in may have cost a
    // value or a step of the run.
    showFailure(why);
    return false;
}

void StandLink::showFailure(const QString &why)
{
    if (m_showingFailure)
        return;
    m_showingFailure = true;
    try {
        m_host.showMessage(MessageKind::Error,
                           why.isEmpty() ? linktext::kLinkFailure
                                         : linktext::kLinkFailure + QStringLiteral(": ") + why,
                           {});
    } catch (...) {
        qCCritical(lcLink) << "the failure could not be shown";
    }
    m_showingFailure = false;
}

} // namespace ostrev
