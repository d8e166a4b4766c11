// SPDX-License-Identifier: GPL-3.0-or-later
#include "singleinstance.h"

#include <QCryptographicHash>
#include <QDir>
#include <QStandardPaths>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace ostrev
{
namespace
{

QString lockDirectory()
{
    const QString fromEnv = qEnvironmentVariable("OSTREV_LOCK_DIR");
    if (!fromEnv.isEmpty())
        return fromEnv;
    QString dir = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (dir.isEmpty() || !QDir(dir).exists())
        dir = QDir::tempPath() + "/ostrev-" + QString::number(getuid());
    return dir;
}

} // namespace

SingleInstanceGuard::SingleInstanceGuard(const QString &markerName)
{
    const QString dir = lockDirectory();
    QDir().mkpath(dir);
    // The marker names are Cyrillic; a hash keeps the file name plain.
    const QByteArray hash =
        QCryptographicHash::hash(markerName.toUtf8(), QCryptographicHash::Sha1).toHex().left(16);
    m_path = dir + "/ostrev-" + QString::fromLatin1(hash) + ".lock";
    m_fd = ::open(QFile::encodeName(m_path).constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (m_fd < 0) {
        // No place for a marker: do not stop the operator from working.
        qWarning("single-instance marker %s cannot be created; a second copy will not be noticed",
                 qPrintable(m_path));
        m_acquired = true;
        return;
    }
    m_acquired = ::flock(m_fd, LOCK_EX | LOCK_NB) == 0;
}

SingleInstanceGuard::~SingleInstanceGuard()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

} // namespace ostrev
