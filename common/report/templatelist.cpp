// SPDX-License-Identifier: GPL-3.0-or-later
#include "templatelist.h"

#include <QDir>

namespace ostrev::report
{

// Reads the process's current directory on each call, so the result follows any later change of
// working directory.
QString workingTemplateFolder()
{
    return QDir::currentPath() + QStringLiteral("/Report/");
}

QStringList listTemplates(const QString &folder)
{
    // System and Hidden also admit hidden and special entries with a matching name. Unsorted keeps
    // the file system's order.
    return QDir(folder).entryList(
        {QStringLiteral("*.fr3")},
        QDir::AllEntries | QDir::System | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Unsorted);
}

int restoredTemplateIndex(const QStringList &items, const QString &name, int current)
{
    if (name.isEmpty())
        return current;
    // The loop never stops early, so the last equal item wins. No match, or an empty list, gives
    // 0.
    int chosen = 0;
    for (int i = 0; i < items.size(); ++i)
        if (items[i] == name)
            chosen = i;
    return chosen;
}

} // namespace ostrev::report
