// SPDX-License-Identifier: GPL-3.0-or-later
#include "numbertexts.h"

#include "conversions.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace ostrev
{
namespace
{

// A number as 0.<digits> x 10^exponent; no digits for zero.
struct Decimal {
    bool negative = false;
    std::string digits;
    int exponent = 0;
};

// The decimal text of x with `significant` digits, read back from printf so
// the C library does the exact binary-to-decimal conversion. The radix
// character may be "," under some C locales; it is skipped either way.
Decimal toDecimal(long double x, int significant)
{
    Decimal d;
    if (x == 0 || !std::isfinite(x))
        return d;
    char buf[96];
    std::snprintf(buf, sizeof buf, "%.*Le", significant - 1, x);
    const char *p = buf;
    if (*p == '-') {
        d.negative = true;
        ++p;
    }
    for (; *p != 'e' && *p != 'E' && *p != '\0'; ++p)
        if (*p >= '0' && *p <= '9')
            d.digits.push_back(*p);
    const int e = (*p != '\0') ? std::atoi(p + 1) : 0;
    d.exponent = e + 1;
    while (!d.digits.empty() && d.digits.back() == '0')
        d.digits.pop_back();
    if (d.digits.empty())
        d = Decimal{};
    return d;
}

// Keeps the first `keep` digits, rounding the rest away with halves to even.
void roundDigits(Decimal &d, int keep)
{
    if (keep >= static_cast<int>(d.digits.size()))
        return;
    if (keep < 0) {
        d = Decimal{};
        return;
    }
    const char next = d.digits[keep];
    bool restNonZero = false;
    for (std::size_t i = keep + 1; i < d.digits.size(); ++i)
        restNonZero = restNonZero || d.digits[i] != '0';
    const bool previousOdd = keep > 0 && ((d.digits[keep - 1] - '0') % 2) == 1;
    const bool up = next > '5' || (next == '5' && (restNonZero || previousOdd));
    d.digits.resize(keep);
    if (up) {
        int i = keep - 1;
        while (i >= 0 && d.digits[i] == '9') {
            d.digits[i] = '0';
            --i;
        }
        if (i < 0) {
            d.digits.insert(d.digits.begin(), '1');
            ++d.exponent;
        } else {
            ++d.digits[i];
        }
    }
    while (!d.digits.empty() && d.digits.back() == '0')
        d.digits.pop_back();
    if (d.digits.empty())
        d = Decimal{};
}

char digitAt(const Decimal &d, int position)
{
    return (position >= 0 && position < static_cast<int>(d.digits.size())) ? d.digits[position]
                                                                           : '0';
}

QString exponentText(const Decimal &d)
{
    QString t;
    if (d.negative)
        t += u'-';
    t += QLatin1Char(d.digits[0]);
    if (d.digits.size() > 1) {
        t += u'.';
        t += QString::fromLatin1(d.digits.c_str() + 1);
    }
    t += u'E';
    t += QString::number(d.exponent - 1);
    return t;
}

} // namespace

long double RoundHalfEven(long double x)
{
    if (!std::isfinite(x))
        return x;
    const long double lower = std::floor(x);
    const long double fraction = x - lower;
    if (fraction > 0.5L)
        return lower + 1;
    if (fraction < 0.5L)
        return lower;
    return std::fmod(lower, 2.0L) == 0 ? lower : lower + 1;
}

QString D7(long double x)
{
    return FloatToText(x);
}

QString GeneralText(long double x)
{
    Decimal d = toDecimal(x, 15);
    if (d.digits.empty())
        return QStringLiteral("0");
    if (d.exponent < -4 || d.exponent > 15)
        return exponentText(d);
    QString t;
    if (d.negative)
        t += u'-';
    const int digitCount = static_cast<int>(d.digits.size());
    if (d.exponent > 0) {
        for (int i = 0; i < d.exponent; ++i)
            t += QLatin1Char(digitAt(d, i));
    } else {
        t += u'0';
    }
    if (digitCount > d.exponent) {
        t += u'.';
        for (int i = d.exponent; i < digitCount; ++i)
            t += QLatin1Char(digitAt(d, i));
    }
    return t;
}

QString FixedDecimalText(long double x, int decimals, int maxSignificant)
{
    Decimal d = toDecimal(x, 15);
    roundDigits(d, std::min(maxSignificant, d.exponent + decimals));
    QString t;
    if (d.negative && !d.digits.empty())
        t += u'-';
    if (d.exponent > 0) {
        for (int i = 0; i < d.exponent; ++i)
            t += QLatin1Char(digitAt(d, i));
    } else {
        t += u'0';
    }
    if (decimals > 0) {
        t += u'.';
        for (int i = 0; i < decimals; ++i)
            t += QLatin1Char(digitAt(d, d.exponent + i));
    }
    return t;
}

long double Round3(long double x)
{
    // Beyond 15 digits there is nothing left to round at the third decimal.
    if (!std::isfinite(x) || std::fabs(x) >= 1e15L)
        return x;
    Decimal d = toDecimal(x, 15);
    roundDigits(d, d.exponent + 3);
    // The kept digits as a whole number of thousandths: exact in the 64-bit
    // mantissa, then one correctly rounded division.
    long double thousandths = 0;
    for (int i = 0; i < d.exponent + 3; ++i)
        thousandths = thousandths * 10 + (digitAt(d, i) - '0');
    const long double value = thousandths / 1000.0L;
    return d.negative ? -value : value;
}

QString GridText(long double x)
{
    Decimal d = toDecimal(x, 15);
    if (d.exponent > 7) {
        roundDigits(d, 7);
        return exponentText(d);
    }
    return FixedDecimalText(x, 3, 7);
}

} // namespace ostrev
