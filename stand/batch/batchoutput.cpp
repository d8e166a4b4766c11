// SPDX-License-Identifier: GPL-3.0-or-later
#include "batchoutput.h"

#include "codetables.h"
#include "numbertexts.h"
#include "runtables.h"
#include "tdm.h"

#include <QDateTime>
#include <QJsonArray>
#include <QTextStream>

namespace ostrev
{
namespace
{

// A null value becomes JSON null rather than 0, so an unmeasured point stays apart from a measured
// zero.
QJsonValue number(const QVariant &v)
{
    return v.isNull() ? QJsonValue() : QJsonValue(v.toDouble());
}

} // namespace

// Needs run tables already filled; walks each seat row of DBPositionCH, writing a text block and a
// JSON object per seat, and allPassed starts true and is ANDed per seat, so it stays true when
// there are no seats.
BatchReport buildBatchReport(TDM &dm, int tipRow, int testRow)
{
    BatchReport r;
    QJsonArray seatsJson;
    QTextStream out(&r.table);
    out << QString::fromUtf16(u"Тип: ") << dm.tipValue(tipRow, "PTip").toString() << " / "
        << dm.tipValue(tipRow, "PIdentificator").toString() << QString::fromUtf16(u"   Тест: ")
        << dm.testValue(testRow, "PNameTable").toString() << "\n";
    for (int p = 0; p < dm.DBPositionCH.count(); ++p) {
        dm.DBPositionCH.setCurrentRow(p); // the link narrows DBResult to this seat
        const int total = dm.DBPositionCH.value(p, "PTotal").toInt();
        // Only a measured and judged meter passes: "no data" is no pass.
        r.allPassed = r.allPassed && total == codes::kTotalGood;
        out << "\n"
            << QString::fromUtf16(u"Место ") << dm.DBPositionCH.value(p, "PPositionCH").toInt()
            << QString::fromUtf16(u", счетчик ") << dm.DBPositionCH.value(p, "PNumber").toString()
            << ": " << VerdictText(total) << "\n";
        // The widths given to arg() below match these column headings; positive widths right-align
        // each field.
        out << QString::fromUtf16(
            u"  №    %U     %I       KM   Погр.,%    СКО,%  Изм.   max,%   min,%\n");
        QJsonArray pointsJson;
        for (int row = 0; row < dm.DBResult.count(); ++row) {
            auto v = [&](const char *f) { return dm.DBResult.value(row, f); };
            // The error and deviation are printed fixed with three decimals, so 0.1234 shows as "
            // 0.123" in nine characters, while max and min use six significant digits.
            out << QStringLiteral("%1 %2 %3 %4 %5 %6 %7 %8 %9\n")
                       .arg(v("PPointNumber").toInt(), 3)
                       .arg(v("PPersentU").toInt(), 5)
                       .arg(GeneralText(v("PPersentI").toDouble()), 6)
                       .arg(v("PKM").toString(), 8)
                       .arg(v("PMeasure").toDouble(), 9, 'f', 3)
                       .arg(v("PSKOMeasure").toDouble(), 8, 'f', 3)
                       .arg(v("PCountMeasure").toInt(), 5)
                       .arg(v("PMeasureMax").toDouble(), 7, 'g', 6)
                       .arg(v("PMeasureMin").toDouble(), 7, 'g', 6);
            // The counts are read with toInt, so a null count shows as 0 while the measured values
            // go through number().
            pointsJson.append(QJsonObject{{"PPointNumber", v("PPointNumber").toInt()},
                                          {"PMeasure", number(v("PMeasure"))},
                                          {"PSKOMeasure", number(v("PSKOMeasure"))},
                                          {"PCountMeasure", v("PCountMeasure").toInt()},
                                          {"PMeasureMax", number(v("PMeasureMax"))},
                                          {"PMeasureMin", number(v("PMeasureMin"))}});
        }
        seatsJson.append(QJsonObject{{"seat", dm.DBPositionCH.value(p, "PPositionCH").toInt()},
                                     {"serial", dm.DBPositionCH.value(p, "PNumber").toString()},
                                     {"verdict", VerdictText(total)},
                                     {"PTotal", total},
                                     {"points", pointsJson}});
    }
    // The stream buffers into r.table; flushing here completes the table before r is copied out.
    out.flush();
    // The date comes from the first DBMeasure row in ISO form; type and test are identified by key
    // and by name so a reader can match either.
    r.json = QJsonObject{
        {"date", dm.DBMeasure.value(0, "PDate").toDateTime().toString(Qt::ISODate)},
        {"type", QJsonObject{{"PIndex", dm.tipValue(tipRow, "PIndex").toInt()},
                             {"PTip", dm.tipValue(tipRow, "PTip").toString()},
                             {"PIdentificator", dm.tipValue(tipRow, "PIdentificator").toString()}}},
        {"test", QJsonObject{{"PIndex", dm.testValue(testRow, "PIndex").toInt()},
                             {"PNameTable", dm.testValue(testRow, "PNameTable").toString()}}},
        {"seats", seatsJson}};
    return r;
}

} // namespace ostrev
