// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "datasetfields.h"
#include "reporttemplate.h"

namespace ostrev::report
{

// File names of the templates shipped in the "Report" folder.
inline const QString kProtocolTemplateFile = QStringLiteral("protocol.fr3");
inline const QString kPortraitTemplateFile = QStringLiteral("protocol-portrait.fr3");

// The protocol every program prints until a template file is loaded: A4
// landscape, the organisation and date, the meter type, then per seat its
// serial number and verdict and a framed table of its points. The stand
// program's variant derives the constant's unit and the verdict from the
// codes and repeats the column header on every page; the archive's variant
// prints the stored texts and does not repeat the header.
ReportTemplate defaultTemplate(DataSetFlavour flavour = DataSetFlavour::Stand);

// A compact A4 portrait protocol with page numbers and a signature line.
ReportTemplate compactPortraitTemplate();

} // namespace ostrev::report
