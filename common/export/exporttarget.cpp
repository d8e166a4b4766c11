// SPDX-License-Identifier: GPL-3.0-or-later
#include "exporttarget.h"

#include "database.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSqlQuery>
#include <cerrno>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

namespace ostrev::exporter
{
namespace
{

// The journal files SQLite keeps beside a database file.
const char *const kCompanions[] = {"-wal", "-shm", "-journal"};

// A file's identity is its device and inode, equal for every path, link or hard link to it.
struct Identity {
    dev_t device = 0;
    ino_t inode = 0;
    bool operator==(const Identity &o) const { return device == o.device && inode == o.inode; }
};

std::optional<Identity> identityOf(const QString &path)
{
    struct stat st = {};
    // stat follows links, so a link yields its target's identity; an empty path or a failed stat
    // gives nothing, which never equals an identity.
    if (path.isEmpty() || ::stat(QFile::encodeName(path).constData(), &st) != 0)
        return std::nullopt;
    return Identity{st.st_dev, st.st_ino};
}

QString shown(const QString &path)
{
    return QDir::toNativeSeparators(path);
}

QString systemText(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

QString archiveRefusal(const QString &path)
{
    return QStringLiteral("%1 — файл открытого архива; экспорт в него не выполняется.")
        .arg(shown(path));
}

} // namespace

std::optional<QString> refuseTarget(const QString &path, const QStringList &keepOut)
{
    if (path.isEmpty())
        return QStringLiteral("Не указано имя файла.");
    const QByteArray native = QFile::encodeName(path);
    struct stat st = {};
    // stat follows links, so a link to a regular file passes as that file.
    if (::stat(native.constData(), &st) == 0) {
        if (S_ISDIR(st.st_mode))
            return QStringLiteral("%1 — папка, а не файл.").arg(shown(path));
        if (!S_ISREG(st.st_mode))
            return QStringLiteral(
                       "%1 — не обычный файл (канал, устройство или сокет); экспорт его не "
                       "заменяет.")
                .arg(shown(path));
        const Identity target{st.st_dev, st.st_ino};
        for (const QString &kept : keepOut) {
            if (identityOf(kept) == target)
                return archiveRefusal(path);
            // For a kept "a.db", the target is also checked against "a.db-wal", "a.db-shm" and
            // "a.db-journal".
            for (const char *companion : kCompanions)
                if (identityOf(kept + QLatin1String(companion)) == target)
                    return archiveRefusal(path);
        }
        return std::nullopt;
    }
    // errno is saved before lstat and later calls can change it.
    const int error = errno;
    struct stat link = {};
    // stat failed with ENOENT but lstat succeeded: the name is a link whose target is missing.
    if (error == ENOENT && ::lstat(native.constData(), &link) == 0)
        return QStringLiteral("%1 — ссылка на несуществующий файл.").arg(shown(path));
    // Errors other than a missing name, such as EACCES or ENOTDIR, are reported with the system's
    // reason.
    if (error != ENOENT)
        return QStringLiteral("Не удается открыть %1: %2").arg(shown(path), systemText(error));

    // A missing name: its folder must be one this process can write into.
    const QFileInfo info(path);
    const QString folder = info.absolutePath();
    struct stat dir = {};
    if (::stat(QFile::encodeName(folder).constData(), &dir) != 0)
        return QStringLiteral("Нет папки %1: %2").arg(shown(folder), systemText(errno));
    if (!S_ISDIR(dir.st_mode))
        return QStringLiteral("%1 — не папка.").arg(shown(folder));
    // Creating a file in a folder needs both write and search permission on it.
    if (::access(QFile::encodeName(folder).constData(), W_OK | X_OK) != 0)
        return QStringLiteral("Нет права записи в папку %1: %2")
            .arg(shown(folder), systemText(errno));
    // A journal SQLite has not made yet would be taken for the archive's
    // own once it is there.
    const Identity folderId{dir.st_dev, dir.st_ino};
    for (const QString &kept : keepOut) {
        const QFileInfo keptInfo(kept);
        // Folders are matched by identity, so a kept file named through another spelling of the
        // same folder still counts; a kept path whose folder cannot be stat'ed is skipped.
        if (identityOf(keptInfo.absolutePath()) != folderId)
            continue;
        for (const char *companion : kCompanions)
            if (info.fileName() == keptInfo.fileName() + QLatin1String(companion))
                return archiveRefusal(path);
    }
    return std::nullopt;
}

QStringList archiveFilesOf(Database &db)
{
    // Only an SQLite archive lives in local files; for other backends nothing is kept out.
    if (db.backend() != schema::Backend::SQLite)
        return {};
    QStringList files;
    // The file SQLite has open, whatever the working folder is now.
    QSqlQuery q(db.connection());
    if (q.exec(QStringLiteral("PRAGMA database_list")))
        while (q.next())
            if (!q.value(2).toString().isEmpty())
                files << q.value(2).toString();
    // The configured file is added as well; a repeat of a name already listed does no harm, since
    // targets are only compared against the list.
    files << db.config().sqliteFile;
    return files;
}

std::optional<QString> refuseTarget(const QString &path, Database &db)
{
    return refuseTarget(path, archiveFilesOf(db));
}

} // namespace ostrev::exporter
