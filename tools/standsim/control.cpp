// SPDX-License-Identifier: GPL-3.0-or-later
#include "control.h"

#include "standmodel.h"

#include <QStringList>

namespace standsim
{
namespace
{

// Turns one text line from the control channel into a call on the StandModel and returns a
// ControlResult whose message is either an acknowledgement or a usage hint. The first word, in any
// case, picks the command, and intArg checks each numeric argument against its allowed range. Only
// "close" and "quit" set the extra flags, which leave closing the line or ending the program to
// the caller.
ControlResult done(const QString &message)
{
    return ControlResult{true, false, false, message};
}

ControlResult refused(const QString &message)
{
    return ControlResult{false, false, false, message};
}

// Fails if the word is missing, does not parse in the given base, or lies outside min..max; *out
// is written only on success. For example, "1F" in base 16 gives 31.
bool intArg(const QStringList &w, int index, int min, int max, int *out, int base = 10)
{
    if (index >= w.size())
        return false;
    bool ok = false;
    const int v = w.at(index).toInt(&ok, base);
    if (!ok || v < min || v > max)
        return false;
    *out = v;
    return true;
}

} // namespace

QString controlHelp()
{
    return QStringLiteral("err CODE [SEAT]     send ERR<CODE> (with C<SEAT>) now\n"
                          "silence MS          send nothing for MS ms (stand time)\n"
                          "garbage N           send N random bytes (no final 0)\n"
                          "nozero              the next reply lacks its final 0\n"
                          "close               close the line (the pseudo-terminal goes away)\n"
                          "status HEX          status byte of later replies to \">\"\n"
                          "seat N MEAN SPREAD  error model of seat N, percent\n"
                          "absent N [CODE]     seat N gives no pulses (reports CODE each period)\n"
                          "state               show the front panel\n"
                          "help                this list\n"
                          "quit                end the program");
}

ControlResult applyControl(StandModel &model, const QString &line)
{
    // simplified() collapses runs of whitespace, so "  err   5 " splits into exactly ["err", "5"].
    const QStringList w = line.simplified().split(u' ', Qt::SkipEmptyParts);
    if (w.isEmpty())
        return refused(QStringLiteral("empty command"));
    const QString cmd = w.at(0).toLower();
    int a = 0;
    int b = 0;
    if (cmd == u"err") {
        // b stays 0 when no seat is given, so "err 7" calls injectError(7, 0) and "err 7 2" calls
        // injectError(7, 2).
        if (!intArg(w, 1, 1, 99, &a) || w.size() > 3 || (w.size() == 3 && !intArg(w, 2, 1, 3, &b)))
            return refused(QStringLiteral("usage: err CODE [SEAT], CODE 1..99, SEAT 1..3"));
        model.injectError(a, b);
        return done(b ? QStringLiteral("sent ERR%1 C%2").arg(a).arg(b)
                      : QStringLiteral("sent ERR%1").arg(a));
    }
    if (cmd == u"silence") {
        // The upper bound is 86,400,000 ms, which is one day and fits in an int.
        if (!intArg(w, 1, 1, 24 * 3600 * 1000, &a) || w.size() != 2)
            return refused(QStringLiteral("usage: silence MS"));
        model.poll();
        model.startSilence(a);
        return done(QStringLiteral("silent for %1 ms").arg(a));
    }
    if (cmd == u"garbage") {
        if (!intArg(w, 1, 1, 65536, &a) || w.size() != 2)
            return refused(QStringLiteral("usage: garbage N"));
        model.poll();
        model.sendGarbage(a);
        return done(QStringLiteral("%1 garbage bytes queued").arg(a));
    }
    // Commands that take no arguments fall through to "unknown command" when extra words follow,
    // because the size test is part of the match.
    if (cmd == u"nozero" && w.size() == 1) {
        model.dropNextZero();
        return done(QStringLiteral("the next reply goes without its final 0"));
    }
    if (cmd == u"close" && w.size() == 1) {
        model.closeLine();
        ControlResult r = done(QStringLiteral("line closed"));
        r.closeLine = true;
        return r;
    }
    if (cmd == u"status") {
        // Parsed as hex, so "ff" gives 255, while "100" gives 256 and is refused.
        if (!intArg(w, 1, 0, 255, &a, 16) || w.size() != 2)
            return refused(QStringLiteral("usage: status HEX (00..FF)"));
        model.setStatus(static_cast<quint8>(a));
        return done(QStringLiteral("status byte %1").arg(a, 2, 16, QChar(u'0')).toUpper());
    }
    if (cmd == u"seat") {
        bool okMean = false;
        bool okSpread = false;
        const double mean = w.value(2).toDouble(&okMean);
        const double spread = w.value(3).toDouble(&okSpread);
        if (w.size() != 4 || !intArg(w, 1, 1, 3, &a) || !okMean || !okSpread || spread < 0)
            return refused(QStringLiteral("usage: seat N MEAN SPREAD (N 1..3, SPREAD >= 0)"));
        SeatModel s;
        s.mean = mean;
        s.spread = spread;
        model.setSeat(a, s);
        return done(QStringLiteral("seat %1: mean %2 %, spread %3 %").arg(a).arg(mean).arg(spread));
    }
    if (cmd == u"absent") {
        if (!intArg(w, 1, 1, 3, &a) || w.size() > 3 || (w.size() == 3 && !intArg(w, 2, 1, 99, &b)))
            return refused(QStringLiteral("usage: absent N [CODE]"));
        // Starts from the seat's current settings, so mean and spread survive and only presence
        // and the reported code change. Seats 1..3 map to indices 0..2, and b is 0 when no CODE is
        // given.
        SeatModel s = model.config().seats.at(static_cast<std::size_t>(a - 1));
        s.present = false;
        s.absentError = b;
        model.setSeat(a, s);
        return done(b ? QStringLiteral("seat %1 absent, reports ERR%2").arg(a).arg(b)
                      : QStringLiteral("seat %1 absent").arg(a));
    }
    if (cmd == u"state" && w.size() == 1)
        return done(model.describe());
    if (cmd == u"help" && w.size() == 1)
        return done(controlHelp());
    if (cmd == u"quit" && w.size() == 1) {
        ControlResult r = done(QStringLiteral("quitting"));
        r.quit = true;
        return r;
    }
    // Echoes the whitespace-collapsed line, not just its first word.
    return refused(QStringLiteral("unknown command \"%1\" (try help)").arg(line.simplified()));
}

} // namespace standsim
