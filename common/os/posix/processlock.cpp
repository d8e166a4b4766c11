// SPDX-License-Identifier: GPL-3.0-or-later
#include "processlock.h"

#include <QFile>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace ostrev::os
{

ProcessLock::ProcessLock(const QString &path)
{
    // A missing file is created with owner-only bits; on failure m_handle stays -1, so opened() is
    // false and held() false.
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0)
        return;
    m_handle = fd;
    // LOCK_NB makes a lock held elsewhere fail at once instead of waiting.
    m_held = ::flock(fd, LOCK_EX | LOCK_NB) == 0;
}

ProcessLock::~ProcessLock()
{
    if (m_handle >= 0)
        ::close(int(m_handle));
}

QString accountKey()
{
    // The real user id, not the effective one.
    return QString::number(::getuid());
}

} // namespace ostrev::os
