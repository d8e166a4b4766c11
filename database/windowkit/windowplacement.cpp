// SPDX-License-Identifier: GPL-3.0-or-later
#include "windowplacement.h"

#include "settingsstore.h"

namespace ostrev::base
{
namespace
{
QString keyOf(const QString &window)
{
    // Each window's values sit under its own subkey of keys::kStand, joined with a backslash.
    return keys::kStand + QStringLiteral("\\") + window;
}
} // namespace

Placement Placement::read(const SettingsStore &settings, const QString &window)
{
    const QString key = keyOf(window);
    Placement p;
    const int width = settings.readInteger(key, "Width", -1);
    const int height = settings.readInteger(key, "Height", -1);
    // A placement counts as stored only when both Width and Height are present and positive.
    // Otherwise the defaults are returned, including the Maximized state.
    p.stored = width > 0 && height > 0;
    if (!p.stored)
        return p;
    p.geometry = QRect(settings.readInteger(key, "Left", 0), settings.readInteger(key, "Top", 0),
                       width, height);
    const int state = settings.readInteger(key, "WindowState", 0);
    // Any value other than 1 or 2 reads as Normal; 1 and 2 match the enum values that write stores
    // through int(state).
    p.state = state == 2 ? State::Maximized : state == 1 ? State::Minimized : State::Normal;
    p.activeControl = settings.readString(key, "ActiveControl");
    p.pixelsPerInch = settings.readInteger(key, "PixelsPerInch", 96);
    // Hidden columns are stored as 0 and left as they are on restore.
    const int columns = settings.readInteger(key, "ColumnCount", 0);
    // At most 64 widths are read, whatever ColumnCount says.
    for (int c = 0; c < columns && c < 64; ++c)
        p.columnWidths << settings.readInteger(key, QStringLiteral("Column%1Width").arg(c), 0);
    return p;
}

void Placement::write(SettingsStore &settings, const QString &window) const
{
    const QString key = keyOf(window);
    settings.writeInteger(key, "Left", geometry.x());
    settings.writeInteger(key, "Top", geometry.y());
    settings.writeInteger(key, "Width", geometry.width());
    settings.writeInteger(key, "Height", geometry.height());
    settings.writeInteger(key, "WindowState", int(state));
    settings.writeString(key, "ActiveControl", activeControl);
    settings.writeInteger(key, "PixelsPerInch", pixelsPerInch);
    settings.writeInteger(key, "ColumnCount", int(columnWidths.size()));
    for (int c = 0; c < columnWidths.size(); ++c)
        settings.writeInteger(key, QStringLiteral("Column%1Width").arg(c), columnWidths[c]);
}

QRect bringIntoView(const QRect &frame, const QRect &area)
{
    // An empty area leaves the frame exactly as stored.
    if (area.isEmpty())
        return frame;
    QRect result = frame;
    result.setWidth(std::min(frame.width(), area.width()));
    result.setHeight(std::min(frame.height(), area.height()));
    // Enough of it must show to grab the title bar.
    const QRect visible = result.intersected(area);
    // Example: an 800×600 frame at (-790,10) in a 640×480 area at 0,0 is cut to 640×480. It then
    // spans x from -790 to -151, so nothing of it is visible and it moves to (0,0). It is also
    // moved when its top lies above the area, since the title bar would be out of reach.
    if (visible.width() < 40 || visible.height() < 20 || result.top() < area.top())
        result.moveTopLeft(area.topLeft());
    return result;
}

} // namespace ostrev::base
