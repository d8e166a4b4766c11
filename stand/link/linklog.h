#pragma once

#include <QLoggingCategory>

// "ostrev.link": what the link does and what goes wrong with it.
// "ostrev.link.wire": every byte both ways; off unless switched on, e.g.
// QT_LOGGING_RULES="ostrev.link.wire.debug=true".
Q_DECLARE_LOGGING_CATEGORY(lcLink)
Q_DECLARE_LOGGING_CATEGORY(lcLinkWire)
