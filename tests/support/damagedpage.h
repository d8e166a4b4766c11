// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QFile>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QString>
#include <QVariant>

namespace ostrev::test
{

// Which page of a table's tree to overwrite: its root (every read of the
// table meets it) or its last leaf (only the rows stored last sit there).
enum class TreePage { Root, LastLeaf };

// Overwrites one page of a table in a closed SQLite archive with zeros, as a
// failed disk or a half-written copy leaves it. Checkpoint the write-ahead
// log before closing the archive, so that the file holds every row. Returns
// false when the page could not be found or written.
inline bool zeroPage(const QString &file, const QString &table, TreePage which)
{
    int page = 0;
    int pageSize = 0;
    {
        QSqlDatabase raw = QSqlDatabase::addDatabase("QSQLITE", "ostrev-zero-page");
        raw.setDatabaseName(file);
        if (raw.open()) {
            QSqlQuery q(raw);
            if (q.exec("PRAGMA page_size") && q.next())
                pageSize = q.value(0).toInt();
            if (which == TreePage::Root)
                q.prepare("SELECT rootpage FROM sqlite_master WHERE type = 'table' AND name = ?");
            else
                q.prepare("SELECT max(pageno) FROM dbstat WHERE name = ? AND pagetype = 'leaf'");
            q.addBindValue(table);
            if (q.exec() && q.next())
                page = q.value(0).toInt();
            q.finish();
            raw.close();
        }
    }
    QSqlDatabase::removeDatabase("ostrev-zero-page");
    if (page < 2 || pageSize <= 0)
        return false;
    QFile f(file);
    return f.open(QIODevice::ReadWrite) && f.seek(qint64(page - 1) * pageSize) &&
           f.write(QByteArray(pageSize, '\0')) == pageSize;
}

} // namespace ostrev::test
