// SPDX-License-Identifier: GPL-3.0-or-later
// How the test run window is laid out: its actions, pages, panels and grids,
// and the bindings of the manual settings.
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

// ---- building -------------------------------------------------------------------

void TFTest::buildActions()
{
    // The toolbar is fixed in place and shows text beside 24-pixel icons.
    auto *bar = addToolBar(u16(u"Тест"));
    bar->setObjectName(QStringLiteral("ToolBar"));
    bar->setMovable(false);
    bar->setIconSize(QSize(24, 24));
    bar->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    // Each action gets the same hint as both tooltip and status tip. Every action is owned by the
    // window.
    auto action = [this](const char *name, QStyle::StandardPixmap icon, const QString &text,
                         const QString &hint) {
        auto *a = new QAction(style()->standardIcon(icon), text, this);
        a->setObjectName(QString::fromLatin1(name));
        a->setToolTip(hint);
        a->setStatusTip(hint);
        return a;
    };
    // AGo, AStop, AReport, BView, AProtocol and AExit go on the toolbar. APrior, ASelect and ANext
    // appear only as navigator buttons in buildTopBand.
    AGo = action("AGo", QStyle::SP_MediaPlay, u16(u"Пуск"), u16(u"Начать/Продолжить тест"));
    AStop = action("AStop", QStyle::SP_MediaStop, u16(u"Стоп"), u16(u"Закончить тест"));
    APrior = action("APrior", QStyle::SP_ArrowLeft, u16(u"Назад"), u16(u"Предыдущая точка"));
    ASelect = action("ASelect", QStyle::SP_FileDialogListView, u16(u"Выбор"), u16(u"Выбор точки"));
    ANext = action("ANext", QStyle::SP_ArrowRight, u16(u"Далее"), u16(u"Следующая точка"));
    AReport =
        action("AReport", QStyle::SP_FileDialogDetailedView, u16(u"Отчет"), u16(u"Создать отчет"));
    BView = action("BView", QStyle::SP_FileDialogContentsView, u16(u"Результаты"),
                   u16(u"Режим посмотра результатов"));
    // BView is a two-state switch; its toggled signal drives viewToggled.
    BView->setCheckable(true);
    AProtocol = action("AProtocol", QStyle::SP_FileDialogInfoView, u16(u"Протокол"),
                       u16(u"Протокол обмена с установкой"));
    // AProtocol's checked state and the dock's visibility follow each other, as set up in
    // buildProtocol.
    AProtocol->setCheckable(true);
    AExit = action("AExit", QStyle::SP_DialogCloseButton, u16(u"Выход"), u16(u"Выход"));
    // F9 triggers AGo, so it goes through goClicked and settles the edits first.
    AGo->setShortcut(Qt::Key_F9);

    bar->addAction(AGo);
    bar->addAction(AStop);
    bar->addSeparator();
    bar->addAction(AReport);
    bar->addAction(BView);
    bar->addAction(AProtocol);
    // The expanding spacer pushes AExit to the right end of the toolbar.
    auto *spacer = new QWidget(bar);
    spacer->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    bar->addWidget(spacer);
    bar->addAction(AExit);

    connect(AGo, &QAction::triggered, this, &TFTest::goClicked);
    // Stop and the navigation actions go straight to the controller. Only start and exit pass
    // through the window's own handlers.
    connect(AStop, &QAction::triggered, this, [this] { m_ctrl.executeStop(); });
    connect(APrior, &QAction::triggered, this, [this] { m_ctrl.executePrior(); });
    connect(ASelect, &QAction::triggered, this, [this] { m_ctrl.executeSelect(); });
    connect(ANext, &QAction::triggered, this, [this] { m_ctrl.executeNext(); });
    // The report request is passed on as a signal; the window itself opens no report.
    connect(AReport, &QAction::triggered, this, &TFTest::reportRequested);
    connect(BView, &QAction::toggled, this, &TFTest::viewToggled);
    connect(AExit, &QAction::triggered, this, &TFTest::exitClicked);
}

QWidget *TFTest::buildControlPage()
{
    auto *page = new QWidget;
    page->setObjectName(QStringLiteral("TSControl"));
    auto *layout = new QVBoxLayout(page);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(buildTopBand());
    layout->addWidget(buildPoints(), 1);
    layout->addWidget(buildHandPanel());
    // The manual panel keeps its height; the points grid takes the rest.
    layout->addStretch(0);

    auto *result = group(u16(u"Результат "), page);
    // The fixed vertical policy keeps the result group at its content height, so the points grid
    // gets the extra space.
    result->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    auto *rl = new QVBoxLayout(result);
    rl->setContentsMargins(4, 2, 4, 4);
    GridTest = new StringGridView(m_ctrl.GridTest, result);
    GridTest->setObjectName(QStringLiteral("GridTest"));
    // 96 pixels leaves room for either shape that the presenter sets: two 46-pixel rows or one
    // 92-pixel row.
    GridTest->setFixedHeight(96);
    // With no scroll bars, the view's width is the width the presenter divides among the three
    // columns.
    GridTest->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    GridTest->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    rl->addWidget(GridTest);
    layout->addWidget(result);
    return page;
}

QWidget *TFTest::buildTopBand()
{
    auto *band = new QWidget;
    auto *layout = new QHBoxLayout(band);
    layout->setContentsMargins(0, 0, 0, 0);

    GBRegim = group(u16(u"Режимы работы"), band);
    GBRegim->setObjectName(QStringLiteral("GBRegim"));
    auto *rl = new QVBoxLayout(GBRegim);
    // The button ids are the WorkMode values, so the idClicked handler can cast the id straight
    // back to a mode.
    auto *modes = new QButtonGroup(this);
    RBPower = new QRadioButton(u16(u"Измерение мощности"), GBRegim);
    RBMeasureCH = new QRadioButton(u16(u"Определение погрешности счетчика"), GBRegim);
    RBKalib = new QRadioButton(u16(u"Калибратор мощности"), GBRegim);
    RBEnergy = new QRadioButton(u16(u"Выдача энергии"), GBRegim);
    const std::pair<QRadioButton *, WorkMode> buttons[] = {{RBPower, WorkMode::Power},
                                                           {RBMeasureCH, WorkMode::Error},
                                                           {RBKalib, WorkMode::Kalib},
                                                           {RBEnergy, WorkMode::Energy}};
    for (const auto &[b, m] : buttons) {
        rl->addWidget(b);
        modes->addButton(b, static_cast<int>(m));
    }
    RBPower->setObjectName(QStringLiteral("RBPower"));
    RBMeasureCH->setObjectName(QStringLiteral("RBMeasureCH"));
    RBKalib->setObjectName(QStringLiteral("RBKalib"));
    RBEnergy->setObjectName(QStringLiteral("RBEnergy"));
    connect(modes, &QButtonGroup::idClicked, this,
            [this](int id) { m_ctrl.setWorkMode(static_cast<WorkMode>(id)); });
    layout->addWidget(GBRegim);
    layout->addWidget(buildWorkModePanels());
    // The stretch pushes the navigator and the time panels to the right edge of the band.
    layout->addStretch(1);

    // Point navigation of regulation.
    auto *nav = new QFrame(band);
    nav->setObjectName(QStringLiteral("PNavigator"));
    nav->setFrameShape(QFrame::StyledPanel);
    auto *nl = new QHBoxLayout(nav);
    // The buttons use the actions as their default action, so refresh enables and disables them
    // along with the toolbar.
    for (QAction *a : {APrior, ASelect, ANext}) {
        auto *b = new QToolButton(nav);
        b->setDefaultAction(a);
        b->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
        b->setIconSize(QSize(28, 28));
        b->setMinimumWidth(64);
        nl->addWidget(b);
    }
    PNavigator = nav;
    layout->addWidget(PNavigator, 0, Qt::AlignTop);

    // Elapsed time and the warm-up countdown.
    auto *time = new QFrame(band);
    time->setObjectName(QStringLiteral("PTime"));
    time->setFrameShape(QFrame::StyledPanel);
    auto *tl = new QGridLayout(time);
    // The time labels use a copy of the window font, made larger and bold.
    QFont big = font();
    big.setPointSize(16);
    big.setBold(true);
    LTime = new QLabel(QStringLiteral("0:00"), time);
    LTime->setObjectName(QStringLiteral("LTime"));
    LTime->setToolTip(u16(u"Общее время теста"));
    LTimeDec = new QLabel(QStringLiteral("0:00"), time);
    LTimeDec->setObjectName(QStringLiteral("LTimeDec"));
    LTimeDec->setToolTip(u16(u"Время прохождения дополнительного теста"));
    for (QLabel *l : {LTime, LTimeDec}) {
        l->setFont(big);
        l->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        l->setMinimumWidth(70);
    }
    tl->addWidget(new QLabel(u16(u"Тест:"), time), 0, 0);
    tl->addWidget(LTime, 0, 1);
    tl->addWidget(new QLabel(u16(u"Прогрев:"), time), 1, 0);
    tl->addWidget(LTimeDec, 1, 1);
    PTime = time;
    layout->addWidget(PTime, 0, Qt::AlignTop);
    return band;
}

QWidget *TFTest::buildWorkModePanels()
{
    auto *holder = new QWidget;
    auto *layout = new QHBoxLayout(holder);
    layout->setContentsMargins(0, 0, 0, 0);

    // The ids of the buttons are stored in the controller field as they are clicked.
    PHPower = radioGroup(u16(u"Время измерения мощности"), {u16(u"1   секунда"), u16(u"10 секунд")},
                         {0, 1}, RGtimePower, this);
    PHPower->setObjectName(QStringLiteral("PHPower"));
    connect(RGtimePower, &QButtonGroup::idClicked, this,
            [this](int id) { m_ctrl.RGtimePower = id; });

    PHMistakeCH = new QWidget;
    PHMistakeCH->setObjectName(QStringLiteral("PHMistakeCH"));
    auto *ml = new QHBoxLayout(PHMistakeCH);
    ml->setContentsMargins(0, 0, 0, 0);
    PRGOut =
        radioGroup(u16(u"Выход телеметрии счетчика"),
                   {u16(u"Низкочастотный"), u16(u"Ручной (канал 1)")}, {0, 1}, RGOutTelem, this);
    PRGOut->setObjectName(QStringLiteral("PRGOut"));
    // A telemetry change refreshes at once, because in manual mode the maximum of DBTimeS depends
    // on it.
    connect(RGOutTelem, &QButtonGroup::idClicked, this, [this](int id) {
        m_ctrl.setOutTelem(id);
        refresh();
    });
    ml->addWidget(PRGOut, 0, Qt::AlignTop);
    GBMeasure = group(u16(u"Параметры измерения "));
    GBMeasure->setObjectName(QStringLiteral("GBMeasure"));
    auto *fl = new QFormLayout(GBMeasure);
    DBTimeS = numberEdit("DBTimeS", 1, 1800, 0, 0);
    DBDop = numberEdit("DBDop", 0, 100, 2, 1, 0.1);
    DBDopMin = numberEdit("DBDopMin", -100, 0, 2, 1, 0.1);
    auto *timeLabel = new QLabel(u16(u"Время, сек (Количество оборотов)"));
    timeLabel->setWordWrap(true);
    timeLabel->setMaximumWidth(150);
    fl->addRow(timeLabel, DBTimeS);
    fl->addRow(u16(u"δ,%max"), DBDop);
    fl->addRow(u16(u"δ,%min"), DBDopMin);
    ml->addWidget(GBMeasure, 0, Qt::AlignTop);

    PHKalib = radioGroup(u16(u"Отображаемая мощность"), {u16(u"Расчетная"), u16(u"Измеренная")},
                         {0, 1}, RGKalib, this);
    PHKalib->setObjectName(QStringLiteral("PHKalib"));
    connect(RGKalib, &QButtonGroup::idClicked, this, [this](int id) { m_ctrl.RGKalib = id; });

    PHEnergy = group(u16(u"Количество энергии"));
    PHEnergy->setObjectName(QStringLiteral("PHEnergy"));
    auto *el = new QHBoxLayout(PHEnergy);
    DBkEnergy = numberEdit("DBkEnergy", 0.00001, 100000, 7, -1, 1);
    DBkEnergy->setFixedWidth(110);
    el->addWidget(DBkEnergy);
    el->addWidget(new QLabel(u16(u"Вт(Вар)*ч")));

    // All four work-mode panels sit side by side; refresh shows only the one for the current mode.
    for (QWidget *w : {PHPower, PHMistakeCH, PHKalib, PHEnergy})
        layout->addWidget(w, 0, Qt::AlignTop);
    return holder;
}

QWidget *TFTest::buildPoints()
{
    PMistake = new QWidget;
    PMistake->setObjectName(QStringLiteral("PMistake"));
    auto *layout = new QHBoxLayout(PMistake);
    layout->setContentsMargins(0, 0, 0, 0);

    DBGrid = dataGrid(m_points, PMistake);
    DBGrid->setObjectName(QStringLiteral("DBGrid"));
    auto *header = DBGrid->horizontalHeader();
    // A column with a design width above 0 is fixed at that width plus 8 pixels. Columns without
    // one stretch to share the rest. Example: a design width of 60 gives a 68-pixel column.
    for (int c = 0; c < m_points->columnCount(); ++c) {
        const int width = PointsGridModel::designWidth(m_points->fieldColumns()[c].field);
        if (width > 0) {
            header->setSectionResizeMode(c, QHeaderView::Fixed);
            header->resizeSection(c, width + 8);
        } else {
            header->setSectionResizeMode(c, QHeaderView::Stretch);
        }
    }
    // Moving the grid's current row asks pointsGridMoved whether the buffer may follow.
    connect(DBGrid->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
            [this](const QModelIndex &current) { pointsGridMoved(current.row()); });
    layout->addWidget(DBGrid, 1);

    auto *side = new QWidget(PMistake);
    auto *sl = new QVBoxLayout(side);
    sl->setContentsMargins(0, 0, 0, 0);
    auto *set = group(u16(u"Заданные параметры"), side);
    auto *fl = new QFormLayout(set);
    // These boxes only show the current point's values, which refreshPointValues fills in.
    DBPU = readOnlyValue(set);
    DBPI = readOnlyValue(set);
    DBPAngle = readOnlyValue(set);
    fl->addRow(u16(u"U, В"), DBPU);
    fl->addRow(u16(u"I, А"), DBPI);
    fl->addRow(u16(u"Угол"), DBPAngle);
    sl->addWidget(set);
    auto *extra = group(u16(u"Доп параметры"), side);
    auto *el = new QVBoxLayout(extra);
    // These two boxes write the same fields as DBFregOut and DBFictive, bound in bindHand with a
    // third argument of false.
    DBFregOutA = checkBox("DBFregOutA", u16(u"Cинхр. от сети"));
    DBFictiveA = checkBox("DBFictiveA", u16(u"Ввод фиктивного"));
    el->addWidget(DBFregOutA);
    el->addWidget(DBFictiveA);
    sl->addWidget(extra);
    sl->addStretch();
    layout->addWidget(side);
    return PMistake;
}

QWidget *TFTest::buildHandPanel()
{
    PHand = group(u16(u"Параметры источника"));
    PHand->setObjectName(QStringLiteral("PHand"));
    auto *layout = new QHBoxLayout(PHand);

    // Lays out one row of phase boxes, pushed to the left by a stretch.
    auto phases = [](std::initializer_list<QCheckBox *> boxes) {
        auto *row = new QWidget;
        auto *l = new QHBoxLayout(row);
        l->setContentsMargins(0, 0, 0, 0);
        for (QCheckBox *b : boxes)
            l->addWidget(b);
        l->addStretch();
        return row;
    };

    auto *voltage = group(u16(u"Напряжение"), PHand);
    auto *vl = new QFormLayout(voltage);
    DBVoltage = numberEdit("DBVoltage", 0, 240, 1, 1);
    DBperVoltage = numberEdit("DBperVoltage", 0, 120, 1, 1);
    DBCheckBoxEh[0] = checkBox("DBCheckBoxEh1", u16(u"Ua"));
    DBCheckBoxEh[1] = checkBox("DBCheckBoxEh2", u16(u"Ub"));
    DBCheckBoxEh[2] = checkBox("DBCheckBoxEh3", u16(u"Uc"));
    vl->addRow(u16(u"Uном, В"), DBVoltage);
    vl->addRow(u16(u"%, Uном"), DBperVoltage);
    vl->addRow(phases({DBCheckBoxEh[0], DBCheckBoxEh[1], DBCheckBoxEh[2]}));
    layout->addWidget(voltage);

    auto *current = group(u16(u"Ток"), PHand);
    auto *cl = new QFormLayout(current);
    DBTok = numberEdit("DBTok", 0, 10, 3, 3);
    DBPerTok = numberEdit("DBPerTok", 0, 1000, 1, 1);
    DBPhaseTokA = checkBox("DBPhaseTokA", u16(u"Ia"));
    DBPhaseTokB = checkBox("DBPhaseTokB", u16(u"Ib"));
    DBPhaseTokC = checkBox("DBPhaseTokC", u16(u"Ic"));
    cl->addRow(u16(u"Iном, А"), DBTok);
    cl->addRow(u16(u"%, Iном"), DBPerTok);
    cl->addRow(phases({DBPhaseTokA, DBPhaseTokB, DBPhaseTokC}));
    layout->addWidget(current);

    auto *factor = group(u16(u"Коэффициент мощности"), PHand);
    auto *kl = new QFormLayout(factor);
    DBkm = numberEdit("DBkm", -1, 1, 2, 2, 0.1);
    DBLC = new QComboBox;
    DBLC->setObjectName(QStringLiteral("DBLC"));
    // The item index 0, 1 or 2 is what handEdited passes to AngleOfPowerFactor.
    DBLC->addItems({QStringLiteral("*"), QStringLiteral("L"), QStringLiteral("C")});
    auto *kmRow = new QWidget;
    auto *kr = new QHBoxLayout(kmRow);
    kr->setContentsMargins(0, 0, 0, 0);
    kr->addWidget(DBkm);
    kr->addWidget(DBLC);
    kr->addStretch();
    DBAngle = numberEdit("DBAngle", 0, 360, 0, 0);
    DBFictive = checkBox("DBFictive", u16(u"Ввод фиктивного"));
    kl->addRow(u16(u"Км"), kmRow);
    kl->addRow(u16(u"Угол"), DBAngle);
    kl->addRow(DBFictive);
    layout->addWidget(factor);

    auto *frequency = group(u16(u"Частота"), PHand);
    auto *fl = new QFormLayout(frequency);
    DBFreg = numberEdit("DBFreg", 47.5, 63, 2, 1, 0.1);
    DBFregOut = checkBox("DBFregOut", u16(u"Синхр. от сети"));
    fl->addRow(u16(u"F, Гц"), DBFreg);
    fl->addRow(DBFregOut);
    layout->addWidget(frequency);
    layout->addStretch();

    // The font one point larger reaches every child of the panel that does not set its own font.
    QFont f = PHand->font();
    f.setPointSize(f.pointSize() + 1);
    PHand->setFont(f);
    return PHand;
}

QWidget *TFTest::buildGraphPage()
{
    auto *page = new QWidget;
    page->setObjectName(QStringLiteral("TSGraphic"));
    auto *layout = new QVBoxLayout(page);
    layout->setContentsMargins(0, 0, 0, 0);
    PCResult = new QTabWidget(page);
    PCResult->setObjectName(QStringLiteral("PCResult"));

    auto *lists = new QSplitter(Qt::Horizontal);
    // Each channel list scrolls to the bottom when rows are added, so the newest result stays in
    // view.
    for (int s = 0; s < 3; ++s) {
        auto *box = group(u16(u"Канал ") + QString::number(s + 1));
        auto *bl = new QVBoxLayout(box);
        bl->setContentsMargins(2, 2, 2, 2);
        QTableView *v = dataGrid(m_lists[s], box);
        v->setObjectName(QStringLiteral("DBGridEh%1").arg(s + 1));
        v->horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);
        v->setSelectionMode(QAbstractItemView::NoSelection);
        connect(m_lists[s], &QAbstractItemModel::rowsInserted, v, [v] { v->scrollToBottom(); });
        bl->addWidget(v);
        DBGridEh[s] = v;
        lists->addWidget(box);
    }
    PCResult->addTab(lists, u16(u"Результат"));

    auto *chartPage = new QWidget;
    auto *cl = new QHBoxLayout(chartPage);
    Chart1 = new ResultChart(chartPage);
    Chart1->setObjectName(QStringLiteral("Chart1"));
    cl->addWidget(Chart1, 1);
    auto *side = new QWidget(chartPage);
    auto *sl = new QVBoxLayout(side);
    sl->setContentsMargins(0, 0, 0, 0);
    auto *channels = group(u16(u"Активные каналы"), side);
    auto *chl = new QVBoxLayout(channels);
    CBChan1 = checkBox("CBChan1", u16(u"Канал 1"));
    CBChan2 = checkBox("CBChan2", u16(u"Канал 2"));
    CBChan3 = checkBox("CBChan3", u16(u"Канал 3"));
    // Each channel box is coloured like its seat, tying the box to the chart lines it controls.
    const std::pair<QCheckBox *, TColor> coloured[] = {
        {CBChan1, kColorSeat1}, {CBChan2, kColorSeat2}, {CBChan3, kColorSeat3}};
    for (const auto &[box, colour] : coloured) {
        QPalette p = box->palette();
        p.setColor(QPalette::WindowText, StringGrid::toQColor(colour));
        box->setPalette(p);
        chl->addWidget(box);
        // clicked fires only on user action, not on setChecked. This is why the constructor calls
        // ApplyChartSelection itself after restoring the choice.
        connect(box, &QCheckBox::clicked, this, &TFTest::ApplyChartSelection);
    }
    sl->addWidget(channels);
    auto *data = radioGroup(u16(u"Данные"), {u16(u"Результат"), u16(u"Среднее"), u16(u"СКО")},
                            {0, 1, 2}, RGChartMode, this);
    connect(RGChartMode, &QButtonGroup::idClicked, this, &TFTest::ApplyChartSelection);
    sl->addWidget(data);
    CBDopusk = checkBox("CBDopusk", u16(u"Допуск"));
    // The limit box switches the limit lines directly, without going through ApplyChartSelection.
    connect(CBDopusk, &QCheckBox::clicked, this,
            [this](bool on) { Chart1->setLimitLinesActive(on); });
    sl->addWidget(CBDopusk);
    sl->addStretch();
    cl->addWidget(side);
    PCResult->addTab(chartPage, u16(u"Диаграма"));
    layout->addWidget(PCResult);
    return page;
}

QWidget *TFTest::buildStatusLine()
{
    PError = new QFrame;
    PError->setObjectName(QStringLiteral("PError"));
    PError->setFrameShape(QFrame::StyledPanel);
    auto *layout = new QHBoxLayout(PError);
    layout->setContentsMargins(6, 2, 2, 2);
    LError = new QLabel(PError);
    LError->setObjectName(QStringLiteral("LError"));
    QPalette p = LError->palette();
    // Error text is shown in dark red.
    p.setColor(QPalette::WindowText, Qt::darkRed);
    LError->setPalette(p);
    Lmode = new QLabel(PError);
    Lmode->setObjectName(QStringLiteral("Lmode"));
    Lmode->setFrameShape(QFrame::Panel);
    Lmode->setFrameShadow(QFrame::Sunken);
    layout->addWidget(LError, 1);
    layout->addWidget(Lmode);
    return PError;
}

void TFTest::buildProtocol()
{
    PProtocol = new QDockWidget(u16(u"Протокол обмена"), this);
    PProtocol->setObjectName(QStringLiteral("PProtocol"));
    Memo1 = new QPlainTextEdit(PProtocol);
    Memo1->setObjectName(QStringLiteral("Memo1"));
    Memo1->setReadOnly(true);
    Memo1->setMaximumBlockCount(5000); // a long run must not grow it without end
    Memo1->setFont(QFont(QStringLiteral("DejaVu Sans Mono"), 9));
    PProtocol->setWidget(Memo1);
    addDockWidget(Qt::RightDockWidgetArea, PProtocol);
    // The dock starts hidden, and so the protocol callback reports it as not shown.
    PProtocol->hide();
    connect(AProtocol, &QAction::toggled, PProtocol, &QDockWidget::setVisible);
    // The dock also reports a change when the whole window hides. The check on the window's
    // visibility keeps that from unchecking AProtocol, so the dock returns as it was on the next
    // show.
    connect(PProtocol, &QDockWidget::visibilityChanged, this, [this](bool) {
        if (isVisible())
            AProtocol->setChecked(!PProtocol->isHidden());
    });
    // The host gets two callbacks: one tells whether the dock is shown, and one appends a line to
    // the memo. The destructor clears both.
    m_host.setProtocol([this] { return !PProtocol->isHidden(); },
                       [this](const QString &line) { Memo1->appendPlainText(line); });
}

void TFTest::bindHand()
{
    // Each edit is tied to a field of the manual settings. PAngle and PTimeS are bound with a
    // third argument of true; the others with false.
    m_hand->addNumber(DBVoltage, "PVoltage", false);
    m_hand->addNumber(DBperVoltage, "PPerU", false);
    m_hand->addNumber(DBTok, "PTok", false);
    m_hand->addNumber(DBPerTok, "PPerI", false);
    m_hand->addNumber(DBkm, "PKM", false);
    m_hand->addNumber(DBAngle, "PAngle", true);
    m_hand->addNumber(DBFreg, "PFreq", false);
    m_hand->addNumber(DBTimeS, "PTimeS", true);
    m_hand->addNumber(DBDop, "PDop", false);
    m_hand->addNumber(DBDopMin, "PDopMin", false);
    m_hand->addNumber(DBkEnergy, "PkEnergy", false);
    const char *voltagePhases[] = {"PPhaseUA", "PPhaseUB", "PPhaseUC"};
    for (int i = 0; i < 3; ++i)
        m_hand->addCheck(DBCheckBoxEh[i], voltagePhases[i]);
    m_hand->addCheck(DBPhaseTokA, "PPhaseIA");
    m_hand->addCheck(DBPhaseTokB, "PPhaseIB");
    m_hand->addCheck(DBPhaseTokC, "PPhaseIC");
    m_hand->addCheck(DBFictive, "PFictive");
    m_hand->addCheck(DBFregOut, "PFregIn");
    m_hand->addCombo(DBLC, "PLC");
    // PFregIn and PFictive are bound twice, once on the manual panel and once beside the points
    // grid. Both boxes read and write the same field.
    m_hand->addCheck(DBFregOutA, "PFregIn", false);
    m_hand->addCheck(DBFictiveA, "PFictive", false);
    for (QWidget *w : {static_cast<QWidget *>(DBPU), static_cast<QWidget *>(DBPI),
                       static_cast<QWidget *>(DBPAngle)})
        m_hand->addLeave(w);
    // Every edit goes through handEdited, which applies the rules linking fields before the panel
    // is refreshed.
    connect(m_hand, &HandBinder::edited, this, &TFTest::handEdited);
    // A failed post is shown as an error dialog with the binder's reason and no title.
    connect(m_hand, &HandBinder::postFailed, this, [this](const QString &reason) {
        Dialogs::current().message(this, Dialogs::Icon::Error, {}, reason);
    });
}

} // namespace ostrev
