// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "conversions.h"

#include <QByteArray>
#include <QHash>
#include <QString>

namespace ostrev::test
{

// The bytes the stand sends for a text in its display code (reply kinds
// below 9). Characters outside the display code go as they are.
inline QByteArray display(const QString &text)
{
    static const QHash<QChar, char> inverse = [] {
        QHash<QChar, char> h;
        for (int b = 48; b <= 88; ++b) {
            const QString c = DecodeDisplay(QByteArray(1, static_cast<char>(b)));
            if (!c.isEmpty() && !h.contains(c.at(0)))
                h.insert(c.at(0), static_cast<char>(b));
        }
        return h;
    }();
    QByteArray out;
    for (QChar c : text)
        out.append(inverse.value(c, static_cast<char>(c.unicode())));
    return out;
}

// A complete reply: kind byte, display-coded text, final 0.
inline QByteArray reply(int kind, const QString &text)
{
    QByteArray b(1, static_cast<char>(48 + kind));
    b += display(text);
    b.append('\0');
    return b;
}

} // namespace ostrev::test
