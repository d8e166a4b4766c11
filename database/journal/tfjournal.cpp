// SPDX-License-Identifier: GPL-3.0-or-later
#include "tfjournal.h"

#include "archivedelegates.h"
#include "basedm.h"
#include "database.h"
#include "datagrid.h"
#include "experthost.h"
#include "gridwindows.h"
#include "picklistdelegate.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QSplitter>
#include <QTableWidget>
#include <QVBoxLayout>

namespace ostrev::base
{
namespace
{

// Caption of the first entry in every filter list. Its item data is an empty QString, which
// filter() copies as it stands.
const QString kAll = QStringLiteral("(все)");

// Builds a filter list from (text, code) pairs. The text is shown, and the code is kept as item
// data for filter() to read back. "(все)" always comes first.
QComboBox *codeBox(const archive::NamedCodes &codes, QWidget *parent)
{
    auto *box = new QComboBox(parent);
    box->addItem(kAll, QString());
    for (const auto &[text, code] : codes)
        box->addItem(text, code);
    return box;
}

// Turns one field value into the text of a Changes cell. A null or invalid value gives an empty
// cell and a boolean gives "да" or "нет". A date-time is written day first with seconds; anything
// else uses QVariant's own text.
QString valueText(const QVariant &value)
{
    if (value.isNull() || !value.isValid())
        return {};
    if (value.typeId() == QMetaType::Bool)
        return value.toBool() ? QStringLiteral("да") : QStringLiteral("нет");
    if (value.typeId() == QMetaType::QDateTime)
        return value.toDateTime().toString(QStringLiteral("dd.MM.yyyy hh:mm:ss"));
    return value.toString();
}

} // namespace

// The model's source, key and order are set before any select, so the reselect() at the end of the
// constructor already reads with them.
TFJournal::TFJournal(TDM &dm, ExpertHost &host, SettingsStore &settings, QWidget *parent)
    : ChildWindow(host, settings, {"FJournal", 15, false, false, true}, parent), m_dm(dm),
      m_model(std::make_unique<archive::PagedQueryModel>(dm.db()))
{
    setWindowTitle(QStringLiteral("Журнал изменений"));
    m_model->setSource(archive::journalColumns(), archive::kJournalFrom, archive::kJournalKey);
    m_model->setOrder(archive::kJournalOrder);

    PeriodOn = new QCheckBox(QStringLiteral("Период с"), this);
    PeriodOn->setObjectName("PeriodOn");
    // The period defaults to the last 30 days but starts disabled. The dates narrow the query only
    // once PeriodOn is ticked.
    DateFrom = new QDateEdit(QDate::currentDate().addDays(-30), this);
    DateFrom->setObjectName("DateFrom");
    DateTo = new QDateEdit(QDate::currentDate(), this);
    DateTo->setObjectName("DateTo");
    for (QDateEdit *edit : {DateFrom, DateTo}) {
        edit->setCalendarPopup(true);
        edit->setDisplayFormat(QStringLiteral("dd.MM.yyyy"));
        edit->setEnabled(false);
    }
    UserBox = new QComboBox(this);
    UserBox->setObjectName("UserBox");
    UserBox->addItem(kAll, QString());
    // The table and action lists use the same name tables as the grid's pick-list delegates, so a
    // code shows the same name in the filter and in the cell.
    TableBox = codeBox(archive::journalTableNames(), this);
    TableBox->setObjectName("TableBox");
    ActionBox = codeBox(archive::journalActionNames(), this);
    ActionBox->setObjectName("ActionBox");

    auto *filters = new QHBoxLayout;
    filters->setContentsMargins(4, 4, 4, 4);
    filters->addWidget(PeriodOn);
    filters->addWidget(DateFrom);
    filters->addWidget(new QLabel(QStringLiteral("по"), this));
    filters->addWidget(DateTo);
    filters->addSpacing(12);
    filters->addWidget(new QLabel(QStringLiteral("Пользователь"), this));
    filters->addWidget(UserBox);
    filters->addWidget(new QLabel(QStringLiteral("Таблица"), this));
    filters->addWidget(TableBox);
    filters->addWidget(new QLabel(QStringLiteral("Действие"), this));
    filters->addWidget(ActionBox);
    filters->addStretch(1);

    DBJournal = new DataGrid(this);
    DBJournal->setObjectName("DBJournal");
    DBJournal->setModel(m_model.get());
    DBJournal->setEditTriggers(QAbstractItemView::NoEditTriggers);
    showColumns(*DBJournal, {{"PTime", "Дата и время"},
                             {"PAction", "Действие"},
                             {"PTable", "Таблица"},
                             {"PKey", "Ключ"},
                             {"POSUser", "Пользователь"},
                             {"PDBUser", "Учетная запись БД"},
                             {"PHost", "Компьютер"},
                             {"PProgram", "Программа"},
                             {"PReason", "Причина"},
                             {"POld", "Было"},
                             {"PNew", "Стало"}});
    // PTime cells are centred. The PTable and PAction cells hold codes, and the next two delegates
    // show the names for those codes.
    DBJournal->setItemDelegateForColumn(m_model->fieldIndex("PTime"),
                                        new CenteredDelegate(false, this));
    DBJournal->setItemDelegateForColumn(m_model->fieldIndex("PTable"),
                                        new PickListDelegate(archive::journalTableNames(), this));
    DBJournal->setItemDelegateForColumn(m_model->fieldIndex("PAction"),
                                        new PickListDelegate(archive::journalActionNames(), this));
    DBJournal->setColumnWidth(m_model->fieldIndex("PTime"), 140);
    DBJournal->setColumnWidth(m_model->fieldIndex("PTable"), 150);
    DBJournal->setColumnWidth(m_model->fieldIndex("PReason"), 200);
    for (const char *json : {"POld", "PNew"})
        DBJournal->setColumnWidth(m_model->fieldIndex(json), 220);
    // Hands the grid to the window base together with its table description.
    registerGrid(DBJournal, gridtable::journal());

    Changes = new QTableWidget(0, 3, this);
    Changes->setObjectName("Changes");
    Changes->setHorizontalHeaderLabels(
        {QStringLiteral("Поле"), QStringLiteral("Было"), QStringLiteral("Стало")});
    Changes->setEditTriggers(QAbstractItemView::NoEditTriggers);
    Changes->verticalHeader()->hide();
    Changes->horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
    Changes->horizontalHeader()->setStretchLastSection(true);
    Changes->setColumnWidth(0, 140);
    Changes->setColumnWidth(1, 260);

    auto *splitter = new QSplitter(Qt::Vertical, this);
    splitter->setChildrenCollapsible(false);
    splitter->addWidget(DBJournal);
    splitter->addWidget(Changes);
    splitter->setStretchFactor(0, 3);
    splitter->setStretchFactor(1, 2);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addLayout(filters);
    layout->addWidget(splitter);

    // Toggling the period reads again in both directions, so unticking it drops the date condition
    // at once.
    connect(PeriodOn, &QCheckBox::toggled, this, [this](bool on) {
        DateFrom->setEnabled(on);
        DateTo->setEnabled(on);
        applyFilter();
    });
    // While the period is off the dates are not part of the filter, so changing them reads
    // nothing.
    for (QDateEdit *edit : {DateFrom, DateTo})
        connect(edit, &QDateEdit::dateChanged, this, [this] {
            if (PeriodOn->isChecked())
                applyFilter();
        });
    // Every list change reads the journal again. Index changes caused by fillUsers() are skipped
    // inside applyFilter() through m_filling.
    for (QComboBox *box : {UserBox, TableBox, ActionBox})
        connect(box, &QComboBox::currentIndexChanged, this, [this] { applyFilter(); });
    // Moving the grid cursor rebuilds the Changes table for the new entry.
    connect(DBJournal, &DataGrid::currentRowChanged, this, &TFJournal::showCurrentEntry);
    connect(m_model.get(), &archive::PagedQueryModel::readFailed, this,
            [this](const QString &message) { this->host().showError(message); });
    // F5 shows what was changed meanwhile.
    connect(&dm, &TDM::refreshed, this, &TFJournal::reselect);
    reselect();
}

TFJournal::~TFJournal() = default;

// Builds the filter from the widgets as they stand. A period from day D to day E gives from =
// start of D and until = start of E+1. Each list's current item data becomes the user, table and
// action.
archive::JournalFilter TFJournal::filter() const
{
    archive::JournalFilter f;
    if (PeriodOn->isChecked()) {
        f.from = DateFrom->date().startOfDay();
        f.until = DateTo->date().addDays(1).startOfDay(); // the last day is included
    }
    f.user = UserBox->currentData().toString();
    f.table = TableBox->currentData().toString();
    f.action = ActionBox->currentData().toString();
    return f;
}

// Refills the user list from the journal's own users. The user chosen before is kept when still
// present; otherwise "(все)" is chosen.
void TFJournal::fillUsers()
{
    const QString chosen = UserBox->currentData().toString();
    // Clearing and refilling UserBox changes its index several times. m_filling makes each of
    // those changes skip applyFilter(), and the caller applies the filter once afterwards.
    m_filling = true;
    UserBox->clear();
    UserBox->addItem(kAll, QString());
    for (const QString &user : archive::journalUsers(m_dm.db()))
        UserBox->addItem(user, user);
    const int index = UserBox->findData(chosen);
    UserBox->setCurrentIndex(index >= 0 ? index : 0);
    m_filling = false;
}

// A database error while reading the users is reported, but the journal is still read again with
// the filter as set.
void TFJournal::reselect()
{
    try {
        fillUsers();
    } catch (const DatabaseError &e) {
        host().showError(e.message());
    }
    applyFilter();
}

// Sets the WHERE text and its parameters, built for the database's backend, then selects.
void TFJournal::applyFilter()
{
    if (m_filling)
        return;
    const archive::JournalFilter f = filter();
    m_model->setCondition(f.where(), f.params(m_dm.db().backend()));
    m_model->select();
    // With rows, the first entry becomes current. With none, Changes is emptied here, since no row
    // change would do it.
    if (m_model->rowCount() > 0)
        DBJournal->moveToRow(0);
    else
        showCurrentEntry();
}

// Clears Changes first, so an out-of-range or missing current row leaves the table empty.
void TFJournal::showCurrentEntry()
{
    Changes->setRowCount(0);
    const int row = DBJournal->currentRow();
    if (row < 0 || row >= m_model->rowCount())
        return;
    const QString before = m_model->value(row, "POld").toString();
    const QString after = m_model->value(row, "PNew").toString();
    // Splits the entry's before and after texts into per-field values, compared for the table the
    // entry belongs to.
    const QList<archive::FieldChange> fields =
        archive::compareRowValues(m_model->value(row, "PTable").toString(), before, after);
    // A changed row marks what changed; an added or deleted one has only
    // one side.
    const bool both = !before.isEmpty() && !after.isEmpty();
    // One row per field, each with three cells: field name, before value, after value.
    Changes->setRowCount(int(fields.size()));
    for (int i = 0; i < fields.size(); ++i) {
        const archive::FieldChange &c = fields[i];
        const QStringList texts = {c.field, valueText(c.before), valueText(c.after)};
        for (int column = 0; column < 3; ++column) {
            auto *item = new QTableWidgetItem(texts[column]);
            // Bold needs both sides present as well as the field's changed flag.
            if (both && c.changed) {
                QFont bold = item->font();
                bold.setBold(true);
                item->setFont(bold);
            }
            Changes->setItem(i, column, item);
        }
    }
}

} // namespace ostrev::base
