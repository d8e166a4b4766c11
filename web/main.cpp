// SPDX-License-Identifier: GPL-3.0-or-later
// ostrev-web: the read-only web view of the archive.
#include "appstart.h"
#include "settingsstore.h"
#include "webserver.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QSocketNotifier>
#include <csignal>
#include <cstdio>
#include <memory>
#include <unistd.h>

using namespace ostrev;

namespace
{

// The self-pipe that carries a signal into the event loop: onSignal writes to the write end [1]
// and the notifier watches the read end [0]. The handlers are installed only after pipe() has
// filled both ends, so the handler never writes to -1.
int g_signalPipe[2] = {-1, -1};

void onSignal(int)
{
    // Only the arrival of the byte matters, not its value. The result of write() is ignored
    // because the handler has nothing it could safely do about a failure.
    const char byte = 1;
    // Only async-signal-safe work here: the event loop does the rest.
    [[maybe_unused]] const ssize_t written = ::write(g_signalPipe[1], &byte, 1);
}

} // namespace

int main(int argc, char *argv[])
{
    // The application object comes first: parser.process() needs it, and QCommandLineParser exits
    // there on --help or on an unknown option.
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("ostrev-web"));
    useDecimalPoint();
    readTimeZoneOnce();
    setupLogging();
    // One plain line per request on stderr.
    qSetMessagePattern(QStringLiteral("%{if-category}%{category}: %{endif}%{message}"));

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "Read-only web view of the OSTREV archive: find a meter by its serial number and see "
        "its verification runs. Listens on 127.0.0.1:8080 unless told otherwise."));
    parser.addHelpOption();
    parser.addOption({"listen", "Address and port to listen on (default 127.0.0.1:8080).",
                      "ADDRESS:PORT", "127.0.0.1:8080"});
    parser.addOption(
        {"settings", "Settings file naming the archive (default: the programs' own).", "FILE"});
    parser.process(app);

    QHostAddress address;
    quint16 port = 0;
    // A malformed --listen returns 2, a usage error, while every failure after this point returns
    // 1.
    if (!web::parseListenAddress(parser.value("listen"), &address, &port)) {
        std::fprintf(stderr, "ostrev-web: --listen wants ADDRESS:PORT, not '%s'\n",
                     qPrintable(parser.value("listen")));
        return 2;
    }
    // The store lives until main returns, though the configuration is read from it once, in the
    // next line.
    const std::unique_ptr<SettingsStore> settings =
        parser.isSet("settings") ? std::make_unique<SettingsStore>(parser.value("settings"))
                                 : std::make_unique<SettingsStore>();
    const web::WebArchiveConfig config = web::WebArchiveConfig::fromSettings(*settings);

    // The archive is checked once at start, so that a wrong setting is told
    // at once rather than on the first visit.
    {
        // The probe sits in its own scope so that its destructor closes and removes its named
        // connection before the server opens its own.
        web::WebArchive probe(config);
        QString error;
        if (!probe.open(&error)) {
            std::fprintf(stderr, "ostrev-web: the archive %s cannot be read: %s\n",
                         qPrintable(config.database.describe()), qPrintable(error));
            return 1;
        }
    }

    web::WebServer server(config);
    QString error;
    // The returned port, not the requested one, is what the start-up line prints; 0 means nothing
    // is listening and error says why.
    const quint16 bound = server.listenOn(address, port, &error);
    if (bound == 0) {
        std::fprintf(stderr, "ostrev-web: cannot listen on %s: %s\n",
                     qPrintable(parser.value("listen")), qPrintable(error));
        return 1;
    }

    if (::pipe(g_signalPipe) != 0) {
        std::perror("ostrev-web: pipe");
        return 1;
    }
    // The lambda drains the one byte and quits the loop, so app.exec() returns and main ends
    // normally, with the server and notifier destroyed in order.
    QSocketNotifier notifier(g_signalPipe[0], QSocketNotifier::Read);
    QObject::connect(&notifier, &QSocketNotifier::activated, &app, [] {
        char byte = 0;
        [[maybe_unused]] const ssize_t got = ::read(g_signalPipe[0], &byte, 1);
        std::fprintf(stderr, "ostrev-web: stopping\n");
        QCoreApplication::quit();
    });
    struct sigaction action = {};
    action.sa_handler = onSignal;
    // An empty mask blocks no extra signals while onSignal runs; both SIGTERM and SIGINT share the
    // one handler.
    sigemptyset(&action.sa_mask);
    sigaction(SIGTERM, &action, nullptr);
    sigaction(SIGINT, &action, nullptr);

    const QString host = address.protocol() == QAbstractSocket::IPv6Protocol
                             ? '[' + address.toString() + ']'
                             : address.toString();
    std::fprintf(stderr, "ostrev-web: archive %s, listening on http://%s:%u/\n",
                 qPrintable(config.database.describe()), qPrintable(host), unsigned(bound));
    return app.exec();
}
