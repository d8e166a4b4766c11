// SPDX-License-Identifier: GPL-3.0-or-later
#include "conversions.h"
#include "pointsequences.h"

#include <QTest>

using namespace ostrev;

// Registering both records as metatypes lets sequence_data carry them as QTest columns; without
// this, addColumn<TPointSettings> and QFETCH of them would not compile.
Q_DECLARE_METATYPE(ostrev::TPointSettings)
Q_DECLARE_METATYPE(ostrev::TLastSent)

namespace
{

// Transactions written "command|answer"; a command "#A0" is the phase byte
// 0xA0 as its one-character command.
std::vector<TTrans> parse(const QStringList &lines)
{
    std::vector<TTrans> out;
    for (const QString &line : lines) {
        // The split is at the last bar, so everything before it is the command. A line with no bar
        // gives -1 here, and left(-1) and mid(0) then both return the whole line.
        const qsizetype bar = line.lastIndexOf(u'|');
        QString command = line.left(bar);
        // Only three-character commands starting with '#' are read as hex phase bytes, so "#A0"
        // becomes PhaseCommand(0xA0). The ok flag of toUInt is not checked, so a bad hex pair
        // becomes byte 0.
        if (command.size() == 3 && command.startsWith(u'#'))
            command = PhaseCommand(static_cast<quint8>(command.mid(1).toUInt(nullptr, 16)));
        out.push_back(TTrans{command, line.mid(bar + 1)});
    }
    return out;
}

// Reverses parse's notation for failure messages, so the got and want lists print in the same form
// as the data rows.
QString show(const std::vector<TTrans> &list)
{
    QStringList parts;
    for (const TTrans &t : list) {
        const QByteArray wire = EncodeCommand(t.Command);
        // A command that encodes to a single byte of 0x80 or more is printed back as "#" plus two
        // upper-case hex digits. For example, byte 0xA9 prints as "#A9".
        const QString command =
            (wire.size() == 1 && static_cast<unsigned char>(wire[0]) >= 0x80)
                ? QStringLiteral("#%1").arg(static_cast<unsigned char>(wire[0]), 2, 16).toUpper()
                : t.Command;
        parts << command + u'|' + t.Answer;
    }
    return parts.join(QStringLiteral(", "));
}

// The manual settings of the worked example: 50 Hz without mains sync, all
// phases on, 220 V 100 %, 5 A 10 %, 0.5 L, 1.6 imp/Wh, 10 s.
TPointSettings example()
{
    TPointSettings s;
    s.INom = 5;
    s.PerI = 10;
    s.KM = 0.5;
    s.LC = 1;
    s.UNom = 220;
    s.PerU = 100;
    s.Freq = 50;
    s.FreqSync = false;
    // 0x80 is the byte that phaseBytes in the settings test expects when all six phases are on.
    s.PhaseMask = 0x80;
    s.TimePower = 0;
    s.TimeS = 10;
    s.MeterConst = 1.6L;
    s.OutTelem = 0;
    s.Kalib = 0;
    s.Energy = 0.1L;
    s.Dop = 1;
    s.DopMin = -1;
    return s;
}

// The record as a start with these settings leaves it.
TLastSent sentAs(const TPointSettings &s)
{
    // The fields are copied one for one. No sync flag is copied, because the stand's sync state
    // reaches each operation as its bool argument instead.
    TLastSent l;
    l.LastPhaseByte = s.PhaseMask;
    l.LastFreq = s.Freq;
    l.LastUNom = s.UNom;
    l.LastPerU = s.PerU;
    l.LastINom = s.INom;
    l.LastPerI = s.PerI;
    l.LastKM = s.KM;
    l.LastLC = s.LC;
    l.LastTimePower = s.TimePower;
    l.LastMeterConst = s.MeterConst;
    l.LastTimeS = s.TimeS;
    l.LastFictive = s.Fictive;
    l.LastKalib = s.Kalib;
    l.LastEnergy = s.Energy;
    return l;
}

using Operation = TSequence (*)(const TPointSettings &, TLastSent &, bool);

// Maps a row's op string to the function it tests. QHash::value returns a null pointer for an
// unknown name, and callers invoke the result directly, so every op string used in the data rows
// must be a key here.
Operation operation(const QString &name)
{
    static const QHash<QString, Operation> ops = {
        {"SendFullSetup", &SendFullSetup},
        {"SendSettingChanges", &SendSettingChanges},
        {"StartPower", &StartPower},
        {"StartError", &StartError},
        {"StartCalibrator", &StartCalibrator},
        {"StartEnergy", &StartEnergy},
        {"ContinuePower", &ContinuePower},
        {"ContinueError", &ContinueError},
        {"ContinueCalibrator", &ContinueCalibrator},
        {"ContinueEnergy", &ContinueEnergy},
    };
    return ops.value(name);
}

// The full setup of the example from ">" to the power factor, with the
// frequency, current and power factor lines given.
QStringList fullSetup(const QStringList &frequency, const QString &current, const QString &percent,
                      const QString &powerFactor)
{
    // The lines appear in the order a full setup sends them: ">", the all-phases byte, the
    // frequency lines, rated voltage and percent, "@", current range and percent, "C", then the
    // power factor. The sync rows pass an empty or shortened frequency list.
    return QStringList{">|U", "#80|go"} + frequency +
           QStringList{"220=|UP", "100=|pause3000",  "@|pause", current + "|IP", percent + "|LI",
                       "C|C",     powerFactor + "|T"};
}

// The frequency lines for 50 Hz with no mains sync involved: "F" answered "F", then the value.
const QStringList kFreq50 = {"F|F", "50=|U"};

} // namespace

// Each private slot is a test function. An xxx_data slot fills rows that the slot of the same name
// reads back with QFETCH.
class TstPointSequences : public QObject
{
    Q_OBJECT
  private Q_SLOTS:
    void sequence_data();
    void sequence();
    void startRecordsWhatContinueCompares_data();
    void startRecordsWhatContinueCompares();
    void calibratorStartAfterEarlierMeasuredDisplay();
    void phaseCommandIsTheByteOnTheWire();
    void limitsAndMeasureState();
};

void TstPointSequences::sequence_data()
{
    // The columns are the operation name, its settings, the last-sent record passed in, the
    // stand's current sync state, the expected transactions in parse notation, and the expected
    // Result flag.
    QTest::addColumn<QString>("op");
    QTest::addColumn<TPointSettings>("settings");
    QTest::addColumn<TLastSent>("last");
    QTest::addColumn<bool>("freqSyncOn");
    QTest::addColumn<QStringList>("expected");
    QTest::addColumn<bool>("result");

    const TPointSettings base = example();
    const TLastSent sent = sentAs(base);
    TPointSettings s;
    TLastSent l;

    // Error start is the full setup followed by the error tail. The tail sends "=" answered go,
    // "=" to C, the meter constant 1.6, the time 10 s, and finally waits on "mode" for CE.
    QTest::newRow("worked example: manual start of error measurement")
        << "StartError" << base << TLastSent{} << false
        << QStringList{">|U",     "#80|go", "F|F",    "50=|U",  "220=|UP",  "100=|pause3000",
                       "@|pause", "5=|IP",  "10=|LI", "C|C",    "0.5=I=|T", "=|go",
                       "=|C",     "1.6=|T", "10=|go", "mode|CE"}
        << true;

    // Current range.
    s = base;
    // 250 % is above 200 %, so the rows expect the 10 A range with the percent rescaled: 5 · 250 /
    // 10 = 125.
    s.PerI = 250;
    QTest::newRow("250 % of 5 A on the 10 A range")
        << "SendFullSetup" << s << TLastSent{} << false
        << fullSetup(kFreq50, "10=", "125=", "0.5=I=") << true;
    // At exactly 200 % the 5 A range stays and the percent goes out as typed.
    s.PerI = 200;
    QTest::newRow("200 % unscaled") << "SendFullSetup" << s << TLastSent{} << false
                                    << fullSetup(kFreq50, "5=", "200=", "0.5=I=") << true;
    // 3 A at 250 % also lands on the 10 A range, and the percent becomes 3 · 250 / 10 = 75.
    s.INom = 3;
    s.PerI = 250;
    QTest::newRow("rescaled percent in 15 digits")
        << "SendFullSetup" << s << TLastSent{} << false
        << fullSetup(kFreq50, "10=", "75=", "0.5=I=") << true;
    // The range still follows the percent, but a rated current of 0 makes the rescaled percent 0 ·
    // 250 / 10 = 0.
    s.INom = 0;
    QTest::newRow("no rated current above 200 %")
        << "SendFullSetup" << s << TLastSent{} << false << fullSetup(kFreq50, "10=", "0=", "0.5=I=")
        << true;

    // Power factor of the full setup.
    const struct {
        const char *name;
        long double km;
        int lc;
        const char *text;
    } factors[] = {
        {"pf 1", 1, 0, "="},
        {"pf -1", -1, 0, "-1="},
        {"pf -0.8 no load code", -0.8L, 0, "-0.8=H="},
        {"pf 0.8 C", 0.8L, 2, "0.8=H="},
        {"pf -0.8 L", -0.8L, 1, "-0.8=I="},
    };
    for (const auto &f : factors) {
        // Each row restarts from base, so only KM and LC differ from the worked example.
        s = base;
        s.KM = f.km;
        s.LC = f.lc;
        QTest::newRow(f.name) << "SendFullSetup" << s << TLastSent{} << false
                              << fullSetup(kFreq50, "5=", "10=", f.text) << true;
    }

    // Frequency and mains synchronisation in the full setup.
    s = base;
    // Sync is wanted while the stand is not synchronised, so "G" replaces the whole "F"/frequency
    // pair.
    s.FreqSync = true;
    QTest::newRow("sync wanted, stand not synchronised")
        << "SendFullSetup" << s << TLastSent{} << false << fullSetup({"G|U"}, "5=", "10=", "0.5=I=")
        << true;
    // Here sync is both wanted and already on, so the frequency lines are left out entirely.
    QTest::newRow("sync wanted and on: no frequency")
        << "SendFullSetup" << s << TLastSent{} << true << fullSetup({}, "5=", "10=", "0.5=I=")
        << true;
    s.FreqSync = false;
    // Turning sync off sends "G" first and then the frequency. 60 Hz makes the value visible in
    // the row.
    s.Freq = 60;
    QTest::newRow("sync on, not wanted: switched off with the frequency")
        << "SendFullSetup" << s << TLastSent{} << true
        << fullSetup({"G|F", "60=|U"}, "5=", "10=", "0.5=I=") << true;

    // Start tails.
    s = base;
    // TimePower 1 turns the power tail's "=" into ";=". Fictive on and allowed adds "0|go" after
    // the mode line.
    s.TimePower = 1;
    s.Fictive = true;
    s.FictiveAllowed = true;
    QTest::newRow("power start, 10 s, fictive")
        << "StartPower" << s << TLastSent{} << false
        << fullSetup(kFreq50, "5=", "10=", "0.5=I=") + QStringList{";=|go", "mode|CP", "0|go"}
        << true;
    // With TimePower 0 the tail uses a plain "=". With fictive not allowed, no "0" line is sent
    // even though Fictive stays true.
    s.TimePower = 0;
    s.FictiveAllowed = false;
    QTest::newRow("power start, 1 s, fictive not allowed")
        << "StartPower" << s << TLastSent{} << false
        << fullSetup(kFreq50, "5=", "10=", "0.5=I=") + QStringList{"=|go", "mode|CP"} << true;
    s = base;
    // OutTelem 1 inserts "?" to C between the "=" to C and the meter constant.
    s.OutTelem = 1;
    QTest::newRow("error start on the telemetry input")
        << "StartError" << s << TLastSent{} << false
        << fullSetup(kFreq50, "5=", "10=", "0.5=I=") +
               QStringList{"=|go", "=|C", "?|C", "1.6=|T", "10=|go", "mode|CE"}
        << true;
    s = base;
    // Kalib 1 adds "?" after the CLB mode line. The next row, with Kalib 0, ends at the mode line.
    s.Kalib = 1;
    QTest::newRow("calibrator start, measured power")
        << "StartCalibrator" << s << TLastSent{} << false
        << fullSetup(kFreq50, "5=", "10=", "0.5=I=") + QStringList{"0|go", "mode|CLB", "?|go"}
        << true;
    QTest::newRow("calibrator start, computed power")
        << "StartCalibrator" << base << TLastSent{} << false
        << fullSetup(kFreq50, "5=", "10=", "0.5=I=") + QStringList{"0|go", "mode|CLB"} << true;
    QTest::newRow("energy start: amount without '='")
        << "StartEnergy" << base << TLastSent{} << false
        << fullSetup(kFreq50, "5=", "10=", "0.5=I=") +
               QStringList{"1|E", "0.1|go", "=|go", "mode|EL"}
        << true;

    // Change sequence.
    QTest::newRow("nothing changed")
        << "SendSettingChanges" << base << sent << false << QStringList{} << false;
    s = base;
    // A cleared bit means the phase is on. The first byte switches on the union of old and new
    // phases, 0xA9 & 0xB4 = 0xA0, and then the new mask 0xA9 follows.
    s.PhaseMask = 0xA9; // UB, UC, IB
    l = sent;
    l.LastPhaseByte = 0xB4; // UA, UB, IA
    QTest::newRow("phase set through the union of old and new")
        << "SendSettingChanges" << s << l << false << QStringList{"#A0|go", "#A9|go"} << true;
    s = base;
    // A frequency change sends "F" and the value. The value is answered pause5000, where the full
    // setup's frequency is answered U.
    s.Freq = 49.5L;
    QTest::newRow("frequency changed") << "SendSettingChanges" << s << sent << false
                                       << QStringList{"F|F", "49.5=|pause5000"} << true;
    // If sync is wanted but not yet on, the change sequence sends only "G" and no frequency.
    s.FreqSync = true;
    QTest::newRow("sync wanted, not yet on")
        << "SendSettingChanges" << s << sent << false << QStringList{"G|pause5000"} << true;
    QTest::newRow("sync wanted and on: nothing about frequency")
        << "SendSettingChanges" << s << sent << true << QStringList{} << false;
    s.FreqSync = false;
    // The frequency equals the recorded 50 Hz, yet switching sync off still sends it after "G".
    s.Freq = 50;
    QTest::newRow("sync on, not wanted: switched off")
        << "SendSettingChanges" << s << sent << true << QStringList{"G|F", "50=|pause5000"} << true;
    s = base;
    // A voltage change produces a five-transaction block: "@=", the rated value, the percent,
    // "PauseSpase" and "@".
    s.UNom = 57.735L;
    QTest::newRow("voltage changed, rated value in general text")
        << "SendSettingChanges" << s << sent << false
        << QStringList{"@=|U", "57.735=|UP", "100=|pause5000", "PauseSpase|PauseSpase",
                       "@|pause3000"}
        << true;
    s = base;
    // A current change re-sends the range and the rescaled percent, 125 as in the full setup row,
    // between a "C" and a closing "C".
    s.PerI = 250;
    QTest::newRow("current changed onto the 10 A range")
        << "SendSettingChanges" << s << sent << false
        << QStringList{"C|go", "=|I", "10=|IP", "125=|pause", "C|pause3000"} << true;

    // Change tails.
    s = base;
    // With only the voltage changed, ContinueError sends the same five-line voltage block as
    // SendSettingChanges and nothing for the power factor or time.
    s.PerU = 80;
    QTest::newRow("error continue, only the voltage: no power factor block")
        << "ContinueError" << s << sent << false
        << QStringList{"@=|U", "220=|UP", "80=|pause5000", "PauseSpase|PauseSpase", "@|pause3000"}
        << true;
    s = base;
    // When only the time changes, the power-factor slot carries "==" and the time slot carries
    // "20=". Unchanged entries in the tail stay a bare "=".
    s.TimeS = 20;
    QTest::newRow("error continue, measuring time")
        << "ContinueError" << s << sent << false
        << QStringList{"=|C", "==|T", "=|go", "=|C", "=|T", "20=|go"} << true;
    s = base;
    // A continue sends factor 1 as "1=", whereas the full setup sends a bare "=".
    s.KM = 1;
    s.LC = 0;
    QTest::newRow("error continue, pf 1 sends '1='")
        << "ContinueError" << s << sent << false
        << QStringList{"=|C", "1=|T", "=|go", "=|C", "=|T", "=|go"} << true;
    s = base;
    // A changed meter constant still yields the block, but with "==" and bare "=" in every slot,
    // so no value of it goes out.
    s.MeterConst = 3.2L;
    QTest::newRow("error continue, meter constant passed unchanged")
        << "ContinueError" << s << sent << false
        << QStringList{"=|C", "==|T", "=|go", "=|C", "=|T", "=|go"} << true;
    s = base;
    s.KM = -1;
    s.LC = 0;
    // The power continue block is ";" to C, the factor, and the time slot.
    QTest::newRow("power continue, pf -1")
        << "ContinuePower" << s << sent << false << QStringList{";|C", "-1=|T", "=|go"} << true;
    s = base;
    s.TimePower = 1;
    // With the factor unchanged its slot is "==", and TimePower 1 is sent as ";=" as in the power
    // start tail.
    QTest::newRow("power continue, measuring time only")
        << "ContinuePower" << s << sent << false << QStringList{";|C", "==|T", ";=|go"} << true;
    s = base;
    s.Fictive = true;
    s.FictiveAllowed = true;
    // A fictive change on its own sends just "0|go".
    QTest::newRow("power continue, fictive switched")
        << "ContinuePower" << s << sent << false << QStringList{"0|go"} << true;
    // With fictive not allowed, the differing Fictive flag sends nothing and Result is false.
    s.FictiveAllowed = false;
    QTest::newRow("power continue, fictive not allowed")
        << "ContinuePower" << s << sent << false << QStringList{} << false;
    s = base;
    s.Kalib = 1;
    // A change of display alone sends "?" answered CLB and no mode line.
    QTest::newRow("calibrator continue, displayed power only: '?' and no mode")
        << "ContinueCalibrator" << s << sent << false << QStringList{"?|CLB"} << true;
    s = base;
    s.PerU = 80;
    // A source change ends by waiting on "mode" for CLB, which the displayed-power row above does
    // not.
    QTest::newRow("calibrator continue, source only: waits for CLB")
        << "ContinueCalibrator" << s << sent << false
        << QStringList{"@=|U",        "220=|UP", "80=|pause5000", "PauseSpase|PauseSpase",
                       "@|pause3000", "mode|CLB"}
        << true;
    s = base;
    s.KM = 0.8L;
    s.LC = 2;
    QTest::newRow("calibrator continue, power factor")
        << "ContinueCalibrator" << s << sent << false << QStringList{";|C", "0.8=H=|CLB"} << true;
    QTest::newRow("calibrator continue, nothing changed")
        << "ContinueCalibrator" << base << sent << false << QStringList{} << false;
    // The amount is sent even though it equals the recorded 0.1, so this continue is never empty.
    QTest::newRow("energy continue always re-sends the amount")
        << "ContinueEnergy" << base << sent << false << QStringList{"0.1|go", "=|go"} << true;
    s = base;
    s.KM = -0.8L;
    s.LC = 0;
    s.Energy = 2.5L;
    // The power-factor block ends with answer E here, and the new amount follows it.
    QTest::newRow("energy continue, power factor and amount")
        << "ContinueEnergy" << s << sent << false
        << QStringList{";|C", "-0.8=H=|E", "2.5|go", "=|go"} << true;
}

void TstPointSequences::sequence()
{
    QFETCH(QString, op);
    QFETCH(TPointSettings, settings);
    QFETCH(TLastSent, last);
    QFETCH(bool, freqSyncOn);
    QFETCH(QStringList, expected);
    QFETCH(bool, result);

    // last is this row's own fetched copy, so anything the operation records in it does not reach
    // other rows.
    const TSequence seq = operation(op)(settings, last, freqSyncOn);
    const std::vector<TTrans> want = parse(expected);
    // The message prints both lists in parse notation, so a failing row can be compared line by
    // line.
    QVERIFY2(seq.Trans == want,
             qPrintable(QStringLiteral("\n got:  %1\n want: %2").arg(show(seq.Trans), show(want))));
    QCOMPARE(seq.Result, result);
}

// Whatever a start sends, a continue with the same settings must find
// unchanged; and one changed group must come out alone.
void TstPointSequences::startRecordsWhatContinueCompares_data()
{
    // Each row pairs a start with its continue. The last row repeats error with the stand's mains
    // sync on.
    QTest::addColumn<QString>("start");
    QTest::addColumn<QString>("next");
    QTest::addColumn<bool>("freqSyncOn");
    QTest::newRow("power") << "StartPower"
                           << "ContinuePower" << false;
    QTest::newRow("error") << "StartError"
                           << "ContinueError" << false;
    QTest::newRow("calibrator") << "StartCalibrator"
                                << "ContinueCalibrator" << false;
    QTest::newRow("error, mains sync on") << "StartError"
                                          << "ContinueError" << true;
}

void TstPointSequences::startRecordsWhatContinueCompares()
{
    QFETCH(QString, start);
    QFETCH(QString, next);
    QFETCH(bool, freqSyncOn);

    TPointSettings s = example();
    s.FreqSync = freqSyncOn;
    // Every group is set away from the worked example, so a start must record each of them for the
    // continue to find nothing.
    s.KM = -0.5L;
    s.LC = 2;
    s.PerI = 300;
    s.Fictive = true;
    s.FictiveAllowed = true;
    s.Kalib = 1;
    s.TimePower = 1;
    // The record is preset to differ from s in Kalib, Fictive and UNom. Any field a start fails to
    // record then shows up in the continue.
    TLastSent last; // from an earlier, different run
    last.LastKalib = 0;
    last.LastFictive = false;
    last.LastUNom = 57.7L;

    // The start's transactions are discarded, because only what it writes into last is under test.
    operation(start)(s, last, freqSyncOn);
    const TSequence same = operation(next)(s, last, freqSyncOn);
    QVERIFY2(same.Trans.empty(), qPrintable(show(same.Trans)));
    QVERIFY(!same.Result);

    s.UNom = 230;
    const TSequence changed = operation(next)(s, last, freqSyncOn);
    // A voltage change gives the five-line voltage block, plus the mode line the calibrator waits
    // on. Element 1 is the rated value "230=".
    QCOMPARE(changed.Trans.size(), std::size_t(5 + (next == "ContinueCalibrator" ? 1 : 0)));
    QCOMPARE(changed.Trans[1], (TTrans{"230=", "UP"}));
    // The continue above recorded 230, so repeating it must find nothing left to send.
    QVERIFY(operation(next)(s, last, freqSyncOn).Trans.empty());
}

// The display choice of a calibrator start is recorded whether or not "?"
// went out, so a value left by an earlier run cannot toggle the display.
void TstPointSequences::calibratorStartAfterEarlierMeasuredDisplay()
{
    TPointSettings s = example();
    TLastSent last;
    s.Kalib = 1;
    StartCalibrator(s, last, false);
    // The first run, with measured power, records 1.
    QCOMPARE(last.LastKalib, 1);

    s.Kalib = 0;
    StartCalibrator(s, last, false); // a new run, computed power
    // A computed-power start sends no "?" but must still overwrite the earlier 1 with 0.
    QCOMPARE(last.LastKalib, 0);
    const TSequence seq = ContinueCalibrator(s, last, false);
    QVERIFY2(seq.Trans.empty(), qPrintable(show(seq.Trans)));

    s.Kalib = 1;
    // The recorded 0 differs from the new 1, so "?" goes out answered CLB and no mode line
    // follows.
    QCOMPARE(ContinueCalibrator(s, last, false).Trans, parse({"?|CLB"}));
    s.Kalib = 0;
    // The previous continue recorded 1, so returning to 0 is another change and again sends "?".
    QCOMPARE(ContinueCalibrator(s, last, false).Trans, parse({"?|CLB"}));
}

void TstPointSequences::phaseCommandIsTheByteOnTheWire()
{
    // Every byte from 0x80 to 0xBF must encode as that single byte. show() relies on this when it
    // prints such commands back as "#XX".
    for (int b = 0x80; b <= 0xBF; ++b) {
        const QByteArray wire = EncodeCommand(PhaseCommand(static_cast<quint8>(b)));
        QCOMPARE(wire, QByteArray(1, static_cast<char>(b)));
    }
}

void TstPointSequences::limitsAndMeasureState()
{
    TPointSettings s = example();
    s.Dop = 0.5L;
    s.DopMin = -0.25L;
    TLastSent last;
    // A start resets the measure state and carries the point's limits through unchanged.
    const TSequence start = StartError(s, last, false);
    QVERIFY(start.ResetMeasureState);
    QCOMPARE(start.Dop, 0.5L);
    QCOMPARE(start.DopMin, -0.25L);

    s.Dop = 2;
    s.DopMin = -2;
    const TSequence next = ContinueError(s, last, false);
    // A continue leaves the measure state alone but still passes the new limits 2 and -2.
    QVERIFY(!next.ResetMeasureState);
    QCOMPARE(next.Dop, 2.0L);
    QCOMPARE(next.DopMin, -2.0L);
}

QTEST_GUILESS_MAIN(TstPointSequences)
#include "tst_pointsequences.moc"
