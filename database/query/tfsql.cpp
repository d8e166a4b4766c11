// SPDX-License-Identifier: GPL-3.0-or-later
#include "tfsql.h"

#include "archivedelegates.h"
#include "basedm.h"
#include "datagrid.h"
#include "navigatorbar.h"
#include "pagedquerymodel.h"
#include "picklistdelegate.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QToolBar>
#include <QVBoxLayout>

namespace ostrev::base
{
namespace
{

// One known result field: its database name, its column title as UTF-8, and whether it is a narrow
// phase column.
struct ResultColumn {
    const char *field;
    const char *title;
    bool phase = false;
};

// The columns a query can bring, with their titles.
const QList<ResultColumn> &resultColumns()
{
    // dressColumns() walks this list in order. A field the current query does not bring is
    // skipped.
    static const QList<ResultColumn> columns = {
        {"PDate", "Дата"},
        {"PTip", "Тип"},
        {"PIdentificator", "Идентификатор"},
        {"PNumber", "Номер"},
        {"PPointNumber", "№ Точки"},
        {"PPersentU", "%U"},
        {"PPhaseUA", "UA", true},
        {"PPhaseUB", "UB", true},
        {"PPhaseUC", "UC", true},
        {"PPersentI", "%I"},
        {"PPhaseIA", "IA", true},
        {"PPhaseIB", "IB", true},
        {"PPhaseIC", "IC", true},
        {"PKM", "KM"},
        {"PCountMeasure", "Кол. изм."},
        {"PMeasure", "Средняя %"},
        {"PSKOMeasure", "СКО"},
        {"PMeasureMax", "% max"},
        {"PMeasureMin", "% min"},
        {"PTotal", "Итог"},
        {"PPositionCh", "Позиция"},
        {"PNameTable", "Тест"},
    };
    return columns;
}

} // namespace

// The grid shows the data module's shared results model. The constructor does not read any data
// itself.
TFSQL::TFSQL(TDM &dm, ExpertHost &host, SettingsStore &settings, QWidget *parent)
    : ChildWindow(host, settings, {"FSQL", 7, true, false, false}, parent), m_dm(dm)
{
    setWindowTitle(QStringLiteral("Данные из архива"));
    DBSQL = new DataGrid(this);
    DBSQL->setObjectName("DBSQL");
    DBSQL->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // The centred delegate is the default for every column. dressColumns() overrides it per
    // column.
    DBSQL->setItemDelegate(new CenteredDelegate(false, this));
    // Sorting would count and order the whole result on this thread: a
    // query over the archive can be millions of rows.
    DBSQL->horizontalHeader()->setSectionsClickable(false);
    // Without a results model the grid stays empty. showFields() then only remembers its list.
    if (dm.ADOSQL()) {
        DBSQL->setModel(dm.ADOSQL());
        // A new query can bring different columns, so titles, widths and delegates are set again
        // after every model reset.
        connect(dm.ADOSQL(), &QAbstractItemModel::modelReset, this, &TFSQL::dressColumns);
    }
    // Hands the grid to the window base together with its table description.
    registerGrid(DBSQL, gridtable::queryResults());

    m_left = new QToolBar(this);
    m_left->setIconSize(QSize(18, 18));
    m_left->setToolButtonStyle(Qt::ToolButtonIconOnly);
    ToolBar = new NavigatorBar(this);
    ToolBar->setButtonsShown(
        {NavigatorBar::First, NavigatorBar::Prior, NavigatorBar::Next, NavigatorBar::Last});
    ToolBar->setGrid(DBSQL);
    auto *bars = new QHBoxLayout;
    bars->setContentsMargins(0, 0, 0, 0);
    bars->addWidget(m_left);
    bars->addStretch(1);
    bars->addWidget(ToolBar);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addLayout(bars);
    layout->addWidget(DBSQL);
}

void TFSQL::setSelectAction(QAction *select)
{
    m_left->addAction(select);
}

// Sets up the columns after a reset. It does nothing when the grid's model is not a
// PagedQueryModel.
void TFSQL::dressColumns()
{
    auto *model = qobject_cast<archive::PagedQueryModel *>(DBSQL->model());
    if (!model)
        return;
    // The old per-column delegates are detached from every column before they are deleted, so the
    // grid never keeps a pointer to a deleted delegate.
    for (int c = 0; c < model->columnCount(); ++c)
        DBSQL->setItemDelegateForColumn(c, nullptr);
    qDeleteAll(m_columnDelegates);
    m_columnDelegates.clear();
    for (const ResultColumn &rc : resultColumns()) {
        const int c = model->fieldIndex(QString::fromLatin1(rc.field));
        if (c < 0)
            continue;
        model->setHeaderData(c, Qt::Horizontal, QString::fromUtf8(rc.title));
        // Phase columns get their own centred delegate and a fixed width of 23. Other columns stay
        // resizable, and PDate is made wide enough for date and time.
        if (rc.phase) {
            DBSQL->setItemDelegateForColumn(
                c, *m_columnDelegates.insert(m_columnDelegates.end(),
                                             new CenteredDelegate(true, this)));
            DBSQL->setColumnWidth(c, 23);
            DBSQL->horizontalHeader()->setSectionResizeMode(c, QHeaderView::Fixed);
        } else {
            DBSQL->horizontalHeader()->setSectionResizeMode(c, QHeaderView::Interactive);
            if (qstrcmp(rc.field, "PDate") == 0)
                DBSQL->setColumnWidth(c, 140); // date and time in full
        }
    }
    // PTotal holds the codes 0, 1 and 2, which the pick list shows as "Нет данных", "Годен" and
    // "Не годен".
    const int total = model->fieldIndex(QStringLiteral("PTotal"));
    if (total >= 0)
        DBSQL->setItemDelegateForColumn(
            total,
            *m_columnDelegates.insert(
                m_columnDelegates.end(),
                new PickListDelegate({{"Нет данных", 0}, {"Годен", 1}, {"Не годен", 2}}, this)));
    // Hides and shows columns again by the last field list, because the reset may have changed
    // which columns exist.
    showFields(m_shown);
}

// Keeps the list even when there is no model, so a later dressColumns() can apply it.
void TFSQL::showFields(const QStringList &fields)
{
    m_shown = fields;
    QAbstractItemModel *model = DBSQL->model();
    if (!model)
        return;
    auto *paged = qobject_cast<archive::PagedQueryModel *>(model);
    for (int c = 0; c < model->columnCount(); ++c) {
        const QString name = paged ? paged->fieldName(c) : QString();
        bool shown = false;
        // Matching ignores case, so the list {"pdate"} shows the PDate column and hides every
        // other.
        for (const QString &f : fields)
            shown = shown || f.compare(name, Qt::CaseInsensitive) == 0;
        DBSQL->setColumnHidden(c, !shown);
    }
}

} // namespace ostrev::base
