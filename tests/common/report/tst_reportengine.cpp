// SPDX-License-Identifier: GPL-3.0-or-later
#include "datasetfields.h"
#include "defaulttemplate.h"
#include "expression.h"
#include "reportengine.h"
#include "samplerun.h"

#include <QTest>

using namespace ostrev::report;

// Builds small templates in code, or uses the built-in ones, and runs prepareReport on them,
// checking the texts, positions, pages and warnings it produces.
class TstReportEngine : public QObject
{
    Q_OBJECT
  private Q_SLOTS:
    void fieldLookup_data();
    void fieldLookup();
    void walksMasterDetailSubDetail();
    void expressions_data();
    void expressions();
    void valueFormats_data();
    void valueFormats();
    void checkBoxesFollowTheirField();
    void columnHeaderOnEveryPage_data();
    void columnHeaderOnEveryPage();
    void pagesNeverEndWithAHeading();
    void pageFurnitureAndNumbers();
    void emptyRunPrintsTheTitle();
    void failures_data();
    void failures();
    void oversizedBandDoesNotLoop();
};

namespace
{

// A fixed instant handed to prepareReport and to the sample runs, so [Date], [Time] and the sample
// data are reproducible.
const QDateTime kNow(QDate(2024, 3, 15), QTime(9, 5, 7));

// Width 50 and a default height of 5 in the page's units; every other field keeps the ReportObject
// default.
ReportObject textObject(const QString &name, const QString &text, double height = 5)
{
    ReportObject o;
    o.name = name;
    o.width = 50;
    o.height = height;
    o.text = text;
    return o;
}

Band band(BandType type, double height, const QString &dataSet = {},
          std::vector<ReportObject> objects = {})
{
    Band b;
    b.type = type;
    b.height = height;
    b.dataSet = dataSet;
    b.objects = std::move(objects);
    return b;
}

// Only the font family is set. Other page settings keep their defaults, whose 10 mm top and bottom
// margins pageFurnitureAndNumbers relies on.
ReportTemplate pageOf(std::vector<Band> bands)
{
    ReportTemplate t;
    t.page.fontFamily = "Liberation Serif";
    t.bands = std::move(bands);
    return t;
}

// Prepares at kNow with a limit of 1000 pages. A failure stops the whole test program with qFatal
// rather than failing one case.
PreparedReport prepare(const ReportTemplate &t, const ReportDataSets &sets)
{
    QString error;
    std::optional<PreparedReport> r = prepareReport(t, sets, {kNow, 1000}, &error);
    if (!r)
        qFatal("prepare failed: %s", qPrintable(error));
    return *r;
}

// Texts of the items made from objects with the given name, in page order.
QStringList textsOf(const PreparedReport &r, const QString &name)
{
    QStringList out;
    for (const PreparedPage &p : r.pages)
        for (const PreparedItem &it : p.items)
            if (it.objectName == name)
                out << it.text;
    return out;
}

// A one-row data set "D" with the value under test.
struct OneRow {
    // Set "D" has V (the value under test), Key (whose alias holds brackets) and Flag (marked
    // hidden), with one row. first() is called after adding it, so the set stands on that row for
    // title-band expressions.
    OneRow(const QVariant &v)
        : set("D", {{"V", "Значение", false}, {"Key", "Ключ [1]", false}, {"Flag", "Флаг", true}})
    {
        set.addRow({{"V", v}, {"Key", 1.0}, {"Flag", true}});
        set.first();
    }
    MemoryDataSet set;
};

} // namespace

// Templates address fields by alias or name; a hand-typed alias may miss
// its trailing blank or the case.
void TstReportEngine::fieldLookup_data()
{
    // Expected field name, or empty when fieldIndex must return a negative index.
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("field"); // empty: not found
    QTest::newRow("alias") << "Количество измерений "
                           << "PCountMeasure";
    QTest::newRow("alias without trailing blank") << "Количество измерений"
                                                  << "PCountMeasure";
    QTest::newRow("field name") << "PMeasure"
                                << "PMeasure";
    QTest::newRow("field name, other case") << "pmeasure"
                                            << "PMeasure";
    QTest::newRow("hidden field by alias") << "PSecIndex"
                                           << "PSecIndex";
    QTest::newRow("alias, other case") << "max, %"
                                       << "PMeasureMax";
    // "Погрешность" is a known alias (the designer lists it), but with a suffix it is not matched.
    // Lookup forgives only a missing trailing blank and case differences.
    QTest::newRow("unknown") << "Погрешность, %"
                             << "";
    QTest::newRow("empty") << ""
                           << "";
}

void TstReportEngine::fieldLookup()
{
    QFETCH(QString, key);
    QFETCH(QString, field);
    MemoryDataSet set(kFRResult, frResultFields());
    const int i = set.fieldIndex(key);
    QCOMPARE(i >= 0 ? set.fields()[i].name : QString(), field);
    // The designer offers the visible fields only.
    for (const ReportField &f : set.visibleFields())
        QVERIFY(!f.hidden);
    // frResultFields() has exactly two hidden fields; the designer test relies on the same count.
    QCOMPARE(set.visibleFields().size(), set.fields().size() - 2);
}

// Each seat band is followed by exactly that seat's points, numbered from 1
// within the seat.
void TstReportEngine::walksMasterDetailSubDetail()
{
    const SampleRun run = makeSampleRun({3, 4, kNow});
    // Master, detail and sub-detail bands are chained by data set. All their objects are named
    // "row", so textsOf returns one sequence in print order.
    const ReportTemplate t = pageOf({
        band(BandType::MasterData, 5, kFRTip, {textObject("row", "type [FRTip.\"Тип\"]")}),
        band(BandType::DetailData, 5, kFRPosition,
             {textObject("row", "seat [Line#] [FRPosition.\"Номер\"] [FRPosition.\"Итог\"]")}),
        band(BandType::SubDetailData, 5, kFRResult,
             {textObject("row", "[Line#]: [FRResult.\"Номер точки\"] [FRResult.\"Погрешность\"]")}),
    });
    const PreparedReport r = prepare(t, run.sets());

    // One type line, then each seat's line followed by its four points. [Line#] restarts at 1 for
    // each seat, so seat 2 point 3 reads "3: 3 " plus sampleMeasure(2, 3).
    QStringList expected{QStringLiteral("type СЕ 301")};
    for (int s = 1; s <= 3; ++s) {
        expected << QStringLiteral("seat %1 %2 %3")
                        .arg(s)
                        .arg(sampleSerial(s), sampleTotal(s) == 1 ? "Годен" : "Не годен");
        for (int p = 1; p <= 4; ++p)
            expected << QStringLiteral("%1: %1 %2").arg(p).arg(sampleMeasure(s, p));
    }
    QCOMPARE(textsOf(r, "row"), expected);
    QVERIFY(r.warnings.isEmpty());
}

// What each kind of expression prints, unknown ones included.
void TstReportEngine::expressions_data()
{
    // Printed text, and whether the report's warning list must be non-empty.
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("printed");
    QTest::addColumn<bool>("warns");
    QTest::newRow("literal") << "ПРОТОКОЛ  ПОВЕРКИ"
                             << "ПРОТОКОЛ  ПОВЕРКИ" << false;
    QTest::newRow("quoted alias") << "[D.\"Значение\"]"
                                  << "abc" << false;
    QTest::newRow("bare field name") << "<[D.V]>"
                                     << "<abc>" << false;
    QTest::newRow("blanks inside brackets") << "[ D . \"Значение\" ]"
                                            << "abc" << false;
    QTest::newRow("alias holding brackets") << "[D.\"Ключ [1]\"]"
                                            << "1" << false;
    QTest::newRow("hidden field") << "[D.\"Флаг\"]"
                                  << "Да" << false;
    QTest::newRow("date and time") << "ОТ [Date] в [Time]"
                                   << "ОТ 15.03.2024 в 09:05:07" << false;
    // Outside any data band, [line] prints 0.
    QTest::newRow("system names ignore case") << "[date]/[PAGE#]/[line]"
                                              << "15.03.2024/1/0" << false;
    QTest::newRow("page of pages") << "[Page#] из [TotalPages#]"
                                   << "1 из 1" << false;
    // The Codes map set up in expressions() has default "нет" and 1 → "один". Key holds 1.0, which
    // formats to "1" and maps to "один"; V holds "abc", which has no entry and gets the default.
    QTest::newRow("mapped code") << "[Codes(D.\"Ключ [1]\")]"
                                 << "один" << false;
    QTest::newRow("mapped unknown code") << "[Codes(D.V)]"
                                         << "нет" << false;
    // Malformed brackets or quotes print literally without a warning. Well-formed but unresolvable
    // expressions print with a "[?" prefix and add a warning.
    QTest::newRow("unclosed bracket is text") << "a [D.V"
                                              << "a [D.V" << false;
    QTest::newRow("unclosed quote is text") << "[D.\"V]"
                                            << "[D.\"V]" << false;
    QTest::newRow("unknown field") << "x [D.\"Нет\"] y"
                                   << "x [?D.\"Нет\"] y" << true;
    QTest::newRow("unknown data set") << "[FRTip.\"Тип\"]"
                                      << "[?FRTip.\"Тип\"]" << true;
    QTest::newRow("unknown map") << "[Nope(D.V)]"
                                 << "[?Nope(D.V)]" << true;
    QTest::newRow("not an expression") << "[1 + 2]"
                                       << "[?1 + 2]" << true;
    QTest::newRow("empty brackets") << "[]"
                                    << "[?]" << true;
    // Expressions are data: nothing that looks like code or a path runs.
    QTest::newRow("no function calls") << "[ShellExecute(\"rm\")]"
                                       << "[?ShellExecute(\"rm\")]" << true;
    QTest::newRow("no file access") << "[File./etc/passwd]"
                                    << "[?File./etc/passwd]" << true;
}

void TstReportEngine::expressions()
{
    QFETCH(QString, text);
    QFETCH(QString, printed);
    QFETCH(bool, warns);
    OneRow data(QStringLiteral("abc"));
    // One ReportTitle band holding the expression as the object "x".
    ReportTemplate t = pageOf({band(BandType::ReportTitle, 10, {}, {textObject("x", text)})});
    t.valueMaps.push_back({"Codes", "нет", {{"1", "один"}}});
    const PreparedReport r = prepare(t, {&data.set});
    QCOMPARE(textsOf(r, "x"), QStringList{printed});
    QCOMPARE(!r.warnings.isEmpty(), warns);
}

void TstReportEngine::valueFormats_data()
{
    // decimals -1 and an empty dateFormat ask for the default formatting.
    QTest::addColumn<QVariant>("value");
    QTest::addColumn<int>("decimals");
    QTest::addColumn<QString>("dateFormat");
    QTest::addColumn<QString>("printed");
    const QString none;
    QTest::newRow("empty") << QVariant() << -1 << none << "";
    QTest::newRow("integer") << QVariant(115) << -1 << none << "115";
    QTest::newRow("unsigned code") << QVariant(2u) << -1 << none << "2";
    // Default number formatting drops trailing zeros and binary noise, so 0.1 + 0.2 prints 0.3.
    QTest::newRow("whole float") << QVariant(230.0) << -1 << none << "230";
    QTest::newRow("rounded error") << QVariant(0.123) << -1 << none << "0.123";
    QTest::newRow("float noise hidden") << QVariant(0.1 + 0.2) << -1 << none << "0.3";
    QTest::newRow("negative") << QVariant(-1.5) << -1 << none << "-1.5";
    QTest::newRow("fixed decimals") << QVariant(0.5) << 3 << none << "0.500";
    QTest::newRow("fixed decimals of an integer") << QVariant(5) << 1 << none << "5.0";
    // With three decimals, -0.0004 rounds to zero and prints without a minus sign.
    QTest::newRow("no minus zero") << QVariant(-0.0004) << 3 << none << "0.000";
    // decimals apply only to numbers; text prints as given.
    QTest::newRow("text") << QVariant(QStringLiteral("0.5 L")) << 2 << none << "0.5 L";
    QTest::newRow("true") << QVariant(true) << -1 << none << "Да";
    QTest::newRow("false") << QVariant(false) << -1 << none << "Нет";
    QTest::newRow("date and time") << QVariant(QDateTime(QDate(2024, 1, 2), QTime(3, 4, 5))) << -1
                                   << none << "02.01.2024 03:04:05";
    // A date-time at midnight prints as a date only.
    QTest::newRow("midnight is a date")
        << QVariant(QDateTime(QDate(2024, 1, 2), QTime(0, 0))) << -1 << none << "02.01.2024";
    // A custom pattern uses Russian month names.
    QTest::newRow("own date format")
        << QVariant(QDateTime(QDate(2024, 1, 2), QTime(3, 4, 5))) << -1 << "d MMMM yyyy"
        << "2 января 2024";
}

void TstReportEngine::valueFormats()
{
    QFETCH(QVariant, value);
    QFETCH(int, decimals);
    QFETCH(QString, dateFormat);
    QFETCH(QString, printed);
    OneRow data(value);
    ReportObject o = textObject("x", "[D.V]");
    o.decimals = decimals;
    o.dateFormat = dateFormat;
    const PreparedReport r =
        prepare(pageOf({band(BandType::ReportTitle, 10, {}, {o})}), {&data.set});
    QCOMPARE(textsOf(r, "x"), QStringList{printed});
}

void TstReportEngine::checkBoxesFollowTheirField()
{
    // One seat with four points on the default template. The check-box items of page 1 are read in
    // item order, six per point.
    const SampleRun run = makeSampleRun({1, 4, kNow});
    const PreparedReport r = prepare(defaultTemplate(), run.sets());
    QStringList ticks; // per point: UA UB UC IA IB IC as 0/1
    QString row;
    for (const PreparedItem &it : r.pages[0].items)
        if (it.kind == ObjectKind::CheckBox) {
            row += it.checked ? u'1' : u'0';
            if (row.size() == 6) {
                ticks << row;
                row.clear();
            }
        }
    // The sample run switches phases B and C off at every fourth point and
    // current A off at points 2, 6, ...
    QCOMPARE(ticks, (QStringList{"111111", "111011", "111111", "100100"}));

    // A tick box on an unknown field stays empty and is reported.
    ReportTemplate t = defaultTemplate();
    // Every check box is rebound to an unknown field. All 4 × 6 = 24 boxes must stay unchecked,
    // yet only one warning is expected for the repeated unknown expression.
    for (Band &b : t.bands)
        for (ReportObject &o : b.objects)
            if (o.kind == ObjectKind::CheckBox)
                o.text = "FRResult.\"Фаза UD\"";
    const PreparedReport bad = prepare(t, run.sets());
    int boxes = 0;
    for (const PreparedItem &it : bad.pages[0].items)
        if (it.kind == ObjectKind::CheckBox) {
            QVERIFY(!it.checked);
            ++boxes;
        }
    QCOMPARE(boxes, 4 * 6);
    QCOMPARE(bad.warnings.size(), 1);
    QVERIFY(bad.warnings[0].contains("Фаза UD"));
}

void TstReportEngine::columnHeaderOnEveryPage_data()
{
    QTest::addColumn<bool>("stand");
    QTest::newRow("stand: repeated") << true;
    QTest::newRow("archive: once per seat") << false;
}

// In a long run every page that goes on with a seat's points starts with
// the column header in the stand's protocol; the archive's protocol heads
// each seat only once.
void TstReportEngine::columnHeaderOnEveryPage()
{
    QFETCH(bool, stand);
    // Three seats with forty points each give at least four pages, so points spill onto
    // continuation pages.
    const SampleRun run = makeSampleRun({3, 40, kNow});
    const ReportTemplate t =
        defaultTemplate(stand ? DataSetFlavour::Stand : DataSetFlavour::Archive);
    const PreparedReport r = prepare(t, run.sets());
    QVERIFY2(r.pageCount() >= 4, qPrintable(QString::number(r.pageCount())));

    int rows = 0;
    int continued = 0;
    for (int p = 0; p < r.pageCount(); ++p) {
        const auto &items = r.pages[static_cast<size_t>(p)].items;
        int headers = 0;
        for (const PreparedItem &it : items) {
            // The comparisons add as 0 or 1, counting headers per page and point rows overall.
            headers += it.objectName == "Header15";
            rows += it.objectName == "Point15";
        }
        // items.front() assumes each page has at least one item.
        const QString first = items.front().objectName;
        const QString where = QStringLiteral("page %1").arg(p + 1);
        if (stand)
            QVERIFY2(headers >= 1, qPrintable(where));
        // The first page, and pages opening with anything other than a point row or header (such
        // as a seat band), need no repeated header.
        if (p == 0 || !(first.startsWith("Point") || first.startsWith("Header")))
            continue;
        // The page goes on with a seat's points: a repeated header opens it.
        ++continued;
        // A continuation page opens with Header1 in the stand template and directly with Point1 in
        // the archive one.
        QVERIFY2(first == (stand ? "Header1" : "Point1"), qPrintable(where + ": " + first));
    }
    QVERIFY(continued > 0);
    QCOMPARE(rows, 3 * 40);
    // Point1 prints the point number once per row: 120 rows, the last being seat 3's point 40.
    QCOMPARE(textsOf(r, "Point1").size(), 120);
    QCOMPARE(textsOf(r, "Point1").last(), QStringLiteral("40"));
}

// The layout keeps the type and seat bands and the column header with the
// first point that follows them, and keeps everything inside the margins.
void TstReportEngine::pagesNeverEndWithAHeading()
{
    // Sizes chosen so that breaks fall in many different places.
    for (int points : {1, 2, 7, 23, 29, 30, 31, 33}) {
        // Sample sizes; each is tried with both built-in templates.
        const SampleRun run = makeSampleRun({3, points, kNow});
        for (const ReportTemplate &t : {defaultTemplate(), compactPortraitTemplate()}) {
            const PreparedReport r = prepare(t, run.sets());
            const QSizeF paper = t.page.orientedSize();
            for (int p = 0; p < r.pageCount(); ++p) {
                const auto &items = r.pages[static_cast<size_t>(p)].items;
                QString last;
                for (const PreparedItem &it : items) {
                    // The 1e-6 allowance absorbs rounding in the summed band heights.
                    QVERIFY(it.rect.bottom() <= paper.height() - t.page.marginBottom + 1e-6);
                    QVERIFY(it.rect.right() <= paper.width() - t.page.marginRight + 1e-6);
                    // Footer, page-number and signature items sit at the foot of the page and are
                    // skipped, so the last remaining item must be a point row and no heading is
                    // left alone at the bottom.
                    if (!it.objectName.startsWith("Footer") && it.objectName != "PageNumber" &&
                        it.objectName != "Signature")
                        last = it.objectName;
                }
                QVERIFY2(last.startsWith("Point"),
                         qPrintable(QStringLiteral("%1 points, page %2 ends with %3")
                                        .arg(points)
                                        .arg(p + 1)
                                        .arg(last)));
            }
            QCOMPARE(textsOf(r, "Point1").size(), 3 * points);
        }
    }
}

// Title once before the first page header, page header and footer on every
// page, numbers "1 из N", the summary after the last row.
void TstReportEngine::pageFurnitureAndNumbers()
{
    MemoryDataSet rows("R", {{"N", "N", false}});
    for (int i = 1; i <= 25; ++i)
        rows.addRow({{"N", i}});
    // The bands are listed in reverse of print order, yet output runs title, header, rows,
    // summary, footer, so placement follows the band type.
    ReportTemplate t = pageOf({
        band(BandType::PageFooter, 10, {}, {textObject("footer", "[Page#] из [TotalPages#]")}),
        band(BandType::ReportSummary, 20, {}, {textObject("summary", "итог")}),
        band(BandType::MasterData, 20, "R", {textObject("row", "[R.N]")}),
        band(BandType::PageHeader, 10, {}, {textObject("header", "шапка [Page#]")}),
        band(BandType::ReportTitle, 15, {}, {textObject("title", "заголовок")}),
    });
    t.page.paper = PaperSize::A5; // 210 mm tall: 190 - 10 footer = 180 for the rest
    const PreparedReport r = prepare(t, {&rows});

    // Page 1: title 15 + header 10 + 7 rows; then header 10 + 8 rows per page.
    QCOMPARE(r.pageCount(), 4);
    QStringList footers, headers;
    for (int p = 1; p <= 4; ++p) {
        footers << QStringLiteral("%1 из 4").arg(p);
        headers << QStringLiteral("шапка %1").arg(p);
    }
    QCOMPARE(textsOf(r, "footer"), footers);
    QCOMPARE(textsOf(r, "header"), headers);
    QCOMPARE(r.pages[0].items[0].objectName, QStringLiteral("title"));
    // The title sits at the 10 mm top margin and the page header right below it, at 10 + 15 = 25.
    QCOMPARE(r.pages[0].items[0].rect.top(), 10.0);
    QCOMPARE(r.pages[0].items[1].rect.top(), 25.0);
    // The footer is the last item on every page, at paper height minus bottom margin minus footer
    // height: 210 − 10 − 10 = 190.
    for (const PreparedPage &p : r.pages)
        QCOMPARE(p.items.back().rect.top(), 210.0 - 10 - 10);
    QCOMPARE(textsOf(r, "title").size(), 1);
    QCOMPARE(textsOf(r, "row").size(), 25);
    // Rows 24 and 25 fill page 4 to 10 + 10 + 40 = 60 mm, the summary follows.
    const auto &last = r.pages[3].items;
    QCOMPARE(last[last.size() - 2].objectName, QStringLiteral("summary"));
    QCOMPARE(last[last.size() - 2].rect.top(), 60.0);
}

void TstReportEngine::emptyRunPrintsTheTitle()
{
    // No seats and no points still give one page with the heading dated from kNow, but no seat
    // band and no column table.
    SampleRun run = makeSampleRun({0, 0, kNow});
    const PreparedReport r = prepare(defaultTemplate(), run.sets());
    QCOMPARE(r.pageCount(), 1);
    QCOMPARE(textsOf(r, "Heading"), QStringList{"ПРОТОКОЛ  ПОВЕРКИ ОТ 15.03.2024"});
    QCOMPARE(textsOf(r, "SerialValue").size(), 0);
    QCOMPARE(textsOf(r, "Header1").size(), 0); // no seat, no table
}

void TstReportEngine::failures_data()
{
    QTest::addColumn<QString>("dataSet");
    QTest::addColumn<int>("maxPages");
    QTest::addColumn<QString>("message");
    // Pointing the sub-detail band at a set that was not passed in must fail and name the set. A
    // two-page limit for a run needing at least four must fail with an error containing "2".
    QTest::newRow("data set not handed in") << "FRArchive" << 100 << "FRArchive";
    QTest::newRow("too many pages") << kFRResult << 2 << "2";
}

void TstReportEngine::failures()
{
    QFETCH(QString, dataSet);
    QFETCH(int, maxPages);
    QFETCH(QString, message);
    const SampleRun run = makeSampleRun({3, 40, kNow});
    ReportTemplate t = defaultTemplate();
    for (Band &b : t.bands)
        if (b.type == BandType::SubDetailData)
            b.dataSet = dataSet;
    QString error;
    // prepareReport returns an empty result and fills error.
    QVERIFY(!prepareReport(t, run.sets(), {kNow, maxPages}, &error));
    QVERIFY2(error.contains(message), qPrintable(error));
}

// A band taller than the page cannot fit anywhere: it is printed once per
// row, overflowing, instead of opening pages without end.
void TstReportEngine::oversizedBandDoesNotLoop()
{
    // Three rows in a band 400 tall, more than the page holds. Each row gets its own page,
    // overflowing, with a warning, rather than pages being opened without end.
    MemoryDataSet rows("R", {{"N", "N", false}});
    for (int i = 1; i <= 3; ++i)
        rows.addRow({{"N", i}});
    const ReportTemplate t =
        pageOf({band(BandType::MasterData, 400, "R", {textObject("row", "[R.N]")})});
    const PreparedReport r = prepare(t, {&rows});
    QCOMPARE(r.pageCount(), 3);
    QCOMPARE(textsOf(r, "row"), (QStringList{"1", "2", "3"}));
    QVERIFY(!r.warnings.isEmpty());
}

QTEST_MAIN(TstReportEngine)
#include "tst_reportengine.moc"
