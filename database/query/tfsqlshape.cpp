// SPDX-License-Identifier: GPL-3.0-or-later
#include "tfsqlshape.h"

#include "backgroundselect.h"
#include "basedm.h"
#include "database.h"
#include "dialogs.h"
#include "experthost.h"
#include "lookupcombo.h"
#include "tfsql.h"

#include <QAction>
#include <QButtonGroup>
#include <QCheckBox>
#include <QCompleter>
#include <QDateEdit>
#include <QEventLoop>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QProgressDialog>
#include <QRadioButton>
#include <QScreen>
#include <QShortcut>
#include <QStringListModel>
#include <QStyle>
#include <QTabWidget>
#include <QTableView>
#include <QTimer>
#include <QToolBar>
#include <QVBoxLayout>
#include <utility>

namespace ostrev::base
{
namespace
{

using archive::QueryChoice;
using Range = archive::QueryChoice::Range;

// The serial number list: the entries are looked up when the list opens, by
// what has been typed so far.
class NumberCombo : public QComboBox
{
  public:
    // Editable, with NoInsert, so typing and Enter never add the typed text to the list.
    NumberCombo(std::function<QStringList(const QString &)> lookUp, QWidget *parent)
        : QComboBox(parent), m_lookUp(std::move(lookUp))
    {
        setEditable(true);
        setInsertPolicy(QComboBox::NoInsert);
    }
    // Rebuilds the list from the lookup each time it opens, using what was typed so far.
    void showPopup() override
    {
        const QString typed = currentText();
        // Signals are blocked while the items are replaced. The index is then set to none and the
        // typed text put back, because clearing and adding items would otherwise replace the edit
        // text.
        blockSignals(true);
        clear();
        addItems(m_lookUp(typed));
        setCurrentIndex(-1);
        setEditText(typed);
        blockSignals(false);
        QComboBox::showPopup();
    }

  private:
    std::function<QStringList(const QString &)> m_lookUp;
};

QCheckBox *boldBox(const QString &caption, QWidget *parent)
{
    auto *box = new QCheckBox(caption, parent);
    QFont f = box->font();
    f.setBold(true);
    box->setFont(f);
    return box;
}

// A date picker whose clicked part (day, month, year) is selected, so that
// typed digits replace it rather than being refused as a third digit.
class DatePicker : public QDateEdit
{
  public:
    using QDateEdit::QDateEdit;

  protected:
    // A click can move the cursor to another section, so that section is selected once the click
    // has been handled.
    void mouseReleaseEvent(QMouseEvent *event) override
    {
        QDateEdit::mouseReleaseEvent(event);
        selectLater();
    }
    // Entering by Tab or by click also selects the section the cursor lands in.
    void focusInEvent(QFocusEvent *event) override
    {
        QDateEdit::focusInEvent(event);
        selectLater();
    }

  private:
    // After the editor has placed its cursor for the click.
    void selectLater()
    {
        // The zero-delay timer runs after the base class has placed the cursor, so
        // currentSection() is the part that was clicked.
        QTimer::singleShot(0, this, [this] { setSelectedSection(currentSection()); });
    }
};

QDateEdit *datePicker(QWidget *parent)
{
    // Every picker starts on the same fixed date, with a calendar popup and a day-first format.
    auto *picker = new DatePicker(QDate(2003, 4, 29), parent);
    picker->setCalendarPopup(true);
    picker->setDisplayFormat(QStringLiteral("dd.MM.yyyy"));
    return picker;
}

} // namespace

// The background reader is owned by the dialog and reads from the data module's database. Both
// run() and the refresh after F5 use it.
TFSQLShape::TFSQLShape(TDM &dm, ExpertHost &host, QWidget *parent)
    : QDialog(parent), m_dm(dm), m_host(host),
      m_runner(new archive::BackgroundSelect(dm.db(), this))
{
    setObjectName("FSQLShape");
    setWindowTitle(QStringLiteral("Выбор данных"));
    setModal(true);

    auto *bar = new QToolBar(this);
    bar->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    bar->setIconSize(QSize(16, 16));
    AGenerateSQL = bar->addAction(style()->standardIcon(QStyle::SP_MediaPlay),
                                  QStringLiteral("Выполнить запрос"));
    AGenerateSQL->setObjectName("AGenerateSQL");
    auto *spacer = new QWidget(bar);
    spacer->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    bar->addWidget(spacer);
    ASelect = bar->addAction(style()->standardIcon(QStyle::SP_DialogYesButton),
                             QStringLiteral("Выделить все"));
    ASelect->setObjectName("ASelect");
    ADeSelect = bar->addAction(style()->standardIcon(QStyle::SP_DialogNoButton),
                               QStringLiteral("Снять выделение"));
    ADeSelect->setObjectName("ADeSelect");
    connect(AGenerateSQL, &QAction::triggered, this, &TFSQLShape::AGenerateSQLExecute);
    // Once the worker has counted all rows, the results model grows to that count. Rows beyond the
    // first page appear this way after run() has returned.
    connect(m_runner, &archive::BackgroundSelect::finished, this,
            [this](int rows, const QList<QList<QVariant>> &) { m_dm.ADOSQL()->growTo(rows); });
    // "Обновить данные" reads the last query again, on the worker: the
    // results window shows the new rows when they are there.
    connect(&dm, &TDM::refreshed, this, &TFSQLShape::rerunAfterRefresh);
    // Only a refresh started by rerunAfterRefresh() takes a first page here. The flag is cleared
    // first, so a refresh adopts one page. run() clears the flag before starting, so its page is
    // not taken twice.
    connect(m_runner, &archive::BackgroundSelect::firstPageRead, this,
            [this](const QList<QList<QVariant>> &page) {
                if (!m_refreshing || !m_last)
                    return;
                m_refreshing = false;
                m_last->applyTo(*m_dm.ADOSQL(), m_dm.db().backend());
                m_dm.ADOSQL()->adoptSelection(int(page.size()), page);
            });
    // std::exchange clears the flag and returns its old value. Only a failed refresh is reported
    // here; run() reports its own failures.
    connect(m_runner, &archive::BackgroundSelect::failed, this, [this](const QString &message) {
        if (std::exchange(m_refreshing, false))
            m_host.showError(message);
    });
    // A cancelled refresh just ends the refresh state.
    connect(m_runner, &archive::BackgroundSelect::cancelled, this,
            [this] { m_refreshing = false; });
    connect(ASelect, &QAction::triggered, this, &TFSQLShape::ASelectExecute);
    connect(ADeSelect, &QAction::triggered, this, &TFSQLShape::ADeSelectExecute);

    Pages = new QTabWidget(this);
    Pages->setTabPosition(QTabWidget::South);
    Pages->addTab(buildFieldPage(), QStringLiteral("Параметры запроса"));
    Pages->addTab(buildConditionPage(), QStringLiteral("Условия выбора "));
    // Select-all and deselect act on the field boxes, so they are shown only on the first page.
    connect(Pages, &QTabWidget::currentChanged, this, [this](int page) {
        ASelect->setVisible(page == 0);
        ADeSelect->setVisible(page == 0);
    });

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(4, 4, 4, 4);
    layout->setSpacing(2);
    layout->addWidget(bar);
    layout->addWidget(Pages);
    // The dialog has a fixed size.
    setFixedSize(504, 390);

    auto *help = new QShortcut(QKeySequence(Qt::Key_F1), this);
    connect(help, &QShortcut::activated, this, [this] { m_host.showHelp(9); });
    // Called last, once every group and option exists, so the enabled states match the starting
    // ticks.
    enableOptions();
}

TFSQLShape::~TFSQLShape() = default;

QWidget *TFSQLShape::buildFieldPage()
{
    auto *page = new QWidget(this);
    auto *title = new QLabel(QStringLiteral("Отметьте поля для запроса из архива"), page);
    QFont f = title->font();
    f.setBold(true);
    title->setFont(f);

    // Creates a group box with one check box per caption and appends the boxes to out in caption
    // order. The order across the three calls fixes which box becomes which field.
    auto group = [page](const QString &caption, const QStringList &boxes, QList<QCheckBox *> &out) {
        auto *g = new QGroupBox(caption, page);
        auto *l = new QVBoxLayout(g);
        l->setSpacing(1);
        for (const QString &b : boxes) {
            auto *box = new QCheckBox(b, g);
            l->addWidget(box);
            out << box;
        }
        l->addStretch(1);
        return g;
    };
    QList<QCheckBox *> boxes;
    QGroupBox *runs = group(QStringLiteral("Тип счетчика"),
                            {QStringLiteral("Дата"), QStringLiteral("Тип"),
                             QStringLiteral("Идентификатор"), QStringLiteral("Тест")},
                            boxes);
    QGroupBox *seats =
        group(QStringLiteral("Счетчики"),
              {QStringLiteral("Позиция счетчика"), QStringLiteral("Номер"), QStringLiteral("Итог")},
              boxes);
    QGroupBox *results = group(
        QStringLiteral("Результаты поверки"),
        {QStringLiteral("Номер точки"), QStringLiteral("% Напряжение"),
         QStringLiteral("Фазы напряжения"), QStringLiteral("% Ток"), QStringLiteral("Фазы тока"),
         QStringLiteral("КМ"), QStringLiteral("Средняя %"), QStringLiteral("СКО"),
         QStringLiteral("Количество измерений"), QStringLiteral("max %"), QStringLiteral("min %")},
        boxes);
    // targets and names follow the captions in order across the three groups: Дата, Тип,
    // Идентификатор, Тест, Позиция счетчика, Номер, Итог, then the results group. The loop pairs
    // the i-th box with the i-th entry of both arrays for kQueryFieldCount entries.
    QCheckBox **targets[] = {
        &CBDate,  &CBTip,      &CBID,         &CBTest,         &CBPositionCH, &CBNumber,
        &CBTotal, &CBNumPoint, &CBvoltP,      &CBVoltPhase,    &CBTokP,       &CBTokPhase,
        &CBKM,    &CBMeasure,  &CBSKOMeasure, &CBCountMeasure, &CBmaxMeasure, &CBminMeasure};
    const char *names[] = {
        "CBDate",  "CBTip",      "CBID",         "CBTest",         "CBPositionCH", "CBNumber",
        "CBTotal", "CBNumPoint", "CBvoltP",      "CBVoltPhase",    "CBTokP",       "CBTokPhase",
        "CBKM",    "CBMeasure",  "CBSKOMeasure", "CBCountMeasure", "CBmaxMeasure", "CBminMeasure"};
    for (int i = 0; i < archive::kQueryFieldCount; ++i) {
        *targets[i] = boxes[i];
        boxes[i]->setObjectName(names[i]);
    }

    // The two run and meter groups stack on the left, and the results group spans both rows on the
    // right.
    auto *grid = new QGridLayout(page);
    grid->addWidget(title, 0, 0, 1, 2);
    grid->addWidget(runs, 1, 0);
    grid->addWidget(seats, 2, 0);
    grid->addWidget(results, 1, 1, 2, 1);
    grid->setColumnStretch(0, 1);
    grid->setColumnStretch(1, 1);
    return page;
}

QWidget *TFSQLShape::buildConditionPage()
{
    auto *page = new QWidget(this);
    auto *grid = new QGridLayout(page);
    grid->setVerticalSpacing(2);

    // Dates of the runs.
    CheckBoxData = boldBox(QStringLiteral("По дате поверки"), page);
    m_dateGroup = new QGroupBox(QStringLiteral("Дата поверки"), page);
    {
        auto *g = new QGridLayout(m_dateGroup);
        RBDateBelow = new QRadioButton(QStringLiteral("до"), m_dateGroup);
        RBDateAbove = new QRadioButton(QStringLiteral("после"), m_dateGroup);
        RBDateBetween = new QRadioButton(QStringLiteral("от "), m_dateGroup);
        DateBelow = datePicker(m_dateGroup);
        DateAbove = datePicker(m_dateGroup);
        DateFrom = datePicker(m_dateGroup);
        DateTo = datePicker(m_dateGroup);
        g->addWidget(RBDateBelow, 0, 0);
        g->addWidget(DateBelow, 0, 1);
        g->addWidget(RBDateAbove, 1, 0);
        g->addWidget(DateAbove, 1, 1);
        g->addWidget(RBDateBetween, 2, 0);
        g->addWidget(DateFrom, 2, 1);
        g->addWidget(new QLabel(QStringLiteral("до"), m_dateGroup), 3, 0, Qt::AlignRight);
        g->addWidget(DateTo, 3, 1);
        // Each group starts on its first option. With RBDateBelow ticked, enableOptions() enables
        // DateBelow only.
        RBDateBelow->setChecked(true);
    }

    // Values of the error.
    CBMistakeCondition = boldBox(QStringLiteral("По значению погрешности"), page);
    m_errorGroup = new QGroupBox(QStringLiteral("Значения погрешности"), page);
    {
        auto *g = new QGridLayout(m_errorGroup);
        RBErrorBelow = new QRadioButton(QStringLiteral("меньше"), m_errorGroup);
        RBErrorAbove = new QRadioButton(QStringLiteral("больше"), m_errorGroup);
        RBErrorBetween = new QRadioButton(QStringLiteral("от "), m_errorGroup);
        // The error edits start at "0" and take at most 7 characters. Keys go through this
        // dialog's eventFilter() first.
        auto edit = [this](QWidget *parent) {
            auto *e = new QLineEdit(QStringLiteral("0"), parent);
            e->setMaxLength(7);
            e->installEventFilter(this);
            return e;
        };
        EErrorBelow = edit(m_errorGroup);
        EErrorAbove = edit(m_errorGroup);
        EErrorFrom = edit(m_errorGroup);
        EErrorTo = edit(m_errorGroup);
        g->addWidget(RBErrorBelow, 0, 0);
        g->addWidget(EErrorBelow, 0, 1);
        g->addWidget(RBErrorAbove, 1, 0);
        g->addWidget(EErrorAbove, 1, 1);
        g->addWidget(RBErrorBetween, 2, 0);
        g->addWidget(EErrorFrom, 2, 1);
        g->addWidget(new QLabel(QStringLiteral("до"), m_errorGroup), 3, 0, Qt::AlignRight);
        g->addWidget(EErrorTo, 3, 1);
        RBErrorBelow->setChecked(true);
    }

    // Meter type.
    CBTipIdentB = boldBox(QStringLiteral("По типу и обозначению"), page);
    m_tipGroup = new QGroupBox(QStringLiteral("Тип и обозначение счетчика "), page);
    {
        auto *g = new QGridLayout(m_tipGroup);
        DBLookupTip = new LookupCombo(m_tipGroup);
        DBLookupTip->setObjectName("DBLookupTip");
        EIdentificator = new QLineEdit(m_tipGroup);
        // Read-only: tipChosen() fills it from the type chosen in the list.
        EIdentificator->setReadOnly(true);
        g->addWidget(new QLabel(QStringLiteral("Тип "), m_tipGroup), 0, 0);
        g->addWidget(DBLookupTip, 0, 1);
        g->addWidget(new QLabel(QStringLiteral("Обозначение"), m_tipGroup), 1, 0);
        g->addWidget(EIdentificator, 1, 1);
        // The identifier follows the type each time the type list closes.
        connect(DBLookupTip, &LookupCombo::closedUp, this, &TFSQLShape::tipChosen);
    }

    // Serial number: typed with completion from the archive, or picked.
    CBNumberB = boldBox(QStringLiteral("По номеру счетчика"), page);
    m_numberGroup = new QGroupBox(page);
    {
        auto *g = new QVBoxLayout(m_numberGroup);
        // Each time the list opens it reads up to kNumbersOffered numbers starting with the typed
        // text. A database error is reported, and the list then opens empty.
        DBLookupNumber = new NumberCombo(
            [this](const QString &typed) {
                try {
                    return archive::numbersStartingWith(m_dm.db(), typed, kNumbersOffered);
                } catch (const DatabaseError &e) {
                    m_host.showError(e.message());
                    return QStringList();
                }
            },
            m_numberGroup);
        DBLookupNumber->setObjectName("DBLookupNumber");
        m_numbers = new QStringListModel(this);
        m_completer = new QCompleter(m_numbers, this);
        // The completion list is not filtered again by the completer, because offerNumbers()
        // already fills the model with matching numbers only. Letter case must match.
        m_completer->setCompletionMode(QCompleter::UnfilteredPopupCompletion);
        m_completer->setCaseSensitivity(Qt::CaseSensitive);
        DBLookupNumber->setCompleter(m_completer);
        // textEdited fires on typing but not on setEditText(), so restoring the text in
        // showPopup() does not start another lookup.
        connect(DBLookupNumber->lineEdit(), &QLineEdit::textEdited, this,
                &TFSQLShape::offerNumbers);
        g->addWidget(DBLookupNumber);
    }

    // Verdict.
    CBTotalB = boldBox(QStringLiteral("По итогу поверки"), page);
    m_totalGroup = new QGroupBox(page);
    {
        auto *g = new QVBoxLayout(m_totalGroup);
        CBTotalList = new QComboBox(m_totalGroup);
        // choice() passes the index as the verdict code, so the order here gives 0, 1 and 2. These
        // are the same codes the results grid shows under these names.
        CBTotalList->addItems(
            {QStringLiteral("Нет данных"), QStringLiteral("Годен"), QStringLiteral("Не годен")});
        CBTotalList->setCurrentIndex(0);
        g->addWidget(CBTotalList);
    }

    // Object names are set after all widgets exist, through one table of widget and name.
    const std::pair<QWidget *, const char *> named[] = {{CheckBoxData, "CheckBoxData"},
                                                        {CBMistakeCondition, "CBMistakeCondition"},
                                                        {CBTipIdentB, "CBTipIdentB"},
                                                        {CBNumberB, "CBNumberB"},
                                                        {CBTotalB, "CBTotalB"},
                                                        {RBDateBelow, "RBDateBelow"},
                                                        {RBDateAbove, "RBDateAbove"},
                                                        {RBDateBetween, "RBDateBetween"},
                                                        {DateBelow, "DateBelow"},
                                                        {DateAbove, "DateAbove"},
                                                        {DateFrom, "DateFrom"},
                                                        {DateTo, "DateTo"},
                                                        {RBErrorBelow, "RBErrorBelow"},
                                                        {RBErrorAbove, "RBErrorAbove"},
                                                        {RBErrorBetween, "RBErrorBetween"},
                                                        {EErrorBelow, "EErrorBelow"},
                                                        {EErrorAbove, "EErrorAbove"},
                                                        {EErrorFrom, "EErrorFrom"},
                                                        {EErrorTo, "EErrorTo"},
                                                        {EIdentificator, "EIdentificator"},
                                                        {CBTotalList, "CBTotalList"}};
    for (const auto &[widget, name] : named)
        widget->setObjectName(QString::fromLatin1(name));

    grid->addWidget(CheckBoxData, 0, 0);
    grid->addWidget(m_dateGroup, 1, 0);
    grid->addWidget(CBMistakeCondition, 2, 0);
    grid->addWidget(m_errorGroup, 3, 0);
    grid->addWidget(CBTipIdentB, 0, 1);
    grid->addWidget(m_tipGroup, 1, 1);
    auto *right = new QVBoxLayout;
    right->addWidget(CBNumberB);
    right->addWidget(m_numberGroup);
    right->addWidget(CBTotalB);
    right->addWidget(m_totalGroup);
    right->addStretch(1);
    grid->addLayout(right, 2, 1, 2, 1);
    grid->setRowStretch(4, 1);

    // Keyboard toggles synchronise too: a condition without its field box
    // would join tables without their links.
    for (QCheckBox *condition :
         {CheckBoxData, CBMistakeCondition, CBTipIdentB, CBNumberB, CBTotalB})
        connect(condition, &QCheckBox::toggled, this, &TFSQLShape::synchronise);
    // Options only enable or disable their editors. They never change field ticks.
    for (QRadioButton *option :
         {RBDateBelow, RBDateAbove, RBDateBetween, RBErrorBelow, RBErrorAbove, RBErrorBetween})
        connect(option, &QRadioButton::toggled, this, &TFSQLShape::enableOptions);
    return page;
}

// The order matches the targets in buildFieldPage(). choice() takes index i as query field i.
std::array<QCheckBox *, archive::kQueryFieldCount> TFSQLShape::fieldBoxes() const
{
    return {CBDate,  CBTip,      CBID,         CBTest,         CBPositionCH, CBNumber,
            CBTotal, CBNumPoint, CBvoltP,      CBVoltPhase,    CBTokP,       CBTokPhase,
            CBKM,    CBMeasure,  CBSKOMeasure, CBCountMeasure, CBmaxMeasure, CBminMeasure};
}

// A condition box enables its group, and within a group the ticked option enables its editors.
// Disabled values are still read by choice().
void TFSQLShape::enableOptions()
{
    m_dateGroup->setEnabled(CheckBoxData->isChecked());
    m_errorGroup->setEnabled(CBMistakeCondition->isChecked());
    m_tipGroup->setEnabled(CBTipIdentB->isChecked());
    m_numberGroup->setEnabled(CBNumberB->isChecked());
    m_totalGroup->setEnabled(CBTotalB->isChecked());
    DateBelow->setEnabled(RBDateBelow->isChecked());
    DateAbove->setEnabled(RBDateAbove->isChecked());
    DateFrom->setEnabled(RBDateBetween->isChecked());
    DateTo->setEnabled(RBDateBetween->isChecked());
    EErrorBelow->setEnabled(RBErrorBelow->isChecked());
    EErrorAbove->setEnabled(RBErrorAbove->isChecked());
    EErrorFrom->setEnabled(RBErrorBetween->isChecked());
    EErrorTo->setEnabled(RBErrorBetween->isChecked());
}

// Each ticked condition locks the field boxes it needs: they are ticked and disabled. For example,
// ticking "По типу и обозначению" ticks and disables Тип and Идентификатор. Unticking it enables
// them again but leaves them ticked.
void TFSQLShape::synchronise()
{
    enableOptions();
    auto lock = [](QCheckBox *field, bool locked) {
        if (locked)
            field->setChecked(true);
        field->setEnabled(!locked); // unlocked, it keeps its tick
    };
    lock(CBNumber, CBNumberB->isChecked());
    lock(CBTotal, CBTotalB->isChecked());
    lock(CBTip, CBTipIdentB->isChecked());
    lock(CBID, CBTipIdentB->isChecked());
    lock(CBMeasure, CBMistakeCondition->isChecked());
    lock(CBDate, CheckBoxData->isChecked());
}

// Disabled boxes are skipped, so fields locked by a condition stay ticked under "Снять выделение".
void TFSQLShape::ASelectExecute()
{
    for (QCheckBox *box : fieldBoxes())
        if (box->isEnabled())
            box->setChecked(true);
}

void TFSQLShape::ADeSelectExecute()
{
    for (QCheckBox *box : fieldBoxes())
        if (box->isEnabled())
            box->setChecked(false);
}

// On the first show, the types list is bound to the data module's types model. The flag is set
// before the read, so a failed read is reported once and not retried at every show.
void TFSQLShape::showEvent(QShowEvent *event)
{
    if (!m_tipsBound) {
        // The list of types in use is read the first time it is needed, not
        // when the program starts.
        m_tipsBound = true;
        try {
            archive::PagedQueryModel *tips = m_dm.ADOTipDis();
            // The popup is a table whose PIndex column is hidden. The combo's text is the PTip
            // column, and it starts with no type chosen.
            auto *view = new QTableView(DBLookupTip);
            view->setSelectionBehavior(QAbstractItemView::SelectRows);
            view->horizontalHeader()->hide();
            view->verticalHeader()->hide();
            view->setMinimumWidth(300);
            DBLookupTip->setModel(tips);
            DBLookupTip->setView(view);
            DBLookupTip->setModelColumn(tips->fieldIndex(QStringLiteral("PTip")));
            view->setColumnHidden(tips->fieldIndex(QStringLiteral("PIndex")), true);
            view->horizontalHeader()->setStretchLastSection(true);
            DBLookupTip->setCurrentIndex(-1);
        } catch (const DatabaseError &e) {
            m_host.showError(e.message());
        }
    }
    // synchronise() runs at every show, so the locks match the condition ticks. The dialog is then
    // centred on its screen.
    synchronise();
    QDialog::showEvent(event);
    if (auto *screen = this->screen())
        move(screen->availableGeometry().center() - rect().center());
}

// Runs only when a query has been run and the results model holds a selection. The last query is
// applied to a local staged model and handed to the worker; its first page is adopted by the
// firstPageRead handler in the constructor.
void TFSQLShape::rerunAfterRefresh()
{
    if (!m_last || !m_dm.ADOSQL()->isSelected())
        return;
    archive::PagedQueryModel staged(m_dm.db());
    m_last->applyTo(staged, m_dm.db().backend());
    m_refreshing = true;
    m_runner->start(staged);
}

// Shows the PIdentificator of the chosen type. The field is cleared when no type is chosen or the
// list is not yet bound to a PagedQueryModel.
void TFSQLShape::tipChosen()
{
    auto *tips = qobject_cast<archive::PagedQueryModel *>(DBLookupTip->model());
    const int row = DBLookupTip->currentIndex();
    EIdentificator->setText(tips && row >= 0 ? tips->value(row, "PIdentificator").toString()
                                             : QString());
}

// Refills the completion list with up to kNumbersOffered numbers starting with the typed text. On
// a database error the list is emptied and the error reported.
void TFSQLShape::offerNumbers(const QString &typed)
{
    try {
        m_numbers->setStringList(archive::numbersStartingWith(m_dm.db(), typed, kNumbersOffered));
    } catch (const DatabaseError &e) {
        m_numbers->setStringList({});
        m_host.showError(e.message());
        return;
    }
    // The completion popup opens only when something has been typed, so erasing the whole number
    // does not open it.
    if (!typed.isEmpty())
        m_completer->complete();
}

bool TFSQLShape::eventFilter(QObject *watched, QEvent *event)
{
    // The error values take a number only: a comma is read as the point.
    if (event->type() == QEvent::KeyPress && (watched == EErrorBelow || watched == EErrorAbove ||
                                              watched == EErrorFrom || watched == EErrorTo)) {
        // Backspace, keys that produce no text and Ctrl or Alt combinations pass through. A comma
        // is replaced by a point, so typing "1,5" gives "1.5". Apart from these, only a single
        // digit, '-' or '.' gets through, and returning true drops the rest.
        auto *key = static_cast<QKeyEvent *>(event);
        const QString text = key->text();
        if (key->key() == Qt::Key_Backspace || text.isEmpty() ||
            (key->modifiers() & (Qt::ControlModifier | Qt::AltModifier)))
            return false; // editing and moving keys, shortcuts
        if (text == QStringLiteral(",")) {
            static_cast<QLineEdit *>(watched)->insert(QStringLiteral("."));
            return true;
        }
        const QChar c = text.front();
        return !(text.size() == 1 && (c.isDigit() || c == '-' || c == '.'));
    }
    return QDialog::eventFilter(watched, event);
}

// Reads every widget whatever its enabled state. A range falls back to Below when neither Above
// nor Between is ticked. tipShown and tipKey are set only when a type is chosen, and tipKey also
// needs the list to be bound.
archive::QueryChoice TFSQLShape::choice() const
{
    QueryChoice c;
    const auto boxes = fieldBoxes();
    for (int i = 0; i < archive::kQueryFieldCount; ++i)
        c.fields[i] = boxes[i]->isChecked();
    c.byDate = CheckBoxData->isChecked();
    c.dateRange = RBDateAbove->isChecked()     ? Range::Above
                  : RBDateBetween->isChecked() ? Range::Between
                                               : Range::Below;
    c.dateBelow = DateBelow->date();
    c.dateAbove = DateAbove->date();
    c.dateFrom = DateFrom->date();
    c.dateTo = DateTo->date();
    c.byError = CBMistakeCondition->isChecked();
    c.errorRange = RBErrorAbove->isChecked()     ? Range::Above
                   : RBErrorBetween->isChecked() ? Range::Between
                                                 : Range::Below;
    c.errorBelow = EErrorBelow->text();
    c.errorAbove = EErrorAbove->text();
    c.errorFrom = EErrorFrom->text();
    c.errorTo = EErrorTo->text();
    c.byTip = CBTipIdentB->isChecked();
    c.tipShown = DBLookupTip->currentIndex() >= 0 ? DBLookupTip->currentText() : QString();
    if (auto *tips = qobject_cast<archive::PagedQueryModel *>(DBLookupTip->model());
        tips && DBLookupTip->currentIndex() >= 0)
        c.tipKey = tips->value(DBLookupTip->currentIndex(), "PIndex");
    c.byNumber = CBNumberB->isChecked();
    c.number = DBLookupNumber->currentText();
    c.byTotal = CBTotalB->isChecked();
    // The verdict is passed as the list index: 0 "Нет данных", 1 "Годен", 2 "Не годен".
    c.total = CBTotalList->currentIndex();
    return c;
}

// Builds the query from choice(). With no field ticked it stops with an error. For every other
// outcome the results columns follow the ticks first; a missing type or number then stops with a
// warning.
void TFSQLShape::AGenerateSQLExecute()
{
    using Outcome = archive::ArchiveQuery::Outcome;
    const archive::ArchiveQuery::Build b = archive::ArchiveQuery::build(choice());
    Dialogs &dialogs = Dialogs::current();
    if (b.outcome == Outcome::NoField) {
        dialogs.message(this, Dialogs::Icon::Error, QStringLiteral("Запрос"),
                        QStringLiteral("Ни одно поле данных не выбранно"));
        return;
    }
    // The columns follow the ticks even when a condition then stops the build.
    if (m_results)
        m_results->showFields(b.shownColumns);
    switch (b.outcome) {
    case Outcome::Stopped:
    case Outcome::NoField:
        return;
    case Outcome::NoTip:
        dialogs.message(this, Dialogs::Icon::Warning, QStringLiteral("Выбор данных из архива"),
                        QStringLiteral("Необходимо выбрать тип счетчика ?"));
        return;
    case Outcome::NoNumber:
        dialogs.message(this, Dialogs::Icon::Warning, QStringLiteral("Выбор данных из архива"),
                        QStringLiteral("Необходимо выбрать номер счетчика ?"));
        return;
    case Outcome::Built:
        break;
    }
    // The SELECT and FROM texts and the query are kept before the run, so m_last holds this query
    // whatever the run returns.
    SQLSelectPart = b.query.selectPart();
    SQLFromPart = b.query.fromPart();
    m_last = b.query;
    if (!run(b.query)) {
        return;
    }
    // After a successful run the columns are set again from the same list, then the dialog closes
    // with accept.
    if (m_results)
        m_results->showFields(b.shownColumns);
    accept();
}

// Runs the query and waits for its first page. It returns true only when that page has been
// adopted by the results model, and a value the query marks as invalid is refused before anything
// is read.
bool TFSQLShape::run(const archive::ArchiveQuery &query)
{
    auto refuse = [this] {
        Dialogs::current().message(this, Dialogs::Icon::Error, QStringLiteral("Ошибка"),
                                   QStringLiteral("Ошибка запроса к базе данных !!!"));
        return false;
    };
    if (query.invalidValue())
        return refuse();

    // The count and the first page are read on a worker with its own
    // connection; after half a second the operator sees that it works and
    // may stop it. Later pages are read as the grid scrolls.
    archive::PagedQueryModel staged(m_dm.db());
    // The staged model carries the query to the worker. The shared results model is left untouched
    // until the first page has arrived.
    query.applyTo(staged, m_dm.db().backend());
    enum class End { Running, Done, Failed, Cancelled } end = End::Running;
    QList<QList<QVariant>> firstPage;
    QEventLoop loop;
    // The handlers capture locals by reference, so they are disconnected before those locals go
    // out of scope.
    auto c1 = connect(m_runner, &archive::BackgroundSelect::firstPageRead, this,
                      [&](QList<QList<QVariant>> page) {
                          end = End::Done;
                          firstPage = std::move(page);
                          loop.quit();
                      });
    auto c2 = connect(m_runner, &archive::BackgroundSelect::failed, this, [&](const QString &) {
        end = End::Failed;
        loop.quit();
    });
    auto c3 = connect(m_runner, &archive::BackgroundSelect::cancelled, this, [&] {
        end = End::Cancelled;
        loop.quit();
    });
    // A range of 0 to 0 makes a busy indicator. It appears only after 500 ms, and its Cancel
    // button asks the worker to stop.
    QProgressDialog progress(QStringLiteral("Выполняется запрос к архиву..."),
                             QStringLiteral("Отмена"), 0, 0, this);
    progress.setWindowTitle(windowTitle());
    progress.setWindowModality(Qt::WindowModal);
    progress.setMinimumDuration(500);
    connect(&progress, &QProgressDialog::canceled, m_runner, &archive::BackgroundSelect::cancel);
    progress.setValue(0);
    // Cleared before starting, so the constructor's firstPageRead handler leaves this page to
    // run().
    m_refreshing = false;
    m_runner->start(staged);
    // If a signal already arrived during start(), end is no longer Running and the loop is not
    // entered.
    if (end == End::Running)
        loop.exec();
    disconnect(c1);
    disconnect(c2);
    disconnect(c3);
    progress.reset();
    switch (end) {
    case End::Done: {
        // The first rows are shown now; the rest appear when the worker has
        // counted them (see the constructor).
        archive::PagedQueryModel *results = m_dm.ADOSQL();
        // The query is applied to the shared results model, and the worker's first page becomes
        // its rows. The full count arrives later through finished.
        query.applyTo(*results, m_dm.db().backend());
        const int shown = int(firstPage.size());
        results->adoptSelection(shown, std::move(firstPage));
        return true;
    }
    case End::Cancelled:
        return false; // stopped by the operator: the dialog stays as it was
    case End::Failed:
    case End::Running:
        break;
    }
    // A failure, or a loop that ended without a result, shows the same generic error and returns
    // false.
    return refuse();
}

} // namespace ostrev::base
