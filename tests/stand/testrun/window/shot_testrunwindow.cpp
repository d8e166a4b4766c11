// SPDX-License-Identifier: GPL-3.0-or-later
// Pictures of the test run window for a look at its layout: the manual
// panel, a verification with its points, the point table and the graph page
// after a few measurements. Writes PNG files into the folder given (default
// the current one). Run it on a screen or under xvfb-run.

#include "clock.h"
#include "database.h"
#include "fakeport.h"
#include "fakerunenvironment.h"
#include "runenvironment.h"
#include "settingsstore.h"
#include "standhost.h"
#include "standlink.h"
#include "standreactions.h"
#include "tdm.h"
#include "testdatabase.h"
#include "testruncontroller.h"
#include "testrunwindow.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QRadioButton>
#include <QStackedWidget>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>

using namespace ostrev;

namespace
{

void save(QWidget &w, const QString &folder, const QString &name)
{
    QTest::qWait(50); // let the layout and the chart settle before grabbing
    const QString file = QDir(folder).filePath(name);
    w.grab().save(file);
    qInfo("%s", qPrintable(file));
}

} // namespace

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    const QString folder = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QDir::currentPath();

    test::ScratchDatabase scratch;
    auto db = scratch.createOpen(true);
    QTemporaryDir dir;
    SettingsStore registry(dir.filePath("registry.ini"));
    TDM dm(*db);
    dm.DataModuleCreate(nullptr);
    VirtualClock clock;
    test::FakePort port(&clock);
    test::FakeRunEnvironment env;
    env.seats = {false, true, true, true};
    env.tip = 2;
    env.warmupTime = QStringLiteral("300");
    StandHost host(env, dm);
    StandLink link(clock, port, host);
    StandReactions reactions(link, host);
    TestRunController ctrl(dm, link, env, clock);
    host.attach(ctrl);
    TFTest window(dm, ctrl, host, env, registry);
    window.resize(1180, 780);

    // Manual mode, error measurement of three seats under way.
    link.run().Mode = 3;
    dm.ensureHandRow();
    dm.setHandValue("PVoltage", 57.7);
    dm.setHandValue("PTok", 5.0);
    dm.setHandValue("PKM", 0.5);
    dm.setHandValue("PLC", 1);
    dm.setHandValue("PAngle", 60);
    window.SetupManual();
    window.show();
    window.RBMeasureCH->click();
    host.setModeCaption(QString::fromUtf16(u"Режим: Активный - 3х. проводный  "));
    window.CBChan1->click();
    window.CBChan2->click();
    window.CBChan3->click();
    window.CBDopusk->click();
    window.AGo->trigger();
    link.ClearTrans();
    link.setMeasureState(2);
    const double values[][3] = {{0.12, -0.31, 0.45}, {0.18, -0.27, 0.61}, {0.09, -0.35, 1.12},
                                {0.15, -0.22, 0.52}, {0.11, -0.30, 0.48}, {0.21, -0.26, 0.57},
                                {0.14, -0.33, 0.66}};
    for (const auto &row : values)
        for (int s = 0; s < 3; ++s)
            host.HandleSeatValue(QStringLiteral("C%1 %2").arg(s + 1).arg(row[s]));
    ctrl.enableGo();
    save(window, folder, "tftest-manual.png");
    window.BView->trigger();
    save(window, folder, "tftest-lists.png");
    window.PCResult->setCurrentIndex(1);
    save(window, folder, "tftest-chart.png");
    window.AExit->trigger();

    // Verification of a demo program.
    link.run().Mode = 2;
    ctrl.CollapseResultGrid();
    window.SetupVerification();
    window.show();
    window.AGo->trigger();
    link.ClearTrans();
    link.setMeasureState(2);
    for (int s = 1; s <= 3; ++s)
        host.HandleSeatValue(QStringLiteral("C%1 %2").arg(s).arg(0.1 * s - 0.15));
    ctrl.ElapsedSec = 75;
    Q_EMIT ctrl.changed();
    save(window, folder, "tftest-verification.png");
    window.BView->trigger();
    save(window, folder, "tftest-points.png");
    window.BView->trigger();

    // Regulation shows the point navigation.
    window.AExit->trigger();
    link.run().Mode = 1;
    ctrl.CollapseResultGrid();
    window.SetupRegulation();
    window.show();
    save(window, folder, "tftest-regulation.png");
    window.AExit->trigger();
    return 0;
}
