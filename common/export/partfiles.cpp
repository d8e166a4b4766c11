// SPDX-License-Identifier: GPL-3.0-or-later
#include "partfiles.h"

#include "exportdetail.h"
#include "filemodes.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTemporaryFile>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

namespace ostrev::exporter
{
using detail::Failure;

namespace
{

// The longest piece of the target's name a part name repeats: enough to see
// what a part file was for, short enough that the part name stays well
// inside the 255 bytes a file name may have, whatever the target is called.
constexpr qsizetype kNameBytes = 40;

// When a process started, in clock ticks since the system started (the 22nd
// field of /proc/PID/stat); empty when that cannot be read.
QByteArray startOf(qint64 pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return {};
    const QByteArray text = stat.readAll();
    // The command name in parentheses may hold blanks: count after it.
    const qsizetype close = text.lastIndexOf(')');
    if (close < 0)
        return {};
    const QList<QByteArray> fields = text.mid(close + 2).split(' ');
    return fields.size() > 19 ? fields[19] : QByteArray();
}

QString hostTag()
{
    char name[256] = {};
    if (::gethostname(name, sizeof name - 1) != 0)
        name[0] = '\0';
    // FNV-1a: the same on every run, unlike Qt's seeded hash.
    quint32 h = 2166136261u;
    for (const char *p = name; *p; ++p) {
        h ^= quint8(*p);
        h *= 16777619u;
    }
    return QStringLiteral("%1").arg(h, 8, 16, QLatin1Char('0'));
}

// This process's start as its part names carry it ("0" when unknown).
QByteArray ownStart()
{
    const QByteArray start = startOf(::getpid());
    return start.isEmpty() ? QByteArray("0") : start;
}

const QRegularExpression &partPattern()
{
    static const QRegularExpression pattern(
        QStringLiteral("^\\.ostrev-part\\.([0-9a-f]{8})\\.([0-9]{1,10})\\.([0-9]{1,20})\\."));
    return pattern;
}

// The target's name cut to a few bytes, never in the middle of a character.
QString shortName(const QString &name)
{
    QString out;
    qsizetype bytes = 0;
    for (qsizetype i = 0; i < name.size(); ++i) {
        const bool pair = name.at(i).isHighSurrogate() && i + 1 < name.size();
        const QString ch = name.mid(i, pair ? 2 : 1);
        bytes += ch.toUtf8().size();
        if (bytes > kNameBytes)
            break;
        out += ch;
        if (pair)
            ++i;
    }
    return out;
}

} // namespace

QString partPrefix()
{
    return QStringLiteral(".ostrev-part.%1.%2.%3.")
        .arg(hostTag())
        .arg(qint64(::getpid()))
        .arg(QString::fromLatin1(ownStart()));
}

bool isStalePartName(const QString &fileName)
{
    const QRegularExpressionMatch m = partPattern().match(fileName);
    if (!m.hasMatch() || m.captured(1) != hostTag())
        return false;
    bool ok = false;
    const qint64 pid = m.captured(2).toLongLong(&ok);
    if (!ok || pid <= 0)
        return false;
    const QByteArray start = m.captured(3).toLatin1();
    if (pid == ::getpid())
        return ownStart() != start;
    if (::kill(pid_t(pid), 0) != 0 && errno == ESRCH)
        return true;
    // A process of that number runs: it is the one that made the file
    // unless it started at another moment. When that cannot be told, the
    // file is kept.
    const QByteArray running = startOf(pid);
    return !running.isEmpty() && start != "0" && running != start;
}

int removeStaleParts(const QString &folder)
{
    const QDir dir(folder);
    int removed = 0;
    const QStringList names =
        dir.entryList({QStringLiteral(".ostrev-part.*")},
                      QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    for (const QString &name : names) {
        if (!isStalePartName(name))
            continue;
        const QString path = dir.filePath(name);
        const QByteArray native = QFile::encodeName(path);
        struct stat st = {};
        if (::lstat(native.constData(), &st) != 0)
            continue;
        // A link is removed itself, never followed.
        const bool gone = S_ISDIR(st.st_mode) ? QDir(path).removeRecursively()
                                              : ::unlink(native.constData()) == 0;
        if (gone)
            ++removed;
    }
    return removed;
}

PendingFile::PendingFile(const QString &finalPath, const QString &suffix) : m_final(finalPath)
{
    const QFileInfo info(finalPath);
    // The random part comes after the target's name, so that an "XXXXXX" in
    // that name is left as it is.
    QTemporaryFile probe(info.absoluteDir().filePath(
        partPrefix() + shortName(info.completeBaseName()) + QStringLiteral(".XXXXXX") + suffix));
    if (!probe.open())
        throw Failure{QStringLiteral("Не удается создать файл в папке %1: %2")
                          .arg(QDir::toNativeSeparators(info.absolutePath()), probe.errorString())};
    probe.setAutoRemove(false);
    m_temp = probe.fileName();
}

PendingFile::~PendingFile()
{
    if (m_done)
        return;
    QFile::remove(m_temp);
    // An SQLite part leaves its journal when its connection failed.
    for (const char *companion : {"-journal", "-wal", "-shm"})
        QFile::remove(m_temp + QLatin1String(companion));
}

QByteArray PendingFile::nativePath() const
{
    return QFile::encodeName(m_temp);
}

void PendingFile::commit()
{
    // The part file was made readable by its owner only; the finished one
    // gets what a file made in place would have (or keeps the mode of the
    // one it replaces), so that the programs it is meant for can read it.
    os::setMode(m_temp, os::modeOf(m_final).value_or(os::newFileMode()));
    // rename() replaces the target in one step: a reader sees the old file
    // or the new one, never a half-written one.
    if (std::rename(QFile::encodeName(m_temp).constData(),
                    QFile::encodeName(m_final).constData()) != 0)
        throw Failure{QStringLiteral("Не удается записать файл %1: %2")
                          .arg(QDir::toNativeSeparators(m_final),
                               QString::fromLocal8Bit(std::strerror(errno)))};
    m_done = true;
}

WorkFolder::WorkFolder(const QString &besidePath)
    : m_dir(std::make_unique<QTemporaryDir>(
          QFileInfo(besidePath)
              .absoluteDir()
              .filePath(partPrefix() + QStringLiteral("work-XXXXXX"))))
{
    if (!m_dir->isValid())
        throw Failure{QStringLiteral("Не удается создать рабочую папку рядом с %1: %2")
                          .arg(QDir::toNativeSeparators(besidePath), m_dir->errorString())};
}

WorkFolder::~WorkFolder() = default;

QString WorkFolder::path() const
{
    return m_dir->path();
}

QString WorkFolder::filePath(const QString &name) const
{
    return m_dir->filePath(name);
}

} // namespace ostrev::exporter
