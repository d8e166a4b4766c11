// SPDX-License-Identifier: GPL-3.0-or-later
#include "archiveplan.h"

#include "codetables.h"
#include "database.h"
#include "demodata.h"
#include "pointcodes.h"
#include "rounding.h"
#include "runrecord.h"

#include <cmath>
#include <stdexcept>

namespace ostrev::bench
{
namespace
{

// The numeric values matter only for equality: addReferenceData pairs a type with a test program
// when their phase and energy fields are equal.
enum Scheme { kOnePhase = 1, kThreeWire = 2, kFourWire = 3 };
enum Energy { kActive = 1, kReactive = 2 };

// The positional initializers before weight fill the MeterTypeRow base. addReferenceData reads its
// phase, energy and classT fields, and weight sets how many times each matching (type, test) pair
// is repeated in plan.choices.
struct TypeRow : MeterTypeRow {
    int weight; // how common the type is on the bench
};

// A lab's mix: many direct-connected single- and three-phase meters, fewer
// transformer-operated ones of the precise classes, a few induction meters
// still coming in for periodic verification.
const TypeRow kTypes[] = {
    {u"СЕ101", u"R5 145 M6", u"Энергомера", 1, 230, 5, 1600, 1, kOnePhase, kActive, 60, 8},
    {u"СЕ102М", u"S7 145-AV", u"Энергомера", 1, 230, 5, 1600, 1, kOnePhase, kActive, 60, 6},
    {u"СЕ102М", u"R5 148-A", u"Энергомера", 1, 230, 5, 3200, 1, kOnePhase, kActive, 100, 4},
    {u"ЦЭ6807П", u"К1 220В 5-60А", u"Энергомера", 1, 230, 5, 1600, 1, kOnePhase, kActive, 60, 5},
    {u"ЦЭ6807Б-У", u"К1 220В 10-100А", u"Энергомера", 1, 230, 10, 800, 1, kOnePhase, kActive, 100,
     2},
    {u"Меркурий 201", u"201.5", u"НПК Инкотекс", 1, 230, 5, 3200, 1, kOnePhase, kActive, 60, 8},
    {u"Меркурий 201", u"201.8", u"НПК Инкотекс", 1, 230, 5, 3200, 1, kOnePhase, kActive, 80, 5},
    {u"Меркурий 206", u"206 RN", u"НПК Инкотекс", 1, 230, 5, 3200, 1, kOnePhase, kActive, 60, 4},
    {u"Меркурий 206", u"206 PRSNO", u"НПК Инкотекс", 1, 230, 5, 3200, 1, kOnePhase, kActive, 60, 2},
    {u"Нева 101", u"1S0", u"Тайпит-ИП", 1, 230, 5, 3200, 1, kOnePhase, kActive, 60, 4},
    {u"Нева МТ 114", u"AS OR", u"Тайпит-ИП", 1, 230, 5, 3200, 1, kOnePhase, kActive, 60, 2},
    {u"Милур 104", u"104.22-PZ-1", u"Милур", 1, 230, 5, 3200, 1, kOnePhase, kActive, 60, 2},
    {u"СОЭ-52", u"50-6Ш", u"Ставропольский РЗ", 2, 230, 5, 1600, 1, kOnePhase, kActive, 50, 2},
    {u"СО-И446", u"220В 5-20А", u"Ульяновский ПЗ", 2, 230, 5, 1250, 1, kOnePhase, kActive, 20, 1},
    {u"Гран-Электро СС-101", u"S6-P(1)", u"Гран-Система-С", 1, 230, 5, 1000, 1, kOnePhase, kActive,
     50, 1},
    {u"Матрица NP71E", u"NP71E.1-1-3", u"Матрица", 1, 230, 5, 1000, 1, kOnePhase, kActive, 60, 1},
    {u"ЦЭ6803В", u"1 220В 5-60А", u"Энергомера", 1, 230, 5, 1600, 1, kFourWire, kActive, 60, 8},
    {u"ЦЭ6803В", u"М7 Р32", u"Энергомера", 1, 230, 10, 800, 1, kFourWire, kActive, 100, 4},
    {u"ЦЭ6803В", u"1 57,7В 1-7,5А", u"Энергомера", 1, 57.7, 1, 10000, 1, kFourWire, kActive, 7.5,
     2},
    {u"ЦЭ6850М", u"0.5S 57,7В 5-10А", u"Энергомера", 0.5, 57.7, 5, 5000, 1, kFourWire, kActive, 10,
     2},
    {u"СЕ301", u"R33 145-JAZ", u"Энергомера", 0.5, 57.7, 5, 5000, 1, kFourWire, kActive, 10, 3},
    {u"СЕ303", u"S31 543-JAVZ", u"Энергомера", 0.5, 57.7, 5, 5000, 1, kFourWire, kActive, 10, 2},
    {u"СЕ303", u"R33 746-JAZ", u"Энергомера", 1, 230, 10, 800, 1, kFourWire, kActive, 100, 2},
    {u"Меркурий 230", u"ART-01 CN", u"НПК Инкотекс", 1, 230, 5, 1000, 1, kFourWire, kActive, 60, 8},
    {u"Меркурий 230", u"ART-02 PQRSIN", u"НПК Инкотекс", 1, 230, 10, 500, 1, kFourWire, kActive,
     100, 4},
    {u"Меркурий 230", u"ART-03 PQRSIDN", u"НПК Инкотекс", 0.5, 57.7, 5, 5000, 1, kFourWire, kActive,
     7.5, 3},
    {u"Меркурий 234", u"ARTM-00 PB.G", u"НПК Инкотекс", 0.5, 57.7, 5, 5000, 1, kFourWire, kActive,
     10, 3},
    {u"Меркурий 234", u"ARTM-03 PB.R", u"НПК Инкотекс", 1, 230, 5, 1000, 1, kFourWire, kActive, 100,
     2},
    {u"Меркурий 236", u"ART-01 PQRS", u"НПК Инкотекс", 1, 230, 5, 1000, 1, kFourWire, kActive, 60,
     3},
    {u"СЭТ-4ТМ.03М", u"01", u"ННПО им. Фрунзе", 0.2, 57.7, 5, 5000, 1, kFourWire, kActive, 10, 2},
    {u"СЭТ-4ТМ.03М", u"08", u"ННПО им. Фрунзе", 0.5, 57.7, 1, 25000, 1, kFourWire, kActive, 2, 1},
    {u"ПСЧ-4ТМ.05МК", u"04", u"ННПО им. Фрунзе", 0.5, 57.7, 5, 5000, 1, kFourWire, kActive, 10, 2},
    {u"ПСЧ-3ТА.07", u"102", u"ННПО им. Фрунзе", 1, 230, 5, 500, 1, kFourWire, kActive, 50, 1},
    {u"Альфа А1800", u"A1805RAL-P4GB-DW-4", u"Эльстер Метроника", 0.2, 57.7, 5, 5000, 1, kFourWire,
     kActive, 10, 1},
    {u"Нева МТ 314", u"1.0 AR E4S", u"Тайпит-ИП", 1, 230, 5, 1000, 1, kFourWire, kActive, 60, 2},
    {u"Милур 307", u"307.52-GRZ-3", u"Милур", 1, 230, 5, 1000, 1, kFourWire, kActive, 100, 1},
    {u"СА4У-И672М", u"3х380/220В 5-20А", u"Ульяновский ПЗ", 2, 230, 5, 450, 1, kFourWire, kActive,
     20, 1},
    {u"СЭТ-4ТМ.02М", u"11", u"ННПО им. Фрунзе", 0.5, 100, 5, 5000, 1, kThreeWire, kActive, 10, 1},
    {u"ЦЭ6850", u"0.5 100В 5А", u"Энергомера", 0.5, 100, 5, 5000, 1, kThreeWire, kActive, 7.5, 1},
    {u"СЭТ-4ТМ.03М", u"01 (реакт.)", u"ННПО им. Фрунзе", 1, 57.7, 5, 5000, 1, kFourWire, kReactive,
     10, 1},
    {u"Меркурий 230", u"ART-03 (реакт.)", u"НПК Инкотекс", 2, 57.7, 5, 5000, 1, kFourWire,
     kReactive, 7.5, 1},
    {u"СР4У-И673М", u"3х380В 5А", u"Ульяновский ПЗ", 2, 230, 5, 450, 1, kFourWire, kReactive, 10,
     1},
};

// Only Periodic changes the generated points, giving shorter time and fewer measurements in
// makePoint. Initial and Repair programs get identical points.
enum class Kind { Initial, Periodic, Repair };

// classT is the accuracy class the program checks. It scales every point's limits, chooses the
// measurement count, and decides in addReferenceData which type pairings get the fourfold weight.
struct TestRow {
    const char16_t *name, *description;
    int phase, energy;
    double classT;
    Kind kind;
};

// Every type in kTypes has the same phase and energy as at least one row here, so every type ends
// up in plan.choices. There is no one-phase reactive program, and no such type exists.
const TestRow kTests[] = {
    {u"Поверка 1ф кл.1", u"Однофазные, класс 1, активная энергия", kOnePhase, kActive, 1,
     Kind::Initial},
    {u"Поверка 1ф кл.2", u"Однофазные, класс 2, активная энергия", kOnePhase, kActive, 2,
     Kind::Initial},
    {u"Первичная 1ф кл.1", u"Выпуск из производства, однофазные", kOnePhase, kActive, 1,
     Kind::Initial},
    {u"Ремонт 1ф", u"После ремонта, однофазные классов 1 и 2", kOnePhase, kActive, 2, Kind::Repair},
    {u"Периодическая 1ф", u"Периодическая поверка, однофазные", kOnePhase, kActive, 2,
     Kind::Periodic},
    {u"Поверка 3ф4п кл.1", u"Трёхфазные четырёхпроводные, класс 1", kFourWire, kActive, 1,
     Kind::Initial},
    {u"Поверка 3ф4п кл.0.5S", u"Трёхфазные четырёхпроводные, класс 0.5S", kFourWire, kActive, 0.5,
     Kind::Initial},
    {u"Поверка 3ф4п кл.0.2S", u"Трёхфазные четырёхпроводные, класс 0.2S", kFourWire, kActive, 0.2,
     Kind::Initial},
    {u"Поверка 3ф4п кл.2", u"Трёхфазные четырёхпроводные, класс 2", kFourWire, kActive, 2,
     Kind::Initial},
    {u"Первичная 3ф4п кл.1", u"Выпуск из производства, трёхфазные", kFourWire, kActive, 1,
     Kind::Initial},
    {u"Периодическая 3ф", u"Периодическая поверка, трёхфазные", kFourWire, kActive, 2,
     Kind::Periodic},
    {u"Поверка 3ф3п кл.0.5S", u"Трёхфазные трёхпроводные, класс 0.5S", kThreeWire, kActive, 0.5,
     Kind::Initial},
    {u"Поверка 3ф3п кл.1", u"Трёхфазные трёхпроводные, класс 1", kThreeWire, kActive, 1,
     Kind::Initial},
    {u"Реактивная 3ф кл.1", u"Трёхфазные, реактивная энергия, класс 1", kFourWire, kReactive, 1,
     Kind::Initial},
    {u"Реактивная 3ф кл.2", u"Трёхфазные, реактивная энергия, класс 2", kFourWire, kReactive, 2,
     Kind::Initial},
};

// Which phases carry current at a point: all of the scheme's, or one.
enum Load { kAll, kA, kB, kC };

// Brace lists in shapes() with four values leave load at kAll, so all of the scheme's current
// phases are on.
struct PointShape {
    int percentU;
    double percentI;
    double km;
    int lc;
    Load load = kAll;
};

using codes::kLcCapacitive;
using codes::kLcInductive;
using codes::kLcNone;

// Twenty points per scheme, from low current up to the overload, unity and
// the two usual power factors, one-phase loads where the scheme has them, and
// the voltage limits.
std::vector<PointShape> shapes(int phase, int energy)
{
    // Active meters are checked at 0.8 C, reactive ones at the same 0.5 both ways.
    const int lcSecond = kLcCapacitive;
    const double kmSecond = energy == kReactive ? 0.5 : 0.8;
    // Each branch lists exactly kPointsPerTest (20) shapes, which addTest checks. Point numbers
    // follow list order, so reordering a list renumbers the stored points.
    switch (phase) {
    case kOnePhase:
        // One phase has no single-phase load points. Instead it checks 500% overload and 80%
        // voltage, and puts the 2% current point last, as number 20.
        return {{100, 5, 1, kLcNone},           {100, 10, 1, kLcNone},
                {100, 20, 1, kLcNone},          {100, 50, 1, kLcNone},
                {100, 100, 1, kLcNone},         {100, 200, 1, kLcNone},
                {100, 500, 1, kLcNone},         {100, 10, 0.5, kLcInductive},
                {100, 20, 0.5, kLcInductive},   {100, 50, 0.5, kLcInductive},
                {100, 100, 0.5, kLcInductive},  {100, 200, 0.5, kLcInductive},
                {100, 10, kmSecond, lcSecond},  {100, 20, kmSecond, lcSecond},
                {100, 50, kmSecond, lcSecond},  {100, 100, kmSecond, lcSecond},
                {100, 200, kmSecond, lcSecond}, {80, 100, 1, kLcNone},
                {115, 100, 1, kLcNone},         {100, 2, 1, kLcNone}};
    // In three-wire, makePoint never energises current in phase B, so the single-phase loads are
    // on A and C only.
    case kThreeWire:
        return {{100, 2, 1, kLcNone},
                {100, 5, 1, kLcNone},
                {100, 10, 1, kLcNone},
                {100, 20, 1, kLcNone},
                {100, 50, 1, kLcNone},
                {100, 100, 1, kLcNone},
                {100, 120, 1, kLcNone},
                {100, 10, 0.5, kLcInductive},
                {100, 20, 0.5, kLcInductive},
                {100, 50, 0.5, kLcInductive},
                {100, 100, 0.5, kLcInductive},
                {100, 10, kmSecond, lcSecond},
                {100, 20, kmSecond, lcSecond},
                {100, 50, kmSecond, lcSecond},
                {100, 100, kmSecond, lcSecond},
                {100, 100, 1, kLcNone, kA},
                {100, 100, 1, kLcNone, kC},
                {100, 100, 0.5, kLcInductive, kA},
                {100, 100, 0.5, kLcInductive, kC},
                {115, 100, 1, kLcNone}};
    // Handles kFourWire and any other scheme value. It adds B to the single-phase loads and keeps
    // one fewer point at each non-unity power factor.
    default:
        return {{100, 2, 1, kLcNone},
                {100, 5, 1, kLcNone},
                {100, 10, 1, kLcNone},
                {100, 20, 1, kLcNone},
                {100, 50, 1, kLcNone},
                {100, 100, 1, kLcNone},
                {100, 120, 1, kLcNone},
                {100, 10, 0.5, kLcInductive},
                {100, 20, 0.5, kLcInductive},
                {100, 100, 0.5, kLcInductive},
                {100, 10, kmSecond, lcSecond},
                {100, 20, kmSecond, lcSecond},
                {100, 100, kmSecond, lcSecond},
                {100, 100, 1, kLcNone, kA},
                {100, 100, 1, kLcNone, kB},
                {100, 100, 1, kLcNone, kC},
                {100, 100, 0.5, kLcInductive, kA},
                {100, 100, 0.5, kLcInductive, kB},
                {100, 100, 0.5, kLcInductive, kC},
                {115, 100, 1, kLcNone}};
    }
}

// Admissible error of a point in units of the class: wider at low currents,
// at a power factor other than 1 and with one phase loaded.
double limitFactor(const PointShape &p, double classT)
{
    // Classes 0.5 and 0.2 count as precise. Classes 1 and 2 do not.
    const bool precise = classT < 1; // the "S" classes
    double f = 1;
    // Low current widens the limit. With 2% current, class 0.5 gives f = 2, while class 1 or 2
    // gives 1.5. Any class between 5% and 10% gives 1.5.
    if (p.percentI < 5)
        f = precise ? 2 : 1.5;
    else if (p.percentI < 10)
        f = 1.5;
    // Below 20% current any class gets ×1.5. For example, class 1 at 10% and km 0.5 gives f = 1 ×
    // 1.5, so the limit is 1.5. From 20% up, only precise classes get ×1.2.
    if (p.km != 1)
        f *= p.percentI < 20 ? 1.5 : (precise ? 1.2 : 1);
    // Example: class 0.5 at 100%, km 0.5, phase A only. f = 1 × 1.2 × 1.2 = 1.44, so the limit is
    // 0.72.
    if (p.load != kAll)
        f *= precise ? 1.2 : 2;
    return f;
}

// Builds one stored point from a shape and a program. It sets voltage and current phases from the
// scheme and the load, gives a symmetric error band, and sets time and count from the program kind
// and class.
PlanPoint makePoint(const PointShape &s, int number, const TestRow &t)
{
    PlanPoint p;
    p.number = number;
    p.percentU = s.percentU;
    p.percentI = s.percentI;
    p.km = s.km;
    p.lc = s.lc;
    p.ua = true;
    // Voltage A is always on. B and C are on for every scheme except one phase, including during
    // single-phase load points.
    p.ub = p.uc = t.phase != kOnePhase;
    switch (s.load) {
    case kAll:
        p.ia = true;
        // Only four-wire carries current in B at full load. Three-wire uses A and C, and one phase
        // uses A only.
        p.ib = t.phase == kFourWire;
        p.ic = t.phase != kOnePhase;
        break;
    // Only the named phase carries current. A kB shape only occurs in the four-wire list.
    case kA:
        p.ia = true;
        p.ib = p.ic = false;
        break;
    case kB:
        p.ib = true;
        p.ia = p.ic = false;
        break;
    case kC:
        p.ic = true;
        p.ia = p.ib = false;
        break;
    }
    // The limit is rounded to two decimals. Class 0.2 with f = 1.44 gives 0.288, stored as 0.29.
    // Class 0.2 at 2% current gives 0.4.
    const double limit = std::round(t.classT * limitFactor(s, t.classT) * 100) / 100;
    p.max = limit;
    p.min = -limit;
    const bool quick = t.kind == Kind::Periodic;
    // Periodic programs use 2 s at every point. Others use 10 s below 10% current and 5 s
    // otherwise.
    p.timeS = quick ? 2 : (s.percentI < 10 ? 10 : 5);
    // Periodic programs take 2 measurements, precise classes 5, and classes 1 and 2 take 3.
    p.count = quick ? 2 : (t.classT < 1 ? 5 : 3);
    p.kmText = archive::PowerFactorText(p.km, p.lc);
    // The angle comes from the same km and lc as kmText, so the stored text and angle describe the
    // same power factor.
    p.angle = static_cast<int>(roundHalfEven(phaseAngle(p.km, p.lc)));
    return p;
}

// Stores one program and its points through db and fills plan with the new key and the points as
// stored. plan.points must be empty on entry, or the size check throws. addReferenceData calls
// this inside its write transaction.
int addTest(Database &db, const TestRow &t, PlanTest &plan)
{
    // The returned key links each TTestPoint row to this program through PSecIndex.
    const int key = db.insert("TTest", {{"PNameTable", QString::fromUtf16(t.name)},
                                        {"PDescription", QString::fromUtf16(t.description)}});
    plan.key = key;
    int number = 0;
    // Pre-increment numbers the points 1 to 20, so the stored PNumPoint values run 10 to 200.
    // PFrequency is fixed at 50 for every point.
    for (const PointShape &s : shapes(t.phase, t.energy)) {
        const PlanPoint p = makePoint(s, ++number, t);
        // The stored point keeps the program's own numbering; the tests number
        // their points 10, 20, ... as operators leave room for inserts.
        db.insert("TTestPoint", {{"PSecIndex", key},
                                 {"PNumPoint", p.number * 10},
                                 {"PPersentU", p.percentU},
                                 {"PPhaseUA", p.ua},
                                 {"PPhaseUB", p.ub},
                                 {"PPhaseUC", p.uc},
                                 {"PPersentI", p.percentI},
                                 {"PPhaseIA", p.ia},
                                 {"PPhaseIB", p.ib},
                                 {"PPhaseIC", p.ic},
                                 {"PKM", p.km},
                                 {"PLC", p.lc},
                                 {"PFrequency", 50},
                                 {"PTimeS", p.timeS},
                                 {"PMeasureMax", p.max},
                                 {"PMeasureMin", p.min},
                                 {"PCountMeasure", p.count}});
        // The plan keeps number at 1 to 20, not the stored ×10 value, because results are keyed by
        // it.
        plan.points.push_back(p);
    }
    // This check runs only after all points are inserted. It protects the result-key formula in
    // the header, which assumes 20 points per test.
    if (plan.points.size() != kPointsPerTest)
        throw std::logic_error("every generated test program has kPointsPerTest points");
    return key;
}

} // namespace

// Linear search that returns the first type with this key. A key not in the plan throws
// std::out_of_range.
const PlanType &ArchivePlan::type(int key) const
{
    for (const PlanType &t : types)
        if (t.key == key)
            return t;
    throw std::out_of_range("no such meter type in the plan");
}

// Same linear search over test programs, with the same exception for a missing key.
const PlanTest &ArchivePlan::test(int key) const
{
    for (const PlanTest &t : tests)
        if (t.key == key)
            return t;
    throw std::out_of_range("no such test program in the plan");
}

QDateTime ArchivePlan::runDate(long long run, long long runs) const
{
    // pos runs from 0 up to just under days for run 1 to runs. Example: with days 3652 and runs
    // 7304, run 1 gives day 0 at 08:00, run 2 gives pos 0.5, so 18000 s, so 13:00, and run 3 gives
    // day 1 at 08:00.
    const double pos = static_cast<double>(run - 1) * days / static_cast<double>(runs);
    const double day = std::floor(pos);
    // 36000 s is the ten hours from 08:00 to 18:00. The last run falls on the day before lastDay.
    const auto seconds = static_cast<int>(std::round((pos - day) * 36000));
    return QDateTime(firstDay.addDays(static_cast<qint64>(day)), QTime(8, 0).addSecs(seconds));
}

ArchivePlan addReferenceData(Database &db, QDate lastDay)
{
    ArchivePlan plan;
    // daysTo counts the real calendar days, so leap days make days 3652 or 3653 depending on
    // lastDay.
    plan.firstDay = lastDay.addYears(-10);
    plan.days = static_cast<int>(plan.firstDay.daysTo(lastDay));
    // Every type, program and point is stored in this single write transaction. The lambda fills
    // plan by reference.
    db.writeTransaction([&] {
        std::vector<int> typeKeys;
        for (const TypeRow &t : kTypes) {
            const int key = addMeterType(db, t);
            typeKeys.push_back(key);
            // The error spread scales with the class: class 0.5 gives 0.06%, class 1 gives 0.12%,
            // class 2 gives 0.24%.
            plan.types.push_back({key, 0.12 * t.classT});
        }
        std::vector<int> testKeys;
        for (const TestRow &t : kTests) {
            PlanTest test;
            // typeKeys and testKeys are kept parallel to kTypes and kTests, so the index loops
            // below can map rows to keys.
            testKeys.push_back(addTest(db, t, test));
            plan.tests.push_back(std::move(test));
        }
        // A type goes through the programs of its scheme and energy, mostly
        // the one of its own class.
        for (size_t i = 0; i < std::size(kTypes); ++i) {
            const TypeRow &type = kTypes[i];
            for (size_t j = 0; j < std::size(kTests); ++j) {
                const TestRow &test = kTests[j];
                // A type is offered only programs of its own scheme and energy. The class may
                // differ.
                if (test.phase != type.phase || test.energy != type.energy)
                    continue;
                // Example: the first row has weight 8 and is one-phase class 1. It gets 32 copies
                // with each of the two class-1 programs and 8 with each of the three class-2 ones,
                // 88 choices in all.
                const int copies = type.weight * (test.classT == type.classT ? 4 : 1);
                for (int c = 0; c < copies; ++c)
                    plan.choices.push_back({typeKeys[i], testKeys[j]});
            }
        }
    });
    return plan;
}

} // namespace ostrev::bench
