// SPDX-License-Identifier: GPL-3.0-or-later
#include "defaulttemplate.h"
#include "report.h"
#include "reportrender.h"
#include "samplerun.h"

#include <QPrinter>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

using namespace ostrev::report;

class TstReportPdf : public QObject
{
    Q_OBJECT
  private Q_SLOTS:
    void initTestCase();
    void protocolOfTwoSeats();
    void columnHeaderOnEveryPrintedPage();
    void printerOutputMatchesPdf();
    void printerPageRange();
    void outputFailures();

  private:
    QTemporaryDir m_dir;
};

namespace
{

const QDateTime kNow(QDate(2024, 3, 15), QTime(11, 0));

// Runs a poppler tool and returns its standard output.
QString tool(const QString &program, const QStringList &args)
{
    QProcess p;
    p.start(program, args);
    if (!p.waitForFinished(60000) || p.exitCode() != 0)
        return QStringLiteral("<%1 failed: %2>")
            .arg(program, QString::fromUtf8(p.readAllStandardError()));
    return QString::fromUtf8(p.readAllStandardOutput());
}

// The text of each page, laid out as on paper.
QStringList pagesText(const QString &pdf)
{
    QStringList pages = tool("pdftotext", {"-layout", "-enc", "UTF-8", pdf, "-"}).split(u'\f');
    if (!pages.isEmpty() && pages.last().trimmed().isEmpty())
        pages.removeLast();
    return pages;
}

QString pdfInfo(const QString &pdf, const QString &key)
{
    const QRegularExpression re(QStringLiteral("^%1:\\s*(.*)$").arg(key),
                                QRegularExpression::MultilineOption);
    return re.match(tool("pdfinfo", {pdf})).captured(1).trimmed();
}

// Paper size in points from pdfinfo ("842 x 595 pts (A4)"), rounded.
QSize pageSizePt(const QString &pdf)
{
    const QRegularExpressionMatch m =
        QRegularExpression("^([0-9.]+) x ([0-9.]+) pts").match(pdfInfo(pdf, "Page size"));
    return {qRound(m.captured(1).toDouble()), qRound(m.captured(2).toDouble())};
}

// Page text with runs of blanks made one: the printer's resolution moves
// columns by a character here and there.
QString words(const QString &page)
{
    return page.simplified();
}

QString num(double v)
{
    return QRegularExpression::escape(QString::number(v, 'g', 15));
}

// Errors and deviations print with their three stored decimals.
QString num3(double v)
{
    return QRegularExpression::escape(QString::number(v, 'f', 3));
}

// One printed row of the points table: number, U, I, power factor, time,
// limits, error, deviation (tick boxes leave no text).
QRegularExpression pointRow(int line, int seat, int point)
{
    const QStringList cells = {QString::number(line),
                               QString::number(samplePercentU(point)),
                               num(samplePercentI(point)),
                               QRegularExpression::escape(samplePowerFactor(point)),
                               QString::number(sampleTime(point)),
                               num(sampleMax(point)),
                               num(sampleMin(point)),
                               num3(sampleMeasure(seat, point)),
                               num3(sampleSko(seat, point))};
    return QRegularExpression(QStringLiteral("^\\s*%1\\s*$").arg(cells.join("\\s+")),
                              QRegularExpression::MultilineOption);
}

std::optional<PreparedReport> prepared(const ReportTemplate &t, int seats, int points)
{
    static SampleRun run; // the prepared report holds no pointer into it
    run = makeSampleRun({seats, points, kNow});
    QString error;
    auto r = prepareReport(t, run.sets(), {kNow, 1000}, &error);
    if (!r)
        qWarning("%s", qPrintable(error));
    return r;
}

} // namespace

void TstReportPdf::initTestCase()
{
    for (const char *program : {"pdftotext", "pdfinfo", "pdffonts"})
        if (QStandardPaths::findExecutable(program).isEmpty())
            QSKIP("poppler-utils are not installed (scripts/setup installs them)");
    QVERIFY(m_dir.isValid());
}

// The built-in protocol of a two-seat run: heading with the date, the
// meter type, each seat's serial number and verdict, every point's values,
// set in the metric twins of Times New Roman and Arial with Cyrillic.
void TstReportPdf::protocolOfTwoSeats()
{
    const auto r = prepared(defaultTemplate(), 2, 6);
    QVERIFY(r);
    const QString pdf = m_dir.filePath("two-seats.pdf");
    QString error;
    QVERIFY2(writePdf(*r, pdf, &error), qPrintable(error));

    QCOMPARE(pdfInfo(pdf, "Pages"), QStringLiteral("1"));
    QCOMPARE(pageSizePt(pdf), QSize(842, 595)); // A4 landscape

    const QStringList pages = pagesText(pdf);
    QCOMPARE(pages.size(), 1);
    const QString text = pages[0];
    for (const char *s :
         {"SOLVENNA", "(Предприятие поверитель)", "Тип счетчика", "Идентификатор счетчика",
          "Изготовитель", "Класс точности", "Пер. число, оборот/кВт(кВар)*час", "Uном, В",
          "Iном, А", "СЕ 301", "R33 145-JAZ", "Энергомера", "1600", "230", "Напряжение, %",
          "Кф. мощности", "Погрешность, %", "CKO, %"})
        QVERIFY2(text.contains(QString::fromUtf8(s)), s);
    QVERIFY(text.contains(QRegularExpression("ПРОТОКОЛ\\s+ПОВЕРКИ\\s+ОТ\\s+15\\.03\\.2024")));
    // Class, voltage and current of the type band, in their columns.
    QVERIFY(text.contains(QRegularExpression("Энергомера\\s+1\\s+1600\\s+230\\s+5\\s*$",
                                             QRegularExpression::MultilineOption)));

    for (int seat = 1; seat <= 2; ++seat) {
        const QRegularExpression seatLine(
            QStringLiteral("Номер счетчика:\\s+%1\\s+Результат поверки:\\s+%2\\s*$")
                .arg(sampleSerial(seat), seat == 1 ? "Годен" : "Не годен"),
            QRegularExpression::MultilineOption);
        QVERIFY2(text.contains(seatLine), qPrintable(seatLine.pattern()));
        for (int point = 1; point <= 6; ++point) {
            const QRegularExpression row = pointRow(point, seat, point);
            QVERIFY2(text.contains(row), qPrintable(row.pattern() + "\n" + text));
        }
    }

    const QString fonts = tool("pdffonts", {pdf});
    QVERIFY2(fonts.contains("LiberationSerif"), qPrintable(fonts));
    QVERIFY2(fonts.contains("LiberationSans-BoldItalic"), qPrintable(fonts));
}

// 3 seats of 40 points take several pages; each one shows the column
// header, and no point is lost or printed twice.
void TstReportPdf::columnHeaderOnEveryPrintedPage()
{
    const auto r = prepared(defaultTemplate(), 3, 40);
    QVERIFY(r);
    const QString pdf = m_dir.filePath("long.pdf");
    QVERIFY(writePdf(*r, pdf));
    QCOMPARE(pdfInfo(pdf, "Pages").toInt(), r->pageCount());
    const QStringList pages = pagesText(pdf);
    QCOMPARE(pages.size(), r->pageCount());
    QVERIFY(pages.size() >= 4);
    const QRegularExpression header(
        "^\\s*№\\s+Напряжение, %\\s+UA\\s+UB\\s+UC\\s+Ток, %\\s+IA\\s+IB\\s+IC\\s+Кф. "
        "мощности\\s+Время, с\\s+Max %\\s+Min %\\s+Погрешность, %\\s+CKO, %\\s*$",
        QRegularExpression::MultilineOption);
    for (int p = 0; p < pages.size(); ++p)
        QVERIFY2(pages[p].contains(header), qPrintable(QStringLiteral("page %1").arg(p + 1)));

    const QString all = pages.join(u'\n');
    for (int seat = 1; seat <= 3; ++seat)
        for (int point = 1; point <= 40; ++point) {
            int found = 0;
            auto it = pointRow(point, seat, point).globalMatch(all);
            while (it.hasNext()) {
                it.next();
                ++found;
            }
            QVERIFY2(
                found == 1,
                qPrintable(
                    QStringLiteral("seat %1 point %2: %3 times").arg(seat).arg(point).arg(found)));
        }
}

// The printer path (used by printing and by the preview) draws the same
// pages: printed to a PDF file it reads like the direct export.
void TstReportPdf::printerOutputMatchesPdf()
{
    const auto r = prepared(compactPortraitTemplate(), 2, 30);
    QVERIFY(r);
    const QString direct = m_dir.filePath("direct.pdf");
    QVERIFY(writePdf(*r, direct));

    const QString printed = m_dir.filePath("printed.pdf");
    {
        QPrinter printer(QPrinter::HighResolution);
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(printed);
        setupPrinter(&printer, *r);
        QString error;
        QVERIFY2(printReport(*r, &printer, &error), qPrintable(error));
    }
    QCOMPARE(pageSizePt(printed), QSize(595, 842)); // A4 portrait
    const QStringList a = pagesText(direct);
    const QStringList b = pagesText(printed);
    QCOMPARE(b.size(), r->pageCount());
    QCOMPARE(a.size(), b.size());
    for (int i = 0; i < a.size(); ++i)
        QCOMPARE(words(b[i]), words(a[i]));
    QVERIFY(a.last().contains(QStringLiteral("Страница %1 из %1").arg(r->pageCount())));
    QVERIFY(a.last().contains("Поверитель"));
}

// A page range chosen in the print dialog prints only those pages.
void TstReportPdf::printerPageRange()
{
    const auto r = prepared(defaultTemplate(), 3, 40);
    QVERIFY(r);
    const QString printed = m_dir.filePath("range.pdf");
    {
        QPrinter printer(QPrinter::HighResolution);
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(printed);
        setupPrinter(&printer, *r);
        printer.setPrintRange(QPrinter::PageRange);
        QPageRanges ranges;
        ranges.addPage(2);
        printer.setPageRanges(ranges);
        QVERIFY(printReport(*r, &printer));
    }
    QCOMPARE(pdfInfo(printed, "Pages"), QStringLiteral("1"));
    const QString full = m_dir.filePath("full.pdf");
    QVERIFY(writePdf(*r, full));
    QCOMPARE(words(pagesText(printed).value(0)), words(pagesText(full).value(1)));
}

void TstReportPdf::outputFailures()
{
    const auto r = prepared(defaultTemplate(), 1, 1);
    QVERIFY(r);
    QString error;
    QVERIFY(!writePdf(*r, m_dir.filePath("no/such/folder/x.pdf"), &error));
    QVERIFY2(error.contains("x.pdf"), qPrintable(error));

    // An existing file stays whole when the new one cannot be made.
    Report report;
    QVERIFY(!report.exportPdf(m_dir.filePath("nothing.pdf"), &error));
    QVERIFY(!error.isEmpty());
    QVERIFY(!QFile::exists(m_dir.filePath("nothing.pdf")));
}

QTEST_MAIN(TstReportPdf)
#include "tst_reportpdf.moc"
