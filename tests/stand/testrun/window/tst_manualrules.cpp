// SPDX-License-Identifier: GPL-3.0-or-later
// The rules behind the test run window: the manual panel's couplings, the
// current warnings, the chart's line choice and its stored form, and the
// colours of the points grid and the result lists.

#include "chartchoice.h"
#include "gridmodels.h"
#include "manualrules.h"
#include "memtable.h"
#include "settingsstore.h"

#include <QAbstractItemModelTester>
#include <QColor>
#include <QTemporaryDir>
#include <QTest>

using namespace ostrev;

// Registers std::optional<double> with the meta-type system so QTest data columns and QFETCH can
// carry it. The rows use a disengaged optional where the operator left an edit empty or typed text
// that is not a number.
Q_DECLARE_METATYPE(std::optional<double>)

namespace
{
// Red in the TColor form that CurrentWarningColour returns. The rows cast it to quint32 so it
// compares with that result exactly like kColorWhite and kColorPink.
constexpr TColor kRed = 0x0000FF;
// A disengaged optional. It stands for an edit with nothing usable in it, and for a result that
// changes nothing.
const std::optional<double> kEmpty;
} // namespace

class TstManualRules : public QObject
{
    Q_OBJECT
  private Q_SLOTS:
    void powerFactorGivesAngle_data();
    void powerFactorGivesAngle();
    void angleGivesPowerFactor_data();
    void angleGivesPowerFactor();
    void currentWarning_data();
    void currentWarning();
    void leavingAnEdit_data();
    void leavingAnEdit();
    void typedNumbers_data();
    void typedNumbers();
    void displayTexts_data();
    void displayTexts();
    void chartSelection_data();
    void chartSelection();
    void chartChoiceIsStored();
    void pointsGridCurrentColour_data();
    void pointsGridCurrentColour();
    void pointsGridShowsTheBuffer();
    void resultColour_data();
    void resultColour();
    void resultListFollowsItsTable();
};

// Worked through the rows: acos(0.5) is 60°, so 0.5 with "*" turns to L at 60. With C the angle
// mirrors to 360 - 60 = 300. A negative factor lies on the far side of 180: -0.5 gives 240 with L
// and 120 with C. A factor of ±1 forces "*" at 0 or 180. A factor of 0 keeps L at 90 or C at 270.
// A factor of 0.8 gives 36.87°, which must round to 37. Empty input, or anything outside [-1, 1],
// gives no result.
void TstManualRules::powerFactorGivesAngle_data()
{
    QTest::addColumn<std::optional<double>>("km");
    QTest::addColumn<int>("lc");
    QTest::addColumn<bool>("changes");
    QTest::addColumn<int>("newLc");
    QTest::addColumn<int>("angle");
    QTest::newRow("0.5 with * turns L") << std::optional(0.5) << 0 << true << 1 << 60;
    QTest::newRow("0.5 C") << std::optional(0.5) << 2 << true << 2 << 300;
    QTest::newRow("-0.5 L") << std::optional(-0.5) << 1 << true << 1 << 240;
    QTest::newRow("-0.5 C") << std::optional(-0.5) << 2 << true << 2 << 120;
    QTest::newRow("-0.5 with * turns L") << std::optional(-0.5) << 0 << true << 1 << 240;
    QTest::newRow("1 takes *") << std::optional(1.0) << 1 << true << 0 << 0;
    QTest::newRow("-1 takes *") << std::optional(-1.0) << 2 << true << 0 << 180;
    QTest::newRow("0 L") << std::optional(0.0) << 1 << true << 1 << 90;
    QTest::newRow("0 C") << std::optional(0.0) << 2 << true << 2 << 270;
    QTest::newRow("0.8 L rounds") << std::optional(0.8) << 1 << true << 1 << 37;
    QTest::newRow("empty") << kEmpty << 1 << false << 0 << 0;
    QTest::newRow("beyond 1") << std::optional(1.5) << 1 << false << 0 << 0;
    QTest::newRow("beyond -1") << std::optional(-1.01) << 1 << false << 0 << 0;
}

void TstManualRules::powerFactorGivesAngle()
{
    QFETCH(std::optional<double>, km);
    QFETCH(int, lc);
    QFETCH(bool, changes);
    // An empty result means the edit must leave both PLC and PAngle as they were. Only then are
    // the newLc and angle columns skipped.
    const auto r = AngleOfPowerFactor(km, lc);
    QCOMPARE(r.has_value(), changes);
    if (!changes)
        return;
    QTEST(r->lc, "newLc");
    QTEST(r->angle, "angle");
}

// The factor is the cosine of the angle. The character follows the quarter the rows put the angle
// in: 0 and 180 give "*", up to 90 gives L, above 90 to below 180 gives C, above 180 to below 270
// gives L, and 270 to 359 gives C. For example, 91° gives -0.01745 with C, and 269° gives the same
// factor with L. 360 and negative angles give nothing.
void TstManualRules::angleGivesPowerFactor_data()
{
    QTest::addColumn<std::optional<double>>("angle");
    QTest::addColumn<bool>("changes");
    QTest::addColumn<double>("km");
    QTest::addColumn<int>("lc");
    QTest::newRow("0") << std::optional(0.0) << true << 1.0 << 0;
    QTest::newRow("60") << std::optional(60.0) << true << 0.5 << 1;
    QTest::newRow("90 still L, factor exactly 0") << std::optional(90.0) << true << 0.0 << 1;
    QTest::newRow("91") << std::optional(91.0) << true << -0.0174524064 << 2;
    QTest::newRow("120") << std::optional(120.0) << true << -0.5 << 2;
    QTest::newRow("180") << std::optional(180.0) << true << -1.0 << 0;
    QTest::newRow("240") << std::optional(240.0) << true << -0.5 << 1;
    QTest::newRow("269") << std::optional(269.0) << true << -0.0174524064 << 1;
    QTest::newRow("270 already C") << std::optional(270.0) << true << 0.0 << 2;
    QTest::newRow("300") << std::optional(300.0) << true << 0.5 << 2;
    QTest::newRow("359") << std::optional(359.0) << true << 0.9998476952 << 2;
    QTest::newRow("360 nothing") << std::optional(360.0) << false << 0.0 << 0;
    QTest::newRow("below 0 nothing") << std::optional(-10.0) << false << 0.0 << 0;
    QTest::newRow("empty") << kEmpty << false << 0.0 << 0;
}

void TstManualRules::angleGivesPowerFactor()
{
    QFETCH(std::optional<double>, angle);
    QFETCH(bool, changes);
    const auto r = PowerFactorOfAngle(angle);
    QCOMPARE(r.has_value(), changes);
    if (!changes)
        return;
    QTEST(r->km, "km");
    QTEST(r->lc, "lc");
    // In doubles, cos 90° is about 6.1e-17 rather than 0. This check lets a zero factor through
    // only as positive zero.
    QVERIFY(!std::signbit(r->km) || r->km != 0); // no "-0.00" on the edit
}

// The row names read the product of nominal current and percentage as amperes: 5 A at 250 % is
// 12.5 A. By these rows, red wins above 10 A whatever imax is (12.5 A against imax 100). Pink
// marks a current above imax that is not red, and white a current at or below both limits. Exactly
// 10 A with imax 10 stays white. With imax 0, any current above 0 is pink, while 0 A stays white.
void TstManualRules::currentWarning_data()
{
    QTest::addColumn<double>("nominal");
    QTest::addColumn<double>("percent");
    QTest::addColumn<double>("imax");
    QTest::addColumn<quint32>("colour");
    QTest::newRow("12.5 A red") << 5.0 << 250.0 << 100.0 << quint32(kRed);
    QTest::newRow("7.5 A below imax 10") << 5.0 << 150.0 << 10.0 << quint32(kColorWhite);
    QTest::newRow("11 A red over pink") << 5.0 << 220.0 << 10.0 << quint32(kRed);
    QTest::newRow("exactly 10 A, imax 10") << 5.0 << 200.0 << 10.0 << quint32(kColorWhite);
    QTest::newRow("exactly 10 A, imax 5") << 5.0 << 200.0 << 5.0 << quint32(kColorPink);
    QTest::newRow("7.5 A above imax 5") << 5.0 << 150.0 << 5.0 << quint32(kColorPink);
    QTest::newRow("imax 0, any current") << 1.0 << 1.0 << 0.0 << quint32(kColorPink);
    QTest::newRow("no current") << 0.0 << 100.0 << 0.0 << quint32(kColorWhite);
}

void TstManualRules::currentWarning()
{
    QFETCH(double, nominal);
    QFETCH(double, percent);
    QFETCH(double, imax);
    QTEST(CurrentWarningColour(ManualAmperes(nominal, percent), imax), "colour");
}

// An empty edit counts as 0 and is then clamped into [min, max], so an empty frequency edit with
// minimum 47.5 settles at 47.5. Typed values are clamped the same way: 300 in [0, 240] settles at
// 240. The two time rows cut 1500 to 1000 and 1900 to 1800. So they expect MeasuringTimeMaximum to
// be 1000 for output 1 and 1800 for output 0.
void TstManualRules::leavingAnEdit_data()
{
    QTest::addColumn<std::optional<double>>("typed");
    QTest::addColumn<double>("min");
    QTest::addColumn<double>("max");
    QTest::addColumn<double>("kept");
    QTest::newRow("empty is 0") << kEmpty << -1.0 << 1.0 << 0.0;
    QTest::newRow("empty frequency goes to its minimum") << kEmpty << 47.5 << 63.0 << 47.5;
    QTest::newRow("above the maximum") << std::optional(300.0) << 0.0 << 240.0 << 240.0;
    QTest::newRow("below the minimum") << std::optional(-2.0) << -1.0 << 1.0 << -1.0;
    QTest::newRow("within") << std::optional(0.5) << -1.0 << 1.0 << 0.5;
    QTest::newRow("telemetry time limit")
        << std::optional(1500.0) << 1.0 << double(MeasuringTimeMaximum(1)) << 1000.0;
    QTest::newRow("low-frequency time limit")
        << std::optional(1900.0) << 1.0 << double(MeasuringTimeMaximum(0)) << 1800.0;
}

void TstManualRules::leavingAnEdit()
{
    QFETCH(std::optional<double>, typed);
    QFETCH(double, min);
    QFETCH(double, max);
    QTEST(SettledValue(typed, min, max), "kept");
}

// A number may start or end with a bare point. A sign or a point on its own, empty text and
// trailing letters give no value. So a half-typed entry never reaches the couplings as a number.
void TstManualRules::typedNumbers_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<std::optional<double>>("value");
    QTest::newRow("number") << "0.5" << std::optional(0.5);
    QTest::newRow("negative") << "-0.5" << std::optional(-0.5);
    QTest::newRow("trailing point") << "5." << std::optional(5.0);
    QTest::newRow("leading point") << ".5" << std::optional(0.5);
    QTest::newRow("sign alone") << "-" << kEmpty;
    QTest::newRow("point alone") << "." << kEmpty;
    QTest::newRow("empty") << "" << kEmpty;
    QTest::newRow("letters") << "1a" << kEmpty;
}

void TstManualRules::typedNumbers()
{
    QFETCH(QString, text);
    QTEST(TypedNumber(text), "value");
}

// places gives the decimals shown; -1 asks for a trimmed form with no trailing zeros and no
// exponent, as the energy rows show. Rounding happens before the sign is decided: -0.001 at two
// places shows "0.00", not "-0.00". 6.123e-17 is what cos 90° gives in doubles.
void TstManualRules::displayTexts_data()
{
    QTest::addColumn<double>("value");
    QTest::addColumn<int>("places");
    QTest::addColumn<QString>("text");
    QTest::newRow("voltage") << 55.0 << 1 << "55.0";
    QTest::newRow("current") << 1.0 << 3 << "1.000";
    QTest::newRow("power factor of 90 degrees") << 6.123e-17 << 2 << "0.00";
    QTest::newRow("tiny negative shows no sign") << -0.001 << 2 << "0.00";
    QTest::newRow("angle") << 60.0 << 0 << "60";
    QTest::newRow("energy trims zeros") << 0.1 << -1 << "0.1";
    QTest::newRow("energy seven places") << 0.00001 << -1 << "0.00001";
    QTest::newRow("energy whole") << 100000.0 << -1 << "100000";
}

void TstManualRules::displayTexts()
{
    QFETCH(double, value);
    QFETCH(int, places);
    QTEST(NumberDisplayText(value, places), "text");
}

// Series numbers follow 3 × seat + data + 1, with seat counted from 0 and data 0 for result, 1 for
// mean and 2 for deviation. The mean of seat 2 is 3×1+1+1 = 5, and the deviations of seats 1 and 3
// are 3 and 9. Series 10 and 11 are the limit lines. They follow dopusk alone, even with no seat
// ticked.
void TstManualRules::chartSelection_data()
{
    QTest::addColumn<QList<bool>>("channels");
    QTest::addColumn<int>("data");
    QTest::addColumn<bool>("dopusk");
    QTest::addColumn<QList<int>>("visible");
    QTest::newRow("mean of seat 2 only")
        << QList<bool>{false, true, false} << 1 << false << QList<int>{5};
    QTest::newRow("mean of seat 2 with limits")
        << QList<bool>{false, true, false} << 1 << true << QList<int>{5, 10, 11};
    QTest::newRow("results of all seats")
        << QList<bool>{true, true, true} << 0 << false << QList<int>{1, 4, 7};
    QTest::newRow("deviation of seats 1 and 3")
        << QList<bool>{true, false, true} << 2 << false << QList<int>{3, 9};
    QTest::newRow("no seat, limits only")
        << QList<bool>{false, false, false} << 0 << true << QList<int>{10, 11};
}

void TstManualRules::chartSelection()
{
    QFETCH(QList<bool>, channels);
    QFETCH(int, data);
    QFETCH(bool, dopusk);
    QFETCH(QList<int>, visible);
    ChartChoice c;
    c.channels = {channels[0], channels[1], channels[2]};
    c.data = data;
    c.dopusk = dopusk;
    const auto active = ActiveSeries(c);
    QList<int> shown;
    // Series are examined from 1 up to kChartSeries inclusive, so index 0 of the result is never
    // read here.
    for (int i = 1; i <= kChartSeries; ++i)
        if (active[i])
            shown << i;
    QCOMPARE(shown, visible);
}

// A registry file that does not exist yet must give the defaults: no seat, data 0 and no limit
// lines.
void TstManualRules::chartChoiceIsStored()
{
    QTemporaryDir dir;
    const QString file = dir.filePath("registry.ini");
    {
        SettingsStore registry(file);
        const ChartChoice first = ReadChartChoice(registry);
        QCOMPARE(first.channels, (std::array<bool, 3>{false, false, false}));
        QCOMPARE(first.data, 0);
        QCOMPARE(first.dopusk, false);
        ChartChoice c;
        c.channels = {true, false, true};
        c.data = 2;
        c.dopusk = true;
        WriteChartChoice(registry, c);
    }
    SettingsStore registry(file);
    // A ticked seat is stored as the text "1", and the data index as its decimal text.
    QCOMPARE(registry.readString(keys::kConfGraf, "ch1"), QString("1"));
    QCOMPARE(registry.readString(keys::kConfGraf, "Data"), QString("2"));
    const ChartChoice back = ReadChartChoice(registry);
    QCOMPARE(back.channels, (std::array<bool, 3>{true, false, true}));
    QCOMPARE(back.data, 2);
    QCOMPARE(back.dopusk, true);
    // A data index the radio group does not have gives the default.
    registry.writeString(keys::kConfGraf, "Data", "7");
    QCOMPARE(ReadChartChoice(registry).data, 0);
}

namespace
{
// The point buffer as an in-memory table. The model below must follow appends, setValue and clear
// on it. The table has 19 fields while the grid shows 16 columns. PI is read for the colour of the
// "%I" column.
MemTable pointBuffer()
{
    return MemTable("ADOTestBuf", {{"PNumPoint", QMetaType::Int},
                                   {"PPersentU", QMetaType::Int},
                                   {"PPersentI", QMetaType::Double},
                                   {"PPhaseUA", QMetaType::Bool},
                                   {"PPhaseUB", QMetaType::Bool},
                                   {"PPhaseUC", QMetaType::Bool},
                                   {"PPhaseIA", QMetaType::Bool},
                                   {"PPhaseIB", QMetaType::Bool},
                                   {"PPhaseIC", QMetaType::Bool},
                                   {"PKM", QMetaType::Double},
                                   {"PLC", QMetaType::Int},
                                   {"PFrequency", QMetaType::Int},
                                   {"PTimeS", QMetaType::Int},
                                   {"PMeasureMax", QMetaType::Double},
                                   {"PMeasureMin", QMetaType::Double},
                                   {"PCountMeasure", QMetaType::Int},
                                   {"PU", QMetaType::Double},
                                   {"PI", QMetaType::Double},
                                   {"PAngle", QMetaType::Double}});
}

// A result list keyed by "ID", with the point index, Result, Middle, SKO, max and min. The rows
// appended below leave ID unset.
MemTable resultList()
{
    return MemTable("RXchan1",
                    {{"ID", QMetaType::Int},
                     {"Index", QMetaType::Int},
                     {"Result", QMetaType::Double},
                     {"Middle", QMetaType::Double},
                     {"SKO", QMetaType::Double},
                     {"max", QMetaType::Double},
                     {"min", QMetaType::Double}},
                    "ID");
}
} // namespace

// The same current thresholds as CurrentWarningColour, given as QColor: red above 10 A, pink (255,
// 215, 215) above imax, white otherwise. 10 A with imax 10 is white because neither limit is
// exceeded.
void TstManualRules::pointsGridCurrentColour_data()
{
    QTest::addColumn<double>("amperes");
    QTest::addColumn<double>("imax");
    QTest::addColumn<QColor>("colour");
    QTest::newRow("12 A on imax 10: red") << 12.0 << 10.0 << QColor(Qt::red);
    QTest::newRow("9 A on imax 5: pink") << 9.0 << 5.0 << QColor(255, 215, 215);
    QTest::newRow("imax 0: pink") << 0.05 << 0.0 << QColor(255, 215, 215);
    QTest::newRow("within") << 5.0 << 10.0 << QColor(Qt::white);
    QTest::newRow("10 A on imax 10") << 10.0 << 10.0 << QColor(Qt::white);
}

void TstManualRules::pointsGridCurrentColour()
{
    QFETCH(double, amperes);
    QFETCH(double, imax);
    QFETCH(QColor, colour);
    MemTable buf = pointBuffer();
    // Every row has PPersentI at 100 and only PI varies. So the colour must come from PI against
    // imax, not from the percentage shown in the cell.
    buf.append({{"PNumPoint", 1}, {"PPersentI", 100.0}, {"PI", amperes}});
    // imax is passed as a callback rather than a value.
    PointsGridModel model(buf, [imax] { return imax; });
    const int c = model.columnOf("PPersentI");
    QCOMPARE(model.index(0, c).data(Qt::BackgroundRole).value<QColor>(), colour);
    // kOwnColourRole must be true exactly when the background is not white.
    QCOMPARE(model.index(0, c).data(kOwnColourRole).toBool(), colour != QColor(Qt::white));
    // Only the "%I" column is coloured.
    QVERIFY(!model.index(0, model.columnOf("PPersentU")).data(Qt::BackgroundRole).isValid());
}

void TstManualRules::pointsGridShowsTheBuffer()
{
    MemTable buf = pointBuffer();
    PointsGridModel model(buf, [] { return 10.0; });
    // The tester checks the model's consistency on every signal caused by the appends, setValue
    // and clear below.
    QAbstractItemModelTester tester(&model);
    QCOMPARE(model.columnCount(), 16);
    QCOMPARE(model.headerData(0, Qt::Horizontal).toString(), QString::fromUtf16(u"№"));
    QCOMPARE(model.headerData(11, Qt::Horizontal).toString(), QString::fromUtf16(u"Частота, Гц"));
    QCOMPARE(model.headerData(15, Qt::Horizontal).toString(), QString::fromUtf16(u"Кол. Изм."));
    buf.append({{"PNumPoint", 1},
                {"PKM", 0.5},
                {"PLC", 1},
                {"PPhaseUA", true},
                {"PPhaseUB", false},
                {"PMeasureMax", 1.5}});
    buf.append({{"PNumPoint", 2}, {"PKM", 1.0}, {"PLC", 0}});
    QCOMPARE(model.rowCount(), 2);
    // PLC 1 shows "L" and PLC 0 shows "*". Doubles show in their shortest form ("0.5", "1.5").
    // Booleans appear through CheckStateRole, and column 3 is centred.
    QCOMPARE(model.index(0, model.columnOf("PLC")).data().toString(), QString("L"));
    QCOMPARE(model.index(1, model.columnOf("PLC")).data().toString(), QString("*"));
    QCOMPARE(model.index(0, model.columnOf("PKM")).data().toString(), QString("0.5"));
    QCOMPARE(model.index(0, model.columnOf("PMeasureMax")).data().toString(), QString("1.5"));
    QCOMPARE(model.index(0, model.columnOf("PPhaseUA")).data(Qt::CheckStateRole).toInt(),
             int(Qt::Checked));
    QCOMPARE(model.index(0, model.columnOf("PPhaseUB")).data(Qt::CheckStateRole).toInt(),
             int(Qt::Unchecked));
    QCOMPARE(model.index(0, 3).data(Qt::TextAlignmentRole).toInt(), int(Qt::AlignCenter));
    // A value changed in place in the table must reach the model's cell. Row 1 reads "0.8" after
    // it.
    buf.setValue(1, "PKM", 0.8);
    QCOMPARE(model.index(1, model.columnOf("PKM")).data().toString(), QString("0.8"));
    buf.clear();
    QCOMPARE(model.rowCount(), 0);
}

// States 2 and 3 give a colour; states 0 and 1 give none. Both bounds are inclusive: 1.0 against
// max 1 and -1.0 against min -1 are white, 1.001 is pink. A row with no limits at all is white.
void TstManualRules::resultColour_data()
{
    QTest::addColumn<int>("state");
    QTest::addColumn<double>("result");
    QTest::addColumn<bool>("limits");
    QTest::addColumn<bool>("coloured");
    QTest::addColumn<quint32>("colour");
    QTest::newRow("equal to max is within") << 2 << 1.0 << true << true << quint32(kColorWhite);
    QTest::newRow("equal to min is within") << 2 << -1.0 << true << true << quint32(kColorWhite);
    QTest::newRow("above max") << 2 << 1.001 << true << true << quint32(kColorPink);
    QTest::newRow("below min, telemetry input") << 3 << -1.5 << true << true << quint32(kColorPink);
    QTest::newRow("power measurement: not coloured") << 1 << 5.0 << true << false << quint32(0);
    QTest::newRow("stopped: not coloured") << 0 << 5.0 << true << false << quint32(0);
    QTest::newRow("row without limits") << 3 << 5.0 << false << true << quint32(kColorWhite);
}

void TstManualRules::resultColour()
{
    QFETCH(int, state);
    QFETCH(double, result);
    QFETCH(bool, limits);
    QFETCH(bool, coloured);
    // With limits the row has max 1 and min -1; without them both are nullopt.
    const auto c =
        ResultListModel::ResultColour(state, result, limits ? std::optional(1.0) : std::nullopt,
                                      limits ? std::optional(-1.0) : std::nullopt);
    QCOMPARE(c.has_value(), coloured);
    if (coloured)
        QTEST(*c, "colour");
}

void TstManualRules::resultListFollowsItsTable()
{
    MemTable list = resultList();
    int state = 2;
    // state is captured by reference, and the model reads it on each data call. So setting it to 0
    // near the end removes the colour with no signal sent.
    ResultListModel model(list, [&state] { return state; });
    QAbstractItemModelTester tester(&model);
    QCOMPARE(model.headerData(0, Qt::Horizontal).toString(), QString::fromUtf16(u"№ Точки"));
    list.append({{"Index", 1},
                 {"Result", 0.5},
                 {"Middle", 0.5},
                 {"SKO", 0.0},
                 {"max", 1.0},
                 {"min", -1.0}});
    list.append({{"Index", 2},
                 {"Result", 1.5},
                 {"Middle", 1.0},
                 {"SKO", 0.5},
                 {"max", 1.0},
                 {"min", -1.0}});
    QCOMPARE(model.rowCount(), 2);
    // Row 1 shows Index "2", Result "1.5" and Middle 1.0 as "1", so whole doubles drop their
    // decimals.
    QCOMPARE(model.index(1, 0).data().toString(), QString("2"));
    QCOMPARE(model.index(1, 1).data().toString(), QString("1.5"));
    QCOMPARE(model.index(1, 2).data().toString(), QString("1"));
    const QColor pink(255, 215, 215);
    // 1.5 is above max 1, so it is pink while state is 2. Row 0's 0.5 lies within the bounds and
    // is white.
    QCOMPARE(model.index(1, 1).data(Qt::BackgroundRole).value<QColor>(), pink);
    QCOMPARE(model.index(0, 1).data(Qt::BackgroundRole).value<QColor>(), QColor(Qt::white));
    QVERIFY(!model.index(1, 2).data(Qt::BackgroundRole).isValid()); // only "Результат"
    state = 0; // measuring stopped: the verdict colour goes
    QVERIFY(!model.index(1, 1).data(Qt::BackgroundRole).isValid());
    list.clear();
    QCOMPARE(model.rowCount(), 0);
}

QTEST_GUILESS_MAIN(TstManualRules)
#include "tst_manualrules.moc"
