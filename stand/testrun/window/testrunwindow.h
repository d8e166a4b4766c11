// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "chartchoice.h"
#include "testrunpresenter.h"

#include <QMainWindow>
#include <array>

class QAction;
class QButtonGroup;
class QCheckBox;
class QComboBox;
class QDockWidget;
class QFrame;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QRadioButton;
class QStackedWidget;
class QTabWidget;
class QTableView;

namespace ostrev
{

class HandBinder;
class NumberEdit;
class PointsGridModel;
class ResultChart;
class ResultListModel;
class RunEnvironment;
class SettingsStore;
class StandHost;
class StringGridView;
class TDM;
class TestRunController;

// The test run window. It is created once at start-up, shown by the main
// window in one of the three run modes and hidden again when closed. It
// shows the state of the test run controller and forwards the operator's
// actions to it; the manual settings are edited in place in the data module.
class TFTest : public QMainWindow
{
    Q_OBJECT
  public:
    // registry: where the work-mode and chart choices are kept.
    TFTest(TDM &dm, TestRunController &controller, StandHost &host, RunEnvironment &env,
           SettingsStore &registry, QWidget *parent = nullptr);
    ~TFTest() override;

    void SetupManual();
    void SetupRegulation();
    void SetupVerification();
    // Empties the value grid: no rows or columns left.
    void ClearGridTest();
    // Sizes and fills the grids from what the run reports.
    TestRunPresenter &presenter() { return m_presenter; }

    // The chart lines chosen beside the chart.
    ChartChoice chartChoice() const;
    void ApplyChartSelection();

    void setVisible(bool visible) override;

    // --- controls, reached by name ---
    QAction *AGo = nullptr;
    QAction *AStop = nullptr;
    QAction *APrior = nullptr;
    QAction *ASelect = nullptr;
    QAction *ANext = nullptr;
    QAction *AReport = nullptr;
    QAction *AExit = nullptr;     // "Выход"
    QAction *BView = nullptr;     // checkable page switch
    QAction *AProtocol = nullptr; // shows the protocol memo

    QStackedWidget *PControl = nullptr; // 0 control, 1 point table, 2 graph
    QTabWidget *PCResult = nullptr;     // "Результат", "Диаграма"

    QGroupBox *GBRegim = nullptr; // "Режимы работы"
    QRadioButton *RBPower = nullptr;
    QRadioButton *RBMeasureCH = nullptr;
    QRadioButton *RBKalib = nullptr;
    QRadioButton *RBEnergy = nullptr;
    QWidget *PHPower = nullptr;
    QWidget *PHMistakeCH = nullptr;
    QWidget *PHKalib = nullptr;
    QWidget *PHEnergy = nullptr;
    QWidget *PRGOut = nullptr;
    QGroupBox *GBMeasure = nullptr; // "Параметры измерения "
    QButtonGroup *RGtimePower = nullptr;
    QButtonGroup *RGOutTelem = nullptr;
    QButtonGroup *RGKalib = nullptr;
    QWidget *PTime = nullptr;
    QLabel *LTime = nullptr;
    QLabel *LTimeDec = nullptr;
    QWidget *PNavigator = nullptr;

    QWidget *PMistake = nullptr;
    QTableView *DBGrid = nullptr;
    QLineEdit *DBPU = nullptr;
    QLineEdit *DBPI = nullptr;
    QLineEdit *DBPAngle = nullptr;
    QCheckBox *DBFregOutA = nullptr;
    QCheckBox *DBFictiveA = nullptr;

    QGroupBox *PHand = nullptr; // "Параметры источника"
    NumberEdit *DBVoltage = nullptr;
    NumberEdit *DBperVoltage = nullptr;
    std::array<QCheckBox *, 3> DBCheckBoxEh{}; // "Ua", "Ub", "Uc"
    NumberEdit *DBTok = nullptr;
    NumberEdit *DBPerTok = nullptr;
    QCheckBox *DBPhaseTokA = nullptr;
    QCheckBox *DBPhaseTokB = nullptr;
    QCheckBox *DBPhaseTokC = nullptr;
    NumberEdit *DBkm = nullptr;
    QComboBox *DBLC = nullptr;
    NumberEdit *DBAngle = nullptr;
    QCheckBox *DBFictive = nullptr;
    NumberEdit *DBFreg = nullptr;
    QCheckBox *DBFregOut = nullptr;
    NumberEdit *DBTimeS = nullptr;
    NumberEdit *DBDop = nullptr;
    NumberEdit *DBDopMin = nullptr;
    NumberEdit *DBkEnergy = nullptr;

    StringGridView *GridTest = nullptr;
    StringGridView *GridView = nullptr;
    std::array<QTableView *, 3> DBGridEh{}; // on RXchan1..3
    ResultChart *Chart1 = nullptr;
    QCheckBox *CBChan1 = nullptr;
    QCheckBox *CBChan2 = nullptr;
    QCheckBox *CBChan3 = nullptr;
    QButtonGroup *RGChartMode = nullptr; // "Данные"
    QCheckBox *CBDopusk = nullptr;

    QFrame *PError = nullptr;
    QLabel *LError = nullptr;
    QLabel *Lmode = nullptr;
    QDockWidget *PProtocol = nullptr;
    QPlainTextEdit *Memo1 = nullptr;

  Q_SIGNALS:
    void closed();
    // "Создать отчет": the report form is the main program's.
    void reportRequested();

  protected:
    void showEvent(QShowEvent *event) override;
    void closeEvent(QCloseEvent *event) override;

  private:
    void buildActions();
    QWidget *buildControlPage();
    QWidget *buildTopBand();
    QWidget *buildWorkModePanels();
    QWidget *buildPoints();
    QWidget *buildHandPanel();
    QWidget *buildGraphPage();
    QWidget *buildStatusLine();
    void buildProtocol();
    void bindHand();

    void refresh();
    void refreshHand();
    void refreshPointValues();
    void showCurrentPoint();
    void pointsGridMoved(int row);
    void handEdited(QObject *control, const QString &field);
    void goClicked();
    void exitClicked();
    void viewToggled(bool down);
    double meterMaximum() const;

    TDM &m_dm;
    TestRunController &m_ctrl;
    StandHost &m_host;
    RunEnvironment &m_env;
    SettingsStore &m_registry;
    TestRunPresenter m_presenter;
    HandBinder *m_hand = nullptr;
    PointsGridModel *m_points = nullptr;
    std::array<ResultListModel *, 3> m_lists{};
    int m_listMeasureState = -1;
    bool m_shown = false;
};

} // namespace ostrev
