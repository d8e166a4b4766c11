// SPDX-License-Identifier: GPL-3.0-or-later
#include "filemodes.h"

#include <QFile>

#include <sys/stat.h>

namespace ostrev::os
{
namespace
{

// The process's file-creation mask. Linux tells it in /proc without
// changing it; setting and restoring it would, for a moment, give files
// that other threads create meanwhile the wrong mode.
mode_t processUmask()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (status.open(QIODevice::ReadOnly))
        for (const QByteArray &line : status.readAll().split('\n'))
            if (line.startsWith("Umask:")) {
                bool ok = false;
                const uint mask = line.mid(6).trimmed().toUInt(&ok, 8);
                if (ok)
                    return mode_t(mask);
            }
    const mode_t mask = ::umask(0);
    ::umask(mask);
    return mask;
}

} // namespace

std::optional<uint> modeOf(const QString &path)
{
    struct stat st = {};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return std::nullopt;
    return uint(st.st_mode & 07777);
}

uint newFileMode()
{
    return 0666 & ~uint(processUmask());
}

void setMode(const QString &path, uint mode)
{
    ::chmod(QFile::encodeName(path).constData(), mode_t(mode));
}

} // namespace ostrev::os
