#include "linklog.h"

Q_LOGGING_CATEGORY(lcLink, "ostrev.link", QtInfoMsg)
Q_LOGGING_CATEGORY(lcLinkWire, "ostrev.link.wire", QtInfoMsg)
