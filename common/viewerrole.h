// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>
#include <QStringList>

// PostgreSQL: the role of the read-only web view. It reads the runs and what
// names them, and nothing else: no manual-mode settings, no test points, and
// not the change journal, which records who changed what from which
// computer; the web view shows none of that, and a login that serves pages
// to a network should not be able to read it.
namespace ostrev::schema
{

inline constexpr auto kViewerRole = "ostrev_viewer";

// The tables the viewer role may read.
QStringList viewerTables();
// GRANT statements giving the viewer role SELECT on viewerTables() only.
QStringList viewerGrantStatements(const QString &pgSchema);

} // namespace ostrev::schema
