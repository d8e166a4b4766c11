// SPDX-License-Identifier: GPL-3.0-or-later
#include "singleinstance.h"

#include "processlock.h"

#include <QCryptographicHash>
#include <QDir>
#include <QStandardPaths>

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
        dir = QDir::tempPath() + "/ostrev-" + os::accountKey();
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
    m_lock = std::make_unique<os::ProcessLock>(m_path);
    if (!m_lock->opened()) {
        // No place for a marker: do not stop the operator from working.
        qWarning("single-instance marker %s cannot be created; a second copy will not be noticed",
                 qPrintable(m_path));
        m_acquired = true;
        return;
    }
    m_acquired = m_lock->held();
}

SingleInstanceGuard::~SingleInstanceGuard() = default;

} // namespace ostrev
