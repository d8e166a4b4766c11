// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "reportdataset.h"

// The report data sets both programs expose to templates. Their names and
// aliases are the contract with every template file in the "Report" folder.
namespace ostrev::report
{

inline const QString kFRTip = QStringLiteral("FRTip");
inline const QString kFRPosition = QStringLiteral("FRPosition");
inline const QString kFRResult = QStringLiteral("FRResult");
// The issued protocol the page belongs to (one row): "Протокол № …",
// "Взамен протокола № …", the verification address, its QR code (an image
// for a Picture object) and whether it is signed. Empty in a preview, which
// issues nothing.
inline const QString kFRProtocol = QStringLiteral("FRProtocol");

// The stand program reports the run just measured; the database program
// reports archived runs, whose header carries the test's table name too.
enum class DataSetFlavour { Stand, Archive };

QList<ReportField> frTipFields(DataSetFlavour flavour = DataSetFlavour::Stand);
QList<ReportField> frPositionFields(DataSetFlavour flavour = DataSetFlavour::Stand);
QList<ReportField> frResultFields();
QList<ReportField> frProtocolFields();

// Fields of a data set by its name (empty for an unknown name).
QList<ReportField> reportFields(const QString &dataSetName,
                                DataSetFlavour flavour = DataSetFlavour::Stand);

} // namespace ostrev::report
