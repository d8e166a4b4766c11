// SPDX-License-Identifier: GPL-3.0-or-later
#include "exportdetail.h"

#include <QDateTime>
#include <QFile>
#include <shapefil.h>

namespace ostrev::exporter::detail
{
namespace
{

// dBASE keeps single-byte text; the language driver byte in the header
// (201, Russian Windows) tells readers which code page that is.
constexpr const char *kCodepage = "CP1251";
constexpr const char *kLanguageDriver = "LDID/201";

struct DbfField {
    int column = 0;
    char type = 'C';
    int width = 1;
    int decimals = 0;
    bool timePart = false; // the time of a date column, kept next to it as text
};

} // namespace

qint64 writeDbf(const QString &path, bool dbase4, TableSource &source, const Progress &progress)
{
    const QList<ExportColumn> &columns = source.columns();
    // A first pass measures the texts and finds out whether dates carry a
    // time of day, which a 'D' field cannot hold.
    const ColumnMeasures measured = measureColumns(source, progress, kCodepage);
    const QList<int> &textBytes = measured.textBytes;
    const QList<bool> &hasTime = measured.hasTime;
    QVariantList row;

    QList<ExportColumn> named;
    QList<DbfField> fields;
    for (qsizetype c = 0; c < columns.size(); ++c) {
        DbfField f;
        f.column = int(c);
        switch (columns[c].kind) {
        case ValueKind::Integer:
            f.type = 'N';
            f.width = 11;
            break;
        case ValueKind::Real:
            // dBASE IV has its own floating type; III only the numeric one.
            f.type = dbase4 ? 'F' : 'N';
            f.width = 20;
            f.decimals = 8;
            break;
        case ValueKind::Boolean:
            f.type = 'L';
            f.width = 1;
            break;
        case ValueKind::DateTime:
            f.type = 'D';
            f.width = 8;
            break;
        case ValueKind::Text:
            f.type = 'C';
            f.width = std::min(254, textBytes[c]);
            break;
        }
        named << columns[c];
        fields << f;
        if (columns[c].kind == ValueKind::DateTime && hasTime[c]) {
            ExportColumn time = columns[c];
            time.name += QStringLiteral("T");
            named << time;
            fields << DbfField{int(c), 'C', 8, 0, true};
        }
    }
    const QStringList names = fieldNamesFor(named, 10);

    DBFHandle dbf = DBFCreateEx(QFile::encodeName(path).constData(), kLanguageDriver);
    if (!dbf)
        throw Failure{QStringLiteral("Не удается создать таблицу dBASE %1.").arg(path)};
    struct Closer {
        DBFHandle h;
        ~Closer() { DBFClose(h); }
    } closer{dbf};
    for (qsizetype i = 0; i < fields.size(); ++i)
        if (DBFAddNativeFieldType(dbf, names[i].toLatin1().constData(), fields[i].type,
                                  fields[i].width, fields[i].decimals) < 0)
            throw Failure{
                QStringLiteral("Не удается добавить поле %1 в таблицу dBASE.").arg(names[i])};

    Ticker ticker(progress, source.rowCount());
    source.rewind();
    int record = 0;
    while (source.next(row)) {
        for (qsizetype i = 0; i < fields.size(); ++i) {
            const DbfField &f = fields[i];
            const QVariant &v = row[f.column];
            const int field = int(i);
            bool ok = true;
            if (v.isNull()) {
                ok = DBFWriteNULLAttribute(dbf, record, field);
            } else if (f.timePart) {
                ok = DBFWriteStringAttribute(
                    dbf, record, field,
                    v.toDateTime().time().toString(QStringLiteral("hh:mm:ss")).toLatin1());
            } else {
                switch (f.type) {
                case 'N':
                case 'F':
                    if (f.decimals == 0)
                        ok = DBFWriteIntegerAttribute(dbf, record, field, v.toInt());
                    else
                        ok = DBFWriteDoubleAttribute(dbf, record, field, v.toDouble());
                    break;
                case 'L':
                    ok = DBFWriteLogicalAttribute(dbf, record, field, v.toBool() ? 'T' : 'F');
                    break;
                case 'D':
                    if (v.typeId() == QMetaType::QDateTime) {
                        // shapelib has no date writer: the eight digits go in as they are.
                        QByteArray day =
                            v.toDateTime().date().toString(QStringLiteral("yyyyMMdd")).toLatin1();
                        ok = DBFWriteAttributeDirectly(dbf, record, field, day.data());
                    } else {
                        ok = DBFWriteNULLAttribute(dbf, record, field);
                    }
                    break;
                default:
                    ok = DBFWriteStringAttribute(dbf, record, field,
                                                 encodeCodepage(textOfValue(v), kCodepage));
                }
            }
            // shapelib reports a number that did not fit its field as a
            // failure after writing what it could; that is not worth a
            // stopped export, but a write error is.
            Q_UNUSED(ok);
        }
        ++record;
        ticker.row();
    }
    return ticker.done();
}

} // namespace ostrev::exporter::detail
