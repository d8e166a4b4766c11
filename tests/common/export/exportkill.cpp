// SPDX-License-Identifier: GPL-3.0-or-later
// An export that is killed outright part-way, as `kill -9` would end it:
//     exportkill KIND PATH ROW
// KIND: csv, xlsx, sheet (a new sheet in the workbook PATH), dbf, db,
// sqlite (a new table in the database file PATH, made when missing). The
// process sends itself SIGKILL when the writer asks for row ROW.
#include "tablewriters.h"

#include <QCoreApplication>
#include <csignal>
#include <cstdio>

using namespace ostrev::exporter;

namespace
{

class KillingSource : public TableSource
{
  public:
    explicit KillingSource(qint64 killAt) : m_killAt(killAt) {}
    const QList<ExportColumn> &columns() const override { return m_columns; }
    qint64 rowCount() const override { return 100000; }
    void rewind() override { m_next = 1; }
    bool next(QVariantList &row) override
    {
        if (++m_read == m_killAt)
            std::raise(SIGKILL);
        if (m_next > 100000)
            return false;
        row = {QVariant(m_next), QVariant(m_next * 0.25),
               QVariant(QStringLiteral("строка %1").arg(m_next))};
        ++m_next;
        return true;
    }

  private:
    QList<ExportColumn> m_columns = {{"PIndex", "N", ValueKind::Integer, 0, {}},
                                     {"PMeasure", "Средняя %", ValueKind::Real, 0, {}},
                                     {"PNumber", "Номер", ValueKind::Text, 0, {}}};
    qint64 m_killAt;
    qint64 m_read = 0; // over every pass
    qint64 m_next = 1;
};

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() != 4) {
        std::fprintf(stderr, "usage: exportkill KIND PATH ROW\n");
        return 2;
    }
    const QString &kind = args[1];
    const QString &path = args[2];
    KillingSource source(args[3].toLongLong());
    Outcome outcome;
    if (kind == QLatin1String("csv"))
        outcome = writeFile(FileFormat::Csv, path, source);
    else if (kind == QLatin1String("xlsx"))
        outcome = writeFile(FileFormat::Xlsx, path, source);
    else if (kind == QLatin1String("sheet"))
        outcome = addWorkbookSheet(path, QStringLiteral("Убит"), source);
    else if (kind == QLatin1String("dbf"))
        outcome = writeFile(FileFormat::Dbase4, path, source);
    else if (kind == QLatin1String("db"))
        outcome = writeFile(FileFormat::Paradox7, path, source);
    else if (kind == QLatin1String("sqlite"))
        outcome = writeDatabaseTable(path, QStringLiteral("Убит"), source);
    else
        return 2;
    std::fprintf(stderr, "not killed: %s\n", qPrintable(outcome.error));
    return 1;
}
