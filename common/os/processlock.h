// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>
#include <QtGlobal>

namespace ostrev::os
{

// An exclusive lock on a file, readable and writable by its owner only, held
// until the object goes or the process ends (the system drops it then, so a
// crash never leaves a stale lock behind).
class ProcessLock
{
  public:
    explicit ProcessLock(const QString &path);
    ~ProcessLock();
    ProcessLock(const ProcessLock &) = delete;
    ProcessLock &operator=(const ProcessLock &) = delete;

    // False when the file could not be created or opened.
    bool opened() const { return m_handle != -1; }
    // False when another live process holds the lock.
    bool held() const { return m_held; }

  private:
    qintptr m_handle = -1;
    bool m_held = false;
};

// A short text naming the current account, for per-user folder names.
QString accountKey();

} // namespace ostrev::os
