// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QVariantMap>

namespace ostrev
{

class Database;

// A meter type as the catalogue stores it.
struct MeterTypeRow {
    const char16_t *tip, *ident, *maker;
    double classT, unom, inom, reductRate;
    int identReductRate, phase, energy;
    double imax;
};
// Adds it to TTip and returns its key.
int addMeterType(Database &db, const MeterTypeRow &t);

// The default manual settings row (THand): the manual panel's defaults; the
// warm-up fields are left unset.
QVariantMap defaultHandRow();

// Meter types and test programs as a lab would have them, for a first look
// at the programs and for tests, with the default manual settings row. The
// makers' names are invented.
void addDemoData(Database &db);

} // namespace ostrev
