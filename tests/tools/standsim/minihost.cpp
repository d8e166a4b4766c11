// SPDX-License-Identifier: GPL-3.0-or-later
#include "minihost.h"

#include "conversions.h"

#include <cmath>

using standsim::WorkMode;

MiniHost::MiniHost(standsim::StandModel &model, standsim::VirtualClock &clock, double scale)
    : m_model(model), m_clock(clock), m_scale(scale)
{
}

qint64 MiniHost::ms(qint64 hostMs) const
{
    // Converts host milliseconds to virtual ones by the scale, rounded, never below 1. Example: at
    // scale 0.02 a 20 ms gap gives 0.4, rounded to 0 and raised to 1; a 300 ms pause gives 6.
    return std::max<qint64>(1, std::llround(static_cast<double>(hostMs) * m_scale));
}

QByteArray MiniHost::phaseCommandBytes(quint8 mask)
{
    return ostrev::EncodeCommand(phaseCommand(mask));
}

// The phase byte is a one-character command whose Windows-1251 code is the
// byte (so 0x80 is the character that encodes back to 0x80).
QString MiniHost::phaseCommand(quint8 mask)
{
    return ostrev::fromCp1251(QByteArray(1, static_cast<char>(mask)));
}

void MiniHost::add(const QList<Trans> &list)
{
    m_queue.append(list);
}

void MiniHost::sendDirect(const QString &command)
{
    // Skips the queue and the wait for an answer; the bytes are scheduled no earlier than the end
    // of the busy period so they follow bytes still in flight, and m_busyUntil is left unchanged.
    write(command, std::max(m_clock.nowMs(), m_busyUntil));
}

void MiniHost::restartTrans()
{
    // Built before nextTrans overwrites m_current, so the interrupted transaction is repeated
    // after three unanswered "="; anything still queued behind it is discarded.
    QList<Trans> q{{"=", "go"}, {"=", "go"}, {"=", "go"}, m_current};
    m_queue = q;
    nextTrans();
    // Cleared after nextTrans so the next sendStep sends the first "=" even though an answer was
    // awaited.
    m_waiting = false;
}

bool MiniHost::idle() const
{
    // Idle needs nothing queued or current, no awaited answer, every scheduled byte handed to the
    // model and the busy period over.
    return m_queue.isEmpty() && m_current.command.isEmpty() && !m_waiting && m_outgoing.isEmpty() &&
           m_clock.nowMs() >= m_busyUntil;
}

bool MiniHost::runUntilIdle(qint64 maxMs)
{
    // Each iteration is one virtual millisecond, so the default 120000 allows two virtual minutes
    // before returning false.
    for (qint64 i = 0; i < maxMs; ++i) {
        tick();
        if (idle())
            return true;
    }
    return false;
}

void MiniHost::runFor(qint64 duration)
{
    for (qint64 i = 0; i < duration; ++i)
        tick();
}

void MiniHost::tick()
{
    const qint64 now = m_clock.nowMs();
    QByteArray due;
    // Every byte whose send time has come goes to the model in one receive call.
    while (!m_outgoing.isEmpty() && m_outgoing.first().first <= now)
        due.append(m_outgoing.takeFirst().second);
    if (!due.isEmpty())
        m_model.receive(due);
    m_model.poll();
    for (const standsim::Chunk &c : m_model.takeOutput())
        m_rx.append(c.bytes);
    // The model's log is fetched only to empty it.
    m_model.takeLog();
    // A poll step sends what is due, then reads one byte. While the link is
    // busy (byte gaps, pauses) it neither sends nor reads; the step that
    // went busy reads its byte when the wait is over.
    if (now >= m_busyUntil && m_readAfterBusy) {
        m_readAfterBusy = false;
        readOne();
    }
    // While the link is free the host alternates sending and reading in the same millisecond; the
    // loop stops when the input is drained, so a whole reply can be consumed in one tick when
    // nothing is sent.
    while (now >= m_busyUntil) {
        sendStep();
        if (now < m_busyUntil) {
            m_readAfterBusy = true;
            break;
        }
        if (!readOne())
            break;
    }
    // The clock moves only after all work of the tick, so every step above sees the same now.
    m_clock.advance(1);
}

bool MiniHost::readOne()
{
    if (m_rx.isEmpty())
        return false;
    const auto b = static_cast<quint8>(m_rx.front());
    m_rx.remove(0, 1);
    receiveByte(b);
    return true;
}

qint64 MiniHost::write(const QString &command, qint64 start)
{
    const QByteArray bytes = ostrev::EncodeCommand(command);
    qint64 t = start;
    // Bytes go out 20 host ms apart. Example at scale 1: three bytes from 100 are due at 100, 120
    // and 140, and 160 is returned as the end of the write.
    for (char b : bytes) {
        m_outgoing.append({t, b});
        t += ms(20);
    }
    return t;
}

bool MiniHost::nextTrans()
{
    if (m_queue.isEmpty()) {
        m_current = Trans{};
        return false;
    }
    m_current = m_queue.takeFirst();
    return true;
}

void MiniHost::sendStep()
{
    const qint64 now = m_clock.nowMs();
    if (m_waiting)
        return;
    if (m_current.command.isEmpty() && !nextTrans())
        return;
    // "mode" sends nothing: with an answer the host just waits for that keyword; with an empty
    // answer the whole queue is dropped.
    if (m_current.command == u"mode") {
        if (!m_current.answer.isEmpty())
            m_waiting = true;
        else {
            m_queue.clear();
            m_current = Trans{};
        }
        return;
    }
    const QString a = m_current.answer;
    // Pause answers are never waited for: the command is written, the queue moves on at once, and
    // the link stays busy for the write plus a fixed host delay picked by the answer.
    if (a == u"pause" || a == u"pause1000" || a == u"pause3000" || a == u"pause5000") {
        const qint64 pause = a == u"pause"       ? 300
                             : a == u"pause1000" ? 1000
                             : a == u"pause3000" ? 1700
                                                 : 5000;
        const qint64 end = write(m_current.command, now);
        nextTrans();
        m_busyUntil = end + ms(pause);
    } else if (a == u"PauseSpase") {
        nextTrans();
        m_busyUntil = now + ms(1500);
    } else if (a == u"go") {
        // "go" transactions start 30 host ms later and take no answer; the next one follows once
        // the last byte's gap has passed.
        m_busyUntil = write(m_current.command, now + ms(30));
        nextTrans();
    } else {
        // Any other answer is a keyword that dispatch() must find in a reply before the queue
        // advances.
        m_waiting = true;
        m_busyUntil = write(m_current.command, now);
    }
}

void MiniHost::receiveByte(quint8 b)
{
    received.append(static_cast<char>(b));
    if (m_atStart) {
        m_atStart = false;
        m_text.clear();
        // The first byte of each frame is the reply kind as an offset from '0', so '8' gives 8 and
        // ':' gives 10.
        m_kind = b - 48;
        return;
    }
    // 'Y' is left out of the text but the terminating 0 is not, so raw ends with it.
    if (b != 'Y')
        m_text.append(static_cast<char>(b));
    if (b == 0) {
        m_atStart = true;
        dispatch();
    }
}

void MiniHost::dispatch()
{
    HostReply r;
    r.at = m_clock.nowMs();
    r.kind = m_kind;
    r.raw = m_text;
    QString text = m_kind < 9 ? ostrev::DecodeDisplay(m_text) : ostrev::fromCp1251(m_text);
    // "SCEI" is tested first because it contains "CEI".
    if (text.contains(u"SCEI"))
        ceiSwitched = true;
    else if (text.contains(u"CEI"))
        ceiSwitched = false;
    if (text.contains(u"SIS"))
        freqSyncOn = false;
    else if (text.contains(u"SPS"))
        freqSyncOn = true;

    // Keeps digits, points and minus signs and skips spaces; with dropOthers false any other
    // character empties the result so prompts are not read as values. Example: " -0.123" gives
    // "-0.123"; "E 0.1000" with true gives "0.1000".
    auto valueText = [](const QString &t, bool dropOthers) -> QString {
        QString v;
        for (QChar c : t) {
            if (c == u' ')
                continue;
            if (c.isDigit() || c == u'.' || c == u'-')
                v.append(c);
            else if (!dropOthers)
                return {};
        }
        return v;
    };
    if (m_kind == 8) {
        // Errors are recorded and handed to onError, then the method returns before the answer
        // match, so an error reply never completes the current transaction.
        if (text.contains(u"ERR")) {
            r.text = text;
            replies.append(r);
            errors.append(text);
            if (onError)
                onError(*this, text);
            return;
        }
        switch (measureState) {
        case 1:
        case 3:
        case 4: {
            if (measureState == 4)
                text.remove(0, 1);
            const QString v = valueText(text, false);
            if (!v.isEmpty())
                values.append(QStringLiteral("single:") + v);
            break;
        }
        case 2: {
            // The seat is the highest of C1 to C3 named in the text; the value is read after the
            // two-character prefix, so "C1 -0.123" yields "seat1:-0.123".
            int seat = 0;
            for (int s = 1; s <= 3; ++s)
                if (text.contains(QStringLiteral("C%1").arg(s)))
                    seat = s;
            const QString v = seat ? valueText(text.mid(2), false) : QString();
            if (!v.isEmpty())
                values.append(QStringLiteral("seat%1:%2").arg(seat).arg(v));
            break;
        }
        case 5:
            // A reply with 'E' still records its value but moves to state 6, which the switch
            // ignores, so later replies add no energy values.
            if (text.contains(u'E'))
                measureState = 6;
            values.append(QStringLiteral("energy:") + valueText(text, true));
            break;
        default:
            break;
        }
    } else if (m_kind == 10) {
        // For status 0 the first byte of raw is the terminating 0 itself.
        statuses.append(m_text.isEmpty() ? 0 : static_cast<quint8>(m_text.at(0)));
    }
    r.text = text;
    replies.append(r);

    // A transaction completes when its answer occurs anywhere in the decoded text; the mode
    // confirmations also set the measure state that picks the parser above.
    if (!m_current.answer.isEmpty() && text.contains(m_current.answer)) {
        const QString a = m_current.answer;
        if (a == u"CP")
            measureState = 1;
        else if (a == u"CE")
            measureState = 2;
        else if (a == u"SCEI")
            measureState = 3;
        else if (a == u"CLB")
            measureState = 4;
        else if (a == u"EL")
            measureState = 5;
        nextTrans();
        m_waiting = false;
    }
}

// ---------------------------------------------------------------- sequences

namespace
{

QString D7(double x)
{
    return ostrev::FloatToText(static_cast<long double>(x));
}

QString G(double x)
{
    return QString::number(x, 'g', 15);
}

void currentRange(const PointSettings &s, double *i1, double *p1)
{
    // Above 200 percent the current is sent as a 10 A nominal with the percentage rescaled to the
    // same amperes: iNom 5 and perI 250 give i1 10 and p1 250 / (10 / 5) = 125.
    if (s.perI > 200) {
        *i1 = 10;
        *p1 = s.perI / (10 / s.iNom);
    } else {
        *i1 = s.iNom;
        *p1 = s.perI;
    }
}

} // namespace

QString Sequencer::pfFull(const PointSettings &s) const
{
    if (s.km == 1)
        return QStringLiteral("=");
    if (s.km == -1)
        return D7(s.km) + u'=';
    return D7(s.km) + (s.lc == 1 ? QStringLiteral("=I=") : QStringLiteral("=H="));
}

QString Sequencer::pfChange(const PointSettings &s) const
{
    // Compared with the last values sent: a change resends the factor, an unchanged one is
    // confirmed with "=" at unity or "==" otherwise.
    if (s.km != m_km || s.lc != m_lc) {
        if (std::fabs(s.km) == 1)
            return D7(s.km) + u'=';
        return D7(s.km) + (s.lc == 1 ? QStringLiteral("=I=") : QStringLiteral("=H="));
    }
    return std::fabs(s.km) == 1 ? QStringLiteral("=") : QStringLiteral("==");
}

QList<Trans> Sequencer::fullSetup(const PointSettings &s, bool freqSyncOn)
{
    QList<Trans> q;
    q << Trans{">", "U"} << Trans{MiniHost::phaseCommand(s.phase), "go"};
    m_phase = s.phase;
    // By current and wanted sync: off to on sends "G"; off to off sends "F" and the frequency; on
    // to off sends "G" expecting "F" and then the frequency; on to on sends nothing.
    if (!freqSyncOn && s.freqSync) {
        q << Trans{"G", "U"};
    } else if (!freqSyncOn) {
        q << Trans{"F", "F"} << Trans{D7(s.freq) + u'=', "U"};
    } else if (!s.freqSync) {
        q << Trans{"G", "F"} << Trans{D7(s.freq) + u'=', "U"};
    }
    m_freq = s.freq;
    double i1 = 0;
    double p1 = 0;
    currentRange(s, &i1, &p1);
    q << Trans{D7(s.uNom) + u'=', "UP"} << Trans{G(s.perU) + u'=', "pause3000"}
      << Trans{"@", "pause"} << Trans{D7(i1) + u'=', "IP"} << Trans{G(p1) + u'=', "LI"}
      << Trans{"C", "C"} << Trans{pfFull(s), "T"};
    m_uNom = s.uNom;
    m_perU = s.perU;
    m_iNom = s.iNom;
    m_perI = s.perI;
    m_km = s.km;
    m_lc = s.lc;
    return q;
}

QList<Trans> Sequencer::start(WorkMode mode, const PointSettings &s, bool freqSyncOn)
{
    QList<Trans> q = fullSetup(s, freqSyncOn);
    switch (mode) {
    case WorkMode::Power:
        q << Trans{s.timePower == 1 ? ";=" : "=", "go"} << Trans{"mode", "CP"};
        if (s.fictive && s.fictiveAllowed)
            q << Trans{"0", "go"};
        m_timePower = s.timePower;
        m_fictive = s.fictive;
        break;
    case WorkMode::Error:
        q << Trans{"=", "go"} << Trans{"=", "C"};
        if (s.outTelem == 1)
            q << Trans{"?", "C"};
        q << Trans{D7(s.meterConst) + u'=', "T"} << Trans{D7(s.timeS) + u'=', "go"}
          << Trans{"mode", "CE"};
        if (s.fictive && s.fictiveAllowed)
            q << Trans{"0", "go"};
        m_meterConst = s.meterConst;
        m_timeS = s.timeS;
        m_fictive = s.fictive;
        break;
    case WorkMode::Calibrator:
        q << Trans{"0", "go"} << Trans{"mode", "CLB"};
        if (s.kalib == 1) {
            q << Trans{"?", "go"};
            m_kalib = 1;
        }
        break;
    case WorkMode::Energy:
        q << Trans{"1", "E"} << Trans{D7(s.energy), "go"} << Trans{"=", "go"}
          << Trans{"mode", "EL"};
        m_energy = s.energy;
        break;
    case WorkMode::None:
        break;
    }
    return q;
}

QList<Trans> Sequencer::changes(const PointSettings &s, bool freqSyncOn, bool *any)
{
    QList<Trans> q;
    if (s.phase != m_phase) {
        // First the bits common to old and new mask, then the new mask: 0x80 to 0x36 sends 0x00,
        // then 0x36.
        q << Trans{MiniHost::phaseCommand(static_cast<quint8>(m_phase & s.phase)), "go"}
          << Trans{MiniHost::phaseCommand(s.phase), "go"};
        m_phase = s.phase;
    }
    // As in fullSetup, but the frequency is resent only when it differs, and each branch ends in a
    // pause instead of an awaited answer.
    if (!freqSyncOn && s.freqSync) {
        q << Trans{"G", "pause5000"};
    } else if (!freqSyncOn && !s.freqSync && s.freq != m_freq) {
        q << Trans{"F", "F"} << Trans{D7(s.freq) + u'=', "pause5000"};
    } else if (freqSyncOn && !s.freqSync) {
        q << Trans{"G", "F"} << Trans{D7(s.freq) + u'=', "pause5000"};
    }
    m_freq = s.freq;
    if (s.uNom != m_uNom || s.perU != m_perU) {
        q << Trans{"@=", "U"} << Trans{G(s.uNom) + u'=', "UP"}
          << Trans{G(s.perU) + u'=', "pause5000"} << Trans{"PauseSpase", "PauseSpase"}
          << Trans{"@", "pause3000"};
        m_uNom = s.uNom;
        m_perU = s.perU;
    }
    if (s.iNom != m_iNom || s.perI != m_perI) {
        double i1 = 0;
        double p1 = 0;
        currentRange(s, &i1, &p1);
        q << Trans{"C", "go"} << Trans{"=", "I"} << Trans{G(i1) + u'=', "IP"}
          << Trans{G(p1) + u'=', "pause"} << Trans{"C", "pause3000"};
        m_iNom = s.iNom;
        m_perI = s.perI;
    }
    *any = !q.isEmpty();
    return q;
}

QList<Trans> Sequencer::next(WorkMode mode, const PointSettings &s, bool freqSyncOn,
                             bool ceiSwitched)
{
    QList<Trans> q;
    if (mode == WorkMode::Error && s.outTelem == 1 && ceiSwitched)
        q << Trans{":", "CEI"};
    bool any = false;
    q << changes(s, freqSyncOn, &any);
    switch (mode) {
    case WorkMode::Power: {
        if (s.km != m_km || s.lc != m_lc || s.timePower != m_timePower) {
            q << Trans{";", "C"} << Trans{pfChange(s), "T"}
              << Trans{s.timePower == m_timePower ? "=" : ";=", "go"};
            m_km = s.km;
            m_lc = s.lc;
            m_timePower = s.timePower;
            any = true;
        }
        if (s.fictive != m_fictive && s.fictiveAllowed) {
            q << Trans{"0", "go"};
            any = true;
        }
        m_fictive = s.fictive;
        // Queued only if something was sent, so an unchanged power continue comes back empty.
        if (any)
            q << Trans{"mode", "CP"};
        break;
    }
    case WorkMode::Error: {
        if (s.km != m_km || s.lc != m_lc || s.meterConst != m_meterConst || s.timeS != m_timeS) {
            q << Trans{"=", "C"} << Trans{pfChange(s), "T"} << Trans{"=", "go"} << Trans{"=", "C"}
              << Trans{"=", "T"}
              << Trans{s.timeS != m_timeS ? D7(s.timeS) + u'=' : QStringLiteral("="), "go"};
            m_km = s.km;
            m_lc = s.lc;
            m_timeS = s.timeS;
            // The constant is passed with "=", so the stand keeps the old one.
            any = true;
        }
        if (s.fictive != m_fictive && s.fictiveAllowed) {
            q << Trans{"0", "go"};
            any = true;
        }
        m_fictive = s.fictive;
        // An unchanged continue returns nothing, dropping even the ":" transaction queued above.
        if (!any)
            return {};
        q << Trans{"mode", s.outTelem == 1 ? "SCEI" : "CE"};
        break;
    }
    case WorkMode::Calibrator: {
        bool tail = false;
        if (s.km != m_km || s.lc != m_lc) {
            q << Trans{";", "C"} << Trans{pfChange(s), "CLB"};
            m_km = s.km;
            m_lc = s.lc;
            tail = true;
        }
        if (s.kalib != m_kalib) {
            q << Trans{"?", "CLB"};
            tail = true;
        }
        m_kalib = s.kalib;
        // A factor or kalib transaction already waits for "CLB", so a separate "mode" line is only
        // needed after changes() alone.
        if (any && !tail)
            q << Trans{"mode", "CLB"};
        if (!any && !tail)
            return {};
        break;
    }
    case WorkMode::Energy:
        if (s.km != m_km || s.lc != m_lc) {
            q << Trans{";", "C"} << Trans{pfChange(s), "E"};
            m_km = s.km;
            m_lc = s.lc;
        }
        // The amount and "=" are resent every time, so an energy continue is never empty.
        q << Trans{D7(s.energy), "go"} << Trans{"=", "go"} << Trans{"mode", "EL"};
        m_energy = s.energy;
        break;
    case WorkMode::None:
        break;
    }
    return q;
}
