// SPDX-License-Identifier: GPL-3.0-or-later
#include "batchrun.h"

#include "batchoutput.h"
#include "batchsession.h"
#include "database.h"
#include "linklog.h"
#include "mycomm.h"
#include "report.h"
#include "reportsets.h"
#include "runtables.h"
#include "settingsstore.h"
#include "tdm.h"
#include "termination.h"

#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QJsonDocument>
#include <QSaveFile>
#include <cstdio>
#include <functional>

namespace ostrev
{

namespace
{

// Rows of a lookup whose row matches; more than one means the name is
// ambiguous.
QList<int> findRows(const QSqlTableModel *model, const std::function<bool(int)> &matches)
{
    QList<int> rows;
    for (int row = 0; row < model->rowCount(); ++row)
        if (matches(row))
            rows << row;
    return rows;
}

// The row of the meter type, or -1 with the reason logged.
int resolveType(TDM &dm, const QString &type)
{
    bool numeric = false;
    const int key = type.toInt(&numeric);
    QList<int> rows;
    if (numeric) {
        if (const int row = dm.locateTip(key); row >= 0)
            rows << row;
    } else {
        const QString tip = type.section('/', 0, 0);
        const QString ident = type.section('/', 1);
        rows = findRows(dm.ADOTipStend1(), [&](int row) {
            return dm.tipValue(row, "PTip").toString() == tip &&
                   (!type.contains('/') || dm.tipValue(row, "PIdentificator").toString() == ident);
        });
    }
    if (rows.isEmpty()) {
        batchLog(QStringLiteral("unknown meter type '%1'").arg(type));
        return -1;
    }
    if (rows.size() > 1) {
        QStringList names;
        for (int row : rows)
            names << QStringLiteral("%1 (%2/%3)")
                         .arg(dm.tipValue(row, "PIndex").toInt())
                         .arg(dm.tipValue(row, "PTip").toString(),
                              dm.tipValue(row, "PIdentificator").toString());
        batchLog(QStringLiteral("the meter type '%1' is ambiguous; give one of: %2")
                     .arg(type, names.join(", ")));
        return -1;
    }
    return rows.first();
}

int resolveTest(TDM &dm, const QString &test)
{
    bool numeric = false;
    const int key = test.toInt(&numeric);
    QList<int> rows;
    if (numeric) {
        if (const int row = dm.locateTest(key); row >= 0)
            rows << row;
    } else {
        rows = findRows(dm.ADOTest1(), [&](int row) {
            return dm.testValue(row, "PNameTable").toString() == test;
        });
    }
    if (rows.isEmpty()) {
        batchLog(QStringLiteral("unknown test program '%1'").arg(test));
        return -1;
    }
    if (rows.size() > 1) {
        QStringList keys;
        for (int row : rows)
            keys << QString::number(dm.testValue(row, "PIndex").toInt());
        batchLog(QStringLiteral("the test program '%1' is ambiguous; give its key: %2")
                     .arg(test, keys.join(", ")));
        return -1;
    }
    return rows.first();
}

// --template NAME: a file of the working folder's "Report" folder (".fr3"
// may be left out).
bool loadProtocolTemplate(report::Report &protocol, const QString &name)
{
    const QDir folder(TemplateFolder());
    report::TemplateError error;
    if (protocol.loadFromFile(folder.filePath(name), &error))
        return true;
    if (error.kind == report::TemplateError::Kind::Missing &&
        !name.endsWith(QStringLiteral(".fr3"), Qt::CaseInsensitive) &&
        protocol.loadFromFile(folder.filePath(name + QStringLiteral(".fr3")), &error))
        return true;
    if (error.kind == report::TemplateError::Kind::Missing)
        batchLog(QStringLiteral("no report template '%1' in %2").arg(name, folder.path()));
    else
        batchLog(error.message());
    return false;
}

// Everything the run will write is checked before a byte goes to the stand:
// a run that cannot leave its results must not be measured (or saved) first.
bool outputsWritable(const BatchOptions &o)
{
    QList<std::pair<QString, QString>> files;
    if (!o.json.isEmpty() && !o.jsonToStdout())
        files.append({QStringLiteral("--json"), o.json});
    if (!o.protocol.isEmpty())
        files.append({QStringLiteral("--protocol"), o.protocol});
    if (!o.transcript.isEmpty())
        files.append({QStringLiteral("--transcript"), o.transcript});
    for (const auto &[option, path] : files) {
        if (auto problem = checkOutputFile(option, path)) {
            batchLog(*problem);
            return false;
        }
    }
    return true;
}

bool openPort(TMyComm &port, const QString &device)
{
    PortDevices devices;
    devices.setPath(TComNo::Com1, device);
    port.setDevices(devices);
    port.setBaudRate(TBaudRate::BR___4800);
    port.setComNo(TComNo::Com1);
    port.Open();
    if (port.Connected())
        return true;
    const QFileInfo info(device);
    if (info.exists() && !info.isSymLink() && (info.isFile() || info.isDir()))
        batchLog(QStringLiteral("the port '%1' is not a terminal device").arg(device));
    else
        batchLog(QStringLiteral("the port '%1' cannot be opened (missing, in use, or not a "
                                "terminal device)")
                     .arg(device));
    return false;
}

bool writeJson(const BatchOptions &o, const QJsonObject &doc)
{
    const QByteArray bytes = QJsonDocument(doc).toJson();
    if (o.jsonToStdout()) {
        std::fwrite(bytes.constData(), 1, bytes.size(), stdout);
        std::fflush(stdout);
        return true;
    }
    QSaveFile f(o.json);
    if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size() || !f.commit()) {
        batchLog(QStringLiteral("cannot write %1: %2").arg(o.json, f.errorString()));
        return false;
    }
    return true;
}

// The run built in the run tables, when an earlier try stored it although
// the connection broke before the commit was confirmed: the same moment,
// type and test, and all its seats. 0 when it is not there.
int findStoredRun(TDM &dm)
{
    QSqlQuery q = dm.db().exec(
        QStringLiteral("SELECT m.\"PIndex\" FROM \"TMeasure\" AS m WHERE m.\"PDate\" = ? AND "
                       "m.\"PPointerTip\" = ? AND m.\"PPointerTest\" = ? AND (SELECT count(*) "
                       "FROM \"TPositionCH\" AS s WHERE s.\"PSecIndex\" = m.\"PIndex\") = ? "
                       "ORDER BY m.\"PIndex\" DESC"),
        {dm.DBMeasure.value(0, "PDate"), dm.DBMeasure.value(0, "PPointerTip"),
         dm.DBMeasure.value(0, "PPointerTest"), dm.DBPositionCH.count()});
    return q.next() ? q.value(0).toInt() : 0;
}

// Saves the run, opening the connection again when the server went away
// during the run or the save, and trying again within the lock time-out.
// `attempts` counts the tries, also when the last one fails.
int saveRun(TDM &dm, int *attempts)
{
    int saved = 0;
    dm.db().writeRetrying(
        [&] {
            ++*attempts;
            saved = CopyRunToDatabase(dm);
        },
        [&] {
            saved = findStoredRun(dm);
            return saved > 0;
        });
    return saved;
}

int runChecked(const BatchOptions &o)
{
    if (!outputsWritable(o))
        return kBatchBadInput;
    if (!o.protocol.isEmpty() && !qobject_cast<QGuiApplication *>(QCoreApplication::instance())) {
        batchLog(QStringLiteral("--protocol: drawing the protocol needs a QGuiApplication"));
        return kBatchBadInput;
    }
    SettingsStore settings;
    Database db(DatabaseConfig::fromSettings(settings));
    QString error;
    TDM dm(db);
    if (!db.open(&error) || !dm.DataModuleCreate(&error)) {
        batchLog(kLostDataPrefix + error);
        return kBatchBadInput;
    }
    const int tipRow = resolveType(dm, o.type);
    if (tipRow < 0)
        return kBatchBadInput;
    const int testRow = resolveTest(dm, o.test);
    if (testRow < 0)
        return kBatchBadInput;
    dm.ensureHandRow();

    // Without --template the built-in protocol is used.
    report::Report protocol;
    if (!o.templateName.isEmpty() && !loadProtocolTemplate(protocol, o.templateName))
        return kBatchBadInput;
    if (!o.transcript.isEmpty() && !startWireTranscript(o.transcript)) {
        batchLog(QStringLiteral("cannot write the transcript to %1").arg(o.transcript));
        return kBatchBadInput;
    }
    TMyComm port;
    if (!openPort(port, o.port))
        return kBatchBadInput;

    // The run.
    BatchSession session(o, dm, settings, port, tipRow, testRow);
    TerminationSignals signalled;
    QObject::connect(&signalled, &TerminationSignals::received, &session, [&](int signal) {
        session.abort(QStringLiteral("stopped by signal %1").arg(signal));
    });
    QEventLoop loop;
    QObject::connect(&session, &BatchSession::finished, &loop, &QEventLoop::exit);
    session.start();
    const int runStatus = loop.exec();
    if (runStatus != kBatchPassed) {
        batchLog(QStringLiteral("the run did not finish: %1").arg(session.failure()));
        return runStatus;
    }

    // Results: shown and written whatever happens to the save, so that a
    // failed save never costs the measurement.
    RunInputs in = session.controller().runInputs();
    for (int i = 0; i < o.seats.size(); ++i) {
        in.seatReported[o.seats[i]] = true;
        in.serial[o.seats[i]] = o.serials[i];
    }
    BuildRunTables(dm, in);
    int saved = 0;
    int saveAttempts = 0;
    QString saveError;
    if (o.save) {
        try {
            saved = saveRun(dm, &saveAttempts);
        } catch (const DatabaseError &e) {
            saveError = e.message();
        }
    }
    BatchReport report = buildBatchReport(dm, tipRow, testRow);
    // With the document on stdout, stdout holds the document alone.
    std::FILE *tableOut = o.jsonToStdout() ? stderr : stdout;
    std::fputs(report.table.toUtf8().constData(), tableOut);
    std::fflush(tableOut);
    if (saved > 0)
        report.json.insert("TMeasure", saved);
    if (o.save) {
        report.json.insert("saved", saved > 0);
        report.json.insert("saveAttempts", saveAttempts);
    }
    if (!saveError.isEmpty())
        report.json.insert("saveError", saveError);
    bool outputsOk = o.json.isEmpty() || writeJson(o, report.json);
    if (!o.protocol.isEmpty()) {
        QString why;
        if (WriteRunProtocol(dm, protocol, o.protocol, &why)) {
            batchLog(QStringLiteral("protocol written to %1").arg(o.protocol));
        } else {
            batchLog(QStringLiteral("the protocol was not written: %1").arg(why));
            outputsOk = false;
        }
    }
    if (!saveError.isEmpty()) {
        batchLog(QStringLiteral("saving failed, the run is not in the archive: %1").arg(saveError));
        return kBatchBadInput;
    }
    if (saved > 0)
        batchLog(QStringLiteral("saved as run %1 in %2").arg(saved).arg(db.config().describe()));
    if (saveAttempts > 1)
        batchLog(QStringLiteral("the save took %1 tries").arg(saveAttempts));
    if (!outputsOk)
        return kBatchBadInput;
    return report.allPassed ? kBatchPassed : kBatchFailed;
}

} // namespace

int runBatch(const BatchOptions &o)
{
    // Every database failure ends with its message and status 2, never an
    // abort: a read-only or locked archive, a damaged file, a server gone.
    try {
        return runChecked(o);
    } catch (const DatabaseError &e) {
        batchLog(QStringLiteral("database error: %1").arg(e.message()));
    } catch (const std::exception &e) {
        batchLog(QStringLiteral("failed: %1").arg(QString::fromUtf8(e.what())));
    }
    return kBatchBadInput;
}

} // namespace ostrev
