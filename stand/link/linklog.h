// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QLoggingCategory>

// "ostrev.link": what the link does and what goes wrong with it.
// "ostrev.link.wire": every byte both ways; off unless switched on, e.g.
// QT_LOGGING_RULES="ostrev.link.wire.debug=true".
Q_DECLARE_LOGGING_CATEGORY(lcLink)
Q_DECLARE_LOGGING_CATEGORY(lcLinkWire)

namespace ostrev
{

// Writes the wire transcript ("ostrev.link.wire") with a timestamp per byte
// into a file, for an operator who needs to see what crossed the line. Other
// messages go where they went before. False when the file cannot be opened.
bool startWireTranscript(const QString &path);

} // namespace ostrev
