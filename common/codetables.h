// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

// Code values of the archive and their two sets of texts: the one the editors
// and grids show, and the one reports print. A code outside a table has no
// text (an empty string).
namespace ostrev::codes
{

enum class Field { Energy, Phase, IdentReductRate, LC, Total };

QString editorText(Field field, int code);
QString reportText(Field field, int code);

// Verdict codes of TPositionCH.PTotal.
inline constexpr int kTotalNoData = 0;
inline constexpr int kTotalGood = 1;
inline constexpr int kTotalBad = 2;

// Load character codes of PLC.
inline constexpr int kLcNone = 0;
inline constexpr int kLcInductive = 1;
inline constexpr int kLcCapacitive = 2;

} // namespace ostrev::codes
