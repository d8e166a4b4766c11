// SPDX-License-Identifier: GPL-3.0-or-later
// ostrev-standsim: the simulated OSTREV installation on a pseudo-terminal.

#include "control.h"
#include "ptyserver.h"
#include "simclock.h"
#include "simconfig.h"
#include "standmodel.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QSocketNotifier>

#include <csignal>
#include <cstdio>
#include <unistd.h>

using namespace standsim;

namespace
{

// Self-pipe that turns a signal into an event-loop event. The handler writes into end 1, and a
// QSocketNotifier on end 0 quits the application. Both ends stay -1 until main creates the pipe.
int g_signalPipe[2] = {-1, -1};

// Does nothing but write(), which may be called inside a signal handler. The result is ignored
// because a handler has no useful way to report a failed write. No code shown reads the byte back;
// its arrival alone quits.
void onSignal(int)
{
    const char c = 'q';
    [[maybe_unused]] const ssize_t n = ::write(g_signalPipe[1], &c, 1);
}

// Prints the text to stderr behind the program name and returns exit status 2, so main can end
// with `return usageError(...)` at any check.
int usageError(const QString &text)
{
    std::fprintf(stderr, "ostrev-standsim: %s\n", text.toLocal8Bit().constData());
    return 2;
}

// Help text shown by --help. It ends on the heading of the control commands because main appends
// controlHelp() right after it.
const char *kDescription =
    "The simulated OSTREV installation. It opens a pseudo-terminal, prints\n"
    "\"PTY <device>\" as its first line on stdout and then answers the stand\n"
    "program's commands on it like the installation would.\n"
    "\n"
    "Fault SPEC (--fault, repeatable):\n"
    "  KIND[:VALUE][:seat=N][:after=N | :at=MS | :on=WORD]\n"
    "  err:CODE[:seat=N]  an ERR<CODE> reply (with C<N>); ERR6 halts the error\n"
    "                     unit until \"=\", ERR15 waits for the answer \"0\" or \"=\"\n"
    "  silence:MS         send nothing for MS ms\n"
    "  garbage:N          N random bytes, no final 0\n"
    "  nozero             a reply without its final 0\n"
    "  close              close the line\n"
    "  after=N  right after the N-th measurement reply\n"
    "  at=MS    MS ms after start\n"
    "  on=WORD  just before the first reply whose text contains WORD\n"
    "           (err:15:on=WORD holds that reply until the answer)\n"
    "  no trigger: at once. Example: err:12:seat=2:after=5\n"
    "\n"
    "Every duration (periods, fault times, silences, the stand's own delays) is\n"
    "in stand time and multiplied by --time-scale.\n"
    "\n"
    "Control commands on stdin, one per line:\n";

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("ostrev-standsim"));

    QCommandLineParser parser;
    parser.setApplicationDescription(QString::fromLatin1(kDescription) + controlHelp());
    parser.addHelpOption();
    const QCommandLineOption timeScale(QStringLiteral("time-scale"),
                                       QStringLiteral("Multiply every delay by F (default 1)."),
                                       QStringLiteral("F"), QStringLiteral("1"));
    const QCommandLineOption seed(QStringLiteral("seed"),
                                  QStringLiteral("Seed of the measured values (default 1)."),
                                  QStringLiteral("N"), QStringLiteral("1"));
    const QCommandLineOption status(QStringLiteral("status"),
                                    QStringLiteral("Status byte in hex: bit 7 active energy, "
                                                   "bit 6 four-wire (default C0)."),
                                    QStringLiteral("HEX"), QStringLiteral("C0"));
    const QCommandLineOption seat(QStringLiteral("seat"),
                                  QStringLiteral("Error model of a seat, percent (repeatable; "
                                                 "default 0:0.05 for each)."),
                                  QStringLiteral("N:MEAN:SPREAD"));
    const QCommandLineOption absent(QStringLiteral("absent"),
                                    QStringLiteral("Seat N has no meter: no values, or ERR<CODE> "
                                                   "each period (repeatable)."),
                                    QStringLiteral("N[:CODE]"));
    const QCommandLineOption period(QStringLiteral("period-ms"),
                                    QStringLiteral("Measuring period; default: the commanded "
                                                   "measuring time (error), 1 s or 10 s (power), "
                                                   "1 s (calibrator, energy)."),
                                    QStringLiteral("MS"));
    const QCommandLineOption strayY(QStringLiteral("stray-y"),
                                    QStringLiteral("Share of replies with a stray \"Y\" byte, "
                                                   "0..1 (default 0.2)."),
                                    QStringLiteral("RATE"), QStringLiteral("0.2"));
    const QCommandLineOption transcript(QStringLiteral("transcript"),
                                        QStringLiteral("Write every byte both ways with "
                                                       "timestamps to FILE."),
                                        QStringLiteral("FILE"));
    const QCommandLineOption fault(QStringLiteral("fault"),
                                   QStringLiteral("Scheduled fault (repeatable, syntax above)."),
                                   QStringLiteral("SPEC"));
    const QCommandLineOption link(QStringLiteral("link"),
                                  QStringLiteral("Also make PATH a symbolic link to the device "
                                                 "(an old link is replaced, a file never)."),
                                  QStringLiteral("PATH"));
    const QCommandLineOption verbose(QStringList{QStringLiteral("v"), QStringLiteral("verbose")},
                                     QStringLiteral("Trace the front panel on stderr."));
    parser.addOptions(
        {timeScale, seed, status, seat, absent, period, strayY, transcript, fault, link, verbose});
    // QCommandLineParser::process handles --help itself and ends the program on an unknown option.
    // Everything below may therefore assume the options parsed.
    parser.process(app);

    SimConfig config;
    bool ok = false;
    // The scale multiplies every stand delay through StandModel::scaled. For example, 0.1 turns a
    // 1000 ms period into 100 ms. Zero or a negative value is refused because every delay would
    // collapse to 0.
    config.timeScale = parser.value(timeScale).toDouble(&ok);
    if (!ok || config.timeScale <= 0)
        return usageError(QStringLiteral("--time-scale needs a number above 0"));
    config.seed = parser.value(seed).toUInt(&ok);
    if (!ok)
        return usageError(QStringLiteral("--seed needs a whole number"));
    // Parsed as base 16, so "C0" gives 192. Anything above FF is refused because the status goes
    // out as a single byte.
    const uint statusByte = parser.value(status).toUInt(&ok, 16);
    if (!ok || statusByte > 0xFF)
        return usageError(QStringLiteral("--status needs a hex byte (00..FF)"));
    config.status = static_cast<quint8>(statusByte);
    config.strayY = parser.value(strayY).toDouble(&ok);
    if (!ok || config.strayY < 0 || config.strayY > 1)
        return usageError(QStringLiteral("--stray-y needs a number from 0 to 1"));
    // Without the option, periodMs stays 0, and the model then derives the period from the mode
    // and the commanded measuring time.
    if (parser.isSet(period)) {
        config.periodMs = parser.value(period).toInt(&ok);
        if (!ok || config.periodMs <= 0)
            return usageError(QStringLiteral("--period-ms needs a positive number"));
    }
    QString error;
    // Seat models apply in command-line order, so a later --seat for the same seat wins.
    // parseSeatSpec only accepts seats 1..3, which keeps at(n - 1) in range.
    for (const QString &description : parser.values(seat)) {
        int n = 0;
        SeatModel model;
        if (!parseSeatSpec(description, &n, &model, &error))
            return usageError(QStringLiteral("--seat ") + error);
        config.seats.at(static_cast<std::size_t>(n - 1)) = model;
    }
    // All --absent options run after every --seat. An absent seat therefore stays absent whatever
    // the order of the two options on the command line.
    for (const QString &description : parser.values(absent)) {
        int n = 0;
        int code = 0;
        if (!parseAbsentSpec(description, &n, &code, &error))
            return usageError(QStringLiteral("--absent ") + error);
        config.seats.at(static_cast<std::size_t>(n - 1)).present = false;
        config.seats.at(static_cast<std::size_t>(n - 1)).absentError = code;
    }
    // Faults keep their command-line order, which is the order the model checks them in.
    for (const QString &description : parser.values(fault)) {
        const auto f = parseFault(description, &error);
        if (!f)
            return usageError(QStringLiteral("--fault ") + error);
        config.faults.append(*f);
    }

    // One clock feeds both the model and the server, so the model's due times and the server's
    // timer delays are measured on the same scale.
    ostrev::SystemClock clock;
    StandModel model(config, clock);
    PtyServer::Options options;
    options.linkPath = parser.value(link);
    options.transcriptPath = parser.value(transcript);
    options.verbose = parser.isSet(verbose);
    // The server keeps references to model and clock. Both are declared before it, so they are
    // destroyed after it.
    PtyServer server(model, clock, options);
    if (!server.open(&error))
        return usageError(error);

    // The "PTY <device>" line must be the first on stdout. It is flushed at once because stdout is
    // fully buffered when a parent reads it through a pipe.
    std::printf("PTY %s\n", server.slavePath().toLocal8Bit().constData());
    std::fflush(stdout);
    if (!options.linkPath.isEmpty())
        std::fprintf(stderr, "standsim: %s -> %s\n", options.linkPath.toLocal8Bit().constData(),
                     server.slavePath().toLocal8Bit().constData());

    // The pipe is created only after the line is open. A signal arriving earlier still has its
    // default action.
    if (::pipe(g_signalPipe) != 0)
        return usageError(QStringLiteral("cannot create the signal pipe"));
    struct sigaction sa {
    };
    sa.sa_handler = onSignal;
    sigemptyset(&sa.sa_mask);
    ::sigaction(SIGINT, &sa, nullptr);
    ::sigaction(SIGTERM, &sa, nullptr);
    ::sigaction(SIGHUP, &sa, nullptr);
    // With SIGPIPE ignored, a write to a closed stdout, stderr or line fails with EPIPE instead of
    // killing the process.
    std::signal(SIGPIPE, SIG_IGN);
    // The byte is never read, so the read end stays readable. Quitting once is all that is needed.
    QSocketNotifier signalNotifier(g_signalPipe[0], QSocketNotifier::Read);
    QObject::connect(&signalNotifier, &QSocketNotifier::activated, &app,
                     [] { QCoreApplication::quit(); });
    // Queued, because PtyServer emits quitRequested from inside its stdin handler. The loop quits
    // only after that handler has returned.
    QObject::connect(
        &server, &PtyServer::quitRequested, &app, [] { QCoreApplication::quit(); },
        Qt::QueuedConnection);

    // After exec returns, the locals are destroyed: the server's destructor closes the line and
    // removes its link before the model and clock go away.
    return QCoreApplication::exec();
}
