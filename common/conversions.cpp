// SPDX-License-Identifier: GPL-3.0-or-later
#include "conversions.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>

namespace ostrev
{
namespace
{

// Upper half of Windows-1251 (0x80..0xFF) as Unicode code points.
constexpr std::array<char16_t, 128> kCp1251High = {
    0x0402, 0x0403, 0x201A, 0x0453, 0x201E, 0x2026, 0x2020, 0x2021, 0x20AC, 0x2030, 0x0409, 0x2039,
    0x040A, 0x040C, 0x040B, 0x040F, 0x0452, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
    0xFFFD, 0x2122, 0x0459, 0x203A, 0x045A, 0x045C, 0x045B, 0x045F, 0x00A0, 0x040E, 0x045E, 0x0408,
    0x00A4, 0x0490, 0x00A6, 0x00A7, 0x0401, 0x00A9, 0x0404, 0x00AB, 0x00AC, 0x00AD, 0x00AE, 0x0407,
    0x00B0, 0x00B1, 0x0406, 0x0456, 0x0491, 0x00B5, 0x00B6, 0x00B7, 0x0451, 0x2116, 0x0454, 0x00BB,
    0x0458, 0x0405, 0x0455, 0x0457, 0x0410, 0x0411, 0x0412, 0x0413, 0x0414, 0x0415, 0x0416, 0x0417,
    0x0418, 0x0419, 0x041A, 0x041B, 0x041C, 0x041D, 0x041E, 0x041F, 0x0420, 0x0421, 0x0422, 0x0423,
    0x0424, 0x0425, 0x0426, 0x0427, 0x0428, 0x0429, 0x042A, 0x042B, 0x042C, 0x042D, 0x042E, 0x042F,
    0x0430, 0x0431, 0x0432, 0x0433, 0x0434, 0x0435, 0x0436, 0x0437, 0x0438, 0x0439, 0x043A, 0x043B,
    0x043C, 0x043D, 0x043E, 0x043F, 0x0440, 0x0441, 0x0442, 0x0443, 0x0444, 0x0445, 0x0446, 0x0447,
    0x0448, 0x0449, 0x044A, 0x044B, 0x044C, 0x044D, 0x044E, 0x044F};

// Bytes below 0x80 are ASCII and stand for themselves. Higher bytes index the table at b - 0x80,
// so byte 0xC0 reads entry 64.
QChar cp1251Char(unsigned char b)
{
    return b < 0x80 ? QChar(b) : QChar(kCp1251High[b - 0x80]);
}

// Display code of the stand for bytes "0" (48) .. "X" (88). The two Cyrillic
// letters are Pe and Che.
constexpr char16_t kDisplay[41] = {
    u'0',      u'1', u'2',      u'3', u'4', u'5', u'6', u'7', u'8', u'9', // 48..57
    u'A',      u'B', u'C',      u'D', u'E', u'F',                         // 58..63
    u' ',                                                                 // 64
    u',',      u'-', u'C',      u'L', u'U', u'P', u'Y', u'L', u'T', u'R', // 65..74
    u'\u041F', u'~', u'_',      u'=', u'*', u'@', u'=', u'I', u'R', u'N', // 75..84
    u'S',      u'-', u'\u0427', u'H'};                                    // 85..88

// Only the ASCII digits 0..9 count. QChar::isDigit would also accept digits of other scripts.
bool isDigit(QChar c)
{
    return c >= u'0' && c <= u'9';
}

// Reads an optionally signed whole number that must fit 32 bits.
bool readWholeNumber(const QString &t, long double &out)
{
    // toInt fails on a dot, on any other stray character, and on a value beyond 32 bits. The
    // caller then returns 0.
    bool ok = false;
    const int v = t.toInt(&ok, 10);
    if (!ok)
        return false;
    out = v;
    return true;
}

// The digits of t read as one number, divided by 10^decimals. Read by the C
// library from "DIGITSe-DECIMALS": multiplying digit by digit overflows a
// long double after some 4900 digits (and then gives inf or, divided by an
// overflowed power, NaN), while the quotient is an ordinary number. A
// quotient beyond the range of a long double gives 0, like any text that
// cannot be read.
long double digitsValue(const QString &t, int decimals)
{
    // The sign, the dot and any other non-digit are skipped. For example, "12.5" with decimals 1
    // builds "125e-1", which reads as 12.5.
    QByteArray number;
    number.reserve(t.size() + 16);
    for (QChar c : t)
        if (isDigit(c))
            number.append(static_cast<char>(c.unicode()));
    number += "e-" + QByteArray::number(decimals);
    const long double v = std::strtold(number.constData(), nullptr);
    return std::isfinite(v) ? v : 0;
}

} // namespace

// Every byte gives exactly one QChar, so the text is as long as the byte array.
QString fromCp1251(const QByteArray &bytes)
{
    QString out;
    out.reserve(bytes.size());
    for (char c : bytes)
        out.append(cp1251Char(static_cast<unsigned char>(c)));
    return out;
}

// The reverse lookup searches the table linearly for each character. A character the table lacks
// is sent as '?'.
QByteArray toCp1251(const QString &text)
{
    QByteArray out;
    out.reserve(text.size());
    for (QChar c : text) {
        const char16_t u = c.unicode();
        if (u < 0x80) {
            out.append(static_cast<char>(u));
            continue;
        }
        char mapped = '?';
        for (int i = 0; i < 128; ++i) {
            if (kCp1251High[i] == u) {
                mapped = static_cast<char>(0x80 + i);
                break;
            }
        }
        out.append(mapped);
    }
    return out;
}

// The mapping happens before encoding. For example, "-1.5*" becomes ";1:5", and its bytes are then
// plain ASCII.
QByteArray EncodeCommand(const QString &text)
{
    QString mapped;
    mapped.reserve(text.size());
    for (QChar c : text) {
        if (c == u'-')
            mapped.append(u';');
        else if (c == u'.')
            mapped.append(u':');
        else if (c != u'*')
            mapped.append(c);
    }
    return toCp1251(mapped);
}

// Bytes 48..88 go through the stand's display code at index b - 48, and all other bytes through
// Windows-1251. Anything after the first zero byte is ignored.
QString DecodeDisplay(const QByteArray &text)
{
    QString out;
    out.reserve(text.size());
    for (char ch : text) {
        const auto b = static_cast<unsigned char>(ch);
        if (b == 0)
            break;
        if (b >= 48 && b <= 88)
            out.append(QChar(kDisplay[b - 48]));
        else
            out.append(cp1251Char(b)); // "." stays "." (the decimal separator)
    }
    return out;
}

QString FloatToText(long double x)
{
    if (!std::isfinite(x))
        return QStringLiteral("0");
    // Round to 7 significant digits first, then show 7 decimals.
    char sig[64];
    // "%.6Le" keeps 7 significant digits. For example, 1.23456789 gives "1.234568e+00", which
    // reads back as 1.234568, prints as "1.2345680" and is trimmed to "1.234568".
    std::snprintf(sig, sizeof sig, "%.6Le", x);
    const long double rounded = std::strtold(sig, nullptr);
    char fixed[512];
    // From 1e7 up, 7 significant digits leave nothing after the point. Because this text has no
    // dot, trailing zeros such as those of "12000000" are kept.
    if (std::fabs(rounded) >= 1e7L)
        std::snprintf(fixed, sizeof fixed, "%.0Lf", rounded); // cannot show more digits
    else
        std::snprintf(fixed, sizeof fixed, "%.7Lf", rounded);
    QString t = QString::fromLatin1(fixed);
    if (t.contains(u'.')) {
        while (t.size() > 1 && t.endsWith(u'0'))
            t.chop(1);
        if (t.endsWith(u'.') || t.endsWith(u','))
            t.chop(1);
    }
    // A tiny negative value such as -1e-8 prints as "-0.0000000" and is trimmed to "-0", so it is
    // shown as "0".
    if (t == QLatin1String("-0"))
        t = QStringLiteral("0");
    t.replace(u',', u'.');
    return t;
}

long double TextToFloat(const QString &text)
{
    // Spaces are dropped and commas become dots, so "1 234,5" is read as "1234.5".
    QString t;
    t.reserve(text.size());
    for (QChar c : text) {
        if (c == u' ')
            continue;
        t.append(c == u',' ? QChar(u'.') : c);
    }
    if (t.isEmpty())
        return 0;
    // Any other character gives 0. For example, "1e5" or "+3" reads as 0.
    for (QChar c : t)
        if (!isDigit(c) && c != u'.' && c != u'-')
            return 0;

    // first is the 1-based position of the first nonzero digit, or 0 when there is none. Text
    // holding only zeros, such as "0.000", therefore returns 0 below.
    int first = 0;
    for (int i = 0; i < t.size(); ++i) {
        if (t[i] >= u'1' && t[i] <= u'9') {
            first = i + 1;
            break;
        }
    }
    // dot is the 1-based position of the last dot, or 0 without one. The characters after it count
    // as decimals: for "12.5", dot is 3 and length is 4, giving 1 decimal and the value 125e-1.
    const int dot = t.lastIndexOf(u'.') + 1;
    const int length = t.size();
    if (first == 0)
        return 0;

    long double whole = 0;
    const bool negative = t.startsWith(u'-');
    // A negative whole number goes through toInt. "-7" gives -7, while a value beyond 32 bits
    // gives 0.
    if (negative && dot == 0)
        return readWholeNumber(t, whole) ? whole : 0;
    // digitsValue ignores the sign, so the result is negated here.
    if (negative)
        return -digitsValue(t, length - dot);
    // A positive whole number starting with a nonzero digit goes through toInt. For example,
    // "99999999999" does not fit 32 bits and gives 0.
    if (dot == 0 && first == 1)
        return readWholeNumber(t, whole) ? whole : 0;
    return digitsValue(t, length - dot);
}

// The cut is at the last backslash, slash or colon, and -1 when none keeps the whole path. Only
// the last dot is removed, so "C:\data\run.tar.gz" gives "run.tar".
QString FileNameNoExt(const QString &path)
{
    const qsizetype cut =
        std::max({path.lastIndexOf(u'\\'), path.lastIndexOf(u'/'), path.lastIndexOf(u':')});
    QString name = path.mid(cut + 1);
    const qsizetype dot = name.lastIndexOf(u'.');
    if (dot >= 0)
        name.truncate(dot);
    return name;
}

} // namespace ostrev
