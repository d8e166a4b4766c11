// SPDX-License-Identifier: GPL-3.0-or-later
#include "tfmain.h"

#include "codetables.h"
#include "database.h"
#include "dialogs.h"
#include "lookupcombo.h"
#include "settingsstore.h"
#include "tdm.h"
#include "testrunwindow.h"
#include "typelookup.h"

#include <QAction>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QDir>
#include <QDoubleValidator>
#include <QFileInfo>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QIntValidator>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenuBar>
#include <QProcess>
#include <QSqlRecord>
#include <QSqlTableModel>
#include <QStatusBar>
#include <QStyle>
#include <QTableView>
#include <QToolButton>
#include <QVBoxLayout>

namespace ostrev
{
namespace
{

// Style for the warm-up current edit. DBPerIProgChange sets it when the current that the
// percentage gives exceeds the type's Imax.
const QString kPink = QStringLiteral("background-color: #FFD7D7;");

// Turns a null-terminated UTF-16 literal into a QString. The window's Cyrillic texts are u""
// literals, so they depend on no source encoding and go through no translation lookup.
QString tr16(const char16_t *text)
{
    return QString::fromUtf16(text);
}

// A lookup combo: shows one column of a table, lists two.
void setupLookup(QComboBox *box, int listWidth)
{
    // A table view replaces the combo's plain list, so the drop-down can show several columns. Its
    // minimum width is set apart from the combo's width so the listed columns fit even when the
    // closed combo is narrower.
    auto *view = new QTableView(box);
    view->setSelectionBehavior(QAbstractItemView::SelectRows);
    view->verticalHeader()->hide();
    view->horizontalHeader()->hide();
    view->setShowGrid(false);
    view->setMinimumWidth(listWidth);
    box->setView(view);
}

// Needs a combo already given its table view by setupLookup, or the cast yields no view. The
// closed combo shows the first named column. Every model column not named is hidden in the
// drop-down, and each named column is 150 px wide.
void showColumns(QComboBox *box, QSqlTableModel *model, const QStringList &columns)
{
    box->setModel(model);
    box->setModelColumn(model->fieldIndex(columns.first()));
    auto *view = qobject_cast<QTableView *>(box->view());
    for (int c = 0; c < model->columnCount(); ++c)
        view->setColumnHidden(c, !columns.contains(model->record().fieldName(c)));
    for (const QString &name : columns)
        view->setColumnWidth(model->fieldIndex(name), 150);
    // Index -1 leaves nothing chosen after rebinding. chooseTip and chooseTest pick the row
    // afterwards.
    box->setCurrentIndex(-1);
}

} // namespace

// Lmode shows this from construction until setLmode replaces it. It is static so it can be called
// without a window object.
QString TFMain::noConnectionCaption()
{
    return tr16(u"  Нет связи с установкой  ");
}

// Only builds the widgets. The run state, port and test window come later through wire().
TFMain::TFMain(TDM &dm, SettingsStore &registry, QWidget *parent)
    : QMainWindow(parent), m_dm(dm), m_registry(registry)
{
    buildUi();
}

// Until this runs, m_run points at the window's own RunState and m_port and m_test are null.
// FormCreate, ARefrExecute and the run actions dereference them, so wire must come first.
// runActive alone tolerates a null m_test.
void TFMain::wire(RunState &run, PortControl &port, TFTest &test)
{
    m_run = &run;
    m_port = &port;
    m_test = &test;
}

TFMain::~TFMain() = default;

// ---- layout ---------------------------------------------------------------

void TFMain::buildUi()
{
    setObjectName("FMain");
    setWindowTitle(QStringLiteral("OSTREV v3.2"));
    // No maximize button, and the MS Windows fixed-size hint. Together with setFixedSize at the
    // end of buildUi, the window cannot be resized.
    setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint |
                   Qt::MSWindowsFixedSizeDialogHint);

    AHand = new QAction(tr16(u"Ручной режим"), this);
    AHand->setToolTip(tr16(u"Режим ручной проверки"));
    AHand->setStatusTip(AHand->toolTip());
    AAutoRegul = new QAction(tr16(u"Режим регулировки"), this);
    AAutoRegul->setToolTip(tr16(u"Режим автоматической регулировки"));
    AAutoRegul->setStatusTip(AAutoRegul->toolTip());
    AAutoMistake = new QAction(tr16(u"Автоматический режим"), this);
    AAutoMistake->setToolTip(tr16(u"Режим автоматической поверки"));
    AAutoMistake->setStatusTip(AAutoMistake->toolTip());
    const QStyle *st = style();
    AHand->setIcon(st->standardIcon(QStyle::SP_DialogYesButton));
    AAutoRegul->setIcon(st->standardIcon(QStyle::SP_BrowserReload));
    AAutoMistake->setIcon(st->standardIcon(QStyle::SP_MediaPlay));
    // The run actions start disabled. enableRunModes turns them on, together with the Проверка
    // menu, once the stand has answered a status request.
    for (QAction *a : {AHand, AAutoRegul, AAutoMistake})
        a->setEnabled(false);
    connect(AHand, &QAction::triggered, this, &TFMain::AHandExecute);
    connect(AAutoRegul, &QAction::triggered, this, &TFMain::AAutoRegulExecute);
    connect(AAutoMistake, &QAction::triggered, this, &TFMain::AAutoMistakeExecute);

    auto *central = new QWidget(this);
    auto *outer = new QVBoxLayout(central);
    outer->setContentsMargins(6, 0, 6, 6);

    auto *PMenu = new QWidget(central);
    PMenu->setObjectName("PMenu");
    PMenu->setFixedHeight(52);
    auto *buttons = new QHBoxLayout(PMenu);
    buttons->setContentsMargins(0, 1, 0, 1);
    // Each tool button takes its action as default action, so it follows the action's enabled
    // state, icon and tooltip. The 50 px buttons sit in the 52 px panel with a 1 px margin above
    // and below.
    for (QAction *a : {AHand, AAutoRegul, AAutoMistake}) {
        auto *b = new QToolButton(PMenu);
        b->setDefaultAction(a);
        b->setFixedSize(50, 50);
        b->setIconSize(QSize(32, 32));
        b->setAutoRaise(true);
        buttons->addWidget(b);
    }
    buttons->addStretch();
    outer->addWidget(PMenu);

    auto *GBCofigPov = new QGroupBox(tr16(u"Конфигурация теста"), central);
    GBCofigPov->setObjectName("GBCofigPov");
    auto *grid = new QGridLayout(GBCofigPov);
    grid->setHorizontalSpacing(12);

    auto *tipLookup = new TypeLookup(GBCofigPov);
    // Closed text for a type row: with PTip "T1" and PIdentificator "7" it reads "T1  (7)". With
    // an empty identificator it reads just "T1".
    tipLookup->closedText = [this](int row) {
        const QString ident = m_dm.tipValue(row, "PIdentificator").toString();
        const QString tip = m_dm.tipValue(row, "PTip").toString();
        return ident.isEmpty() ? tip : tip + QStringLiteral("  (") + ident + u')';
    };
    tipLookup->setMinimumWidth(220);
    DBTipF = tipLookup;
    DBTipF->setObjectName("DBTipF");
    setupLookup(DBTipF, 300);
    // Lets eventFilter swallow Backspace and Delete on the type combo.
    DBTipF->installEventFilter(this);
    auto *testLookup = new LookupCombo(GBCofigPov);
    DBLTest = testLookup;
    DBLTest->setObjectName("DBLTest");
    setupLookup(DBLTest, 300);
    // The settings are written from closedUp, not from currentIndexChanged, so choices made in
    // code through chooseTip or chooseTest do not pass through these handlers.
    connect(tipLookup, &LookupCombo::closedUp, this, &TFMain::DBTipFCloseUp);
    connect(testLookup, &LookupCombo::closedUp, this, &TFMain::DBLTestCloseUp);
    // Any index change, whether by the user or by code, refreshes the read-only type parameters
    // and the Imax warning. The warning depends on the type's Inom and Imax.
    connect(DBTipF, &QComboBox::currentIndexChanged, this, [this] {
        showTypeParameters();
        DBPerIProgChange();
    });

    auto *choice = new QFormLayout;
    choice->addRow(tr16(u"Тип прибора"), DBTipF);
    choice->addRow(tr16(u"Проводимый тест"), DBLTest);
    grid->addLayout(choice, 0, 0);

    CBUseCh = new QListWidget(GBCofigPov);
    CBUseCh->setObjectName("CBUseCh");
    CBUseCh->setFlow(QListView::LeftToRight);
    CBUseCh->setFixedHeight(30);
    // Item i stands for seat i + 1: it is stored under settings key ch(i+1) and copied into
    // SeatUsed[i+1].
    for (const char16_t *seat : {u"Место 1", u"Место 2", u"Место 3"}) {
        auto *item = new QListWidgetItem(tr16(seat), CBUseCh);
        item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsUserCheckable);
        item->setCheckState(Qt::Unchecked);
        item->setSizeHint(QSize(110, 24));
    }
    auto *seats = new QVBoxLayout;
    seats->addWidget(new QLabel(tr16(u"Конфигурация стенда"), GBCofigPov));
    seats->addWidget(CBUseCh);
    grid->addLayout(seats, 1, 0);
    grid->addWidget(buildWarmup(), 2, 0);
    // The type parameters span rows 0 to 3 of the right column.
    grid->addWidget(buildTypeParameters(), 0, 1, 4, 1);
    grid->setRowStretch(3, 1); // the left column stays compact at the top
    grid->setColumnStretch(0, 1);
    grid->setColumnStretch(1, 1);
    outer->addWidget(GBCofigPov, 1);
    setCentralWidget(central);

    auto *PError = new QWidget(this);
    PError->setObjectName("PError");
    auto *status = new QHBoxLayout(PError);
    status->setContentsMargins(4, 2, 4, 2);
    LError = new QLabel(PError);
    Lmode = new QLabel(noConnectionCaption(), PError);
    for (QLabel *l : {LError, Lmode})
        l->setStyleSheet("color: #800000; font-weight: bold;");
    status->addWidget(LError, 1);
    status->addWidget(Lmode);
    statusBar()->addWidget(PError, 1);
    statusBar()->setSizeGripEnabled(false);

    buildMenus();
    // The fixed height adds the menu bar's own height, so the space below the menu stays 526 px
    // whatever the style's menu bar height.
    setFixedSize(792, 526 + menuBar()->sizeHint().height());
}

QWidget *TFMain::buildTypeParameters()
{
    // Disabled, and its fields are read-only: it only displays the chosen type.
    GroupBox1 = new QGroupBox(tr16(u"Параметры прибора"));
    GroupBox1->setObjectName("GroupBox1");
    GroupBox1->setEnabled(false);
    auto *form = new QFormLayout(GroupBox1);
    // The order of the labels is the index into m_typeFields that showTypeParameters fills: 0
    // Unom, 1 Inom, 2 Imax, 3 constant, 4 its unit, 5 connection scheme, 6 energy.
    const char16_t *labels[] = {u"Unom, В",
                                u"Inom, А",
                                u"Imax, А",
                                u"Постоянная счетчика",
                                u"Единица измерения \nпостоянной счетчика",
                                u"Схема включения",
                                u"Энергия"};
    for (int i = 0; i < 7; ++i) {
        m_typeFields[i] = new QLineEdit(GroupBox1);
        m_typeFields[i]->setReadOnly(true);
        form->addRow(tr16(labels[i]), m_typeFields[i]);
    }
    // DBInom is another name for field 1, so other code can reach it by name.
    DBInom = m_typeFields[1];
    DBInom->setObjectName("DBInom");
    return GroupBox1;
}

QWidget *TFMain::buildWarmup()
{
    auto *GBProgon = new QGroupBox(tr16(u"Тест прогрева"));
    GBProgon->setObjectName("GBProgon");
    auto *form = new QFormLayout(GBProgon);
    CBProgon = new QCheckBox(tr16(u"Включить"), GBProgon);
    CBProgon->setObjectName("CBProgon");
    DBTimeSProg = new QLineEdit(GBProgon);
    DBTimeSProg->setObjectName("DBTimeSProg");
    DBperUProg = new QLineEdit(GBProgon);
    DBperUProg->setObjectName("DBperUProg");
    DBPerIProg = new QLineEdit(GBProgon);
    DBPerIProg->setObjectName("DBPerIProg");
    for (QLineEdit *e : {DBTimeSProg, DBperUProg, DBPerIProg})
        e->setMaximumWidth(90);
    form->addRow(CBProgon);
    form->addRow(tr16(u"Т, сек."), DBTimeSProg);
    form->addRow(tr16(u"% U"), DBperUProg);
    form->addRow(tr16(u"% I"), DBPerIProg);

    // This uses clicked, not toggled. setChecked in showWarmup emits no clicked signal, so loading
    // the values writes nothing back and posts nothing.
    connect(CBProgon, &QCheckBox::clicked, this, [this](bool on) {
        m_dm.setHandValue("PProgon", on);
        postHand();
        updateWarmupEnabled();
    });
    // The limits are: time as a whole number of seconds from 0 to 60, voltage from 1.0 to 120.0 %
    // and current from 0.0001 to 1500 %. Both percentages are shown with one decimal.
    connect(DBTimeSProg, &QLineEdit::editingFinished, this,
            [this] { warmupEditLeft(DBTimeSProg, "PTimeSProgon", 0, 60, 0); });
    connect(DBperUProg, &QLineEdit::editingFinished, this,
            [this] { warmupEditLeft(DBperUProg, "PPerUProgon", 1.0, 120.0, 1); });
    connect(DBPerIProg, &QLineEdit::editingFinished, this,
            [this] { warmupEditLeft(DBPerIProg, "PPerIProgon", 0.0001, 1500, 1); });
    // The Imax warning follows every keystroke, not just leaving the edit.
    connect(DBPerIProg, &QLineEdit::textChanged, this, &TFMain::DBPerIProgChange);
    return GBProgon;
}

void TFMain::buildMenus()
{
    // Disabled until enableRunModes, like the run actions.
    MCheck = menuBar()->addMenu(tr16(u"&Проверка"));
    MCheck->addAction(AHand);
    MCheck->addAction(AAutoRegul);
    MCheck->addAction(AAutoMistake);
    MCheck->setEnabled(false);

    QMenu *data = menuBar()->addMenu(tr16(u"Данные"));
    ABase = data->addAction(tr16(u"База данных"), this, &TFMain::ABaseExecute);
    ARefr = data->addAction(tr16(u"Обновить данные"), this, &TFMain::ARefrExecute);
    ARefr->setShortcut(Qt::Key_F5);

    QMenu *service = menuBar()->addMenu(tr16(u"&Сервис"));
    QMenu *port = service->addMenu(tr16(u"Поледовательный порт"));
    MCom1 = port->addAction(tr16(u"Com 1"), this, &TFMain::Mcom1Click);
    MCom2 = port->addAction(tr16(u"Com 2"), this, &TFMain::MCom2Click);
    MCom1->setCheckable(true);
    MCom2->setCheckable(true);
    // COM 1 is the default. FormCreate replaces it with the stored port number.
    MCom1->setChecked(true);

    AAbout = menuBar()->addAction(tr16(u"О программе"));
    connect(AAbout, &QAction::triggered, this, [this] {
        Dialogs::current().message(this, Dialogs::Icon::Information, tr16(u"О программе"),
                                   tr16(u"Программа управления установкой OSTREV\nOSTREV v3.2"));
    });
}

// ---- creation and closing ---------------------------------------------------

void TFMain::FormCreate()
{
    // Captured once at creation. ABaseExecute later looks for the database program here, whatever
    // the current directory has become.
    StartDir = QDir::currentPath();
    // Mode 0 means no run mode is open. openRun sets 1 for regulation, 2 for verification and 3
    // for manual, and ARefrExecute works only in mode 0.
    m_run->Mode = 0;
    const int comNo = m_registry.readInteger(keys::kConfStend, "ComNo", 1);
    // Any other stored value keeps COM 1 checked, and FormClose then writes 1 or 2 back.
    if (comNo == 1 || comNo == 2) {
        MCom1->setChecked(comNo == 1);
        MCom2->setChecked(comNo == 2);
    }
    // The port is set up before the lookups. The status request is sent last. Its answer is what
    // enables the run modes.
    ConnectPort();
    bindLookups();
    // The settings hold the type's PIndex, not its list row. chooseTip maps it to a row, and 0 is
    // the default.
    chooseTip(m_registry.readInteger(keys::kConfStend, "tipf", 0));
    chooseTest(m_registry.readInteger(keys::kConfStend, "test", 0));
    for (int i = 0; i < 3; ++i)
        CBUseCh->item(i)->setCheckState(
            m_registry.readBool(keys::kConfStend, QString("ch%1").arg(i + 1), false)
                ? Qt::Checked
                : Qt::Unchecked);
    showWarmup();
    m_port->sendStatusRequest();
}

void TFMain::showWarmup()
{
    // Blocks the per-setText Imax check. DBPerIProgChange runs once at the end instead.
    const QSignalBlocker block(DBPerIProg);
    CBProgon->setChecked(m_dm.handValue("PProgon").toBool());
    DBTimeSProg->setText(m_dm.handValue("PTimeSProgon").toString());
    // A null value gives an empty edit. Otherwise one decimal is shown: 100 gives "100.0".
    auto oneDecimal = [](const QVariant &v) {
        return v.isNull() ? QString() : QString::number(v.toDouble(), 'f', 1);
    };
    DBperUProg->setText(oneDecimal(m_dm.handValue("PPerUProgon")));
    DBPerIProg->setText(oneDecimal(m_dm.handValue("PPerIProgon")));
    updateWarmupEnabled();
    DBPerIProgChange();
}

// When the operator declines, the event is ignored. closed() is then not emitted, so ProgramEnd
// neither stops the test nor ends the program.
void TFMain::closeEvent(QCloseEvent *event)
{
    // Ending the program stops a running test; the operator says so first.
    if (m_askOnClose && runActive() &&
        !Dialogs::current().question(this, Dialogs::Icon::Warning, {},
                                     tr16(u"Идет тест. Тест будет остановлен, источник "
                                          u"выключен.\nЗавершить работу программы?"))) {
        event->ignore();
        return;
    }
    // Settings and warm-up values are saved before closed() starts the stop and quit in
    // ProgramEnd.
    FormClose();
    QMainWindow::closeEvent(event);
    Q_EMIT closed();
}

void TFMain::closeWithoutAsking()
{
    // Never reset. Once set, every later close skips the question.
    m_askOnClose = false;
    close();
}

bool TFMain::runActive() const
{
    // A run counts as active only while the test window is visible and its stop action is enabled.
    return m_test && m_test->isVisible() && m_test->AStop->isEnabled();
}

void TFMain::FormClose()
{
    // Stores 1 when Com 1 is ticked and 2 otherwise.
    m_registry.writeInteger(keys::kConfStend, "ComNo", MCom1->isChecked() ? 1 : 2);
    for (int i = 0; i < 3; ++i)
        m_registry.writeBool(keys::kConfStend, QString("ch%1").arg(i + 1),
                             CBUseCh->item(i)->checkState() == Qt::Checked);
    m_registry.sync();
    // Empty warm-up edits become 0 before the hand row is posted.
    NormalizeWarmupEdits();
    postHand();
}

bool TFMain::eventFilter(QObject *watched, QEvent *event)
{
    // The meter type cannot be cleared from the keyboard.
    if (watched == DBTipF && event->type() == QEvent::KeyPress) {
        // Returning true swallows only Backspace and Delete. Every other key, and every other
        // watched object, goes on to the base class.
        const int key = static_cast<QKeyEvent *>(event)->key();
        if (key == Qt::Key_Backspace || key == Qt::Key_Delete)
            return true;
    }
    return QMainWindow::eventFilter(watched, event);
}

// ---- lookups ----------------------------------------------------------------

void TFMain::bindLookups()
{
    // The blockers keep setModel and setCurrentIndex(-1) in showColumns from firing the
    // currentIndexChanged handler against half-bound models.
    const QSignalBlocker blockTip(DBTipF);
    const QSignalBlocker blockTest(DBLTest);
    showColumns(DBTipF, m_dm.ADOTipStend1(), {"PTip", "PIdentificator"});
    showColumns(DBLTest, m_dm.ADOTest1(), {"PNameTable", "PDescription"});
}

void TFMain::chooseTip(int pindex)
{
    // showTypeParameters is called directly as well, because setCurrentIndex emits
    // currentIndexChanged only when the row actually changes.
    DBTipF->setCurrentIndex(m_dm.locateTip(pindex));
    showTypeParameters();
}

void TFMain::chooseTest(int pindex)
{
    DBLTest->setCurrentIndex(m_dm.locateTest(pindex));
}

int TFMain::chosenTipRow() const
{
    return DBTipF->currentIndex();
}

int TFMain::chosenTip() const
{
    return m_dm.tipValue(DBTipF->currentIndex(), "PIndex").toInt();
}

int TFMain::chosenTest() const
{
    return m_dm.testValue(DBLTest->currentIndex(), "PIndex").toInt();
}

void TFMain::showTypeParameters()
{
    const int row = DBTipF->currentIndex();
    auto number = [&](const char *field) {
        const QVariant v = m_dm.tipValue(row, field);
        return v.isNull() ? QString() : QString::number(v.toDouble(), 'f', 1);
    };
    auto code = [&](codes::Field f, const char *field) {
        const QVariant v = m_dm.tipValue(row, field);
        return v.isNull() ? QString() : codes::editorText(f, v.toInt());
    };
    // The counter constant is formatted with QString::number's default of six significant digits,
    // not fixed to one decimal: 1600 gives "1600".
    const QVariant rate = m_dm.tipValue(row, "PReductRate");
    m_typeFields[0]->setText(number("PUnom"));
    m_typeFields[1]->setText(number("PInom"));
    m_typeFields[2]->setText(number("PImax"));
    m_typeFields[3]->setText(rate.isNull() ? QString() : QString::number(rate.toDouble()));
    // Code columns are turned into text by codes::editorText, and a null code gives an empty
    // field.
    m_typeFields[4]->setText(code(codes::Field::IdentReductRate, "PIdentReductRate"));
    m_typeFields[5]->setText(code(codes::Field::Phase, "PPhase"));
    m_typeFields[6]->setText(code(codes::Field::Energy, "PEnergy"));
}

void TFMain::DBTipFCloseUp()
{
    // The PIndex is saved, not the row, so the choice is found again by locateTip even if the list
    // order changes.
    m_registry.writeInteger(keys::kConfStend, "tipf", chosenTip());
}

void TFMain::DBLTestCloseUp()
{
    m_registry.writeInteger(keys::kConfStend, "test", chosenTest());
}

// ---- warm-up ----------------------------------------------------------------

void TFMain::updateWarmupEnabled()
{
    // The three warm-up edits are usable only while warm-up is ticked.
    const bool on = CBProgon->isChecked();
    for (QLineEdit *e : {DBTimeSProg, DBperUProg, DBPerIProg})
        e->setEnabled(on);
}

// The failure is caught here, so callers go on. FormClose still returns and the window still emits
// closed().
void TFMain::postHand()
{
    try {
        m_dm.postHand();
    } catch (const DatabaseError &e) {
        showDatabaseError(e.message());
    }
}

// Only empty edits are touched: each gets "0" and a stored 0. Filled edits were already stored by
// warmupEditLeft.
void TFMain::NormalizeWarmupEdits()
{
    const std::pair<QLineEdit *, const char *> edits[] = {
        {DBTimeSProg, "PTimeSProgon"}, {DBperUProg, "PPerUProgon"}, {DBPerIProg, "PPerIProgon"}};
    for (const auto &[edit, field] : edits) {
        if (edit->text().trimmed().isEmpty()) {
            edit->setText("0");
            m_dm.setHandValue(field, 0);
        }
    }
}

void TFMain::warmupEditLeft(QLineEdit *edit, const QString &field, double min, double max,
                            int decimals)
{
    // An empty edit is left to NormalizeWarmupEdits, which stores 0 even when 0 is below min
    // (voltage min 1.0).
    const QString text = edit->text().trimmed();
    if (!text.isEmpty()) {
        bool ok = false;
        // A comma counts as the decimal point: "12,5" gives 12.5. Unparsable text becomes min, so
        // voltage "abc" gives 1.0. The clamp then makes voltage "150" into 120.0.
        double v = QString(text).replace(',', '.').toDouble(&ok);
        if (!ok)
            v = min;
        v = std::clamp(v, min, max);
        edit->setText(QString::number(v, 'f', decimals));
        // The value is re-read after rounding, so 12.34 is shown as "12.3" and stored as 12.3.
        // With 0 decimals, time "7.6" is shown as "8" and stored as the integer 8.
        v = edit->text().toDouble(); // the value shown is the value kept
        m_dm.setHandValue(field, decimals == 0 ? QVariant(qRound(v)) : QVariant(v));
    }
    NormalizeWarmupEdits();
    postHand();
}

void TFMain::DBPerIProgChange()
{
    // Example: with Inom 5 A and Imax 60 A, "1500" gives 75 A, which is over 60, so the edit turns
    // pink. "1000" gives 50 A and no colour. An Imax of 0 never turns it pink.
    const double imax = m_dm.tipValue(chosenTipRow(), "PImax").toDouble();
    const double inom = m_dm.tipValue(chosenTipRow(), "PInom").toDouble();
    // text() returns a copy, so the replace of comma by point does not change what the edit shows.
    const double current = DBPerIProg->text().replace(',', '.').toDouble() * inom / 100.0;
    DBPerIProg->setStyleSheet(imax != 0 && current > imax ? kPink : QString());
}

// ---- run modes --------------------------------------------------------------

bool TFMain::CheckRunStart()
{
    // Rejects a run with no type chosen. Otherwise it copies the seat ticks into SeatUsed[1..3];
    // index 0 is not written here.
    if (DBTipF->currentIndex() < 0 || DBTipF->currentText().isEmpty()) {
        Dialogs::current().message(this, Dialogs::Icon::Plain, {},
                                   tr16(u"Необходимо выбрать тип счетчика!"));
        return false;
    }
    for (int i = 0; i < 3; ++i)
        m_run->SeatUsed[i + 1] = CBUseCh->item(i)->checkState() == Qt::Checked;
    return true;
}

bool TFMain::openRun(int mode)
{
    // At least one seat must be ticked before anything is posted.
    bool anySeat = false;
    for (int i = 0; i < 3; ++i)
        anySeat = anySeat || CBUseCh->item(i)->checkState() == Qt::Checked;
    if (!anySeat) {
        Dialogs::current().message(this, Dialogs::Icon::Plain, {}, tr16(u"Нет выбранных каналов!"));
        return false;
    }
    // The warm-up values are normalized and posted before the remaining checks. Any failed check
    // returns with m_run->Mode unchanged.
    NormalizeWarmupEdits();
    postHand();
    if (!CheckRunStart())
        return false;
    // The automatic modes run a test program: without one the run window
    // would open with no points and report a finished test at the first press.
    if (mode != 3 && (DBLTest->currentIndex() < 0 || DBLTest->currentText().isEmpty())) {
        Dialogs::current().message(this, Dialogs::Icon::Plain, {},
                                   tr16(u"Необходимо выбрать проводимый тест!"));
        return false;
    }
    // The mode is set only after every check has passed.
    m_run->Mode = mode;
    return true;
}

void TFMain::AHandExecute()
{
    if (!openRun(3))
        return;
    // Manual mode makes sure a hand row exists and copies the type's Unom and Inom into its
    // voltage and current. It posts them before the run window is set up.
    m_dm.ensureHandRow();
    const int row = chosenTipRow();
    m_dm.setHandValue("PVoltage", m_dm.tipValue(row, "PUnom"));
    m_dm.setHandValue("PTok", m_dm.tipValue(row, "PInom"));
    postHand();
    m_test->SetupManual();
    m_test->ClearGridTest();
    m_test->show();
}

void TFMain::AAutoRegulExecute()
{
    if (!openRun(1))
        return;
    m_test->ClearGridTest();
    m_test->SetupRegulation();
    m_test->show();
}

void TFMain::AAutoMistakeExecute()
{
    if (!openRun(2))
        return;
    m_test->ClearGridTest();
    m_test->SetupVerification();
    m_test->show();
    // Verification opens the run window maximized.
    m_test->setWindowState(m_test->windowState() | Qt::WindowMaximized);
}

void TFMain::enableRunModes()
{
    for (QAction *a : {AHand, AAutoRegul, AAutoMistake})
        a->setEnabled(true);
    MCheck->setEnabled(true);
}

void TFMain::setLmode(const QString &caption)
{
    Lmode->setText(caption);
}

// ---- database program and refresh --------------------------------------------

void TFMain::ABaseExecute()
{
#ifdef Q_OS_WIN
    // The program is looked for in StartDir. On Windows the .exe name and native separators are
    // used.
    const QString path = QDir::toNativeSeparators(StartDir + "/BaseOSTREV.exe");
#else
    const QString path = StartDir + "/BaseOSTREV";
#endif
    if (!QFileInfo(path).isFile()) {
        Dialogs::current().message(this, Dialogs::Icon::Error, {}, tr16(u"Не найден файл ") + path);
        return;
    }
    // Started detached with StartDir as its working directory. It runs on its own, and the start
    // result is not checked.
    QProcess::startDetached(path, {}, StartDir);
}

void TFMain::ARefrExecute()
{
    // Refresh is ignored once openRun has set a run mode.
    if (m_run->Mode != 0)
        return;
    // The chosen PIndex values are taken before reconnecting, so they can be located again in the
    // new models.
    const int test = chosenTest();
    const int tip = chosenTip();
    postHand(); // nothing typed is lost with the old connection
    QString error;
    if (!m_dm.Reconnect(&error)) {
        showDatabaseError(error);
        return;
    }
    // Rebinding clears both choices. The saved test and type are then restored, and the warm-up
    // edits are reloaded from the hand row.
    bindLookups();
    chooseTest(test);
    chooseTip(tip);
    showWarmup();
}

void TFMain::showDatabaseError(const QString &text)
{
    Dialogs::current().message(this, Dialogs::Icon::Error, {}, text);
}

} // namespace ostrev
