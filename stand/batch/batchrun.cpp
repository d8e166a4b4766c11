#include "batchrun.h"

#include "appstart.h"
#include "clock.h"
#include "codetables.h"
#include "database.h"
#include "linkhost.h"
#include "linklog.h"
#include "mycomm.h"
#include "numbertexts.h"
#include "report.h"
#include "reportsets.h"
#include "runenvironment.h"
#include "runtables.h"
#include "settingsstore.h"
#include "standhost.h"
#include "standlink.h"
#include "tdm.h"
#include "testruncontroller.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSqlQuery>
#include <QTimer>
#include <cstdio>

namespace ostrev
{
namespace
{

void err(const QString &line)
{
    std::fprintf(stderr, "%s\n", qPrintable(line));
    std::fflush(stderr);
}

const QString kFinished = QString::fromUtf16(u"Тест завершен");

// The main window's side of a run, answered from the command line and the
// stored manual settings.
class BatchEnvironment : public RunEnvironment
{
  public:
    BatchEnvironment(TDM &dm, const BatchOptions &o, int tipRow, int testRow)
        : m_dm(dm), m_tipRow(tipRow), m_testRow(testRow)
    {
        for (int s : o.seats)
            m_ticked[s] = true;
    }

    bool seatTicked(int seat) const override { return m_ticked[seat]; }
    void tickSeat(int seat) override { m_ticked[seat] = true; }
    bool warmupOn() const override { return m_dm.handValue("PProgon").toBool(); }
    QString warmupTimeText() const override { return text("PTimeSProgon"); }
    QString warmupVoltageText() const override { return text("PPerUProgon"); }
    QString warmupCurrentText() const override { return text("PPerIProgon"); }
    int tipRow() const override { return m_tipRow; }
    int testRow() const override { return m_testRow; }

    void setErrorText(const QString &t) override
    {
        if (!t.trimmed().isEmpty())
            err(QStringLiteral("stand error:%1").arg(t));
    }
    void setModeCaption(const QString &t) override { modeCaption = t.trimmed(); }
    void enableRunModes() override { standAnswered = true; }
    void showMessage(MessageKind, const QString &t, const QString &) override
    {
        if (t == kFinished) {
            finished = true;
            return;
        }
        err(QStringLiteral("message: %1").arg(t));
        lastMessage = t;
    }
    bool askYesNo(const QString &t, const QString &) override
    {
        err(QStringLiteral("question: %1 -> no").arg(t));
        return false;
    }

    bool standAnswered = false;
    bool finished = false;
    QString modeCaption;
    QString lastMessage;

  private:
    QString text(const char *field) const
    {
        const QVariant v = m_dm.handValue(field);
        return v.isNull() ? QString("0") : QString::number(v.toDouble(), 'g', 15);
    }
    TDM &m_dm;
    int m_tipRow;
    int m_testRow;
    std::array<bool, 4> m_ticked{};
};

int findRow(const QSqlTableModel *model, const std::function<bool(int)> &matches)
{
    for (int row = 0; row < model->rowCount(); ++row)
        if (matches(row))
            return row;
    return -1;
}

int resolveType(TDM &dm, const QString &type)
{
    bool numeric = false;
    const int key = type.toInt(&numeric);
    if (numeric)
        return dm.locateTip(key);
    const QString tip = type.section('/', 0, 0);
    const QString ident = type.section('/', 1);
    return findRow(dm.ADOTipStend1(), [&](int row) {
        return dm.tipValue(row, "PTip").toString() == tip &&
               (ident.isEmpty() || dm.tipValue(row, "PIdentificator").toString() == ident);
    });
}

int resolveTest(TDM &dm, const QString &test)
{
    bool numeric = false;
    const int key = test.toInt(&numeric);
    if (numeric)
        return dm.locateTest(key);
    return findRow(dm.ADOTest1(),
                   [&](int row) { return dm.testValue(row, "PNameTable").toString() == test; });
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
        err(QStringLiteral("no report template '%1' in %2").arg(name, folder.path()));
    else
        err(error.message());
    return false;
}

QJsonValue number(const QVariant &v)
{
    return v.isNull() ? QJsonValue() : QJsonValue(v.toDouble());
}

} // namespace

bool wantsBatch(int argc, char *argv[])
{
    for (int i = 1; i < argc; ++i)
        if (qstrcmp(argv[i], "--batch") == 0)
            return true;
    return false;
}

std::optional<BatchOptions> parseBatchOptions(const QStringList &args, QString *error)
{
    BatchOptions o;
    auto value = [&](int &i, const QString &name) -> std::optional<QString> {
        if (i + 1 >= args.size()) {
            *error = QStringLiteral("%1 needs a value").arg(name);
            return std::nullopt;
        }
        return args[++i];
    };
    for (int i = 0; i < args.size(); ++i) {
        const QString a = args[i];
        std::optional<QString> v;
        if (a == "--batch")
            continue;
        if (a == "--save") {
            o.save = true;
            continue;
        }
        if (!a.startsWith("--")) {
            *error = QStringLiteral("unexpected argument '%1'").arg(a);
            return std::nullopt;
        }
        if (!(v = value(i, a)))
            return std::nullopt;
        if (a == "--port")
            o.port = *v;
        else if (a == "--type")
            o.type = *v;
        else if (a == "--test")
            o.test = *v;
        else if (a == "--seats") {
            for (const QString &s : v->split(',', Qt::SkipEmptyParts)) {
                bool ok = false;
                const int seat = s.trimmed().toInt(&ok);
                if (!ok || seat < 1 || seat > 3 || o.seats.contains(seat)) {
                    *error = QStringLiteral("seats are 1, 2 or 3, each once: '%1'").arg(*v);
                    return std::nullopt;
                }
                o.seats << seat;
            }
        } else if (a == "--serials")
            o.serials = v->split(',');
        else if (a == "--json")
            o.json = *v;
        else if (a == "--protocol")
            o.protocol = *v;
        else if (a == "--transcript")
            o.transcript = *v;
        else if (a == "--template")
            o.templateName = *v;
        else if (a == "--time-scale") {
            bool ok = false;
            o.timeScale = v->toDouble(&ok);
            if (!ok || o.timeScale <= 0) {
                *error = QStringLiteral("--time-scale takes a positive number");
                return std::nullopt;
            }
        } else if (a == "--silence-timeout") {
            bool ok = false;
            o.silenceTimeoutSec = v->toInt(&ok);
            if (!ok || o.silenceTimeoutSec <= 0) {
                *error = QStringLiteral("--silence-timeout takes a positive number of seconds");
                return std::nullopt;
            }
        } else {
            *error = QStringLiteral("unknown option '%1'").arg(a);
            return std::nullopt;
        }
    }
    if (o.port.isEmpty() || o.type.isEmpty() || o.test.isEmpty() || o.seats.isEmpty()) {
        *error = QStringLiteral("--port, --type, --test and --seats are required");
        return std::nullopt;
    }
    if (o.serials.size() < o.seats.size()) {
        *error = QStringLiteral("%1 seats need %1 serial numbers, %2 given")
                     .arg(o.seats.size())
                     .arg(o.serials.size());
        return std::nullopt;
    }
    for (const QString &serial : o.serials) {
        if (serial.trimmed().isEmpty()) {
            *error = QStringLiteral("a serial number is empty");
            return std::nullopt;
        }
        if (auto problem = schema::checkTextFits("TPositionCH", "PNumber", serial)) {
            *error = *problem;
            return std::nullopt;
        }
    }
    return o;
}

int runBatch(const BatchOptions &o)
{
    SettingsStore settings;
    Database db(DatabaseConfig::fromSettings(settings));
    QString error;
    if (!db.open(&error)) {
        err(kLostDataPrefix + error);
        return kBatchBadInput;
    }
    TDM dm(db);
    if (!dm.DataModuleCreate(&error)) {
        err(kLostDataPrefix + error);
        return kBatchBadInput;
    }
    const int tipRow = resolveType(dm, o.type);
    if (tipRow < 0) {
        err(QStringLiteral("unknown meter type '%1'").arg(o.type));
        return kBatchBadInput;
    }
    const int testRow = resolveTest(dm, o.test);
    if (testRow < 0) {
        err(QStringLiteral("unknown test program '%1'").arg(o.test));
        return kBatchBadInput;
    }
    dm.ensureHandRow();

    // The protocol's template is checked before anything is sent to the
    // stand; without --template the built-in protocol is used.
    report::Report protocol;
    if (!o.protocol.isEmpty()) {
        if (!qobject_cast<QGuiApplication *>(QCoreApplication::instance())) {
            err(QStringLiteral("--protocol: drawing the protocol needs a QGuiApplication"));
            return kBatchBadInput;
        }
        if (!QFileInfo(o.protocol).absoluteDir().exists()) {
            err(QStringLiteral("no folder for the protocol '%1'").arg(o.protocol));
            return kBatchBadInput;
        }
        if (!o.templateName.isEmpty() && !loadProtocolTemplate(protocol, o.templateName))
            return kBatchBadInput;
    }

    if (!o.transcript.isEmpty() && !startWireTranscript(o.transcript)) {
        err(QStringLiteral("cannot write the transcript to %1").arg(o.transcript));
        return kBatchBadInput;
    }
    SystemClock clock(o.timeScale);
    TMyComm port;
    PortDevices devices;
    devices.setPath(TComNo::Com1, o.port);
    port.setDevices(devices);
    port.setBaudRate(TBaudRate::BR___4800);
    port.setComNo(TComNo::Com1);
    port.Open();
    if (!port.Connected()) {
        err(QStringLiteral("the port '%1' cannot be opened").arg(o.port));
        return kBatchBadInput;
    }

    BatchEnvironment env(dm, o, tipRow, testRow);
    StandHost host(env, dm);
    StandLink link(clock, port, host);
    TestRunController controller(dm, link, env, clock);
    host.attach(controller);

    QElapsedTimer sinceReply;
    sinceReply.start();
    host.setProtocol([] { return true; },
                     [&](const QString &line) {
                         if (!line.startsWith("---> "))
                             sinceReply.restart();
                     });

    QEventLoop loop;
    int status = -1;
    QTimer watch;
    watch.setInterval(50);
    QObject::connect(&watch, &QTimer::timeout, [&] {
        if (sinceReply.elapsed() > o.silenceTimeoutSec * 1000LL) {
            err(QStringLiteral("no answer from the stand for %1 s").arg(o.silenceTimeoutSec));
            status = kBatchNotFinished;
            loop.quit();
        }
    });
    watch.start();

    // Connect: ask for the status and wait for it.
    link.SendCommand(">");
    QObject::connect(&controller, &TestRunController::changed, &loop, [&] {
        if (!env.standAnswered && !env.modeCaption.isEmpty())
            env.standAnswered = true;
    });
    QTimer poll;
    poll.setInterval(10);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (env.standAnswered)
            loop.quit();
    });
    poll.start();
    loop.exec();
    poll.stop();
    if (status == kBatchNotFinished)
        return status;
    err(QStringLiteral("stand: %1").arg(env.modeCaption));

    // The run.
    RunState &run = link.run();
    run.Mode = 2;
    for (int s = 1; s <= 3; ++s)
        run.SeatUsed[s] = env.seatTicked(s);
    controller.CollapseResultGrid();
    controller.SetupVerification();
    controller.onShow(settings);
    const int points = dm.ADOTestBuf.count();
    int lastReported = -1;
    auto reportPoint = [&](int row) {
        if (row < 0 || row == lastReported)
            return;
        lastReported = row;
        const MemTable &b = dm.ADOTestBuf;
        err(QStringLiteral("point %1 of %2: U %3 %, I %4 %, KM %5")
                .arg(b.value(row, "PNumPoint").toInt())
                .arg(points)
                .arg(b.value(row, "PPersentU").toInt())
                .arg(GeneralText(b.value(row, "PPersentI").toDouble()))
                .arg(GeneralText(b.value(row, "PKM").toDouble())));
    };
    QObject::connect(&dm.ADOTestBuf, &MemTable::currentRowChanged, &loop, [&](int row) {
        if (controller.actions().AStop)
            reportPoint(row);
    });
    bool started = false;
    QObject::connect(&controller, &TestRunController::changed, &loop, [&] {
        if (env.finished) {
            status = kBatchPassed;
            loop.quit();
        } else if (started && !controller.actions().AStop && link.MeasureState() != 7) {
            status = kBatchNotFinished;
            loop.quit();
        }
    });
    reportPoint(0);
    controller.executeGo();
    started = true;
    if (status < 0 && !env.finished)
        loop.exec();
    if (env.finished)
        status = kBatchPassed;
    watch.stop();
    if (status == kBatchNotFinished) {
        // Leave the installation as the stop button would: queue emptied and
        // the status request sent, so the source does not stay on.
        controller.executeStop();
        QEventLoop drain;
        QTimer until;
        QObject::connect(&until, &QTimer::timeout, &drain, [&] {
            if (link.Queue().isEmpty() && link.Current().Command.isEmpty() && !link.busy())
                drain.quit();
        });
        until.start(10);
        QTimer::singleShot(2000, &drain, &QEventLoop::quit);
        drain.exec();
        err(QStringLiteral("the run did not finish%1")
                .arg(env.lastMessage.isEmpty() ? QString() : ": " + env.lastMessage));
        return status;
    }

    // Results.
    RunInputs in = controller.runInputs();
    for (int i = 0; i < o.seats.size(); ++i) {
        in.seatReported[o.seats[i]] = true;
        in.serial[o.seats[i]] = o.serials[i].trimmed();
    }
    BuildRunTables(dm, in);
    int saved = 0;
    if (o.save) {
        try {
            saved = CopyRunToDatabase(dm);
        } catch (const DatabaseError &e) {
            err(QStringLiteral("saving failed: %1").arg(e.message()));
            return kBatchBadInput;
        }
    }

    // The readable table on stdout, the document for machines.
    bool anyFailed = false;
    QJsonArray seatsJson;
    QString table;
    QTextStream out(&table);
    out << QString::fromUtf16(u"Тип: ") << dm.tipValue(tipRow, "PTip").toString() << " / "
        << dm.tipValue(tipRow, "PIdentificator").toString() << QString::fromUtf16(u"   Тест: ")
        << dm.testValue(testRow, "PNameTable").toString() << "\n";
    for (int p = 0; p < dm.DBPositionCH.count(); ++p) {
        dm.DBPositionCH.setCurrentRow(p);
        const int total = dm.DBPositionCH.value(p, "PTotal").toInt();
        anyFailed = anyFailed || total == codes::kTotalBad;
        out << "\n"
            << QString::fromUtf16(u"Место ") << dm.DBPositionCH.value(p, "PPositionCH").toInt()
            << QString::fromUtf16(u", счетчик ") << dm.DBPositionCH.value(p, "PNumber").toString()
            << ": " << codes::reportText(codes::Field::Total, total) << "\n";
        out << QString::fromUtf16(
            u"  №    %U     %I       KM   Погр.,%    СКО,%  Изм.   max,%   min,%\n");
        QJsonArray pointsJson;
        for (int r = 0; r < dm.DBResult.count(); ++r) {
            auto v = [&](const char *f) { return dm.DBResult.value(r, f); };
            out << QStringLiteral("%1 %2 %3 %4 %5 %6 %7 %8 %9\n")
                       .arg(v("PPointNumber").toInt(), 3)
                       .arg(v("PPersentU").toInt(), 5)
                       .arg(GeneralText(v("PPersentI").toDouble()), 6)
                       .arg(v("PKM").toString(), 8)
                       .arg(v("PMeasure").toDouble(), 9, 'f', 3)
                       .arg(v("PSKOMeasure").toDouble(), 8, 'f', 3)
                       .arg(v("PCountMeasure").toInt(), 5)
                       .arg(v("PMeasureMax").toDouble(), 7, 'g', 6)
                       .arg(v("PMeasureMin").toDouble(), 7, 'g', 6);
            pointsJson.append(QJsonObject{{"PPointNumber", v("PPointNumber").toInt()},
                                          {"PMeasure", number(v("PMeasure"))},
                                          {"PSKOMeasure", number(v("PSKOMeasure"))},
                                          {"PCountMeasure", v("PCountMeasure").toInt()},
                                          {"PMeasureMax", number(v("PMeasureMax"))},
                                          {"PMeasureMin", number(v("PMeasureMin"))}});
        }
        seatsJson.append(QJsonObject{{"seat", dm.DBPositionCH.value(p, "PPositionCH").toInt()},
                                     {"serial", dm.DBPositionCH.value(p, "PNumber").toString()},
                                     {"verdict", codes::reportText(codes::Field::Total, total)},
                                     {"PTotal", total},
                                     {"points", pointsJson}});
    }
    out.flush();
    std::fputs(table.toUtf8().constData(), stdout);
    std::fflush(stdout);

    if (!o.json.isEmpty()) {
        QJsonObject doc{
            {"date", dm.DBMeasure.value(0, "PDate").toDateTime().toString(Qt::ISODate)},
            {"type",
             QJsonObject{{"PIndex", dm.tipValue(tipRow, "PIndex").toInt()},
                         {"PTip", dm.tipValue(tipRow, "PTip").toString()},
                         {"PIdentificator", dm.tipValue(tipRow, "PIdentificator").toString()}}},
            {"test", QJsonObject{{"PIndex", dm.testValue(testRow, "PIndex").toInt()},
                                 {"PNameTable", dm.testValue(testRow, "PNameTable").toString()}}},
            {"seats", seatsJson}};
        if (saved > 0)
            doc.insert("TMeasure", saved);
        const QByteArray bytes = QJsonDocument(doc).toJson();
        if (o.json == "-") {
            std::fwrite(bytes.constData(), 1, bytes.size(), stdout);
        } else {
            QFile f(o.json);
            if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size()) {
                err(QStringLiteral("cannot write %1").arg(o.json));
                return kBatchBadInput;
            }
        }
    }
    if (saved > 0)
        err(QStringLiteral("saved as run %1 in %2").arg(saved).arg(db.config().describe()));
    if (!o.protocol.isEmpty()) {
        QString why;
        if (!WriteRunProtocol(dm, protocol, o.protocol, &why)) {
            err(QStringLiteral("the protocol was not written: %1").arg(why));
            return kBatchBadInput;
        }
        err(QStringLiteral("protocol written to %1").arg(o.protocol));
    }
    return anyFailed ? kBatchFailed : kBatchPassed;
}

} // namespace ostrev
