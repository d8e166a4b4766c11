// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QString>

#include <functional>
#include <optional>

namespace standsim
{

// The stand shows its texts in its own display code; the host turns them
// back with DecodeDisplay. EncodeDisplay is the inverse: it gives bytes that
// DecodeDisplay reads as `text`. Where several bytes show the same character
// (the minus is "B" or "V", "=" is "N" or "Q", ...), `pick(n)` chooses one of
// the n candidates; without it the first is taken. Characters the display
// cannot show give no result.
std::optional<QByteArray> EncodeDisplay(const QString &text,
                                        const std::function<int(int)> &pick = {});

} // namespace standsim
