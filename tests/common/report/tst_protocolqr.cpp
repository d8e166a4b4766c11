// SPDX-License-Identifier: GPL-3.0-or-later
#include "datasetfields.h"
#include "defaulttemplate.h"
#include "protocolregister.h"
#include "protocolsigning.h"
#include "report.h"
#include "samplerun.h"
#include "templatexml.h"

#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

using namespace ostrev;
using namespace ostrev::report;

namespace
{

// The corner of a first page as a lab's template would place it: the
// number, the replaced one, the code and the address in small text under it.
const char *const kTemplate = R"(<?xml version="1.0" encoding="UTF-8"?>
<Report version="1" name="Протокол">
  <Page paper="A4" orientation="portrait" marginLeft="10" marginTop="10" marginRight="10"
        marginBottom="10" fontFamily="DejaVu Sans" fontSize="10"/>
  <Band type="ReportTitle" height="60">
    <Text left="0" top="0" width="120" height="6" fontSize="12" bold="true">[FRProtocol."Номер протокола"]</Text>
    <Text left="0" top="7" width="120" height="6">[FRProtocol."Взамен протокола"]</Text>
    <Text left="0" top="14" width="120" height="6">[FRProtocol."Подпись"]</Text>
    <Picture name="QR" left="155" top="0" width="35" height="35" field="FRProtocol.&quot;QR-код&quot;"/>
    <Text left="60" top="36" width="130" height="5" fontSize="7" align="right">[FRProtocol."Адрес проверки"]</Text>
  </Band>
</Report>
)";

// The program's output; a failure fails the test.
QString run(const QString &program, const QStringList &arguments)
{
    // Starts the program and waits up to 60 s for it. On timeout, a crash or a non-zero exit it
    // only logs the program's stderr with qWarning. Standard output is returned in every case, so
    // a failed tool shows up as an empty or wrong string in the caller's comparison.
    QProcess p;
    p.start(program, arguments);
    if (!p.waitForFinished(60000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0)
        qWarning("%s failed: %s", qPrintable(program), p.readAllStandardError().constData());
    return QString::fromUtf8(p.readAllStandardOutput());
}

} // namespace

// Qt Test object: each private slot is one test case, and a slot ending in _data supplies the rows
// that QFETCH reads in the slot of the same name.
class TstProtocolQr : public QObject
{
    Q_OBJECT

  private Q_SLOTS:
    void templateKeepsThePicture();
    void codeOnThePageReadsBackAsThePrintedAddress_data();
    void codeOnThePageReadsBackAsThePrintedAddress();
    void builtInTemplatesCarryTheMark_data();
    void builtInTemplatesCarryTheMark();
};

// Round trip: parse kTemplate, save it to a temporary folder, parse the saved file and require
// equality, so the Picture element and its field attribute survive saving.
void TstProtocolQr::templateKeepsThePicture()
{
    const auto t = parseTemplate(kTemplate, "qr.fr3");
    QVERIFY(t);
    QTemporaryDir dir;
    QVERIFY(saveTemplate(*t, dir.filePath("again.fr3")));
    QFile f(dir.filePath("again.fr3"));
    QVERIFY(f.open(QIODevice::ReadOnly));
    const auto again = parseTemplate(f.readAll(), "again.fr3");
    QVERIFY(again);
    QVERIFY(*again == *t);
    // A picture without its field is a broken template.
    QByteArray broken(kTemplate);
    // The pattern must match the attribute exactly as written in kTemplate, &quot; entities
    // included. If it matched nothing, broken would still parse and the check below would fail.
    broken.replace(R"(field="FRProtocol.&quot;QR-код&quot;")", "");
    QVERIFY(!parseTemplate(broken, "broken.fr3"));
}

// Two rows cover both lines that depend on the issued protocol: a signed one that replaces
// nothing, and an unsigned one that replaces 2026-00007.
void TstProtocolQr::codeOnThePageReadsBackAsThePrintedAddress_data()
{
    QTest::addColumn<bool>("signedProtocol");
    QTest::addColumn<QString>("replaces");
    QTest::newRow("signed") << true << QString();
    QTest::newRow("unsigned, replacing another") << false << QString("2026-00007");
}

void TstProtocolQr::codeOnThePageReadsBackAsThePrintedAddress()
{
    QFETCH(bool, signedProtocol);
    QFETCH(QString, replaces);
    // All three tools are looked up on PATH; if any one is missing the case is skipped rather than
    // failed.
    const QString pdftoppm = QStandardPaths::findExecutable("pdftoppm");
    const QString pdftotext = QStandardPaths::findExecutable("pdftotext");
    const QString zbarimg = QStandardPaths::findExecutable("zbarimg");
    if (pdftoppm.isEmpty() || pdftotext.isEmpty() || zbarimg.isEmpty())
        QSKIP("poppler-utils and zbar-tools are needed");

    protocols::IssuedProtocol issued;
    issued.number = "2026-00042";
    issued.replaces = replaces;
    // The signature is the base64 of a signature over "message" with a freshly generated key. Only
    // its presence matters here, because it decides whether the address carries ?s= and whether
    // the "без электронной подписи" line prints.
    if (signedProtocol)
        issued.signature = QString::fromLatin1(
            protocols::sign(protocols::generateSigningKey().privatePem, "message").toBase64());
    // The address is built from the base, the number and the signature; later checks expect it to
    // contain /verify/2026-00042, followed by ?s= when signed.
    issued.verifyUrl =
        protocols::verifyUrl("https://verify.lab.example", issued.number, issued.signature);
    // Wraps the issued protocol as the FRProtocol data set the template's expressions and picture
    // read; the set is handed to prepare through get().
    auto set = protocols::protocolDataSet(&issued);

    // The template is dereferenced without a check, since templateKeepsThePicture already requires
    // kTemplate to parse.
    Report report(*parseTemplate(kTemplate, "qr.fr3"));
    QString error;
    QVERIFY2(report.prepare(ReportDataSets{set.get()}, &error), qPrintable(error));
    // No warnings means every FRProtocol expression and the picture's field resolved against the
    // data set.
    QVERIFY2(report.prepared().warnings.isEmpty(),
             qPrintable(report.prepared().warnings.join('\n')));
    QTemporaryDir dir;
    const QString pdf = dir.filePath("protocol.pdf");
    QVERIFY2(report.exportPdf(pdf, &error), qPrintable(error));

    // Renders only page 1 at 200 dpi as PNG. pdftoppm picks the file-name suffix itself, hence the
    // page*.png glob and the count of exactly one file.
    run(pdftoppm, {"-r", "200", "-f", "1", "-l", "1", "-png", pdf, dir.filePath("page")});
    QDir pages(dir.path(), "page*.png");
    QCOMPARE(pages.count(), 1u);
    // -q --raw makes zbarimg print only the decoded payload; trimmed() drops the trailing newline
    // so it can compare equal to verifyUrl.
    const QString decoded = run(zbarimg, {"-q", "--raw", pages.filePath(pages[0])}).trimmed();
    QCOMPARE(decoded, issued.verifyUrl);
    QVERIFY(decoded.contains(signedProtocol ? "/verify/2026-00042?s=" : "/verify/2026-00042"));

    // -layout keeps the printed line layout, and "-" sends the text to stdout, which run returns.
    const QString text = run(pdftotext, {"-layout", pdf, "-"});
    QVERIFY2(text.contains("Протокол № 2026-00042"), qPrintable(text));
    QVERIFY2(text.contains(issued.verifyUrl), qPrintable(text));
    // Each optional line must appear exactly when its condition holds: the unsigned note only
    // without a signature, the replacement line only when replaces is non-empty.
    QCOMPARE(text.contains("без электронной подписи"), !signedProtocol);
    QCOMPARE(text.contains("Взамен протокола № 2026-00007"), !replaces.isEmpty());

    // A preview issues nothing: the same template shows no number and no code.
    auto empty = protocols::protocolDataSet(nullptr);
    // Re-preparing the same report with the set built from nullptr must still give no warnings, so
    // the template's FRProtocol fields stay known even when nothing is issued.
    QVERIFY(report.prepare(ReportDataSets{empty.get()}, &error));
    QVERIFY(report.prepared().warnings.isEmpty());
}

void TstProtocolQr::builtInTemplatesCarryTheMark_data()
{
    QTest::addColumn<bool>("portrait");
    QTest::newRow("landscape") << false;
    QTest::newRow("portrait") << true;
}

// Both built-in templates, landscape default and compact portrait, are prepared with a sample run
// plus the FRProtocol set, and page 1 must carry a readable code and the protocol texts.
void TstProtocolQr::builtInTemplatesCarryTheMark()
{
    QFETCH(bool, portrait);
    const QString pdftoppm = QStandardPaths::findExecutable("pdftoppm");
    const QString pdftotext = QStandardPaths::findExecutable("pdftotext");
    const QString zbarimg = QStandardPaths::findExecutable("zbarimg");
    if (pdftoppm.isEmpty() || pdftotext.isEmpty() || zbarimg.isEmpty())
        QSKIP("poppler-utils and zbar-tools are needed");
    protocols::IssuedProtocol issued;
    issued.number = "2026-00003";
    issued.replaces = "2026-00001";
    issued.signature = QString::fromLatin1(
        protocols::sign(protocols::generateSigningKey().privatePem, "message").toBase64());
    // Uses the built-in base address rather than an example host, so the address printed by the
    // built-in templates is the one read back.
    issued.verifyUrl = protocols::verifyUrl(QString::fromLatin1(protocols::kDefaultVerifyBaseUrl),
                                            issued.number, issued.signature);
    // Three seats with twelve points each, at a fixed start time.
    const SampleRun sample = makeSampleRun({3, 12, QDateTime(QDate(2026, 12, 13), QTime(9, 0))});
    auto protocol = protocols::protocolDataSet(&issued);
    ReportDataSets sets = sample.sets();
    // The FRProtocol set is added to this local ReportDataSets only; the closing preview check
    // prepares from sample.sets() without it.
    sets.add(protocol.get());
    Report report(portrait ? compactPortraitTemplate() : defaultTemplate());
    QString error;
    QVERIFY2(report.prepare(sets, &error), qPrintable(error));
    QVERIFY2(report.prepared().warnings.isEmpty(),
             qPrintable(report.prepared().warnings.join('\n')));
    QTemporaryDir dir;
    const QString pdf = dir.filePath("protocol.pdf");
    QVERIFY2(report.exportPdf(pdf, &error), qPrintable(error));
    run(pdftoppm, {"-r", "200", "-f", "1", "-l", "1", "-png", pdf, dir.filePath("page")});
    QDir pages(dir.path(), "page*.png");
    QCOMPARE(pages.count(), 1u);
    // When OSTREV_KEEP_PAGE is set, the rendered page is copied to that path plus "-portrait.png"
    // or ".png" so it can be looked at after the run.
    if (const QString keep = qEnvironmentVariable("OSTREV_KEEP_PAGE"); !keep.isEmpty())
        QFile::copy(pages.filePath(pages[0]), keep + (portrait ? "-portrait.png" : ".png"));
    QCOMPARE(run(zbarimg, {"-q", "--raw", pages.filePath(pages[0])}).trimmed(), issued.verifyUrl);
    // Text of page 1 only, without -layout; only substrings are checked.
    const QString text = run(pdftotext, {"-f", "1", "-l", "1", pdf, "-"});
    QVERIFY(text.contains("Протокол № 2026-00003"));
    QVERIFY(text.contains("Взамен протокола № 2026-00001"));
    QVERIFY(text.contains(issued.verifyUrl));

    // Without the FRProtocol set (a preview) the same templates print as
    // before, without complaint.
    QVERIFY(report.prepare(sample.sets(), &error));
    QVERIFY(report.prepared().warnings.isEmpty());
}

QTEST_MAIN(TstProtocolQr)
#include "tst_protocolqr.moc"
