// SPDX-License-Identifier: GPL-3.0-or-later
#include "gridtables.h"

#include "archivestatements.h"
#include "database.h"
#include "datagrid.h"
#include "pagedquerymodel.h"
#include "picklistdelegate.h"
#include "schema.h"

#include <QHeaderView>
#include <QSqlRecord>
#include <QSqlTableModel>

namespace ostrev::base
{
using exporter::ExportColumn;
using exporter::fieldColumn;

namespace
{

// For table and paged models the name comes from the query's field. Other models fall back to the
// header text, which is only the field name when the header shows it.
QString fieldNameOf(const QAbstractItemModel *model, int column)
{
    if (auto *table = qobject_cast<const QSqlTableModel *>(model))
        return table->record().fieldName(column);
    if (auto *paged = qobject_cast<const archive::PagedQueryModel *>(model))
        return paged->fieldName(column);
    return model->headerData(column, Qt::Horizontal).toString();
}

// Searches the columns by field name, ignoring letter case, and takes the EditRole value, which is
// the stored one. The result is an invalid QVariant when the model is empty or has no such column.
QVariant currentValue(const DataGrid &grid, const QString &field)
{
    const QAbstractItemModel *model = grid.model();
    // Every row of a detail grid has the same parent: without a cursor the
    // first row tells it.
    const int row = grid.currentRow() >= 0 ? grid.currentRow() : 0;
    if (!model || row >= model->rowCount())
        return {};
    for (int c = 0; c < model->columnCount(); ++c)
        if (fieldNameOf(model, c).compare(field, Qt::CaseInsensitive) == 0)
            return model->index(row, c).data(Qt::EditRole);
    return {};
}

// A table of the archive or of the reference data: the fields in the order
// exported; with byParent only the rows of the parent of the row under the
// cursor.
GridTableProvider tableRows(const char *table, QStringList fields, const char *order, bool byParent,
                            const char *printTitle, const char *previewTitle)
{
    GridTableProvider provider;
    provider.printTitle = QString::fromUtf8(printTitle);
    provider.previewTitle = QString::fromUtf8(previewTitle);
    // The lambda keeps the table and order pointers themselves, so they must outlive the provider.
    // Every caller here passes string literals.
    provider.wholeTable = [table, fields = std::move(fields), order, byParent](const DataGrid &grid,
                                                                               QString *) {
        GridTable t;
        QStringList list;
        for (const QString &f : fields) {
            list << schema::quoted(f);
            t.columns << fieldColumn(f, QString::fromLatin1(table));
        }
        // Each field goes through schema::quoted in the column list. The columns keep the same
        // order, so the statement's columns match t.columns one for one.
        t.statement = QStringLiteral("SELECT %1 FROM %2")
                          .arg(list.join(QStringLiteral(", ")), schema::quoted(table));
        if (byParent) {
            t.statement += QStringLiteral(" WHERE \"PSecIndex\" = ?");
            // No row under the cursor: no parent, so an empty table.
            const QVariant parent = currentValue(grid, QStringLiteral("PSecIndex"));
            // The key is bound as a 64-bit integer whatever type the model held it in.
            t.params << (parent.isNull() ? QVariant(0) : QVariant(parent.toLongLong()));
        }
        // order is inserted verbatim, so it must already be valid SQL with its names quoted, as
        // every caller writes it.
        t.statement += QStringLiteral(" ORDER BY ") + QLatin1String(order);
        return std::optional<GridTable>(std::move(t));
    };
    return provider;
}

// The name of the dynamic Qt property on the grid that holds its provider.
const char *const kProviderProperty = "ostrevGridTableProvider";

} // namespace

// The provider is held through a shared_ptr in the property. The pointer tableProviderOf returns
// then stays valid until the property is set again.
void setTableProvider(DataGrid &grid, GridTableProvider provider)
{
    grid.setProperty(
        kProviderProperty,
        QVariant::fromValue(std::make_shared<const GridTableProvider>(std::move(provider))));
}

const GridTableProvider *tableProviderOf(const DataGrid &grid)
{
    const QVariant held = grid.property(kProviderProperty);
    if (!held.isValid())
        return nullptr;
    // The QVariant copy shares ownership with the property, so the returned pointer outlives the
    // local held.
    return held.value<std::shared_ptr<const GridTableProvider>>().get();
}

namespace gridtable
{

// The meter types are listed unfiltered, in key order.
GridTableProvider tips()
{
    return tableRows("TTip",
                     {"PTip", "PIdentificator", "PMaker", "PClassT", "PReductRate",
                      "PIdentReductRate", "PUnom", "PInom", "PPhase", "PEnergy", "PImax"},
                     "\"PIndex\"", false, "Архив - Список счетчиков", "Типы счетчиков");
}

GridTableProvider tests()
{
    return tableRows("TTest", {"PNameTable", "PDescription"}, "\"PIndex\"", false,
                     "Архив - Список тестов", "Список тестов");
}

// Filtered to the parent of the row under the cursor, sorted by point number and then by key.
GridTableProvider testPoints()
{
    return tableRows("TTestPoint",
                     {"PPersentU", "PPhaseUA", "PPhaseUB", "PPhaseUC", "PPersentI", "PPhaseIA",
                      "PPhaseIB", "PPhaseIC", "PKM", "PLC", "PFrequency", "PTimeS", "PMeasureMax",
                      "PMeasureMin", "PCountMeasure"},
                     "\"PNumPoint\", \"PIndex\"", true, "Архив - Параметры поверки",
                     "Тесты - Параметры поверки");
}

// The runs come from the join in archive::kRunListFrom and do not depend on the grid. Each column
// is named with its own table, so its kind comes from that table.
GridTableProvider runs()
{
    GridTableProvider provider;
    provider.printTitle = provider.previewTitle =
        QStringLiteral("Архив - Список проведенных поверок");
    provider.wholeTable = [](const DataGrid &, QString *) {
        GridTable t;
        t.statement =
            QStringLiteral("SELECT \"TMeasure\".\"PDate\", \"TTip\".\"PTip\", "
                           "\"TTip\".\"PIdentificator\", \"TTest\".\"PNameTable\" FROM ") +
            archive::kRunListFrom + QStringLiteral(" ORDER BY \"TMeasure\".\"PIndex\"");
        t.columns << fieldColumn("PDate", "TMeasure") << fieldColumn("PTip", "TTip")
                  << fieldColumn("PIdentificator", "TTip") << fieldColumn("PNameTable", "TTest");
        return std::optional<GridTable>(std::move(t));
    };
    return provider;
}

// The positions of the run under the cursor, in key order.
GridTableProvider seats()
{
    return tableRows("TPositionCH", {"PPositionCh", "PNumber", "PTotal"}, "\"PIndex\"", true,
                     "Архив - Результаты проведения поверок",
                     "Архив - Результаты проведения поверок");
}

// The point results of the parent row, sorted by point number and then by key.
GridTableProvider results()
{
    return tableRows("TResult",
                     {"PPointNumber", "PPersentU", "PPhaseUA", "PPhaseUB", "PPhaseUC", "PPersentI",
                      "PPhaseIA", "PPhaseIB", "PPhaseIC", "PKM", "PMeasure", "PSKOMeasure",
                      "PMeasureMax", "PMeasureMin", "PCountMeasure", "PTimeS", "PAngle"},
                     "\"PPointNumber\", \"PIndex\"", true,
                     "Архив - Результаты проведения поверок в точках",
                     "Архив - Результаты проведения поверок в точках");
}

// For a grid without a paged model this yields nothing and leaves *why untouched.
GridTableProvider journal()
{
    GridTableProvider provider;
    provider.printTitle = QStringLiteral("Архив - Журнал изменений");
    provider.previewTitle = QStringLiteral("Журнал изменений");
    provider.wholeTable = [](const DataGrid &grid, QString *) -> std::optional<GridTable> {
        // The entries as listed: the filter's statement with its values,
        // newest first, the columns shown (tables and actions by name).
        auto *paged = qobject_cast<const archive::PagedQueryModel *>(grid.model());
        if (!paged)
            return std::nullopt;
        GridTable t;
        t.statement = paged->selectStatement();
        t.params = paged->parameters();
        const GridColumns visible = visibleColumnsOf(grid);
        t.columns = visible.columns;
        t.queryColumns = visible.modelColumns;
        return t;
    };
    return provider;
}

GridTableProvider queryResults()
{
    GridTableProvider provider; // printed without a title line
    provider.wholeTable = [](const DataGrid &grid, QString *why) -> std::optional<GridTable> {
        // The query's own statement with its bound values, as the results
        // window shows it: the columns of the chosen fields.
        auto *paged = qobject_cast<const archive::PagedQueryModel *>(grid.model());
        // isSelected() tells whether a query has run. Without one, the reason is given for the
        // error display.
        if (!paged || !paged->isSelected()) {
            if (why)
                *why = QStringLiteral("Нет данных для экспорта: сначала выберите данные из архива "
                                      "(\"Выбор данных из архива\").");
            return std::nullopt;
        }
        GridTable t;
        t.statement = paged->selectStatement();
        t.params = paged->parameters();
        const GridColumns visible = visibleColumnsOf(grid);
        // The columns are named by the model's field alone, with no table.
        for (int column : visible.modelColumns) {
            t.columns << fieldColumn(paged->fieldName(column), {});
            t.queryColumns << column;
        }
        return t;
    };
    return provider;
}

} // namespace gridtable

// Nothing when the grid has no provider or the provider has no wholeTable function.
std::optional<GridTable> wholeTableOf(const DataGrid &grid, QString *why)
{
    const GridTableProvider *provider = tableProviderOf(grid);
    if (!provider || !provider->wholeTable)
        return std::nullopt;
    return provider->wholeTable(grid, why);
}

// The header is walked in visual order, so columns the user dragged keep their shown order. For
// example, with logical column 2 dragged first, modelColumns starts with 2. Hidden columns are
// skipped.
GridColumns visibleColumnsOf(const DataGrid &grid)
{
    GridColumns out;
    const QAbstractItemModel *model = grid.model();
    if (!model)
        return out;
    const QHeaderView *header = grid.horizontalHeader();
    for (int visual = 0; visual < header->count(); ++visual) {
        const int column = header->logicalIndex(visual);
        if (column < 0 || grid.isColumnHidden(column))
            continue;
        ExportColumn c;
        c.name = fieldNameOf(model, column);
        c.title = model->headerData(column, Qt::Horizontal).toString();
        // The kind and length are looked up by field name with no table given.
        c.kind = exporter::kindOfField(c.name, {}, &c.length);
        // The pick-list delegate pointer is captured as it is, so the delegate must outlive the
        // returned columns.
        if (auto *pick = qobject_cast<PickListDelegate *>(grid.itemDelegateForColumn(column)))
            c.textOf = [pick](const QVariant &code) { return pick->textOf(code); };
        out.modelColumns << column;
        out.columns << c;
    }
    return out;
}

namespace
{

// A paged model is read again through its statement, in the model's order, with the visible
// columns picked by index. Any other model is fetched completely and every row is listed from 0
// up.
std::unique_ptr<exporter::TableSource> everyRow(DataGrid &grid, Database &db,
                                                const GridColumns &visible)
{
    QAbstractItemModel *model = grid.model();
    if (auto *paged = qobject_cast<archive::PagedQueryModel *>(model)) {
        // Read straight from the database in the grid's order rather than
        // page by page through the model; the count is for the progress.
        paged->fetchAll();
        auto source = std::make_unique<exporter::SqlTableSource>(
            db, paged->selectStatement(), paged->parameters(), visible.columns, paged->rowCount());
        source->setQueryColumns(visible.modelColumns);
        return source;
    }
    while (model->canFetchMore({}))
        model->fetchMore({});
    QList<int> rows;
    rows.reserve(model->rowCount());
    for (int r = 0; r < model->rowCount(); ++r)
        rows << r;
    return std::make_unique<exporter::ModelTableSource>(*model, rows, visible.modelColumns,
                                                        visible.columns);
}

} // namespace

// With every row selected, the rows are streamed as in allRowsOf. Otherwise only the model's
// selected rows are used, in the order the grid gives.
std::unique_ptr<exporter::TableSource> selectedRowsOf(DataGrid &grid, Database &db)
{
    const GridColumns visible = visibleColumnsOf(grid);
    if (grid.allRowsSelected())
        return everyRow(grid, db, visible);
    return std::make_unique<exporter::ModelTableSource>(*grid.model(), grid.selectedRowsInOrder(),
                                                        visible.modelColumns, visible.columns);
}

std::unique_ptr<exporter::TableSource> allRowsOf(DataGrid &grid, Database &db)
{
    return everyRow(grid, db, visibleColumnsOf(grid));
}

// Only the tail is compared, without the dot: "report" with "csv" gives "report.csv", "REPORT.CSV"
// stays as it is, and "reportcsv" stays too.
QString withExtension(const QString &name, const QString &extension)
{
    if (name.right(extension.size()).compare(extension, Qt::CaseInsensitive) == 0)
        return name;
    return name + QLatin1Char('.') + extension;
}

// An empty title for a grid without a provider, just as for one whose titles are empty.
QString printTitleOf(const DataGrid &grid, bool preview)
{
    const GridTableProvider *provider = tableProviderOf(grid);
    if (!provider)
        return {};
    return preview ? provider->previewTitle : provider->printTitle;
}

} // namespace ostrev::base
