// SPDX-License-Identifier: GPL-3.0-or-later
#include "testrunwindow.h"

#include "testrunwindowparts.h"

#include "dialogs.h"
#include "gridmodels.h"
#include "handbinder.h"
#include "manualrules.h"
#include "numberedit.h"
#include "resultchart.h"
#include "runenvironment.h"
#include "settingsstore.h"
#include "standhost.h"
#include "stringgrid.h"
#include "stringgridview.h"
#include "tdm.h"
#include "testruncontroller.h"

#include <QAction>
#include <QButtonGroup>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QDockWidget>
#include <QFormLayout>
#include <QFrame>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPlainTextEdit>
#include <QRadioButton>
#include <QSplitter>
#include <QStackedWidget>
#include <QStyledItemDelegate>
#include <QTabWidget>
#include <QTableView>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

namespace ostrev
{
using namespace windowparts;

// The order of construction matters. The models are made first, because the build steps attach
// views to them. Then come the actions, the pages, the protocol dock and the bindings. Only then
// are the signals connected, since they refer to widgets made by the build steps.
TFTest::TFTest(TDM &dm, TestRunController &controller, StandHost &host, RunEnvironment &env,
               SettingsStore &registry, QWidget *parent)
    : QMainWindow(parent), m_dm(dm), m_ctrl(controller), m_host(host), m_env(env),
      m_registry(registry), m_presenter(controller.GridTest, controller.GridView)
{
    setObjectName(QStringLiteral("FTest"));
    resize(1100, 760);
    m_hand = new HandBinder(m_dm, this);
    // The maximum is asked for at each use through the lambda, so it follows whatever tip row the
    // environment currently reports.
    m_points = new PointsGridModel(
        m_dm.ADOTestBuf, [this] { return meterMaximum(); }, this);
    // One list per channel, RXchan(1) to RXchan(3). Each list asks the controller for the measure
    // state when it colours its rows.
    for (int s = 0; s < 3; ++s)
        m_lists[s] = new ResultListModel(
            m_dm.RXchan(s + 1), [this] { return m_ctrl.measureState(); }, this);

    // The actions have to exist before the pages are built: buildTopBand puts APrior, ASelect and
    // ANext on the navigator buttons, and buildProtocol connects AProtocol.
    buildActions();
    auto *central = new QWidget(this);
    auto *layout = new QVBoxLayout(central);
    layout->setContentsMargins(4, 4, 4, 0);
    layout->setSpacing(4);
    PControl = new QStackedWidget(central);
    PControl->setObjectName(QStringLiteral("PControl"));
    // The pages are added in a fixed order, which viewToggled and closeEvent rely on: index 0 is
    // the control page, index 1 the point table view, index 2 the graph page.
    PControl->addWidget(buildControlPage());
    GridView = new StringGridView(m_ctrl.GridView);
    GridView->setObjectName(QStringLiteral("GridView"));
    PControl->addWidget(GridView);
    PControl->addWidget(buildGraphPage());
    layout->addWidget(PControl, 1);
    layout->addWidget(buildStatusLine());
    setCentralWidget(central);
    buildProtocol();
    // The bindings come last, because they attach to edits created by buildControlPage.
    bindHand();

    connect(&m_ctrl, &TestRunController::changed, this, &TFTest::refresh);
    connect(&m_ctrl, &TestRunController::chartCleared, Chart1, &ResultChart::clear);
    connect(&m_ctrl, &TestRunController::chartPointAdded, Chart1, &ResultChart::addPoint);
    connect(&m_ctrl, &TestRunController::readingTaken, this,
            [this](const TReading &reading) { m_presenter.show(reading); });
    connect(&m_ctrl, &TestRunController::resultGridShaped, this,
            [this](ResultGridShape shape) { m_presenter.shapeResultGrid(shape); });
    connect(&m_ctrl, &TestRunController::pointTableBuilt, this,
            [this] { m_presenter.sizePointTable(); });
    // Both a move of the buffer's current row and a reset of the points model select the matching
    // grid row again.
    connect(&m_dm.ADOTestBuf, &MemTable::currentRowChanged, this, &TFTest::showCurrentPoint);
    connect(m_points, &QAbstractItemModel::modelReset, this, &TFTest::showCurrentPoint);
    connect(m_points, &QAbstractItemModel::dataChanged, this, &TFTest::refreshPointValues);
    // GridTest exists only after buildControlPage, so this connection has to follow the build.
    connect(GridTest, &StringGridView::resized, this,
            [this](int width) { m_presenter.setResultGridWidth(width); });

    // The stored chart choice, shown and applied once.
    const ChartChoice choice = ReadChartChoice(m_registry);
    CBChan1->setChecked(choice.channels[0]);
    CBChan2->setChecked(choice.channels[1]);
    CBChan3->setChecked(choice.channels[2]);
    checkId(RGChartMode, choice.data);
    CBDopusk->setChecked(choice.dopusk);
    // The stored choice is applied once here. Later changes come from clicks on the boxes beside
    // the chart.
    ApplyChartSelection();
    PControl->setCurrentIndex(0);
    refresh();
}

TFTest::~TFTest()
{
    // The host's protocol callbacks capture this window, so they are cleared before the window is
    // destroyed.
    m_host.setProtocol({}, {});
}

// ---- operations of the main window ----------------------------------------------

void TFTest::SetupManual()
{
    // The presenter's panels are set before the controller is set up, so any refresh the setup
    // triggers already reads the new mode's panels.
    m_presenter.showMode(3);
    m_ctrl.SetupManual();
}

void TFTest::SetupRegulation()
{
    m_presenter.showMode(1);
    m_ctrl.SetupRegulation();
}

void TFTest::SetupVerification()
{
    m_presenter.showMode(2);
    m_ctrl.SetupVerification();
}

void TFTest::ClearGridTest()
{
    m_ctrl.CollapseResultGrid();
}

// ---- showing the controller's state -------------------------------------------------

double TFTest::meterMaximum() const
{
    // The meter maximum is the "PImax" value of the tip row the environment selects.
    return m_dm.tipValue(m_env.tipRow(), "PImax").toDouble();
}

void TFTest::refresh()
{
    const TestRunController::Actions &a = m_ctrl.actions();
    const TestRunController::View &v = m_ctrl.view();
    const TestRunPresenter::Panels &pn = m_presenter.panels();
    const int mode = m_ctrl.Mode();
    const bool manual = mode == 3;

    // The presenter's caption is empty until a mode is shown. Until then the title stays as it is.
    if (!pn.caption.isEmpty())
        setWindowTitle(pn.caption);
    AGo->setEnabled(a.AGo);
    AStop->setEnabled(a.AStop);
    ANext->setEnabled(a.ANext);
    APrior->setEnabled(a.APrior);
    ASelect->setEnabled(a.ASelect);
    AReport->setEnabled(a.AReport);
    AReport->setVisible(pn.reportPanel);

    PTime->setVisible(pn.PTime);
    PNavigator->setVisible(pn.PNavigator);
    PMistake->setVisible(pn.PMistake);
    PHand->setVisible(pn.PHand);
    GBMeasure->setVisible(pn.measureParams);
    LTime->setText(TestRunController::MinutesSeconds(m_ctrl.ElapsedSec));
    LTimeDec->setText(TestRunController::MinutesSeconds(m_ctrl.CountdownSec));
    LError->setText(m_ctrl.ErrorText);
    Lmode->setText(m_ctrl.ModeCaption);

    // Work modes and their panels.
    const WorkMode work = m_ctrl.workMode();
    const std::pair<QRadioButton *, WorkMode> modes[] = {{RBPower, WorkMode::Power},
                                                         {RBMeasureCH, WorkMode::Error},
                                                         {RBKalib, WorkMode::Kalib},
                                                         {RBEnergy, WorkMode::Energy}};
    // Each button is enabled as the controller allows. A button is checked only when it is not
    // already checked, so the controller's mode is mirrored without toggling a checked button
    // again.
    for (const auto &[b, m] : modes) {
        b->setEnabled(m_ctrl.workModeEnabled(m));
        if (m == work && !b->isChecked())
            b->setChecked(true);
    }
    PHPower->setVisible(work == WorkMode::Power);
    PHMistakeCH->setVisible(work == WorkMode::Error);
    PHKalib->setVisible(work == WorkMode::Kalib);
    PHEnergy->setVisible(work == WorkMode::Energy);
    checkId(RGtimePower, m_ctrl.RGtimePower);
    checkId(RGOutTelem, m_ctrl.RGOutTelem);
    checkId(RGKalib, m_ctrl.RGKalib);

    // A run locks the choices it was started with.
    GBRegim->setEnabled(!v.controlsLocked);
    PRGOut->setEnabled(!v.controlsLocked);
    PHKalib->setEnabled(v.kalibPanelEnabled);
    // The mains-sync box is locked only by a run that is not manual. In manual mode it stays
    // editable even while controls are locked.
    DBFregOutA->setEnabled(!(v.controlsLocked && !manual));
    DBFictive->setVisible(v.fictiveBoxes);
    DBFictive->setEnabled(v.fictiveEnabled);
    DBFictiveA->setVisible(v.fictiveBoxes);
    DBFictiveA->setEnabled(v.fictiveAEnabled);

    DBPerTok->setMinimum(v.currentMinimum);
    // In manual mode the limit depends on the telemetry output choice; in the other modes it is
    // 1800.
    DBTimeS->setMaximum(manual ? MeasuringTimeMaximum(m_ctrl.RGOutTelem) : 1800);

    const int count = m_points->columnOf("PCountMeasure");
    DBGrid->setColumnHidden(count, !pn.countColumn);
    for (const char *f : {"PTimeS", "PMeasureMax", "PMeasureMin"})
        DBGrid->setColumnHidden(m_points->columnOf(f), !v.limitColumns);

    // The lists are recoloured only when the measure state changes. The field starts at -1, so the
    // first refresh always recolours.
    if (m_ctrl.measureState() != m_listMeasureState) {
        m_listMeasureState = m_ctrl.measureState();
        for (ResultListModel *l : m_lists)
            l->recolour("Result");
    }
    m_points->recolour("PPersentI");
    refreshHand();
    refreshPointValues();
    // The page is chosen again because the mode may have changed which results page belongs to the
    // pressed view button.
    if (BView->isChecked())
        viewToggled(true);
}

void TFTest::refreshHand()
{
    m_hand->load();
    // When the frequency is synchronised from the mains, the frequency edit is disabled and the
    // points grid hides its frequency column.
    const bool sync = m_dm.handValue("PFregIn").toBool();
    DBFreg->setEnabled(!sync);
    DBGrid->setColumnHidden(m_points->columnOf("PFrequency"), sync);
    const double amperes =
        ManualAmperes(m_dm.handValue("PTok").toDouble(), m_dm.handValue("PPerI").toDouble());
    // Both current edits are tinted with the warning colour for the resulting amperes against the
    // meter maximum. The text is forced to black so it stays readable on any tint.
    const QColor colour = StringGrid::toQColor(CurrentWarningColour(amperes, meterMaximum()));
    for (NumberEdit *e : {DBTok, DBPerTok}) {
        QPalette p = e->palette();
        p.setColor(QPalette::Base, colour);
        p.setColor(QPalette::Text, Qt::black);
        e->setPalette(p);
    }
}

void TFTest::refreshPointValues()
{
    const MemTable &b = m_dm.ADOTestBuf;
    auto text = [&b](const char *field, int places) {
        const QVariant v = b.current(field);
        // A missing or null field shows an empty box instead of a number.
        return v.isValid() && !v.isNull() ? NumberDisplayText(v.toDouble(), places) : QString();
    };
    DBPU->setText(text("PU", 1));
    DBPI->setText(text("PI", 3));
    DBPAngle->setText(text("PAngle", 0));
}

void TFTest::showCurrentPoint()
{
    const int row = m_dm.ADOTestBuf.currentRow();
    // The grid is moved only when it disagrees with the buffer, so selecting a row does not start
    // another round through pointsGridMoved.
    if (row >= 0 && DBGrid->currentIndex().row() != row)
        DBGrid->selectRow(row);
    refreshPointValues();
}

void TFTest::pointsGridMoved(int row)
{
    MemTable &b = m_dm.ADOTestBuf;
    // A negative row, or the row the buffer already has, is ignored.
    if (row < 0 || row == b.currentRow())
        return;
    // The operator picks the point to run only while a press of "Начать" is
    // awaited; while a point runs the grid just follows the run.
    if (m_ctrl.actions().AGo) {
        b.setCurrentRow(row);
        return;
    }
    // Otherwise the grid is set back to the buffer's row. This is done on the next pass of the
    // event loop, after the selection change that called here has finished.
    QTimer::singleShot(0, this, &TFTest::showCurrentPoint);
}

// ---- the operator ----------------------------------------------------------------------

void TFTest::handEdited(QObject *control, const QString &field)
{
    // The power factor and L/C choice give the angle, and the angle gives them back. A result is
    // stored only when the rule returns one.
    if (field == QLatin1String("PKM") || field == QLatin1String("PLC")) {
        if (const auto r = AngleOfPowerFactor(DBkm->value(), DBLC->currentIndex())) {
            m_hand->store("PLC", r->lc);
            m_hand->store("PAngle", r->angle);
        }
    } else if (field == QLatin1String("PAngle")) {
        if (const auto r = PowerFactorOfAngle(DBAngle->value())) {
            m_hand->store("PKM", r->km);
            m_hand->store("PLC", r->lc);
        }
    } else if (control == DBFregOut && DBFregOut->isChecked()) {
        m_hand->store("PFreq", 50.0);
    } else if (control == DBPhaseTokA || control == DBPhaseTokC) {
        m_ctrl.ApplyFictiveRule();
    }
    // Every edit refreshes the manual panel, since sync and current affect what it enables and how
    // it is tinted.
    refreshHand();
}

void TFTest::goClicked()
{
    // Whatever is typed counts, within its limits; empty edits count as 0.
    m_hand->settleAll();
    // The edits are settled first, so the run starts from the values shown.
    m_ctrl.executeGo();
}

void TFTest::exitClicked()
{
    m_ctrl.executeStop();
    // The run is stopped before the window closes, so closeEvent sees a stopped controller.
    close();
}

void TFTest::viewToggled(bool down)
{
    // Example: pressing the button in mode 3 shows page 2, the graph. In other modes it shows page
    // 1, the point table. Releasing it always returns to page 0.
    PControl->setCurrentIndex(!down ? 0 : m_ctrl.Mode() == 3 ? 2 : 1);
}

ChartChoice TFTest::chartChoice() const
{
    ChartChoice c;
    c.channels = {CBChan1->isChecked(), CBChan2->isChecked(), CBChan3->isChecked()};
    // checkedId gives -1 when no button is checked, which is stored as 0.
    c.data = std::max(RGChartMode->checkedId(), 0);
    c.dopusk = CBDopusk->isChecked();
    return c;
}

void TFTest::ApplyChartSelection()
{
    Chart1->setActive(ActiveSeries(chartChoice()));
}

// ---- showing and closing ----------------------------------------------------------------

void TFTest::setVisible(bool visible)
{
    // Panels shown or hidden while the window was hidden leave the size hints
    // cached for them as they were; the window would open as wide as every
    // work-mode panel together.
    if (visible && !isVisible())
        for (QWidget *w : findChildren<QWidget *>())
            w->updateGeometry();
    QMainWindow::setVisible(visible);
}

void TFTest::showEvent(QShowEvent *event)
{
    QMainWindow::showEvent(event);
    // Spontaneous shows, such as restoring from the taskbar, are skipped. m_shown makes the
    // controller's onShow run once per show and close.
    if (event->spontaneous() || m_shown)
        return;
    m_shown = true;
    // The laid-out width replaces the presenter's designed width before the controller shapes any
    // grid.
    m_presenter.setResultGridWidth(GridTest->width());
    m_ctrl.onShow(m_registry);
    refresh();
}

void TFTest::closeEvent(QCloseEvent *event)
{
    event->accept();
    // A window closed before it was ever shown saves nothing and tells no one.
    if (!m_shown)
        return;
    m_shown = false;
    // Typed values are settled and the chart choice is stored before the controller closes. The
    // view button and page are reset so the next show opens on the control page.
    m_hand->settleAll();
    WriteChartChoice(m_registry, chartChoice());
    BView->setChecked(false);
    PControl->setCurrentIndex(0);
    m_ctrl.onClose(m_registry);
    Q_EMIT closed();
}

} // namespace ostrev
