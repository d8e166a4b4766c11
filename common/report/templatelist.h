// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>
#include <QStringList>

// The rules of the "Шаблон отчета" list both report windows share: which
// files are templates and which one a remembered name selects.
namespace ostrev::report
{

// The template folder of the programs: the working folder's "Report" folder,
// with a trailing separator. Fixed when a report window is created.
QString workingTemplateFolder();

// Every entry of the folder matching "*.fr3", whatever its kind (a folder
// named "x.fr3" too, which then reports a missing template), in the order
// the file system gives them: the operator's own arrangement is not sorted.
QStringList listTemplates(const QString &folder);

// The index a remembered name selects in the list: an empty name keeps
// `current`; otherwise the last item equal to the name (exact case), or the
// first item when none is.
int restoredTemplateIndex(const QStringList &items, const QString &name, int current);

} // namespace ostrev::report
