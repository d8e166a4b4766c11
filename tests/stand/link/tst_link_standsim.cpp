// SPDX-License-Identifier: GPL-3.0-or-later
// The real serial port and link against the simulated installation over a
// pseudo-terminal, at a hundredth of the real time.
#include "clock.h"
#include "mycomm.h"
#include "pointsequences.h"
#include "recordinghost.h"
#include "standlink.h"
#include "standreactions.h"

#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

using namespace ostrev;
using namespace ostrev::test;

namespace
{

constexpr double kScale = 0.01;

struct Installation {
    QTemporaryDir dir;
    QProcess sim;
    QString pty = dir.filePath("pty");
    Installation()
    {
        sim.start(STANDSIM_PATH,
                  {"--link", pty, "--time-scale", QString::number(kScale), "--seed", "2"});
        sim.waitForReadyRead(10000);
    }
    ~Installation()
    {
        sim.write("quit\n");
        if (!sim.waitForFinished(3000))
            sim.kill();
    }
    void control(const QByteArray &line) { sim.write(line + "\n"); }
};

struct Link {
    SystemClock clock{kScale};
    TMyComm port;
    RecordingHost host;
    StandLink link{clock, port, host};
    StandReactions reactions{link, host};
    explicit Link(const QString &device)
    {
        PortDevices devices;
        devices.setPath(TComNo::Com1, device);
        port.setDevices(devices);
        port.setBaudRate(TBaudRate::BR___4800);
        port.setComNo(TComNo::Com1);
        port.Open();
    }
    int messagesWith(const QString &text) const
    {
        int n = 0;
        for (const auto &m : host.messages)
            n += m.text == text;
        return n;
    }
};

TPointSettings errorPoint()
{
    TPointSettings s;
    s.INom = 5;
    s.PerI = 100;
    s.KM = 1;
    s.UNom = 57.7;
    s.PerU = 100;
    s.Freq = 50;
    s.PhaseMask = 0x80;
    s.TimeS = 5;
    s.MeterConst = 5;
    s.Dop = 1;
    s.DopMin = -1;
    return s;
}

} // namespace

class TstLinkStandsim : public QObject
{
    Q_OBJECT
  private Q_SLOTS:
    void statusSequenceErrorSilenceAndLostLine();
};

void TstLinkStandsim::statusSequenceErrorSilenceAndLostLine()
{
    Installation stand;
    Link l(stand.pty);
    QVERIFY(l.port.Connected());

    // The status request enables the run modes.
    l.link.SendCommand(">");
    QTRY_COMPARE_WITH_TIMEOUT(l.host.runModesEnabled, 1, 5000);
    QVERIFY(l.host.modeCaption.startsWith(QString::fromUtf16(u"Режим: Активный")));

    // A full setup with the error tail runs until the stand measures.
    TLastSent last;
    last.LastINom = last.LastUNom = last.LastFreq = -1;
    last.LastKM = last.LastLC = -2;
    l.host.runActive = true;
    l.link.run().Mode = 1;
    l.link.run().SeatUsed = {false, true, true, true};
    l.host.errorMode = true;
    const TSequence seq = StartError(errorPoint(), last, false);
    l.link.setMeasureState(0);
    for (const TTrans &t : seq.Trans)
        l.link.AddTrans(t);
    QTRY_COMPARE_WITH_TIMEOUT(int(l.link.MeasureState()), 2, 20000);
    QTRY_VERIFY_WITH_TIMEOUT(l.host.calls.contains("EnableNavigation"), 5000);

    // An error on seat 2 reaches the error handling.
    stand.control("err 12 2");
    QTRY_COMPARE_WITH_TIMEOUT(l.host.grid.value({1, 1}), QString("Err12"), 5000);
    QCOMPARE(l.host.errorText, linktext::ErrorText(12));

    // Silence while a keyword is awaited: one message per watchdog expiry.
    // (A loaded machine may already have seen slow answers at this scale, so
    // count from here.)
    stand.control("silence 300000"); // 3 s here: long enough for a slow machine
    QTest::qWait(30);                // let it take effect before the command goes out
    l.link.ClearTrans();
    l.link.setWaitingReply(false);
    l.link.TDog().stop();
    const int earlier = l.messagesWith(linktext::kNoAnswer);
    l.link.AddTrans("U", "U");
    QTRY_COMPARE_WITH_TIMEOUT(l.messagesWith(linktext::kNoAnswer), earlier + 1, 5000);
    // That the watchdog then stays quiet and nothing is resent is stepped
    // through on a virtual clock (tst_standlink), not waited for here.

    // The line goes away under the program: it keeps running and reporting.
    stand.control("close");
    QTRY_VERIFY_WITH_TIMEOUT(l.port.isLineLost(), 5000);
    const int before = l.messagesWith(linktext::kNoAnswer);
    l.link.ClearTrans(); // the operator's stop, then another command
    l.link.setWaitingReply(false);
    l.link.AddTrans(">", "go"); // writes fail without effect
    l.link.AddTrans("U", "U");
    QTRY_COMPARE_WITH_TIMEOUT(l.messagesWith(linktext::kNoAnswer), before + 1, 5000);
}

QTEST_GUILESS_MAIN(TstLinkStandsim)
#include "tst_link_standsim.moc"
