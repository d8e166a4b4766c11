// SPDX-License-Identifier: GPL-3.0-or-later
#include "conversions.h"

#include <QTest>

using namespace ostrev;

// Table-driven checks: QtTest runs each slot once per row that the matching _data slot adds,
// fetching the columns by name.
class TstConversions : public QObject
{
    Q_OBJECT
  private Q_SLOTS:
    void encodeCommand_data();
    void encodeCommand();
    void decodeDisplay_data();
    void decodeDisplay();
    void floatToText_data();
    void floatToText();
    void textToFloat_data();
    void textToFloat();
    void fileNameNoExt_data();
    void fileNameNoExt();
    void cp1251RoundTrip();
};

void TstConversions::encodeCommand_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QByteArray>("wire");
    QTest::newRow("empty") << "" << QByteArray();
    // This row fixes how a minus, a decimal point and a trailing star appear on the wire. The wire
    // form is one byte shorter than the five-character text.
    QTest::newRow("minus point star") << "-1.5*" << QByteArray(";1:5");
    QTest::newRow("plain") << "U=" << QByteArray("U=");
    QTest::newRow("status") << ">" << QByteArray(">");
    // Text outside ASCII goes out in Windows-1251, one byte per character.
    QTest::newRow("cyrillic goes out as 1251") << QString::fromUtf16(u"П") << QByteArray("\xCF");
}

void TstConversions::encodeCommand()
{
    QFETCH(QString, text);
    QFETCH(QByteArray, wire);
    QCOMPARE(EncodeCommand(text), wire);
}

void TstConversions::decodeDisplay_data()
{
    QTest::addColumn<QByteArray>("wire");
    QTest::addColumn<QString>("text");
    QTest::newRow("empty") << QByteArray() << "";
    QTest::newRow("digits") << QByteArray("0123456789") << "0123456789";
    // The six bytes after '9' in the display code decode as the hex letters A to F.
    QTest::newRow("hex letters") << QByteArray(":;<=>?") << "ABCDEF";
    QTest::newRow("at is blank") << QByteArray("@") << " ";
    QTest::newRow("letters A..X") << QByteArray("ABCDEFGHIJKLMNOPQRSTUVWX")
                                  << QString::fromUtf16(u",-CLUPYLTRП~_=*@=IRNS-ЧH");
    QTest::newRow("point stays") << QByteArray("1.5") << "1.5";
    // Decoding ends at the first zero byte, although the array holds five bytes.
    QTest::newRow("stops at zero") << QByteArray("12\0"
                                                 "34",
                                                 5)
                                   << "12";
    // Bytes outside the translated range are copied unchanged, both those from 'Y' up and, in the
    // next row, those below '0'.
    QTest::newRow("Y and above copied") << QByteArray("YZ[abc") << "YZ[abc";
    QTest::newRow("below 48 copied") << QByteArray("+ !") << "+ !";
    // B decodes to a minus, so a negative reading shows as an ordinary signed number.
    QTest::newRow("minus as B") << QByteArray("B0.25") << "-0.25";
    QTest::newRow("E from >") << QByteArray("<>") << "CE";
}

void TstConversions::decodeDisplay()
{
    QFETCH(QByteArray, wire);
    QFETCH(QString, text);
    QCOMPARE(DecodeDisplay(wire), text);
}

void TstConversions::floatToText_data()
{
    QTest::addColumn<double>("value");
    QTest::addColumn<QString>("text");
    // Taken together, the rows require at most seven significant digits, no trailing zeros after
    // the point, and a plain 0 for tiny values, negative zero and tiny negative values.
    QTest::newRow("220") << 220.0 << "220";
    QTest::newRow("0.5") << 0.5 << "0.5";
    QTest::newRow("57.735") << 57.735 << "57.735";
    QTest::newRow("0") << 0.0 << "0";
    QTest::newRow("tiny") << 1.25e-8 << "0";
    QTest::newRow("7 significant") << 12345.678 << "12345.68";
    QTest::newRow("negative") << -2.5 << "-2.5";
    QTest::newRow("zeros before point stay") << 100.0 << "100";
    QTest::newRow("negative zero") << -0.0 << "0";
    QTest::newRow("tiny negative") << -1e-9 << "0";
    QTest::newRow("rounds up") << 0.99999996 << "1";
    QTest::newRow("seven decimals") << 0.1234567 << "0.1234567";
    QTest::newRow("eighth decimal rounded") << 0.12345678 << "0.1234568";
    // Past seven significant digits the integer part is rounded and filled with zeros, so
    // 123456789 gives 123456800 rather than an exponent form.
    QTest::newRow("large") << 123456789.0 << "123456800";
    // Rounding to seven digits can carry into an eighth digit: 9999999.90... gives 10000000.
    QTest::newRow("rounds up to eight digits") << 9999999.9039062504 << "10000000";
}

void TstConversions::floatToText()
{
    QFETCH(double, value);
    QFETCH(QString, text);
    QCOMPARE(FloatToText(value), text);
}

void TstConversions::textToFloat_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<double>("value");
    QTest::newRow("12.5") << "12.5" << 12.5;
    QTest::newRow("-0.5") << "-0.5" << -0.5;
    // A comma counts as the decimal point, blanks are dropped, and text holding other characters
    // gives 0.
    QTest::newRow("comma") << "1,5" << 1.5;
    QTest::newRow(".5") << ".5" << 0.5;
    QTest::newRow("5.") << "5." << 5.0;
    QTest::newRow("-7") << "-7" << -7.0;
    QTest::newRow("0.000") << "0.000" << 0.0;
    QTest::newRow("blanks") << "1 000" << 1000.0;
    // Only the last point is taken as the decimal point: 1.2.3 reads as the digits 123 with one
    // decimal, which is 12.3.
    QTest::newRow("last point counts") << "1.2.3" << 12.3;
    QTest::newRow("letters") << "abc" << 0.0;
    QTest::newRow("empty") << "" << 0.0;
    QTest::newRow("-0") << "-0" << 0.0;
    QTest::newRow("000") << "000" << 0.0;
    QTest::newRow("-.5") << "-.5" << -0.5;
    // With a leading zero and no point, the whole digit string is read as decimals: 0012 gives
    // 0.0012 and 05 gives 0.05.
    QTest::newRow("leading zeros scale") << "0012" << 0.0012;
    QTest::newRow("zero five") << "05" << 0.05;
    QTest::newRow("measurement with blanks") << " -0.125 " << -0.125;
    // Texts that pass the character check but are no whole number give 0.
    QTest::newRow("minus inside") << "1-2" << 0.0;
    QTest::newRow("two minus") << "--5" << 0.0;
    // Without a point, the digits must fit in 32 bits. 12345678901 does not, so it gives 0 in
    // either sign.
    QTest::newRow("beyond 32 bits") << "12345678901" << 0.0;
    QTest::newRow("negative beyond 32 bits") << "-12345678901" << 0.0;
    QTest::newRow("minus only") << "-" << 0.0;
    // With a decimal point, a 12-digit integer part is accepted, unlike the whole numbers above.
    QTest::newRow("many decimals") << "123456789012.5" << 123456789012.5;
    // More digits than a long double can multiply up: the value is still an
    // ordinary number, or 0 when no long double holds it.
    QTest::newRow("5000 decimals") << QStringLiteral("0.") + QString(5000, u'4') << 4.0 / 9.0;
    QTest::newRow("5000 decimals negative")
        << QStringLiteral("-0.") + QString(5000, u'4') << -4.0 / 9.0;
    QTest::newRow("5000 digits before a point, leading zero")
        << QStringLiteral("0") + QString(5000, u'4') + QStringLiteral(".5") << 0.0;
    QTest::newRow("5000 zeros before a digit")
        << QStringLiteral("-.") + QString(5000, u'0') + u'7' << 0.0;
}

void TstConversions::textToFloat()
{
    QFETCH(QString, text);
    QFETCH(double, value);
    // The long double result is narrowed to double before the comparison, so 4.0 / 9.0 matches the
    // rows of 5000 fours.
    QCOMPARE(double(TextToFloat(text)), value);
}

void TstConversions::fileNameNoExt_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("name");
    QTest::newRow("windows") << "C:\\data\\arch.dbf"
                             << "arch";
    // A drive prefix without a separator is stripped as well.
    QTest::newRow("drive only") << "C:arch.db"
                                << "arch";
    QTest::newRow("posix") << "/tmp/out/table.xlsx"
                           << "table";
    QTest::newRow("no extension") << "C:\\data\\arch"
                                  << "arch";
    // Only the last extension is removed.
    QTest::newRow("two points") << "a.b.c"
                                << "a.b";
}

void TstConversions::fileNameNoExt()
{
    QFETCH(QString, path);
    QFETCH(QString, name);
    QCOMPARE(FileNameNoExt(path), name);
}

void TstConversions::cp1251RoundTrip()
{
    QByteArray all;
    for (int b = 1; b < 256; ++b)
        if (b != 0x98) // the one unassigned code
            all.append(static_cast<char>(b));
    // Decoding to Unicode and encoding back must restore every byte, so the mapping is one to one
    // over these 254 codes.
    QCOMPARE(toCp1251(fromCp1251(all)), all);
}

QTEST_GUILESS_MAIN(TstConversions)
#include "tst_conversions.moc"
