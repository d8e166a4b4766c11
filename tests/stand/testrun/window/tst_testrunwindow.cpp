// SPDX-License-Identifier: GPL-3.0-or-later
// The test run window offscreen on a scratch archive, a fake port and a
// virtual clock: the manual panel and its couplings as the operator uses
// them, the window following the controller, the result lists and the
// chart of a manual error measurement, and what showing and closing keep.

#include "clock.h"
#include "conversions.h"
#include "database.h"
#include "dialogs.h"
#include "fakeport.h"
#include "fakerunenvironment.h"
#include "numberedit.h"
#include "resultchart.h"
#include "runenvironment.h"
#include "settingsstore.h"
#include "standhost.h"
#include "standlink.h"
#include "standreactions.h"
#include "standreplies.h"
#include "stringgrid.h"
#include "stringgridview.h"
#include "tdm.h"
#include "testdatabase.h"
#include "testruncontroller.h"
#include "testrunwindow.h"

#include <QAction>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QHash>
#include <QLabel>
#include <QLineSeries>
#include <QPlainTextEdit>
#include <QRadioButton>
#include <QSignalSpy>
#include <QSqlQuery>
#include <QStackedWidget>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>

using namespace ostrev;
using namespace ostrev::test;

namespace
{

// Builds a QString from a UTF-16 literal so the Cyrillic captions compare directly.
QString u16(const char16_t *s)
{
    return QString::fromUtf16(s);
}

// The bytes the stand sends for a text in its display code.
// Everything a test run window lives with, made afresh for each test.
struct Rig {
    // scratch is declared before db so it exists when createOpen runs in db's initializer.
    // Likewise clock precedes port, which takes its address.
    ScratchDatabase scratch;
    std::unique_ptr<Database> db = scratch.createOpen();
    QTemporaryDir dir;
    // The objects holding references to others are made in the constructor body, in dependency
    // order. The data module is built on the database, the host on env and dm, the link on clock,
    // port and host, the reactions on link and host, and the controller on dm, link, env and
    // clock.
    std::unique_ptr<SettingsStore> registry;
    std::unique_ptr<TDM> dm;
    VirtualClock clock;
    FakePort port{&clock};
    FakeRunEnvironment env;
    std::unique_ptr<StandHost> host;
    std::unique_ptr<StandLink> link;
    std::unique_ptr<StandReactions> reactions;
    std::unique_ptr<TestRunController> ctrl;
    std::unique_ptr<TFTest> window;

    // env.tip picks among these rows by position. The tests set 0 for "A" with PImax 10 and 1 for
    // "B" with PImax 5. Both rows exist before the data module is made.
    Rig()
    {
        // Meter types by name: "A" with PImax 10, "B" with PImax 5.
        db->insert("TTip", {{"PTip", "A"},
                            {"PIdentificator", "a"},
                            {"PUnom", 230.0},
                            {"PInom", 5.0},
                            {"PImax", 10.0},
                            {"PReductRate", 1000.0},
                            {"PIdentReductRate", 1}});
        db->insert("TTip", {{"PTip", "B"},
                            {"PIdentificator", "b"},
                            {"PUnom", 57.7},
                            {"PInom", 1.0},
                            {"PImax", 5.0},
                            {"PReductRate", 1000.0},
                            {"PIdentReductRate", 1}});
        registry = std::make_unique<SettingsStore>(dir.filePath("registry.ini"));
        dm = std::make_unique<TDM>(*db);
        // A data module that fails to open throws out of init, so the test stops before any of its
        // steps.
        if (!dm->DataModuleCreate(nullptr))
            throw std::runtime_error("data module");
        host = std::make_unique<StandHost>(env, *dm);
        link = std::make_unique<StandLink>(clock, port, *host);
        reactions = std::make_unique<StandReactions>(*link, *host);
        ctrl = std::make_unique<TestRunController>(*dm, *link, env, clock);
        // The host needs the controller before the window is built. The window comes last since it
        // takes all of them.
        host->attach(*ctrl);
        makeWindow();
    }
    // The body runs before any member is destroyed. It removes the window first, then the
    // controller, the reactions and the link, so each goes before the objects it holds references
    // to.
    ~Rig()
    {
        window.reset();
        ctrl.reset();
        reactions.reset();
        link.reset();
    }
    void makeWindow()
    {
        // Resetting first destroys the old window before the new one is built, so two windows
        // never share the controller and registry. closingKeepsTheChoices uses this to check that
        // a new window reads the stored chart choice.
        window.reset();
        window = std::make_unique<TFTest>(*dm, *ctrl, *host, env, *registry);
    }

    // The main window's part of opening a run mode, then the window shown.
    void open(int mode)
    {
        // Mode 3 is manual, 1 is regulation, and anything else is verification. Only manual mode
        // needs the hand row made before its setup.
        link->run().Mode = mode;
        ctrl->CollapseResultGrid();
        if (mode == 3) {
            dm->ensureHandRow();
            window->SetupManual();
        } else if (mode == 1) {
            window->SetupRegulation();
        } else {
            window->SetupVerification();
        }
        window->show();
        // The tests send key clicks and move focus. Both need the window exposed and active, so
        // open waits for each.
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
        window->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(window.get()));
    }

    // hand reads the value the data module holds now. stored reads the first THand row through
    // SQL, giving an empty QVariant when there is no row. This shows whether a value reached the
    // database.
    QVariant hand(const char *field) const { return dm->handValue(field); }
    QVariant stored(const char *field) const
    {
        QSqlQuery q = db->exec(QStringLiteral("SELECT \"%1\" FROM \"THand\"").arg(field));
        return q.next() ? q.value(0) : QVariant();
    }
};

// Types into an edit as the operator does: focus, replace, then leave it
// with Tab when asked.
void typeInto(NumberEdit *edit, const QString &text, bool leave = false)
{
    // QTRY_VERIFY waits until focus has arrived. selectAll and Backspace clear the old text.
    // keyClicks sends one key per character, so handlers that react while typing run at each step.
    // Tab triggers the leaving logic.
    edit->setFocus();
    QTRY_VERIFY(edit->hasFocus());
    edit->selectAll();
    QTest::keyClick(edit, Qt::Key_Backspace);
    QTest::keyClicks(edit, text);
    if (leave)
        QTest::keyClick(edit, Qt::Key_Tab);
}

QColor baseOf(const QWidget *w)
{
    // The current warning colour of an edit is read from its palette's Base role.
    return w->palette().color(QPalette::Base);
}

} // namespace

class TstTFTest : public QObject
{
    Q_OBJECT
  private Q_SLOTS:
    void init();
    void cleanup();

    void showingPreparesTheManualRow();
    void typedPowerFactorSetsTheAngle_data();
    void typedPowerFactorSetsTheAngle();
    void choosingTheLoadCharacterTurnsTheAngle();
    void typedAngleSetsThePowerFactor_data();
    void typedAngleSetsThePowerFactor();
    void currentEditsWarn_data();
    void currentEditsWarn();
    void leavingAnEditNormalizesAndSaves_data();
    void leavingAnEditNormalizesAndSaves();
    void mainsSyncLocksTheFrequency();
    void syncBoxOfTheAutomaticModes();
    void telemetryOutputLimitsTheTime();
    void telemetryOutputRefusedInVerification();
    void fictiveInputFollowsTheCurrentPhases();
    void actionsAndLocksFollowTheController();
    void pressingStartWithoutChangeKeepsMeasuring();
    void manualErrorMeasurementFillsListsAndChart();
    void chartShowsTheChosenLines();
    void resultGridColumnsFollowItsWidth();
    void pointTableIsSizedByTheWindow();
    void viewButtonChoosesThePage_data();
    void viewButtonChoosesThePage();
    void protocolMemoShowsTheExchange();
    void closingKeepsTheChoices();

  private:
    // A fresh Rig per test, made in init and dropped in cleanup, so no data, registry or window
    // state passes from one test to the next.
    std::unique_ptr<Rig> m_rig;
    RecordingDialogs m_dialogs;
};

void TstTFTest::init()
{
    // The recording dialogs are installed before the rig is built, so anything shown while
    // building it is recorded. cleanup drops the rig before uninstalling them.
    Dialogs::install(&m_dialogs);
    m_rig = std::make_unique<Rig>();
}

void TstTFTest::cleanup()
{
    m_rig.reset();
    Dialogs::install(nullptr);
}

void TstTFTest::showingPreparesTheManualRow()
{
    Rig &r = *m_rig;
    QVERIFY(!r.dm->hasHandRow());
    // The work mode is written before SetupManual. The test expects 4 to select RBEnergy and its
    // panel.
    r.registry->writeInteger(keys::kConfMeasure, "Regim", 4);
    r.link->run().Mode = 3;
    r.window->SetupManual();
    r.window->show();
    QVERIFY(r.dm->hasHandRow());
    TFTest &w = *r.window;
    QCOMPARE(w.windowTitle(), u16(u"Ручной режим"));
    // Defaults show with the decimals of their kind: voltage 1, current 3, power factor 2.
    QCOMPARE(w.DBVoltage->text(), QString("55.0"));
    QCOMPARE(w.DBTok->text(), QString("1.000"));
    QCOMPARE(w.DBkm->text(), QString("1.00"));
    QCOMPARE(w.DBLC->currentText(), QString("*"));
    QCOMPARE(w.DBkEnergy->text(), QString("0.1"));
    QVERIFY(w.DBCheckBoxEh[1]->isChecked());
    // The stored work mode is taken and its panel shown.
    QVERIFY(w.RBEnergy->isChecked());
    QVERIFY(w.PHEnergy->isVisible());
    QVERIFY(!w.PHMistakeCH->isVisible());
    QVERIFY(w.PHand->isVisible());
    QVERIFY(!w.PMistake->isVisible());
    QVERIFY(!w.PNavigator->isVisible());
    QCOMPARE(w.Lmode->text(), u16(u"  Нет связи с установкой  "));
}

// Typing without leaving the edit is enough to move the character and the angle. 0.5 turns "*"
// into L at 60; -0.5 keeps L at 240 or C at 120; 1 and -1 give "*" at 0 and 180.
void TstTFTest::typedPowerFactorSetsTheAngle_data()
{
    QTest::addColumn<int>("lcBefore");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("lc");
    QTest::addColumn<QString>("angle");
    QTest::newRow("0.5 with *") << 0 << "0.5"
                                << "L"
                                << "60";
    QTest::newRow("-0.5 with L") << 1 << "-0.5"
                                 << "L"
                                 << "240";
    QTest::newRow("-0.5 with C") << 2 << "-0.5"
                                 << "C"
                                 << "120";
    QTest::newRow("1") << 1 << "1"
                       << "*"
                       << "0";
    QTest::newRow("-1") << 2 << "-1"
                        << "*"
                        << "180";
}

void TstTFTest::typedPowerFactorSetsTheAngle()
{
    QFETCH(int, lcBefore);
    QFETCH(QString, typed);
    Rig &r = *m_rig;
    r.open(3);
    TFTest &w = *r.window;
    // PLC is set in the data module and changed is emitted so the window reloads its combo. The
    // next comparison confirms this before typing starts.
    r.dm->setHandValue("PLC", lcBefore);
    Q_EMIT r.ctrl->changed();
    QCOMPARE(w.DBLC->currentIndex(), lcBefore);
    typeInto(w.DBkm, typed);
    QTEST(w.DBLC->currentText(), "lc");
    QTEST(w.DBAngle->text(), "angle");
    // The angle also reaches the hand row, with the same text as the edit.
    QTEST(r.hand("PAngle").toString(), "angle");
}

void TstTFTest::choosingTheLoadCharacterTurnsTheAngle()
{
    Rig &r = *m_rig;
    r.open(3);
    TFTest &w = *r.window;
    typeInto(w.DBkm, "0.5", true);
    QCOMPARE(w.DBAngle->text(), QString("60"));
    w.DBLC->setFocus();
    QTRY_VERIFY(w.DBLC->hasFocus());
    // Down moves index 1 (L) to 2 (C). The angle mirrors from 60 to 360 - 60 = 300, and PLC 2 is
    // stored.
    QTest::keyClick(w.DBLC, Qt::Key_Down); // "L" to "C"
    QCOMPARE(w.DBLC->currentText(), QString("C"));
    QCOMPARE(w.DBAngle->text(), QString("300"));
    QCOMPARE(r.hand("PLC").toInt(), 2);
    // A change made by the program feeds nothing back.
    r.dm->setHandValue("PKM", 0.8);
    Q_EMIT r.ctrl->changed();
    QCOMPARE(w.DBkm->text(), QString("0.80"));
    QCOMPARE(w.DBAngle->text(), QString("300"));
}

void TstTFTest::typedAngleSetsThePowerFactor_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("km");
    QTest::addColumn<QString>("lc");
    // 90 and 270 give factor 0 with L and with C. 180 gives -1 with "*", and 240 gives -0.5 with
    // L. 360 is out of range, so the 0.5 and C from the setup stay.
    QTest::newRow("90 still L") << "90"
                                << "0.00"
                                << "L";
    QTest::newRow("270 already C") << "270"
                                   << "0.00"
                                   << "C";
    QTest::newRow("180") << "180"
                         << "-1.00"
                         << "*";
    QTest::newRow("240") << "240"
                         << "-0.50"
                         << "L";
    QTest::newRow("360 changes nothing") << "360"
                                         << "0.50"
                                         << "C";
}

void TstTFTest::typedAngleSetsThePowerFactor()
{
    QFETCH(QString, typed);
    Rig &r = *m_rig;
    r.open(3);
    TFTest &w = *r.window;
    r.dm->setHandValue("PLC", 2);
    Q_EMIT r.ctrl->changed();
    typeInto(w.DBkm, "0.5", true); // 300 degrees, "C"
    QCOMPARE(w.DBAngle->text(), QString("300"));
    // Pasted whole: typed key by key, "3" and "36" would be angles too.
    w.DBAngle->setFocus();
    QTRY_VERIFY(w.DBAngle->hasFocus());
    w.DBAngle->selectAll();
    // insert puts the whole text in at once, and Tab then leaves the edit.
    w.DBAngle->insert(typed);
    QTest::keyClick(w.DBAngle, Qt::Key_Tab);
    QTEST(w.DBkm->text(), "km");
    QTEST(w.DBLC->currentText(), "lc");
}

// Tip 0 is meter "A" with PImax 10 and tip 1 is "B" with PImax 5. 5 × 250 % = 12.5 A is red. 5 ×
// 150 % = 7.5 A is white against 10 but pink against 5. 5 × 220 % = 11 A is red.
void TstTFTest::currentEditsWarn_data()
{
    QTest::addColumn<int>("tip");
    QTest::addColumn<QString>("nominal");
    QTest::addColumn<QString>("percent");
    QTest::addColumn<QColor>("colour");
    const QColor red(Qt::red), pink(255, 215, 215), white(Qt::white);
    QTest::newRow("5 A at 250 %") << 0 << "5"
                                  << "250" << red;
    QTest::newRow("7.5 A, PImax 10") << 0 << "5"
                                     << "150" << white;
    QTest::newRow("11 A, PImax 10") << 0 << "5"
                                    << "220" << red;
    QTest::newRow("7.5 A, PImax 5") << 1 << "5"
                                    << "150" << pink;
}

void TstTFTest::currentEditsWarn()
{
    QFETCH(int, tip);
    QFETCH(QString, nominal);
    QFETCH(QString, percent);
    QFETCH(QColor, colour);
    Rig &r = *m_rig;
    r.env.tip = tip;
    r.open(3);
    TFTest &w = *r.window;
    typeInto(w.DBTok, nominal);
    typeInto(w.DBPerTok, percent);
    // Both current edits must carry the same colour.
    QCOMPARE(baseOf(w.DBTok), colour);
    QCOMPARE(baseOf(w.DBPerTok), colour);
}

void TstTFTest::leavingAnEditNormalizesAndSaves_data()
{
    QTest::addColumn<QString>("edit");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("shown");
    QTest::addColumn<QString>("field");
    QTest::addColumn<double>("value");
    // An empty Км is stored as 0. Voltage 300 is cut to 240. An empty frequency goes to its
    // minimum of 47.5. A time of 12 is kept as typed.
    QTest::newRow("empty Км stores 0") << "DBkm"
                                       << ""
                                       << "0.00"
                                       << "PKM" << 0.0;
    QTest::newRow("voltage above 240") << "DBVoltage"
                                       << "300"
                                       << "240.0"
                                       << "PVoltage" << 240.0;
    QTest::newRow("empty frequency at its minimum") << "DBFreg"
                                                    << ""
                                                    << "47.5"
                                                    << "PFreq" << 47.5;
    QTest::newRow("time") << "DBTimeS"
                          << "12"
                          << "12"
                          << "PTimeS" << 12.0;
}

void TstTFTest::leavingAnEditNormalizesAndSaves()
{
    QFETCH(QString, edit);
    QFETCH(QString, typed);
    QFETCH(QString, field);
    Rig &r = *m_rig;
    r.open(3);
    // The edit is found by object name, so each edit's name must match the string in the rows.
    auto *e = r.window->findChild<NumberEdit *>(edit);
    QVERIFY(e);
    if (!e->isVisible()) // the time belongs to the error measurement
        r.window->RBMeasureCH->click();
    typeInto(e, typed, true);
    // Tab must actually move focus away, or the leaving logic checked below would not have run.
    QVERIFY(!e->hasFocus());
    QTEST(e->text(), "shown");
    QTEST(r.hand(qPrintable(field)).toDouble(), "value");
    // After leaving, the hand row is no longer being edited, and THand holds the same value as the
    // data module.
    QVERIFY(!r.dm->handIsEdited());
    QTEST(r.stored(qPrintable(field)).toDouble(), "value");
}

void TstTFTest::mainsSyncLocksTheFrequency()
{
    Rig &r = *m_rig;
    r.open(3);
    TFTest &w = *r.window;
    // 55 is typed and left first, so the test shows the mains lock overriding a typed frequency.
    typeInto(w.DBFreg, "55", true);
    w.DBFregOut->click();
    QCOMPARE(w.DBFreg->text(), QString("50.0"));
    QVERIFY(!w.DBFreg->isEnabled());
    QCOMPARE(r.hand("PFreq").toDouble(), 50.0);
    QVERIFY(r.hand("PFregIn").toBool());
    // Releasing the lock re-enables the edit but keeps 50.0; the typed 55 does not come back.
    w.DBFregOut->click();
    QVERIFY(w.DBFreg->isEnabled());
    QCOMPARE(w.DBFreg->text(), QString("50.0"));
}

void TstTFTest::syncBoxOfTheAutomaticModes()
{
    Rig &r = *m_rig;
    r.open(1);
    TFTest &w = *r.window;
    // In regulation the frequency column is visible until the sync box is ticked, which hides it.
    const int frequency = 11; // "Частота, Гц"
    QVERIFY(!w.DBGrid->isColumnHidden(frequency));
    QVERIFY(w.DBGrid->isColumnHidden(15)); // "Кол. Изм." only in verification
    w.DBFregOutA->click();
    QVERIFY(r.hand("PFregIn").toBool());
    QVERIFY(w.DBGrid->isColumnHidden(frequency));
    w.DBFregOutA->click();
    QVERIFY(!w.DBGrid->isColumnHidden(frequency));
    // A running point locks the box outside manual mode.
    w.AGo->trigger();
    QVERIFY(w.AStop->isEnabled());
    QVERIFY(!w.DBFregOutA->isEnabled());
    QVERIFY(!w.PHKalib->isEnabled());
}

void TstTFTest::telemetryOutputLimitsTheTime()
{
    Rig &r = *m_rig;
    r.open(3);
    TFTest &w = *r.window;
    w.RBMeasureCH->click();
    QVERIFY(w.PHMistakeCH->isVisible());
    QVERIFY(w.GBMeasure->isVisible());
    // With output 0, 1500 is accepted. Choosing output 1 cuts the time to 1000 and lowers the
    // maximum to 1000, so 1200 typed afterwards is cut too. Going back to output 0 restores the
    // 1800 maximum. None of this raises a message.
    typeInto(w.DBTimeS, "1500", true);
    QCOMPARE(r.hand("PTimeS").toInt(), 1500);
    w.RGOutTelem->button(1)->click();
    QCOMPARE(r.ctrl->RGOutTelem, 1);
    QCOMPARE(w.DBTimeS->text(), QString("1000"));
    QCOMPARE(w.DBTimeS->maximum(), 1000.0);
    typeInto(w.DBTimeS, "1200", true);
    QCOMPARE(w.DBTimeS->text(), QString("1000"));
    w.RGOutTelem->button(0)->click();
    QCOMPARE(w.DBTimeS->maximum(), 1800.0);
    QVERIFY(r.env.messages.isEmpty());
}

void TstTFTest::telemetryOutputRefusedInVerification()
{
    Rig &r = *m_rig;
    r.open(2);
    TFTest &w = *r.window;
    QVERIFY(w.RBMeasureCH->isChecked());
    QVERIFY(!w.RBPower->isEnabled());
    QVERIFY(!w.GBMeasure->isVisible());
    // In verification, output 1 is refused with a message, and both the window and the controller
    // go back to output 0.
    w.RGOutTelem->button(1)->click();
    QCOMPARE(r.env.messages, QStringList{u16(u"Ручной режим поверки счетчика не доступен")});
    QVERIFY(w.RGOutTelem->button(0)->isChecked());
    QCOMPARE(r.ctrl->RGOutTelem, 0);
}

void TstTFTest::fictiveInputFollowsTheCurrentPhases()
{
    Rig &r = *m_rig;
    r.open(3);
    TFTest &w = *r.window;
    // PFictive is set straight in the data module; the checkbox is expected to follow it.
    r.dm->setHandValue("PFictive", true);
    QTest::mouseClick(w.DBPhaseTokC, Qt::LeftButton); // Ia on, Ic off
    QVERIFY(!r.hand("PPhaseIC").toBool());
    QVERIFY(w.DBFictive->isEnabled());
    QVERIFY(w.DBFictive->isChecked());
    // With no current phase left, the fictive input is disabled and unchecked, and PFictive is
    // cleared in the hand row.
    QTest::mouseClick(w.DBPhaseTokA, Qt::LeftButton); // both off
    QVERIFY(!w.DBFictive->isEnabled());
    QVERIFY(!w.DBFictive->isChecked());
    QVERIFY(!r.hand("PFictive").toBool());
}

void TstTFTest::actionsAndLocksFollowTheController()
{
    Rig &r = *m_rig;
    r.open(3);
    TFTest &w = *r.window;
    w.RBPower->click();
    QVERIFY(w.AGo->isEnabled());
    QVERIFY(!w.AStop->isEnabled());
    QVERIFY(!w.AReport->isVisible());
    // A start locks the mode choice and the output panel, and queues commands for the stand.
    w.AGo->trigger();
    QVERIFY(!w.AGo->isEnabled());
    QVERIFY(w.AStop->isEnabled());
    QVERIFY(!w.GBRegim->isEnabled());
    QVERIFY(!w.PRGOut->isEnabled());
    QVERIFY(w.PHKalib->isEnabled()); // manual mode leaves the calibrator panel alone
    QVERIFY(!r.link->Queue().isEmpty());
    // The value grid holds one large value in manual power measurement.
    QCOMPARE(r.ctrl->GridTest.rows(), 1);
    QCOMPARE(w.GridTest->rowHeight(0), 92);
    w.AStop->trigger();
    QVERIFY(w.AGo->isEnabled());
    QVERIFY(w.GBRegim->isEnabled());
    // Stopping empties the value grid and unlocks the mode choice.
    QCOMPARE(r.ctrl->GridTest.rows(), 0);
}

void TstTFTest::pressingStartWithoutChangeKeepsMeasuring()
{
    Rig &r = *m_rig;
    r.open(3);
    TFTest &w = *r.window;
    w.RBMeasureCH->click();
    w.AGo->trigger();
    QVERIFY(w.AStop->isEnabled());
    // The stand confirmed the error measurement.
    r.link->setMeasureState(2);
    r.ctrl->enableGo();
    QVERIFY(w.AGo->isEnabled());
    // A pending "?" entry sits in the queue. Pressing start again with nothing changed and state 2
    // must empty the queue instead of resending the setup. The state stays 2 and stop stays
    // enabled.
    r.link->AddTrans("?", "go"); // something still waiting in the queue
    w.AGo->trigger();
    QVERIFY(r.link->Queue().isEmpty());
    QCOMPARE(int(r.link->MeasureState()), 2);
    QVERIFY(w.AStop->isEnabled());
}

void TstTFTest::manualErrorMeasurementFillsListsAndChart()
{
    Rig &r = *m_rig;
    r.env.seats = {false, true, true, false};
    r.open(3);
    TFTest &w = *r.window;
    w.RBMeasureCH->click();
    w.CBChan1->click();
    w.CBChan2->click();
    w.AGo->trigger();
    QCOMPARE(r.ctrl->GridTest.rows(), 2); // a column per seat
    // The setup went out and the stand confirmed "CE".
    r.link->ClearTrans();
    r.link->setMeasureState(2);
    // Each reply is injected, and advance(0) lets the clock run whatever is due, so each is
    // handled before the next arrives.
    for (const char *text : {"C1 0.5", "C2 -0.3", "C1 1.5"}) {
        r.port.inject(reply(8, QString::fromLatin1(text)));
        r.clock.advance(0);
    }
    QAbstractItemModel *list1 = w.DBGridEh[0]->model();
    // Seat 1 received 0.5 and 1.5. Its row 1 holds result 1.5, mean (0.5 + 1.5) / 2 = 1 and SKO
    // 0.5, which equals sqrt(((0.5 - 1)² + (1.5 - 1)²) / 2). Seat 2 has one row and seat 3 none.
    QCOMPARE(list1->rowCount(), 2);
    QCOMPARE(list1->index(1, 1).data().toString(), QString("1.5"));
    QCOMPARE(list1->index(1, 2).data().toString(), QString("1"));
    QCOMPARE(list1->index(1, 3).data().toString(), QString("0.5"));
    QCOMPARE(w.DBGridEh[1]->model()->rowCount(), 1);
    QCOMPARE(w.DBGridEh[2]->model()->rowCount(), 0);
    // 1.5 is beyond the default limit of 1 %: pink while the error is measured.
    const QColor pink(255, 215, 215);
    QCOMPARE(list1->index(1, 1).data(Qt::BackgroundRole).value<QColor>(), pink);
    QCOMPARE(list1->index(0, 1).data(Qt::BackgroundRole).value<QColor>(), QColor(Qt::white));
    // The value grid shows the latest result of seat 1.
    QCOMPARE(r.ctrl->GridTest.text(0, 1), QString("1.5"));
    QCOMPARE(r.ctrl->GridTest.colour(0, 1), quint32(0xD7D7FF));

    auto points = [&](int series) { return w.Chart1->series(series)->points(); };
    // Series follow 3 × seat + data + 1: 1 is seat 1's results, 2 its means, 3 its deviations, 4
    // seat 2's results, 7 seat 3's results. Limit series 10 gains a point for every received
    // value, at that seat's measurement number: 1, 1, 2. Series 11 ends at (2, -1).
    QCOMPARE(points(1), (QList<QPointF>{{1, 0.5}, {2, 1.5}}));
    QCOMPARE(points(2), (QList<QPointF>{{1, 0.5}, {2, 1.0}}));
    QCOMPARE(points(3), (QList<QPointF>{{1, 0.0}, {2, 0.5}}));
    QCOMPARE(points(4), (QList<QPointF>{{1, -0.3}}));
    QCOMPARE(points(7).size(), 0);
    QCOMPARE(points(10), (QList<QPointF>{{1, 1.0}, {1, 1.0}, {2, 1.0}}));
    QCOMPARE(points(11).last(), QPointF(2, -1.0));
    QCOMPARE(w.Chart1->series(4)->color(), QColor(Qt::blue));

    // Stopping ends the verdict colours; a new start empties lists and chart.
    w.AStop->trigger();
    // After stop the result cell has no background. After a new start the list and series 1 are
    // empty.
    QVERIFY(!list1->index(1, 1).data(Qt::BackgroundRole).isValid());
    w.AGo->trigger();
    QCOMPARE(list1->rowCount(), 0);
    QCOMPARE(points(1).size(), 0);
}

void TstTFTest::chartShowsTheChosenLines()
{
    Rig &r = *m_rig;
    r.open(3);
    TFTest &w = *r.window;
    auto visible = [&w] {
        QList<int> v;
        for (int i = 1; i <= kChartSeries; ++i)
            if (w.Chart1->series(i)->isVisible())
                v << i;
        return v;
    };
    // A fresh registry holds no stored choice, so no line is shown.
    QCOMPARE(visible(), QList<int>{}); // nothing chosen yet
    w.CBChan2->click();
    w.RGChartMode->button(1)->click(); // "Среднее"
    QCOMPARE(visible(), QList<int>{5});
    w.CBDopusk->click();
    QCOMPARE(visible(), (QList<int>{5, 10, 11}));
    w.CBChan1->click();
    // Seat 1's mean is series 2. Unticking the limits removes 10 and 11.
    QCOMPARE(visible(), (QList<int>{2, 5, 10, 11}));
    w.CBDopusk->click();
    QCOMPARE(visible(), (QList<int>{2, 5}));
}

void TstTFTest::resultGridColumnsFollowItsWidth()
{
    Rig &r = *m_rig;
    // Width 617 gives (617 - 5) / 3 = 204 for each seat column.
    r.window->presenter().setResultGridWidth(617);
    r.ctrl->LayoutSeatGrid();
    for (int c = 0; c < 3; ++c)
        QCOMPARE(r.ctrl->GridTest.columnWidth(c), 204);
    QCOMPARE(r.ctrl->GridTest.text(2, 0), u16(u"Сч №3"));
    r.ctrl->LayoutValueGrid();
    QCOMPARE(r.ctrl->GridTest.columnWidth(1), 204);

    // The window tells its presenter the width its grid has.
    r.open(3);
    TFTest &w = *r.window;
    w.resize(900, 700);
    QTRY_COMPARE(w.GridTest->width() > 0, true);
    r.ctrl->LayoutSeatGrid();
    // The same formula applied to the grid's real width must appear in both the controller's grid
    // and the view.
    const int expected = qRound((w.GridTest->width() - 5) / 3.0);
    QCOMPARE(r.ctrl->GridTest.columnWidth(0), expected);
    QCOMPARE(w.GridTest->columnWidth(0), expected);
}

void TstTFTest::pointTableIsSizedByTheWindow()
{
    Rig &r = *m_rig;
    r.open(2);
    const StringGrid &table = r.ctrl->GridView;
    // In verification the point table gets a first column of 100, nine columns of 75, and rows
    // from 1 onwards 30 high.
    QCOMPARE(table.columnWidth(0), 100);
    for (int c = 1; c <= 9; ++c)
        QCOMPARE(table.columnWidth(c), 75);
    for (int row = 1; row < table.rows(); ++row)
        QCOMPARE(table.rowHeight(row), 30);
}

void TstTFTest::viewButtonChoosesThePage_data()
{
    QTest::addColumn<int>("mode");
    QTest::addColumn<int>("page");
    // In manual mode the view button opens page 2, the graph page; in the other modes it opens
    // page 1, the point table. A second press returns to page 0.
    QTest::newRow("manual: graph page") << 3 << 2;
    QTest::newRow("regulation: point table") << 1 << 1;
    QTest::newRow("verification: point table") << 2 << 1;
}

void TstTFTest::viewButtonChoosesThePage()
{
    QFETCH(int, mode);
    Rig &r = *m_rig;
    r.open(mode);
    TFTest &w = *r.window;
    QCOMPARE(w.PControl->currentIndex(), 0);
    w.BView->trigger();
    QTEST(w.PControl->currentIndex(), "page");
    w.BView->trigger();
    QCOMPARE(w.PControl->currentIndex(), 0);
}

void TstTFTest::protocolMemoShowsTheExchange()
{
    Rig &r = *m_rig;
    r.open(3);
    TFTest &w = *r.window;
    QVERIFY(!r.host->exchangeLogShown());
    w.AProtocol->trigger();
    QVERIFY(r.host->exchangeLogShown());
    // advance(100) lets the command go out before the reply is injected. "---> " marks an outgoing
    // line in the memo.
    r.link->SendCommand(">");
    r.clock.advance(100);
    r.port.inject(reply(8, "CE"));
    r.clock.advance(0);
    const QString text = w.Memo1->toPlainText();
    QVERIFY2(text.contains("---> "), qPrintable(text));
    QVERIFY2(text.contains("CE"), qPrintable(text));
    w.AProtocol->trigger();
    QVERIFY(!r.host->exchangeLogShown());
}

void TstTFTest::closingKeepsTheChoices()
{
    Rig &r = *m_rig;
    r.open(3);
    TFTest &w = *r.window;
    QSignalSpy closed(&w, &TFTest::closed);
    // Before exit the test chooses calibration with button 1, seat 3, data 2 and limits, opens the
    // second page and starts a run.
    w.RBKalib->click();
    w.RGKalib->button(1)->click();
    w.CBChan3->click();
    w.RGChartMode->button(2)->click();
    w.CBDopusk->click();
    w.BView->trigger();
    w.AGo->trigger();
    QVERIFY(w.AStop->isEnabled());
    w.AExit->trigger();
    QCOMPARE(closed.count(), 1);
    QVERIFY(!w.isVisible());
    QVERIFY(!w.AStop->isEnabled());
    QVERIFY(!w.BView->isChecked());
    QCOMPARE(w.PControl->currentIndex(), 0);
    QCOMPARE(r.link->run().Mode, 0);
    // Closing stops the run, resets Mode to 0 and leaves only ">" queued. Calibration mode is
    // stored as Regim 3.
    QCOMPARE(r.link->Queue().size(), 1); // only ">" is left to send
    QCOMPARE(r.registry->readInteger(keys::kConfMeasure, "Regim", -1), 3);
    QCOMPARE(r.registry->readInteger(keys::kConfMeasure, "Kalib", -1), 1);
    QCOMPARE(r.registry->readBool(keys::kConfGraf, "ch3", false), true);
    QCOMPARE(r.registry->readInteger(keys::kConfGraf, "Data", -1), 2);
    QCOMPARE(r.registry->readBool(keys::kConfGraf, "Dopusk", false), true);

    // A window made later starts from the stored chart choice.
    r.makeWindow();
    QVERIFY(r.window->CBChan3->isChecked());
    QVERIFY(!r.window->CBChan1->isChecked());
    QVERIFY(r.window->RGChartMode->button(2)->isChecked());
    QVERIFY(r.window->Chart1->series(9)->isVisible());
    QVERIFY(r.window->Chart1->series(10)->isVisible());
    QVERIFY(!r.window->Chart1->series(7)->isVisible());
}

QTEST_MAIN(TstTFTest)
#include "tst_testrunwindow.moc"
