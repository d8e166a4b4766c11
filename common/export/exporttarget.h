// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>
#include <QStringList>
#include <optional>

// Which files an export may write. An export replaces its target by a
// rename, which would just as well replace a device, a pipe's name or the
// live archive with an ordinary file; such targets are refused up front.
namespace ostrev
{
class Database;

namespace exporter
{

// Why an export may not write `path`, or nothing when it may. It may write
// an existing regular file (through a link too) or a missing name in a
// folder it can write to; not a folder, pipe, device or socket, and not a
// file that is one of `keepOut` or beside one of them as its SQLite
// companion (-wal, -shm, -journal). Files are compared by identity (device
// and inode), so other spellings, links and hard links of a kept file are
// refused as well.
std::optional<QString> refuseTarget(const QString &path, const QStringList &keepOut = {});

// The files of the archive `db` has open (none for a server archive).
QStringList archiveFilesOf(Database &db);

// The check both the windows and the command line make before an export:
// the rules above with the open archive kept out.
std::optional<QString> refuseTarget(const QString &path, Database &db);

} // namespace exporter
} // namespace ostrev
