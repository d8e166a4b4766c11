// SPDX-License-Identifier: GPL-3.0-or-later
#include "batchoptions.h"

#include <QTemporaryDir>
#include <QTest>

using namespace ostrev;

// Data-driven tests of parseBatchOptions on the accepted and refused argument lists, plus checks
// of checkOutputFile on writable, folderless and directory paths.
class TstBatchOptions : public QObject
{
    Q_OBJECT
  private Q_SLOTS:
    void accepted_data();
    void accepted();
    void refused_data();
    void refused();
    void outputFiles();
};

namespace
{
// Shared prefix for every case: the program name comes first, then the options each row leaves
// unchanged, so a row only adds seats, serials and the option under test.
const QStringList kBase = {"OSTREV", "--batch", "--port", "/dev/ttyS0",
                           "--type", "3",       "--test", "2"};
}

void TstBatchOptions::accepted_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<double>("silence");
    QTest::addColumn<double>("scale");
    QTest::addColumn<QStringList>("serials");
    // With neither --silence-timeout nor --time-scale given, the parsed options must hold 60
    // seconds and a scale of 1.
    QTest::newRow("defaults") << QStringList{"--seats", "1", "--serials", "A"} << 60.0 << 1.0
                              << QStringList{"A"};
    QTest::newRow("seconds with decimals")
        << QStringList{"--seats", "1", "--serials", "A", "--silence-timeout", "2.5"} << 2.5 << 1.0
        << QStringList{"A"};
    QTest::newRow("whole seconds written with a decimal")
        << QStringList{"--seats",           "1",    "--serials",    "A",
                       "--silence-timeout", "15.0", "--time-scale", "0.01"}
        << 15.0 << 0.01 << QStringList{"A"};
    // Both the option=value form and blanks around commas are accepted: " A , B" for seats 1 and 3
    // becomes the two serials "A" and "B".
    QTest::newRow("option=value, blanks around serials")
        << QStringList{"--seats=1,3", "--serials= A , B"} << 60.0 << 1.0 << QStringList{"A", "B"};
    // 15 characters, 30 UTF-16 units: the column counts characters.
    QTest::newRow("fifteen characters outside the BMP")
        << QStringList{"--seats", "2", "--serials", QString::fromUtf16(u"𝟏𝟐𝟑𝟒𝟓𝟔𝟕𝟖𝟗𝟎𝟏𝟐𝟑𝟒𝟓")} << 60.0
        << 1.0 << QStringList{QString::fromUtf16(u"𝟏𝟐𝟑𝟒𝟓𝟔𝟕𝟖𝟗𝟎𝟏𝟐𝟑𝟒𝟓")};
}

// Each row's args are appended to kBase; if parsing refuses them, QVERIFY2 prints the parser's own
// error text.
void TstBatchOptions::accepted()
{
    QFETCH(QStringList, args);
    QFETCH(double, silence);
    QFETCH(double, scale);
    QFETCH(QStringList, serials);
    QString error;
    const auto o = parseBatchOptions(kBase + args, &error);
    QVERIFY2(o, qPrintable(error));
    QCOMPARE(o->silenceTimeoutSec, silence);
    QCOMPARE(o->timeScale, scale);
    QCOMPARE(o->serials, serials);
}

// The message column is a fragment that the error must contain, not the whole error text.
void TstBatchOptions::refused_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QString>("message");
    const QStringList seat1 = {"--seats", "1", "--serials", "A"};
    QTest::newRow("time scale nan") << seat1 + QStringList{"--time-scale", "nan"} << "--time-scale";
    QTest::newRow("time scale inf") << seat1 + QStringList{"--time-scale", "inf"} << "--time-scale";
    QTest::newRow("time scale 0") << seat1 + QStringList{"--time-scale", "0"} << "--time-scale";
    QTest::newRow("silence nan") << seat1 + QStringList{"--silence-timeout", "nan"}
                                 << "--silence-timeout";
    QTest::newRow("silence negative")
        << seat1 + QStringList{"--silence-timeout", "-1"} << "--silence-timeout";
    // 1e9 seconds is a finite, positive value, so this row covers the upper bound alone.
    QTest::newRow("silence beyond a day")
        << seat1 + QStringList{"--silence-timeout", "1e9"} << "--silence-timeout";
    // The message gives the number of seats, the number of serials needed, and then the number of
    // serials given.
    QTest::newRow("more serials than seats")
        << QStringList{"--seats", "1", "--serials", "A,B"} << "1 seats need 1 serial numbers, 2";
    QTest::newRow("fewer serials than seats")
        << QStringList{"--seats", "1,2", "--serials", "A"} << "2 seats need 2 serial numbers, 1";
    // An escape sequence inside a serial must be refused. The refused() test also checks that the
    // raw escape byte is not echoed back.
    QTest::newRow("control character")
        << QStringList{"--seats", "1", "--serials", "A\x1b[2J"} << "control character";
    QTest::newRow("newline") << QStringList{"--seats", "1", "--serials", "A\nB"}
                             << "control character";
    // Sixteen characters, one more than the fifteen the accepted outside-the-BMP row shows
    // passing. The error names the PNumber column.
    QTest::newRow("sixteen characters")
        << QStringList{"--seats", "1", "--serials", QString(16, u'Ж')} << "PNumber";
    // The second serial is only a blank, so after trimming it is empty.
    QTest::newRow("empty serial") << QStringList{"--seats", "1,2", "--serials", "A, "} << "empty";
    QTest::newRow("seat 4") << QStringList{"--seats", "1,4", "--serials", "A,B"}
                            << "seats are 1, 2 or 3";
    // A repeated seat is refused with the same message as an out-of-range seat.
    QTest::newRow("seat twice") << QStringList{"--seats", "2,2", "--serials", "A,B"}
                                << "seats are 1, 2 or 3";
    // The unknown option is quoted in the error without its leading dashes.
    QTest::newRow("unknown option") << seat1 + QStringList{"--sav"} << "'sav'";
    QTest::newRow("stray argument") << seat1 + QStringList{"extra"} << "unexpected argument";
    QTest::newRow("option given twice")
        << seat1 + QStringList{"--json", "a.json", "--json", "b.json"} << "more than once";
    QTest::newRow("value missing") << seat1 + QStringList{"--json"} << "json";
    QTest::newRow("template without protocol")
        << seat1 + QStringList{"--template", "x"} << "--template needs --protocol";
}

// Beyond containing the expected fragment, the error must never carry a raw ESC (0x1b), so a
// control sequence in the input cannot reach the terminal through the message.
void TstBatchOptions::refused()
{
    QFETCH(QStringList, args);
    QFETCH(QString, message);
    QString error;
    QVERIFY(!parseBatchOptions(kBase + args, &error));
    QVERIFY2(error.contains(message), qPrintable(error));
    QVERIFY(!error.contains(QChar(0x1b)));
}

// checkOutputFile yields nothing for an acceptable path and a message otherwise. A file in an
// existing folder passes, a missing parent folder or a directory path is refused, and a bare
// relative name passes.
void TstBatchOptions::outputFiles()
{
    QTemporaryDir dir;
    QVERIFY(!checkOutputFile("--json", dir.filePath("r.json")));
    QVERIFY(checkOutputFile("--json", dir.filePath("missing/r.json"))->contains("no folder"));
    QVERIFY(checkOutputFile("--json", dir.path())->contains("cannot be written"));
    QVERIFY(!checkOutputFile("--transcript", "relative-name.txt"));
}

// Runs under QCoreApplication, since the tests need no GUI.
QTEST_GUILESS_MAIN(TstBatchOptions)
#include "tst_batchoptions.moc"
