// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>
#include <memory>

namespace ostrev
{

namespace os
{
class ProcessLock;
}

// Refuses a second copy of a program for the same user. The guard is an
// advisory lock on a file named after the marker; the system drops the lock
// when the process ends, so a crash never leaves a stale guard behind.
class SingleInstanceGuard
{
  public:
    explicit SingleInstanceGuard(const QString &markerName);
    ~SingleInstanceGuard();
    SingleInstanceGuard(const SingleInstanceGuard &) = delete;
    SingleInstanceGuard &operator=(const SingleInstanceGuard &) = delete;

    // False when another live process holds the marker.
    bool acquired() const { return m_acquired; }
    QString lockFile() const { return m_path; }

  private:
    QString m_path;
    std::unique_ptr<os::ProcessLock> m_lock;
    bool m_acquired = false;
};

inline const QString kStandMarker = QStringLiteral("Программа управления установкой OSTREV");
inline const QString kDatabaseMarker = QStringLiteral("База данных OSTREV");
inline const QString kSecondCopyMessage =
    QStringLiteral("Запуск второй копии программы недопустим.");

} // namespace ostrev
