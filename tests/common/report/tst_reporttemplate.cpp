// SPDX-License-Identifier: GPL-3.0-or-later
#include "defaulttemplate.h"
#include "report.h"
#include "templatexml.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <unistd.h>

using namespace ostrev::report;

// Qt Test runs each private slot as a test; a slot ending in _data fills a table whose rows the
// slot of the same name reads with QFETCH, one run per row.
class TstReportTemplate : public QObject
{
    Q_OBJECT
  private Q_SLOTS:
    void malformedNamesFileAndLine_data();
    void malformedNamesFileAndLine();
    void roundTrip_data();
    void roundTrip();
    void missingAndUnreadableFiles();
    void failedLoadKeepsCurrentTemplate();
    void shippedTemplatesMatchBuiltIn_data();
    void shippedTemplatesMatchBuiltIn();
};

namespace
{

// A valid prologue, so the cases below only add what is wrong. Line 1 is
// the declaration, line 2 <Report>, line 3 <Page>.
QByteArray doc(const QByteArray &body)
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
           "<Report version=\"1\">\n"
           "<Page paper=\"A4\"/>\n" +
           body + "</Report>\n";
}

// Sets nearly every template field away from its default and adds text needing XML escaping,
// surrounding blanks, a newline, a negative offset and an all-default object, so a save and load
// that drops, trims or rounds anything makes the round trip unequal.
ReportTemplate everyFeature()
{
    ReportTemplate t;
    t.name = QStringLiteral("Все возможности <&\">");
    t.page.paper = PaperSize::Custom;
    t.page.width = 100.5;
    t.page.height = 150;
    t.page.orientation = PageOrientation::Landscape;
    t.page.marginLeft = 0;
    t.page.marginTop = 3.25;
    t.page.fontFamily = "DejaVu Sans";
    t.page.fontSize = 7.5;
    // The key with surrounding blanks and the empty value must come back exactly, so the writer
    // may not trim keys or omit empty values.
    t.valueMaps.push_back({"Codes", QString(), {{"1", "один"}, {" 2 ", ""}}});

    Band header;
    header.type = BandType::ColumnHeader;
    header.name = "Шапка";
    header.headerOf = BandType::MasterData;
    header.repeatOnEveryPage = true;
    ReportObject text;
    text.name = "T1";
    // A negative left edge is kept as written here; the malformed rows reject only a negative
    // width on a Rect.
    text.left = -2;
    text.top = 0.1;
    text.width = 30;
    text.height = 4;
    // Leading and trailing blanks and the embedded newline must survive the file, so whitespace in
    // text is stored as is.
    text.text = QStringLiteral("  ведущие и \"кавычки\" <теги> & [Date]\nвторая строка  ");
    text.fontFamily = "Liberation Mono";
    text.fontSize = 12.5;
    text.bold = text.italic = text.underline = true;
    text.hAlign = HAlign::Justify;
    text.vAlign = VAlign::Bottom;
    text.wordWrap = false;
    text.frame = frame::Left | frame::Bottom;
    text.frameWidth = 2;
    text.frameColor = "#ff0000";
    text.fill = "highlight";
    text.textColor = "white";
    text.decimals = 3;
    text.dateFormat = "d MMMM yyyy";
    header.objects.push_back(text);
    // Only a name is set, so this object checks that default values write and read back unchanged.
    ReportObject empty;
    empty.name = "Empty";
    header.objects.push_back(empty);
    ReportObject tick;
    tick.kind = ObjectKind::CheckBox;
    tick.text = "M.\"Флаг\"";
    tick.frame = frame::All;
    tick.textColor = "#00ff00";
    header.objects.push_back(tick);
    ReportObject line;
    line.kind = ObjectKind::Line;
    line.left = 10;
    // A Line with negative width is accepted for the round trip, while the "negative width" row
    // rejects the same value on a Rect, so the width rule depends on the object kind.
    line.width = -5;
    line.height = 3;
    line.frameWidth = 0;
    header.objects.push_back(line);
    ReportObject rect;
    rect.kind = ObjectKind::Rect;
    rect.frame = frame::None;
    rect.fill = "#123456";
    header.objects.push_back(rect);
    t.bands.push_back(header);

    Band master;
    master.type = BandType::MasterData;
    // A MasterData band must name a data set; the "data band without data set" row fails without
    // it.
    master.height = 0;
    master.dataSet = "M";
    t.bands.push_back(master);
    return t;
}

// Values as a template file may hold them: more digits than a designer
// would type, and page margins that leave a sliver of a millimetre.
ReportTemplate finePositions()
{
    // Reuses everyFeature so only the finely placed values differ, and any loss shows in those
    // fields alone.
    ReportTemplate t = everyFeature();
    // Thirteen digits after the point: the writer must keep full double precision, or the loaded
    // value differs and the round trip fails.
    t.bands[0].objects[0].left = 0.1234567890123;
    t.bands[0].objects[0].fontSize = 9.000000000001;
    t.page.orientation = PageOrientation::Portrait;
    t.page.width = 100;
    // On a page 100 mm wide the margins sum to 99.99999999999995, leaving just over zero, so the
    // loader must accept this where the A5 row (148 mm wide, 100 + 48 = 148 of margins) is
    // refused.
    t.page.marginLeft = 49.99999999999995;
    t.page.marginRight = 50;
    return t;
}

} // namespace

// Every broken template ends in a message naming the file and the line of
// the fault; none of them crashes or yields a template.
void TstReportTemplate::malformedNamesFileAndLine_data()
{
    // Each row gives the file bytes, the line the error must name and a fragment the message must
    // hold.
    QTest::addColumn<QByteArray>("xml");
    QTest::addColumn<int>("line");
    QTest::addColumn<QString>("detail"); // part of the message

    // An empty detail is contained in every message, so such rows check only the kind, path and
    // line.
    QTest::newRow("empty file") << QByteArray() << 1 << "";
    QTest::newRow("not xml") << QByteArray("PK\x03\x04 binary junk") << 1 << "";
    QTest::newRow("cut short")
        << QByteArray("<?xml version=\"1.0\"?>\n<Report>\n<Band type=\"MasterData\"") << 3 << "";
    QTest::newRow("wrong root") << QByteArray("<?xml version=\"1.0\"?>\n\n<Template/>") << 3
                                << "<Report>";
    QTest::newRow("future version") << QByteArray("<Report version=\"2\"/>") << 1 << "версия";
    QTest::newRow("mismatched tag")
        << doc("<Band type=\"PageHeader\" height=\"5\">\n<Text>x</Rect>\n</Band>\n") << 5 << "";
    QTest::newRow("unknown element")
        << doc("<Band type=\"PageHeader\">\n<Barcode/>\n</Band>\n") << 5 << "<Barcode>";
    QTest::newRow("unknown attribute")
        << doc("<Band type=\"PageHeader\">\n<Text heigth=\"5\">x</Text>\n</Band>\n") << 5
        << "heigth";
    QTest::newRow("font on a line")
        << doc("<Band type=\"PageHeader\">\n\n<Line fontSize=\"5\"/>\n</Band>\n") << 6
        << "fontSize";
    // A comma decimal is not a number, so "5,5" fails rather than being read as 5 or 5.5.
    QTest::newRow("height not a number")
        << doc("<Band type=\"PageHeader\" height=\"5,5\"/>\n") << 4 << "height";
    QTest::newRow("negative width")
        << doc("<Band type=\"PageHeader\">\n<Rect width=\"-1\"/>\n</Band>\n") << 5 << "width";
    QTest::newRow("infinite size")
        << doc("<Band type=\"PageHeader\" height=\"inf\"/>\n") << 4 << "height";
    QTest::newRow("absurd font size")
        << doc("<Band type=\"PageHeader\">\n<Text fontSize=\"100000\">x</Text>\n</Band>\n") << 5
        << "fontSize";
    QTest::newRow("unknown band type")
        << doc("<Band type=\"GroupHeader\"/>\n") << 4 << "GroupHeader";
    QTest::newRow("band without type") << doc("<Band height=\"5\"/>\n") << 4 << "type";
    QTest::newRow("data band without data set")
        << doc("<Band type=\"MasterData\"/>\n") << 4 << "dataSet";
    QTest::newRow("data set on a title")
        << doc("<Band type=\"ReportTitle\" dataSet=\"FRTip\"/>\n") << 4 << "";
    QTest::newRow("second master band")
        << doc("<Band type=\"MasterData\" dataSet=\"FRTip\"/>\n\n<Band type=\"MasterData\" "
               "dataSet=\"FRTip\"/>\n")
        << 6 << "дважды";
    QTest::newRow("header of a title")
        << doc("<Band type=\"ColumnHeader\" headerOf=\"ReportTitle\"/>\n") << 4 << "headerOf";
    QTest::newRow("repeat flag not boolean")
        << doc("<Band type=\"ColumnHeader\" repeatOnEveryPage=\"yes\"/>\n") << 4
        << "repeatOnEveryPage";
    QTest::newRow("check box without field")
        << doc("<Band type=\"PageHeader\">\n<CheckBox width=\"5\"/>\n</Band>\n") << 5 << "field";
    QTest::newRow("bad colour")
        << doc("<Band type=\"PageHeader\">\n<Rect fill=\"#12345\"/>\n</Band>\n") << 5 << "fill";
    QTest::newRow("bad frame side")
        << doc("<Band type=\"PageHeader\">\n<Text frame=\"left,middle\">x</Text>\n</Band>\n") << 5
        << "frame";
    QTest::newRow("bad alignment")
        << doc("<Band type=\"PageHeader\">\n<Text align=\"middle\">x</Text>\n</Band>\n") << 5
        << "align";
    QTest::newRow("element inside text")
        << doc("<Band type=\"PageHeader\">\n<Text>a<b>bold</b></Text>\n</Band>\n") << 5 << "<b>";
    // The expected line is 6, one past the line holding hello.
    QTest::newRow("stray text in band")
        << doc("<Band type=\"PageHeader\">\nhello\n</Band>\n") << 6 << "hello";
    QTest::newRow("unknown paper")
        << QByteArray("<Report>\n<Page paper=\"B5\"/>\n</Report>") << 2 << "paper";
    QTest::newRow("custom paper without size")
        << QByteArray("<Report>\n<Page paper=\"Custom\" width=\"100\"/>\n</Report>") << 2
        << "Custom";
    QTest::newRow("margins eat the page")
        << QByteArray(
               "<Report>\n<Page paper=\"A5\" marginLeft=\"100\" marginRight=\"48\"/>\n</Report>")
        << 3 << "поля";
    QTest::newRow("second page element") << doc("<Page/>\n") << 4 << "<Page>";
    QTest::newRow("value map without name") << doc("<ValueMap>\n</ValueMap>\n") << 4 << "";
    // Names "A" and "a" count as the same, so value map names are compared without regard to case.
    QTest::newRow("duplicate value map")
        << doc("<ValueMap name=\"A\"/>\n<ValueMap name=\"a\"/>\n") << 5 << "дважды";
    QTest::newRow("entry without value")
        << doc("<ValueMap name=\"A\">\n<Entry>x</Entry>\n</ValueMap>\n") << 5 << "value";
    // A document type could declare entities that expand without end.
    QTest::newRow("entity declaration")
        << QByteArray("<?xml version=\"1.0\"?>\n<!DOCTYPE Report [<!ENTITY a "
                      "\"aaaaaaaaaa\"><!ENTITY b \"&a;&a;&a;&a;&a;&a;\">]>\n<Report "
                      "name=\"&b;\"/>")
        << 2 << "DTD";
    QTest::newRow("external entity")
        << QByteArray("<?xml version=\"1.0\"?>\n<!DOCTYPE Report [<!ENTITY x SYSTEM "
                      "\"file:///etc/passwd\">]>\n<Report name=\"&x;\"/>")
        << 2 << "DTD";
    QTest::newRow("content after root") << QByteArray("<Report/>\n<Report/>") << 2 << "";
}

// Writes each row's bytes to a file and expects the load to fail as Malformed with the row's line,
// the full path, the line wording and the detail all in the message.
void TstReportTemplate::malformedNamesFileAndLine()
{
    QFETCH(QByteArray, xml);
    QFETCH(int, line);
    QFETCH(QString, detail);

    QTemporaryDir dir;
    // A name with a space and Cyrillic letters checks that the message carries the path unchanged.
    const QString path = dir.filePath(QStringLiteral("Протокол плохой.fr3"));
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(xml);
    f.close();

    TemplateError error;
    QVERIFY(!loadTemplate(path, &error));
    QCOMPARE(error.kind, TemplateError::Kind::Malformed);
    QCOMPARE(error.line, line);
    const QString message = error.message();
    QVERIFY2(message.contains(path), qPrintable(message));
    QVERIFY2(message.contains(QStringLiteral("строка %1").arg(line)), qPrintable(message));
    QVERIFY2(message.contains(detail), qPrintable(message));
}

void TstReportTemplate::roundTrip_data()
{
    QTest::addColumn<int>("which");
    QTest::newRow("stand protocol") << 0;
    QTest::newRow("archive protocol") << 1;
    QTest::newRow("portrait protocol") << 2;
    QTest::newRow("every feature") << 3;
    QTest::newRow("values beyond twelve digits") << 4;
}

// What the designer saves loads back as the same template, and saving that
// again gives the same file.
void TstReportTemplate::roundTrip()
{
    QFETCH(int, which);
    // Rows 0 to 3 pick their template; any other value takes finePositions.
    const ReportTemplate t = which == 0   ? defaultTemplate(DataSetFlavour::Stand)
                             : which == 1 ? defaultTemplate(DataSetFlavour::Archive)
                             : which == 2 ? compactPortraitTemplate()
                             : which == 3 ? everyFeature()
                                          : finePositions();
    QTemporaryDir dir;
    const QString path = dir.filePath("t.fr3");
    QString saveError;
    QVERIFY2(saveTemplate(t, path, &saveError), qPrintable(saveError));
    TemplateError error;
    const std::optional<ReportTemplate> back = loadTemplate(path, &error);
    QVERIFY2(back, qPrintable(error.message()));
    QCOMPARE(error.kind, TemplateError::Kind::None);
    // On inequality, bands, objects, page and value maps are compared one by one so the failure
    // names the first object that differs, then QFAIL stops the test if all of those matched.
    if (!(*back == t)) {
        // Point at the first difference rather than just "not equal".
        QCOMPARE(back->bands.size(), t.bands.size());
        for (size_t b = 0; b < t.bands.size(); ++b)
            for (size_t o = 0; o < t.bands[b].objects.size(); ++o)
                QVERIFY2(back->bands[b].objects[o] == t.bands[b].objects[o],
                         qPrintable(t.bands[b].objects[o].name));
        QVERIFY(back->page == t.page);
        QVERIFY(back->valueMaps == t.valueMaps);
        QFAIL("templates differ");
    }
    // Saving the loaded template again must give the same bytes as saving the original, so the
    // writer's output depends only on the template's content.
    QCOMPARE(templateToXml(*back), templateToXml(t));
}

void TstReportTemplate::missingAndUnreadableFiles()
{
    QTemporaryDir dir;
    TemplateError error;

    // The same error is reused across calls, so each failing load must set its kind anew.
    QVERIFY(!loadTemplate(dir.filePath("none.fr3"), &error));
    QCOMPARE(error.kind, TemplateError::Kind::Missing);
    QVERIFY(error.message().contains("none.fr3"));

    // A folder named like a template is not a template file.
    QVERIFY(QDir(dir.path()).mkdir("folder.fr3"));
    // A directory yields Missing, not Unreadable, so the loader treats only regular files as
    // templates.
    QVERIFY(!loadTemplate(dir.filePath("folder.fr3"), &error));
    QCOMPARE(error.kind, TemplateError::Kind::Missing);

    QVERIFY(saveTemplate(defaultTemplate(), dir.filePath("locked.fr3")));
    // An empty permission set removes read access for everyone.
    QFile::setPermissions(dir.filePath("locked.fr3"), QFileDevice::Permissions());
    if (::geteuid() != 0) { // root reads it anyway
        QVERIFY(!loadTemplate(dir.filePath("locked.fr3"), &error));
        QCOMPARE(error.kind, TemplateError::Kind::Unreadable);
        QVERIFY(error.message().contains("locked.fr3"));
    }

    // Saving into a missing folder fails with a message, writing nothing.
    QString saveError;
    // The folder does not exist, so saving fails and the message names the file.
    QVERIFY(!saveTemplate(defaultTemplate(), dir.filePath("no/such/dir/t.fr3"), &saveError));
    QVERIFY(saveError.contains("t.fr3"));
}

// A failed load leaves the template in use alone: the designer still opens
// the last good one.
void TstReportTemplate::failedLoadKeepsCurrentTemplate()
{
    QTemporaryDir dir;
    QVERIFY(saveTemplate(compactPortraitTemplate(), dir.filePath("good.fr3")));
    QFile bad(dir.filePath("bad.fr3"));
    QVERIFY(bad.open(QIODevice::WriteOnly));
    // A Band without a type is Malformed, as in the "band without type" row.
    bad.write("<Report><Band/></Report>");
    bad.close();

    Report report;
    // A new Report starts on the built-in template with no file name.
    QVERIFY(report.currentTemplate() == defaultTemplate());
    QVERIFY(report.fileName().isEmpty());
    QVERIFY(report.loadFromFile(dir.filePath("good.fr3")));
    QCOMPARE(report.fileName(), dir.filePath("good.fr3"));

    TemplateError error;
    QVERIFY(!report.loadFromFile(dir.filePath("bad.fr3"), &error));
    QCOMPARE(error.kind, TemplateError::Kind::Malformed);
    QVERIFY(!report.loadFromFile(dir.filePath("gone.fr3"), &error));
    QCOMPARE(error.kind, TemplateError::Kind::Missing);
    // After both failed loads the template and file name are still those of good.fr3.
    QVERIFY(report.currentTemplate() == compactPortraitTemplate());
    QCOMPARE(report.fileName(), dir.filePath("good.fr3"));
}

void TstReportTemplate::shippedTemplatesMatchBuiltIn_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<bool>("portrait");
    // The bool picks the built-in template the shipped file is compared with.
    QTest::newRow("protocol") << kProtocolTemplateFile << false;
    QTest::newRow("portrait") << kPortraitTemplateFile << true;
}

// The files in Report/ are written by ostrev_report_templates; after a
// change to the built-in templates, run it again.
void TstReportTemplate::shippedTemplatesMatchBuiltIn()
{
    QFETCH(QString, file);
    QFETCH(bool, portrait);
    // OSTREV_REPORT_DIR is a string literal macro joined to "/" at compile time.
    QFile f(QStringLiteral(OSTREV_REPORT_DIR "/") + file);
    QVERIFY2(f.open(QIODevice::ReadOnly), qPrintable(f.fileName()));
    const ReportTemplate built = portrait ? compactPortraitTemplate() : defaultTemplate();
    // Compared as text, so a failure shows both versions side by side.
    QCOMPARE(QString::fromUtf8(f.readAll()), QString::fromUtf8(templateToXml(built)));
}

// QTEST_MAIN supplies main(); the moc include is needed because the Q_OBJECT class is declared in
// this .cpp file.
QTEST_MAIN(TstReportTemplate)
#include "tst_reporttemplate.moc"
