// SPDX-License-Identifier: GPL-3.0-or-later
#include "pointcodes.h"

#include <QTest>

using namespace ostrev;

// Tests phaseByte, which packs six on/off flags into one byte, and phaseAngle, which maps a power
// factor and its code to degrees.
class TstPointCodes : public QObject
{
    Q_OBJECT
  private Q_SLOTS:
    void phaseByte_data();
    void phaseByte();
    void angle_data();
    void angle();
};

void TstPointCodes::phaseByte_data()
{
    // The flags are passed in this fixed order, and each row's expected byte depends on that
    // order.
    QTest::addColumn<QList<bool>>("on"); // UA UB UC IA IB IC
    QTest::addColumn<int>("expected");
    QTest::newRow("all on") << QList<bool>{1, 1, 1, 1, 1, 1} << 0x80;
    QTest::newRow("all off") << QList<bool>{0, 0, 0, 0, 0, 0} << 0xBF;
    QTest::newRow("phase A only") << QList<bool>{1, 0, 0, 1, 0, 0} << 0xB6;
    QTest::newRow("currents only") << QList<bool>{0, 0, 0, 1, 1, 1} << 0x87;
    QTest::newRow("voltage C") << QList<bool>{0, 0, 1, 0, 0, 0} << 0xBB;
}

void TstPointCodes::phaseByte()
{
    QFETCH(QList<bool>, on);
    QFETCH(int, expected);
    // The list is unpacked in column order into the six-element initializer that phaseByte takes.
    QCOMPARE(ostrev::phaseByte({on[0], on[1], on[2], on[3], on[4], on[5]}), expected);
}

// Codes used in the rows are 0 for none, 1 for L and 2 for C. 0.5 L gives 60 and 0.5 C its mirror
// 300, while -0.5 lies 180 degrees away from each (240 and 120).
void TstPointCodes::angle_data()
{
    QTest::addColumn<double>("km");
    QTest::addColumn<int>("lc");
    QTest::addColumn<double>("degrees");
    QTest::newRow("1") << 1.0 << 0 << 0.0;
    QTest::newRow("-1") << -1.0 << 0 << 180.0;
    QTest::newRow("0.5 L") << 0.5 << 1 << 60.0;
    QTest::newRow("0.5 C") << 0.5 << 2 << 300.0;
    QTest::newRow("-0.5 C") << -0.5 << 2 << 120.0;
    QTest::newRow("-0.5 L") << -0.5 << 1 << 240.0;
    QTest::newRow("0 L") << 0.0 << 1 << 90.0;
    QTest::newRow("0 C") << 0.0 << 2 << 270.0;
    // Outside the defined cases: the nearest end, and no code taken as L.
    QTest::newRow("above 1") << 1.5 << 1 << 0.0;
    QTest::newRow("below -1") << -3.0 << 2 << 180.0;
    QTest::newRow("0.5 no code") << 0.5 << 0 << 60.0;
    QTest::newRow("-0.5 no code") << -0.5 << 0 << 240.0;
}

void TstPointCodes::angle()
{
    QFETCH(double, km);
    QFETCH(int, lc);
    QFETCH(double, degrees);
    const double got = phaseAngle(km, lc);
    // The comparison allows a tolerance of 1e-9, and on failure prints the value obtained to 17
    // significant digits.
    QVERIFY2(qAbs(got - degrees) < 1e-9, qPrintable(QString::number(got, 'g', 17)));
}

QTEST_GUILESS_MAIN(TstPointCodes)
#include "tst_pointcodes.moc"
