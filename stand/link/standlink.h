// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "clock.h"
#include "linkhost.h"
#include "ttrans.h"

#include <QByteArray>
#include <QList>
#include <QObject>
#include <deque>
#include <functional>

namespace ostrev
{

class ReplySink;
class SerialPort;

// Texts the link shows.
namespace linktext
{
inline const QString kNoConnection = QStringLiteral("  Нет связи с установкой  ");
inline const QString kNoAnswer = QStringLiteral("Источник не отвечает !");
inline const QString kTestFinished = QStringLiteral("Тест завершен");
inline const QString kInformation = QStringLiteral("Информация");
// A failure inside the link (the reply that caused it is dropped).
inline const QString kLinkFailure = QStringLiteral("Сбой обмена с установкой");
// Text of a stand error code 1..18 (empty for 3 and for unknown codes).
QString ErrorText(int code);
} // namespace linktext

// The link to the stand: the transaction queue, the sending of commands, the
// framing of replies, and the supervision of silence. Each framed reply goes
// to the reply sink, which decides what it means. UI-free; the windows are
// reached through LinkHost.
//
// The link works in poll steps. A step serves the current transaction
// (SendStep) and then reads the received bytes up to the end of a reply
// (ReceiveByte). Pauses,
// the 20 ms gap after every byte sent and the 7 s hold of an overload error
// are states: the link is busy until a due time and meanwhile neither sends
// nor reads, while the rest of the program goes on. Whatever a step does after
// such a wait happens when the wait is over, in the same order. A modal
// message shown from inside a step holds the link until it is closed.
//
// Steps run when there is something to do (bytes waiting, a transaction that
// can be sent, the end of a wait), never in a busy loop: the link sleeps until
// the port reports bytes, a due time comes or a transaction is added.
class StandLink : public QObject
{
    Q_OBJECT
  public:
    static constexpr qint64 kByteGapMs = 20;
    static constexpr qint64 kGoDelayMs = 30;
    static constexpr qint64 kDogMs = 5000;
    static constexpr qint64 kErrorClearMs = 5000;
    static constexpr qint64 kOverloadHoldMs = 7000;
    // Most bytes of a reply's text the link holds; further ones before the
    // final 0 are dropped. Replies of the stand are a few dozen bytes.
    static constexpr qsizetype kMaxReplyBytes = 256;

    StandLink(Clock &clock, SerialPort &port, LinkHost &host, QObject *parent = nullptr);
    ~StandLink() override;

    RunState &run() { return m_run; }
    const RunState &run() const { return m_run; }

    // Who takes the framed replies (none: they are only framed and logged).
    void setReplySink(ReplySink *sink) { m_sink = sink; }

    // --- the queue ---
    void AddTrans(const TTrans &t);
    void AddTrans(const QString &command, const QString &answer)
    {
        AddTrans(TTrans{command, answer});
    }
    bool NextTrans();
    void ClearTrans();
    void RestartTrans();
    const QList<TTrans> &Queue() const { return m_queue; }
    // The command is the current transaction or waits in the queue.
    bool pending(const QString &command) const;
    const TTrans &Current() const { return m_current; }

    // Encodes and writes a command outside the queue. Called from inside the
    // link (the answers to error 15) the bytes go out before anything else the
    // step still has to do; called from outside they follow whatever the link
    // is busy with, so two commands never interleave on the wire.
    void SendCommand(const QString &text);

    // Inside a step: hold the link for `ms` before whatever the step still has
    // to do; run `fn` after what is queued so far (after a hold, when it is
    // over). Outside a step they wait for the steps already queued.
    void Delay(qint64 ms);
    void then(std::function<void()> fn);

    // --- state ---
    bool WaitingReply() const { return m_waitingReply; }
    void setWaitingReply(bool waiting);
    bool AtReplyStart() const { return m_atReplyStart; }
    int ReplyKind() const { return m_replyKind; }
    // Text of the last dispatched reply.
    const QString &ReplyText() const { return m_replyText; }
    // Bytes held of the reply being received (its text so far).
    qsizetype replyBytesHeld() const { return m_atReplyStart ? 0 : m_replyBytes.size(); }
    quint8 MeasureState() const { return m_measureState; }
    void setMeasureState(quint8 state) { m_measureState = state; }
    bool CeiSwitched() const { return m_ceiSwitched; }
    bool FreqSyncOn() const { return m_freqSyncOn; }
    bool ErrorShown() const { return m_errorShown; }
    // An error of the stand is on show: the next reply starts the time after
    // which its text is cleared.
    void noteErrorShown() { m_errorShown = true; }
    bool NoAnswerShown() const { return m_noAnswerShown; }
    bool Reactive() const { return m_reactive; }
    bool FourWire() const { return m_fourWire; }
    // The wiring the stand's status reply told.
    void setWiring(bool reactive, bool fourWire)
    {
        m_reactive = reactive;
        m_fourWire = fourWire;
    }

    ClockTimer &TDog() { return m_dog; }
    ClockTimer &TError() { return m_errorTimer; }

    // The link holds: a pause, a byte gap or a wait is running, or a step is
    // in progress (for instance showing a message).
    bool busy() const { return m_inStep || holding(); }
    // Clock time until which the link holds (meaningful while busy()).
    qint64 busyUntil() const { return m_busyUntil; }

  Q_SIGNALS:
    // The last byte of a command has been written to the port.
    void commandSent(const QString &text);
    // A reply in the stand's form arrived (line noise does not count): the
    // stand is there.
    void replyAccepted();

  private:
    struct Action {
        enum Kind { Wait, Write, Call } kind;
        qint64 ms = 0;
        quint8 byte = 0;
        std::function<void()> fn;
    };

    // Steps of the link.
    void SendStep();
    void ReceiveByte(quint8 b);
    void DispatchReply();
    void TDogTimer();
    void TErrorTimer();
    void readWaitingBytes();
    bool replyLooksValid() const;

    // Engine.
    void enqueue(Action a);
    void requestStep();
    void onWake();
    void runActions();
    void reschedule();
    bool canSend() const;
    bool holding() const;
    bool workPending();
    bool guarded(const char *what, const std::function<void()> &fn);
    void showFailure(const QString &why);
    bool protocolShown() const;

    Clock &m_clock;
    SerialPort &m_port;
    LinkHost &m_host;
    ReplySink *m_sink = nullptr;
    RunState m_run;

    QList<TTrans> m_queue;
    TTrans m_current;
    bool m_waitingReply = false;
    bool m_atReplyStart = true;
    int m_replyKind = 0;
    QByteArray m_replyBytes;
    QString m_replyText;
    quint8 m_measureState = 0;
    bool m_ceiSwitched = false;
    bool m_freqSyncOn = false;
    bool m_errorShown = false;
    bool m_noAnswerShown = false;
    bool m_reactive = false;
    bool m_fourWire = false;
    bool m_showingFailure = false;

    ClockTimer m_dog;
    ClockTimer m_errorTimer;
    ClockTimer m_wake;

    std::deque<Action> m_actions;
    size_t m_insertAt = 0;
    bool m_inCall = false;
    bool m_inStep = false;
    qint64 m_busyUntil = 0;
};

} // namespace ostrev
