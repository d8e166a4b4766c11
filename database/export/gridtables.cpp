// SPDX-License-Identifier: GPL-3.0-or-later
#include "gridtables.h"

#include "archivestatements.h"
#include "database.h"
#include "datagrid.h"
#include "pagedquerymodel.h"
#include "picklistdelegate.h"
#include "schema.h"

#include <QHash>
#include <QHeaderView>
#include <QSqlRecord>
#include <QSqlTableModel>

namespace ostrev::base
{
using exporter::ExportColumn;
using exporter::fieldColumn;

namespace
{

struct GridTableInfo {
    const char *grid;
    const char *table;
    QStringList fields;
    const char *order;
    bool byParent; // only the rows of the parent of the row under the cursor
};

const QList<GridTableInfo> &gridTableInfos()
{
    static const QList<GridTableInfo> infos = {
        {"DBGridResult",
         "TResult",
         {"PPointNumber", "PPersentU", "PPhaseUA", "PPhaseUB", "PPhaseUC", "PPersentI", "PPhaseIA",
          "PPhaseIB", "PPhaseIC", "PKM", "PMeasure", "PSKOMeasure", "PMeasureMax", "PMeasureMin",
          "PCountMeasure", "PTimeS", "PAngle"},
         "\"PPointNumber\", \"PIndex\"",
         true},
        {"DBGridPosition", "TPositionCH", {"PPositionCh", "PNumber", "PTotal"}, "\"PIndex\"", true},
        {"DBTip",
         "TTip",
         {"PTip", "PIdentificator", "PMaker", "PClassT", "PReductRate", "PIdentReductRate", "PUnom",
          "PInom", "PPhase", "PEnergy", "PImax"},
         "\"PIndex\"",
         false},
        {"DBGridTest", "TTest", {"PNameTable", "PDescription"}, "\"PIndex\"", false},
        {"DBGridPoint",
         "TTestPoint",
         {"PPersentU", "PPhaseUA", "PPhaseUB", "PPhaseUC", "PPersentI", "PPhaseIA", "PPhaseIB",
          "PPhaseIC", "PKM", "PLC", "PFrequency", "PTimeS", "PMeasureMax", "PMeasureMin",
          "PCountMeasure"},
         "\"PNumPoint\", \"PIndex\"",
         true},
    };
    return infos;
}

QString fieldNameOf(const QAbstractItemModel *model, int column)
{
    if (auto *table = qobject_cast<const QSqlTableModel *>(model))
        return table->record().fieldName(column);
    if (auto *paged = qobject_cast<const archive::PagedQueryModel *>(model))
        return paged->fieldName(column);
    return model->headerData(column, Qt::Horizontal).toString();
}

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

// Which table a grid shows. The archive's runs grid and the tests editor's
// grid carry the same name in their windows; their models tell them apart.
QString gridRole(const DataGrid &grid)
{
    const QString name = grid.objectName();
    if (name == QLatin1String("DBTest"))
        return qobject_cast<const QSqlTableModel *>(grid.model()) ? QStringLiteral("DBGridTest")
                                                                  : QStringLiteral("DBGridMeasure");
    static const QHash<QString, QString> roles = {{"DBTestPoint", "DBGridPoint"},
                                                  {"DBPosition", "DBGridPosition"},
                                                  {"DBResult", "DBGridResult"},
                                                  {"DBSQL", "DBGridSQL"}};
    return roles.value(name, name);
}

} // namespace

std::optional<GridTable> wholeTableOf(const DataGrid &grid, QString *why)
{
    const QString name = gridRole(grid);
    for (const GridTableInfo &info : gridTableInfos()) {
        if (name != QLatin1String(info.grid))
            continue;
        GridTable t;
        QStringList list;
        for (const QString &f : info.fields) {
            list << schema::quoted(f);
            t.columns << fieldColumn(f, info.table);
        }
        t.statement = QStringLiteral("SELECT %1 FROM %2")
                          .arg(list.join(QStringLiteral(", ")), schema::quoted(info.table));
        if (info.byParent) {
            t.statement += QStringLiteral(" WHERE \"PSecIndex\" = ?");
            // No row under the cursor: no parent, so an empty table.
            const QVariant parent = currentValue(grid, QStringLiteral("PSecIndex"));
            t.params << (parent.isNull() ? QVariant(0) : QVariant(parent.toLongLong()));
        }
        t.statement += QStringLiteral(" ORDER BY ") + QLatin1String(info.order);
        return t;
    }
    if (name == QLatin1String("DBGridMeasure")) {
        GridTable t;
        t.statement =
            QStringLiteral("SELECT \"TMeasure\".\"PDate\", \"TTip\".\"PTip\", "
                           "\"TTip\".\"PIdentificator\", \"TTest\".\"PNameTable\" FROM ") +
            archive::kRunListFrom + QStringLiteral(" ORDER BY \"TMeasure\".\"PIndex\"");
        t.columns << fieldColumn("PDate", "TMeasure") << fieldColumn("PTip", "TTip")
                  << fieldColumn("PIdentificator", "TTip") << fieldColumn("PNameTable", "TTest");
        return t;
    }
    if (name == QLatin1String("DBJournal")) {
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
    }
    if (name == QLatin1String("DBGridSQL")) {
        // The query's own statement with its bound values, as the results
        // window shows it: the columns of the chosen fields.
        auto *paged = qobject_cast<const archive::PagedQueryModel *>(grid.model());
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
        for (int i = 0; i < visible.modelColumns.size(); ++i) {
            ExportColumn c = fieldColumn(paged->fieldName(visible.modelColumns[i]), {});
            t.columns << c;
            t.queryColumns << visible.modelColumns[i];
        }
        return t;
    }
    return std::nullopt;
}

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
        c.kind = exporter::kindOfField(c.name, {}, &c.length);
        if (auto *pick = qobject_cast<PickListDelegate *>(grid.itemDelegateForColumn(column)))
            c.textOf = [pick](const QVariant &code) { return pick->textOf(code); };
        out.modelColumns << column;
        out.columns << c;
    }
    return out;
}

namespace
{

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

QString withExtension(const QString &name, const QString &extension)
{
    if (name.right(extension.size()).compare(extension, Qt::CaseInsensitive) == 0)
        return name;
    return name + QLatin1Char('.') + extension;
}

QString printTitleOf(const DataGrid &grid, bool preview)
{
    struct Title {
        const char *grid;
        const char *print;
        const char *preview;
    };
    static const Title titles[] = {
        {"DBTip", "Архив - Список счетчиков", "Типы счетчиков"},
        {"DBGridTest", "Архив - Список тестов", "Список тестов"},
        {"DBGridPoint", "Архив - Параметры поверки", "Тесты - Параметры поверки"},
        {"DBGridMeasure", "Архив - Список проведенных поверок",
         "Архив - Список проведенных поверок"},
        {"DBGridPosition", "Архив - Результаты проведения поверок",
         "Архив - Результаты проведения поверок"},
        {"DBGridResult", "Архив - Результаты проведения поверок в точках",
         "Архив - Результаты проведения поверок в точках"},
        {"DBJournal", "Архив - Журнал изменений", "Журнал изменений"},
    };
    for (const Title &t : titles)
        if (gridRole(grid) == QLatin1String(t.grid))
            return QString::fromUtf8(preview ? t.preview : t.print);
    return {};
}

} // namespace ostrev::base
