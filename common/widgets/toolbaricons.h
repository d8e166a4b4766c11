// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QIcon>

namespace ostrev
{

// The report windows' toolbar pictures, drawn here so that each says what its
// button does on every desktop (the style's stock pictures have no printer,
// and their drive looks disabled).
enum class ToolbarIcon { Print, Preview, Pdf, Designer, SaveToArchive, SelectAll, DeselectAll };

QIcon toolbarIcon(ToolbarIcon kind);

} // namespace ostrev
