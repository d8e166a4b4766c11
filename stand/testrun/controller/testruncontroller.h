// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "clock.h"
#include "linkhost.h"
#include "measurestatistics.h"
#include "pointsequences.h"
#include "runtables.h"
#include "stringgrid.h"

#include <QObject>
#include <QString>

namespace ostrev
{

class RunEnvironment;
class SettingsStore;
class StandLink;
class TDM;

// Work modes and their stored "Regim" values.
enum class WorkMode { Power = 0, Error = 1, Kalib = 3, Energy = 4 };

// What the result grid above the points table holds while a run goes on: a
// column per seat under its caption, or the installation's one value.
enum class ResultGridShape { Seats, Value };

// The test run window without its widgets: preparing a run, the run state
// machine behind start, stop and the point navigation, the two 1-second
// timers, the result grid and the point table, and the statistics of the
// stand's measurement replies. The window shows this state and forwards the
// operator's actions; a run without windows drives it directly.
class TestRunController : public QObject, public TMeasureHost
{
    Q_OBJECT
  public:
    TestRunController(TDM &dm, StandLink &link, RunEnvironment &env, Clock &clock,
                      QObject *parent = nullptr);
    ~TestRunController() override;

    // --- state the window shows ---
    struct Actions {
        bool AGo = true;
        bool AStop = false;
        bool ANext = false;
        bool APrior = false;
        bool ASelect = false;
        bool AReport = false;
    };
    const Actions &actions() const { return m_actions; }

    struct View {
        bool limitColumns = true; // points grid columns PTimeS, PMeasureMax, PMeasureMin
        bool fictiveBoxes = true; // DBFictive, DBFictiveA visible
        bool controlsLocked = false;
        bool kalibPanelEnabled = true; // PHKalib: locked with a run outside manual mode
        bool fictiveEnabled = false;   // DBFictive
        bool fictiveAEnabled = false;  // DBFictiveA
        double currentMinimum = 0;     // DBPerTok
    };
    const View &view() const { return m_view; }

    WorkMode workMode() const { return m_workMode; }
    bool workModeEnabled(WorkMode m) const;
    int RGtimePower = 0;
    int RGOutTelem = 0;
    int RGKalib = 0;

    // The window's status line: the last stand error and the stand's mode.
    QString ErrorText;
    QString ModeCaption = QString::fromUtf16(u"  Нет связи с установкой  ");

    int ElapsedSec = 0;
    int CountdownSec = 0;
    static QString MinutesSeconds(int seconds);

    StringGrid GridTest;
    StringGrid GridView;
    TMeasureStatistics Statistics{*this};
    TLastSent Last;
    long double DopValue = 0;
    long double DopMinValue = 0;

    // --- operations of the window ---
    void SetupVerification();
    void SetupRegulation();
    void SetupManual();
    void LoadTestPoints();
    void EnableNavigation();
    void DisableNavigation();
    void FinishTest() override;
    void LockControls();
    void UnlockControls();
    void setWorkMode(WorkMode mode); // an operator's click: ApplyWorkMode
    void ApplyWorkMode();
    void setOutTelem(int index); // the telemetry output choice

    // The actions: each does nothing while disabled, like a disabled button.
    void executeGo();
    void executeStop();
    void executeNext();
    void executePrior();
    void executeSelect();
    void enableGo() { setAction(&Actions::AGo, true); }

    // Shown and closed by the main window.
    void onShow(SettingsStore &registry);
    void onClose(SettingsStore &registry);
    void startWarmUpCountdown(int seconds);

    // Grid operations.
    void CollapseResultGrid();
    void LayoutSeatGrid();
    void LayoutValueGrid();
    void ClearResultRow();
    void BuildPointTable();
    void ClearPointTable();
    void ResetAllResults();
    void ResetPointResults();
    void ClearCharts();

    // Fictive-load boxes as the stand's status reply left them.
    void setFictiveEnabled(FictiveInput input, bool enabled);
    // The operator switched a current phase of the manual panel: the fictive
    // input stays usable only for active energy on three wires with exactly
    // one of the phases A and C on; otherwise its box is disabled and
    // unticked.
    void ApplyFictiveRule();

    // The measurement the stand has confirmed (MeasureState).
    int measureState() const;

    bool warmupPresent() const { return m_warmupPresent; }

    // What saving and protocols read of the last run: run mode, seats in
    // use, the chosen type and test, each seat's mean and deviation per point.
    RunInputs runInputs() const;

    // --- TMeasureHost ---
    int Mode() const override;
    bool RunActive() const override { return m_actions.AStop; }
    bool SeatUsed(int seat) const override;
    bool SeatError(int seat) const override;
    int CurrentPoint() const override;
    int CurrentCountMeasure() const override;
    long double Dop() const override { return DopValue; }
    long double DopMin() const override { return DopMinValue; }
    bool ErrorOnTelemetryInput() const override;
    bool NextEnabled() const override { return m_actions.ANext; }
    void SetMeasureState(int state) override;
    void ShowReading(const TReading &reading) override { Q_EMIT readingTaken(reading); }
    void AppendSeatRow(int seat, const TSeatRow &row) override;
    void AddChartPoint(int series, long double x, long double y, TColor colour) override;
    int ChartPointCount(int series) const override;
    void ExecuteNext() override { executeNext(); }

  Q_SIGNALS:
    void changed();         // actions, view, timers
    void allResultsReset(); // a new run may be saved once
    void chartCleared();
    void chartPointAdded(int series, double x, double y, quint32 colour);
    // A value the stand reported, with its statistics and verdict; the
    // window's presenter shows it.
    void readingTaken(const ostrev::TReading &reading);
    // The grids got their rows and columns; the window sizes them.
    void resultGridShaped(ostrev::ResultGridShape shape);
    void pointTableBuilt();

  private:
    void AGo();
    void AStop();
    double currentAmperes() const;
    bool overCurrent();
    bool advanceToRunnablePoint();
    void pressManual(bool start);
    void pressRegulation(bool start);
    void pressVerification(bool start);
    void apply(const TSequence &sequence);
    TPointSettings currentSettings() const;
    THandRow handRow() const;
    TTestPointRow currentPointRow() const;
    TMeterTypeValues typeValues() const;
    void tickGlobal();
    void tickCountdown();
    void setAction(bool Actions::*which, bool on);
    void notify() { Q_EMIT changed(); }
    void restoreWorkMode(int stored);

    TDM &m_dm;
    StandLink &m_link;
    RunEnvironment &m_env;
    Actions m_actions;
    View m_view;
    WorkMode m_workMode = WorkMode::Error;
    bool m_workModeChosen = false;
    bool m_warmupPresent = false;
    int m_savedRow = 0;
    ClockTimer m_globalTime;
    ClockTimer m_countdown;
    std::array<int, 12> m_chartCounts{};
};

} // namespace ostrev
