// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QList>
#include <QRect>
#include <QString>

namespace ostrev
{
class SettingsStore;

namespace base
{

// Where a child window was left: its frame, whether it was maximized or
// minimized, the control that had the focus, and (for the types window) the
// widths of its grid's columns. Kept per user under "SoftWare\RIDEVID v2.0",
// one key per window.
struct Placement {
    enum class State { Normal = 0, Minimized = 1, Maximized = 2 };
    bool stored = false;
    QRect geometry;
    State state = State::Maximized; // a window never placed starts maximized
    QString activeControl;
    int pixelsPerInch = 96;
    QList<int> columnWidths;

    static Placement read(const SettingsStore &settings, const QString &window);
    void write(SettingsStore &settings, const QString &window) const;
};

// A frame that lies off the visible area is brought back into it: moved to
// the area's corner and shrunk to fit, so the operator can reach it again.
QRect bringIntoView(const QRect &frame, const QRect &area);

} // namespace base
} // namespace ostrev
