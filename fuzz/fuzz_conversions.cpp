// SPDX-License-Identifier: GPL-3.0-or-later
// Number and display texts from outside: replies of the stand, numbers typed
// by the operator. Besides the sanitizers it checks what the conversions
// promise:
// - DecodeDisplay gives one character per byte up to the first 0, and no 0;
// - TextToFloat gives a finite number for any text;
// - EncodeCommand leaves no "-", "." or "*" on the wire and drops only "*";
// - a value below 10^7 sent with FloatToText comes back from TextToFloat
//   within its 7 significant digits (and its 7 decimals), and formatting
//   what came back gives the same text again.
//
// Input: any bytes. Read as the stand's display code, as Windows-1251 and
// UTF-8 text, and its first 8 bytes as a double.

#include "conversions.h"

#include <QString>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

using namespace ostrev;

namespace
{

[[noreturn]] void violated(const char *what, const QString &detail)
{
    std::fprintf(stderr, "invariant violated: %s (%s)\n", what, qPrintable(detail));
    std::abort();
}

bool isDigit(QChar c)
{
    return c >= u'0' && c <= u'9';
}

// "-"? digits, then "." and digits not ending in 0; no "-0"; at most 7
// significant digits (the zeros that end a whole number are not: 9999999.9
// to 7 digits is 10000000).
bool wellFormed(const QString &s)
{
    qsizetype i = s.startsWith(u'-') ? 1 : 0;
    const qsizetype intStart = i;
    while (i < s.size() && isDigit(s[i]))
        ++i;
    if (i == intStart || (s[intStart] == u'0' && i - intStart > 1))
        return false;
    if (i < s.size()) {
        if (s[i] != u'.' || i + 1 == s.size() || s.endsWith(u'0'))
            return false;
        for (qsizetype j = i + 1; j < s.size(); ++j)
            if (!isDigit(s[j]))
                return false;
    }
    if (s == u"-0")
        return false;
    QString digits = s;
    if (!digits.contains(u'.'))
        while (digits.endsWith(u'0'))
            digits.chop(1);
    int significant = 0;
    bool started = false;
    for (QChar c : digits) {
        if (!isDigit(c))
            continue;
        started = started || c != u'0';
        if (started)
            ++significant;
    }
    return significant <= 7;
}

void roundTrip(double x)
{
    if (!std::isfinite(x) || std::fabs(x) >= 1e7)
        return;
    const QString s = FloatToText(x);
    const QString shown = QString::number(x, 'g', 17);
    if (!wellFormed(s))
        violated("FloatToText gives a malformed number", shown + QStringLiteral(" -> ") + s);
    const long double back = TextToFloat(s);
    const long double ax = std::fabs(static_cast<long double>(x));
    const long double tolerance = 5e-7L * ax + 5e-8L + 1e-12L * ax + 1e-15L;
    if (std::fabs(back - static_cast<long double>(x)) > tolerance)
        violated("FloatToText -> TextToFloat drifts beyond 7 significant digits",
                 shown + QStringLiteral(" -> ") + s + QStringLiteral(" -> ") +
                     QString::number(double(back), 'g', 17));
    if (FloatToText(back) != s)
        violated("formatting the value read back changes the text",
                 shown + QStringLiteral(" -> ") + s);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), static_cast<qsizetype>(size));

    const QString decoded = DecodeDisplay(bytes);
    const qsizetype zero = bytes.indexOf('\0');
    if (decoded.size() != (zero < 0 ? bytes.size() : zero))
        violated("DecodeDisplay is not one character per byte up to the first 0", decoded);
    if (decoded.contains(QChar(0)))
        violated("DecodeDisplay lets a 0 through", decoded);

    // Long texts too (an edit holds thousands of characters), without making
    // every input long.
    const QString cp1251 = fromCp1251(bytes);
    const QString repeated =
        cp1251.repeated(size > 0 && data[0] % 4 == 0 ? 6000 / static_cast<int>(size) + 1 : 1);
    for (const QString &text : {cp1251, QString::fromUtf8(bytes), decoded, repeated}) {
        if (!std::isfinite(TextToFloat(text)))
            violated("TextToFloat gives a number that is not finite", text.left(80));

        const QByteArray wire = EncodeCommand(text);
        if (wire.contains('-') || wire.contains('.') || wire.contains('*'))
            violated("EncodeCommand leaves a sign, point or star on the wire", text.left(80));
        if (wire.size() != text.size() - text.count(u'*'))
            violated("EncodeCommand drops more than the stars", text.left(80));
    }

    if (size >= sizeof(double)) {
        double x = 0;
        std::memcpy(&x, data, sizeof x);
        roundTrip(x);
        // Values typed as text: whatever a text reads as goes out again.
        roundTrip(static_cast<double>(TextToFloat(fromCp1251(bytes.mid(sizeof x)))));
    }
    return 0;
}
