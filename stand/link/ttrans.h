// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

namespace ostrev
{

// One unit of work of the stand link: a command and what follows its
// sending (a reply keyword to wait for, "go", or a pause word).
struct TTrans {
    QString Command;
    QString Answer;
    bool operator==(const TTrans &) const = default;
};

} // namespace ostrev
