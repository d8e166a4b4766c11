// SPDX-License-Identifier: GPL-3.0-or-later
#include "linklog.h"

// Both categories log info and above by default, so wire debug messages stay off until a filter
// rule enables them.
Q_LOGGING_CATEGORY(lcLink, "ostrev.link", QtInfoMsg)
Q_LOGGING_CATEGORY(lcLinkWire, "ostrev.link.wire", QtInfoMsg)

#include <QDateTime>
#include <QFile>
#include <QMutex>
#include <QTextStream>

namespace ostrev
{
namespace
{

QFile *g_transcript = nullptr;
QtMessageHandler g_previous = nullptr;
QMutex g_transcriptLock;

void transcriptHandler(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    // Only wire-category messages reach the file, stamped to the millisecond; the lock keeps each
    // line whole across threads, and returning keeps them away from the earlier handler.
    if (context.category && qstrcmp(context.category, "ostrev.link.wire") == 0) {
        const QMutexLocker lock(&g_transcriptLock);
        QTextStream out(g_transcript);
        out << QDateTime::currentDateTime().toString(Qt::ISODateWithMs) << ' ' << message << '\n';
        out.flush();
        return;
    }
    if (g_previous)
        g_previous(type, context, message);
}

} // namespace

bool startWireTranscript(const QString &path)
{
    // Kept open for the rest of the run once opened; deleted when opening fails.
    auto *file = new QFile(path);
    if (!file->open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Text)) {
        qCWarning(lcLink) << "cannot write the wire transcript to" << path << ":"
                          << file->errorString();
        delete file;
        return false;
    }
    g_transcript = file;
    // Replaces any earlier filter rules: every debug category off except the wire one.
    QLoggingCategory::setFilterRules(QStringLiteral("*.debug=false\nostrev.link.wire.debug=true"));
    g_previous = qInstallMessageHandler(transcriptHandler);
    qCInfo(lcLink) << "wire transcript in" << path;
    return true;
}

} // namespace ostrev
