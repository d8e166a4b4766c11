// SPDX-License-Identifier: GPL-3.0-or-later
#include "simconfig.h"

#include <QStringList>

namespace standsim
{
namespace
{

// Sets *error only when the caller gave one, and always returns false, so a check can end with
// `return fail(...)`.
bool fail(QString *error, const QString &text)
{
    if (error)
        *error = text;
    return false;
}

// Accepts only a whole number within min..max inclusive. On failure *out is left untouched.
bool toInt(const QString &text, int min, int max, int *out)
{
    bool ok = false;
    const int v = text.toInt(&ok);
    if (!ok || v < min || v > max)
        return false;
    *out = v;
    return true;
}

} // namespace

// The description is split on ":". The first part picks the kind. Err, silence and garbage need a
// VALUE as the second part. Every part after that must be key=value: seat= may appear anywhere,
// and at most one of after=, at=, on= is allowed. No trigger leaves Trigger::Now.
std::optional<FaultSpec> parseFault(const QString &description, QString *error)
{
    const QStringList parts = description.split(u':');
    FaultSpec f;
    // The untouched description is kept for the model's log.
    f.text = description;
    const QString kind = parts.value(0).trimmed().toLower();
    int next = 1;
    // A part containing "=" counts as a missing value. For example, "err:seat=2" reports the
    // missing code instead of reading "seat=2" as one.
    auto needValue = [&](int min, int max, const QString &what) {
        if (next >= parts.size() || parts.at(next).contains(u'=') ||
            !toInt(parts.at(next).trimmed(), min, max, &f.value))
            return fail(error, QStringLiteral("%1: %2 expected").arg(description, what));
        ++next;
        return true;
    };
    if (kind == u"err") {
        f.kind = FaultSpec::Kind::Err;
        if (!needValue(1, 99, QStringLiteral("error code 1..99")))
            return std::nullopt;
    } else if (kind == u"silence") {
        f.kind = FaultSpec::Kind::Silence;
        // The limit 24 * 3600 * 1000 is one day in milliseconds.
        if (!needValue(1, 24 * 3600 * 1000, QStringLiteral("duration in ms")))
            return std::nullopt;
    } else if (kind == u"garbage") {
        f.kind = FaultSpec::Kind::Garbage;
        if (!needValue(1, 65536, QStringLiteral("byte count")))
            return std::nullopt;
    } else if (kind == u"nozero") {
        f.kind = FaultSpec::Kind::NoZero;
    } else if (kind == u"close") {
        f.kind = FaultSpec::Kind::Close;
    } else {
        fail(error, QStringLiteral("%1: unknown fault kind \"%2\"").arg(description, kind));
        return std::nullopt;
    }

    // Set by the first trigger key. seat= does not count, so "err:12:after=5:seat=2" is accepted
    // as well.
    bool triggered = false;
    for (; next < parts.size(); ++next) {
        const QString part = parts.at(next).trimmed();
        const qsizetype eq = part.indexOf(u'=');
        // Rejects both a part without "=" and one starting with "=", which would have an empty
        // key.
        if (eq <= 0) {
            fail(error, QStringLiteral("%1: \"%2\" is not key=value").arg(description, part));
            return std::nullopt;
        }
        const QString key = part.left(eq).toLower();
        const QString val = part.mid(eq + 1);
        if (key == u"seat") {
            if (f.kind != FaultSpec::Kind::Err || !toInt(val, 1, 3, &f.seat)) {
                fail(error, QStringLiteral("%1: seat=1..3 belongs to err only").arg(description));
                return std::nullopt;
            }
            continue;
        }
        if (triggered) {
            fail(error, QStringLiteral("%1: only one of after=, at=, on=").arg(description));
            return std::nullopt;
        }
        triggered = true;
        if (key == u"after" || key == u"at") {
            bool ok = false;
            const qint64 n = val.toLongLong(&ok);
            // after=0 is refused because the model counts value replies from 1. at=0 is allowed
            // and fires at start. For example, "err:12:seat=2:after=5" gives kind Err, value 12,
            // seat 2, AfterReplies with count 5.
            if (!ok || n < 0 || (key == u"after" && n == 0)) {
                fail(error,
                     QStringLiteral("%1: %2 needs a %3 number")
                         .arg(description, key, key == u"after" ? "positive" : "non-negative"));
                return std::nullopt;
            }
            f.trigger =
                key == u"after" ? FaultSpec::Trigger::AfterReplies : FaultSpec::Trigger::AtTime;
            f.count = n;
        } else if (key == u"on") {
            if (val.isEmpty()) {
                fail(error, QStringLiteral("%1: on= needs a word").arg(description));
                return std::nullopt;
            }
            f.trigger = FaultSpec::Trigger::OnWord;
            // The word is matched case-sensitively against reply texts. It cannot contain ":"
            // because the split already cut there.
            f.word = val;
        } else {
            fail(error, QStringLiteral("%1: unknown key \"%2\"").arg(description, key));
            return std::nullopt;
        }
    }
    return f;
}

// Needs exactly three parts. The mean may be any number, but the spread must not be negative. A
// valid spec also marks the seat present and clears its absent error, so it replaces the whole
// earlier model of that seat.
bool parseSeatSpec(const QString &description, int *seat, SeatModel *model, QString *error)
{
    const QStringList parts = description.split(u':');
    if (parts.size() != 3)
        return fail(error, QStringLiteral("%1: N:MEAN:SPREAD expected").arg(description));
    bool okMean = false;
    bool okSpread = false;
    const double mean = parts.at(1).toDouble(&okMean);
    const double spread = parts.at(2).toDouble(&okSpread);
    if (!toInt(parts.at(0), 1, 3, seat) || !okMean || !okSpread || spread < 0)
        return fail(
            error,
            QStringLiteral("%1: seat 1..3, a mean and a spread >= 0 expected").arg(description));
    model->mean = mean;
    model->spread = spread;
    model->present = true;
    model->absentError = 0;
    return true;
}

// *code is reset first, so "N" alone means an absent seat that sends nothing. Only "N" or "N:CODE"
// with a code 1..99 pass.
bool parseAbsentSpec(const QString &description, int *seat, int *code, QString *error)
{
    const QStringList parts = description.split(u':');
    *code = 0;
    if (parts.size() > 2 || !toInt(parts.at(0), 1, 3, seat) ||
        (parts.size() == 2 && !toInt(parts.at(1), 1, 99, code)))
        return fail(error, QStringLiteral("%1: N or N:CODE expected (seat 1..3)").arg(description));
    return true;
}

} // namespace standsim
