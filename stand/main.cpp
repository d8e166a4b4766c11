// SPDX-License-Identifier: GPL-3.0-or-later
#include "appstart.h"
#include "batchrun.h"
#include "clock.h"
#include "database.h"
#include "dialogs.h"
#include "linklog.h"
#include "mycomm.h"
#include "programend.h"
#include "runtables.h"
#include "settingsstore.h"
#include "singleinstance.h"
#include "standapplication.h"
#include "standhost.h"
#include "standlink.h"
#include "standreactions.h"
#include "standreportwindow.h"
#include "tdm.h"
#include "termination.h"
#include "testruncontroller.h"
#include "testrunwindow.h"
#include "tfmain.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QGuiApplication>
#include <cmath>
#include <cstdio>

using namespace ostrev;

namespace
{

// The main window's port menu over the serial port and the link.
class PortAdapter : public PortControl
{
  public:
    PortAdapter(TMyComm &comm, StandLink &link) : m_comm(comm), m_link(link) {}
    void setComNo(int comNo) override { m_comm.setComNo(comNo == 2 ? TComNo::Com2 : TComNo::Com1); }
    void purge() override { m_comm.Purge(); }
    bool isOpen() const override { return m_comm.Connected(); }
    void open() override { m_comm.Open(); }
    void sendStatusRequest() override { m_link.SendCommand(">"); }

  private:
    TMyComm &m_comm;
    StandLink &m_link;
};

QString argumentValue(const QStringList &args, const QString &name)
{
    const qsizetype i = args.indexOf(name);
    return i >= 0 && i + 1 < args.size() ? args[i + 1] : QString();
}

// --time-scale F: every pause, gap, watchdog and timer F times as long
// (demonstrations and tests only).
double timeScaleArgument(const QStringList &args)
{
    bool ok = false;
    const double scale = argumentValue(args, "--time-scale").toDouble(&ok);
    return ok && std::isfinite(scale) && scale > 0 ? scale : 1.0;
}

int runBatchMode(int argc, char *argv[])
{
    // Protocols are drawn with fonts, which needs a GUI application; without
    // a display it draws offscreen.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") && qEnvironmentVariableIsEmpty("DISPLAY") &&
        qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    QString error;
    const auto options = parseBatchOptions(app.arguments(), &error);
    if (!options) {
        std::fprintf(stderr, "OSTREV --batch: %s\n", qPrintable(error));
        return kBatchBadInput;
    }
    return runBatch(*options);
}

int runProgram(StandApplication &app);

int runWindows(int argc, char *argv[])
{
    SingleInstanceGuard guard(kStandMarker);
    StandApplication app(argc, argv);
    if (!guard.acquired()) {
        showFatal(kStandMarker, kSecondCopyMessage);
        return 1;
    }
    QApplication::setApplicationName(QStringLiteral("OSTREV"));
    installQtTranslations(app);
    // The application's title: the caption of its message boxes (a display
    // name would be appended to every window caption).
    Dialogs::setDefaultCaption(QStringLiteral("Solvenna OSTREV"));
    try {
        return runProgram(app);
    } catch (const DatabaseError &e) {
        // Before the message loop runs (opening the archive, reading the
        // manual settings): the message, then the end.
        showFatal(QStringLiteral("OSTREV"), kLostDataPrefix + e.message());
    }
    return 1;
}

int runProgram(StandApplication &app)
{
    SettingsStore settings;
    Database db(DatabaseConfig::fromSettings(settings));
    QString error;
    TDM dm(db);
    if (!db.open(&error) || !dm.DataModuleCreate(&error)) {
        showFatal(QStringLiteral("OSTREV"), kLostDataPrefix + error);
        return 1;
    }

    // --transcript FILE, or the setting "Transcript" under ...\link: every
    // byte of the line with its time, for finding out what the stand said.
    QString transcript = argumentValue(app.arguments(), "--transcript");
    if (transcript.isEmpty())
        transcript = settings.readString(keys::kStand + "\\link", "Transcript");
    if (!transcript.isEmpty())
        startWireTranscript(transcript);

    SystemClock clock(timeScaleArgument(app.arguments()));
    TMyComm comm;
    PortDevices devices = PortDevices::fromSettings(settings);
    // --port DEVICE: the device behind "Com 1" for this session only.
    const QString portOverride = argumentValue(app.arguments(), "--port");
    if (!portOverride.isEmpty())
        devices.setPath(TComNo::Com1, portOverride);
    comm.setDevices(devices);
    comm.setBaudRate(TBaudRate::BR___4800);
    comm.setStopBits(TStopBits::SB_ONESTOPBIT);
    comm.setParity(TParity::paNone);
    comm.setByteSize(8);
    comm.setBufferLen(300);
    comm.setReadTimeout(1000);
    comm.setWriteTimeout(1000);

    TFMain fmain(dm, settings);
    StandHost host(fmain, dm);
    StandLink link(clock, comm, host);
    StandReactions reactions(link, host);
    TestRunController controller(dm, link, fmain, clock);
    host.attach(controller);
    TFTest ftest(dm, controller, host, fmain, settings);
    TFInitReport freport(dm, settings, [&] { return controller.runInputs(); });
    QObject::connect(&controller, &TestRunController::allResultsReset, &freport,
                     &TFInitReport::ResetAllResults);
    // "Создать отчет": the data window, modal over the test run window.
    freport.setParent(&ftest, freport.windowFlags());
    QObject::connect(&ftest, &TFTest::reportRequested, &freport, [&freport] { freport.exec(); });
    PortAdapter port(comm, link);
    fmain.wire(link.run(), port, ftest);
    fmain.FormCreate();
    // Closing the main window ends the program, also with the test run window
    // open: that window stops its run first, and the program ends once the
    // stop command is on the wire. A termination signal does the same.
    QApplication::setQuitOnLastWindowClosed(false);
    ProgramEnd end(fmain, ftest, link, [] { QApplication::quit(); });
    TerminationSignals terminationSignals;
    QObject::connect(&terminationSignals, &TerminationSignals::received, &end,
                     &ProgramEnd::terminate);
    fmain.show();
    return QApplication::exec();
}

} // namespace

int main(int argc, char *argv[])
{
    useDecimalPoint();
    readTimeZoneOnce();
    setupLogging();
    if (wantsBatch(argc, argv))
        return runBatchMode(argc, argv);
    return runWindows(argc, argv);
}
