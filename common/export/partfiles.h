// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QString>
#include <memory>

class QTemporaryDir;

// What an export writes before its file is complete: a part file next to the
// target (put in place by one rename) and, for a workbook, a work folder
// beside it. Their names start with a fixed prefix and say which process on
// which computer made them:
//
//     .ostrev-part.HOST.PID.START.…
//
// HOST is a hash of the computer's name, PID the process and START the
// moment it started (so a later process that got the same number is told
// apart). A process killed outright leaves them behind; the next export into
// the same folder removes those whose process is gone. Files of a process
// that still runs, of another computer (a shared folder) or without the
// prefix are never touched.
namespace ostrev::exporter
{

// The start of every part name this process makes.
QString partPrefix();
// True for a name that carries the prefix of a process on this computer that
// no longer runs.
bool isStalePartName(const QString &fileName);
// Removes the stale part files and work folders (with what they hold) of
// `folder`; returns how many entries went.
int removeStaleParts(const QString &folder);

// A file being written under a part name next to its final place.
// commit() moves it there (replacing what was there); otherwise it is
// removed when this goes away.
class PendingFile
{
  public:
    // suffix: what the part name must end in (some libraries add or expect
    // an extension).
    explicit PendingFile(const QString &finalPath, const QString &suffix = {});
    ~PendingFile();
    PendingFile(const PendingFile &) = delete;
    PendingFile &operator=(const PendingFile &) = delete;
    const QString &path() const { return m_temp; }
    const QString &finalPath() const { return m_final; }
    QByteArray nativePath() const;
    void commit();

  private:
    QString m_final;
    QString m_temp;
    bool m_done = false;
};

// A work folder next to a target, removed with its contents when this goes
// away.
class WorkFolder
{
  public:
    explicit WorkFolder(const QString &besidePath);
    ~WorkFolder();
    WorkFolder(const WorkFolder &) = delete;
    WorkFolder &operator=(const WorkFolder &) = delete;
    QString path() const;
    QString filePath(const QString &name) const;

  private:
    std::unique_ptr<QTemporaryDir> m_dir;
};

} // namespace ostrev::exporter
