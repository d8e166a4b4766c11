// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "tablesource.h"

#include <QStringList>
#include <optional>

// Names inside a target: a new table or sheet, and the field names of
// dBASE and Paradox tables.
namespace ostrev::exporter
{

enum class NameTarget { DatabaseTable, WorkbookSheet };
// Why a table or sheet name cannot be used, or nothing when it can. The
// comparison with the names already there ignores letter case, as both
// SQLite and spreadsheet programs do.
std::optional<QString> checkTableName(NameTarget target, const QString &name,
                                      const QStringList &existing);

// Field names for dBASE (10 characters) and Paradox (25): letters, digits
// and "_" only, cut to the limit, and made unique by a number at the end.
QStringList fieldNamesFor(const QList<ExportColumn> &columns, int limit);

} // namespace ostrev::exporter
