// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

class QCoreApplication;

namespace ostrev
{

// Numbers to and from text use "." in the whole process, whatever the
// regional format. Called before any window exists.
void useDecimalPoint();

// The local time zone is read once: with TZ unset the C library looks at
// the zone file again for every local time it converts, which made reading
// a million dates from the archive several times slower. TZ names the same
// file, so the zone is the system's; only a change of it while the program
// runs goes unseen.
void readTimeZoneOnce();

// Debug lines and the wire transcript are off unless QT_LOGGING_RULES (or the
// operator's logging configuration) switches them on.
void setupLogging();

// Qt's own texts (standard buttons, file, print and preview dialogs) in
// Russian, from the Qt translations installed with the system.
void installQtTranslations(QCoreApplication &app);

// A fatal message for the operator: a topmost error box with no owner when
// there is a screen, and always a line on stderr so that batch runs and logs
// see it too.
// (Defined in ostrev_common_widgets.)
void showFatal(const QString &caption, const QString &text);
// The stderr half of showFatal, for programs without a screen.
void printFatal(const QString &caption, const QString &text);

} // namespace ostrev
