// SPDX-License-Identifier: GPL-3.0-or-later
#include "testruncontroller.h"

#include "conversions.h"
#include "database.h"
#include "numbertexts.h"
#include "pointsettings.h"
#include "rounding.h"
#include "runenvironment.h"
#include "settingsstore.h"
#include "standlink.h"
#include "tdm.h"

#include <QSqlQuery>
#include <cmath>

namespace ostrev
{
namespace
{

// Shown when a point's current would pass kMaxCurrent; the second text is used when verification
// goes on to the next point.
const QString kOverCurrent = QString::fromUtf16(u"Превышение допустимого тока 10А");
const QString kOverCurrentNext = QString::fromUtf16(
    u"Превышение допустимого тока 10А. Для перехода к следующей точке нажмите ОК");
const QString kNoManualTelemetry = QString::fromUtf16(u"Ручной режим поверки счетчика не доступен");
// The limit in amperes that currentAmperes() is compared with.
constexpr double kMaxCurrent = 10.0;

} // namespace

// Both timers run on the injected clock; each timeout counts as one second in tickGlobal and
// tickCountdown.
TestRunController::TestRunController(TDM &dm, StandLink &link, RunEnvironment &env, Clock &clock,
                                     QObject *parent)
    : QObject(parent), m_dm(dm), m_link(link), m_env(env), m_globalTime(clock, 1000),
      m_countdown(clock, 1000)
{
    // Nothing was sent yet: the first run sends every setting.
    Last.LastINom = -1;
    Last.LastUNom = -1;
    Last.LastFreq = -1;
    Last.LastKM = -2;
    Last.LastLC = -2;
    connect(&m_globalTime, &ClockTimer::timeout, this, &TestRunController::tickGlobal);
    connect(&m_countdown, &ClockTimer::timeout, this, &TestRunController::tickCountdown);
}

TestRunController::~TestRunController() = default;

QString TestRunController::MinutesSeconds(int seconds)
{
    // Prints minutes and two-digit seconds, so 125 gives "2:05"; minutes are not capped, so 3700
    // gives "61:40".
    return QStringLiteral("%1:%2").arg(seconds / 60).arg(seconds % 60, 2, 10, QLatin1Char('0'));
}

void TestRunController::setAction(bool Actions::*which, bool on)
{
    // Writes through a member pointer so one helper serves every action flag; an unchanged flag
    // sends no notification.
    if (m_actions.*which == on)
        return;
    m_actions.*which = on;
    notify();
}

// ---- preparing ----------------------------------------------------------------

void TestRunController::SetupVerification()
{
    // Points are loaded first so that the result slots follow the refilled buffer: one more slot
    // than it has rows.
    LoadTestPoints();
    m_actions.ASelect = m_actions.APrior = m_actions.ANext = false;
    m_actions.AReport = false;
    ApplyWorkMode();
    Statistics.SizeResults(m_dm.ADOTestBuf.count() + 1);
    BuildPointTable();
    ResetAllResults();
    notify();
}

void TestRunController::SetupRegulation()
{
    m_actions.ASelect = m_actions.APrior = m_actions.ANext = false;
    m_actions.AReport = false;
    LoadTestPoints();
    ApplyWorkMode();
    Statistics.SizeResults(m_dm.ADOTestBuf.count() + 1);
    BuildPointTable();
    ResetAllResults();
    notify();
}

void TestRunController::SetupManual()
{
    m_actions.ASelect = m_actions.APrior = m_actions.ANext = false;
    ApplyWorkMode();
    // Manual mode has no point list, so it gets a single result slot.
    Statistics.SizeResults(1);
    notify();
}

bool TestRunController::workModeEnabled(WorkMode m) const
{
    // Error is always allowed, Kalib needs Mode 1 or 3, and Power and Energy need Mode 3; in Mode
    // 2 only Error remains.
    switch (m) {
    case WorkMode::Error:
        return true;
    case WorkMode::Kalib:
        return Mode() == 1 || Mode() == 3;
    case WorkMode::Power:
    case WorkMode::Energy:
        return Mode() == 3;
    }
    return false;
}

void TestRunController::LoadTestPoints()
{
    MemTable &buf = m_dm.ADOTestBuf;
    // The buffer is rebuilt from scratch, so points loaded earlier are dropped.
    buf.clear();
    const int tipRow = m_env.tipRow();
    const double unom = m_dm.tipValue(tipRow, "PUnom").toDouble();
    const double inom = m_dm.tipValue(tipRow, "PInom").toDouble();
    // A warm-up point is added only in Mode 2 and only when the manual row's PProgon flag is set.
    m_warmupPresent = Mode() == 2 && m_dm.handValue("PProgon").toBool();
    if (m_warmupPresent) {
        // The voltage percentage is rounded half to even to a whole number, so "100.5" becomes
        // 100.
        const int perU = static_cast<int>(roundHalfEven(TextToFloat(m_env.warmupVoltageText())));
        const double perI = static_cast<double>(TextToFloat(m_env.warmupCurrentText()));
        const long double seconds = TextToFloat(m_env.warmupTimeText());
        // The warm-up point is number 0, with every phase on, KM 1, LC 0 and 50 Hz; it measures
        // every 3 s, seconds/3 rounded plus one times, so 60 s gives 21 measurements.
        buf.append({{"PNumPoint", 0},
                    {"PPersentU", perU},
                    {"PPersentI", perI},
                    {"PPhaseUA", true},
                    {"PPhaseUB", true},
                    {"PPhaseUC", true},
                    {"PPhaseIA", true},
                    {"PPhaseIB", true},
                    {"PPhaseIC", true},
                    {"PKM", 1.0},
                    {"PLC", 0},
                    {"PCountMeasure", static_cast<int>(roundHalfEven(seconds / 3)) + 1},
                    {"PTimeS", 3},
                    {"PFrequency", 50},
                    {"PMeasureMax", 1.0},
                    {"PMeasureMin", -1.0},
                    {"PU", unom * perU / 100},
                    {"PI", inom * perI / 100},
                    {"PAngle", 0.0}});
    }
    // The chosen test row's PIndex selects the program's points through the query placeholder.
    const int test = m_dm.testValue(m_env.testRow(), "PIndex").toInt();
    QSqlQuery q = m_dm.db().exec(
        "SELECT \"PPersentU\", \"PPhaseUA\", \"PPhaseUB\", \"PPhaseUC\", \"PPersentI\", "
        "\"PPhaseIA\", \"PPhaseIB\", \"PPhaseIC\", \"PKM\", \"PLC\", \"PFrequency\", \"PTimeS\", "
        "\"PMeasureMax\", \"PMeasureMin\", \"PCountMeasure\" FROM \"TTestPoint\" "
        "WHERE \"PSecIndex\" = ? ORDER BY \"PNumPoint\"",
        {test});
    int number = 0;
    while (q.next()) {
        QVariantMap row;
        int i = 0;
        // Values are read by position, so this list has to keep the column order of the SELECT.
        for (const char *f : {"PPersentU", "PPhaseUA", "PPhaseUB", "PPhaseUC", "PPersentI",
                              "PPhaseIA", "PPhaseIB", "PPhaseIC", "PKM", "PLC", "PFrequency",
                              "PTimeS", "PMeasureMax", "PMeasureMin", "PCountMeasure"})
            row.insert(f, q.value(i++));
        // Phase flags are turned into bools whatever type the column returns.
        for (const char *f :
             {"PPhaseUA", "PPhaseUB", "PPhaseUC", "PPhaseIA", "PPhaseIB", "PPhaseIC"})
            row[f] = row[f].toBool();
        // Points are renumbered from 1 in PNumPoint order, so gaps in the stored numbers
        // disappear.
        row.insert("PNumPoint", ++number);
        // Absolute values come from the type's nominals; for example, Unom 230 at 50 % gives 115.
        row.insert("PU", unom * row["PPersentU"].toDouble() / 100);
        row.insert("PI", inom * row["PPersentI"].toDouble() / 100);
        row.insert("PAngle", PointAngle(row["PKM"].toDouble(), row["PLC"].toInt()));
        buf.append(row);
    }
    // Selects the first row, which is point 0 when a warm-up point was added.
    buf.setCurrentRow(0);
}

// ---- navigation -----------------------------------------------------------------

void TestRunController::EnableNavigation()
{
    const int n = CurrentPoint();
    const int rows = m_dm.ADOTestBuf.count();
    m_actions.ASelect = true;
    m_actions.APrior = n >= 2;
    // With 5 test points and a warm-up there are 6 rows, and Next is allowed up to point 4;
    // without the warm-up there are 5 rows and the limit is the same, so point 5 is always last.
    m_actions.ANext = n <= (m_warmupPresent ? rows - 2 : rows - 1);
    notify();
}

void TestRunController::DisableNavigation()
{
    m_actions.ASelect = m_actions.APrior = m_actions.ANext = false;
    notify();
}

void TestRunController::LockControls()
{
    m_view.controlsLocked = true;
    // Outside Mode 3, locking also turns off the calibration panel.
    if (Mode() != 3)
        m_view.kalibPanelEnabled = false;
    notify();
}

void TestRunController::UnlockControls()
{
    m_view.controlsLocked = false;
    m_view.kalibPanelEnabled = true;
    notify();
}

void TestRunController::setWorkMode(WorkMode mode)
{
    // A mode not allowed in the current run mode is ignored and not remembered as chosen.
    if (!workModeEnabled(mode))
        return;
    m_workMode = mode;
    m_workModeChosen = true;
    ApplyWorkMode();
}

void TestRunController::ApplyWorkMode()
{
    switch (m_workMode) {
    // Power and Energy leave limitColumns as it was.
    case WorkMode::Power:
        m_view.currentMinimum = 1;
        m_view.fictiveBoxes = true;
        break;
    case WorkMode::Error:
        m_view.currentMinimum = 0;
        m_view.fictiveBoxes = true;
        m_view.limitColumns = true;
        break;
    case WorkMode::Kalib:
        m_view.currentMinimum = 1;
        m_view.fictiveBoxes = false;
        m_view.limitColumns = false;
        break;
    case WorkMode::Energy:
        m_view.currentMinimum = 1;
        m_view.fictiveBoxes = false;
        break;
    }
    // A current percentage below the mode's minimum is raised to it, so 0.5 in Kalib becomes 1; a
    // null value is left alone.
    const QVariant perI = m_dm.handValue("PPerI");
    if (!perI.isNull() && perI.toDouble() < m_view.currentMinimum)
        m_dm.setHandValue("PPerI", m_view.currentMinimum);
    notify();
}

void TestRunController::setOutTelem(int index)
{
    // Choosing the same index again does nothing, not even notify.
    if (index == RGOutTelem)
        return;
    RGOutTelem = index;
    // Outside Mode 3, index 1 is refused with a message and the choice goes back to 0.
    if (Mode() != 3 && index == 1) {
        m_env.showMessage(MessageKind::Information, kNoManualTelemetry, {});
        RGOutTelem = 0;
    } else if (Mode() == 3) {
        // In Mode 3 the measuring time is capped: PTimeS 1500 becomes 1000 under index 1 and stays
        // 1500 under index 0.
        const int limit = index == 1 ? 1000 : 1800;
        const QVariant t = m_dm.handValue("PTimeS");
        if (!t.isNull() && t.toInt() > limit)
            m_dm.setHandValue("PTimeS", limit);
    }
    notify();
}

void TestRunController::setFictiveEnabled(FictiveInput input, bool enabled)
{
    (input == FictiveInput::Manual ? m_view.fictiveEnabled : m_view.fictiveAEnabled) = enabled;
    notify();
}

void TestRunController::ApplyFictiveRule()
{
    // Whether fictive input is allowed depends on the manual row, the type values and the link's
    // wiring; a set flag is cleared before the box is disabled.
    const TStandWiring wiring{m_link.Reactive(), m_link.FourWire()};
    const bool usable = BuildFromHand(handRow(), typeValues(), wiring).FictiveAllowed;
    if (!usable && m_dm.handValue("PFictive").toBool())
        m_dm.setHandValue("PFictive", false);
    setFictiveEnabled(FictiveInput::Manual, usable);
}

int TestRunController::measureState() const
{
    return m_link.MeasureState();
}

// ---- the actions ---------------------------------------------------------------

void TestRunController::executeGo()
{
    // Each execute call checks its action flag first, so a disabled action does nothing.
    if (m_actions.AGo)
        AGo();
}

void TestRunController::executeStop()
{
    if (m_actions.AStop)
        AStop();
}

void TestRunController::executeNext()
{
    if (!m_actions.ANext)
        return;
    m_countdown.stop();
    // The row is saved before moving, so overCurrent can return to it in regulation; AGo then
    // continues, because Stop is still enabled.
    m_savedRow = m_dm.ADOTestBuf.currentRow();
    m_dm.ADOTestBuf.setCurrentRow(m_savedRow + 1);
    m_actions.AGo = true;
    AGo();
}

void TestRunController::executePrior()
{
    if (!m_actions.APrior)
        return;
    m_countdown.stop();
    m_savedRow = m_dm.ADOTestBuf.currentRow();
    m_dm.ADOTestBuf.setCurrentRow(m_savedRow - 1);
    m_actions.AGo = true;
    AGo();
}

void TestRunController::executeSelect()
{
    if (!m_actions.ASelect)
        return;
    m_countdown.stop();
    m_actions.AGo = true;
    // Select keeps the current row and only arms Go; queued transmissions are dropped.
    m_savedRow = m_dm.ADOTestBuf.currentRow();
    m_view.kalibPanelEnabled = true;
    m_actions.APrior = m_actions.ANext = false;
    m_link.ClearTrans();
    notify();
}

void TestRunController::AGo()
{
    try {
        // Manual settings are posted first; a database error is shown, but the press goes on.
        m_dm.postHand();
    } catch (const DatabaseError &e) {
        m_env.showMessage(MessageKind::Error, e.message(), {});
    }
    RunState &run = m_link.run();
    // Outside Error mode, or with telemetry output, only seat 1 is used and ticked; SeatUsed index
    // 0 stays unused.
    if (m_workMode != WorkMode::Error || RGOutTelem == 1) {
        m_env.tickSeat(1);
        run.SeatUsed = {false, true, false, false};
    } else {
        for (int s = 1; s <= 3; ++s)
            run.SeatUsed[s] = m_env.seatTicked(s);
    }
    run.SeatError = {};
    // A press while Stop is disabled starts a run; while Stop is enabled it continues to the next
    // point.
    const bool start = !m_actions.AStop;
    // A verification start always begins at the first row, which is the warm-up point when there
    // is one.
    if (Mode() == 2 && start)
        m_dm.ADOTestBuf.setCurrentRow(0);

    // Verification does its own current check for each point in advanceToRunnablePoint.
    if (Mode() != 2 && overCurrent()) {
        notify();
        return;
    }
    switch (Mode()) {
    case 3:
        pressManual(start);
        break;
    case 1:
        pressRegulation(start);
        break;
    case 2:
        pressVerification(start);
        break;
    default:
        break;
    }
    // Controls are locked only when the press left the run going.
    if (m_actions.AStop)
        LockControls();
    notify();
}

double TestRunController::currentAmperes() const
{
    const TPointSettings s = currentSettings();
    // PerI is a percentage of INom; INom 5 with PerI 250 gives 12.5 A, which is over the limit.
    return static_cast<double>(s.INom * s.PerI / 100);
}

// Manual mode and regulation: a current above 10 A refuses the press.
bool TestRunController::overCurrent()
{
    if (currentAmperes() <= kMaxCurrent)
        return false;
    m_env.showMessage(MessageKind::Warning, kOverCurrent, {});
    if (Mode() == 1) {
        // In regulation, the move made by Next or Prior is undone and navigation is opened again.
        m_dm.ADOTestBuf.setCurrentRow(m_savedRow);
        EnableNavigation();
    }
    return true;
}

// Verification passes over points above 10 A (with a message each) and
// points with no measurements to take, until a point can run. Every point
// reached this way is checked again, so no point above 10 A is ever sent.
// False when the run finished instead.
bool TestRunController::advanceToRunnablePoint()
{
    for (;;) {
        // Each turn either returns, finishes the test or moves one row on; at the last row ANext
        // is false, so the loop ends.
        const bool tooHigh = currentAmperes() > kMaxCurrent;
        if (!tooHigh && CurrentCountMeasure() != 0)
            return true;
        if (tooHigh)
            m_env.showMessage(MessageKind::Warning, kOverCurrentNext, {});
        EnableNavigation();
        // Setting Stop makes FinishTest's stop run and makes a later press count as a continue.
        m_actions.AStop = true;
        if (!m_actions.ANext) {
            FinishTest();
            return false;
        }
        m_dm.ADOTestBuf.setCurrentRow(m_dm.ADOTestBuf.currentRow() + 1);
    }
}

void TestRunController::apply(const TSequence &sequence)
{
    // Sequence limits replace the current ones, and transmissions are queued in sequence order.
    if (sequence.ResetMeasureState)
        m_link.setMeasureState(0);
    DopValue = sequence.Dop;
    DopMinValue = sequence.DopMin;
    for (const TTrans &t : sequence.Trans)
        m_link.AddTrans(t);
}

void TestRunController::pressManual(bool start)
{
    // These manual-row limits are overwritten by the sequence's own values when apply() runs
    // below.
    DopValue = m_dm.handValue("PDop").toDouble();
    DopMinValue = m_dm.handValue("PDopMin").toDouble();
    const TPointSettings s = currentSettings();
    const bool freqSync = m_link.FreqSyncOn();
    const bool telemetry = RGOutTelem == 1;
    if (start) {
        switch (m_workMode) {
        case WorkMode::Power:
            apply(StartPower(s, Last, freqSync));
            break;
        case WorkMode::Error:
            apply(StartError(s, Last, freqSync));
            break;
        case WorkMode::Kalib:
            apply(StartCalibrator(s, Last, freqSync));
            break;
        case WorkMode::Energy:
            apply(StartEnergy(s, Last, freqSync));
            break;
        }
        m_actions.AStop = true;
        m_actions.AGo = false;
        // The seat grid is used only for Error without telemetry; every other case gets the value
        // grid.
        if (m_workMode == WorkMode::Error && !telemetry)
            LayoutSeatGrid();
        else
            LayoutValueGrid();
        ClearCharts();
        ResetAllResults();
        return;
    }
    // A failed sequence only has its transmissions queued and returns false; a successful one
    // clears the result row, resets the measure state and queues the mode keyword when one is
    // given.
    auto queued = [this](const TSequence &seq, const QString &modeKeyword) {
        apply(seq);
        if (!seq.Result)
            return false;
        m_actions.AGo = false;
        ClearResultRow();
        m_link.setMeasureState(0);
        if (!modeKeyword.isEmpty())
            m_link.AddTrans("mode", modeKeyword);
        return true;
    };
    switch (m_workMode) {
    case WorkMode::Power:
        queued(ContinuePower(s, Last, freqSync), "CP");
        break;
    case WorkMode::Error:
        // With telemetry and CEI switched, a CEI command goes first; if the Error sequence fails,
        // the whole queue, including that command, is cleared.
        if (telemetry && m_link.CeiSwitched())
            m_link.AddTrans(":", "CEI");
        if (!queued(ContinueError(s, Last, freqSync), telemetry ? "SCEI" : "CE"))
            m_link.ClearTrans();
        break;
    case WorkMode::Kalib:
        queued(ContinueCalibrator(s, Last, freqSync), QString());
        break;
    case WorkMode::Energy:
        queued(ContinueEnergy(s, Last, freqSync), "EL");
        break;
    }
}

void TestRunController::pressRegulation(bool start)
{
    const TPointSettings s = currentSettings();
    const bool freqSync = m_link.FreqSyncOn();
    const bool error = m_workMode == WorkMode::Error;
    if (start) {
        // Regulation runs only Error or Calibrator sequences.
        apply(error ? StartError(s, Last, freqSync) : StartCalibrator(s, Last, freqSync));
        m_globalTime.start();
        m_actions.AStop = true;
        m_actions.AGo = false;
        if (error)
            LayoutSeatGrid();
        else
            LayoutValueGrid();
        ResetAllResults();
        ClearPointTable();
        if (error)
            Statistics.ResultsReady = false;
        return;
    }
    ResetPointResults();
    ClearResultRow();
    const TSequence seq =
        error ? ContinueError(s, Last, freqSync) : ContinueCalibrator(s, Last, freqSync);
    apply(seq);
    m_actions.AGo = false;
    // When the sequence fails, navigation stays open so the operator can pick another point.
    if (seq.Result) {
        DisableNavigation();
        m_link.setMeasureState(0);
        if (error)
            m_link.AddTrans("mode", "CE");
    } else {
        EnableNavigation();
    }
}

void TestRunController::pressVerification(bool start)
{
    // Points over the limit or with no measurements are passed over first, which may end the test.
    if (!advanceToRunnablePoint())
        return;
    const TPointSettings s = currentSettings();
    const bool freqSync = m_link.FreqSyncOn();
    if (start) {
        // Also when points were passed over first: a run that began with this
        // press always starts from a full setup and empty results.
        apply(StartError(s, Last, freqSync));
        m_globalTime.start();
        m_actions.AStop = true;
        m_actions.AGo = false;
        LayoutSeatGrid();
        ResetAllResults();
        ClearPointTable();
        Statistics.ResultsReady = false;
        return;
    }
    ResetPointResults();
    const TSequence seq = ContinueError(s, Last, freqSync);
    apply(seq);
    m_actions.AGo = false;
    if (seq.Result) {
        DisableNavigation();
        m_link.setMeasureState(0);
        m_link.AddTrans("mode", "CE");
    } else {
        EnableNavigation();
    }
}

void TestRunController::AStop()
{
    // In regulation and verification, a stop closes navigation; a report is offered only for Error
    // mode with results ready.
    if (Mode() == 1 || Mode() == 2) {
        DisableNavigation();
        if (m_workMode == WorkMode::Error && Statistics.ResultsReady)
            m_actions.AReport = true;
    }
    m_globalTime.stop();
    m_countdown.stop();
    ElapsedSec = 0;
    CountdownSec = 0;
    m_actions.AGo = true;
    m_actions.AStop = false;
    UnlockControls();
    CollapseResultGrid();
    // State 7, set by FinishTest, survives the stop; any other state goes back to 0.
    if (m_link.MeasureState() != 7)
        m_link.setMeasureState(0);
    m_link.ClearTrans();
    m_link.setWaitingReply(false);
    // The queue is emptied and only the ">" "go" command is left in it.
    m_link.AddTrans(">", "go");
    notify();
}

void TestRunController::FinishTest()
{
    // Only verification ends this way.
    if (Mode() != 2)
        return;
    m_link.setMeasureState(7);
    m_actions.AStop = true; // the stop below must run whatever the state
    AStop();
}

// ---- timers ---------------------------------------------------------------------

void TestRunController::startWarmUpCountdown(int seconds)
{
    CountdownSec = seconds;
    m_countdown.start();
    notify();
}

void TestRunController::tickGlobal()
{
    ElapsedSec += 1;
    notify();
}

void TestRunController::tickCountdown()
{
    // Never goes below zero, and the timer stops at zero.
    CountdownSec = std::max(CountdownSec - 1, 0);
    if (CountdownSec == 0)
        m_countdown.stop();
    notify();
    // In verification, when the warm-up countdown on point 0 runs out, the run moves to the first
    // test point, or finishes when there is none.
    if (Mode() == 2 && CurrentPoint() == 0 && CountdownSec == 0) {
        if (m_actions.ANext)
            executeNext();
        else
            FinishTest();
    }
}

// ---- showing and closing ---------------------------------------------------------

void TestRunController::restoreWorkMode(int stored)
{
    // A stored value that is not allowed falls back to the first allowed mode in this order, so a
    // stored Power in Mode 2 gives Error.
    const WorkMode order[] = {WorkMode::Power, WorkMode::Error, WorkMode::Kalib, WorkMode::Energy};
    WorkMode chosen = WorkMode::Error;
    bool found = false;
    for (WorkMode m : order)
        if (static_cast<int>(m) == stored && workModeEnabled(m)) {
            chosen = m;
            found = true;
        }
    if (!found)
        for (WorkMode m : order)
            if (workModeEnabled(m)) {
                chosen = m;
                break;
            }
    // setWorkMode is called on first use or on a change, which marks the mode as chosen; otherwise
    // it is only reassigned.
    if (!m_workModeChosen || chosen != m_workMode)
        setWorkMode(chosen);
    else
        m_workMode = chosen;
}

void TestRunController::onShow(SettingsStore &registry)
{
    // Makes sure the manual settings row exists before ApplyWorkMode and setOutTelem read it.
    m_dm.ensureHandRow();
    restoreWorkMode(registry.readInteger(keys::kConfMeasure, "Regim", 0));
    // Each radio group has two items; a stored index beyond them takes the
    // nearest one, as the group itself would.
    auto item = [&](const char *name) {
        // A stored 5 becomes 1, and a stored -3 becomes 0.
        return std::clamp(registry.readInteger(keys::kConfMeasure, name, 0), 0, 1);
    };
    RGtimePower = item("TimePower");
    RGKalib = item("Kalib");
    // Goes through setOutTelem, so the Mode 3 rules and the time cap apply to the restored value.
    setOutTelem(item("OutTelem"));
    notify();
}

void TestRunController::onClose(SettingsStore &registry)
{
    m_globalTime.stop();
    m_countdown.stop();
    try {
        m_dm.postHand();
    } catch (const DatabaseError &e) {
        m_env.showMessage(MessageKind::Error, e.message(), {});
    }
    // Regim is written only once a mode was chosen, so an untouched window keeps the stored value.
    if (m_workModeChosen)
        registry.writeInteger(keys::kConfMeasure, "Regim", static_cast<int>(m_workMode));
    registry.writeInteger(keys::kConfMeasure, "TimePower", RGtimePower);
    registry.writeInteger(keys::kConfMeasure, "OutTelem", RGOutTelem);
    registry.writeInteger(keys::kConfMeasure, "Kalib", RGKalib);
    registry.sync();
    // The run mode is cleared, and then a pending stop runs if Stop is enabled.
    m_link.run().Mode = 0;
    executeStop();
    notify();
}

} // namespace ostrev
