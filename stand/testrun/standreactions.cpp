// SPDX-License-Identifier: GPL-3.0-or-later
#include "standreactions.h"

#include "standrules.h"

#include <QLocale>
#include <cmath>

namespace ostrev
{
namespace
{

// The whole-number value of a number edit's text; 0 when it holds none.
int wholeSeconds(const QString &text)
{
    // Example: "12.7" gives 12 (truncated toward zero) and "1e12" gives 2147483647. Text the C
    // locale cannot read, or an infinite or NaN value, gives 0.
    bool ok = false;
    const double v = QLocale::c().toDouble(text.trimmed(), &ok);
    if (!ok || !std::isfinite(v))
        return 0;
    if (v >= 2147483647.0)
        return 2147483647;
    if (v <= -2147483648.0)
        return -2147483647 - 1;
    return static_cast<int>(v);
}

} // namespace

StandReactions::StandReactions(StandLink &link, LinkHost &host) : m_link(link), m_host(host)
{
    // From here on the link hands its replies to this object; the destructor sets the sink back to
    // null.
    m_link.setReplySink(this);
}

StandReactions::~StandReactions()
{
    m_link.setReplySink(nullptr);
}

void StandReactions::replyReceived(int kind, QString &text, const QByteArray &bytes)
{
    // Kind 8 carries a measured value or an error, and kind 10 the status byte. Other kinds go
    // straight to the answer check.
    if (kind == 8) {
        if (text.contains(u"ERR")) {
            HandleError(text);
            return;
        }
        // The measurement state picks the handler: 1 and 3 single values, 2 seat values, 4 a
        // calibrator value, 5 energy. State 0 and any other state drop the value.
        switch (m_link.MeasureState()) {
        case 1:
        case 3:
            m_host.HandleSingleValue(text);
            break;
        case 4:
            // The calibrator puts one character before its value; the answer
            // check below sees the shortened text as well.
            text.remove(0, 1);
            m_host.HandleSingleValue(text);
            break;
        case 2:
            m_host.HandleSeatValue(text);
            break;
        case 5:
            m_host.HandleEnergy(text);
            break;
        default:
            break;
        }
    } else if (kind == 10) {
        // An empty status reply is read as byte 0, which means reactive and three-wire.
        HandleStatus(bytes.isEmpty() ? 0 : static_cast<quint8>(bytes.at(0)));
    }

    // Looks at the current transaction whether it was sent or not: a reply
    // with the keyword of a transaction still to be sent completes it too.
    const QString answer = m_link.Current().Answer;
    // An empty expected answer is never matched, so the queue does not move on.
    if (answer.isEmpty() || !text.contains(answer))
        return;
    const int mode = m_link.run().Mode;
    // Each mode answer sets the measurement state that routes later values. Run mode 3 then calls
    // enableGo; other run modes enable navigation only for "CE", "SCEI" and, in run mode 1, "CLB".
    if (answer == u"CP") {
        m_link.setMeasureState(1);
        if (mode == 3)
            m_host.enableGo();
    } else if (answer == u"CE") {
        m_link.setMeasureState(2);
        if (mode == 3)
            m_host.enableGo();
        else
            m_host.EnableNavigation();
        // In run mode 2, point number 0 starts the warm-up countdown from the whole seconds of the
        // text.
        if (m_link.run().Mode == 2 && m_host.currentPointNumber() == 0)
            m_host.startWarmUpCountdown(wholeSeconds(m_host.warmUpTimeText()));
    } else if (answer == u"SCEI") {
        m_link.setMeasureState(3);
        if (mode == 3)
            m_host.enableGo();
        else
            m_host.EnableNavigation();
    } else if (answer == u"CLB") {
        m_link.setMeasureState(4);
        if (mode == 3)
            m_host.enableGo();
        else if (mode == 1)
            m_host.EnableNavigation();
    } else if (answer == u"EL") {
        m_link.setMeasureState(5);
        if (mode == 3)
            m_host.enableGo();
    }
    // The matched transaction is done: the queue moves to the next one and stops waiting.
    m_link.NextTrans();
    m_link.setWaitingReply(false);
}

void StandReactions::HandleError(const QString &text)
{
    // Outside a run an error reply means nothing to the operator.
    if (!m_host.stopEnabled())
        return;
    const int seat = SeatOfReply(text, SeatMarks::LowestSeat);
    // Two-digit codes first, so that "ERR12" is not taken for "ERR1".
    static constexpr int kOrder[] = {10, 11, 12, 13, 14, 15, 16, 17, 18, 1, 2, 3, 4, 5, 6, 7, 8, 9};
    int code = 0;
    // Example: "ERR12" also contains "ERR1"; because 10 to 18 are tried first, it yields 12.
    for (int c : kOrder) {
        if (text.contains(QStringLiteral("ERR%1").arg(c))) {
            code = c;
            break;
        }
    }
    // A reply with ERR but no known code changes nothing.
    if (code == 0)
        return;

    m_link.noteErrorShown();
    m_host.setErrorText(linktext::ErrorText(code));
    // A seat is marked only when the reply names one (not 0) and the run uses it.
    if (seat != 0 && m_link.run().SeatUsed[seat]) {
        m_host.showSeatError(seat, code);
        m_link.run().SeatError[seat] = true;
    }

    // Codes 1, 2, 5, 9, 12 and 13 stop the run with a message; 6 restarts the transaction when
    // error mode is chosen. Codes 10 and 11 hold the link, and 15 asks the operator.
    switch (code) {
    case 1:
    case 2:
    case 9:
        m_host.executeStop();
        m_host.showMessage(
            MessageKind::Warning,
            QStringLiteral("Проверте уровни сигналов тока и напряжения на выходе источника."), {});
        break;
    case 5:
        m_host.executeStop();
        m_host.showMessage(MessageKind::Warning,
                           QStringLiteral("Неверный ввод постоянной счетчика. Измените значение "
                                          "постоянной и запустите тест повторно."),
                           {});
        break;
    case 6:
        if (m_host.errorModeChosen())
            m_link.RestartTrans();
        break;
    case 10:
    case 11:
        m_link.Delay(StandLink::kOverloadHoldMs);
        break;
    case 12:
        m_host.executeStop();
        m_host.showMessage(
            MessageKind::Warning,
            QStringLiteral(
                "Превышение предельного напряжения, заданного переключателем \"Uпред,В\"."),
            {});
        break;
    case 13:
        m_host.executeStop();
        m_host.showMessage(
            MessageKind::Warning,
            QStringLiteral("Включите правильную комбинацию фаз и запустите тест повторно."), {});
        break;
    case 15:
        // Yes sends "0", no sends "=".
        if (m_host.askYesNo(QStringLiteral("Изменить предел регулирования?"),
                            QStringLiteral("Выход за допустимые пределы регулирования")))
            m_link.SendCommand(QStringLiteral("0"));
        else
            m_link.SendCommand(QStringLiteral("="));
        break;
    default:
        break;
    }

    // The run mode is read when the callback runs, not now; in run mode 2 an error tied to a seat
    // finishes the current point.
    m_link.then([this, seat] {
        if (m_link.run().Mode == 2 && seat != 0)
            m_host.PointDone();
    });
}

void StandReactions::HandleStatus(quint8 b)
{
    if (!m_host.testRunWindowExists())
        return;
    // Example: byte 0xC0 gives active and four-wire, and 0x00 gives reactive and three-wire.
    const bool reactive = (b & 0x80) == 0;
    const bool fourWire = (b & 0x40) != 0;
    m_link.setWiring(reactive, fourWire);
    const QString caption =
        (reactive ? QStringLiteral("Режим: Реактивный - ") : QStringLiteral("Режим: Активный - ")) +
        (fourWire ? QStringLiteral("4х. проводный  ") : QStringLiteral("3х. проводный  "));
    m_host.setModeCaption(caption);
    // Wiring that rules out the fictive input disables and unchecks both boxes. Otherwise the
    // automatic box is enabled, and the manual one depends on the A and C phase currents as well.
    if (!FictiveWiringAllows(reactive, fourWire)) {
        m_host.setFictiveEnabled(FictiveInput::Manual, false);
        m_host.uncheckFictive(FictiveInput::Manual);
        m_host.setFictiveEnabled(FictiveInput::Automatic, false);
        m_host.uncheckFictive(FictiveInput::Automatic);
    } else {
        m_host.setFictiveEnabled(FictiveInput::Automatic, true);
        if (FictiveInputUsable(reactive, fourWire, m_host.phaseCurrentA(),
                               m_host.phaseCurrentC())) {
            m_host.setFictiveEnabled(FictiveInput::Manual, true);
        } else {
            m_host.setFictiveEnabled(FictiveInput::Manual, false);
            m_host.uncheckFictive(FictiveInput::Manual);
        }
    }
    m_host.enableRunModes();
}

} // namespace ostrev
