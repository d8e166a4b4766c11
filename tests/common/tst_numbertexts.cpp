// SPDX-License-Identifier: GPL-3.0-or-later
#include "numbertexts.h"

#include <QTest>

using namespace ostrev;

// Table-driven checks of the number-to-text formats and of the rounding functions behind them.
class TstNumberTexts : public QObject
{
    Q_OBJECT
  private Q_SLOTS:
    void generalText_data();
    void generalText();
    void round3_data();
    void round3();
    void round3TiesOnTheDecimalText();
    void gridText_data();
    void gridText();
    void roundHalfEven_data();
    void roundHalfEven();
};

void TstNumberTexts::generalText_data()
{
    QTest::addColumn<double>("value");
    QTest::addColumn<QString>("text");
    QTest::newRow("whole") << 100.0 << "100";
    QTest::newRow("zero") << 0.0 << "0";
    QTest::newRow("negative zero") << -0.0 << "0";
    QTest::newRow("fraction") << 57.735 << "57.735";
    // 250 / (10 / 3.0) lands a little off 75 in binary. Rounding to the 15 significant digits kept
    // by the row below removes that noise.
    QTest::newRow("binary noise beyond 15 digits") << 250 / (10 / 3.0) << "75";
    QTest::newRow("0.1 + 0.2") << 0.1 + 0.2 << "0.3";
    QTest::newRow("15 digits kept") << 123456.789012345 << "123456.789012345";
    QTest::newRow("negative") << -0.8 << "-0.8";
    QTest::newRow("0.00001 still fixed") << 0.00001 << "0.00001";
    // Below 0.00001 the text switches to exponent form with a capital E, as in 1.5E-6.
    QTest::newRow("below 0.00001") << 0.0000015 << "1.5E-6";
    // 15 integer digits stay in fixed form, while 16 switch to exponent form.
    QTest::newRow("15 integer digits") << 999999999999999.0 << "999999999999999";
    QTest::newRow("16 integer digits") << 1e16 << "1E16";
}

void TstNumberTexts::generalText()
{
    QFETCH(double, value);
    QFETCH(QString, text);
    QCOMPARE(GeneralText(value), text);
}

void TstNumberTexts::round3_data()
{
    QTest::addColumn<QString>("value"); // read exactly as the stand's text
    QTest::addColumn<QString>("rounded");
    QTest::newRow("plain") << "0.8164966"
                           << "0.816";
    QTest::newRow("tie to even down") << "0.0125"
                                      << "0.012";
    QTest::newRow("tie to even up") << "0.0135"
                                    << "0.014";
    QTest::newRow("negative tie") << "-0.0125"
                                  << "-0.012";
    // These two are ties in decimal even where the nearest binary value lies slightly to one side.
    // Both go to the even third decimal: 0.1265 goes down to 0.126 and 0.2535 goes up to 0.254.
    QTest::newRow("tie the binary value misses") << "0.1265"
                                                 << "0.126";
    QTest::newRow("tie the binary value misses upwards") << "0.2535"
                                                         << "0.254";
    QTest::newRow("tie to zero") << "0.0005"
                                 << "0";
    QTest::newRow("tie above zero") << "0.0015"
                                    << "0.002";
    // Rounding 9.9995 carries through all three decimals into the units, giving 10.
    QTest::newRow("carry through nines") << "9.9995"
                                         << "10";
    QTest::newRow("above a tie") << "2.00050001"
                                 << "2.001";
    QTest::newRow("negative to zero has no sign") << "-0.0004"
                                                  << "0";
    // -201 is already whole and passes through unchanged.
    QTest::newRow("no value marker") << "-201"
                                     << "-201";
}

void TstNumberTexts::round3()
{
    QFETCH(QString, value);
    QFETCH(QString, rounded);
    // strtold reads the text straight into a long double, so the input is the nearest long double
    // to the decimal text.
    const long double got = Round3(std::strtold(value.toLatin1().constData(), nullptr));
    QCOMPARE(got, std::strtold(rounded.toLatin1().constData(), nullptr));
    // A small negative value that rounds to zero must give +0, not -0.
    QVERIFY(!std::signbit(got) || got != 0);
}

// A mean of 0.012 and 0.013 is a tie as the operator reads it, whichever
// binary neighbour of 0.0125 the arithmetic lands on.
void TstNumberTexts::round3TiesOnTheDecimalText()
{
    // The nearest long doubles on either side of 0.0125 must round alike, both to the even 0.012.
    const long double below = std::nextafter(0.0125L, 0.0L);
    const long double above = std::nextafter(0.0125L, 1.0L);
    QCOMPARE(Round3(below), Round3(above));
    QCOMPARE(Round3(above), 0.012L);
    // The means 0.0125 and 0.0135, computed in long double, round to 0.012 and 0.014, the even
    // third decimal in each case.
    QCOMPARE(Round3((0.012L + 0.013L) / 2), 0.012L);
    QCOMPARE(Round3((0.013L + 0.014L) / 2), 0.014L);
}

void TstNumberTexts::gridText_data()
{
    QTest::addColumn<double>("value");
    QTest::addColumn<QString>("text");
    // The grid always shows three decimals padded with zeros, shows -0.0001 as 0.000 without a
    // sign, and rounds ties to even.
    QTest::newRow("three decimals") << 0.8164965809 << "0.816";
    QTest::newRow("padded") << -0.5 << "-0.500";
    QTest::newRow("zero") << 0.0 << "0.000";
    QTest::newRow("small negative shows no sign") << -0.0001 << "0.000";
    QTest::newRow("tie to even") << 1.0025 << "1.002";
    // At most seven significant digits are kept: 12345.6789 keeps 12345.68 and pads to 12345.680,
    // and 1234567.25 keeps 1234567 and shows .000. More than seven integer digits switch to the
    // form 1.234568E8.
    QTest::newRow("7 significant digits") << 12345.6789 << "12345.680";
    QTest::newRow("7 integer digits") << 1234567.25 << "1234567.000";
    QTest::newRow("more than 7 integer digits") << 123456789.0 << "1.234568E8";
}

void TstNumberTexts::gridText()
{
    QFETCH(double, value);
    QFETCH(QString, text);
    QCOMPARE(GridText(value), text);
}

void TstNumberTexts::roundHalfEven_data()
{
    QTest::addColumn<double>("value");
    QTest::addColumn<double>("rounded");
    // Halves go to the even neighbour in both signs: 57.5 gives 58, 56.5 gives 56, -2.5 gives -2
    // and -3.5 gives -4. Other values round to the nearest whole number.
    QTest::newRow("57.5") << 57.5 << 58.0;
    QTest::newRow("56.5") << 56.5 << 56.0;
    QTest::newRow("-2.5") << -2.5 << -2.0;
    QTest::newRow("-3.5") << -3.5 << -4.0;
    QTest::newRow("2.4") << 2.4 << 2.0;
    QTest::newRow("2.6") << 2.6 << 3.0;
}

void TstNumberTexts::roundHalfEven()
{
    QFETCH(double, value);
    QFETCH(double, rounded);
    // The result is cast to double before the comparison, since RoundHalfEven may return a wider
    // type.
    QCOMPARE(static_cast<double>(RoundHalfEven(value)), rounded);
}

QTEST_GUILESS_MAIN(TstNumberTexts)
#include "tst_numbertexts.moc"
