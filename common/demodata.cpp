// SPDX-License-Identifier: GPL-3.0-or-later
#include "demodata.h"

#include "codetables.h"
#include "database.h"

namespace ostrev
{
namespace
{

using DemoType = MeterTypeRow;

// One point of a test program; addTest stores each field in its TTestPoint column in order:
// percentU in PPersentU, percentI in PPersentI, km in PKM, lc in PLC, timeS in PTimeS, max and min
// in PMeasureMax and PMeasureMin, count in PCountMeasure.
struct DemoPoint {
    int percentU;
    double percentI;
    double km;
    int lc;
    int timeS;
    double max, min;
    int count;
};

// Drops the key addMeterType returns, since the demo rows refer to no meter type.
void addType(Database &db, const DemoType &t)
{
    addMeterType(db, t);
}

// Inserts one TTest row, then one TTestPoint row per entry of `points`, each pointing back at the
// test through PSecIndex. Phase A of voltage and current is always on; B and C follow
// `threePhase`. The frequency is always 50.
void addTest(Database &db, const QString &name, const QString &description, bool threePhase,
             std::initializer_list<DemoPoint> points)
{
    // The new row's PIndex from insert becomes the owner key of every point below.
    const int test = db.insert("TTest", {{"PNameTable", name}, {"PDescription", description}});
    // Points are numbered from 1 in list order, so a list of six gives PNumPoint 1 to 6.
    int number = 0;
    for (const DemoPoint &p : points) {
        number += 1;
        db.insert("TTestPoint", {{"PSecIndex", test},
                                 {"PNumPoint", number},
                                 {"PPersentU", p.percentU},
                                 {"PPhaseUA", true},
                                 {"PPhaseUB", threePhase},
                                 {"PPhaseUC", threePhase},
                                 {"PPersentI", p.percentI},
                                 {"PPhaseIA", true},
                                 {"PPhaseIB", threePhase},
                                 {"PPhaseIC", threePhase},
                                 {"PKM", p.km},
                                 {"PLC", p.lc},
                                 {"PFrequency", 50},
                                 {"PTimeS", p.timeS},
                                 {"PMeasureMax", p.max},
                                 {"PMeasureMin", p.min},
                                 {"PCountMeasure", p.count}});
    }
}

} // namespace

// The three UTF-16 texts become QStrings; insert checks the column names and text lengths against
// the schema and throws DatabaseError on a failure, so a bad row stops the caller's transaction.
int addMeterType(Database &db, const MeterTypeRow &t)
{
    return db.insert("TTip", {{"PTip", QString::fromUtf16(t.tip)},
                              {"PIdentificator", QString::fromUtf16(t.ident)},
                              {"PMaker", QString::fromUtf16(t.maker)},
                              {"PClassT", t.classT},
                              {"PUnom", t.unom},
                              {"PInom", t.inom},
                              {"PReductRate", t.reductRate},
                              {"PIdentReductRate", t.identReductRate},
                              {"PPhase", t.phase},
                              {"PEnergy", t.energy},
                              {"PImax", t.imax}});
}

QVariantMap defaultHandRow()
{
    // Only the manual panel's defaults; the warm-up fields (PProgon and the rest) are left out,
    // and addDemoData adds them itself.
    return {{"PVoltage", 55.0}, {"PTok", 1.0},      {"PPerU", 100.0}, {"PPhaseUA", true},
            {"PPhaseUB", true}, {"PPhaseUC", true}, {"PPerI", 100.0}, {"PPhaseIA", true},
            {"PPhaseIB", true}, {"PPhaseIC", true}, {"PKM", 1.0},     {"PLC", 0},
            {"PAngle", 0},      {"PTimeS", 5},      {"PDop", 1.0},    {"PDopMin", -1.0},
            {"PFreq", 50.0},    {"PFregIn", false}, {"PkEnergy", 0.1}};
}

void addDemoData(Database &db)
{
    using namespace codes;
    // All inserts share one write transaction, so a failure anywhere, such as one text too long,
    // rolls back the settings row, the types and the tests together. No reason is passed, so the
    // journal entries carry none.
    db.writeTransaction([&] {
        // Single-phase and three-phase, active and reactive, classes 0.5S to 2.
        // The manual settings row, with a warm-up (switched off) whose edits
        // show values from the first start.
        QVariantMap hand = defaultHandRow();
        // These keys are missing from defaultHandRow, so insert adds them to the map without
        // replacing any default.
        hand.insert({{"PProgon", false},
                     {"PTimeSProgon", 30},
                     {"PPerUProgon", 100.0},
                     {"PPerIProgon", 100.0}});
        db.insert("THand", hand);
        // Fields in MeterTypeRow order: type, identifier, maker, classT 1, unom 230, inom 5,
        // reductRate 1600, identReductRate 1, phase 1, energy 1, imax 60.
        addType(db, {u"ЭМС-101", u"ЭМС-101.1", u"Северприбор", 1, 230, 5, 1600, 1, 1, 1, 60});
        addType(db, {u"ЭМС-101", u"ЭМС-101.2", u"Северприбор", 1, 230, 10, 800, 1, 1, 1, 100});
        addType(db, {u"Меркс-3", u"М3-05S", u"Волгасчёт", 0.5, 57.7, 5, 5000, 1, 3, 1, 10});
        addType(db, {u"Меркс-3Р", u"М3Р-1", u"Волгасчёт", 1, 57.7, 5, 5000, 1, 3, 2, 10});
        addType(db, {u"Ладога-2", u"Л2-3П", u"Ладога-Э", 2, 100, 5, 2500, 1, 2, 1, 7.5});

        // Each brace is a DemoPoint in field order: {100, 5, 1, kLcNone, 5, 1.5, -1.5, 3} stores
        // PPersentU 100, PPersentI 5, PKM 1, PLC kLcNone, PTimeS 5, bounds 1.5 and -1.5, and 3
        // measurements as point 1.
        addTest(db, QString::fromUtf16(u"Поверка 1ф кл.1"),
                QString::fromUtf16(u"Однофазные, класс 1, активная энергия"), false,
                {{100, 5, 1, kLcNone, 5, 1.5, -1.5, 3},
                 {100, 10, 1, kLcNone, 5, 1.0, -1.0, 3},
                 {100, 100, 1, kLcNone, 5, 1.0, -1.0, 3},
                 {100, 100, 0.5, kLcInductive, 5, 1.0, -1.0, 3},
                 {100, 100, 0.8, kLcCapacitive, 5, 1.0, -1.0, 3},
                 {100, 200, 1, kLcNone, 5, 1.0, -1.0, 3}});
        addTest(db, QString::fromUtf16(u"Поверка 3ф кл.0.5S"),
                QString::fromUtf16(u"Трёхфазные четырёхпроводные, класс 0.5S"), true,
                {{100, 1, 1, kLcNone, 10, 1.0, -1.0, 5},
                 {100, 5, 1, kLcNone, 5, 0.5, -0.5, 5},
                 {100, 100, 1, kLcNone, 5, 0.5, -0.5, 5},
                 {100, 100, 0.5, kLcInductive, 5, 0.6, -0.6, 5},
                 {100, 100, 0.8, kLcCapacitive, 5, 0.6, -0.6, 5},
                 {100, 200, 1, kLcNone, 5, 0.5, -0.5, 5}});
        addTest(db, QString::fromUtf16(u"Реактивная кл.1"),
                QString::fromUtf16(u"Трёхфазные, реактивная энергия, класс 1"), true,
                {{100, 5, 1, kLcNone, 5, 1.5, -1.5, 3},
                 {100, 100, 1, kLcNone, 5, 1.0, -1.0, 3},
                 {100, 100, 0.5, kLcInductive, 5, 1.5, -1.5, 3},
                 {100, 100, 0.5, kLcCapacitive, 5, 1.5, -1.5, 3}});
        addTest(db, QString::fromUtf16(u"Быстрая проверка"),
                QString::fromUtf16(u"Три точки, одно измерение"), false,
                {{100, 10, 1, kLcNone, 2, 2.0, -2.0, 1},
                 {100, 100, 1, kLcNone, 2, 1.0, -1.0, 1},
                 {100, 100, 0.5, kLcInductive, 2, 1.0, -1.0, 1}});
    });
}

} // namespace ostrev
