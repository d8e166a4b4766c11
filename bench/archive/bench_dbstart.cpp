// SPDX-License-Identifier: GPL-3.0-or-later
// How long the database program takes to show its frame with the archive's
// first rows, and how much memory it needs for that.
//
//   bench_dbstart --program build/database/BaseOSTREV (--sqlite FILE | --pg host=.. ...)
//                 [--repeat 5] [--timeout 120] [-- more program arguments]
//
// Each start gets a fresh working folder holding the archive (a link to FILE)
// and its own settings file, and runs "BaseOSTREV --exit-when-shown" with the
// offscreen platform. The program prints "shown-ms N" once the rows are on
// screen and quits; the wall time is taken from the fork to that line, the
// peak resident memory from the child's own resource usage (wait4).
#include "archivetarget.h"
#include "settingsstore.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <optional>
#include <poll.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

using namespace ostrev;
using Clock = std::chrono::steady_clock;

namespace
{

struct Start {
    std::optional<double> shownMs;  // wall time from fork to the "shown-ms" line
    std::optional<long> reportedMs; // the program's own figure
    double endMs = 0;               // wall time from fork to exit (or kill)
    long peakRssKb = 0;
    QString outcome;   // how the process ended
    QString errorTail; // its last stderr lines when it did not show
};

double msSince(Clock::time_point t0)
{
    return std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
}

// Settings of the program under test: where its archive is, nothing else.
void writeSettings(const QString &iniFile, DatabaseConfig config)
{
    if (config.backend == schema::Backend::SQLite)
        config.sqliteFile = DatabaseConfig().sqliteFile;
    SettingsStore settings(iniFile);
    config.writeTo(settings);
    settings.sync();
}

Start startOnce(const QString &program, const QStringList &args, const DatabaseConfig &target,
                int timeoutS)
{
    Start result;
    QTemporaryDir work;
    if (!work.isValid()) {
        result.outcome = "no temporary folder";
        return result;
    }
    if (target.backend == schema::Backend::SQLite &&
        !QFile::link(QFileInfo(target.sqliteFile).absoluteFilePath(),
                     work.filePath(DatabaseConfig().sqliteFile))) {
        result.outcome = "cannot link the archive into the working folder";
        return result;
    }
    const QString ini = work.filePath("registry.ini");
    writeSettings(ini, target);
    const QByteArray errLog = QFile::encodeName(work.filePath("stderr.log"));

    std::vector<QByteArray> argvBytes{QFile::encodeName(program), "--exit-when-shown"};
    for (const QString &a : args)
        argvBytes.push_back(a.toLocal8Bit());
    std::vector<char *> argvPtrs;
    for (QByteArray &a : argvBytes)
        argvPtrs.push_back(a.data());
    argvPtrs.push_back(nullptr);
    const QByteArray workDir = QFile::encodeName(work.path());
    // The environment is prepared before fork: the child only calls
    // async-signal-safe functions.
    qputenv("OSTREV_SETTINGS", QFile::encodeName(ini));
    qputenv("OSTREV_LOCK_DIR", workDir); // a copy running elsewhere does not count
    qputenv("XDG_RUNTIME_DIR", workDir); // private (0700) as Qt wants it; no warning line
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");

    int out[2];
    if (pipe2(out, O_CLOEXEC) != 0) {
        result.outcome = QString("pipe: ") + std::strerror(errno);
        return result;
    }
    const auto t0 = Clock::now();
    const pid_t pid = fork();
    if (pid == 0) {
        const int err = open(errLog.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (chdir(workDir.constData()) != 0 || dup2(out[1], STDOUT_FILENO) < 0 ||
            (err >= 0 && dup2(err, STDERR_FILENO) < 0))
            _exit(126);
        execv(argvPtrs[0], argvPtrs.data());
        _exit(127);
    }
    close(out[1]);
    if (pid < 0) {
        close(out[0]);
        result.outcome = QString("fork: ") + std::strerror(errno);
        return result;
    }

    QByteArray pending;
    bool killed = false;
    for (;;) {
        const double left = timeoutS * 1000.0 - msSince(t0);
        if (left <= 0) {
            kill(pid, SIGKILL);
            killed = true;
            break;
        }
        pollfd p{out[0], POLLIN, 0};
        const int ready = poll(&p, 1, static_cast<int>(std::min(left, 1000.0)) + 1);
        if (ready < 0 && errno != EINTR)
            break;
        if (ready <= 0)
            continue;
        char buf[512];
        const ssize_t n = read(out[0], buf, sizeof buf);
        if (n <= 0)
            break; // the program closed its output: it is ending
        pending.append(buf, n);
        qsizetype nl;
        while ((nl = pending.indexOf('\n')) >= 0) {
            const QByteArray line = pending.left(nl).trimmed();
            pending.remove(0, nl + 1);
            if (line.startsWith("shown-ms ") && !result.shownMs) {
                result.shownMs = msSince(t0);
                bool ok = false;
                const long ms = line.mid(9).trimmed().toLong(&ok);
                if (ok)
                    result.reportedMs = ms;
            }
        }
    }
    close(out[0]);
    int status = 0;
    rusage usage{};
    // After the output closes the program may still be tidying up; it gets
    // the rest of the time-out to end.
    while (!killed) {
        const pid_t done = wait4(pid, &status, WNOHANG, &usage);
        if (done == pid)
            break;
        if (msSince(t0) > timeoutS * 1000.0) {
            kill(pid, SIGKILL);
            killed = true;
            break;
        }
        usleep(2000);
    }
    if (killed)
        wait4(pid, &status, 0, &usage);
    result.endMs = msSince(t0);
    result.peakRssKb = usage.ru_maxrss;
    if (killed)
        result.outcome = QStringLiteral("killed after the time-out of %1 s").arg(timeoutS);
    else if (WIFEXITED(status))
        result.outcome = QStringLiteral("exit status %1").arg(WEXITSTATUS(status));
    else if (WIFSIGNALED(status))
        result.outcome = QStringLiteral("ended by signal %1").arg(WTERMSIG(status));
    if (!result.shownMs || WEXITSTATUS(status) != 0) {
        QFile log(QString::fromLocal8Bit(errLog));
        const QByteArray text = log.open(QIODevice::ReadOnly) ? log.readAll().trimmed() : "";
        if (!text.isEmpty()) {
            const QList<QByteArray> lines = text.split('\n');
            for (qsizetype i = std::max<qsizetype>(0, lines.size() - 3); i < lines.size(); ++i)
                result.errorTail += "    " + QString::fromLocal8Bit(lines[i]) + '\n';
        }
    }
    return result;
}

struct Spread {
    double min, median, max;
};

Spread spread(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    const double median = n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
    return {v.front(), median, v.back()};
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    parser.setApplicationDescription("Start-up time and memory of the database program.");
    parser.addHelpOption();
    parser.addOption({"program", "The database program (BaseOSTREV).", "PATH"});
    parser.addOption({"sqlite", "SQLite archive.", "FILE"});
    parser.addOption({"pg", "PostgreSQL archive: host=.. port=.. user=.. dbname=..", "CONN"});
    parser.addOption({"repeat", "Number of starts (default 5).", "N", "5"});
    parser.addOption({"timeout", "Seconds one start may take (default 120).", "S", "120"});
    parser.addPositionalArgument("key=value | -- args",
                                 "More words of --pg; after --, arguments for the program.");
    parser.process(app);

    const QStringList positional = parser.positionalArguments();
    QStringList connWords, programArgs;
    // Words before "--" continue --pg; QCommandLineParser drops the "--"
    // itself, so look for it in the raw arguments.
    const QStringList raw = QCoreApplication::arguments();
    const qsizetype dashes = raw.indexOf("--");
    const qsizetype afterDashes = dashes < 0 ? 0 : raw.size() - dashes - 1;
    connWords = positional.mid(0, positional.size() - afterDashes);
    programArgs = positional.mid(positional.size() - afterDashes);

    const QString program = parser.value("program");
    if (program.isEmpty() || !QFileInfo(program).isExecutable()) {
        std::fprintf(stderr, "bench_dbstart: --program PATH: an executable\n");
        return 2;
    }
    DatabaseConfig target;
    if (parser.isSet("pg")) {
        QString error;
        const auto config =
            bench::postgresTarget(QStringList{parser.value("pg")} + connWords, &error);
        if (!config) {
            std::fprintf(stderr, "bench_dbstart: %s\n", qPrintable(error));
            return 2;
        }
        target = *config;
    } else if (parser.isSet("sqlite") && QFileInfo::exists(parser.value("sqlite")) &&
               connWords.isEmpty()) {
        target = bench::sqliteTarget(parser.value("sqlite"));
    } else {
        std::fprintf(stderr, "bench_dbstart: --sqlite FILE (an existing archive) or --pg ...\n");
        return 2;
    }
    const int repeat = std::max(1, parser.value("repeat").toInt());
    const int timeout = std::max(1, parser.value("timeout").toInt());

    std::printf("%s on %s, %d starts\n", qPrintable(QFileInfo(program).fileName()),
                qPrintable(target.describe()), repeat);
    std::vector<double> shown, ends, rss;
    for (int i = 1; i <= repeat; ++i) {
        const Start s =
            startOnce(QFileInfo(program).absoluteFilePath(), programArgs, target, timeout);
        ends.push_back(s.endMs);
        rss.push_back(s.peakRssKb / 1024.0);
        if (s.shownMs) {
            shown.push_back(*s.shownMs);
            std::printf("  start %d: shown after %.0f ms (program says %s ms), ended after %.0f ms "
                        "(%s), peak RSS %.1f MB\n",
                        i, *s.shownMs,
                        s.reportedMs ? qPrintable(QString::number(*s.reportedMs)) : "?", s.endMs,
                        qPrintable(s.outcome), s.peakRssKb / 1024.0);
        } else {
            std::printf("  start %d: no \"shown-ms\" line; %s after %.0f ms, peak RSS %.1f MB\n", i,
                        qPrintable(s.outcome), s.endMs, s.peakRssKb / 1024.0);
        }
        if (!s.errorTail.isEmpty())
            std::printf("%s", qPrintable(s.errorTail));
        std::fflush(stdout);
    }

    const Spread r = spread(rss);
    if (shown.size() == static_cast<size_t>(repeat)) {
        const Spread w = spread(shown);
        std::printf("shown: min %.0f / median %.0f / max %.0f ms; peak RSS: min %.1f / median %.1f "
                    "/ max %.1f MB\n",
                    w.min, w.median, w.max, r.min, r.median, r.max);
        return 0;
    }
    const Spread e = spread(ends);
    std::printf("%zu of %d starts showed the archive; time to the end: min %.0f / median %.0f / "
                "max %.0f ms; peak RSS: min %.1f / median %.1f / max %.1f MB\n",
                shown.size(), repeat, e.min, e.median, e.max, r.min, r.median, r.max);
    return 1;
}
