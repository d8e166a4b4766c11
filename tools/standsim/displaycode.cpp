// SPDX-License-Identifier: GPL-3.0-or-later
#include "displaycode.h"

#include "conversions.h"

#include <QHash>
#include <QList>

namespace standsim
{
namespace
{

// Built from the host's own decoder, so both sides can never disagree.
// Bytes of the display code proper (48..88) are preferred; a character the
// code has no byte for (the point, lower case) goes out as itself when the
// decoder copies it. Byte 0 ends a reply and "Y" is dropped by the host, so
// neither is ever used.
QHash<char16_t, QList<char>> buildInverse()
{
    QHash<char16_t, QList<char>> code;
    QHash<char16_t, QList<char>> copied;
    for (int b = 1; b < 256; ++b) {
        if (b == 'Y')
            continue;
        const QString shown = ostrev::DecodeDisplay(QByteArray(1, static_cast<char>(b)));
        if (shown.size() != 1)
            continue;
        auto &table = (b >= 48 && b <= 88) ? code : copied;
        table[shown.at(0).unicode()].append(static_cast<char>(b));
    }
    for (auto it = copied.cbegin(); it != copied.cend(); ++it)
        if (!code.contains(it.key()))
            code.insert(it.key(), it.value());
    return code;
}

const QHash<char16_t, QList<char>> &inverse()
{
    static const QHash<char16_t, QList<char>> table = buildInverse();
    return table;
}

} // namespace

std::optional<QByteArray> EncodeDisplay(const QString &text, const std::function<int(int)> &pick)
{
    QByteArray out;
    out.reserve(text.size());
    for (QChar c : text) {
        const auto it = inverse().constFind(c.unicode());
        if (it == inverse().cend())
            return std::nullopt;
        const QList<char> &choices = it.value();
        int index = 0;
        if (pick && choices.size() > 1)
            index = qBound(0, pick(static_cast<int>(choices.size())),
                           static_cast<int>(choices.size()) - 1);
        out.append(choices.at(index));
    }
    return out;
}

} // namespace standsim
